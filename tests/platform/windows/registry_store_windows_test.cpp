#include "platform/registry_store.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tarvelo::platform {
namespace {

constexpr const char* KEY = "Software\\KelbrandSoftware\\TarveloWindowsCheck";
constexpr const wchar_t* WIDE_KEY = L"Software\\KelbrandSoftware\\TarveloWindowsCheck";

class RegistryStoreWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, WIDE_KEY); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, WIDE_KEY); }
};

TEST_F(RegistryStoreWindowsTest, CreatesTheKeyWritesReadsBackAndDeletes) {
    EXPECT_EQ(read_user_registry_value(KEY, "_7d3f0a9c2e"), std::nullopt);
    write_user_registry_value(KEY, "_7d3f0a9c2e", "3f2b8c1e-9d4a-4e6b-8a7c-1234567890ab");

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WIDE_KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"_7d3f0a9c2e", nullptr, &type, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    RegCloseKey(key);

    EXPECT_EQ(read_user_registry_value(KEY, "_7d3f0a9c2e"), "3f2b8c1e-9d4a-4e6b-8a7c-1234567890ab");
    write_user_registry_value(KEY, "umlaut", "Jörg €");
    EXPECT_EQ(read_user_registry_value(KEY, "umlaut"), "Jörg €");

    delete_user_registry_value(KEY, "_7d3f0a9c2e");
    EXPECT_EQ(read_user_registry_value(KEY, "_7d3f0a9c2e"), std::nullopt);
    delete_user_registry_value(KEY, "_7d3f0a9c2e");  // already gone: no error
    // The privacy statement's words for the place.
    EXPECT_EQ(user_registry_location("Software\\KelbrandSoftware\\Tarvelo"),
              "HKEY_CURRENT_USER\\Software\\KelbrandSoftware\\Tarvelo");
}

TEST_F(RegistryStoreWindowsTest, NumbersReadAsTextOtherKindsAsAbsent) {
    write_user_registry_value(KEY, "text", "x");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WIDE_KEY, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const DWORD number = 42;
    RegSetValueExW(key, L"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    const BYTE blob[3] = {1, 2, 3};
    RegSetValueExW(key, L"blob", 0, REG_BINARY, blob, sizeof blob);
    RegCloseKey(key);

    EXPECT_EQ(read_user_registry_value(KEY, "number"), "42");
    EXPECT_EQ(read_user_registry_value(KEY, "blob"), std::nullopt);
}

}  // namespace
}  // namespace tarvelo::platform
