#include "platform/dynamic_library.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace tarvelo::platform {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path)
    : handle_(reinterpret_cast<void*>(LoadLibraryW(path.c_str()))) {
    if (handle_ == nullptr)
        throw std::runtime_error("LoadLibraryW failed with code " + std::to_string(GetLastError()));
}

void* DynamicLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string module_file_name(const std::string& base_name) { return base_name + ".dll"; }

}  // namespace tarvelo::platform
