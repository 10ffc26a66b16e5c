#include "common/atomic_file.h"

#include "platform/durable_file.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

std::string with_reason(std::string_view sentence_start, const std::error_code& code) {
    const std::string reason = code.message();
    if (reason.empty()) return std::string(sentence_start) + ".";
    return fmt::format("{} ({}).", sentence_start, reason);
}

[[noreturn]] void fail_writing(const fs::path& target, const std::error_code& code) {
    throw FileError(with_reason(fmt::format("Die Datei „{}“ konnte nicht geschrieben werden",
                                            utf8_from_path(target)),
                                code),
                    target, code);
}

// The file a chain of symbolic links ends at; a write through the link lands there, and the link
// stays a link.
fs::path link_destination(const fs::path& target) {
    fs::path current = target;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) fail_writing(target, ec);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    fail_writing(target, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether `name` is one of temporary_sibling's names for the file `file_name`.
bool is_temporary_of(const std::string& name, const std::string& file_name) {
    const std::string prefix = "." + file_name + ".";
    constexpr std::string_view suffix = ".tmp";
    if (name.size() != prefix.size() + 16 + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + 16; ++i)
        if (!is_hex_digit(name[i])) return false;
    return true;
}

// Best effort: a leftover that cannot be removed now is tried again at the next write.
void remove_stale_temporaries(const fs::path& file) {
    const std::string file_name = utf8_from_path(file.filename());
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        if (!is_temporary_of(utf8_from_path(it->path().filename()), file_name) ||
            !it->is_regular_file(entry_ec))
            continue;
        const auto changed = fs::last_write_time(it->path(), entry_ec);
        if (!entry_ec && now - changed > STALE_TEMPORARY_AGE) fs::remove(it->path(), entry_ec);
    }
}

}  // namespace

FileError::FileError(std::string sentence, const fs::path& path, std::error_code code)
    : fs::filesystem_error(sentence, path, code), sentence_(std::move(sentence)) {}

const char* FileError::what() const noexcept { return sentence_.c_str(); }

fs::path temporary_sibling(const fs::path& target) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const auto name =
        fmt::format(".{}.{:016x}.tmp", utf8_from_path(target.filename()), generator());
    return target.parent_path() / path_from_utf8(name);
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
    const fs::path destination = link_destination(target);
    remove_stale_temporaries(destination);

    std::optional<fs::perms> permissions;
    std::error_code ec;
    if (const auto status = fs::status(destination, ec); !ec && fs::is_regular_file(status))
        permissions = status.permissions();

    const fs::path temp = temporary_sibling(destination);
    try {
        platform::write_new_file_durably(temp, bytes, permissions);
    } catch (const std::system_error& e) {
        fail_writing(target, e.code());
    }
    fs::rename(temp, destination, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        fail_writing(target, ec);
    }
}

void create_parent_folders(const fs::path& file) {
    if (!file.has_parent_path()) return;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        throw FileError(
            with_reason(fmt::format("Der Ordner für die Datei „{}“ konnte nicht angelegt werden",
                                    utf8_from_path(file)),
                        ec),
            file, ec);
}

std::string read_file(const fs::path& path) {
    const auto fail = [&](std::error_code code) {
        throw FileError(with_reason(fmt::format("Die Datei „{}“ konnte nicht gelesen werden",
                                                utf8_from_path(path)),
                                    code),
                        path, code);
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) fail(std::make_error_code(std::errc::io_error));
    return std::move(content).str();
}

}  // namespace tarvelo
