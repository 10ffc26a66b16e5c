#include "platform/registry_store.h"

#include "platform/wide_text.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <system_error>
#include <vector>

namespace tarvelo::platform {

std::optional<std::string> read_user_registry_value(std::string_view key_path,
                                                    std::string_view value_name) {
    const std::wstring key = widen(key_path);
    const std::wstring name = widen(value_name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, &type, nullptr,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<unsigned char> data(size + sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, &type, data.data(),
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::wstring text(reinterpret_cast<const wchar_t*>(data.data()),
                              size / sizeof(wchar_t));
            text.resize(wcsnlen(text.c_str(), text.size()));
            return narrow(text);
        }
        case REG_DWORD:
            if (size < sizeof(DWORD)) return std::nullopt;
            return std::to_string(*reinterpret_cast<const DWORD*>(data.data()));
        case REG_QWORD:
            if (size < sizeof(ULONGLONG)) return std::nullopt;
            return std::to_string(*reinterpret_cast<const ULONGLONG*>(data.data()));
        default:
            return std::nullopt;
    }
}

void write_user_registry_value(std::string_view key_path, std::string_view value_name,
                               std::string_view value) {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, widen(key_path).c_str(), 0, nullptr, 0,
                                 KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(rc), std::system_category(), "RegCreateKeyExW");
    const std::wstring text = widen(value);
    rc = RegSetValueExW(key, widen(value_name).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(rc), std::system_category(), "RegSetValueExW");
}

void delete_user_registry_value(std::string_view key_path, std::string_view value_name) {
    const LSTATUS rc =
        RegDeleteKeyValueW(HKEY_CURRENT_USER, widen(key_path).c_str(), widen(value_name).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        throw std::system_error(static_cast<int>(rc), std::system_category(), "RegDeleteKeyValueW");
}

std::string user_registry_location(std::string_view key_path) {
    return "HKEY_CURRENT_USER\\" + std::string(key_path);
}

}  // namespace tarvelo::platform
