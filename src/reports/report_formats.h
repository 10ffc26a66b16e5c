#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// German table number: fixed with `decimals` decimals (rounded to nearest, ties to even), "." as
// thousands separator and "," as decimal separator, trailing fraction zeros and a trailing ","
// dropped. "–" for a value that is not finite.
std::string german_number(double value, int decimals);

// A decimal number ("-12.5", "1e5") read as a correctly rounding decimal parser reads it: beyond
// the double range ±infinity, below it a zero of the number's sign. Empty unless the whole text
// is one number.
std::optional<double> read_decimal(std::string_view text);

}  // namespace tarvelo
