#include "gui/support/german_numbers.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tarvelo::gui {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` (sign already removed) is digits with at most one point and at least one digit,
// then an optional exponent.
bool is_decimal(std::string_view text) {
    std::size_t i = 0;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (is_digit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i == text.size()) return true;
    if (text[i] != 'e' && text[i] != 'E') return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!is_digit(text[i])) return false;
    return true;
}

// Beyond the double range a decimal text means infinity (overflow) or zero (underflow).
double out_of_range_value(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    // Decimal exponent of the first significant digit.
    const std::size_t point = mantissa.find('.');
    const auto first = static_cast<long long>(mantissa.find_first_of("123456789"));
    const long long int_digits =
        static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    const long long position = first < int_digits ? int_digits - first - 1 : int_digits - first;
    return position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

double parse_float(std::string_view text, std::string_view label) {
    std::string cleaned;
    for (char c : trim(text)) {
        if (c == ' ') continue;
        cleaned += c == ',' ? '.' : c;
    }
    std::string_view rest = cleaned;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    double value = 0.0;
    const std::string lower = ascii_lower(rest);
    if (lower == "inf" || lower == "infinity") {
        value = std::numeric_limits<double>::infinity();
    } else if (lower == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal(rest)) {
        const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (result.ec == std::errc::result_out_of_range) value = out_of_range_value(rest);
    } else {
        throw InvalidValueError(std::string(label) + " ist keine gültige Zahl.");
    }
    return negative ? -value : value;
}

std::int64_t parse_int(std::string_view text, std::string_view label) {
    const double value = parse_float(text, label);
    // Whole numbers beyond the 64-bit range cannot be used as counts either.
    if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) >= 9.2e18)
        throw InvalidValueError(std::string(label) + " muss eine ganze Zahl sein.");
    return static_cast<std::int64_t>(value);
}

std::string format_number(double value, int decimals) {
    if (!std::isfinite(value)) return "nicht berechenbar";
    const std::string fixed = format_fixed(value, decimals);
    std::string_view digits = fixed;
    std::string out;
    if (!digits.empty() && digits.front() == '-') {
        out += '-';
        digits.remove_prefix(1);
    }
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    if (point != std::string_view::npos) {
        out += ',';
        out += digits.substr(point + 1);
    }
    return out;
}

std::string format_flexible_number(double value, int max_decimals) {
    std::string text = format_number(value, max_decimals);
    if (text.find(',') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == ',') text.pop_back();
    return text;
}

}  // namespace tarvelo::gui
