#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarvelo {

struct AppContext;

// Persisted in update-state.json; dates as YYYY-MM-DD.
struct UpdateState {
    std::string last_check_date;
    std::string newer_version;
    std::string detected_date;
    std::string deadline_date;
    std::string download_url;
};

struct UpdateStatus {
    bool checked = false;
    bool update_available = false;
    bool required = false;
    std::string version;
    std::string deadline_date;
    std::string download_url;
    std::string message;
};

// Longest reply body read from the update endpoint.
inline constexpr std::size_t MAX_UPDATE_REPLY_BYTES = 1024 * 1024;

// Asks the update endpoint `url` at most once per calendar day `today`, keeping what it learnt in
// `state_path`. Unreachable endpoints and unreadable replies give the stored status with checked
// false; a reply that is JSON but not an object throws InvalidValueError, and a state file that
// cannot be written throws as well. A stop request ends the request; a check ended so counts as
// unreachable and stores nothing.
UpdateStatus check_for_updates(std::string_view installation_id,
                               const std::filesystem::path& state_path, const std::string& url,
                               std::chrono::year_month_day today, double timeout_seconds = 8.0,
                               std::stop_token stop = {});

// As above with the context's state file in its data folder, its "update" address and today's
// local date by its clock.
UpdateStatus check_for_updates(std::string_view installation_id, const AppContext& context,
                               double timeout_seconds = 8.0, std::stop_token stop = {});

// The status the stored state implies for `date`, without network access.
UpdateStatus current_update_status(const std::filesystem::path& state_path,
                                   std::chrono::year_month_day date);
UpdateStatus current_update_status(const AppContext& context);

// `url` with the query parameter installation_id set (replacing an existing one in place).
std::string build_update_url(std::string_view url, std::string_view installation_id);

// Dotted version order: negative, zero or positive like a <=> b. A version with a piece that is
// not a decimal integer counts as the single number 0.
int compare_versions(std::string_view a, std::string_view b);

UpdateState read_update_state(const std::filesystem::path& path);

}  // namespace tarvelo
