#include "gui/pages/system_page.h"

#include "common/errors.h"
#include "common/text.h"
#include "gui/support/log_file.h"
#include "gui/support/power_sampling.h"
#include "gui/support/ui_font.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/text_area.h"
#include "platform/hardware.h"
#include "system/power_measurement.h"
#include "system/system_text.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvelo::gui {

SystemPage::SystemPage(PageContext page, ProbeSystem probe, QWidget* parent)
    : QWidget(parent), page_(page), probe_(std::move(probe)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    auto* summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("system_summary"));
    summary->setFont(ui_font(10, QFont::Bold));
    bind(summary_, *summary);
    column->addWidget(summary);
    column->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(
        this, QStringLiteral("System neu prüfen"), [this] { refresh(); },
        QStringLiteral(
            "Liest CPU, Arbeitsspeicher und Grafikadapter dieses Rechners erneut ein.")));
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addSpacing(8);

    auto* note = new QLabel(
        QString::fromStdString(power_estimate_note(platform::running_system_name())), this);
    note->setWordWrap(true);
    note->setMaximumWidth(950);
    column->addWidget(note);
    column->addSpacing(8);

    auto* sources = new QLabel(this);
    sources->setObjectName(QStringLiteral("power_sources"));
    bind(power_sources_, *sources);
    column->addWidget(sources);
    column->addSpacing(8);

    text_ = text_with_scrollbars(this, 22);
    text_->setObjectName(QStringLiteral("system_text"));
    column->addWidget(text_, 1);
}

void SystemPage::look_up_power_sources() {
    tarvelo::gui::look_up_power_sources(
        jobs_, power_environment(page_.context),
        [this](const std::vector<std::string>& lines) {
            QString text = QStringLiteral("Leistungsmessung:");
            for (const std::string& line : lines)
                text += QStringLiteral("\n") + QString::fromStdString(line);
            power_sources_.set(text);
        },
        [this](const QString& message) { power_sources_.set(message); });
}

void SystemPage::refresh() {
    page_.status.set(QStringLiteral("System wird geprüft …"));
    look_up_power_sources();
    jobs_.run(
        [probe = probe_](std::stop_token stop) {
            try {
                return probe(stop);
            } catch (const std::exception& e) {
                log_error_with_trace("Systemprüfung fehlgeschlagen", "Ursache: " + user_message(e));
                throw;
            }
        },
        [this](SystemInfo info) { show_system(info); },
        [this](const std::exception_ptr& error) {
            page_.show_error(QStringLiteral("Systemprüfung"),
                             QString::fromStdString(error_text(error)));
        });
}

void SystemPage::show_system(const SystemInfo& info) {
    Selection& selection = page_.selection;
    if (trim(selection.power.text()).empty())
        selection.power.set(std::to_string(info.suggested_power_watts));
    replace_text(*text_, QString::fromStdString(
                             tarvelo::system_text(info, platform::running_system_name())));
    summary_.set(system_summary(info));
    selection.set_system(info);
    page_.status.set(QStringLiteral("Systemprüfung abgeschlossen."));
    emit shown();
}

}  // namespace tarvelo::gui
