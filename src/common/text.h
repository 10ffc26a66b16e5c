#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

bool is_valid_utf8(std::string_view text);

// Decodes UTF-8; invalid sequences become U+FFFD each.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t code_point);

// Number of code points (invalid bytes count one each).
std::size_t code_point_count(std::string_view text);

// Unicode white space as Python's str.isspace() sees it.
bool is_unicode_space(char32_t c);
bool contains_unicode_space(std::string_view text);

// Removes surrounding Unicode white space.
std::string trim(std::string_view text);

// Full Unicode case folding ("ß" becomes "ss"); invalid UTF-8 is folded byte-wise in ASCII.
std::string casefold(std::string_view text);

// Full Unicode upper-casing: "ß" becomes "SS", "ﬀ" becomes "FF".
std::string to_upper(std::string_view text);
// Simple Unicode lower-case mapping per code point.
std::string to_lower(std::string_view text);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

bool starts_with_ci_ascii(std::string_view text, std::string_view prefix);
bool equals_ci_ascii(std::string_view a, std::string_view b);

}  // namespace tarvelo
