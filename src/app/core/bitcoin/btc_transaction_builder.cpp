#include "core/bitcoin/btc_transaction_builder.h"

#include "core/crypto/hashes.h"
#include "core/crypto/secp256k1.h"
#include "core/crypto/secret_bytes.h"
#include "core/encoding/hex_codec.h"
#include "core/encoding/segwit_address_codec.h"
#include "core/multichain/base58_codec.h"
#include "utils/errors.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvane {

namespace {

qint64 compactSizeLength(qint64 n)
{
    return n < 253 ? 1 : n <= 0xFFFF ? 3 : n <= 0xFFFFFFFFLL ? 5 : 9;
}

// Bytes of one serialised output paying `script`.
qint64 outputBytes(const QByteArray& script)
{
    return 8 + compactSizeLength(script.size()) + script.size();
}

// An upper bound of the signed transaction's virtual size: its weight (4 per byte outside
// the witness, 1 inside) divided by 4 and rounded up, so the fee never pays below the rate.
// The segwit overhead is 10.5 vbytes (the marker and flag weigh 2); a P2WPKH input weighs at
// most 272 (41 bytes plus a witness of a 72-byte signature and a 33-byte key). The outputs
// count at their real sizes: a taproot recipient is 12 bytes larger than a P2WPKH one.
qint64 estimateVbytes(qint64 inputs, qint64 outputCount, qint64 outputsSize)
{
    const qint64 baseBytes = 4 + compactSizeLength(inputs) + compactSizeLength(outputCount) + outputsSize + 4;
    const qint64 weight = 4 * baseBytes + 2 + 272 * inputs;
    return (weight + 3) / 4;
}

std::optional<SegwitAddress> decodeSegwit(const QString& address)
{
    const QString lower = address.toLower();
    const QStringView hrp = lower.startsWith(QLatin1String("tb1")) ? QStringView(u"tb") : QStringView(u"bc");
    return SegwitAddressCodec::decode(hrp, address);
}

SecretBytes privateKeyBytes(const QString& text)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString digits = text.startsWith(QLatin1String("0x")) ? text.mid(2) : text;
    if (!hex64.match(digits).hasMatch()) throw FormatError(QStringLiteral("Invalid private key format"));
    return SecretBytes::adopt(HexCodec::decode(digits));
}

