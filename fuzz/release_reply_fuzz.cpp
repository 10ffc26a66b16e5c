// The release service's reply over real HTTP. The first byte picks the miner.
#include "common/errors.h"
#include "fuzz_support.h"
#include "miners/miner_adapters.h"
#include "miners/miner_provisioning.h"

#include <cstdlib>
#include <fstream>

using namespace tarvelo;

namespace {
fuzz::ReplyServer* server = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    server = new fuzz::ReplyServer;
    const auto services = fuzz::write_scratch_file(
        "services.json", "{\"github_api\": \"" + server->base_url() + "\", \"github_web\": \"" +
                             server->base_url() + "\"}");
    ::setenv("TARVELO_SERVICES", services.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& adapters = miner_adapters();
    const std::string key = adapters[data[0] % adapters.size()].key;
    server->queue({std::string(fuzz::as_text(data + 1, size - 1))});
    try {
        (void)fetch_latest_release(key, 5.0);
    } catch (const Error&) {
    }
    return 0;
}
