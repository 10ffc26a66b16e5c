#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarvelo {
namespace {

TEST(TextTest, CasefoldIsFullUnicodeFolding) {
    EXPECT_EQ(casefold("Straße"), "strasse");
    EXPECT_EQ(casefold("ETHEREUM Classic"), "ethereum classic");
    EXPECT_EQ(casefold("ÄÖÜ"), "äöü");
    EXPECT_EQ(casefold("ﬁ"), "fi");
}

TEST(TextTest, UpperCasingIsFullUnicodeUpperCasing) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"baß", "BASS"},
        {"ﬀx", "FFX"},
        {"ᾳ", "ΑΙ"},  // iota subscript becomes a capital iota
        {"ǆ", "Ǆ"},
        {"ẞ", "ẞ"},
        {"İ", "İ"},  // already capitals, not unfolded
        {"µ", "Μ"},
        {std::string("\xFF") + "a", std::string("\xEF\xBF\xBD") + "A"},  // broken UTF-8
    };
    for (const auto& [text, upper] : cases) EXPECT_EQ(to_upper(text), upper) << text;
}

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim("  BTC \t"), "BTC");
    EXPECT_EQ(trim("\u00a0x y\u3000"), "x y");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("ä"), "ä");
}

TEST(TextTest, Utf8ValidationAndCounting) {
    EXPECT_TRUE(is_valid_utf8("Grüße €"));
    EXPECT_FALSE(is_valid_utf8("\xff"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));          // truncated
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
    EXPECT_EQ(code_point_count("Grüße"), 5u);
    EXPECT_EQ(decode_utf8("a\xffz"), std::u32string(U"a\uFFFDz"));
}

TEST(TextTest, DecodingReplacesEachMaximalInvalidSubpartOnce) {
    const struct {
        const char* bytes;
        std::u32string text;
    } cases[] = {
        {"\xe2\x82", U"\uFFFD"},  // "€" cut short
        {"\xe2\x82x", U"\uFFFDx"},
        {"\xf0\x9f\x98\x80\xf0\x9f", U"\U0001F600\uFFFD"},
        {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // overlong: never a valid start
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\x80\x80", U"\uFFFD\uFFFD"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac",
         U"Grüße €"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decode_utf8(c.bytes), c.text);
    }
}

TEST(TextTest, SpaceDetection) {
    EXPECT_TRUE(contains_unicode_space("a b"));
    EXPECT_TRUE(contains_unicode_space("a\u2003b"));
    EXPECT_FALSE(contains_unicode_space("abc"));
}

}  // namespace
}  // namespace tarvelo
