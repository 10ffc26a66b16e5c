// The services file named by TARVELO_SERVICES.
#include "common/errors.h"
#include "fuzz_support.h"
#include "net/service_addresses.h"

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::write_scratch_file("services.json", fuzz::as_text(data, size));
    const ServiceAddresses addresses = ServiceAddresses::from_file_or_error(path.string());
    for (const char* key : {"btc_stats", "xmr_explorer", "kraken", "blockchair", "two_miners",
                            "coingecko", "whattomine", "github_api", "github_web", "update"}) {
        try {
            (void)addresses.url(key, "/x");
        } catch (const Error&) {
        }
    }
    return 0;
}
