#include "common/german_numbers.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace tarvelo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Fixed notation with "," before the decimals and, when `grouped`, "." between thousands.
std::string german_fixed(double value, int decimals, bool grouped) {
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
        if (grouped && i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    if (point != std::string_view::npos) {
        out += ',';
        out += digits.substr(point + 1);
    }
    return out;
}

std::string without_trailing_zeros(std::string text) {
    if (text.find(',') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == ',') text.pop_back();
    return text;
}

// Whether `digits` is a whole number grouped in thousands by points: "1.234", "12.345.678".
bool is_grouped(std::string_view digits) {
    const std::size_t first = digits.find('.');
    if (first == std::string_view::npos || first == 0 || first > 3) return false;
    for (std::size_t i = 0; i < first; ++i)
        if (!is_digit(digits[i])) return false;
    for (std::size_t i = first; i < digits.size(); i += 4) {
        if (digits[i] != '.' || digits.size() - i < 4) return false;
        for (std::size_t k = 1; k <= 3; ++k)
            if (!is_digit(digits[i + k])) return false;
    }
    return true;
}

// The number in the plain decimal grammar: thousands points removed, the comma made the point.
// Empty when the separators cannot be read unambiguously.
std::optional<std::string> ungrouped(std::string_view text) {
    const std::size_t exponent = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, exponent);
    const std::string_view rest =
        exponent == std::string_view::npos ? std::string_view() : text.substr(exponent);
    const std::size_t comma = mantissa.find(',');
    if (comma != std::string_view::npos) {
        if (mantissa.find(',', comma + 1) != std::string_view::npos) return std::nullopt;
        std::string_view whole = mantissa.substr(0, comma);
        std::string out;
        if (whole.find('.') != std::string_view::npos) {
            if (!is_grouped(whole)) return std::nullopt;
            for (char c : whole)
                if (c != '.') out += c;
        } else {
            out = whole;
        }
        out += '.';
        out += mantissa.substr(comma + 1);
        return out + std::string(rest);
    }
    const std::size_t point = mantissa.find('.');
    if (point != std::string_view::npos &&
        mantissa.find('.', point + 1) != std::string_view::npos) {
        if (!is_grouped(mantissa)) return std::nullopt;
        std::string out;
        for (char c : mantissa)
            if (c != '.') out += c;
        return out + std::string(rest);
    }
    return std::string(text);
}

// Digits with at most one point and at least one digit, then an optional exponent.
bool is_plain_decimal(std::string_view text) {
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

std::string format_number(double value, int decimals) {
    if (!std::isfinite(value)) return "nicht berechenbar";
    return german_fixed(value, decimals, true);
}

std::string format_flexible_number(double value, int max_decimals) {
    return without_trailing_zeros(format_number(value, max_decimals));
}

std::string german_number(double value, int decimals) {
    if (!std::isfinite(value)) return "–";
    return format_flexible_number(value, decimals);
}

std::string format_entry_number(double value, int max_decimals) {
    if (!std::isfinite(value)) return "nicht berechenbar";
    return without_trailing_zeros(german_fixed(value, max_decimals, false));
}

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

double parse_number(std::string_view text, std::string_view label) {
    std::string cleaned;
    for (char c : trim(text))
        if (c != ' ') cleaned += c;
    std::string_view rest = cleaned;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    const std::string lower = ascii_lower(rest);
    double value = 0.0;
    if (lower == "inf" || lower == "infinity") {
        value = std::numeric_limits<double>::infinity();
    } else if (lower == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        const std::optional<std::string> plain = ungrouped(rest);
        const std::optional<double> read =
            plain && is_plain_decimal(*plain) ? read_decimal(*plain) : std::nullopt;
        if (!read) throw InvalidValueError(std::string(label) + " ist keine gültige Zahl.");
        value = *read;
    }
    return negative ? -value : value;
}

std::int64_t parse_whole_number(std::string_view text, std::string_view label) {
    const double value = parse_number(text, label);
    // Whole numbers beyond the 64-bit range cannot be used as counts either.
    if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) >= 9.2e18)
        throw InvalidValueError(std::string(label) + " muss eine ganze Zahl sein.");
    return static_cast<std::int64_t>(value);
}

std::string format_duration_days(double days, DurationStyle style) {
    if (style == DurationStyle::Table) {
        if (!std::isfinite(days) || days < 0) return "–";
        if (days < 1.0 / 24) return german_number(days * 1440, 1) + " min";
        if (days < 1) return german_number(days * 24, 1) + " h";
        if (days < 365) return german_number(days, 1) + " Tage";
        const double years = days / 365.2425;
        if (years < 1000) return german_number(years, 1) + " Jahre";
        if (years < 1e6) return german_number(years / 1000, 2) + " Tsd. Jahre";
        if (years < 1e9) return german_number(years / 1e6, 2) + " Mio. Jahre";
        return fmt::format("{:.2e} Jahre", years);
    }
    if (!std::isfinite(days)) return "nicht berechenbar";
    if (days < 1.0 / 24.0) return format_number(days * 24.0 * 60.0) + " Minuten";
    if (days < 1.0) return format_number(days * 24.0) + " Stunden";
    if (days < 365.0) return format_number(days) + " Tage";
    const double years = days / 365.2425;
    if (years < 1'000'000.0) return format_number(years) + " Jahre";
    return fmt::format("{:.3e} Jahre", years);
}

}  // namespace tarvelo
