// The command line's options: arguments separated by NUL bytes.
#include "app/cli.h"
#include "app/option_parser.h"
#include "fuzz_support.h"

using namespace tarvelo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_coin_profiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const OptionParser parser = build_parser();
    std::vector<std::string> args;
    std::string_view input = fuzz::as_text(data, size);
    while (!input.empty() && args.size() < 64) {
        const auto end = input.find('\0');
        args.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    try {
        (void)parser.parse(args);
    } catch (const OptionError&) {
    }
    for (const auto& arg : args) {
        (void)parse_real_option(arg);
        (void)parse_integer_option(arg);
    }
    return 0;
}
