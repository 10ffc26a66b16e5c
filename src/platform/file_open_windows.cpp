#include "platform/file_open.h"

namespace tarvelo::platform {

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"rb");
}

}  // namespace tarvelo::platform
