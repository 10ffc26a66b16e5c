// The "System" page: what the probe found, with the proposed wall power and thread count.
#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "gui/app/mining_cost_app.h"
#include "gui/support/log_file.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/text_area.h"
#include "platform/hardware.h"
#include "system/system_text.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvelo::gui {

void MiningCostApp::build_system_page(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    auto* summary = new QLabel(page);
    summary->setObjectName(QStringLiteral("system_summary"));
    summary->setFont(ui_font(10, QFont::Bold));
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
        QString::fromStdString(power_estimate_note(platform::running_system_name())), page);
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
    if (trim(threads_var.text()).empty()) threads_var.set(std::to_string(suggested_threads(info)));
    replace_text(*system_text, QString::fromStdString(
                                   tarvelo::system_text(info, platform::running_system_name())));
    gpu_names.clear();
    for (const GpuInfo& gpu : info.gpus) gpu_names.append(QString::fromStdString(gpu.name));
    if (!info.gpus.empty() && trim(whattomine_gpu_var.text()).empty())
        whattomine_gpu_var.set(info.gpus.front().name);
    system_summary_var.set(system_summary(info));
    status_var.set(QStringLiteral("Systemprüfung abgeschlossen."));
    update_hourly_cost();
    emit system_shown();
}

}  // namespace tarvelo::gui
