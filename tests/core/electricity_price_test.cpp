#include "core/electricity_price.h"

#include "common/errors.h"

#include "support/error_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarvelo {
namespace {

TEST(ParseDecimalTest, ReadsGermanAndEnglishNumberTexts) {
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"40,55", 40.55},
        {"40.55", 40.55},
        {"1.234,56", 1234.56},
        {"1,234.56", 1234.56},
        {"1 234,5", 1234.5},
        {"1'234,5", 1234.5},
        {"1\u00A0234,5", 1234.5},
        {"  7  ", 7.0},
        {"\t+3,5\n", 3.5},
        {"5.", 5.0},
        {".5", 0.5},
        {",5", 0.5},
        {"1.234", 1.234},
        {"1,234", 1.234},
        {"0", 0.0},
        {"0." + std::string(400, '0') + "1", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_decimal(c.text), c.value);
    }
}

TEST(ParseDecimalTest, NegativeZeroBecomesPositiveZero) {
    for (const char* text : {"-0", "-0,0", "-.0"}) {
        SCOPED_TRACE(text);
        const double value = parse_decimal(text);
        EXPECT_EQ(value, 0.0);
        EXPECT_FALSE(std::signbit(value));
    }
    EXPECT_FALSE(std::signbit(parse_decimal(-0.0)));
}

TEST(ParseDecimalTest, RejectsWithTheLabelInTheMessage) {
    const std::string invalid = "Strompreis ist keine gültige Zahl.";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"1.234.567", invalid},
        {"1,234,567", invalid},
        {"1e3", invalid},
        {"", invalid},
        {"   ", invalid},
        {".", invalid},
        {"+", invalid},
        {"--1", invalid},
        {"inf", invalid},
        {"nan", invalid},
        {"12 ct", invalid},
        {"\u0664\u0660", invalid},  // Arabic-Indic digits: only 0 to 9 count
        {"\u22121", invalid},       // the minus sign U+2212 is not a sign here
        {"-1", "Strompreis darf nicht negativ sein."},
        {"-0,01", "Strompreis darf nicht negativ sein."},
        {std::string(400, '9'), "Strompreis ist keine endliche Zahl."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(test::error_of<InvalidValueError>([&] { parse_decimal(c.text); }), c.message);
    }
    EXPECT_EQ(
        test::error_of<InvalidValueError>([] { parse_decimal("x", "WhatToMine-Strompreis"); }),
        "WhatToMine-Strompreis ist keine gültige Zahl.");
}

TEST(ParseDecimalTest, NumbersPassUnlessNegativeOrNotFinite) {
    EXPECT_EQ(parse_decimal(0.31), 0.31);
    EXPECT_EQ(test::error_of<InvalidValueError>(
                  [] { parse_decimal(std::numeric_limits<double>::infinity()); }),
              "Strompreis ist keine endliche Zahl.");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { parse_decimal(std::nan("")); }),
              "Strompreis ist keine endliche Zahl.");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { parse_decimal(-2.0, "Preis"); }),
              "Preis darf nicht negativ sein.");
}

TEST(UnitFactorTest, KnownUnits) {
    const struct {
        std::string unit;
        std::string currency;
        double factor;
    } cases[] = {
        {"€/kWh", "EUR", 1.0},
        {"EUR/kWh", "EUR", 1.0},
        {"Euro pro kWh", "EUR", 1.0},
        {"Euro/Kilowattstunde", "EUR", 1.0},
        {"Cent pro Kilowattstunde", "EUR", 0.01},
        {"ct/kWh", "EUR", 0.01},
        {"€/MWh", "EUR", 0.001},
        {"€ ct/kWh", "EUR", 0.01},
        {" Eurocent / kWh ", "EUR", 0.01},
        {"ct/Wh", "EUR", 10.0},
        {"EUR/Wattstunde", "eur", 1000.0},
        {"ct/MWh", "EUR", 0.00001},
        {"ct/kWh", "USD", 0.01},
        {"$/kWh", "USD", 1.0},
        {"USD/kWh", "usd", 1.0},
        {"¢/kWh", "USD", 0.01},
        {"US-Cent/kWh", "USD", 0.01},
        {"USD-Cent pro Kilowatt-hour", "USD", 0.01},
        {"$/Megawatthour", "USD", 0.001},
        {"Dollar/Wh", "USD", 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit + " " + c.currency);
        EXPECT_EQ(unit_factor(c.unit, c.currency), c.factor);
    }
    EXPECT_EQ(normalise_price_unit("€ ct/kWh"), "eurct/kwh");
}

