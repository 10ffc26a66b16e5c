#include "reports/report_formats.h"

#include "common/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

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

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a well-formed number that does not fit a double: whether its magnitude is above the range
// (rather than below it), from the position of its first significant digit.
bool beyond_the_top(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    long long order = 0;  // decimal exponent of the first significant digit, plus one
    bool significant = false;
    bool after_point = false;
    for (; i < text.size() && (is_digit(text[i]) || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            after_point = true;
        } else if (!after_point) {
            if (significant || text[i] != '0') ++order, significant = true;
        } else if (!significant) {
            if (text[i] == '0')
                --order;
            else
                significant = true;
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        for (; i < text.size(); ++i)
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return order + exponent > 0;
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const double magnitude =
            beyond_the_top(text) ? std::numeric_limits<double>::infinity() : 0.0;
        return text.starts_with('-') ? -magnitude : magnitude;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace tarvelo
