#include "reports/report_formats.h"

#include "common/numbers.h"

#include <cmath>

namespace tarvelo {

std::string german_number(double value, int decimals) {
    if (!std::isfinite(value)) return "–";
    const std::string fixed = format_fixed(value, decimals);
    const bool negative = fixed.front() == '-';
    const std::size_t digits_begin = negative ? 1 : 0;
    const std::size_t point = fixed.find('.');
    const std::size_t int_end = point == std::string::npos ? fixed.size() : point;

    std::string out = negative ? "-" : "";
    const std::size_t int_len = int_end - digits_begin;
    for (std::size_t i = 0; i < int_len; ++i) {
        if (i > 0 && (int_len - i) % 3 == 0) out.push_back('.');
        out.push_back(fixed[digits_begin + i]);
    }
    if (point != std::string::npos) {
        std::string fraction = fixed.substr(point + 1);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (!fraction.empty()) out += "," + fraction;
    }
    return out;
}

}  // namespace tarvelo
