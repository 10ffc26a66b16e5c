#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tarvelo {

// Writes a JSON document the way the program presents it: two-space indent, one member per line,
// ": " after keys, raw UTF-8, reals as 600.0 / 1e-05 / Infinity / NaN. No final line break.
std::string json_text(const nlohmann::ordered_json& value);

// A JSON string literal with RFC 8259 escapes; characters outside ASCII stay as they are.
std::string json_quote(std::string_view text);

}  // namespace tarvelo
