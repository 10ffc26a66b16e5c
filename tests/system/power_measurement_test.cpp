// Power measurement against fake system trees whose counters advance in real time, fake hwmon
// sensors and a fake nvidia-smi program run as a real child process.
#include "system/power_measurement.h"

#include "common/errors.h"
#include "common/json_text.h"
#include "support/fake_power_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::replace_file;
using ::testing::HasSubstr;

// The fake tree with the environment that points at it.
class FakeSystem : public test::FakePowerTree {
  public:
    FakeSystem() {
        environment.sysfs_root = root();
        environment.nvidia_smi = missing_program();
        environment.windows = false;
    }
    void nvidia_smi(std::string_view body) { environment.nvidia_smi = write_nvidia_smi(body); }

    PowerEnvironment environment;
};

const PowerSourceResult* find_source(const PowerMeasurement& m, std::string_view name) {
    for (const auto& s : m.sources)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::string> names(const PowerMeasurement& m) {
    std::vector<std::string> out;
    for (const auto& s : m.sources) out.push_back(s.name);
    return out;
}

// ---- readers --------------------------------------------------------------------------------

TEST(PowerReadersTest, SysfsNumbersAreDigitsWithAnOptionalLineEnd) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"123\n", 123},
        {"0", 0},
        {"18446744073709551615\n", 18446744073709551615ull},
        {"18446744073709551616\n", std::nullopt},
        {"99999999999999999999999999\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"-1\n", std::nullopt},
        {" 12\n", std::nullopt},
        {"12 W\n", std::nullopt},
        {"12\n\n", std::nullopt},
        {"0x10\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(parse_sysfs_unsigned(text), expected);
    }
}

TEST(PowerReadersTest, CounterStepsWrapAtTheRangeAndRefuseGoingBackwards) {
    struct Case {
        std::uint64_t previous, current;
        std::optional<std::uint64_t> range, step;
    };
    const Case cases[] = {
        {100, 350, 1000, 250},
        {100, 100, 1000, 0},
        {900, 100, 1000, 200},           // wrapped
        {1000, 0, 1000, 0},              // wrapped exactly at the range
        {600, 99, 1000, 499},            // just below half the range
        {600, 100, 1000, std::nullopt},  // half the range in one step: went backwards
        {500, 400, 1000, std::nullopt},
        {500, 400, std::nullopt, std::nullopt},
        {1200, 100, 1000, std::nullopt},  // beyond the range
        {18446744073709551615ull, 5, 18446744073709551615ull, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.current));
        EXPECT_EQ(energy_step(c.previous, c.current, c.range), c.step);
    }
}

TEST(PowerReadersTest, NvidiaSmiLinesGiveCardsAndSkipWhatIsNoCard) {
    const auto cards = parse_nvidia_smi_power(
        "0, NVIDIA GeForce RTX 3070, 115.23\r\n"
        "1, NVIDIA RTX A4000, Founders, Edition, [N/A]\n"
        "garbage without commas\n"
        "x, NVIDIA Fake, 10\n"
        "2, Tesla T4, [Not Supported]\n"
        "0, Duplicate, 5\n"
        "3, , 20.5\n"
        "4, Strange, -3\n"
        "5, Huge, 1e400\n"
        "6, Big, 250000\n"
        "7, Bad\x01Name\xff, 7\n");
    ASSERT_EQ(cards.size(), 8u);
    EXPECT_EQ(cards[0].index, 0);
    EXPECT_EQ(cards[0].name, "NVIDIA GeForce RTX 3070");
    EXPECT_EQ(cards[0].watts, 115.23);
    EXPECT_EQ(cards[1].name, "NVIDIA RTX A4000, Founders, Edition");
    EXPECT_EQ(cards[1].watts, std::nullopt);
    EXPECT_EQ(cards[1].reason, "Die Karte meldet keine Leistungsaufnahme ([N/A]).");
    EXPECT_EQ(cards[2].reason, "Die Karte meldet keine Leistungsaufnahme ([Not Supported]).");
    EXPECT_EQ(cards[3].name, "NVIDIA-Grafikkarte");
    EXPECT_EQ(cards[3].watts, 20.5);
    for (int i : {4, 5, 6}) {
        SCOPED_TRACE(cards[i].name);
        EXPECT_EQ(cards[i].watts, std::nullopt);
        EXPECT_EQ(cards[i].reason,
                  "Die Karte meldet keinen lesbaren Wert für die Leistungsaufnahme.");
    }
    EXPECT_EQ(cards[7].name, "Bad Name\xEF\xBF\xBD");
    EXPECT_TRUE(parse_nvidia_smi_power("").empty());
    EXPECT_TRUE(parse_nvidia_smi_power("NVIDIA-SMI has failed, driver, missing\n").empty());
}

