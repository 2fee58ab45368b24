/*
 * Builds warning texts for a nonce and a gas limit supplied by a dApp, or returns none when the
 * value needs no warning.
 */
#include "core/security/dapp_transaction_warning_service.h"

namespace corvane {

std::optional<QString> buildDappNonceReplayWarning(quint64 pending, quint64 requested)
{
    // The pending nonce is the next free one, so with 7 pending, 7 passes and 6 warns.
    if (requested >= pending) return std::nullopt;
    return QStringLiteral("This transaction uses nonce %1 which is already used (current pending: %2). "
                          "This transaction will fail on-chain.")
        .arg(requested)
        .arg(pending);
}

std::optional<QString> buildDappGasLimitWarning(std::optional<quint64> gasLimit)
{
    if (!gasLimit) return std::nullopt;
    const char* kind = nullptr;
    // Both limits themselves pass: 21000 gives no warning, 20999 is "low" and 2000001 is "high".
    if (*gasLimit > kDappGasLimitHigh) kind = "high";
    else if (*gasLimit < kDappGasLimitLow) kind = "low";
    if (!kind) return std::nullopt;
    return QStringLiteral("This dApp is requesting an unusually %1 gas limit of %2. This could drain your ETH in fees. "
                          "Proceed with caution.")
        .arg(QLatin1String(kind))
        .arg(*gasLimit);
}

} // namespace corvane
