// The power sampler against fake system trees whose counters run in real time and a fake
// nvidia-smi run as a real child process, and the line that shows its figures, offscreen.
#include "gui/support/power_sampling.h"
#include "gui/widgets/measured_power_line.h"

#include "support/fake_power_tree.h"
#include "windows_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tarvelo::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::gui_app;

constexpr auto INTERVAL = 100ms;
constexpr int WAIT_MS = 15000;

// A fake tree with the environment pointing at it; every file read notes whether it happened on
// the GUI thread.
class FakeSystem : public test::FakePowerTree {
  public:
    FakeSystem() {
        environment.sysfs_root = root();
        environment.nvidia_smi = missing_program();
        environment.windows = false;
        environment.read_file = [read_on_gui = read_on_gui_,
                                 gui = std::this_thread::get_id()](const fs::path& path) {
            if (std::this_thread::get_id() == gui) *read_on_gui = true;
            return read_small_file(path);
        };
    }
    // One CPU package at `watts` and one NVIDIA card at 115 W.
    void cpu_and_nvidia(double watts) {
        add_zone(0, "package-0", 262143328850);
        run_counter(0, watts, 262143328850, 1000000);
        start_counters();
        environment.nvidia_smi = write_nvidia_smi("echo '0, NVIDIA GeForce RTX 3070, 115.00'\n");
    }
    bool read_on_gui_thread() const { return *read_on_gui_; }

    PowerEnvironment environment;

  private:
    std::shared_ptr<std::atomic<bool>> read_on_gui_ = std::make_shared<std::atomic<bool>>(false);
};

// What a sampler delivered, in order.
struct Deliveries {
    explicit Deliveries(PowerSampling& sampling) {
        QObject::connect(&sampling, &PowerSampling::measured, &context,
                         [this](const PowerMeasurement& m) { measured.push_back(m); });
        QObject::connect(&sampling, &PowerSampling::finished, &context,
                         [this](const PowerMeasurement& m) { finished.push_back(m); });
        QObject::connect(&sampling, &PowerSampling::failed, &context,
                         [this](const QString& message) { failures << message; });
    }
    std::size_t total() const { return measured.size() + finished.size() + failures.size(); }

    QObject context;
    std::vector<PowerMeasurement> measured;
    std::vector<PowerMeasurement> finished;
    QStringList failures;
};

const PowerSourceResult& source(const PowerMeasurement& m, std::string_view name) {
    for (const auto& s : m.sources)
        if (s.name == name) return s;
    ADD_FAILURE() << "keine Quelle " << name;
    static const PowerSourceResult none;
    return none;
}

bool has_current_cpu_value(const std::vector<PowerMeasurement>& list) {
    return !list.empty() && source(list.back(), "CPU-Paket").latest_watts.has_value();
}

TEST(PowerSamplingTest, DeliversFiguresWhileRunningAndTheAveragesOnceAtTheEnd) {
    gui_app();
    FakeSystem sys;
    sys.cpu_and_nvidia(50.0);
    PowerSampling sampling(sys.environment, INTERVAL);
    Deliveries got(sampling);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        got.measured.clear();
        sampling.start();
        EXPECT_TRUE(sampling.running());
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.measured.size() >= 4; }, WAIT_MS));
        // The first delivery tells which sources can be read before any interval has passed.
        const PowerMeasurement& first = got.measured.front();
        EXPECT_EQ(source(first, "CPU-Paket").reason, "");
        EXPECT_FALSE(source(first, "CPU-Paket").latest_watts);
        EXPECT_EQ(source(first, "GPU 0 (NVIDIA GeForce RTX 3070)").latest_watts, 115.0);
        const PowerMeasurement& current = got.measured.back();
        ASSERT_TRUE(source(current, "CPU-Paket").latest_watts);
        EXPECT_NEAR(*source(current, "CPU-Paket").latest_watts, 50.0, 12.5);
        EXPECT_GT(current.seconds, got.measured[1].seconds);

        sampling.stop();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return got.finished.size() == std::size_t(round); }, WAIT_MS));
        EXPECT_FALSE(sampling.running());
        const PowerMeasurement& averages = got.finished.back();
        // The last reading is taken at the stop, so the averages cover the whole run.
        EXPECT_GT(averages.seconds, current.seconds);
        ASSERT_TRUE(averages.total_watts());
        EXPECT_NEAR(*averages.total_watts(), 165.0, 12.5);
        const std::size_t delivered = got.total();
        QTest::qWait(5 * int(INTERVAL.count()));
        EXPECT_EQ(got.total(), delivered);
    }
    EXPECT_TRUE(got.failures.isEmpty()) << got.failures.join(u'\n').toStdString();
    EXPECT_FALSE(sys.read_on_gui_thread());
}

