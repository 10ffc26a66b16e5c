// What the user types for a solo-mining start: path, endpoint, wallet, worker, password and RPC
// user, checked and turned into a miner command.
#include "common/errors.h"
#include "core/coin_catalog.h"
#include "fuzz_support.h"
#include "miners/miner_adapters.h"
#include "miners/miner_launch.h"
#include "miners/miner_runner.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace tarvelo;

namespace {

bool has_control_character(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<CoinCatalogEntry> catalog = load_coin_catalog(TARVELO_FUZZ_CATALOG);
    FuzzedDataProvider in(data, size);
    MinerCommandRequest request;
    request.coin_key = catalog[in.ConsumeIntegralInRange<std::size_t>(0, catalog.size() - 1)].key();
    request.endpoint = in.ConsumeRandomLengthString(256);
    request.wallet = in.ConsumeRandomLengthString(256);
    request.worker = in.ConsumeRandomLengthString(64);
    request.password = in.ConsumeRandomLengthString(64);
    request.rpc_user = in.ConsumeRandomLengthString(64);
    request.threads = in.ConsumeIntegral<int>();
    const std::string output_line = in.ConsumeRandomLengthString(512);
    request.executable = in.ConsumeRemainingBytesAsString();

    // Miner output masked with the start's secrets: a line holding none of them stays as it is.
    const std::vector<std::string> secrets{request.password, request.rpc_user, request.wallet};
    const std::string masked = redact_secrets(output_line, secrets);
    bool holds_secret = false;
    for (const auto& secret : secrets)
        holds_secret =
            holds_secret || (!secret.empty() && output_line.find(secret) != std::string::npos);
    if (!holds_secret && masked != output_line) __builtin_trap();

    try {
        const Endpoint endpoint = endpoint_host_port(request.endpoint);
        if (has_control_character(endpoint.host)) __builtin_trap();
    } catch (const Error&) {
    }
    try {
        (void)is_local_endpoint(request.endpoint);
    } catch (const Error&) {
    }
    try {
        (void)adapter_key_for_executable_name(request.executable);
    } catch (const Error&) {
    }
    try {
        (void)validate_miner_path(request.executable, "xmrig");
    } catch (const Error&) {
    }
    try {
        const auto command = build_miner_command(request, catalog);
        // Windows reads a command line only up to a NUL; no argument may carry one.
        for (const auto& argument : command)
            if (argument.find('\0') != std::string::npos) __builtin_trap();
        (void)format_command_preview(command);
        const MinerLaunch launch = build_miner_launch(request, catalog);
        // A miner that reads a settings file never gets a password option on its command line.
        if (launch.settings_slot())
            for (const auto& argument : launch.arguments())
                if (argument == "-p" || argument == "-O" || argument == "--pass") __builtin_trap();
    } catch (const Error&) {
    }
    try {
        (void)build_xmrig_command(request.executable, request.endpoint, request.wallet,
                                  request.worker, request.threads, catalog);
    } catch (const Error&) {
    }
    return 0;
}
