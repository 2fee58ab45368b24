#pragma once

#include "core/bridge/bridge_settings.h"
#include "models/bridge_transfer_model.h"
#include "models/chain_model.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

/// Decides what an open live bridge transfer's status is now: the source transaction's
/// receipt, the bridge's public status interface (LI.FI, Socket or Across, by the record's
/// provider), the destination transaction's receipt and, when no interface answers, the growth
/// of the wallet's destination balance. Every outside failure is absorbed; requests are made
/// one after another. Keeps nothing between calls.
class BridgeSettlementService {
public:
    /// The built-in network of a chain id (`Chains::tryByChainId` unless set).
    using ChainResolver = std::function<std::optional<ChainModel>(qint64 chainId)>;
    /// The Solana endpoint (the chain registry's unless set).
    using SolanaEndpoint = std::function<QString()>;

    struct Options {
        ChainResolver chainResolver;
        SolanaEndpoint solanaEndpoint;
        /// `BridgeStatusHosts::current()` at creation unless set.
        std::optional<BridgeStatusHosts> hosts;
    };

    explicit BridgeSettlementService(Options options = {});

    /// `transfer` unchanged, or a copy with a new status, status text and `updatedAt` now.
    /// Simulated and final records, records without a source hash of the source chain's form
    /// and records changed less than 12 s ago come back unchanged. Not yet confirmed is
    /// pending, never failed. Stores nothing; never throws on outside failures.
    QCoro::Task<BridgeTransferModel> reconcileTransfer(BridgeTransferModel transfer) const;

    /// Limit of each request (8 s); tests shorten it.
    std::chrono::milliseconds requestTimeout{8000};

    /// What a status interface said.
    struct DestinationStatus {
        BridgeTransferStatus status = BridgeTransferStatus::inTransit;
        std::optional<QString> destinationTxHash;
        QString statusSource;
        std::optional<QString> failureReason;
    };

    /// The status text of a status body: the first non-blank top-level "status", "substatus"
    /// or "bridgeStatus", else the first text anywhere that is one of the usual status words.
    static QString extractStatus(const QJsonObject& body);
    /// Every non-blank text of the body, depth first in document order.
    static QStringList collectStrings(const QJsonValue& value);
    /// Every text of the body that looks like a transaction id, depth first; values under a
    /// "transactionId" key are the service's own ids and never taken.
    static QStringList collectTxHashes(const QJsonValue& value);
    /// "0x" and 64 hexadecimal digits.
    static bool looksLikeTxHash(const QString& text);
    /// Base58 text of exactly 64 bytes.
    static bool looksLikeSolanaSignature(const QString& text);
    /// The Solana form for chains 101, 103 and 100002, the "0x" form for every other.
    static bool looksLikeTxHashForChain(const QString& text, qint64 chainId);
    static bool isSolanaChain(qint64 chainId);
    /// Settled, failed or in transit by whole words of the status text; none for a text that
    /// asks to try the next candidate (empty, NOT_FOUND, INVALID).
    static std::optional<BridgeTransferStatus> classifyStatus(const QString& status);

private:
    struct Receipt {
        bool reverted = false;
    };

    QStringList endpointsOf(const ChainModel& chain) const;
    QCoro::Task<std::optional<QJsonValue>> rpcResult(QStringList endpoints, QString method, QJsonArray params) const;
    QCoro::Task<std::optional<Receipt>> lookupReceipt(qint64 chainId, QString hash) const;
    QCoro::Task<std::optional<DestinationStatus>> loadDestinationStatus(QString sourceHash, BridgeTransferModel transfer) const;
    QCoro::Task<std::optional<BridgeTransferModel>> reconcileBalanceDelta(BridgeTransferModel transfer) const;
    QCoro::Task<std::optional<double>> loadAssetBalance(qint64 chainId, QString symbol, QString address) const;
    QCoro::Task<BridgeTransferModel> reconcile(BridgeTransferModel transfer) const;

    Options m_options;
};

} // namespace corvane
