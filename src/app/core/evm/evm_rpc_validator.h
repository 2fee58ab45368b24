#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace corvane {

/// Which candidate RPC URLs serve the expected chain.
struct EvmRpcValidationResult {
    QStringList validUrls;        ///< the URLs that passed, in input order
    bool supportsEip1559 = false; ///< fee-history probe of the first URL that passed
    std::optional<QString> error;

    bool isValid() const { return !validUrls.isEmpty() && !error; }
    friend bool operator==(const EvmRpcValidationResult&, const EvmRpcValidationResult&) = default;
};

/// Checks RPC URLs that a user typed or a dApp proposed before a chain record is built from
/// them: each must answer eth_chainId with the expected id and serve eth_getBalance and
/// eth_call. Only http and https URLs are contacted.
class EvmRpcValidator {
public:
    static constexpr std::chrono::milliseconds defaultProbeTimeout{4000};

    /// Probes the trimmed, de-duplicated http(s) URLs one after the other. Errors: "No valid
    /// RPC URLs provided" when none is left to probe; "RPC validation failed. Ensure the
    /// endpoint is reachable and matches chainId <id>." when none passed. Never throws.
    static QCoro::Task<EvmRpcValidationResult> validateRpcUrlsForChainId(
        qint64 chainId, QStringList urls, std::chrono::milliseconds probeTimeout = defaultProbeTimeout);
};

} // namespace corvane
