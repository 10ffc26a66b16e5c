// The "System" page: what the probe found, with the proposed wall power and thread count.
#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "gui/app/mining_cost_app.h"
#include "gui/support/log_file.h"
#include "gui/widgets/text_area.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvelo::gui {

namespace {

std::string gib(std::uint64_t bytes) { return format_fixed(bytes / 1073741824.0, 1); }

}  // namespace

std::string system_text_for(const SystemInfo& info) {
    std::string text = "Rechner: " + info.computer_name + "\nWindows: " + info.operating_system +
                       "\n\nCPU: " + info.cpu_name + "\nPhysische Kerne: " +
                       (info.physical_cores.value_or(0) > 0 ? std::to_string(*info.physical_cores)
                                                            : std::string("nicht gemeldet")) +
                       "\nLogische Prozessoren: " + std::to_string(info.logical_cores) +
                       "\nArbeitsspeicher: " + gib(info.memory_bytes) + " GiB\n\n";
    if (info.gpus.empty()) text += "GPU: nicht ermittelt\n";
    for (std::size_t i = 0; i < info.gpus.size(); ++i) {
        const GpuInfo& gpu = info.gpus[i];
        if (i > 0) text += "\n";
        text += "GPU " + std::to_string(i + 1) + ": " + gpu.name + "\n  Videospeicher: " +
                (gpu.adapter_ram_bytes.value_or(0) > 0 ? gib(*gpu.adapter_ram_bytes) + " GiB"
                                                       : std::string("nicht gemeldet")) +
                "\n  Treiber: " +
                (gpu.driver_version.empty() ? std::string("nicht gemeldet") : gpu.driver_version) +
                "\n";
    }
    text += "\nVorgeschlagene Leistungsaufnahme: " + std::to_string(info.suggested_power_watts) +
            " W\n" + info.estimate_note;
    return text;
}

std::string system_summary_for(const SystemInfo& info) {
    return info.cpu_name + " · " + std::to_string(info.logical_cores) + " logische Prozessoren · " +
           gib(info.memory_bytes) + " GiB RAM";
}

void MiningCostApp::build_system_page(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    auto* summary = new QLabel(page);
    summary->setObjectName(QStringLiteral("system_summary"));
    QFont bold(QStringLiteral("Segoe UI"), 10);
    bold.setBold(true);
    summary->setFont(bold);
    bind(system_summary_var, *summary);
    column->addWidget(summary);
    column->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(
        page, QStringLiteral("System neu prüfen"), [this] { refresh_system(); },
        QStringLiteral(
            "Liest CPU, Arbeitsspeicher und Grafikadapter dieses Rechners erneut ein.")));
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addSpacing(8);

    auto* note = new QLabel(
        QStringLiteral("Die Leistungsaufnahme kann Windows nicht zuverlässig bestimmen. Die App "
                       "zeigt deshalb eine vorsichtige Schätzung, die durch einen Messwert von der "
                       "Steckdose ersetzt werden sollte."),
        page);
    note->setWordWrap(true);
    note->setMaximumWidth(950);
    column->addWidget(note);
    column->addSpacing(8);

    system_text = text_with_scrollbars(page, 22);
    system_text->setObjectName(QStringLiteral("system_text"));
    column->addWidget(system_text, 1);
}

void MiningCostApp::refresh_system() {
    status_var.set(QStringLiteral("System wird geprüft …"));
    in_background(
        [probe = calls_.probe_system](std::stop_token stop) {
            try {
                return probe(stop);
            } catch (const std::exception& e) {
                log_error_with_trace("Systemprüfung fehlgeschlagen", "Ursache: " + user_message(e));
                throw;
            }
        },
        [this](SystemInfo info) { show_system(info); },
        [this](const std::exception_ptr& error) {
            show_error(QStringLiteral("Systemprüfung"), QString::fromStdString(error_text(error)));
        });
}

void MiningCostApp::show_system(const SystemInfo& info) {
    selection.set_system(info);
    if (trim(selection.power.text()).empty())
        selection.power.set(std::to_string(info.suggested_power_watts));
    if (trim(threads_var.text()).empty()) {
        const int threads = info.physical_cores.value_or(0) > 0
                                ? *info.physical_cores
                                : std::max(1, info.logical_cores / 2);
        threads_var.set(std::to_string(threads));
    }
    replace_text(*system_text, QString::fromStdString(system_text_for(info)));
    gpu_names.clear();
    for (const GpuInfo& gpu : info.gpus) gpu_names.append(QString::fromStdString(gpu.name));
    if (!info.gpus.empty() && trim(whattomine_gpu_var.text()).empty())
        whattomine_gpu_var.set(info.gpus.front().name);
    system_summary_var.set(system_summary_for(info));
    status_var.set(QStringLiteral("Systemprüfung abgeschlossen."));
    update_hourly_cost();
    emit system_shown();
}

}  // namespace tarvelo::gui
