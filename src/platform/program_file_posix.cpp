#include "platform/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform {

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace tarvelo::platform