TEST(PowerSamplingTest, ARestartDropsTheMeasurementBefore) {
    gui_app();
    FakeSystem sys;
    sys.cpu_and_nvidia(50.0);
    PowerSampling sampling(sys.environment, INTERVAL);
    Deliveries got(sampling);
    sampling.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return has_current_cpu_value(got.measured); }, WAIT_MS));
    // The GUI thread is busy while the worker queues more figures and then its averages; the new
    // measurement must not receive them.
    std::this_thread::sleep_for(3 * INTERVAL);
    sampling.stop();
    std::this_thread::sleep_for(3 * INTERVAL);
    sampling.start();
    got.measured.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.measured.size() >= 2; }, WAIT_MS));
    // The new measurement begins afresh: its first delivery has no interval behind it.
    EXPECT_EQ(got.measured.front().seconds, 0.0);
    EXPECT_TRUE(got.finished.empty());
    sampling.cancel();
    QTest::qWait(5 * int(INTERVAL.count()));
    EXPECT_TRUE(got.finished.empty());
    EXPECT_FALSE(sampling.running());
}

TEST(PowerSamplingTest, CloseAndDestructionEndTheWorkerAndNothingArrivesAfter) {
    gui_app();
    // nvidia-smi hangs: closing must not wait for its deadline, and the GUI thread never waits
    // for it while sampling.
    FakeSystem sys;
    sys.add_zone(0, "package-0", 262143328850, 1000000);
    sys.environment.nvidia_smi = sys.write_nvidia_smi("exec sleep 30\n");
    {
        PowerSampling sampling(sys.environment, INTERVAL);
        Deliveries got(sampling);
        sampling.start();
        QTest::qWait(300);
        EXPECT_EQ(got.total(), 0u);
        sampling.close();
        EXPECT_FALSE(sampling.running());
        sampling.start();
        EXPECT_FALSE(sampling.running());
        QTest::qWait(300);
        EXPECT_EQ(got.total(), 0u);
    }

    FakeSystem fast;
    fast.cpu_and_nvidia(50.0);
    int delivered = 0;
    QObject context;
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        auto sampling = std::make_unique<PowerSampling>(fast.environment, 10ms);
        QObject::connect(sampling.get(), &PowerSampling::measured, &context,
                         [&delivered] { ++delivered; });
        sampling->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered > 2; }, WAIT_MS));
        // Deliveries already queued die with the sampler.
        std::this_thread::sleep_for(50ms);
        if (stopped) sampling->stop();
        sampling.reset();
        QTest::qWait(100);
    }
}

TEST(PowerSamplingTest, SourceLinesAreReadOffTheGuiThread) {
    gui_app();
    FakeSystem sys;
    sys.add_zone(0, "package-0", 262143328850, 1000000);
    sys.add_card("card1", "0x1002", {{"power1_average", "45500000\n"}}, "AMD Radeon RX 6800");
    QObject owner;
    Jobs jobs(&owner);
    std::vector<std::string> lines;
    QStringList failures;
    look_up_power_sources(
        jobs, sys.environment, [&](std::vector<std::string> got) { lines = std::move(got); },
        [&](const QString& message) { failures << message; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lines.empty(); }, WAIT_MS));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CPU-Paket: messbar",
                         "NVIDIA-Grafikkarten: nvidia-smi wurde nicht gefunden; ohne "
                         "NVIDIA-Treiber ist keine NVIDIA-Karte messbar.",
                         "GPU card1 (AMD Radeon RX 6800): messbar",
                     }));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_FALSE(sys.read_on_gui_thread());
}

