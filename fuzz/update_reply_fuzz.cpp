// The update service's reply over real HTTP, followed by the state it leaves.
#include "common/errors.h"
#include "fuzz_support.h"
#include "state/update_policy.h"

#include <chrono>
#include <filesystem>

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ReplyServer server;
    server.queue({std::string(fuzz::as_text(data, size))});
    const auto state = fuzz::scratch_folder() / "update_state.json";
    std::filesystem::remove(state);
    using namespace std::chrono;
    try {
        (void)check_for_updates("0f8e4d2a-5b6c-4d7e-8f90-a1b2c3d4e5f6", state,
                                server.base_url() + "/update.json",
                                year_month_day{year{2026}, month{12}, day{15}}, 5.0);
    } catch (const Error&) {
        // A reply that is JSON but no object is refused with a message.
    }
    (void)read_update_state(state);
    return 0;
}
