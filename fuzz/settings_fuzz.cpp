// The settings file: reading never fails, and what is saved reads back unchanged.
#include "fuzz_support.h"
#include "state/settings_store.h"

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::write_scratch_file("settings.json", fuzz::as_text(data, size));
    const Settings loaded = load_settings(path);
    const auto again = fuzz::write_scratch_file("settings2.json", settings_text(loaded));
    if (!(load_settings(again) == loaded)) __builtin_trap();
    return 0;
}
