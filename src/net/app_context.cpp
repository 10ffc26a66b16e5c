#include "net/app_context.h"

#include "common/app_paths.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"

namespace tarvelo {

AppContext load_app_context() {
    AppContext context;
    context.data_folder = data_folder_from_environment();
    context.services = ServiceAddresses::from_environment();
    if (const auto root = platform::env_value(SYSFS_ROOT_ENV); root && !root->empty())
        context.sysfs_root = path_from_utf8(*root);
    if (const auto program = platform::env_value(NVIDIA_SMI_ENV); program && !program->empty())
        context.nvidia_smi = path_from_utf8(*program);
    return context;
}

}  // namespace tarvelo