QByteArray internalTxid(const QString& txid)
{
    const std::optional<QByteArray> bytes = HexCodec::tryDecode(txid);
    if (!bytes || bytes->size() != 32 || txid.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        throw FormatError(QStringLiteral("Invalid UTXO txid"));
    QByteArray reversed = *bytes;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

} // namespace

QByteArray BtcTransactionBuilder::scriptPubKeyFromAddress(const QString& rawAddress)
{
    const QString address = rawAddress.trimmed();
    if (address.isEmpty()) throw FormatError(QStringLiteral("Output address is empty"));
    const QString lower = address.toLower();
    if (lower.startsWith(QLatin1String("bc1")) || lower.startsWith(QLatin1String("tb1"))) {
        // The codec checks bech32 for version 0 and bech32m for later versions, so a
        // taproot recipient is paid rather than refused on a checksum it never used.
        const std::optional<SegwitAddress> segwit = decodeSegwit(address);
        if (!segwit) throw FormatError(QStringLiteral("Invalid BTC segwit address"));
        QByteArray script;
        script.append(static_cast<char>(segwit->version == 0 ? 0x00 : 0x50 + segwit->version));
        script.append(static_cast<char>(segwit->program.size()));
        script += segwit->program;
        return script;
    }
    const std::optional<QByteArray> decoded = Base58Codec::decode(address, Base58Codec::kMaxKeyOrAddressLength);
    if (!decoded || decoded->size() < 25) throw FormatError(QStringLiteral("Invalid BTC base58 address"));
    const QByteArray payload = decoded->left(decoded->size() - 4);
    if (doubleSha256(payload).left(4) != decoded->right(4))
        throw FormatError(QStringLiteral("Invalid BTC address checksum"));
    if (payload.size() != 21) throw FormatError(QStringLiteral("Unsupported BTC address payload"));
    const quint8 version = static_cast<quint8>(payload.at(0));
    const QByteArray hash = payload.mid(1);
    if (version == 0 || version == 111) return QByteArray("\x76\xA9\x14", 3) + hash + QByteArray("\x88\xAC", 2);
    if (version == 5 || version == 196) return QByteArray("\xA9\x14", 2) + hash + QByteArray("\x87", 1);
    throw FormatError(QStringLiteral("Unsupported BTC address version"));
}

qint64 BtcTransactionBuilder::dustThresholdSats(const QByteArray& script)
{
    // Bitcoin Core's rule at its default dust relay fee of 3 sat/vB: an output is dust when
    // spending it would cost more than it holds. Spending a witness output costs 67 vbytes,
    // any other 148.
    const bool witnessProgram = script.size() >= 4 && script.size() <= 42
                                && (script.at(0) == 0x00 || (script.at(0) >= 0x51 && script.at(0) <= 0x60))
                                && script.at(1) == script.size() - 2;
    const qint64 spendBytes = witnessProgram ? 67 : 148;
    return 3 * (outputBytes(script) + spendBytes);
}

void BtcTransactionBuilder::checkAboveDust(const QByteArray& script, qint64 amountSats)
{
    const qint64 threshold = dustThresholdSats(script);
    if (amountSats < threshold)
        throw InvalidArgumentError(
            QStringLiteral("Amount is below the network's dust limit of %1 sats for this address type").arg(threshold));
}

BtcTransferPlanModel BtcTransactionBuilder::planTransfer(qint64 amountSats, const QString& changeAddress,
                                                         qint64 feeRate, const QString& fromAddress,
                                                         const QList<BtcUtxoModel>& candidates,
                                                         const QString& recipientAddress) const
{
    if (amountSats < 1) throw InvalidArgumentError(QStringLiteral("Amount must be greater than 0"));
    if (feeRate < 1) throw InvalidArgumentError(QStringLiteral("Fee rate must be greater than 0"));
    if (candidates.isEmpty()) throw InvalidArgumentError(QStringLiteral("No spendable UTXOs available"));
    // A recipient no output can be written for is refused before anything is selected or
    // signed, with the address's own reason.
    const QByteArray recipientScript = scriptPubKeyFromAddress(recipientAddress);
    checkAboveDust(recipientScript, amountSats);
    // The estimate always counts a change output, as if change were made; when the change
    // address cannot be paid the plan fails below, once change turns out to be needed.
    QByteArray changeScript;
    try {
        changeScript = scriptPubKeyFromAddress(changeAddress);
    } catch (const AppError&) {
        changeScript = QByteArray(22, '\0');
    }
    const qint64 outputsSize = outputBytes(recipientScript) + outputBytes(changeScript);

    QList<BtcUtxoModel> confirmed;
    QList<BtcUtxoModel> unconfirmed;
    for (const BtcUtxoModel& utxo : candidates) {
        if (utxo.valueSats < 0) throw RangeError(QStringLiteral("Invalid UTXO value"));
        (utxo.confirmations > 0 ? confirmed : unconfirmed).append(utxo);
    }
    const auto ascending = [](const BtcUtxoModel& a, const BtcUtxoModel& b) { return a.valueSats < b.valueSats; };
    std::stable_sort(confirmed.begin(), confirmed.end(), ascending);
    std::stable_sort(unconfirmed.begin(), unconfirmed.end(), ascending);
    const QList<BtcUtxoModel> order = confirmed + unconfirmed;

    BtcTransferPlanModel plan;
    plan.fromAddress = fromAddress;
    plan.amountSats = amountSats;
    plan.feeRateSatPerVb = feeRate;
    qint64 total = 0;
    bool covered = false;
    qint64 fee = 0;
    qint64 change = 0;
    for (const BtcUtxoModel& utxo : order) {
        if (utxo.confirmations < 1) plan.usesUnconfirmed = true;
        plan.inputs.append(utxo);
        if (__builtin_add_overflow(total, utxo.valueSats, &total))
            throw RangeError(QStringLiteral("Invalid UTXO value"));
        // A fee that does not fit 64 bits can never be paid: keep walking to fail cleanly.
        if (__builtin_mul_overflow(feeRate, estimateVbytes(plan.inputs.size(), 2, outputsSize), &fee)) continue;
        if (__builtin_sub_overflow(total, amountSats, &change) || __builtin_sub_overflow(change, fee, &change)) continue;
        if (change >= 0) {
            covered = true;
            break;
        }
    }
    if (!covered) throw InvalidArgumentError(QStringLiteral("Insufficient BTC funds for amount + network fee"));
    if (change > 0 && change < kDustLimitSats) {
        fee = total - amountSats;
        change = 0;
    }
    plan.feeSats = fee;
    plan.outputs.append(BtcTransferOutput{recipientAddress, amountSats});
    if (change > 0) {
        scriptPubKeyFromAddress(changeAddress);
        plan.outputs.append(BtcTransferOutput{changeAddress, change});
    }
    return plan;
}

qint64 BtcTransactionBuilder::maxSendableSats(const QList<BtcUtxoModel>& candidates, qint64 feeRate,
                                             const QString& changeAddress, const QString& recipientAddress)
{
    if (candidates.isEmpty()) return 0;
    const auto scriptOr = [](const QString& address) {
        try {
            return scriptPubKeyFromAddress(address);
        } catch (const AppError&) {
            return QByteArray(22, '\0');
        }
    };
    const qint64 outputsSize = outputBytes(scriptOr(recipientAddress)) + outputBytes(scriptOr(changeAddress));
    qint64 total = 0;
    for (const BtcUtxoModel& utxo : candidates) {
        if (utxo.valueSats > 0 && __builtin_add_overflow(total, utxo.valueSats, &total)) return 0;
    }
    qint64 fee = 0;
    if (__builtin_mul_overflow(std::max<qint64>(feeRate, 1), estimateVbytes(candidates.size(), 2, outputsSize), &fee))
        return 0;
    return std::max<qint64>(0, total - fee);
}

BtcSignedTransaction BtcTransactionBuilder::buildSignedTransaction(const QString& privateKeyText,
                                                                   const BtcTransferPlanModel& plan)
{
    const SecretBytes key = privateKeyBytes(privateKeyText);
    const QByteArray publicKey = Secp256k1::publicKey(key, true);

    const std::optional<SegwitAddress> sender = decodeSegwit(plan.fromAddress.trimmed());
    if (!sender || sender->version != 0 || sender->program.size() != 20)
        throw FormatError(QStringLiteral("Only P2WPKH source addresses are supported"));
    const QByteArray scriptCode = QByteArray("\x76\xA9\x14", 3) + sender->program + QByteArray("\x88\xAC", 2);

    if (plan.inputs.isEmpty()) throw InvalidArgumentError(QStringLiteral("No spendable UTXOs available"));
    if (plan.outputs.isEmpty()) throw InvalidArgumentError(QStringLiteral("Output address is empty"));
    qint64 spent = 0;
    qint64 paid = 0;
    for (const BtcUtxoModel& utxo : plan.inputs)
        if (utxo.valueSats < 0 || __builtin_add_overflow(spent, utxo.valueSats, &spent))
            throw RangeError(QStringLiteral("Invalid UTXO value"));
    for (const BtcTransferOutput& output : plan.outputs)
        if (output.amountSats < 0 || __builtin_add_overflow(paid, output.amountSats, &paid))
            throw RangeError(QStringLiteral("Invalid output amount"));
    // The network would refuse it anyway; refusing here keeps a muddled plan from being signed.
    if (paid > spent) throw InvalidArgumentError(QStringLiteral("Insufficient BTC funds for amount + network fee"));

    BtcRawTransaction tx;
    tx.version = 2;
    tx.lockTime = 0;
    for (const BtcTransferOutput& output : plan.outputs) {
        const QByteArray script = scriptPubKeyFromAddress(output.address);
        checkAboveDust(script, output.amountSats);
        tx.outputs.append(BtcRawOutput{output.amountSats, script});
    }
    for (const BtcUtxoModel& utxo : plan.inputs) {
        if (utxo.vout < 0) throw RangeError(QStringLiteral("Invalid UTXO index"));
        BtcRawInput input;
        input.prevTxidInternal = internalTxid(utxo.txid);
        input.vout = static_cast<quint32>(utxo.vout);
        input.sequence = kRbfSequence;
        tx.inputs.append(input);
    }
    for (qsizetype i = 0; i < tx.inputs.size(); ++i) {
        const QByteArray digest =
            BtcTransactionEncoding::segwitV0SighashAll(tx, i, scriptCode, plan.inputs.at(i).valueSats);
        const RecoverableSignature signature = Secp256k1::sign(digest, key);
        QByteArray der = Secp256k1::toDer(signature.compact());
        der.append('\x01');
        tx.inputs[i].witness = {der, publicKey};
    }
    return BtcSignedTransaction{HexCodec::encode(BtcTransactionEncoding::serialize(tx)),
                                BtcTransactionEncoding::txid(tx)};
}

QString BtcTransactionBuilder::buildSignedTransactionHex(const QString& privateKeyText,
                                                         const BtcTransferPlanModel& plan)
{
    return buildSignedTransaction(privateKeyText, plan).hex;
}

} // namespace corvane
