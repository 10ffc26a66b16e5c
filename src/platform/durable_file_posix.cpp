#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvelo::platform {

namespace {

[[noreturn]] void fail(int fd, const std::filesystem::path& path, int code) {
    if (code == 0) code = EIO;
    ::close(fd);
    ::unlink(path.c_str());
    throw std::system_error(code, std::generic_category());
}

}  // namespace

void write_new_file_durably(const std::filesystem::path& path, std::string_view bytes,
                            std::optional<std::filesystem::perms> permissions) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    if (permissions && ::fchmod(fd, static_cast<mode_t>(*permissions) & 07777) != 0)
        fail(fd, path, errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(fd, path, n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(fd, path, errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(path.c_str());
        throw std::system_error(code, std::generic_category());
    }
}

}  // namespace tarvelo::platform
