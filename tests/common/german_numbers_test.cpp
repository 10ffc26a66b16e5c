#include "common/german_numbers.h"

#include "common/errors.h"
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvelo {
namespace {

const double INF = std::numeric_limits<double>::infinity();

std::string failure(auto call) {
    try {
        call();
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "kein Fehler";
}

TEST(GermanNumbersTest, WritesWithGermanSeparatorsAndExactRounding) {
    struct Case {
        double value;
        int decimals;
        const char* fixed;
        const char* flexible;
        const char* cell;
        const char* entry;
    };
    const Case cases[] = {
        {1234567.891, 2, "1.234.567,89", "1.234.567,89", "1.234.567,89", "1234567,89"},
        {0.005, 2, "0,01", "0,01", "0,01", "0,01"},  // the stored double lies just above the tie
        {0.125, 2, "0,12", "0,12", "0,12", "0,12"},  // an exact tie goes to the even digit
        {0.375, 2, "0,38", "0,38", "0,38", "0,38"},
        {40.55, 6, "40,550000", "40,55", "40,55", "40,55"},
        {10.000000000000002, 6, "10,000000", "10", "10", "10"},
        {0.0000004, 6, "0,000000", "0", "0", "0"},
        {-0.001, 2, "-0,00", "-0", "-0", "-0"},
        {-1234.5, 0, "-1.234", "-1.234", "-1.234", "-1234"},
        {999.999, 2, "1.000,00", "1.000", "1.000", "1000"},
        {100000, 2, "100.000,00", "100.000", "100.000", "100000"},
        {600, 2, "600,00", "600", "600", "600"},
        {INF, 2, "nicht berechenbar", "nicht berechenbar", "–", "nicht berechenbar"},
        {-INF, 2, "nicht berechenbar", "nicht berechenbar", "–", "nicht berechenbar"},
        {std::nan(""), 2, "nicht berechenbar", "nicht berechenbar", "–", "nicht berechenbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed);
        EXPECT_EQ(format_number(c.value, c.decimals), c.fixed);
        EXPECT_EQ(format_flexible_number(c.value, c.decimals), c.flexible);
        EXPECT_EQ(german_number(c.value, c.decimals), c.cell);
        EXPECT_EQ(format_entry_number(c.value, c.decimals), c.entry);
    }
}

TEST(GermanNumbersTest, ReadsTypedNumbersAndGroupedThousands) {
    struct Good {
        const char* text;
        double value;
    };
    const Good good[] = {
        {" 1 234,5 ", 1234.5},
        {"1.5e+21", 1.5e21},
        {"-0,5", -0.5},
        {"+3", 3.0},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {",5", 0.5},
        {"5,", 5.0},
        {"\t7\u00a0", 7.0},
        {"Infinity", INF},
        {"-INF", -INF},
        {"1e400", INF},
        {"-1e400", -INF},
        {"1e-400", 0.0},
        {"0.0001e-400", 0.0},
        {"1,5e3", 1500.0},
        {"365,0", 365.0},
        // a single point stays the decimal point, as live values are written with one
        {"3.125", 3.125},
        {"1.000", 1.0},
        {"150.123", 150.123},
        // grouped thousands
        {"1.234,5", 1234.5},
        {"-1.234.567,89", -1234567.89},
        {"1.234.567", 1234567.0},
        {"100.000,00", 100000.0},
        {"1.000,", 1000.0},
        {"12.345,6e1", 123456.0},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(parse_number(g.text, "Kurs"), g.value);
    }
    EXPECT_TRUE(std::isnan(parse_number("nan", "Kurs")));
    EXPECT_TRUE(std::signbit(parse_number("-1e-400", "Kurs")));

    for (const char* bad :
         {"",        "1_000",     "abc",          "1e",       "e5",         "--1",      "+-1",
          "1,2,3",   "0x10",      "\u0661\u0662", "\uff11",   "\u22121",    "1e+",      "inf1",
          ".",       ",",         "1.2,3",        "1.23.456", "1234.567,8", ".123.456", "1.234.56",
          "1,234.5", "1.234,5.6", "1,5.3",        "1e3,5",    "1.234.567.", "nan(1)"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(failure([&] { parse_number(bad, "Kurs"); }), "Kurs ist keine gültige Zahl.");
    }
}

TEST(GermanNumbersTest, ReadsBackWhatItWrites) {
    const double values[] = {0.0,       -0.5,        1.0 / 3.0, 999.5,    1000.0,
                             1234.5678, -98765.4321, 1e6,       12345678, 3.125};
    for (double value : values) {
        for (int decimals : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << value << " / " << decimals);
            const double rounded = *read_decimal(format_fixed(value, decimals));
            EXPECT_EQ(parse_number(format_number(value, decimals), "x"), rounded);
            EXPECT_EQ(parse_number(format_entry_number(value, decimals), "x"), rounded);
        }
        // Whole numbers of two or more groups read back with their grouping as well.
        if (value == std::floor(value) && std::fabs(value) >= 1e6) {
            EXPECT_EQ(parse_number(format_flexible_number(value, 0), "x"), value);
        }
    }
}

TEST(GermanNumbersTest, WholeNumbersOnlyForIntegers) {
    EXPECT_EQ(parse_whole_number("365,0", "Zeitraum"), 365);
    EXPECT_EQ(parse_whole_number("1e3", "Zeitraum"), 1000);
    EXPECT_EQ(parse_whole_number("-2", "Zeitraum"), -2);
    EXPECT_EQ(parse_whole_number("1.000.000", "Zeitraum"), 1000000);
    for (const char* text : {"365,5", "inf", "nan", "1e300", "30,5"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(failure([&] { parse_whole_number(text, "Zeitraum"); }),
                  "Zeitraum muss eine ganze Zahl sein.");
    }
    EXPECT_EQ(failure([] { parse_whole_number("x", "Zeitraum"); }),
              "Zeitraum ist keine gültige Zahl.");
}

TEST(GermanNumbersTest, DecimalsWithAPointOnly) {
    EXPECT_EQ(read_decimal("-12.5"), -12.5);
    EXPECT_EQ(read_decimal("1e5"), 1e5);
    EXPECT_EQ(read_decimal("1e400"), INF);
    EXPECT_EQ(read_decimal("-1e400"), -INF);
    EXPECT_EQ(read_decimal("1e-400"), 0.0);
    for (const char* bad : {"", "+1", " 1", "1,5", "1 ", "abc"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_decimal(bad).has_value());
    }
}

TEST(GermanNumbersTest, DurationsInReportWords) {
    struct Case {
        double days;
        const char* text;
    };
    const Case cases[] = {
        {0.5 / 24.0 / 60.0, "0,50 Minuten"},
        {1.0 / 24.0, "1,00 Stunden"},
        {0.5, "12,00 Stunden"},
        {1.0, "1,00 Tage"},
        {364.994, "364,99 Tage"},
        {365.0, "1,00 Jahre"},
        {999999.0 * 365.2425, "999.999,00 Jahre"},
        {1e7 * 365.2425, "1.000e+07 Jahre"},
        {INF, "nicht berechenbar"},
        {std::nan(""), "nicht berechenbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_duration_days(c.days, DurationStyle::Report), c.text);
    }
}

}  // namespace
}  // namespace tarvelo
