#pragma once

#include <filesystem>

namespace tarvelo::test {

// A fresh folder below the system's temporary folder, removed with everything in it on destruction.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the folder (parents created) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative,
                                std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the object and restores the old value afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);  // value nullptr unsets
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool had_value_;
    std::string old_value_;
};

std::string read_text(const std::filesystem::path& path);
std::filesystem::path fixture_path(std::string_view name);

}  // namespace tarvelo::test
