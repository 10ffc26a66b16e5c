// The release service's reply over real HTTP. The first byte picks the miner.
#include "common/errors.h"
#include "fuzz_support.h"
#include "miners/miner_adapters.h"
#include "miners/miner_provisioning.h"
#include "net/app_context.h"

#include <cstdlib>
#include <fstream>

using namespace tarvelo;

namespace {
fuzz::ReplyServer* server = nullptr;
AppContext* context = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    server = new fuzz::ReplyServer;
    context = new AppContext;
    context->services =
        ServiceAddresses({{"github_api", server->base_url()}, {"github_web", server->base_url()}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& adapters = miner_adapters();
    const std::string key = adapters[data[0] % adapters.size()].key;
    server->queue({std::string(fuzz::as_text(data + 1, size - 1))});
    try {
        (void)fetch_latest_release(*context, key, 5.0);
    } catch (const Error&) {
    }
    return 0;
}