// ---- the line ------------------------------------------------------------------------------

PowerSourceResult measured_source(PowerSourceKind kind, std::string name, double watts,
                                  double latest) {
    PowerSourceResult s;
    s.kind = kind;
    s.name = std::move(name);
    s.watts = watts;
    s.latest_watts = latest;
    return s;
}

PowerSourceResult refused_source(PowerSourceKind kind, std::string name, std::string reason) {
    PowerSourceResult s;
    s.kind = kind;
    s.name = std::move(name);
    s.reason = std::move(reason);
    return s;
}

const std::string NO_AMD = "Keine AMD-Grafikkarte mit Leistungssensor gefunden.";

// A CPU package and an NVIDIA card measured, no AMD card: 169,2 W on average, 169,4 W now.
PowerMeasurement rig() {
    PowerMeasurement m;
    m.seconds = 60;
    m.sources = {
        measured_source(PowerSourceKind::cpu_package, "CPU-Paket", 54.2, 55.0),
        measured_source(PowerSourceKind::nvidia, "GPU 0 (NVIDIA GeForce RTX 3070)", 115.0, 114.4),
        refused_source(PowerSourceKind::amd, "AMD-Grafikkarten", NO_AMD),
    };
    return m;
}

// A fake tree whose only counter exists but cannot be read, as for a user without the right.
PowerMeasurement nothing_readable() {
    FakeSystem sys;
    sys.add_zone(0, "package-0", 262143328850, 1000000);
    const fs::path energy = sys.energy_file(0);
    sys.environment.read_file = [energy](const fs::path& path) {
        if (path == energy)
            return SmallFileRead{"", std::make_error_code(std::errc::permission_denied)};
        return read_small_file(path);
    };
    PowerMeter meter(sys.environment);
    PowerMeasurement m = meter.sample();
    // Shown without the temporary folder, as on a real machine.
    for (auto& s : m.sources) {
        const std::string root = sys.root().string();
        for (auto at = s.reason.find(root); at != std::string::npos; at = s.reason.find(root))
            s.reason.replace(at, root.size(), "/sys");
    }
    return m;
}

std::string label(const MeasuredPowerLine& line, const char* name) {
    const auto* found = line.findChild<QLabel*>(QString::fromLatin1(name));
    return found && found->isVisibleTo(&line) ? found->text().toStdString() : "<verborgen>";
}

QPushButton* adopt_button(const MeasuredPowerLine& line) {
    return line.findChild<QPushButton*>(QStringLiteral("measured_power_adopt"));
}

// The line on a page-like frame, photographed for a look by a person.
void photograph(MeasuredPowerLine& line, const QString& name) {
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    line.setParent(&frame);
    layout->addWidget(&line);
    frame.resize(900, layout->heightForWidth(900));
    frame.show();
    QTest::qWait(20);
    test::save_screenshot(frame, name);
    line.setParent(nullptr);
}

