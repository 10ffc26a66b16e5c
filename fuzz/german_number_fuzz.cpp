// A number as typed into a form, and the round trip of the German writer through the reader.
#include "common/errors.h"
#include "common/german_numbers.h"
#include "common/numbers.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <cmath>

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const double value = in.ConsumeFloatingPoint<double>();
    const int decimals = in.ConsumeIntegralInRange(0, 12);
    if (std::isfinite(value) && std::fabs(value) < 1e30) {
        // What the writers put into a field reads back as the rounded value; a lone group of
        // thousands without decimals ("1.234") reads as a decimal point, so those are left out.
        const double rounded = *read_decimal(format_fixed(value, decimals));
        if (decimals > 0 && parse_number(format_number(value, decimals), "x") != rounded)
            __builtin_trap();
        if (parse_number(format_entry_number(value, decimals), "x") != rounded) __builtin_trap();
    }
    const std::string text = in.ConsumeRemainingBytesAsString();
    try {
        (void)parse_number(text, "Wert");
    } catch (const InvalidValueError&) {
    }
    try {
        (void)parse_whole_number(text, "Wert");
    } catch (const InvalidValueError&) {
    }
    return 0;
}
