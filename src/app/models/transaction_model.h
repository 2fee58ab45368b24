#pragma once

#include "utils/big_int.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// One entry of the activity list for any chain. Build it with designated initialisers;
/// the local transaction list stores entries with `toJson` and reads them with `fromJson`.
/// Each field is named as its JSON key.
struct TransactionModel {
    QString hash{};                     ///< transaction hash or id
    QString from{};
    QString to{};
    BigInt valueWei{};                  ///< atomic units of the asset
    std::optional<qint64> timestamp{};  ///< seconds since the Unix epoch
    bool isIncoming = false;
    bool isPending = false;
    qint64 chainId = 1;                 ///< chain id or pseudo chain id
    QString symbol = QStringLiteral("ETH");
    std::optional<QString> failureReason{};
    std::optional<QString> tokenAddress{};  ///< token contract of a token transfer
    std::optional<int> tokenDecimals{};
    std::optional<QString> transferType{};  ///< as its producer names it
    std::optional<QString> traceId{};       ///< correlation id of the send that produced it
    std::optional<BigInt> gasUsed{};
    std::optional<BigInt> gasPriceWei{};
    std::optional<BigInt> gasFeeWei{};      ///< fee paid, in the chain's atomic units
    std::optional<BigInt> maxFeePerGasWei{};
    std::optional<BigInt> maxPriorityFeePerGasWei{};
    std::optional<qint64> nonce{};
    std::optional<qint64> blockNumber{};
    /// One of "pending", "confirmed", "failed", "dropped", "replaced", "unknown".
    QString status = QStringLiteral("pending");
    std::optional<QString> replacementOfHash{};  ///< the transaction this one replaces
    std::optional<QString> replacedByHash{};     ///< the transaction that replaced this one
    bool isDropped = false;

    /// Decodes the stored form and the explorers' spellings. Null counts as missing.
    /// - "valueWei" else "value": a non-negative whole number, as a number or as decimal or
    ///   "0x" hexadecimal text of any size; missing or unreadable gives 0.
    /// - "timestamp" else "timeStamp": a whole number or digit text; else absent.
    /// - "hash", "from", "to" (""), "symbol" ("ETH"), "status" ("pending") and the four
    ///   optional hash and reason texts: texts.
    /// - "isIncoming", "isPending", "isDropped": booleans (false).
    /// - "chainId": a number cut toward zero (1).
    /// - "tokenDecimals" as a number or digit text, else "decimals" read the same way.
    /// - "transferType", "traceId": the text form of any value.
    /// - the five gas values ("gasPriceWei" else "gasPrice", "gasFeeWei" else "feeWei") read
    ///   like the value; unreadable gives absent.
    /// - "nonce", "blockNumber": a number cut toward zero or digit text; else absent.
    /// Throws `FormatError` when a text, boolean or "chainId" key holds another kind.
    static TransactionModel fromJson(const QJsonObject& json);

    /// All 25 keys; amounts as decimal texts, absent values as null.
    QJsonObject toJson() const;

    bool operator==(const TransactionModel&) const = default;
};

} // namespace corvane
