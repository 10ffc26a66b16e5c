#include "core/electricity_price.h"

#include "common/errors.h"
#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace tarvelo {

namespace {

struct Factors {
    std::optional<double> eur;
    std::optional<double> usd;
};

// "ct" and "cent" are the cent of whichever currency is asked for.
const std::map<std::string, Factors, std::less<>> FACTORS{
    {"ct/kwh", {0.01, 0.01}},       {"cent/kwh", {0.01, 0.01}},       {"eurocent/kwh", {0.01, {}}},
    {"eurct/kwh", {0.01, {}}},      {"euroct/kwh", {0.01, {}}},       {"eur/kwh", {1.0, {}}},
    {"euro/kwh", {1.0, {}}},        {"eur/mwh", {0.001, {}}},         {"euro/mwh", {0.001, {}}},
    {"ct/mwh", {0.00001, 0.00001}}, {"cent/mwh", {0.00001, 0.00001}}, {"eur/wh", {1000.0, {}}},
    {"euro/wh", {1000.0, {}}},      {"ct/wh", {10.0, 10.0}},          {"cent/wh", {10.0, 10.0}},
    {"usd/kwh", {{}, 1.0}},         {"dollar/kwh", {{}, 1.0}},        {"usct/kwh", {{}, 0.01}},
    {"usdct/kwh", {{}, 0.01}},      {"uscent/kwh", {{}, 0.01}},       {"usd/mwh", {{}, 0.001}},
    {"dollar/mwh", {{}, 0.001}},    {"usct/mwh", {{}, 0.00001}},      {"usdct/mwh", {{}, 0.00001}},
    {"usd/wh", {{}, 1000.0}},       {"dollar/wh", {{}, 1000.0}},      {"usct/wh", {{}, 10.0}},
    {"usdct/wh", {{}, 10.0}},
};

// Applied in this order, each to every occurrence.
const std::vector<std::pair<std::string_view, std::string_view>> UNIT_REPLACEMENTS{
    {"€", "eur"},
    {"$", "usd"},
    {"¢", "usct"},
    {"pro", "/"},
    {"kilowattstunden", "kwh"},
    {"kilowattstunde", "kwh"},
    {"kilowatt-hour", "kwh"},
    {"kilowatthour", "kwh"},
    {"megawattstunden", "mwh"},
    {"megawattstunde", "mwh"},
    {"megawatt-hour", "mwh"},
    {"megawatthour", "mwh"},
    {"wattstunden", "wh"},
    {"wattstunde", "wh"},
    {"watt-hour", "wh"},
    {"watthour", "wh"},
    {"us-cent", "usct"},
    {"usd-cent", "usdct"},
};

constexpr std::string_view NO_BREAK_SPACE = "\xC2\xA0";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string::npos;
         start = at + from.size())
        out.append(text, start, at - start).append(to);
    out.append(text, start);
    return out;
}

std::string remove_all(std::string text, std::string_view what) {
    return replace_all(std::move(text), what, "");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, then digits with an optional point and digits, or a point and at least one digit.
bool is_plain_decimal(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (!std::all_of(whole.begin(), whole.end(), is_digit)) return false;
    if (!std::all_of(fraction.begin(), fraction.end(), is_digit)) return false;
    return point == std::string_view::npos ? !whole.empty() : !(whole.empty() && fraction.empty());
}

double checked(double value, std::string_view label) {
    if (!std::isfinite(value))
        throw InvalidValueError(std::string(label) + " ist keine endliche Zahl.");
    if (value < 0) throw InvalidValueError(std::string(label) + " darf nicht negativ sein.");
    // -0 is zero; no output may ever show "-0".
    return value == 0 ? 0.0 : value;
}

}  // namespace

double parse_decimal(double value, std::string_view label) { return checked(value, label); }

double parse_decimal(std::string_view value, std::string_view label) {
    std::string text = trim(value);
    text = remove_all(std::move(text), NO_BREAK_SPACE);
    text = remove_all(std::move(text), " ");
    text = remove_all(std::move(text), "'");
    const auto last_comma = text.rfind(',');
    const auto last_point = text.rfind('.');
    if (last_comma != std::string::npos && last_point != std::string::npos) {
        if (last_comma > last_point)
            text = replace_all(remove_all(std::move(text), "."), ",", ".");
        else
            text = remove_all(std::move(text), ",");
    } else {
        text = replace_all(std::move(text), ",", ".");
    }
    if (!is_plain_decimal(text))
        throw InvalidValueError(std::string(label) + " ist keine gültige Zahl.");

    std::string_view number = text;
    const bool negative = number.front() == '-';
    if (number.front() == '+' || number.front() == '-') number.remove_prefix(1);
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(),
                                              magnitude, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too large, or so small that it rounds to zero.
        const std::string_view whole = number.substr(0, number.find('.'));
        magnitude = whole.find_first_not_of('0') == std::string_view::npos
                        ? 0.0
                        : std::numeric_limits<double>::infinity();
    } else if (error != std::errc{} || end != number.data() + number.size()) {
        throw InvalidValueError(std::string(label) + " ist keine gültige Zahl.");
    }
    return checked(negative ? -magnitude : magnitude, label);
}

std::string normalise_price_unit(std::string_view unit) {
    std::string text = casefold(trim(unit));
    text = remove_all(std::move(text), NO_BREAK_SPACE);
    text = remove_all(std::move(text), " ");
    for (const auto& [from, to] : UNIT_REPLACEMENTS) text = replace_all(std::move(text), from, to);
    return remove_all(std::move(text), "-");
}

double unit_factor(std::string_view unit, std::string_view currency) {
    const std::string target = to_upper(currency);
    if (target != "EUR" && target != "USD")
        throw InvalidValueError("Nicht unterstützte Zielwährung: " + std::string(currency));
    const bool eur = target == "EUR";
    if (const auto it = FACTORS.find(normalise_price_unit(unit)); it != FACTORS.end()) {
        const std::optional<double>& factor = eur ? it->second.eur : it->second.usd;
        if (factor) return *factor;
    }
    const std::string shown = trim(unit);
    throw InvalidValueError("Die Strompreiseinheit „" + (shown.empty() ? "(leer)" : shown) +
                            "“ ist für " + target + " nicht eindeutig. Beispiele: " +
                            (eur ? "ct/kWh, €/kWh oder €/MWh" : "ct/kWh, USD/kWh oder USD/MWh") +
                            ".");
}

double price_per_kwh(std::string_view value, std::string_view unit, std::string_view currency,
                     std::string_view label) {
    const double number = parse_decimal(value, label);
    return number * unit_factor(unit, currency);
}

double price_per_kwh(double value, std::string_view unit, std::string_view currency,
                     std::string_view label) {
    const double number = parse_decimal(value, label);
    return number * unit_factor(unit, currency);
}

double price_from_per_kwh(double value_per_kwh, std::string_view unit, std::string_view currency) {
    return value_per_kwh / unit_factor(unit, currency);
}

}  // namespace tarvelo