// ---- CPU packages -----------------------------------------------------------------------------

TEST(CpuPackagePowerTest, OneAndTwoPackagesAreAveragedFromTheirCounters) {
    struct Case {
        std::vector<double> watts;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{50.0}, {"CPU-Paket"}},
        {{30.0, 70.0}, {"CPU-Paket 0", "CPU-Paket 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        FakeSystem sys;
        for (std::size_t i = 0; i < c.watts.size(); ++i) {
            sys.add_zone(int(i), "package-" + std::to_string(i), 262143328850);
            sys.run_counter(int(i), c.watts[i], 262143328850, 1000000);
        }
        // A platform zone and a package's sub-zone count the same energy again.
        sys.add_zone(5, "psys", 262143328850, 7);
        sys.run_counter(5, 500.0, 262143328850);
        sys.write("sys/class/powercap/intel-rapl:0:0/name", "core\n");
        sys.write("sys/class/powercap/intel-rapl:0:0/energy_uj", "5\n");
        sys.start_counters();
        std::this_thread::sleep_for(20ms);

        int reports = 0;
        const PowerMeasurement m = measure_power(
            sys.environment, 0.6, {}, [&](const PowerMeasurement&) { ++reports; }, 100ms);
        sys.stop_counters();

        EXPECT_GE(reports, 3);
        EXPECT_GE(m.seconds, 0.55);  // from the first reading to the last, at the end
        std::vector<std::string> expected = c.names;
        expected.insert(expected.end(), {"NVIDIA-Grafikkarten", "AMD-Grafikkarten"});
        EXPECT_EQ(names(m), expected);
        double sum = 0;
        for (std::size_t i = 0; i < c.watts.size(); ++i) {
            const auto& s = m.sources[i];
            EXPECT_EQ(s.kind, PowerSourceKind::cpu_package);
            ASSERT_TRUE(s.watts) << s.reason;
            EXPECT_NEAR(*s.watts, c.watts[i], c.watts[i] * 0.25);
            EXPECT_TRUE(s.latest_watts);
            EXPECT_EQ(s.reason, "");
            sum += *s.watts;
        }
        EXPECT_DOUBLE_EQ(*m.total_watts(), sum);
    }
}

TEST(CpuPackagePowerTest, ACounterThatWrapsAtItsRangeKeepsCounting) {
    FakeSystem sys;
    // 200 J of range at 50 W, starting 10 J below the top: the counter wraps 0.2 s into the
    // measurement. A wrapped step counts up to half the range (2 s at 50 W), so a slow reading
    // on a busy machine still sees the wrap as one.
    sys.add_zone(0, "package-0", 200000000);
    sys.run_counter(0, 50.0, 200000000, 190000000);
    sys.start_counters();
    std::this_thread::sleep_for(20ms);
    const PowerMeasurement m = measure_power(sys.environment, 1.0, {}, {}, 100ms);
    sys.stop_counters();
    ASSERT_TRUE(m.sources[0].watts) << m.sources[0].reason;
    EXPECT_NEAR(*m.sources[0].watts, 50.0, 12.5);
}

TEST(CpuPackagePowerTest, ACounterGoingBackwardsWithoutWrapIsRefused) {
    for (const std::optional<std::uint64_t> range :
         {std::optional<std::uint64_t>(262143328850), std::optional<std::uint64_t>()}) {
        SCOPED_TRACE(range.has_value());
        FakeSystem sys;
        sys.add_zone(0, "package-0", range.value_or(0), 5000000);
        PowerMeter meter(sys.environment, PowerSources::cpu_packages_only);
        sys.set_energy(0, "6000000\n");
        ASSERT_TRUE(meter.sample().sources[0].watts);
        sys.set_energy(0, "4000000\n");
        const PowerMeasurement m = meter.sample();
        sys.set_energy(0, "9000000\n");
        const PowerMeasurement later = meter.sample();
        for (const PowerMeasurement* r : {&m, &later}) {
            ASSERT_EQ(r->sources.size(), 1u);
            EXPECT_EQ(r->sources[0].watts, std::nullopt);
            EXPECT_EQ(r->sources[0].reason,
                      "Der Energiezähler " + sys.energy_file(0).string() +
                          " lief ohne Überlauf rückwärts; die Messung dieses CPU-Pakets wurde "
                          "verworfen.");
        }
        EXPECT_EQ(later.total_watts(), std::nullopt);
    }
}

TEST(CpuPackagePowerTest, UnreadableOrInvalidCountersSayWhyAndTheEstimateStays) {
    struct Case {
        const char* label;
        std::string content;
        std::error_code failure;  // injected for energy_uj
        std::string reason_end;
    };
    const std::string permission =
        " ist vorhanden, aber für diesen Benutzer nicht lesbar; eine udev-Regel oder eine Gruppe "
        "mit Leserecht auf die powercap-Dateien würde die Messung erlauben, bis dahin bleibt es "
        "bei der Schätzung.";
    const std::string invalid = " enthält keinen gültigen Wert; es bleibt bei der Schätzung.";
    const Case cases[] = {
        {"permission", "1\n", std::make_error_code(std::errc::permission_denied), permission},
        {"not permitted", "1\n", std::make_error_code(std::errc::operation_not_permitted),
         permission},
        {"input/output", "1\n", std::make_error_code(std::errc::io_error),
         " konnte nicht gelesen werden; es bleibt bei der Schätzung."},
        {"garbage", "viel\n", {}, invalid},
        {"huge", "99999999999999999999999\n", {}, invalid},
        {"above the range", "262143328851\n", {}, invalid},
        {"too long",
         std::string(5000, '1'),
         {},
         " konnte nicht gelesen werden; es bleibt bei "
         "der Schätzung."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeSystem sys;
        sys.add_zone(0, "package-0", 262143328850);
        sys.set_energy(0, c.content);
        const fs::path energy = sys.energy_file(0);
        if (c.failure) {
            sys.environment.read_file = [energy, failure = c.failure](const fs::path& p) {
                if (p == energy) return SmallFileRead{"", failure};
                return read_small_file(p);
            };
        }
        PowerMeter meter(sys.environment, PowerSources::cpu_packages_only);
        EXPECT_EQ(meter.measurement().sources[0].reason,
                  "Der Energiezähler " + energy.string() + c.reason_end);
        const PowerMeasurement m = meter.sample();
        ASSERT_EQ(m.sources.size(), 1u);
        EXPECT_EQ(m.sources[0].name, "CPU-Paket");
        EXPECT_EQ(m.sources[0].watts, std::nullopt);
        EXPECT_EQ(m.sources[0].reason, "Der Energiezähler " + energy.string() + c.reason_end);
        EXPECT_EQ(measured_power_line(m), "Gemessene Leistung: keine Quelle messbar");
    }
}

TEST(CpuPackagePowerTest, AReadFailureAfterTheStartSkipsOnlyThatReading) {
    FakeSystem sys;
    sys.add_zone(0, "package-0", 262143328850, 1000000);
    bool fail = false;
    const fs::path energy = sys.energy_file(0);
    sys.environment.read_file = [&](const fs::path& p) {
        if (fail && p == energy)
            return SmallFileRead{"", std::make_error_code(std::errc::io_error)};
        return read_small_file(p);
    };
    PowerMeter meter(sys.environment, PowerSources::cpu_packages_only);
    fail = true;
    sys.set_energy(0, "2000000\n");
    EXPECT_EQ(meter.sample().sources[0].watts, std::nullopt);
    EXPECT_EQ(meter.measurement().sources[0].reason, "");
    fail = false;
    const auto m = meter.sample();
    ASSERT_TRUE(m.sources[0].watts);
    EXPECT_GT(*m.sources[0].watts, 0.0);
}

TEST(CpuPackagePowerTest, WithoutCountersTheTextSaysSo) {
    FakeSystem sys;
    PowerMeter meter(sys.environment, PowerSources::cpu_packages_only);
    EXPECT_EQ(power_source_lines(meter.measurement()),
              std::vector<std::string>{
                  "CPU-Paket: Dieses System bietet unter " +
                  (sys.root() / "class" / "powercap").string() +
                  " keinen Energiezähler für das CPU-Paket; es bleibt bei der Schätzung."});

    sys.environment.windows = true;
    PowerMeter windows(sys.environment);
    EXPECT_EQ(power_source_lines(windows.measurement()),
              (std::vector<std::string>{
                  "CPU-Paket: Unter Windows ist der Energiezähler des CPU-Pakets ohne "
                  "zusätzlichen Treiber nicht lesbar; es bleibt bei der Schätzung.",
                  "NVIDIA-Grafikkarten: nvidia-smi wurde nicht gefunden; ohne NVIDIA-Treiber ist "
                  "keine NVIDIA-Karte messbar."}));
}

// ---- AMD cards --------------------------------------------------------------------------------

TEST(AmdCardPowerTest, AverageOrInputSensorsAreReadInMicrowatts) {
    FakeSystem sys;
    sys.add_card(
        "card0", "0x1002",
        {{"name", "amdgpu\n"}, {"power1_average", "100000000\n"}, {"power1_input", "1\n"}});
    sys.add_card("card1", "0x1002", {{"power1_input", "45500000\n"}}, "AMD Radeon RX 6800");
    sys.add_card("card2", "0x1002", {{"temp1_input", "40000\n"}});
    sys.add_card("card3", "0x10de", {{"power1_input", "30000000\n"}});  // not AMD
    sys.add_card("card0-DP-1", "0x1002", {{"power1_input", "30000000\n"}});

    PowerMeter meter(sys.environment);
    EXPECT_EQ(power_source_lines(meter.measurement()),
              (std::vector<std::string>{
                  "CPU-Paket: Dieses System bietet unter " +
                      (sys.root() / "class" / "powercap").string() +
                      " keinen Energiezähler für das CPU-Paket; es bleibt bei der Schätzung.",
                  "NVIDIA-Grafikkarten: nvidia-smi wurde nicht gefunden; ohne NVIDIA-Treiber ist "
                  "keine NVIDIA-Karte messbar.",
                  "GPU card0 (AMD-Grafikkarte): messbar", "GPU card1 (AMD Radeon RX 6800): messbar",
                  "GPU card2 (AMD-Grafikkarte): Die Karte meldet keine Leistungsaufnahme "
                  "(power1_average und power1_input fehlen)."}));

    replace_file(sys.hwmon_file("card0", "power1_average"), "200000000\n");
    const PowerMeasurement m = meter.sample();
    const auto* card0 = find_source(m, "GPU card0 (AMD-Grafikkarte)");
    const auto* card1 = find_source(m, "GPU card1 (AMD Radeon RX 6800)");
    ASSERT_TRUE(card0 && card1);
    EXPECT_EQ(card0->kind, PowerSourceKind::amd);
    EXPECT_EQ(card0->watts, 150.0);
    EXPECT_EQ(card0->latest_watts, 200.0);
    EXPECT_EQ(card1->watts, 45.5);
    EXPECT_EQ(m.total_watts(), 195.5);
    EXPECT_EQ(m.latest_total_watts(), 245.5);
}

TEST(AmdCardPowerTest, BadSensorValuesGiveTheirReason) {
    for (const char* text : {"viel\n", "99999999999999999999999\n", "20000000000000\n"}) {
        SCOPED_TRACE(text);
        FakeSystem sys;
        sys.add_card("card0", "0x1002", {{"power1_input", text}});
        PowerMeter meter(sys.environment);
        const PowerMeasurement m = meter.sample();
        const auto* card = find_source(m, "GPU card0 (AMD-Grafikkarte)");
        ASSERT_TRUE(card);
        EXPECT_EQ(card->watts, std::nullopt);
        EXPECT_EQ(card->reason, "Der Leistungssensor " +
                                    sys.hwmon_file("card0", "power1_input").string() +
                                    " enthält keinen gültigen Wert.");
    }
}

// ---- NVIDIA cards -----------------------------------------------------------------------------

TEST(NvidiaCardPowerTest, TheProgramsLinesBecomeOneSourcePerCard) {
    struct Case {
        const char* label;
        std::string body;
        std::vector<std::string> lines;
        std::optional<double> total;
    };
    const Case cases[] = {
        {"one card",
         "echo '0, NVIDIA GeForce RTX 3070, 115.00'\n",
         {"GPU 0 (NVIDIA GeForce RTX 3070): 115.0 W"},
         115.0},
        {"three cards, one without a value, a name with commas",
         "cat <<'END'\n0, NVIDIA GeForce RTX 3090, 350.25\n1, NVIDIA RTX A4000, Founders, "
         "Edition, 140.5\n2, Tesla K80, [N/A]\nEND\n",
         {"GPU 0 (NVIDIA GeForce RTX 3090): 350.2 W",
          "GPU 1 (NVIDIA RTX A4000, Founders, Edition): 140.5 W",
          "GPU 2 (Tesla K80): nicht messbar. Die Karte meldet keine Leistungsaufnahme ([N/A])."},
         490.75},
        {"garbage",
         "echo 'Segmentation fault'; head -c 100 /dev/zero\n",
         {"NVIDIA-Grafikkarten: nicht messbar. nvidia-smi meldete keine lesbare Karte."},
         std::nullopt},
        {"too much output",
         "head -c 200000 /dev/zero | tr '\\0' 'x'\n",
         {"NVIDIA-Grafikkarten: nicht messbar. nvidia-smi lieferte mehr Ausgabe als erwartet; sie "
          "wurde verworfen."},
         std::nullopt},
        {"failure",
         "echo 'NVIDIA-SMI has failed because it could not communicate with the NVIDIA driver.'; "
         "exit 9\n",
         {"NVIDIA-Grafikkarten: nicht messbar. nvidia-smi endete mit dem Fehlercode 9."},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeSystem sys;
        sys.nvidia_smi(c.body);
        PowerMeter meter(sys.environment);
        const PowerMeasurement m = meter.sample();
        std::vector<std::string> nvidia_lines;
        for (const auto& line : power_measurement_lines(m))
            if (line.starts_with("GPU ") || line.starts_with("NVIDIA"))
                nvidia_lines.push_back(line);
        EXPECT_EQ(nvidia_lines, c.lines);
        EXPECT_EQ(m.total_watts(), c.total);
        for (const auto& s : m.sources)
            if (s.name.starts_with("GPU")) {
                EXPECT_EQ(s.kind, PowerSourceKind::nvidia);
            }
    }
}

TEST(NvidiaCardPowerTest, AHangingProgramIsEndedAtTheDeadline) {
    FakeSystem sys;
    sys.nvidia_smi("exec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    PowerMeter meter(sys.environment);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(meter.measurement().sources[1].reason,
              "nvidia-smi hat nicht innerhalb von 2 Sekunden geantwortet und wurde beendet.");
    // A program that failed at the start is not asked again in every reading.
    const auto again = std::chrono::steady_clock::now();
    meter.sample();
    EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
}

TEST(NvidiaCardPowerTest, AStopRequestEndsTheProgramAndTheMeasurement) {
    FakeSystem sys;
    sys.nvidia_smi("exec sleep 30\n");
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    EXPECT_THROW(PowerMeter(sys.environment, PowerSources::all, stop.get_token()), CancelledError);

    FakeSystem quiet;
    std::stop_source later;
    std::jthread second([&] {
        std::this_thread::sleep_for(200ms);
        later.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(measure_power(quiet.environment, 60.0, later.get_token()), CancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(PowerMeasurementTest, DurationMustBePositiveAndAtMostOneDay) {
    FakeSystem sys;
    for (double seconds : {0.0, -1.0, std::nan("")}) {
        try {
            measure_power(sys.environment, seconds);
            ADD_FAILURE() << seconds;
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), "Die Messdauer muss größer als 0 sein.");
        }
    }
    EXPECT_THROW(measure_power(sys.environment, 86400.5), InvalidValueError);
}

// ---- forms ------------------------------------------------------------------------------------

PowerMeasurement sample_measurement() {
    PowerMeasurement m;
    m.seconds = 5.0;
    m.sources = {
        {PowerSourceKind::cpu_package, "CPU-Paket", 54.2, 60.0, ""},
        {PowerSourceKind::nvidia, "GPU 0 (NVIDIA GeForce RTX 3070)", 115.0, 110.0, ""},
        {PowerSourceKind::amd, "AMD-Grafikkarten", std::nullopt, std::nullopt,
         "Keine AMD-Grafikkarte mit Leistungssensor gefunden."},
    };
    return m;
}

TEST(PowerFormsTest, ResultLineAvailabilityLinesAndEfficiency) {
    const PowerMeasurement m = sample_measurement();
    EXPECT_EQ(measured_power_line(m),
              "Gemessene Leistung: CPU-Paket 54,2 W · GPU 0 (NVIDIA GeForce RTX 3070) 115,0 W · "
              "Summe 169,2 W");
    EXPECT_EQ(power_source_lines(m),
              (std::vector<std::string>{
                  "CPU-Paket: messbar", "GPU 0 (NVIDIA GeForce RTX 3070): messbar",
                  "AMD-Grafikkarten: Keine AMD-Grafikkarte mit Leistungssensor gefunden."}));
    EXPECT_DOUBLE_EQ(*hashes_per_joule(1692.0, m), 10.0);
    EXPECT_EQ(hashes_per_joule(1692.0, PowerMeasurement{}), std::nullopt);
    EXPECT_DOUBLE_EQ(*m.latest_total_watts(), 170.0);
}

}  // namespace
}  // namespace tarvelo
