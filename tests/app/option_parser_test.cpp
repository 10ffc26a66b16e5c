#include "app/option_parser.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

OptionParser sample_parser() {
    OptionParser p("Tarvelo", "Beschreibung.");
    p.add({{"-h", "--help"}, OptionKind::help, "Hilfe", "", {}, std::nullopt});
    p.add({{"--calculate"}, OptionKind::flag, "rechnen", "", {}, std::nullopt});
    p.add({{"--hashrate"}, OptionKind::real, "eigene Hashrate", "HASHRATE", {}, std::nullopt});
    p.add({{"--hashrate-unit"}, OptionKind::choice, "Einheit", "U", {"h", "kh"}, "h"});
    p.add(
        {{"--electricity-price", "--electricity-ct"}, OptionKind::text, "Preis", "P", {}, "40.55"});
    p.add({{"--electricity-unit"}, OptionKind::text, "Einheit", "E", {}, "ct/kWh"});
    p.add({{"--days"}, OptionKind::integer, "Tage", "T", {}, "365"});
    return p;
}

TEST(OptionParserTest, AcceptsPrefixesEqualsValuesAliasesAndDefaults) {
    const auto o = sample_parser().parse({"--calc", "--hashrate=3e9", "--hashrate-u", "kh",
                                          "--electricity-ct", "0,3", "--days", "-5"});
    EXPECT_TRUE(o.flag("calculate"));
    EXPECT_EQ(o.real("hashrate"), 3e9);
    EXPECT_EQ(o.text("hashrate-unit"), "kh");
    EXPECT_EQ(o.text("electricity-price"), "0,3");
    EXPECT_EQ(o.text("electricity-unit"), "ct/kWh");
    EXPECT_EQ(o.integer("days"), -5);
    EXPECT_FALSE(o.text("missing"));
}

TEST(OptionParserTest, ExactNameWinsOverLongerOptionsSharingThePrefix) {
    const auto o = sample_parser().parse({"--hashrate", "2.5"});
    EXPECT_EQ(o.real("hashrate"), 2.5);
}

TEST(OptionParserTest, RejectsBadInputWithGermanMessages) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--foo"}, "Unbekannte Option: --foo"},
        {{"--electricity"},
         "Die Option --electricity ist mehrdeutig (möglich: --electricity-price, "
         "--electricity-ct, --electricity-unit)."},
        {{"--hashrate"}, "Die Option --hashrate erwartet einen Wert."},
        {{"--hashrate", "--calculate"}, "Die Option --hashrate erwartet einen Wert."},
        {{"--hashrate="}, "Die Option --hashrate erwartet eine Zahl, nicht „“."},
        {{"--hashrate", "abc"}, "Die Option --hashrate erwartet eine Zahl, nicht „abc“."},
        {{"--hashrate", "inf"}, "Die Option --hashrate erwartet eine Zahl, nicht „inf“."},
        {{"--hashrate", "1e999"}, "Die Option --hashrate erwartet eine Zahl, nicht „1e999“."},
        {{"--hashrate", "1,5"}, "Die Option --hashrate erwartet eine Zahl, nicht „1,5“."},
        {{"--days", "1.5"}, "Die Option --days erwartet eine Ganzzahl, nicht „1.5“."},
        {{"--hashrate-unit", "KH"},
         "Ungültige Auswahl für --hashrate-unit: „KH“ (möglich: h, kh)."},
        {{"--calculate=1"}, "Die Option --calculate erwartet keinen Wert."},
        {{"extra"}, "Unerwartetes Argument: extra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        try {
            sample_parser().parse(c.args);
            ADD_FAILURE() << "no error";
        } catch (const OptionError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(OptionParserTest, RealNumbersInDecimalOrExponentNotation) {
    for (const char* text : {"3e9", "3E+9", "-0.5", ".5", "5.", "+7", "1e-05"})
        EXPECT_TRUE(parse_real_option(text).has_value()) << text;
    for (const char* text : {"", ".", "e5", "1e", "0x10", "nan", "1 ", " 1", "1_000"})
        EXPECT_FALSE(parse_real_option(text).has_value()) << text;
}

TEST(OptionParserTest, HelpStopsParsingAndListsEveryOption) {
    const auto p = sample_parser();
    EXPECT_TRUE(p.parse({"--calculate", "-h", "--unknown"}).help_requested);
    const std::string help = p.help();
    EXPECT_EQ(help.rfind("Aufruf: Tarvelo [-h] [--calculate] [--hashrate HASHRATE]", 0), 0u)
        << help;
    EXPECT_NE(help.find("\nBeschreibung.\n"), std::string::npos);
    EXPECT_NE(help.find("--electricity-price P, --electricity-ct P"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo
