#include "common/app_paths.h"

#include "common/app_install_dirs.h"
#include "common/app_metadata.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"

namespace tarvelo {

namespace fs = std::filesystem;

fs::path executable_folder() { return platform::executable_path().parent_path(); }

fs::path resource_root() {
    const fs::path beside = executable_folder() / "resources";
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside;
    return (executable_folder() / path_from_utf8(TARVELO_RESOURCE_DIR_FROM_PROGRAM))
        .lexically_normal();
}

fs::path program_module_path(std::string_view file_name) {
    const fs::path beside = executable_folder() / path_from_utf8(file_name);
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    return (executable_folder() / path_from_utf8(TARVELO_MODULE_DIR_FROM_PROGRAM) /
            path_from_utf8(file_name))
        .lexically_normal();
}

fs::path resource_path(std::initializer_list<std::string_view> parts) {
    fs::path result = resource_root();
    for (auto part : parts) result /= path_from_utf8(part);
    return result;
}

fs::path data_folder_from_environment() {
    fs::path base;
    if (auto local = platform::env_value("LOCALAPPDATA"); local && !local->empty())
        base = path_from_utf8(*local);
    else
        base = platform::default_local_data_base();
    return base / path_from_utf8(COMPANY_FOLDER) / path_from_utf8(TECHNICAL_NAME);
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

}  // namespace tarvelo
