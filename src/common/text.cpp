#include "common/text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace tarvelo {

namespace {

// Decodes one code point at text[i]; returns its length, or 0 when the sequence is invalid.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& out) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                    static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) return 0;
    out = static_cast<char32_t>(cp);
    return static_cast<std::size_t>(n);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        const auto n = decode_one(text, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte of a well-formed sequence.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead == 0xE0)
            length = 3, low = 0xA0;
        else if (lead >= 0xE1 && lead <= 0xEC)
            length = 3;
        else if (lead == 0xED)
            length = 3, high = 0x9F;
        else if (lead >= 0xEE && lead <= 0xEF)
            length = 3;
        else if (lead == 0xF0)
            length = 4, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = 4;
        else if (lead == 0xF4)
            length = 4, high = 0x8F;
        char32_t cp = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        std::size_t taken = 1;
        while (taken < length && i + taken < text.size()) {
            const unsigned char c = byte(i + taken);
            if (c < low || c > high) break;
            cp = (cp << 6) | (c & 0x3F);
            low = 0x80, high = 0xBF;
            ++taken;
        }
        // A broken sequence becomes one U+FFFD for its longest valid start, as decoders commonly
        // do.
        out.push_back(length != 0 && taken == length ? cp : U'\uFFFD');
        i += taken;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    char32_t cp;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto n = decode_one(text, i, cp);
        i += n == 0 ? 1 : n;
    }
    return count;
}

bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool contains_unicode_space(std::string_view text) {
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        const auto n = decode_one(text, i, cp);
        if (n == 0) {
            ++i;
            continue;
        }
        if (is_unicode_space(cp)) return true;
        i += n;
    }
    return false;
}

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    char32_t cp;
    while (begin < text.size()) {
        const auto n = decode_one(text, begin, cp);
        if (n == 0 || !is_unicode_space(cp)) break;
        begin += n;
    }
    // Scan forward once, remembering where the last non-space code point ended.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const auto n = decode_one(text, i, cp);
        if (n == 0) {
            ++i;
            end = i;
            continue;
        }
        i += n;
        if (!is_unicode_space(cp)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string casefold(std::string_view text) {
    utf8proc_uint8_t* mapped = nullptr;
    const auto n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                     static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
    if (n < 0) return ascii_lower(text);
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> holder(mapped, &std::free);
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
}

std::string to_upper(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    utf8proc_int32_t folded[8];
    for (const char32_t c : decode_utf8(text)) {
        const auto cp = static_cast<utf8proc_int32_t>(c);
        // utf8proc has only the simple upper-case map. The characters whose full upper-case
        // form is longer than one character ("ß", "ﬀ", Greek with iota subscript) are exactly
        // those with a multi-character case folding apart from U+0130 and U+1E9E, and their
        // upper-case form is the folding upper-cased.
        int boundclass = 0;
        const auto n = (cp == 0x130 || cp == 0x1E9E)
                           ? 0
                           : utf8proc_decompose_char(cp, folded, 8, UTF8PROC_CASEFOLD, &boundclass);
        if (n > 1 && n <= 8) {
            for (utf8proc_ssize_t i = 0; i < n; ++i)
                out.push_back(static_cast<char32_t>(utf8proc_toupper(folded[i])));
        } else {
            out.push_back(static_cast<char32_t>(utf8proc_toupper(cp)));
        }
    }
    return encode_utf8(out);
}

std::string to_lower(std::string_view text) {
    std::u32string cps = decode_utf8(text);
    for (auto& c : cps)
        c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
    return encode_utf8(cps);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equals_ci_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_with_ci_ascii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ci_ascii(text.substr(0, prefix.size()), prefix);
}

}  // namespace tarvelo
