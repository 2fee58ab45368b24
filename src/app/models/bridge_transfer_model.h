#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvane {

/// Open states first (pending, inTransit), then the final ones; stored by name.
enum class BridgeTransferStatus { pending, inTransit, completed, failed };

/// "pending", "inTransit", "completed", "failed".
QString bridgeTransferStatusName(BridgeTransferStatus status);

/// One recorded cross-chain transfer. Amounts are whole token units, not atomic units; dates
/// that the wallet sets are local times.
struct BridgeTransferModel {
    QString id{};
    QString provider{};
    qint64 sourceChainId = 0;
    qint64 destinationChainId = 0;
    QString assetSymbol{};
    std::optional<QString> destinationAssetSymbol{};  ///< none: the same as `assetSymbol`
    double amountIn = 0;
    double amountOutExpected = 0;
    double minReceived = 0;
    BridgeTransferStatus status = BridgeTransferStatus::pending;
    std::optional<QString> sourceTxHash{};
    std::optional<QString> destinationTxHash{};
    std::optional<QString> failureReason{};
    std::optional<QString> walletAddress{};
    std::optional<double> destinationPreBalance{};
    std::optional<double> destinationExpectedMinReceive{};
    bool isSimulated = false;
    QString statusSource{};
    QDateTime createdAt{};
    QDateTime updatedAt{};

    bool operator==(const BridgeTransferModel&) const = default;
};

} // namespace corvane
