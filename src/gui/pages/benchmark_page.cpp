#include "gui/pages/benchmark_page.h"

#include "common/app_metadata.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "gui/support/output_lines.h"
#include "gui/support/power_sampling.h"
#include "gui/support/qt_text.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/labeled_entry.h"
#include "gui/widgets/measured_power_line.h"
#include "gui/widgets/text_area.h"
#include "miners/miner_adapters.h"
#include "miners/miner_provisioning.h"
#include "miners/miner_setup.h"
#include "platform/hardware.h"
#include "state/settings_store.h"
#include "system/power_measurement.h"
#include "system/system_probe.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace tarvelo::gui {

namespace {

constexpr const char* PERCENT_LABEL = "XMRig-CPU-Limit";

QLabel* wrapped_label(QWidget* parent, const QString& text, int width) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setMaximumWidth(width);
    // A wrapped label gets the height of its unwrapped text; give it what it needs.
    label->setMinimumHeight(std::max(0, label->heightForWidth(width)));
    return label;
}

// The parsed percentage as an int; values beyond int stay out of the accepted range instead of
// wrapping into it.
int percent_from(const TextVar& var) {
    const std::int64_t value = parse_whole_number(var.text(), PERCENT_LABEL);
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 101));
}

// The output of one benchmark run, filled and read on the runner's output thread; its last
// lines only, like the area, as the rate is reported at the end.
struct BenchmarkLines {
    std::mutex mutex;
    std::deque<std::string> lines;
};

}  // namespace

BenchmarkPage::BenchmarkPage(PageContext page, MinerHost& miners, QWidget* parent)
    : QWidget(parent), page_(page), miners_(miners) {
    const std::string remembered = miners_.path("xmrig");
    if (!remembered.empty()) {
        xmrig_.set(remembered);
    } else {
        const auto installed =
            installed_miner_path("xmrig", miner_storage_root(page_.context.data_folder));
        xmrig_.set(installed.empty() ? QString() : qstring(installed));
    }
    cpu_percent_.set(page_.settings.xmrig_benchmark_cpu_percent);
    // An XMRig installed on the mining page is the one to measure with.
    connect(&miners_, &MinerHost::path_changed, this,
            [this](const QString& adapter_key, const QString& path) {
                if (adapter_key == QStringLiteral("xmrig")) xmrig_.set(path);
            });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* synthetic = new QGroupBox(QStringLiteral("Synthetischer CPU-Rechentest"), this);
    auto* synthetic_column = new QVBoxLayout(synthetic);
    synthetic_column->addWidget(wrapped_label(
        synthetic,
        QStringLiteral("Dieser kurze SHA-256-Test prüft nur, ob die CPU unter Last arbeitet. Er "
                       "ist weder ein Bitcoin- noch ein RandomX-Benchmark und wird nicht für eine "
                       "Ertragsprognose verwendet."),
        940));
    auto* synthetic_row = new QHBoxLayout;
    synthetic_row->addWidget(button(
        synthetic, QStringLiteral("CPU-Test starten"), [this] { run_synthetic_benchmark(); },
        QStringLiteral(
            "Startet zwei Sekunden lokale CPU-Last ohne Netzwerkverbindung und ohne Mining.")));
    synthetic_row->addStretch(1);
    synthetic_column->addLayout(synthetic_row);
    auto* synthetic_result = new QLabel(synthetic);
    synthetic_result->setObjectName(QStringLiteral("synthetic_result"));
    bind(synthetic_result_, *synthetic_result);
    synthetic_column->addWidget(synthetic_result);
    column->addWidget(synthetic);

    auto* power = new QGroupBox(QStringLiteral("Gemessene Leistung während der Tests"), this);
    auto* power_column = new QVBoxLayout(power);
    power_line_ = new MeasuredPowerLine(MeasuredPowerLine::Mode::full, power);
    power_column->addWidget(power_line_);
    column->addWidget(power);
    power_ = new PowerSampling(power_environment(page_.context), std::chrono::seconds(1), this);
    connect(power_, &PowerSampling::measured, power_line_, &MeasuredPowerLine::show_current);
    connect(power_, &PowerSampling::finished, this, [this](const PowerMeasurement& measurement) {
        power_line_->show_final(measurement, measured_rate_);
    });
    connect(power_, &PowerSampling::failed, this,
            [this](const QString& message) { page_.status.set(message); });
    connect(power_line_, &MeasuredPowerLine::adopt_requested, this,
            &BenchmarkPage::adopt_measured_power);

    auto* xmrig = new QGroupBox(QStringLiteral("Echter Monero-/RandomX-Benchmark mit XMRig"), this);
    auto* xmrig_column = new QVBoxLayout(xmrig);
    auto* path_row = new QHBoxLayout;
    auto* path = new QLineEdit(xmrig);
    path->setObjectName(QStringLiteral("xmrig_path_entry"));
    bind(xmrig_, *path);
    path_row->addWidget(path, 1);
    path_row->addWidget(button(
        xmrig, QStringLiteral("XMRig auswählen"), [this] { choose_xmrig(); },
        qstring("Wählt eine bereits lokal vorhandene XMRig-" + program_file_word() + " aus.")));
    xmrig_column->addLayout(path_row);

    auto* limit_row = new QHBoxLayout;
    limit_row->addWidget(new QLabel(QStringLiteral("CPU-Thread-Limit:"), xmrig));
    auto* percent = new QComboBox(xmrig);
    percent->setObjectName(QStringLiteral("xmrig_percent_box"));
    percent->setEditable(true);
    percent->setInsertPolicy(QComboBox::NoInsert);
    for (const char* choice : {"10", "25", "50", "75", "100"})
        percent->addItem(QString::fromUtf8(choice));
    percent->setMinimumWidth(width_for_chars(*percent, 7));
    bind(cpu_percent_, *percent);
    attach_tooltip(*percent, QStringLiteral("Begrenzt XMRig auf einen entsprechenden Anteil der "
                                            "logischen CPU-Threads. Mindestens ein Thread bleibt "
                                            "erforderlich."));
    limit_row->addWidget(percent);
    limit_row->addWidget(new QLabel(QStringLiteral("%"), xmrig));
    auto* note = new QLabel(xmrig);
    note->setObjectName(QStringLiteral("xmrig_limit_note"));
    bind(limit_note_, *note);
    limit_row->addWidget(note);
    limit_row->addStretch(1);
    xmrig_column->addLayout(limit_row);
    connect(&cpu_percent_, &TextVar::changed, this, [this] { update_limit_note(); });
    connect(&page_.selection, &Selection::system_changed, this, [this] { update_limit_note(); });

    auto* start_row = new QHBoxLayout;
    start_row->addWidget(button(
        xmrig, QStringLiteral("RandomX-Benchmark starten"), [this] { run_xmrig_benchmark(); },
        QStringLiteral("Startet den eingebauten XMRig-Benchmark ohne Mining-Auszahlung.")));
    start_row->addStretch(1);
    xmrig_column->addLayout(start_row);
    auto* result = wrapped_label(xmrig, QString(), 940);
    result->setObjectName(QStringLiteral("xmrig_result"));
    bind(xmrig_result_, *result);
    connect(&xmrig_result_, &TextVar::changed, result,
            [result] { result->setMinimumHeight(std::max(0, result->heightForWidth(940))); });
    xmrig_column->addWidget(result);
    output_ = text_with_scrollbars(xmrig, 12);
    output_->setObjectName(QStringLiteral("benchmark_text"));
    bound_output_area(*output_);
    xmrig_column->addWidget(output_, 1);
    column->addWidget(xmrig, 1);
    update_limit_note();
}

