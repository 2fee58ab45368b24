// Native coin amounts typed or pasted into a transfer preview, read as wei.
#include "core/evm/evm_transfer_helpers.h"
#include "support/fuzz_support.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 256) return 0;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    BigInt wei;
    try {
        wei = evm_transfer::decimalStringToAtomic(text);
    } catch (const InvalidArgumentError&) {
        return 0;
    }
    fuzz::check(wei >= 0, "negative wei");
    fuzz::check(toDecimalString(wei).size() <= kMaxDecimalDigits, "more digits than 256 bits hold");
    // A plain decimal that the strict reader takes means the same amount here.
    const std::optional<BigInt> plain = tryParseDecimalToAtomicUnits(text, 18);
    if (plain) fuzz::check(*plain == wei, "plain decimal read differently");
    // The amount written out in full reads back as itself.
    const QString written = formatAtomicUnits(wei, 18, 18, AtomicFormatOptions{false, 0});
    fuzz::check(evm_transfer::decimalStringToAtomic(written) == wei, "format and read do not round-trip");
    return 0;
}
