#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace tarvelo::platform {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error(reason != nullptr ? reason : path.string());
    }
}

void* DynamicLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::string module_file_name(const std::string& base_name) { return "lib" + base_name + ".so"; }

}  // namespace tarvelo::platform