void BenchmarkPage::run_synthetic_benchmark() {
    synthetic_result_.set(QStringLiteral("CPU-Test läuft …"));
    measured_rate_.reset();  // SHA-256 calls are no mining hashes
    power_->start();
    page_.status.set(QStringLiteral("Synthetischer CPU-Test läuft …"));
    jobs_.run([](std::stop_token stop) { return synthetic_cpu_benchmark(2.0, stop); },
              [this](double rate) {
                  synthetic_result_.set(format_number(rate / 1e6, 3) +
                                        " Mio. SHA-256-Aufrufe/s. Nur Funktions- und Lasttest, "
                                        "nicht für Mining-Ertrag verwenden.");
                  page_.status.set(QStringLiteral("CPU-Test abgeschlossen."));
                  power_->stop();
                  emit synthetic_benchmark_finished();
              },
              [this](const std::exception_ptr& error) {
                  page_.show_error(QStringLiteral("CPU-Test"),
                                   QString::fromStdString(error_text(error)));
                  emit synthetic_benchmark_finished();
              });
}

void BenchmarkPage::choose_xmrig() {
    const QString chosen = page_.seams.open_file_name(
        &page_.window, qstring("XMRig-" + program_file_word() + " auswählen"),
        qstring(named_program_file_filter(get_adapter("xmrig")) + ";;" + program_file_filter()));
    if (chosen.isEmpty()) return;
    try {
        build_xmrig_benchmark_command(chosen.toStdString());
    } catch (const std::exception& e) {
        page_.show_error(QStringLiteral("XMRig auswählen"),
                         QString::fromStdString(user_message(e)));
        return;
    }
    xmrig_.set(chosen);
    miners_.set_path("xmrig", chosen.toStdString());
    page_.status.set(QStringLiteral("XMRig für den Benchmark ausgewählt."));
}

