#include "platform/file_open.h"

namespace tarvelo::platform {

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
}

}  // namespace tarvelo::platform
