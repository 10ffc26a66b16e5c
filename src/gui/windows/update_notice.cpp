#include "gui/windows/update_notice.h"

#include <exception>

namespace tarvelo::gui {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString required_update_text(const UpdateStatus& status) {
    return QStringLiteral(
               "Version %1 wurde vor mehr als 90 Tagen erkannt. Diese Version darf die "
               "eigentliche Arbeit nicht fortsetzen.\n\nDownload: %2")
        .arg(qs(status.version), qs(status.download_url));
}

QString announced_update_text(const UpdateStatus& status) {
    return QStringLiteral("Version %1 verfügbar; Frist bis %2.")
        .arg(qs(status.version), qs(status.deadline_date));
}

UpdateNotice handle_update(const UpdateStatus& status, const UpdateNoticeActions& actions) {
    if (status.required) {
        if (actions.show_error_box)
            actions.show_error_box(QString::fromUtf8(REQUIRED_UPDATE_TITLE),
                                   required_update_text(status));
        if (actions.open_url) actions.open_url(qs(status.download_url));
        if (actions.close_window) actions.close_window();
        return UpdateNotice::Required;
    }
    if (status.update_available) {
        if (actions.set_status) actions.set_status(announced_update_text(status));
        return UpdateNotice::Announced;
    }
    return UpdateNotice::None;
}

std::optional<UpdateStatus> run_update_check(const std::string& installation_id,
                                             const UpdateChecker& check) {
    try {
        return check(installation_id);
    } catch (const std::exception&) {
        // A failed check shows nothing; the next start asks again.
        return std::nullopt;
    }
}

}  // namespace tarvelo::gui
