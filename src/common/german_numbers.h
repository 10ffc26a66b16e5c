#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// German number texts: "." groups thousands, "," separates the decimals.

// Fixed notation rounded to `decimals` (to nearest, ties to even); "nicht berechenbar" for
// infinite and NaN values. A negative value keeps its sign even when it rounds to zero.
std::string format_number(double value, int decimals = 2);

// format_number without trailing zeros after the comma (nor a trailing comma).
std::string format_flexible_number(double value, int max_decimals = 6);

// format_flexible_number for table cells: "–" for a value that is not finite.
std::string german_number(double value, int decimals);

// format_flexible_number without thousands grouping, for a value put into an entry field: a lone
// group such as "1.000" would read back as 1 (a single point is a decimal point), here and in
// price_per_kwh.
std::string format_entry_number(double value, int max_decimals = 6);

// A number typed into a form. Blanks anywhere and surrounding white space are ignored. A comma is
// the decimal separator; points before it must group thousands ("1.234,5"). Without a comma,
// several points grouping thousands ("1.234.567") make a whole number, while a single point is
// the decimal point ("3.125", "1.5e+21", also "1.000"), so values written with a decimal point read
// back unchanged. Otherwise the decimal grammar: ASCII digits, an optional sign and exponent, or
// inf, infinity, nan in any case. Beyond the double range ±infinity, below it a signed zero.
// Throws InvalidValueError "{label} ist keine gültige Zahl.".
double parse_number(std::string_view text, std::string_view label);

// As parse_number, and the value must be whole and fit 64 bits: otherwise InvalidValueError
// "{label} muss eine ganze Zahl sein.".
std::int64_t parse_whole_number(std::string_view text, std::string_view label);

// A decimal number with a decimal point ("-12.5", "1e5", no "+", no blanks) read as a correctly
// rounding parser reads it: beyond the double range ±infinity, below it a zero of the number's
// sign. Empty unless the whole text is one number.
std::optional<double> read_decimal(std::string_view text);

// How a duration reads: in the calculation report ("12,00 Stunden", "1.000e+07 Jahre") or in a
// table cell ("12,0 h", "11,64 Tsd. Jahre").
enum class DurationStyle { Report, Table };

// A duration given in days in the unit that suits it. Report: "nicht berechenbar" for infinite
// and NaN values. Table: "–" for those and for negative values.
std::string format_duration_days(double days, DurationStyle style);

}  // namespace tarvelo
