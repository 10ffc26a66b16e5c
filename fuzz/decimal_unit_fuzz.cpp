// The electricity price as typed: a decimal number and a unit.
#include "common/errors.h"
#include "core/electricity_price.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <cmath>

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string currency = in.ConsumeBool() ? "EUR" : in.ConsumeRandomLengthString(8);
    const std::string unit = in.ConsumeRandomLengthString(32);
    const std::string value = in.ConsumeRemainingBytesAsString();
    try {
        const double number = parse_decimal(value);
        if (!std::isfinite(number) || std::signbit(number)) __builtin_trap();
    } catch (const Error&) {
    }
    (void)normalise_price_unit(unit);
    try {
        const double price = price_per_kwh(value, unit, currency);
        if (!std::isfinite(price)) __builtin_trap();
        (void)price_from_per_kwh(price, unit, currency);
    } catch (const Error&) {
    }
    return 0;
}
