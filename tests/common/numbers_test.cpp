#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace tarvelo {
namespace {

const double kValues[] = {0.0,
                          -0.0,
                          1.0,
                          62.5,
                          0.125,
                          2.5,
                          0.0864,
                          8.64,
                          1e-5,
                          1.5e-5,
                          123456.0,
                          1234567.0,
                          1e16,
                          6.01e20,
                          3e9,
                          0.1 + 0.2,
                          -7.44,
                          999999.5,
                          9.9999995,
                          1.0 / 3,
                          2.0 / 3,
                          1e-300,
                          1.7976931348623157e308,
                          5e-324};

std::string printf_g(double v, int digits) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

std::string printf_f(double v, int decimals) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

TEST(NumbersTest, GeneralAndFixedFormatsAgreeWithPrintf) {
    for (double v : kValues) {
        for (int digits : {1, 3, 6, 8, 12, 17}) {
            SCOPED_TRACE(printf_g(v, 17) + " digits " + std::to_string(digits));
            EXPECT_EQ(format_general(v, digits), printf_g(v, digits));
        }
        for (int decimals : {0, 1, 2, 3}) {
            SCOPED_TRACE(printf_g(v, 17) + " decimals " + std::to_string(decimals));
            EXPECT_EQ(format_fixed(v, decimals), printf_f(v, decimals));
        }
    }
}

TEST(NumbersTest, FixedRoundsTiesToEvenOnTheExactValue) {
    EXPECT_EQ(format_fixed(62.5, 0), "62");
    EXPECT_EQ(format_fixed(63.5, 0), "64");
    EXPECT_EQ(format_fixed(0.125, 2), "0.12");
    EXPECT_EQ(format_fixed(2.675, 2), "2.67");  // 2.675 is stored slightly below the tie
}

TEST(NumbersTest, NonFiniteValuesHaveWords) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(format_general(inf, 6), "inf");
    EXPECT_EQ(format_general(-inf, 6), "-inf");
    EXPECT_EQ(format_general(std::nan(""), 6), "nan");
    EXPECT_EQ(format_fixed(inf, 2), "inf");
    EXPECT_EQ(format_json_real(inf), "Infinity");
    EXPECT_EQ(format_json_real(-inf), "-Infinity");
    EXPECT_EQ(format_json_real(std::nan("")), "NaN");
}

TEST(NumbersTest, JsonRealsUseShortestDigitsInPythonLayout) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {600.0, "600.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {6.01e20, "6.01e+20"},
        {0.1 + 0.2, "0.30000000000000004"},
        {2500.0, "2500.0"},
        {66179667.0, "66179667.0"},
        {1234.5678, "1234.5678"},
        {-7.44, "-7.44"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123456789012345680.0, "1.2345678901234568e+17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_json_real(c.value), c.text);
    }
}

}  // namespace
}  // namespace tarvelo