TEST(MeasuredPowerLineTest, FullLineShowsTheRunAndItsEnd) {
    gui_app();
    const std::string none = ("<verborgen>");
    const std::string note =
        ("Hinweis: gemessen, ohne Netzteilverluste und übrige Komponenten; eine "
         "Messung an der Steckdose bleibt genauer.");
    const std::string rig_line =
        ("Gemessene Leistung: CPU-Paket 54,2 W · GPU 0 (NVIDIA "
         "GeForce RTX 3070) 115,0 W · Summe 169,2 W");
    PowerMeasurement starting = rig();
    starting.sources[0].latest_watts.reset();
    starting.sources[1].latest_watts.reset();
    const PowerMeasurement unreadable = nothing_readable();
    const std::string unreadable_reasons =
        ("CPU-Paket: Der Energiezähler /sys/class/powercap/intel-rapl:0/energy_uj ist vorhanden, "
         "aber für diesen Benutzer nicht lesbar; eine udev-Regel oder eine Gruppe mit Leserecht "
         "auf "
         "die powercap-Dateien würde die Messung erlauben, bis dahin bleibt es bei der Schätzung.\n"
         "NVIDIA-Grafikkarten: nvidia-smi wurde nicht gefunden; ohne NVIDIA-Treiber ist keine "
         "NVIDIA-Karte messbar.\n"
         "AMD-Grafikkarten: Keine AMD-Grafikkarte mit Leistungssensor gefunden.");

    const struct Case {
        const char* label;
        std::optional<PowerMeasurement> measurement;
        bool final;
        std::optional<double> hashrate;
        std::string figures, efficiency, reasons;
        bool note;
        std::optional<double> adoptable;
    } cases[] = {
        {"before",
         std::nullopt,
         false,
         {},
         "Gemessene Leistung: noch keine Messung",
         none,
         none,
         false,
         {}},
        {"first interval",
         starting,
         false,
         {},
         "Leistung gemessen: erster Messwert folgt",
         none,
         "AMD-Grafikkarten: " + NO_AMD,
         false,
         {}},
        {"running",
         rig(),
         false,
         {},
         "Leistung gemessen: CPU-Paket 55,0 W · GPU 0 (NVIDIA GeForce RTX 3070) 114,4 W · "
         "Summe 169,4 W",
         none,
         "AMD-Grafikkarten: " + NO_AMD,
         false,
         {}},
        {"end with hashrate", rig(), true, 5000.0, rig_line, "Effizienz: 29,6 H/J",
         "AMD-Grafikkarten: " + NO_AMD, true, 169.2},
        {"end with a large hashrate", rig(), true, 2.5e7, rig_line, "Effizienz: 147.754 H/J",
         "AMD-Grafikkarten: " + NO_AMD, true, 169.2},
        {"end without hashrate",
         rig(),
         true,
         {},
         rig_line,
         none,
         "AMD-Grafikkarten: " + NO_AMD,
         true,
         169.2},
        {"end with hashrate 0", rig(), true, 0.0, rig_line, none, "AMD-Grafikkarten: " + NO_AMD,
         true, 169.2},
        {"nothing readable, running",
         unreadable,
         false,
         {},
         "Leistung gemessen: keine Quelle messbar",
         none,
         unreadable_reasons,
         false,
         {}},
        {"nothing readable, end",
         unreadable,
         true,
         5000.0,
         "Gemessene Leistung: keine Quelle messbar",
         none,
         unreadable_reasons,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MeasuredPowerLine line(MeasuredPowerLine::Mode::full);
        // Each state replaces the one before.
        line.show_final(rig(), 5000.0);
        if (!c.measurement)
            line.clear();
        else if (c.final)
            line.show_final(*c.measurement, c.hashrate);
        else
            line.show_current(*c.measurement);
        EXPECT_EQ(line.text().toStdString(), c.figures);
        EXPECT_EQ(label(line, "measured_power_figures"), c.figures);
        EXPECT_EQ(label(line, "measured_power_efficiency"), c.efficiency);
        EXPECT_EQ(label(line, "measured_power_reasons"), c.reasons);
        EXPECT_EQ(label(line, "measured_power_note"), c.note ? note : none);
        EXPECT_EQ(line.adoptable_watts(), c.adoptable);
        EXPECT_EQ(adopt_button(line)->isEnabled(), c.adoptable.has_value());
    }

    MeasuredPowerLine measured(MeasuredPowerLine::Mode::full);
    measured.show_final(rig(), 5000.0);
    photograph(measured, QStringLiteral("measured_power_line"));
    MeasuredPowerLine refused(MeasuredPowerLine::Mode::full);
    refused.show_final(unreadable, 5000.0);
    photograph(refused, QStringLiteral("measured_power_line_unreadable"));
}

TEST(MeasuredPowerLineTest, TheButtonOffersTheSumAsShown) {
    gui_app();
    MeasuredPowerLine line(MeasuredPowerLine::Mode::full);
    std::vector<double> adopted;
    QObject::connect(&line, &MeasuredPowerLine::adopt_requested, &line,
                     [&adopted](double watts) { adopted.push_back(watts); });
    QPushButton* adopt = adopt_button(line);
    ASSERT_NE(adopt, nullptr);
    EXPECT_EQ(adopt->text(), QStringLiteral("Gemessene Leistung übernehmen"));

    line.show_current(rig());
    QTest::mouseClick(adopt, Qt::LeftButton);
    EXPECT_TRUE(adopted.empty());

    PowerMeasurement m = rig();
    m.sources[0].watts = 54.23;
    m.sources[1].watts = 115.0;
    line.show_final(m);
    QTest::mouseClick(adopt, Qt::LeftButton);
    EXPECT_EQ(adopted, std::vector<double>{169.2});

    // A sum that rounds to 0 W is no power to calculate with.
    m.sources[0].watts = 0.02;
    m.sources[1].watts = 0.01;
    line.show_final(m);
    EXPECT_FALSE(adopt->isEnabled());
    EXPECT_EQ(line.adoptable_watts(), std::nullopt);
}

TEST(MeasuredPowerLineTest, CompactLineShowsTheCurrentDrawAndItsCost) {
    gui_app();
    const std::string none = ("<verborgen>");
    const PowerMeasurement unreadable = nothing_readable();
    const struct Case {
        const char* label;
        PowerMeasurement measurement;
        bool final;
        std::optional<double> eur_per_kwh;
        std::string text;
        bool reasons;
    } cases[] = {
        {"running", rig(), false, 0.4055,
         "Gemessene Leistung: 169,4 W · Stromkosten laufend: 0,0687 € pro Stunde", false},
        {"invalid price", rig(), false, std::nullopt,
         "Gemessene Leistung: 169,4 W · Stromkosten laufend: Strompreis prüfen", false},
        {"end", rig(), true, 0.4055,
         "Gemessene Leistung im Mittel: 169,2 W · Stromkosten: 0,0686 € pro Stunde", false},
        {"nothing readable", unreadable, false, 0.4055, "Gemessene Leistung: keine Quelle messbar",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MeasuredPowerLine line(MeasuredPowerLine::Mode::compact);
        EXPECT_EQ(adopt_button(line), nullptr);
        line.set_electricity_price(c.eur_per_kwh);
        if (c.final)
            line.show_final(c.measurement);
        else
            line.show_current(c.measurement);
        EXPECT_EQ(line.text().toStdString(), c.text);
        EXPECT_EQ(label(line, "measured_power_reasons") != none, c.reasons);
    }
    // A new price counts at once.
    MeasuredPowerLine line(MeasuredPowerLine::Mode::compact);
    line.show_current(rig());
    line.set_electricity_price(1.0);
    EXPECT_EQ(line.text(),
              QStringLiteral("Gemessene Leistung: 169,4 W · Stromkosten laufend: 0,1694 € pro "
                             "Stunde"));
    photograph(line, QStringLiteral("measured_power_line_compact"));
    MeasuredPowerLine refused(MeasuredPowerLine::Mode::compact);
    refused.show_current(unreadable);
    photograph(refused, QStringLiteral("measured_power_line_compact_unreadable"));
}

// The sampler feeding the line, as a page wires them.
TEST(MeasuredPowerLineTest, FollowsASampler) {
    gui_app();
    FakeSystem sys;
    sys.cpu_and_nvidia(50.0);
    PowerSampling sampling(sys.environment, INTERVAL);
    MeasuredPowerLine line(MeasuredPowerLine::Mode::full);
    QObject::connect(&sampling, &PowerSampling::measured, &line, &MeasuredPowerLine::show_current);
    QObject::connect(&sampling, &PowerSampling::finished, &line,
                     [&line](const PowerMeasurement& m) { line.show_final(m, 10000.0); });
    sampling.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return line.text().startsWith(QStringLiteral("Leistung gemessen: CPU-Paket ")); },
        WAIT_MS));
    EXPECT_TRUE(
        line.text().contains(QStringLiteral(" · GPU 0 (NVIDIA GeForce RTX 3070) 115,0 W "
                                            "· Summe ")));
    sampling.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.adoptable_watts().has_value(); }, WAIT_MS));
    EXPECT_NEAR(*line.adoptable_watts(), 165.0, 12.5);
    EXPECT_TRUE(label(line, "measured_power_efficiency").starts_with("Effizienz: "));
}

}  // namespace
}  // namespace tarvelo::gui
