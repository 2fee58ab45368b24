#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

namespace corvane {

/// One input of a transaction being serialised.
struct BtcRawInput {
    QByteArray prevTxidInternal;  ///< 32 bytes in the order they are serialised (the displayed txid reversed)
    quint32 vout = 0;
    QByteArray scriptSig;         ///< empty for native segwit
    quint32 sequence = 0xFFFFFFFF;
    QList<QByteArray> witness;    ///< stack items; empty for a legacy input
};

/// One output of a transaction being serialised.
struct BtcRawOutput {
    qint64 valueSats = 0;
    QByteArray script;
};

/// A transaction in Bitcoin's wire format (BIP-144 with witnesses).
struct BtcRawTransaction {
    qint32 version = 2;
    QList<BtcRawInput> inputs;
    QList<BtcRawOutput> outputs;
    quint32 lockTime = 0;
};

/// Bitcoin's byte-level transaction encodings: CompactSize, the serialisation with and
/// without witnesses, the transaction id, and the BIP-143 signature digest.
class BtcTransactionEncoding {
public:
    /// CompactSize of `value` (1, 3, 5 or 9 bytes).
    static QByteArray compactSize(quint64 value);
    /// The 36-byte outpoint of an input.
    static QByteArray outpoint(const BtcRawInput& input);
    /// Every output: value (8 bytes little-endian), CompactSize script length, script.
    static QByteArray serializeOutputs(const QList<BtcRawOutput>& outputs);
    /// The wire bytes. With `withWitness` and at least one input carrying a witness, the
    /// BIP-144 form (marker 0x00, flag 0x01, one witness per input); otherwise the legacy
    /// form, whose double SHA-256 is the transaction id.
    static QByteArray serialize(const BtcRawTransaction& tx, bool withWitness = true);
    /// The transaction id as explorers show it (byte-reversed double SHA-256 of the legacy
    /// form), lower-case hex.
    static QString txid(const BtcRawTransaction& tx);
    /// The BIP-143 digest of input `index` spending `amountSats` under `scriptCode` (given
    /// without its length) with SIGHASH_ALL (hash type 1). Throws InvalidArgumentError for
    /// an index outside the inputs.
    static QByteArray segwitV0SighashAll(const BtcRawTransaction& tx, qsizetype index, QByteArrayView scriptCode,
                                         qint64 amountSats);
};

} // namespace corvane
