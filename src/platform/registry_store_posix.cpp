#include "platform/registry_store.h"

#include "platform/environment.h"
#include "platform/json_input.h"
#include "platform/utf8_path.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

namespace tarvelo::platform {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Folder that stands for the key: the key's components below the configuration base, with a
// leading "Software" dropped. Empty when the key path cannot name a folder safely.
fs::path key_file(std::string_view key_path) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto sep = key_path.find('\\');
        parts.push_back(key_path.substr(0, sep));
        if (sep == std::string_view::npos) break;
        key_path.remove_prefix(sep + 1);
    }
    if (!parts.empty() && parts.front().size() == 8) {
        std::string first(parts.front());
        for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (first == "software") parts.erase(parts.begin());
    }
    if (parts.empty()) return {};
    fs::path folder = config_base();
    for (std::string_view part : parts) {
        if (part.empty() || part == "." || part == ".." ||
            part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return {};
        folder /= path_from_utf8(part);
    }
    return folder / "registry.json";
}

json read_values(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return json::object();
    std::ostringstream content;
    content << in.rdbuf();
    json values = parse_json_input_or_discarded(content.str());
    if (values.is_discarded() || !values.is_object()) return json::object();
    return values;
}

void write_values(const fs::path& file, const json& values) {
    fs::create_directories(file.parent_path());
    std::random_device random;
    const fs::path temp = file.parent_path() / ("." + file.filename().string() + "." +
                                                std::to_string(random()) + ".tmp");
    const std::string text = values.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fs::filesystem_error("open", temp, std::error_code(errno, std::generic_category()));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int code = errno != 0 ? errno : EIO;
            close(fd);
            unlink(temp.c_str());
            throw fs::filesystem_error("write", temp,
                                       std::error_code(code, std::generic_category()));
        }
        written += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        const int code = errno;
        unlink(temp.c_str());
        throw fs::filesystem_error("write", temp, std::error_code(code, std::generic_category()));
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) {
        unlink(temp.c_str());
        throw fs::filesystem_error("rename", temp, file, ec);
    }
}

fs::path checked_key_file(std::string_view key_path) {
    fs::path file = key_file(key_path);
    if (file.empty())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "invalid registry key path");
    return file;
}

}  // namespace

std::optional<std::string> read_user_registry_value(std::string_view key_path,
                                                    std::string_view value_name) {
    const fs::path file = key_file(key_path);
    if (file.empty()) return std::nullopt;
    const json values = read_values(file);
    const auto it = values.find(std::string(value_name));
    if (it == values.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

void write_user_registry_value(std::string_view key_path, std::string_view value_name,
                               std::string_view value) {
    const fs::path file = checked_key_file(key_path);
    json values = read_values(file);
    values[std::string(value_name)] = std::string(value);
    write_values(file, values);
}

void delete_user_registry_value(std::string_view key_path, std::string_view value_name) {
    const fs::path file = checked_key_file(key_path);
    json values = read_values(file);
    if (values.erase(std::string(value_name)) == 0) return;
    write_values(file, values);
}

std::string user_registry_location(std::string_view key_path) {
    const fs::path file = key_file(key_path);
    return file.empty() ? std::string() : utf8_from_path(file);
}

}  // namespace tarvelo::platform
