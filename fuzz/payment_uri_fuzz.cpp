// Payment requests as a scanned QR code, a paste or a deep link brings them.
#include "core/multichain/payment_uri_parser.h"
#include "support/fuzz_support.h"

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    // Documented never to throw: an escaping exception ends the run as a crash.
    const auto result = PaymentUriParser::tryParse(text);
    if (!result) return 0;
    fuzz::check(!result->amount || *result->amount >= 0, "negative amount");
    fuzz::check(!(result->amount && result->decimalAmount), "both an atomic and a decimal amount");
    fuzz::check(result->isWalletConnect || result->to.has_value(), "payment without a recipient");
    // The same text reads the same way twice.
    fuzz::check(PaymentUriParser::tryParse(text) == result, "unstable parse");
    return 0;
}
