#pragma once

#include "utils/big_int.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace corvane {

/// A compact-u16 read from the start of some bytes.
struct SolanaShortVecResult {
    int value = 0;
    int length = 0;
};

/// What the SPL token transfer message moves, and from where.
struct SolanaSplTransferRequest {
    BigInt amount;
    QString authority;
    bool createDestination = false;
    QString owner;        ///< the recipient wallet, owner of `destination`
    QString destination;  ///< the recipient's token account
    qint64 priorityFee = 0;
    QString mint;
    QString payer;
    QString recentBlockhash;
    QString source;  ///< the sender's token account
};

/// The parts of a Solana message that decide who must sign it, read from bytes a remote
/// party built (legacy or version 0).
/// One instruction of a decoded message: its program (a static key), the indices of its
/// accounts (static keys first, then those loaded from lookup tables) and its data.
struct SolanaMessageInstruction {
    QByteArray program;
    QList<int> accounts;
    QByteArray data;
};

struct SolanaMessageInfo {
    int version = -1;  ///< -1 for a legacy message
    int requiredSignatures = 0;
    int readOnlySigned = 0;
    int readOnlyUnsigned = 0;
    QList<QByteArray> staticKeys;  ///< 32 bytes each; the first `requiredSignatures` sign
    QByteArray recentBlockhash;
    int instructionCount = 0;
    QList<SolanaMessageInstruction> instructions;
};

/// Byte format of the legacy Solana messages the wallet builds: compact-u16, instruction
/// data, and the SOL transfer, SPL transfer and token-account close messages, each opened by
/// a compute-unit limit of 200,000 and a compute-unit price. Static and stateless.
class SolanaMessageBuilder {
public:
    static constexpr quint32 computeUnitLimit = 200000;

    /// compact-u16 bytes of `value`. Throws RangeError("Value must be >= 0") below 0.
    static QByteArray encodeShortVecLength(qint64 value);
    /// The compact-u16 at the start of `bytes`. Throws FormatError("Invalid compact-u16
    /// encoding") when the bytes end early or the form is not the shortest (a zero last
    /// byte after the first), "compact-u16 value too large" above 65535 (a third byte
    /// above 3, or one that still has bit 0x80 set).
    static SolanaShortVecResult decodeShortVec(QByteArrayView bytes);

    static QByteArray encodeComputeUnitLimitData();
    /// A negative fee is written as 0.
    static QByteArray encodeComputeUnitPriceData(qint64 microLamports);
    /// Throws RangeError("Amount must be greater than 0") for 0 or less.
    static QByteArray encodeSystemTransferData(qint64 lamports);
    /// Throws RangeError for an amount below 0 or above 2^64 - 1: the wire holds 64 bits, and
    /// truncating would move a different amount than the user asked for.
    static QByteArray encodeSplTransferData(const BigInt& amount);
    /// The 8 lowest bytes of a value, least significant first (zeros for a negative one).
    static QByteArray bigIntToLittleEndian(const BigInt& value);

    static QByteArray buildSystemTransferMessage(const QString& sender, qint64 lamports, qint64 priorityFee,
                                                 const QString& recentBlockhash, const QString& recipient);
    static QByteArray buildSplTransferMessage(const SolanaSplTransferRequest& request);
    static QByteArray buildCloseTokenAccountMessage(qint64 priorityFee, const QString& owner,
                                                    const QString& recentBlockhash, const QString& tokenAccount);

    /// Decodes a whole message (legacy or version 0) and checks that it is well formed: the
    /// header fits the key list, every instruction names keys that exist, nothing trails.
    /// Throws FormatError("Invalid transaction message") otherwise.
    static SolanaMessageInfo decodeMessage(QByteArrayView message);
};

} // namespace corvane
