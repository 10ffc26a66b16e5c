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

}  // namespace
}  // namespace tarvelo
