// Signature requests as a web page sends them: the rating must come back for any payload,
// carry warnings exactly when it is not low, and not depend on the method's letter case.
#include "core/security/signature_risk_service.h"
#include "support/fuzz_support.h"

#include <QTimeZone>

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

// First byte: the method; the rest is the payload text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) return 0;
    static const QString methods[] = {QStringLiteral("eth_signTypedData_v4"), QStringLiteral("personal_sign"),
                                      QStringLiteral("eth_sign"), QStringLiteral("eth_sendTransaction")};
    const QString method = methods[data[0] % 4];
    const QString payload = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));

    static const SignatureRiskService service(QTimeZone::utc());
    const SignatureRiskResult result = service.evaluate(method, payload);
    fuzz::check((result.level == SignatureRiskLevel::low) == result.warnings.isEmpty(),
                "warnings do not match the level");
    fuzz::check(service.evaluate(QStringLiteral("  ") + method.toUpper(), payload) == result,
                "the method's case changed the rating");
    return 0;
}
