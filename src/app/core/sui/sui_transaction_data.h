#pragma once

#include "utils/big_int.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace corvane {

/// The payment a node-built Sui transaction must carry out, checked before it is signed.
struct SuiExpectedPayment {
    QString sender;                 ///< "0x" address that signs and pays gas
    QString recipient;              ///< "0x" address that must receive exactly `amount`
    BigInt amount;                  ///< atomic units of the paid coin
    quint64 gasBudget = 0;          ///< MIST, must match exactly
    /// Coin objects the payment may spend (ids of the requested coin type). With `payFromGas`
    /// the amount is split from the gas coin, which may be merged from these.
    QSet<QString> spendableCoinIds;
    /// Objects the gas may be paid with.
    QSet<QString> gasCoinIds;
    /// True for SUI payments: the amount comes out of the gas coin.
    bool payFromGas = true;
};

/// Decodes BCS `TransactionData` (version 1, programmable transactions) and checks it against
/// an expected payment. Only the commands a node's pay builders emit are accepted: splitting
/// and merging coins and transferring the split results; anything else (a Move call,
/// publishing, transferring a whole coin, paying someone else, another sender, gas owner or
/// budget, foreign coin objects, trailing bytes) is refused.
class SuiTransactionData {
public:
    /// Throws AppError("Sui transaction from the node does not match the transfer: " + why)
    /// when `bytes` are not such a payment. `why` never holds key material.
    static void verifyPayment(QByteArrayView bytes, const SuiExpectedPayment& expected);

    /// The digest the network names these bytes by: Base58 of
    /// Blake2b-256("TransactionData::" ‖ bytes).
    static QString digestOf(QByteArrayView bytes);
};

} // namespace corvane
