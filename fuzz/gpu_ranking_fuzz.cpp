// The GPU ranking page: the first line is the charset from the content type, the rest the body.
#include "common/errors.h"
#include "data_sources/whattomine_data.h"
#include "fuzz_support.h"

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const auto line_end = input.find('\n');
    const std::string_view charset = input.substr(0, std::min(line_end, input.size()));
    const std::string_view body =
        line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1);
    try {
        const std::string html = decode_whattomine_body(body, charset);
        const auto entries = parse_gpu_ranking_html(html, "https://whattomine.com");
        (void)matching_gpu_entries("NVIDIA GeForce RTX 3070 Ti", entries);
    } catch (const Error&) {
    }
    return 0;
}
