#include "common/atomic_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace tarvelo {

namespace fs = std::filesystem;

fs::path temporary_sibling(const fs::path& target) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const auto name = fmt::format(".{}.{:016x}.tmp", target.filename().string(), generator());
    return target.parent_path() / name;
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
    const fs::path temp = temporary_sibling(target);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw fs::filesystem_error("Datei konnte nicht geschrieben werden", temp,
                                       std::error_code(errno, std::generic_category()));
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ignored;
            out.close();
            fs::remove(temp, ignored);
            throw fs::filesystem_error("Datei konnte nicht geschrieben werden", temp,
                                       std::make_error_code(std::errc::io_error));
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw fs::filesystem_error("Datei konnte nicht ersetzt werden", target, ec);
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw fs::filesystem_error("Datei konnte nicht gelesen werden", path,
                                   std::error_code(errno, std::generic_category()));
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        throw fs::filesystem_error("Datei konnte nicht gelesen werden", path,
                                   std::make_error_code(std::errc::io_error));
    }
    return std::move(content).str();
}

}  // namespace tarvelo
