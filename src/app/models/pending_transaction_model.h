#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// The chain kind of a followed transaction. JSON form: the member name.
enum class ChainType { evm, solana };
/// What the followed transaction does. JSON form: the member name.
enum class PendingTxType { swap, bridge, send, approve };
/// Where the followed transaction stands. JSON form: the member name.
enum class PendingTxStatus { pending, confirmed, failed, dropped };

/// Member names ("evm", "swap", "pending", ...): the JSON form.
QString chainTypeName(ChainType value);
QString pendingTxTypeName(PendingTxType value);
QString pendingTxStatusName(PendingTxStatus value);
/// The type name, a dot and the member name ("PendingTxStatus.confirmed").
QString chainTypeTextForm(ChainType value);
QString pendingTxTypeTextForm(PendingTxType value);
QString pendingTxStatusTextForm(PendingTxStatus value);

/// A submitted swap, bridge, send or approval followed until it is final. The
/// pending-transaction tracker creates, updates and stores these records.
struct PendingTransactionModel {
    QString id{};
    QString txHash{};
    ChainType chainType = ChainType::evm;
    PendingTxType type = PendingTxType::send;
    QString fromTokenSymbol{};
    QString toTokenSymbol{};
    double amount = 0.0;                                        ///< display amount in whole tokens
    QDateTime submittedAt = QDateTime::fromMSecsSinceEpoch(0);  ///< local, millisecond precision
    PendingTxStatus status = PendingTxStatus::pending;
    std::optional<QString> errorMessage{};
    std::optional<qint64> blockNumber{};
    std::optional<qint64> confirmations{};
    std::optional<qint64> chainId{};

    /// Decodes the stored form; never fails on a missing key. Texts ("id", "txHash",
    /// "fromTokenSymbol", "toTokenSymbol", "errorMessage") take the text form of any value.
    /// The enumerations must equal a member name exactly (letter case included), else
    /// `evm`, `send` and `pending`. "amount": a number or plain-number text, else 0.
    /// "submittedAt": milliseconds since the epoch as a number or digit text, else the epoch.
    /// "blockNumber", "confirmations", "chainId": a number cut toward zero or digit text,
    /// else absent. Throws `FormatError` when "submittedAt" lies more than
    /// 8,640,000,000,000,000 ms from the epoch.
    static PendingTransactionModel fromJson(const QJsonObject& json);

    /// All 13 keys; enumerations as member names, "submittedAt" as whole milliseconds since
    /// the epoch, absent values as null.
    QJsonObject toJson() const;

    /// The compact JSON text of `toJson`.
    QString toString() const;

    bool operator==(const PendingTransactionModel&) const = default;
};

} // namespace corvane
