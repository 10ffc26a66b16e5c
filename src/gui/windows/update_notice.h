#pragma once

#include "state/update_policy.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tarvelo::gui {

// What the window needs to react to an update status; the controller wires its seams in.
struct UpdateNoticeActions {
    // Modal error box; returns when the user has closed it.
    std::function<void(const QString& title, const QString& text)> show_error_box;
    std::function<void(const QString& url)> open_url;
    // The window's close sequence (question about a running process, saving, closing).
    std::function<void()> close_window;
    std::function<void(const QString& text)> set_status;
};

enum class UpdateNotice { None, Announced, Required };

inline constexpr const char* REQUIRED_UPDATE_TITLE = "Aktualisierung erforderlich";

// "Version … wurde vor mehr als 90 Tagen erkannt. …", an empty line, "Download: …".
QString required_update_text(const UpdateStatus& status);
// "Version … verfügbar; Frist bis ….", the status bar line of an announced update.
QString announced_update_text(const UpdateStatus& status);

// Reacts to a finished check on the GUI thread. The stored state decides, so a check that could
// not reach the endpoint still enforces or announces a known newer version; `checked` and
// `message` are not looked at.
UpdateNotice handle_update(const UpdateStatus& status, const UpdateNoticeActions& actions);

using UpdateChecker = std::function<UpdateStatus(const std::string& installation_id)>;

// Body of the update-check worker: the status to post back, or nothing when the check ended with
// an error (a reply that is not an object, a state file that cannot be written).
std::optional<UpdateStatus> run_update_check(const std::string& installation_id,
                                             const UpdateChecker& check);

}  // namespace tarvelo::gui
