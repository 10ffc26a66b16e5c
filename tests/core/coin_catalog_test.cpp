#include "core/coin_catalog.h"

#include "common/errors.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::string entry(const std::string& coin, const std::string& ticker, const std::string& algo,
                  const std::string& test_miner) {
    return R"({"coin": )" + coin + R"(, "ticker": )" + ticker + R"(, "algo": )" + algo +
           R"(, "test_miner": )" + test_miner + "}";
}

std::string ergo() { return entry(R"("Ergo")", R"("ERG")", R"("autolykos2")", R"("t-rex.exe")"); }

std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& item : items) out += (out.size() > 1 ? ",\n" : "") + item;
    return out + "]";
}

std::string load_error(const fs::path& file) {
    try {
        load_coin_catalog(file);
    } catch (const CoinCatalogError& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

class CoinCatalogTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_coin_catalog_cache(); }
    void TearDown() override { clear_coin_catalog_cache(); }
    TempFolder dir;
};

TEST_F(CoinCatalogTest, ReadsEntriesAndNormalisesTheirTexts) {
    const auto file = dir.write(
        "coins.json",
        "[\r\n" + entry(R"("  Ergo  ")", R"(" erg ")", R"("AutoLykos2")", R"(" t-rex.EXE ")") +
            ",\r\n" + R"({"coin": "Alt", "coin": "Kaspa", "ticker": "kas", "algo": "KawPow",)" +
            R"( "test_miner": "t-rex.exe", "note": [1, 2.5e300], "fee": null})" + "\r]");
    const auto entries = load_coin_catalog(file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].coin, "Ergo");
    EXPECT_EQ(entries[0].ticker, "ERG");
    EXPECT_EQ(entries[0].algo, "autolykos2");
    EXPECT_EQ(entries[0].test_miner, "t-rex.EXE");
    EXPECT_EQ(entries[0].key(), "erg");
    EXPECT_EQ(entries[1].coin, "Kaspa");  // a repeated member: the last one counts
    EXPECT_EQ(entries[1].algo, "kawpow");
}

TEST_F(CoinCatalogTest, TickersAreUpperCasedAndAlgorithmsFoldedInFull) {
    const auto file =
        dir.write("coins.json", list({entry(R"("A")", R"("baß")", R"("Straße")", R"("a.exe")"),
                                      entry(R"("B")", R"("\ufb00x")", R"("ﬁ-X")", R"("b.exe")")}));
    const auto entries = load_coin_catalog(file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].ticker, "BASS");
    EXPECT_EQ(entries[0].algo, "strasse");
    EXPECT_EQ(entries[1].ticker, "FFX");
    EXPECT_EQ(entries[1].algo, "fi-x");
}

TEST_F(CoinCatalogTest, TheShippedCatalogHoldsTheFiveTRexCoins) {
    const auto entries =
        load_coin_catalog(fs::path(TARVELO_SOURCE_DIR) / "resources" / "coins.json");
    std::vector<std::string> seen;
    for (const auto& e : entries)
        seen.push_back(e.ticker + " " + e.coin + " " + e.algo + " " + e.test_miner);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "ERG Ergo autolykos2 t-rex.exe", "ETHW EthereumPoW ethash t-rex.exe",
                        "CFX Conflux octopus t-rex.exe", "FIRO Firo firopow t-rex.exe",
                        "ZANO Zano progpowz t-rex.exe"}));
}

struct FileCase {
    const char* what;
    std::string content;
    std::string message;
};

