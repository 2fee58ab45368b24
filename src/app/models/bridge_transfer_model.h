#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// Open states first (pending, inTransit), then the final ones; stored by name.
enum class BridgeTransferStatus { pending, inTransit, completed, failed };

/// "pending", "inTransit", "completed", "failed".
QString bridgeTransferStatusName(BridgeTransferStatus status);
/// The status of exactly that name (case-sensitive); none for any other text.
std::optional<BridgeTransferStatus> bridgeTransferStatusFromName(const QString& name);
/// `pending` and `inTransit`.
bool isOpenBridgeTransferStatus(BridgeTransferStatus status);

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
    /// Local time, or UTC when it was read with a zone designator (and is written back so).
    QDateTime createdAt{};
    QDateTime updatedAt{};
    /// QDateTime keeps milliseconds; the microseconds below them (0-999) travel here, so a
    /// stored record reads back to the microsecond.
    int createdAtSubMs = 0;
    int updatedAtSubMs = 0;

    /// Microseconds since the epoch of `createdAt` / `updatedAt` (0 for an invalid date).
    qint64 createdAtUs() const;
    qint64 updatedAtUs() const;

    /// The twenty keys as a JSON object. Qt's object sorts its keys; the stored text, which
    /// keeps the record's key order, comes from `toJsonText`.
    QJsonObject toJson() const;
    /// The stored form of one record: the twenty keys in field order, absent values as null,
    /// dates as ISO-8601 text with milliseconds (and microseconds when not zero), local times
    /// without a zone designator and UTC times with "Z".
    QByteArray toJsonText() const;
    /// Reads one stored record. Absent keys and nulls take the defaults; any number reads
    /// into the chain ids (cut to an integer) and amounts; an unknown status is `pending`; a
    /// date that does not read is the epoch in local time. A value of the wrong JSON kind
    /// throws `FormatError`, naming the key.
    static BridgeTransferModel fromJson(const QJsonObject& json);

    /// A copy with the given status, status text and update time (microseconds since the
    /// epoch, set as local time); a destination hash or failure reason replaces the old one
    /// only when given, so a copy never clears either.
    BridgeTransferModel copyWith(BridgeTransferStatus newStatus, const QString& newStatusSource, qint64 newUpdatedAtUs,
                                 const std::optional<QString>& newDestinationTxHash = std::nullopt,
                                 const std::optional<QString>& newFailureReason = std::nullopt) const;

    bool operator==(const BridgeTransferModel&) const = default;
};

/// The local date-time of `us` microseconds since the epoch, with its sub-millisecond rest.
QDateTime bridgeTransferTime(qint64 us, int* subMs);

} // namespace corvane
