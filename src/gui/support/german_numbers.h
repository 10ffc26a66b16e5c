#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo::gui {

// A number typed into the window: blanks anywhere and a decimal comma allowed; the rest is the
// written decimal grammar (ASCII digits and signs, one point, an optional exponent, or inf,
// infinity, nan in any case). Throws InvalidValueError "{label} ist keine gültige Zahl.".
double parse_float(std::string_view text, std::string_view label);

// As parse_float, and the value must be whole: otherwise "{label} muss eine ganze Zahl sein.".
std::int64_t parse_int(std::string_view text, std::string_view label);

// Fixed notation rounded to `decimals`, "." grouping thousands, "," before the decimals;
// "nicht berechenbar" for infinite and NaN values.
std::string format_number(double value, int decimals = 2);

// format_number without trailing zeros after the comma (nor a trailing comma).
std::string format_flexible_number(double value, int max_decimals = 6);

}  // namespace tarvelo::gui
