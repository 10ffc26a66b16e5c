#include "platform/durable_file.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace tarvelo::platform {

namespace {

[[noreturn]] void fail(HANDLE file, const std::filesystem::path& path, DWORD code) {
    CloseHandle(file);
    DeleteFileW(path.c_str());
    throw std::system_error(static_cast<int>(code), std::system_category());
}

}  // namespace

void write_new_file_durably(const std::filesystem::path& path, std::string_view bytes,
                            std::optional<std::filesystem::perms>) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &n, nullptr) || n == 0)
            fail(file, path, GetLastError());
        written += n;
    }
    if (!FlushFileBuffers(file)) fail(file, path, GetLastError());
    if (!CloseHandle(file)) {
        const DWORD code = GetLastError();
        DeleteFileW(path.c_str());
        throw std::system_error(static_cast<int>(code), std::system_category());
    }
}

}  // namespace tarvelo::platform
