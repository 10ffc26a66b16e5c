#include "state/installation_identity.h"

#include "common/atomic_file.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/registry_store.h"
#include "state/state_file.h"

#include <openssl/rand.h>

#include <array>
#include <system_error>

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

constexpr char HEX[] = "0123456789abcdef";

std::string canonical(const std::array<unsigned char, 16>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(HEX[bytes[i] >> 4]);
        out.push_back(HEX[bytes[i] & 0x0F]);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> read_file_store(const fs::path& path) {
    std::string text;
    try {
        text = read_file(path);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    if (!is_valid_utf8(text)) return std::nullopt;
    return parse_installation_id(text);
}

std::optional<std::string> read_registry_store(std::string_view key, std::string_view value) {
    try {
        const auto text = platform::read_user_registry_value(key, value);
        if (!text || !is_valid_utf8(*text)) return std::nullopt;
        return parse_installation_id(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_file_store(const fs::path& path, const std::string& id) {
    write_state_text(path, id + "\n");
}

void write_registry_store(std::string_view key, std::string_view value, const std::string& id) {
    try {
        platform::write_user_registry_value(key, value, id);
    } catch (const std::system_error& e) {
        throw Error("Die Installations-ID konnte nicht in der Registrierung gespeichert werden (" +
                    e.code().message() + ").");
    }
}

}  // namespace

std::optional<std::string> parse_installation_id(std::string_view raw) {
    const std::string trimmed = trim(raw);
    std::string_view text = trimmed;
    if (starts_with_ci_ascii(text, "urn:uuid:")) text.remove_prefix(9);
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    std::array<unsigned char, 16> bytes{};
    std::size_t digits = 0;
    for (char c : text) {
        if (c == '-') continue;
        const int v = hex_value(c);
        if (v < 0 || digits == 32) return std::nullopt;
        bytes[digits / 2] =
            static_cast<unsigned char>(bytes[digits / 2] | (digits % 2 == 0 ? v << 4 : v));
        ++digits;
    }
    if (digits != 32) return std::nullopt;
    if ((bytes[6] >> 4) != 4 || (bytes[8] & 0xC0) != 0x80) return std::nullopt;
    return canonical(bytes);
}

std::string new_installation_id() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw Error("Der Zufallsgenerator des Systems hat keine Daten geliefert.");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return canonical(bytes);
}

std::string get_or_create_installation_id(const fs::path& path, std::string_view registry_key,
                                          std::string_view registry_value) {
    const auto from_registry = read_registry_store(registry_key, registry_value);
    const auto from_file = read_file_store(path);
    if (from_registry) {
        // Canonical texts: equal exactly when the 128-bit values are equal.
        if (from_file != from_registry) write_file_store(path, *from_registry);
        return *from_registry;
    }
    if (from_file) {
        write_registry_store(registry_key, registry_value, *from_file);
        return *from_file;
    }
    const std::string id = new_installation_id();
    write_registry_store(registry_key, registry_value, id);
    write_file_store(path, id);
    return id;
}

std::string privacy_text_for_system(std::string text, std::string_view registry_location) {
    const std::string registry = "HKEY_CURRENT_USER\\" + std::string(DEFAULT_REGISTRY_KEY);
    if (registry_location.empty() || registry_location == registry) return text;
    const std::string windows_place = "in der Registrierung unter\n\"" + registry + "\"";
    const std::size_t at = text.find(windows_place);
    if (at == std::string::npos) return text;
    return text.replace(at, windows_place.size(),
                        "in der Datei\n\"" + std::string(registry_location) + "\"");
}

std::string privacy_text_for_this_system(std::string text) {
    return privacy_text_for_system(std::move(text),
                                   platform::user_registry_location(DEFAULT_REGISTRY_KEY));
}

}  // namespace tarvelo
