#include "net/app_context.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using test::ScopedEnv;
using test::TempFolder;

TEST(AppContext, ReadsTheEnvironmentOnceAtStart) {
    TempFolder temp;
    const auto services = temp.write("services.json", R"({"update": "http://127.0.0.1:1/update"})");
    std::optional<AppContext> context;
    {
        ScopedEnv local("LOCALAPPDATA", temp.path().c_str());
        ScopedEnv file(SERVICES_ENV, services.c_str());
        context = load_app_context();
    }
    EXPECT_EQ(context->data_folder, temp.path() / "KelbrandSoftware" / "Tarvelo");
    // Nothing is created just by starting.
    EXPECT_FALSE(std::filesystem::exists(context->data_folder));
    EXPECT_EQ(context->services.base_url("update"), "http://127.0.0.1:1/update");
    const auto before = std::chrono::system_clock::now();
    const auto now = context->clock();
    EXPECT_GE(now, before);
}

TEST(AppContext, PowerSourcesComeFromTheEnvironmentOrTheDefaults) {
    const auto read = [](const char* root, const char* program) {
        ScopedEnv sysfs(SYSFS_ROOT_ENV, root);
        ScopedEnv smi(NVIDIA_SMI_ENV, program);
        return load_app_context();
    };
    const AppContext given = read("/tmp/fake sys", "/opt/fake/nvidia-smi");
    EXPECT_EQ(given.sysfs_root, std::filesystem::path("/tmp/fake sys"));
    EXPECT_EQ(given.nvidia_smi, std::filesystem::path("/opt/fake/nvidia-smi"));
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const AppContext plain = read(unset, unset);
        EXPECT_EQ(plain.sysfs_root, std::filesystem::path("/sys"));
        EXPECT_EQ(plain.nvidia_smi, std::filesystem::path("nvidia-smi"));
    }
}

}  // namespace
}  // namespace tarvelo
