#pragma once

#include <filesystem>
#include <string>

namespace tarvelo::platform {

// A shared library loaded on demand; stays loaded for the life of the process.
class DynamicLibrary {
  public:
    // Throws std::runtime_error with the loader's reason when the library cannot be loaded.
    explicit DynamicLibrary(const std::filesystem::path& path);
    // Address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;

  private:
    void* handle_;
};

// File name of a loadable module on this system: "tarvelo_gui" -> "libtarvelo_gui.so" /
// "tarvelo_gui.dll".
std::string module_file_name(const std::string& base_name);

}  // namespace tarvelo::platform