void BenchmarkPage::update_limit_note() {
    int processors = 1;
    if (page_.selection.system() && page_.selection.system()->logical_cores > 0)
        processors = page_.selection.system()->logical_cores;
    else if (const auto count = platform::logical_processor_count(); count && *count > 0)
        processors = *count;
    try {
        const int limit = xmrig_benchmark_thread_limit(percent_from(cpu_percent_), processors);
        limit_note_.set("maximal " + std::to_string(limit) + " von " + std::to_string(processors) +
                        " logischen CPU-Threads · niedrige Priorität");
    } catch (const std::exception&) {
        limit_note_.set(QStringLiteral("Bitte eine ganze Zahl von 1 bis 100 eingeben."));
    }
}

void BenchmarkPage::run_xmrig_benchmark() {
    if (miners_.runner().running()) {
        page_.seams.show_error(&page_.window, qstring(APP_NAME),
                               QStringLiteral("Ein XMRig-Prozess läuft bereits."));
        return;
    }
    std::optional<int> processors;
    if (page_.selection.system() && page_.selection.system()->logical_cores > 0)
        processors = page_.selection.system()->logical_cores;
    int percent = 0;
    int limit = 0;
    std::vector<std::string> command;
    try {
        // The order of the checks decides which message a person sees first.
        percent = percent_from(cpu_percent_);
        limit = xmrig_benchmark_thread_limit(percent, processors);
        command = build_xmrig_benchmark_command(xmrig_.text(), percent, processors);
    } catch (const std::exception& e) {
        page_.show_error(QStringLiteral("XMRig-Benchmark"),
                         QString::fromStdString(user_message(e)));
        return;
    }
    if (!page_.seams.ask_yes_no(
            &page_.window, QStringLiteral("RandomX-Benchmark starten?"),
            qstring(xmrig_benchmark_question(limit, percent, platform::running_system_name()))))
        return;

    output_->clear();
    xmrig_result_.set(QStringLiteral("XMRig-Benchmark läuft …"));
    page_.status.set(QStringLiteral("XMRig-Benchmark läuft …"));
    auto lines = std::make_shared<BenchmarkLines>();
    auto box = jobs_.guard();
    auto shown = std::make_shared<OutputLines>();
    auto on_line = [this, box, lines, shown](MinerRunner::Generation generation,
                                             const std::string& line) {
        {
            std::lock_guard lock(lines->mutex);
            lines->lines.push_back(line);
            if (lines->lines.size() > static_cast<std::size_t>(MINER_OUTPUT_MAX_LINES))
                lines->lines.pop_front();
        }
        if (!shown->add(QString::fromStdString(line))) return;
        box->post([this, generation, shown] {
            if (generation != miners_.runner().generation())
                return;  // a late line of an earlier run
            shown->flush_into(*output_);
        });
    };
    auto on_exit = [this, box, lines, shown](MinerRunner::Generation generation, int code) {
        std::string output;
        {
            std::lock_guard lock(lines->mutex);
            for (const std::string& l : lines->lines) output += l + '\n';
        }
        const std::optional<double> rate = extract_hashrate(output);
        box->post([this, generation, code, rate, shown] {
            if (generation != miners_.runner().generation()) return;
            shown->flush_into(*output_);
            measured_rate_.reset();
            if (code == 0 && rate && *rate != 0.0) measured_rate_ = *rate;
            power_->stop();
            if (code == 0 && rate && *rate != 0.0) {
                // The measured coin becomes the coin of every page, with its defaults; the
                // measured rate replaces the default one before the live data arrive.
                page_.selection.adopt_measured_hashrate(QStringLiteral("Monero"), *rate);
                xmrig_result_.set("Gemessene RandomX-Hashrate: " + format_number(*rate, 2) +
                                  " H/s. Wert in die Kalkulation übernommen.");
            } else {
                xmrig_result_.set("Benchmark beendet (Code " + std::to_string(code) +
                                  "). Hashrate konnte nicht sicher aus der Ausgabe übernommen "
                                  "werden.");
            }
            page_.status.set(QStringLiteral("XMRig-Benchmark beendet."));
            emit xmrig_benchmark_finished();
        });
    };
    try {
        miners_.runner().start(MinerLaunch::without_secrets(command), std::move(on_line),
                               std::move(on_exit));
        power_->start();
    } catch (const std::exception& e) {
        page_.show_error(QStringLiteral("XMRig-Benchmark"),
                         QString::fromStdString(user_message(e)));
    }
}

void BenchmarkPage::close_jobs() {
    power_->close();
    jobs_.close();
}

void BenchmarkPage::adopt_measured_power(double watts) {
    page_.selection.adopt_measured_power(qstring(format_entry_number(watts, 1)));
    page_.status.set(QStringLiteral("Gemessene Leistung in die Kalkulation übernommen."));
}

void BenchmarkPage::store_settings(Settings& out) {
    const std::string xmrig = trim(xmrig_.text());
    if (!xmrig.empty()) miners_.set_path("xmrig", xmrig);
    out.xmrig_path = xmrig;
    out.xmrig_benchmark_cpu_percent = trim(cpu_percent_.text());
}

}  // namespace tarvelo::gui
