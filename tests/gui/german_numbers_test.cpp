#include "gui/support/german_numbers.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvelo::gui {
namespace {

std::string failure(auto call) {
    try {
        call();
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "kein Fehler";
}

TEST(GermanNumbersTest, FormatsWithGermanSeparatorsAndExactRounding) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int decimals;
        const char* fixed;
        const char* flexible;
    };
    const Case cases[] = {
        {1234567.891, 2, "1.234.567,89", "1.234.567,89"},
        {0.005, 2, "0,01", "0,01"},  // the stored double lies just above the tie
        {0.125, 2, "0,12", "0,12"},  // an exact tie goes to the even digit
        {0.375, 2, "0,38", "0,38"},
        {40.55, 6, "40,550000", "40,55"},
        {10.000000000000002, 6, "10,000000", "10"},
        {0.0000004, 6, "0,000000", "0"},
        {-0.001, 2, "-0,00", "-0"},
        {-1234.5, 0, "-1.234", "-1.234"},
        {999.999, 2, "1.000,00", "1.000"},
        {100000, 2, "100.000,00", "100.000"},
        {inf, 2, "nicht berechenbar", "nicht berechenbar"},
        {-inf, 2, "nicht berechenbar", "nicht berechenbar"},
        {std::nan(""), 2, "nicht berechenbar", "nicht berechenbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed);
        EXPECT_EQ(format_number(c.value, c.decimals), c.fixed);
        EXPECT_EQ(format_flexible_number(c.value, c.decimals), c.flexible);
    }
}

TEST(GermanNumbersTest, ReadsTheWrittenGrammarOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Good {
        const char* text;
        double value;
    };
    const Good good[] = {{" 1 234,5 ", 1234.5}, {"1.5e+21", 1.5e21}, {"-0,5", -0.5},
                         {"+3", 3.0},           {"1e3", 1000.0},     {".5", 0.5},
                         {"5.", 5.0},           {"\t7\u00a0", 7.0},  {"Infinity", inf},
                         {"-INF", -inf},        {"1e400", inf},      {"-1e400", -inf},
                         {"1e-400", 0.0},       {"0.0001e-400", 0.0}};
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(parse_float(g.text, "Kurs"), g.value);
    }
    EXPECT_TRUE(std::isnan(parse_float("nan", "Kurs")));

    for (const char* bad : {"", "1.234,5", "1_000", "abc", "1e", "e5", "--1", "+-1", "1,2,3",
                            "0x10", "\u0661\u0662", "\uff11", "\u22121", "1e+", "inf1", "."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(failure([&] { parse_float(bad, "Kurs"); }), "Kurs ist keine gültige Zahl.");
    }
}

TEST(GermanNumbersTest, WholeNumbersOnlyForIntegers) {
    EXPECT_EQ(parse_int("365,0", "Zeitraum"), 365);
    EXPECT_EQ(parse_int("1e3", "Zeitraum"), 1000);
    EXPECT_EQ(parse_int("-2", "Zeitraum"), -2);
    for (const char* text : {"365,5", "inf", "nan", "1e300"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(failure([&] { parse_int(text, "Zeitraum"); }),
                  "Zeitraum muss eine ganze Zahl sein.");
    }
    EXPECT_EQ(failure([] { parse_int("x", "Zeitraum"); }), "Zeitraum ist keine gültige Zahl.");
}

}  // namespace
}  // namespace tarvelo::gui