TEST_F(CoinCatalogTest, RejectsBadFilesWithTheirMessage) {
    const std::string too_long = "\" " + std::string(499, 'a') + " \"";  // 501 characters
    const std::string long_with_tab = "\"" + std::string(498, 'a') + "\\tbc\"";
    std::vector<std::string> hundred_one(101, "{}");
    const std::vector<FileCase> cases{
        {"empty file", "", "coins.json hat eine unzulässige Größe von 0 Bytes."},
        {"one byte over the limit", std::string(MAX_CATALOG_BYTES + 1, ' '),
         "coins.json hat eine unzulässige Größe von 1048577 Bytes."},
        {"Latin-1 bytes", "[\"M\xFCnze\"]", "coins.json muss UTF-8-kodiert sein."},
        {"byte-order mark", "\xEF\xBB\xBF" + list({ergo()}),
         "coins.json ist ungültig (Zeile 1, Spalte 1)."},
        {"trailing comma, column in characters", "[\r\n{\"coin\": \"Äö\",]",
         "coins.json ist ungültig (Zeile 2, Spalte 15)."},
        {"lone CR ends a line", "[\r\r1,]", "coins.json ist ungültig (Zeile 3, Spalte 3)."},
        {"NaN literal", "[NaN]", "coins.json ist ungültig (Zeile 1, Spalte 2)."},
        {"Infinity literal", "[\n Infinity]", "coins.json ist ungültig (Zeile 2, Spalte 2)."},
        {"unterminated list", "[", "coins.json ist ungültig (Zeile 1, Spalte 2)."},
        {"text after the value", "[1] x", "coins.json ist ungültig (Zeile 1, Spalte 5)."},
        {"raw tab inside a string", "[\"a\tb\"]", "coins.json ist ungültig (Zeile 1, Spalte 4)."},
        {"empty list", "[]", "coins.json muss eine nicht leere JSON-Liste enthalten."},
        {"object at the top", "{\"coin\": \"Ergo\"}",
         "coins.json muss eine nicht leere JSON-Liste enthalten."},
        {"101 entries", list(hundred_one), "coins.json enthält mehr als 100 Einträge."},
        {"element not an object", list({ergo(), "[]"}),
         "coins.json: Eintrag 2 muss ein JSON-Objekt sein."},
        {"missing member",
         list({ergo(), R"({"coin": "Firo", "algo": "firopow", "test_miner": "t-rex.exe"})"}),
         "coins.json: Eintrag 2, Feld 'ticker' muss Text enthalten."},
        {"members checked in order", list({R"({"algo": "", "test_miner": 5})"}),
         "coins.json: Eintrag 1, Feld 'coin' muss Text enthalten."},
        {"number instead of text", list({entry("1", R"("ERG")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Eintrag 1, Feld 'coin' muss Text enthalten."},
        {"blank checked before control characters",
         list({entry(R"("Ergo")", R"("ERG")", R"(" \t ")", R"("t-rex.exe")")}),
         "coins.json: Eintrag 1, Feld 'algo' muss Text enthalten."},
        {"501 characters with blanks at the ends",
         list({entry(too_long, R"("ERG")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Eintrag 1, Feld 'coin' ist zu lang."},
        {"length checked before control characters",
         list({entry(long_with_tab, R"("ERG")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Eintrag 1, Feld 'coin' ist zu lang."},
        {"escaped tab", list({entry(R"("Er\tgo")", R"("ERG")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Eintrag 1, Feld 'coin' enthält unzulässige Steuerzeichen."},
        {"escaped line feed in test_miner",
         list({entry(R"("Ergo")", R"("ERG")", R"("a")", R"("t-rex\n.exe")")}),
         "coins.json: Eintrag 1, Feld 'test_miner' enthält unzulässige Steuerzeichen."},
        {"ticker too short", list({entry(R"("Ergo")", R"("b")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Ticker 'B' enthält unzulässige Zeichen."},
        {"ticker with hyphen",
         list({entry(R"("Ergo")", R"("bitcoin-cash")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Ticker 'BITCOIN-CASH' enthält unzulässige Zeichen."},
        {"ticker of 13 letters",
         list({entry(R"("Ergo")", R"("ABCDEFGHIJKLM")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Ticker 'ABCDEFGHIJKLM' enthält unzulässige Zeichen."},
        {"ticker checked before the algorithm",
         list({entry(R"("Ergo")", R"("E")", R"("_x")", R"("t-rex")")}),
         "coins.json: Ticker 'E' enthält unzulässige Zeichen."},
        {"algorithm with underscore first",
         list({entry(R"("Ergo")", R"("ERG")", R"("_X")", R"("t-rex.exe")")}),
         "coins.json: Algorithmus '_x' enthält unzulässige Zeichen."},
        {"algorithm of 65 letters",
         list({entry(R"("Ergo")", R"("ERG")", "\"" + std::string(65, 'a') + "\"",
                     R"("t-rex.exe")")}),
         "coins.json: Algorithmus '" + std::string(65, 'a') + "' enthält unzulässige Zeichen."},
        {"executable in a folder",
         list({entry(R"("Ergo")", R"("ERG")", R"("a")", R"("bin/t-rex.exe")")}),
         "coins.json: test_miner muss ein reiner Windows-EXE-Dateiname sein."},
        {"executable with a backslash",
         list({entry(R"("Ergo")", R"("ERG")", R"("a")", R"("bin\\t-rex.exe")")}),
         "coins.json: test_miner muss ein reiner Windows-EXE-Dateiname sein."},
        {"executable with a drive",
         list({entry(R"("Ergo")", R"("ERG")", R"("a")", R"("C:t-rex.exe")")}),
         "coins.json: test_miner muss ein reiner Windows-EXE-Dateiname sein."},
        {"executable with a drive after a two-byte letter",
         list({entry(R"("Ergo")", R"("ERG")", R"("a")", R"("é:t-rex.exe")")}),
         "coins.json: test_miner muss ein reiner Windows-EXE-Dateiname sein."},
        {"executable without .exe", list({entry(R"("Ergo")", R"("ERG")", R"("a")", R"("t-rex")")}),
         "coins.json: test_miner muss ein reiner Windows-EXE-Dateiname sein."},
        {"same name in other letter case",
         list({ergo(), entry(R"(" ERGO ")", R"("ERG2")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Coin 'ERGO' ist doppelt vorhanden."},
        {"same ticker in other letter case",
         list({entry(R"("Ergo")", R"("erg")", R"("a")", R"("t-rex.exe")"),
               entry(R"("Ergo Classic")", R"("ERG")", R"("a")", R"("t-rex.exe")")}),
         "coins.json: Ticker 'ERG' ist doppelt vorhanden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_coin_catalog_cache();
        EXPECT_EQ(load_error(dir.write("coins.json", c.content)), c.message);
    }
}

TEST_F(CoinCatalogTest, AcceptsTextsAtTheLengthLimitCountedInCharacters) {
    const std::string name(500, 'a');
    std::string umlauts;
    for (int i = 0; i < 500; ++i) umlauts += "ä";
    const auto file =
        dir.write("coins.json",
                  list({entry("\"" + name + "\"", R"("ERG")", R"("a")", R"("t-rex.exe")"),
                        entry("\"" + umlauts + "\"", R"("ZEN")", R"("9-b_c")", R"("miner.exe")")}));
    const auto entries = load_coin_catalog(file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].coin, umlauts);
}

TEST_F(CoinCatalogTest, AcceptsAFileOfExactlyTheSizeLimit) {
    std::string content = list({ergo()});
    content.resize(MAX_CATALOG_BYTES, ' ');
    const auto entries = load_coin_catalog(dir.write("coins.json", content));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ticker, "ERG");
}

TEST_F(CoinCatalogTest, NumbersBeyondTheDoubleRangeAreReportedNotFatal) {
    const auto file = dir.write("coins.json", list({ergo(), "{\"x\": 1e400}"}));
    EXPECT_EQ(load_error(file).rfind("coins.json ist ungültig (Zeile 2, Spalte ", 0), 0u);
}

TEST_F(CoinCatalogTest, MissingFileNamesTheAbsolutePath) {
    const fs::path file = dir.path() / "nirgends" / "coins.json";
    EXPECT_EQ(load_error(file), "Coin-Katalog nicht gefunden: " + file.string());
    EXPECT_EQ(load_error(dir.path()), "Coin-Katalog nicht gefunden: " + dir.path().string());
}

TEST_F(CoinCatalogTest, CachesByAbsolutePathUntilCleared) {
    const auto file = dir.write("coins.json", list({ergo()}));
    EXPECT_EQ(load_coin_catalog(file).size(), 1u);
    dir.write("coins.json",
              list({ergo(), entry(R"("Firo")", R"("FIRO")", R"("firopow")", R"("t-rex.exe")")}));
    const fs::path relative = fs::relative(file);
    EXPECT_EQ(load_coin_catalog(relative).size(), 1u);
    clear_coin_catalog_cache();
    EXPECT_EQ(load_coin_catalog(file).size(), 2u);
}

TEST_F(CoinCatalogTest, FailuresAreNotCached) {
    const auto file = dir.write("coins.json", "[");
    EXPECT_THROW(load_coin_catalog(file), CoinCatalogError);
    dir.write("coins.json", list({ergo()}));
    EXPECT_EQ(load_coin_catalog(file).size(), 1u);
}

TEST_F(CoinCatalogTest, CacheKeepsTheEightMostRecentlyUsedPaths) {
    std::vector<fs::path> files;
    for (int i = 0; i < 9; ++i) {
        files.push_back(dir.write("c" + std::to_string(i) + "/coins.json", list({ergo()})));
        load_coin_catalog(files.back());
    }
    const std::string two =
        list({ergo(), entry(R"("Firo")", R"("FIRO")", R"("a")", R"("t-rex.exe")")});
    dir.write("c0/coins.json", two);
    dir.write("c8/coins.json", two);
    EXPECT_EQ(load_coin_catalog(files[8]).size(), 1u);  // still cached
    EXPECT_EQ(load_coin_catalog(files[0]).size(), 2u);  // was dropped as the least recently used
}

TEST_F(CoinCatalogTest, FindsEntriesByTickerIgnoringCaseAndBlanks) {
    const std::vector<CoinCatalogEntry> entries{{"Ergo", "ERG", "autolykos2", "t-rex.exe"},
                                                {"Firo", "FIRO", "firopow", "t-rex.exe"}};
    ASSERT_TRUE(catalog_entry_by_ticker(" firo ", entries));
    EXPECT_EQ(catalog_entry_by_ticker(" firo ", entries)->coin, "Firo");
    EXPECT_FALSE(catalog_entry_by_ticker("xmr", entries));
}

TEST_F(CoinCatalogTest, DefaultPathFallsBackToTheResourceFolder) {
    // The test programs have no catalog beside them, so the resource folder's copy is used.
    EXPECT_EQ(default_catalog_path().filename(), "coins.json");
    EXPECT_EQ(default_catalog_path().parent_path().filename(), "resources");
}

}  // namespace
}  // namespace tarvelo
