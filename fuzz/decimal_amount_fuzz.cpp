// Amounts typed or pasted by the user, and amounts in operator and token records.
#include "support/fuzz_support.h"
#include "utils/decimal_amount.h"

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 1024);
    return 0;
}

// First byte: the asset's decimals (as a signed byte, so negative counts are tried too).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 1024) return 0;
    const int decimals = static_cast<std::int8_t>(data[0]);
    const QString text = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));

    const std::optional<BigInt> parsed = tryParseDecimalToAtomicUnits(text, decimals);
    const BigInt lenient = parseDecimalToAtomicUnits(text, decimals);
    fuzz::check(lenient == parsed.value_or(BigInt(0)), "the two readers disagree");
    if (!parsed) return 0;
    fuzz::check(*parsed >= 0, "negative amount from text without a sign");

    // Plain decimal text of the amount reads back as the same amount.
    const int places = decimals < 0 ? 0 : decimals;
    const QString plain = formatAtomicUnits(*parsed, places, places, AtomicFormatOptions{false, 0});
    fuzz::check(tryParseDecimalToAtomicUnits(plain, decimals) == parsed, "format and parse do not round-trip");
    const QString grouped = formatAtomicUnits(*parsed, places, places);
    fuzz::check(QString(grouped).remove(QLatin1Char(',')) == plain, "grouping changed the digits");
    (void)atomicUnitsHasWholeUnit(*parsed, places);
    (void)approximateAtomicUnits(*parsed, places);
    return 0;
}