TEST(UnitFactorTest, RejectsUnitsOfOtherCurrenciesAndUnknownCurrencies) {
    const std::string eur_unit =
        "Die Strompreiseinheit „$/kWh“ ist für EUR nicht eindeutig. Beispiele: ct/kWh, €/kWh oder "
        "€/MWh.";
    EXPECT_EQ(test::error_of<InvalidValueError>([] { unit_factor(" $/kWh ", "eur"); }), eur_unit);
    EXPECT_EQ(test::error_of<InvalidValueError>([] { unit_factor("USD/kWh", "EUR"); }),
              "Die Strompreiseinheit „USD/kWh“ ist für EUR nicht eindeutig. Beispiele: ct/kWh, "
              "€/kWh oder €/MWh.");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { unit_factor("€/kWh", "USD"); }),
              "Die Strompreiseinheit „€/kWh“ ist für USD nicht eindeutig. Beispiele: ct/kWh, "
              "USD/kWh oder USD/MWh.");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { unit_factor("   ", "EUR"); }),
              "Die Strompreiseinheit „(leer)“ ist für EUR nicht eindeutig. Beispiele: ct/kWh, "
              "€/kWh oder €/MWh.");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { unit_factor("ct/kWh", "chf"); }),
              "Nicht unterstützte Zielwährung: chf");
}

TEST(PricePerKwhTest, ConvertsBothWays) {
    EXPECT_NEAR(price_per_kwh("40,55", "ct/kWh", "EUR"), 0.4055, 1e-15);
    EXPECT_EQ(price_per_kwh("1.234,5", "€/MWh", "EUR"), 1234.5 * 0.001);
    EXPECT_EQ(price_per_kwh(0.3, "€/kWh", "EUR"), 0.3);
    EXPECT_NEAR(price_from_per_kwh(0.4055, "ct/kWh", "EUR"), 40.55, 1e-12);
    EXPECT_NEAR(price_from_per_kwh(0.4055, "€/MWh", "EUR"), 405.5, 1e-12);
    EXPECT_EQ(price_from_per_kwh(0.12, "$/kWh", "USD"), 0.12);
}

TEST(PricePerKwhTest, TheNumberIsCheckedBeforeTheUnit) {
    EXPECT_EQ(
        test::error_of<InvalidValueError>([] { price_per_kwh("abc", "furlong", "EUR", "Preis"); }),
        "Preis ist keine gültige Zahl.");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { price_per_kwh("-3", "furlong", "EUR"); }),
              "Strompreis darf nicht negativ sein.");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { price_per_kwh("3", "furlong", "EUR"); }),
              "Die Strompreiseinheit „furlong“ ist für EUR nicht eindeutig. Beispiele: ct/kWh, "
              "€/kWh oder €/MWh.");
}

TEST(UnitSuggestionsTest, EverySuggestionIsAcceptedForItsCurrency) {
    for (const auto& unit : EUR_UNIT_SUGGESTIONS) EXPECT_NO_THROW(unit_factor(unit, "EUR")) << unit;
    for (const auto& unit : USD_UNIT_SUGGESTIONS) EXPECT_NO_THROW(unit_factor(unit, "USD")) << unit;
}

}  // namespace
}  // namespace tarvelo
