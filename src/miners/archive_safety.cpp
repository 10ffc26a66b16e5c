#include "miners/archive_safety.h"

#include "common/atomic_file.h"
#include "common/errors.h"
#include "common/text.h"
#include "miners/file_errors.h"
#include "platform/utf8_path.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCK_BYTES = 1 << 20;
constexpr std::string_view PROVENANCE_NAME = "provenance.json";

// True when `target` lies in or below `root`, both resolved; names compare without case, as
// the Windows file system does.
bool stays_below(const fs::path& root, const fs::path& target) {
    auto t = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++t) {
        if (t == target.end()) return false;
        if (casefold(utf8_from_path(*r)) != casefold(utf8_from_path(*t))) return false;
    }
    return true;
}

// The reason a stream operation just failed for, as far as the system told.
std::error_code last_system_error() {
    const int code = errno;
    return code != 0 ? std::error_code(code, std::generic_category())
                     : std::make_error_code(std::errc::io_error);
}

}  // namespace

void refuse_unsafe_entry(std::string_view name) {
    // Shown to the user: bytes that are no UTF-8 appear as U+FFFD.
    throw Error("Unsicherer Pfad im Miner-Paket: " + encode_utf8(decode_utf8(name)));
}

std::vector<std::string> safe_entry_components(std::string_view name) {
    std::string normalised(name);
    for (char& c : normalised)
        if (c == '\\') c = '/';
    if (!normalised.empty() && normalised.front() == '/') refuse_unsafe_entry(name);

    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= normalised.size()) {
        std::size_t end = normalised.find('/', start);
        if (end == std::string::npos) end = normalised.size();
        std::string part = normalised.substr(start, end - start);
        if (part == ".." || part.find(':') != std::string::npos) refuse_unsafe_entry(name);
        if (!part.empty() && part != ".") components.push_back(std::move(part));
        start = end + 1;
    }
    if (components.empty()) refuse_unsafe_entry(name);
    return components;
}

bool is_provenance_name(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return casefold(std::string(name)) == PROVENANCE_NAME;
}

fs::path entry_target(const fs::path& root, const std::vector<std::string>& components,
                      std::string_view name) {
    fs::path target = root;
    for (const auto& part : components) target /= path_from_utf8(part);
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (ec || !stays_below(root, resolved))
        throw Error("Pfad verlässt das Zielverzeichnis: " + encode_utf8(decode_utf8(name)));
    return target;
}

void create_entry_folder(const fs::path& root, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        fail_on_file("Der Ordner „{}“ aus dem Miner-Paket konnte nicht angelegt werden",
                     target.lexically_relative(root), ec);
    }
}

void write_entry_file(const fs::path& root, const fs::path& target, std::string_view name,
                      std::uint64_t declared_size,
                      const std::function<std::size_t(char*, std::size_t)>& read,
                      std::optional<fs::perms> permissions, const std::stop_token& stop) {
    create_entry_folder(root, target.parent_path());
    const fs::path temp = temporary_sibling(target);
    const auto fail_writing = [&](std::error_code code) {
        fail_on_file("Die Datei „{}“ aus dem Miner-Paket konnte nicht geschrieben werden",
                     target.lexically_relative(root), code);
    };
    try {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) fail_writing(last_system_error());
        std::vector<char> buffer(BLOCK_BYTES);
        std::uint64_t written = 0;
        for (;;) {
            if (stop.stop_requested()) throw CancelledError();
            const std::size_t n = read(buffer.data(), buffer.size());
            if (n == 0) break;
            written += n;
            // Never write past what the archive declared, whatever the data stream holds.
            if (written > declared_size) {
                throw Error(fmt::format("Der Eintrag {} im Miner-Paket ist größer als angegeben.",
                                        encode_utf8(decode_utf8(name))));
            }
            out.write(buffer.data(), static_cast<std::streamsize>(n));
        }
        out.close();
        if (!out) fail_writing(last_system_error());
        std::error_code ec;
        if (permissions) {
            fs::permissions(temp, *permissions, ec);
            if (ec) fail_writing(ec);
        }
        fs::rename(temp, target, ec);
        if (ec) fail_writing(ec);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

}  // namespace tarvelo
