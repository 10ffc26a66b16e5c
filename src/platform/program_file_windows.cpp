#include "platform/program_file.h"

#include <system_error>

namespace tarvelo::platform {

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace tarvelo::platform
