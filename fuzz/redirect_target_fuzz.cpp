// A redirect's target against the start of its request, and hosts judged by their address.
#include "fuzz_support.h"
#include "net/http_client.h"

#include <string>

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const auto newline = input.find('\n');
    const std::string_view start = input.substr(0, newline);
    const std::string_view target =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    (void)is_allowed_redirect(start, target);
    (void)host_scope(input);
    (void)host_scope("[" + std::string(input) + "]");
    return 0;
}
