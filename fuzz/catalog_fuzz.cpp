// coins.json as the user or an update may leave it on disk.
#include "common/errors.h"
#include "core/coin_catalog.h"
#include "fuzz_support.h"

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::write_scratch_file("coins.json", fuzz::as_text(data, size));
    clear_coin_catalog_cache();
    try {
        const auto entries = load_coin_catalog(path);
        for (const auto& entry : entries) {
            if (entry.key().empty()) __builtin_trap();
            if (!catalog_entry_by_ticker(entry.ticker, entries)) __builtin_trap();
        }
    } catch (const Error&) {
    }
    return 0;
}
