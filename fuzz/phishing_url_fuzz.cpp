// Addresses the browser is about to open: every text gets a verdict with at most one flag
// and a reason exactly when flagged.
#include "core/phishing_detector.h"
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
    const QString url = QString::fromUtf8(fuzz::bytes(data, size));
    const PhishingCheck check = PhishingDetector::analyzeUrl(url);
    fuzz::check(!(check.isBlocked && check.isSuspicious), "blocked and suspicious at once");
    fuzz::check((check.isBlocked || check.isSuspicious) == !check.reason.isEmpty(), "reason does not match the flags");
    return 0;
}
