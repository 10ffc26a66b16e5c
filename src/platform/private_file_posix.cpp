#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/private_file.h"

namespace tarvelo::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(int code) { throw std::system_error(code, std::generic_category()); }

int fd_of(void* claim) { return static_cast<int>(reinterpret_cast<std::intptr_t>(claim)) - 1; }
void* claim_of(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1); }

}  // namespace

void make_private_folder(const fs::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw_errno(errno);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) throw_errno(errno);
    if (!S_ISDIR(info.st_mode)) throw_errno(ENOTDIR);
    if (info.st_uid != ::geteuid()) throw_errno(EPERM);
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) throw_errno(errno);
}

bool is_private_to_current_user(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

PrivateFile::PrivateFile(fs::path path, std::string_view bytes) : path_(std::move(path)) {
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno(errno);
    auto fail = [&](int code) {
        ::unlink(path_.c_str());
        ::close(fd);
        throw_errno(code == 0 ? EIO : code);
    };
    // Claimed before the first byte, so a sweep never takes a file that is being written.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail(errno);
    if (::fchmod(fd, 0600) != 0) fail(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    claim_ = claim_of(fd);
}

PrivateFile::~PrivateFile() {
    ::unlink(path_.c_str());
    ::close(fd_of(claim_));
}

void remove_unclaimed_private_files(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

}  // namespace tarvelo::platform
