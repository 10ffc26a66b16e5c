#include "net/app_context.h"

#include "common/app_paths.h"

namespace tarvelo {

AppContext load_app_context() {
    AppContext context;
    context.data_folder = data_folder_from_environment();
    context.services = ServiceAddresses::from_environment();
    return context;
}

}  // namespace tarvelo
