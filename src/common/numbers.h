#pragma once

#include <string>

namespace tarvelo {

// General format with `digits` significant digits: exponent notation when the decimal exponent of
// the rounded value is below -4 or at least `digits`, trailing zeros dropped; "inf", "-inf", "nan".
std::string format_general(double value, int digits);

// Fixed notation with exactly `decimals` decimals, rounded to nearest, ties to even.
std::string format_fixed(double value, int decimals);

// Shortest round-trip digits laid out as 600.0, 1e-05, 1e+16; Infinity, -Infinity, NaN.
std::string format_json_real(double value);

}  // namespace tarvelo
