#pragma once

#include <string>

namespace tarvelo {

// German table number: fixed with `decimals` decimals (rounded to nearest, ties to even), "." as
// thousands separator and "," as decimal separator, trailing fraction zeros and a trailing ","
// dropped. "–" for a value that is not finite.
std::string german_number(double value, int decimals);

}  // namespace tarvelo
