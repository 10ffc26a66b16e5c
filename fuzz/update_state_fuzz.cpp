// The stored update state.
#include "fuzz_support.h"
#include "state/update_policy.h"

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::write_scratch_file("update_state.json", fuzz::as_text(data, size));
    (void)read_update_state(path);
    return 0;
}
