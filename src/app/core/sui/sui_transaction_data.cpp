#include "core/sui/sui_transaction_data.h"

#include "core/crypto/hashes.h"
#include "core/encoding/hex_codec.h"
#include "core/multichain/base58_codec.h"
#include "utils/errors.h"

#include <optional>
#include <variant>

namespace corvane {

namespace {

[[noreturn]] void refuse(const QString& why)
{
    throw AppError(QStringLiteral("Sui transaction from the node does not match the transfer: ") + why);
}

class BcsReader {
public:
    explicit BcsReader(QByteArrayView bytes) : m_bytes(bytes) {}

    QByteArrayView take(qsizetype count)
    {
        if (count < 0 || m_bytes.size() - m_pos < count) refuse(QStringLiteral("truncated data"));
        const QByteArrayView part = m_bytes.sliced(m_pos, count);
        m_pos += count;
        return part;
    }
    quint8 u8() { return quint8(take(1)[0]); }
    quint16 u16() { return quint16(littleEndian(2)); }
    quint64 u64() { return littleEndian(8); }
    bool boolean()
    {
        const quint8 value = u8();
        if (value > 1) refuse(QStringLiteral("invalid boolean"));
        return value == 1;
    }
    quint64 uleb128()
    {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 byte = u8();
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
        refuse(QStringLiteral("invalid length"));
    }
    qsizetype length()
    {
        const quint64 value = uleb128();
        if (value > quint64(m_bytes.size() - m_pos)) refuse(QStringLiteral("truncated data"));
        return qsizetype(value);
    }
    QString address() { return HexCodec::encodePrefixed(take(32)); }
    bool atEnd() const { return m_pos == m_bytes.size(); }

private:
    quint64 littleEndian(int size)
    {
        const QByteArrayView part = take(size);
        quint64 value = 0;
        for (int i = size - 1; i >= 0; --i) value = (value << 8) | quint8(part[i]);
        return value;
    }
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

struct ObjectRef {
    QString id;
};

ObjectRef readObjectRef(BcsReader& r)
{
    ObjectRef ref{r.address()};
    r.u64();  // version
    const qsizetype digestSize = r.length();
    if (digestSize != 32) refuse(QStringLiteral("invalid object digest"));
    r.take(digestSize);
    return ref;
}

struct PureInput {
    QByteArray bytes;
};
struct ObjectInput {
    QString id;
};
using Input = std::variant<PureInput, ObjectInput>;

struct Argument {
    enum Kind { gasCoin, input, result, nestedResult } kind;
    quint16 index = 0;
    quint16 nested = 0;
};

Argument readArgument(BcsReader& r)
{
    switch (r.uleb128()) {
    case 0: return {Argument::gasCoin};
    case 1: return {Argument::input, r.u16()};
    case 2: return {Argument::result, r.u16()};
    case 3: {
        const quint16 index = r.u16();
        return {Argument::nestedResult, index, r.u16()};
    }
    default: refuse(QStringLiteral("unknown argument"));
    }
}

QList<Argument> readArguments(BcsReader& r)
{
    const qsizetype count = r.length();
    QList<Argument> args;
    for (qsizetype i = 0; i < count; ++i) args.append(readArgument(r));
    return args;
}

// What a value inside the transaction stands for while the commands are followed.
struct Value {
    enum Kind { sourceCoin, splitCoin, spent } kind;
    BigInt amount;  // of a split coin
};

} // namespace

QString SuiTransactionData::digestOf(QByteArrayView bytes)
{
    QByteArray message = QByteArrayLiteral("TransactionData::");
    message.append(bytes.data(), bytes.size());
    return Base58Codec::encode(blake2b256(message));
}

void SuiTransactionData::verifyPayment(QByteArrayView bytes, const SuiExpectedPayment& expected)
{
    BcsReader r(bytes);
    if (r.uleb128() != 0) refuse(QStringLiteral("unknown transaction version"));
    if (r.uleb128() != 0) refuse(QStringLiteral("not a programmable transaction"));

    QList<Input> inputs;
    const qsizetype inputCount = r.length();
    for (qsizetype i = 0; i < inputCount; ++i) {
        switch (r.uleb128()) {
        case 0: {
            const qsizetype size = r.length();
            inputs.append(PureInput{r.take(size).toByteArray()});
            break;
        }
        case 1: {
            if (r.uleb128() != 0) refuse(QStringLiteral("a shared or receiving object is used"));
            const ObjectRef ref = readObjectRef(r);
            if (!expected.spendableCoinIds.contains(ref.id)) refuse(QStringLiteral("a coin object that was not chosen"));
            inputs.append(ObjectInput{ref.id});
            break;
        }
        default: refuse(QStringLiteral("unknown input"));
        }
    }

    // Follows the commands: source coins (the gas coin, chosen coin objects) may be merged
    // and split; only split results may be transferred.
    QMap<int, Value> inputValues;
    for (int i = 0; i < inputs.size(); ++i) {
        if (std::holds_alternative<ObjectInput>(inputs[i])) inputValues.insert(i, Value{Value::sourceCoin, 0});
    }
    Value gas{Value::sourceCoin, 0};
    QList<QList<Value>> results;
    QMap<QString, BigInt> paid;

    auto valueOf = [&](const Argument& arg) -> Value& {
        switch (arg.kind) {
        case Argument::gasCoin: return gas;
        case Argument::input:
            if (!inputValues.contains(arg.index)) refuse(QStringLiteral("a plain value used as a coin"));
            return inputValues[arg.index];
        case Argument::result:
            if (arg.index >= results.size() || results[arg.index].size() != 1) refuse(QStringLiteral("invalid result"));
            return results[arg.index][0];
        case Argument::nestedResult:
            if (arg.index >= results.size() || arg.nested >= results[arg.index].size()) refuse(QStringLiteral("invalid result"));
            return results[arg.index][arg.nested];
        }
        refuse(QStringLiteral("invalid argument"));
    };
    auto pure = [&](const Argument& arg, qsizetype size) -> QByteArray {
        if (arg.kind != Argument::input || arg.index >= inputs.size()
            || !std::holds_alternative<PureInput>(inputs[arg.index]))
            refuse(QStringLiteral("a value that is not plain data"));
        const QByteArray value = std::get<PureInput>(inputs[arg.index]).bytes;
        if (value.size() != size) refuse(QStringLiteral("a plain value of the wrong size"));
        return value;
    };
    auto checkSource = [&](const Argument& arg) {
        // SUI is paid from the gas coin; another coin from its own objects, never from gas.
        const bool isGas = arg.kind == Argument::gasCoin;
        if (isGas != expected.payFromGas) refuse(QStringLiteral("the amount comes from another coin"));
        if (valueOf(arg).kind != Value::sourceCoin) refuse(QStringLiteral("a coin used twice"));
    };

    const qsizetype commandCount = r.length();
    for (qsizetype c = 0; c < commandCount; ++c) {
        switch (r.uleb128()) {
        case 1: {  // TransferObjects
            const QList<Argument> objects = readArguments(r);
            const Argument to = readArgument(r);
            const QString recipient = HexCodec::encodePrefixed(pure(to, 32));
            for (const Argument& arg : objects) {
                Value& value = valueOf(arg);
                if (value.kind != Value::splitCoin) refuse(QStringLiteral("a whole coin is transferred"));
                paid[recipient] += value.amount;
                value.kind = Value::spent;
            }
            results.append(QList<Value>{});
            break;
        }
        case 2: {  // SplitCoins
            const Argument coin = readArgument(r);
            checkSource(coin);
            const QList<Argument> amounts = readArguments(r);
            QList<Value> parts;
            for (const Argument& arg : amounts) {
                const QByteArray le = pure(arg, 8);
                quint64 amount = 0;
                for (int i = 7; i >= 0; --i) amount = (amount << 8) | quint8(le[i]);
                parts.append(Value{Value::splitCoin, BigInt(amount)});
            }
            results.append(parts);
            break;
        }
        case 3: {  // MergeCoins
            const Argument target = readArgument(r);
            checkSource(target);
            for (const Argument& arg : readArguments(r)) {
                if (arg.kind != Argument::input) refuse(QStringLiteral("an unexpected coin is merged"));
                Value& value = valueOf(arg);
                if (value.kind != Value::sourceCoin) refuse(QStringLiteral("a coin used twice"));
                value.kind = Value::spent;
            }
            results.append(QList<Value>{});
            break;
        }
        default: refuse(QStringLiteral("a command other than a payment"));
        }
    }

    const QString sender = r.address();
    if (sender != expected.sender.toLower()) refuse(QStringLiteral("another sender"));
    const qsizetype paymentCount = r.length();
    if (paymentCount == 0) refuse(QStringLiteral("no gas coin"));
    for (qsizetype i = 0; i < paymentCount; ++i) {
        const ObjectRef ref = readObjectRef(r);
        if (!expected.gasCoinIds.contains(ref.id)) refuse(QStringLiteral("gas paid with a coin that was not chosen"));
    }
    if (r.address() != expected.sender.toLower()) refuse(QStringLiteral("gas paid by another address"));
    r.u64();  // gas price: what is spent is bounded by the budget checked below
    if (r.u64() != expected.gasBudget) refuse(QStringLiteral("another gas budget"));
    switch (r.uleb128()) {
    case 0: break;
    case 1: r.u64(); break;
    default: refuse(QStringLiteral("unknown expiration"));
    }
    if (!r.atEnd()) refuse(QStringLiteral("trailing data"));

    const QString recipient = expected.recipient.toLower();
    if (paid.size() != 1 || !paid.contains(recipient)) refuse(QStringLiteral("another recipient"));
    if (paid.value(recipient) != expected.amount) refuse(QStringLiteral("another amount"));
}

} // namespace corvane
