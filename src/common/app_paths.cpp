#include "common/app_paths.h"

#include "common/app_metadata.h"
#include "platform/environment.h"

namespace tarvelo {

namespace fs = std::filesystem;

namespace {

fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

fs::path executable_folder() { return platform::executable_path().parent_path(); }

fs::path resource_root() {
    const fs::path beside = executable_folder() / "resources";
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside;
    return (executable_folder() / ".." / "share" / "tarvelo").lexically_normal();
}

fs::path resource_path(std::initializer_list<std::string_view> parts) {
    fs::path result = resource_root();
    for (auto part : parts) result /= utf8_path(part);
    return result;
}

fs::path data_folder_from_environment() {
    fs::path base;
    if (auto local = platform::env_value("LOCALAPPDATA"); local && !local->empty())
        base = utf8_path(*local);
    else
        base = platform::default_local_data_base();
    return base / utf8_path(COMPANY_FOLDER) / utf8_path(TECHNICAL_NAME);
}

fs::path persistent_root(const fs::path& data_folder) {
    fs::create_directories(data_folder);
    return data_folder;
}

fs::path settings_path(const fs::path& data_folder) {
    return persistent_root(data_folder) / "settings.json";
}
fs::path log_path(const fs::path& data_folder) {
    return persistent_root(data_folder) / "tarvelo.log";
}
fs::path installation_id_path(const fs::path& data_folder) {
    return persistent_root(data_folder) / "installation-id.txt";
}
fs::path update_state_path(const fs::path& data_folder) {
    return persistent_root(data_folder) / "update-state.json";
}

fs::path miner_storage_root(const fs::path& data_folder) {
    const fs::path root = persistent_root(data_folder) / "miners";
    fs::create_directories(root);
    return root;
}

fs::path persistent_root() { return persistent_root(data_folder_from_environment()); }
fs::path settings_path() { return settings_path(data_folder_from_environment()); }
fs::path log_path() { return log_path(data_folder_from_environment()); }
fs::path installation_id_path() { return installation_id_path(data_folder_from_environment()); }
fs::path update_state_path() { return update_state_path(data_folder_from_environment()); }
fs::path miner_storage_root() { return miner_storage_root(data_folder_from_environment()); }

}  // namespace tarvelo
