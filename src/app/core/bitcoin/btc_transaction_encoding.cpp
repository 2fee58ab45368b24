#include "core/bitcoin/btc_transaction_encoding.h"

#include "core/crypto/hashes.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include <algorithm>

namespace corvane {

namespace {

void appendLe(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray BtcTransactionEncoding::compactSize(quint64 value)
{
    QByteArray out;
    if (value < 253) {
        appendLe(out, value, 1);
    } else if (value <= 0xFFFF) {
        out.append(static_cast<char>(0xFD));
        appendLe(out, value, 2);
    } else if (value <= 0xFFFFFFFFULL) {
        out.append(static_cast<char>(0xFE));
        appendLe(out, value, 4);
    } else {
        out.append(static_cast<char>(0xFF));
        appendLe(out, value, 8);
    }
    return out;
}

QByteArray BtcTransactionEncoding::outpoint(const BtcRawInput& input)
{
    QByteArray out = input.prevTxidInternal;
    appendLe(out, input.vout, 4);
    return out;
}

QByteArray BtcTransactionEncoding::serializeOutputs(const QList<BtcRawOutput>& outputs)
{
    QByteArray out;
    for (const BtcRawOutput& output : outputs) {
        appendLe(out, static_cast<quint64>(output.valueSats), 8);
        out += compactSize(static_cast<quint64>(output.script.size()));
        out += output.script;
    }
    return out;
}

QByteArray BtcTransactionEncoding::serialize(const BtcRawTransaction& tx, bool withWitness)
{
    const bool segwit = withWitness && std::any_of(tx.inputs.begin(), tx.inputs.end(),
                                                   [](const BtcRawInput& in) { return !in.witness.isEmpty(); });
    QByteArray out;
    appendLe(out, static_cast<quint32>(tx.version), 4);
    if (segwit) out.append("\x00\x01", 2);
    out += compactSize(static_cast<quint64>(tx.inputs.size()));
    for (const BtcRawInput& input : tx.inputs) {
        out += outpoint(input);
        out += compactSize(static_cast<quint64>(input.scriptSig.size()));
        out += input.scriptSig;
        appendLe(out, input.sequence, 4);
    }
    out += compactSize(static_cast<quint64>(tx.outputs.size()));
    out += serializeOutputs(tx.outputs);
    if (segwit) {
        for (const BtcRawInput& input : tx.inputs) {
            out += compactSize(static_cast<quint64>(input.witness.size()));
            for (const QByteArray& item : input.witness) {
                out += compactSize(static_cast<quint64>(item.size()));
                out += item;
            }
        }
    }
    appendLe(out, tx.lockTime, 4);
    return out;
}

QString BtcTransactionEncoding::txid(const BtcRawTransaction& tx)
{
    QByteArray hash = doubleSha256(serialize(tx, false));
    std::reverse(hash.begin(), hash.end());
    return HexCodec::encode(hash);
}

QByteArray BtcTransactionEncoding::segwitV0SighashAll(const BtcRawTransaction& tx, qsizetype index,
                                                      QByteArrayView scriptCode, qint64 amountSats)
{
    if (index < 0 || index >= tx.inputs.size()) throw InvalidArgumentError(QStringLiteral("Input index out of range"));
    QByteArray prevouts;
    QByteArray sequences;
    for (const BtcRawInput& input : tx.inputs) {
        prevouts += outpoint(input);
        appendLe(sequences, input.sequence, 4);
    }
    const BtcRawInput& input = tx.inputs.at(index);
    QByteArray preimage;
    appendLe(preimage, static_cast<quint32>(tx.version), 4);
    preimage += doubleSha256(prevouts);
    preimage += doubleSha256(sequences);
    preimage += outpoint(input);
    preimage += compactSize(static_cast<quint64>(scriptCode.size()));
    preimage += scriptCode.toByteArray();
    appendLe(preimage, static_cast<quint64>(amountSats), 8);
    appendLe(preimage, input.sequence, 4);
    preimage += doubleSha256(serializeOutputs(tx.outputs));
    appendLe(preimage, tx.lockTime, 4);
    appendLe(preimage, 1, 4);
    return doubleSha256(preimage);
}

} // namespace corvane
