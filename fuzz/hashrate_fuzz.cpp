// Miner output as it arrives on the pipe.
#include "fuzz_support.h"
#include "miners/miner_runner.h"

#include <cmath>

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto rate = extract_hashrate(std::string(fuzz::as_text(data, size)));
    if (rate && (!std::isfinite(*rate) || *rate < 0)) __builtin_trap();
    return 0;
}
