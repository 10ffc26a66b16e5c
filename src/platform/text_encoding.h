#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::platform {

// Decodes `bytes` strictly from an encoding named as the WHATWG encoding standard names it
// ("ISO-8859-15", "Shift_JIS", "UTF-16LE", ...) to UTF-8, with the system's converter (iconv,
// Windows code pages). nullopt when the system does not know the encoding or a byte sequence
// does not decode.
std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view encoding);

}  // namespace tarvelo::platform
