#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/private_file.h"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;

fs::path fresh_folder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const fs::path folder =
        fs::path(base) / ("tarvelo-private-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    return folder;
}

// The access list in SDDL form, shown when a check fails.
std::string sddl_of(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return "?";
    wchar_t* text = nullptr;
    std::string out = "?";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
            &text, nullptr)) {
        out.clear();
        for (const wchar_t* c = text; *c; ++c) out.push_back(static_cast<char>(*c));
        LocalFree(text);
    }
    LocalFree(descriptor);
    return out;
}

std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PrivateFileWindowsTest, OnlyTheCurrentUserReachesFolderAndFile) {
    const fs::path root = fresh_folder();
    const fs::path folder = root / "miner-settings";
    fs::create_directories(root);
    make_private_folder(folder);
    EXPECT_TRUE(is_private_to_current_user(folder)) << sddl_of(folder);
    make_private_folder(folder);  // an existing one is accepted and stays private
    EXPECT_TRUE(is_private_to_current_user(folder)) << sddl_of(folder);
    {
        PrivateFile file(folder / "run.json", "{\"userpass\": \"u:p\"}\n");
        EXPECT_TRUE(is_private_to_current_user(file.path())) << sddl_of(file.path());
        EXPECT_EQ(content_of(file.path()), "{\"userpass\": \"u:p\"}\n");
        // Created exclusively: a second file of the same name is refused.
        EXPECT_THROW(PrivateFile(folder / "run.json", "x"), std::system_error);
    }
    EXPECT_FALSE(fs::exists(folder / "run.json"));
    fs::remove_all(root);
}

TEST(PrivateFileWindowsTest, SweepTakesOnlyUnclaimedFiles) {
    const fs::path folder = fresh_folder() / "miner-settings";
    make_private_folder(folder);
    std::ofstream(folder / "left-by-a-crash.json") << "{}";
    PrivateFile claimed(folder / "in-use.json", "{}");
    remove_unclaimed_private_files(folder);
    EXPECT_FALSE(fs::exists(folder / "left-by-a-crash.json"));
    EXPECT_TRUE(fs::exists(claimed.path()));
    EXPECT_EQ(content_of(claimed.path()), "{}");  // the miner can still read it
}

}  // namespace
}  // namespace tarvelo::platform
