// A SHA256SUMS manifest; the first line names the asset looked for.
#include "common/text.h"
#include "fuzz_support.h"
#include "miners/provisioning_steps.h"

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const auto line_end = input.find('\n');
    if (line_end == std::string_view::npos) return 0;
    const std::string_view asset = input.substr(0, line_end);
    const std::string_view manifest = input.substr(line_end + 1);
    // The installer refuses a manifest that is not UTF-8 before looking anything up.
    if (!is_valid_utf8(manifest)) return 0;
    const std::string digest = manifest_sha256(manifest, asset);
    // The caller checks the digest's form; what comes back is only ever lower case.
    for (char c : digest)
        if (c >= 'A' && c <= 'Z') __builtin_trap();
    (void)is_plain_file_name(asset);
    return 0;
}
