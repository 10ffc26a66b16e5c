#include "reports/calculation_report.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <tuple>

namespace tarvelo {
namespace {

class CalculationReportTest : public ::testing::Test {
  protected:
    CalculationReportTest() { install_coin_profiles(builtin_profiles()); }

    // The recorded Monero snapshot (explorer 2017, Kraken 2017) as the live fetch writes it.
    SnapshotTexts monero_{"Monero", "RandomX", "46.766", "66179667", "0.6", "120", "Live"};
    InputTexts rig_{"1000", "H/s", "120", "40,55", " ct/kWh ", "300", "0", "365"};
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string failure(auto call) {
    try {
        call();
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "kein Fehler";
}

TEST_F(CalculationReportTest, ReportsTheFormLineByLine) {
    const Calculation calculation = calculate_form(monero_, rig_);
    const std::vector<std::string> expected = {
#include "monero_report.inc"
    };
    const std::vector<std::string> lines = lines_of(calculation.report);
    ASSERT_EQ(lines.size(), expected.size()) << calculation.report;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i + 1;
    EXPECT_NE(calculation.report.back(), '\n');
    EXPECT_EQ(calculation.horizon_days, 365);
    EXPECT_NEAR(calculation.result.median_first_block_days, 63.71, 0.005);
}

// A measured power adds its own line before the price; every other line stays as it is.
TEST_F(CalculationReportTest, MeasuredPowerHasALineOfItsOwn) {
    const std::vector<std::string> estimated = {
#include "monero_report.inc"
    };
    std::vector<std::string> measured = estimated;
    ASSERT_EQ(measured[6].substr(0, 23), "Verwendeter Strompreis:");
    measured.insert(measured.begin() + 6, "Leistungsaufnahme (gemessen):     120 W");
    for (const bool power_measured : {false, true}) {
        SCOPED_TRACE(power_measured);
        InputTexts rig = rig_;
        rig.power_measured = power_measured;
        EXPECT_EQ(lines_of(calculate_form(monero_, rig).report),
                  power_measured ? measured : estimated);
    }
    InputTexts fraction = rig_;
    fraction.power = "169,25";
    fraction.power_measured = true;
    EXPECT_EQ(lines_of(calculate_form(monero_, fraction).report)[6],
              "Leistungsaufnahme (gemessen):     169,25 W");
}

TEST_F(CalculationReportTest, TypedValuesHaveNoProfile) {
    SnapshotTexts custom = monero_;
    custom.coin = "Benutzerdefiniert";
    custom.algorithm = "  ";
    const std::string report = calculate_form(custom, rig_).report;
    EXPECT_EQ(report.substr(0, report.find('\n')), "Benutzerdefiniert · Unbekannt");
    EXPECT_NE(report.find("\nHardwareklasse: benutzerdefiniert\n"), std::string::npos);
    EXPECT_NE(report.find("\nAlgorithmus, Hashrate und Protokollwerte müssen fachlich "
                          "zusammenpassen.\nLeistungsaufnahme möglichst"),
              std::string::npos);
}

TEST_F(CalculationReportTest, FirstInvalidFieldIsReported) {
    struct Case {
        std::string SnapshotTexts::*snapshot_field;
        std::string InputTexts::*input_field;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {&SnapshotTexts::price, nullptr, "", "Coin-Kurs ist keine gültige Zahl."},
        {&SnapshotTexts::network_hashrate, nullptr, "x",
         "Netzwerk-Hashrate ist keine gültige Zahl."},
        {&SnapshotTexts::block_reward, nullptr, "x", "Blockbelohnung ist keine gültige Zahl."},
        {&SnapshotTexts::block_time, nullptr, "x", "Blockzeit ist keine gültige Zahl."},
        {nullptr, &InputTexts::hashrate_unit, "PH/s", "Die Hashrate-Einheit „PH/s“ ist unbekannt."},
        {nullptr, &InputTexts::hashrate, "x", "Hashrate ist keine gültige Zahl."},
        {nullptr, &InputTexts::power, "x", "Leistungsaufnahme ist keine gültige Zahl."},
        {nullptr, &InputTexts::hardware_cost, "x", "Hardwarekosten ist keine gültige Zahl."},
        {nullptr, &InputTexts::hardware_residual, "x", "Hardware-Restwert ist keine gültige Zahl."},
        {nullptr, &InputTexts::horizon, "30,5", "Zeitraum muss eine ganze Zahl sein."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SnapshotTexts snapshot = monero_;
        InputTexts inputs = rig_;
        if (c.snapshot_field) snapshot.*c.snapshot_field = c.text;
        if (c.input_field) inputs.*c.input_field = c.text;
        EXPECT_EQ(failure([&] { calculate_form(snapshot, inputs); }), c.message);
    }
    // The unit is looked up before the hashrate is read.
    InputTexts both = rig_;
    both.hashrate = "x";
    both.hashrate_unit = "PH/s";
    EXPECT_EQ(failure([&] { inputs_from_texts(both); }),
              "Die Hashrate-Einheit „PH/s“ ist unbekannt.");
    // Grouped thousands and exponents read as written; a coin price of 0 is the core's to refuse.
    InputTexts grouped = rig_;
    grouped.hardware_cost = "1.234,50";
    grouped.horizon = "1e3";
    EXPECT_EQ(inputs_from_texts(grouped).hardware_cost_eur, 1234.5);
    EXPECT_EQ(inputs_from_texts(grouped).horizon_days, 1000);
    SnapshotTexts free = monero_;
    free.price = "0";
    EXPECT_NE(failure([&] { calculate_form(free, rig_); }).find("Coin-Kurs"), std::string::npos);
}

TEST_F(CalculationReportTest, ComparisonTextUsesADecimalPoint) {
    EXPECT_EQ(coin_comparison_text(std::numeric_limits<double>::infinity()),
              "inf× so viele Coins wie Direktkauf");
    EXPECT_EQ(coin_comparison_text(1.0), "1.000× so viele Coins wie Direktkauf");
    EXPECT_EQ(coin_comparison_text(0.5), "Direktkauf liefert 2.00× so viele Coins");
    // Nothing spent on electricity or hardware: nothing could be bought directly.
    InputTexts free = rig_;
    free.electricity_price = "0";
    free.hardware_cost = "0";
    EXPECT_NE(calculate_form(monero_, free).report.find("inf× so viele Coins wie Direktkauf"),
              std::string::npos);
}

TEST_F(CalculationReportTest, HourlyCostNote) {
    EXPECT_EQ(hourly_cost_note("120", "40,55", "ct/kWh"),
              "Geschätzte Stromkosten bei dieser Leistung: 0,0487 € pro Stunde");
    EXPECT_EQ(hourly_cost_note("-100", "1", "€/kWh"),
              "Geschätzte Stromkosten bei dieser Leistung: -0,1000 € pro Stunde");
    EXPECT_EQ(hourly_cost_note("1.500,0", "1", "€/kWh"),
              "Geschätzte Stromkosten bei dieser Leistung: 1,5000 € pro Stunde");
    for (auto [power, price, unit] :
         {std::tuple{"", "40", "ct/kWh"}, {"120", "x", "ct/kWh"}, {"120", "40", "$/kWh"}}) {
        SCOPED_TRACE(power);
        EXPECT_EQ(hourly_cost_note(power, price, unit), "Geschätzte Stromkosten: Eingaben prüfen");
    }
}

}  // namespace
}  // namespace tarvelo
