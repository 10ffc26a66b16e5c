#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelo::platform {

// Creates `folder` with its parents and gives the current user, and only them, access to it:
// mode 0700 on POSIX, a protected access list naming only the current user (and the system
// account, which is the operating system itself) on Windows. An
// existing folder that is a link or belongs to someone else is refused. Throws
// std::system_error.
void make_private_folder(const std::filesystem::path& folder);

// Whether only the current user can reach `path`: owner and no group or other bits (POSIX), a
// access list whose every entry allows the current user or the system account (Windows).
bool is_private_to_current_user(const std::filesystem::path& path);

// A file only the current user can read (0600, or an access list as above), created
// exclusively, that this process claims while the object lives and removes when it dies. A claim
// ends with the process however it ends, so a sweep can tell a crash's leftover from a file in
// use by another running instance.
class PrivateFile {
  public:
    // `path` must not exist yet; its folder should be private. Throws std::system_error and
    // leaves no file behind.
    PrivateFile(std::filesystem::path path, std::string_view bytes);
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    void* claim_;  // POSIX: the locked descriptor; Windows: a handle that denies deletion
};

// Removes the regular files in `folder` that no process claims. Errors are ignored: a sweep
// never stops the caller.
void remove_unclaimed_private_files(const std::filesystem::path& folder);

}  // namespace tarvelo::platform
