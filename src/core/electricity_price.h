#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// Offered in the editable unit boxes, in this order.
inline const std::vector<std::string> EUR_UNIT_SUGGESTIONS{"ct/kWh", "€/kWh", "EUR/kWh", "€/MWh",
                                                           "EUR/MWh"};
inline const std::vector<std::string> USD_UNIT_SUGGESTIONS{"ct/kWh", "USD/kWh", "$/kWh", "USD/MWh",
                                                           "$/MWh"};

// A non-negative finite number from a text typed the German or the English way ("1.234,5",
// "1,234.5", "40,55"); a single kind of separator is always the decimal mark. Only ASCII digits.
// Negative zero comes back as +0.0. Throws InvalidValueError naming `label`.
double parse_decimal(std::string_view value, std::string_view label = "Strompreis");
double parse_decimal(double value, std::string_view label = "Strompreis");

// Factor from the unit to the currency ("EUR" or "USD", any letter case) per kWh. Never converts
// between currencies. Throws InvalidValueError.
double unit_factor(std::string_view unit, std::string_view currency);
// The number is checked before the unit.
double price_per_kwh(std::string_view value, std::string_view unit, std::string_view currency,
                     std::string_view label = "Strompreis");
double price_per_kwh(double value, std::string_view unit, std::string_view currency,
                     std::string_view label = "Strompreis");
// A price per kWh expressed in `unit`.
double price_from_per_kwh(double value_per_kwh, std::string_view unit, std::string_view currency);

// The unit text as the factor table knows it, for example "eurct/kwh" for "€ ct/kWh".
std::string normalise_price_unit(std::string_view unit);

}  // namespace tarvelo
