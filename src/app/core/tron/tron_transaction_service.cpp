#include "core/tron/tron_transaction_service.h"

#include "core/crypto/hashes.h"
#include "core/crypto/secp256k1.h"
#include "core/crypto/secret_bytes.h"
#include "core/encoding/hex_codec.h"
#include "core/tron/tron_address_codec.h"
#include "core/tron/tron_raw_transaction.h"
#include "core/tron/tron_wallet_service.h"
#include "platform/clock.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <limits>

namespace corvane {

namespace {

// Selector of transfer(address,uint256): the first 4 bytes of its Keccak-256.
const QByteArray kTransferSelector = QByteArray::fromHex("a9059cbb");

bool isHexKey(QStringView text)
{
    if (text.size() != 64) return false;
    for (const QChar c : text) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return false;
    }
    return true;
}

SecretBytes privateKeyFromText(QStringView text)
{
    const QStringView hex = text.startsWith(u"0x") ? text.sliced(2) : text;
    if (!isHexKey(hex)) throw AppError(QStringLiteral("Invalid Tron private key format"));
    QByteArray latin = hex.toLatin1();
    SecretBytes key = SecretBytes::adopt(QByteArray::fromHex(latin));
    latin.fill('\0');
    return key;
}

// A key of another account would sign a transfer the node rejects only after the broadcast.
void checkKeyOwnsAddress(QStringView privateKeyText, const QByteArray& owner)
{
    const SecretBytes key = privateKeyFromText(privateKeyText);
    if (!Secp256k1::isValidPrivateKey(key)) throw RangeError(QStringLiteral("Private key is out of range"));
    if (TronAddressCodec::decode(TronWalletService::addressFromPrivateKey(key)) != owner)
        throw StateError(QStringLiteral("The private key does not belong to the sending address"));
}

[[noreturn]] void mismatch(const QString& what)
{
    throw StateError(QStringLiteral("The node built a transaction that does not match the request (%1); it was not signed").arg(what));
}

QByteArray rawBytesOf(const QJsonObject& transaction)
{
    const QString rawHex = transaction.value(QStringLiteral("raw_data_hex")).toString();
    if (rawHex.isEmpty()) throw AppError(QStringLiteral("Transaction missing raw_data_hex"));
    const std::optional<QByteArray> raw = HexCodec::tryDecode(rawHex);
    if (!raw) throw FormatError(QStringLiteral("Transaction raw_data_hex is not hex"));
    return *raw;
}

// The single contract of a node-built transfer, after the id check.
TronRawTransaction::Contract onlyContract(const QJsonObject& transaction, int expectedType)
{
    const TronRawTransaction raw = TronRawTransaction::decode(rawBytesOf(transaction));
    if (raw.contracts.size() != 1) mismatch(QStringLiteral("contract count"));
    const TronRawTransaction::Contract& contract = raw.contracts.first();
    if (contract.type != expectedType) mismatch(QStringLiteral("contract type"));
    return contract;
}

void checkTrxTransfer(const QJsonObject& transaction, const QByteArray& owner, const QByteArray& to, qint64 amount)
{
    const TronRawTransaction::Contract c = onlyContract(transaction, TronRawTransaction::kTransferContract);
    if (c.ownerAddress != owner) mismatch(QStringLiteral("sender"));
    if (c.toAddress != to) mismatch(QStringLiteral("recipient"));
    if (!c.amount || *c.amount != static_cast<quint64>(amount)) mismatch(QStringLiteral("amount"));
}

void checkTrc20Transfer(const QJsonObject& transaction, const QByteArray& owner, const QByteArray& token,
                        const QByteArray& callData)
{
    const TronRawTransaction raw = TronRawTransaction::decode(rawBytesOf(transaction));
    const TronRawTransaction::Contract c = onlyContract(transaction, TronRawTransaction::kTriggerSmartContract);
    if (c.ownerAddress != owner) mismatch(QStringLiteral("sender"));
    if (c.contractAddress != token) mismatch(QStringLiteral("token contract"));
    if (c.callValue != 0 || c.callTokenValue != 0 || c.hasTokenId) mismatch(QStringLiteral("value sent along"));
    if (c.data != callData) mismatch(QStringLiteral("call data"));
    if (raw.feeLimit > static_cast<quint64>(TronRpcService::kTrc20FeeLimitSun)) mismatch(QStringLiteral("fee limit"));
}

QString textOf(const QJsonValue& value);

// Nodes hex-encode the refusal's text; a message that is not hex is kept as it came.
QString readableMessage(const QString& message)
{
    static const QRegularExpression hexText(QStringLiteral("^(?:[0-9a-fA-F]{2}){1,256}$"));
    if (!hexText.match(message).hasMatch()) return message.left(300);
    const QString decoded = QString::fromUtf8(QByteArray::fromHex(message.toLatin1()));
    for (const QChar c : decoded)
        if (!c.isPrint()) return message.left(300);
    return decoded;
}

QString textOf(const QJsonValue& value)
{
    if (value.isString()) return value.toString();
    if (value.isDouble()) return QString::number(value.toInteger());
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

} // namespace

TronTransactionService::TronTransactionService(TronRpcService rpc) : m_rpc(std::move(rpc)) {}

QJsonObject TronTransactionService::signTransaction(QStringView privateKeyText, const QJsonObject& transaction)
{
    const QByteArray raw = rawBytesOf(transaction);
    const QByteArray digest = sha256(raw);
    const SecretBytes key = privateKeyFromText(privateKeyText);
    const QJsonValue txId = transaction.value(QStringLiteral("txID"));
    // The id is what the wallet reports and tracks; it must name the bytes signed.
    if (!txId.isUndefined() && txId.toString().compare(HexCodec::encode(digest), Qt::CaseInsensitive) != 0)
        throw StateError(QStringLiteral("Transaction txID does not match raw_data_hex"));
    const RecoverableSignature signature = Secp256k1::sign(digest, key);
    QByteArray encoded = signature.r + signature.s;
    encoded.append(static_cast<char>(signature.recoveryId));

    QJsonArray signatures;
    for (const QJsonValue& previous : transaction.value(QStringLiteral("signature")).toArray())
        signatures.append(textOf(previous));
    signatures.append(HexCodec::encode(encoded));
    QJsonObject signedTx = transaction;
    signedTx.insert(QStringLiteral("signature"), signatures);
    return signedTx;
}

QString TronTransactionService::encodeTrc20TransferParameter(const BigInt& amount, QStringView recipient)
{
    if (amount < 0 || amount >= (BigInt(1) << 256)) throw RangeError(QStringLiteral("TRC20 amount is out of range"));
    const QString account = TronAddressCodec::accountIdHex(recipient);
    const QString amountHex = toHexString(amount);
    return account.rightJustified(64, u'0') + amountHex.rightJustified(64, u'0');
}

QCoro::Task<TronSignedTransaction> TronTransactionService::prepareTrxTransfer(BigInt amountSun, QString fromAddress,
                                                                             QString privateKeyText, QString toAddress)
{
    if (amountSun <= 0 || amountSun > std::numeric_limits<qint64>::max())
        throw RangeError(QStringLiteral("TRX amount must be between 1 and 9223372036854775807 sun"));
    const qint64 amount = static_cast<qint64>(amountSun);
    const QByteArray owner = TronAddressCodec::decode(fromAddress);
    const QByteArray to = TronAddressCodec::decode(toAddress);
    // The key is checked before the node is asked for anything.
    checkKeyOwnsAddress(privateKeyText, owner);

    const QJsonObject unsignedTx = co_await m_rpc.createTrxTransferTransaction(amount, fromAddress, toAddress);
    checkTrxTransfer(unsignedTx, owner, to, amount);
    const TronSignedTransaction signedTx = signOnce(privateKeyText, unsignedTx, TransferKind::trx);
    privateKeyText.fill(QLatin1Char('0'));
    co_return signedTx;
}

QCoro::Task<TronSignedTransaction> TronTransactionService::prepareTrc20Transfer(BigInt amount, QString contractAddress,
                                                                               QString fromAddress,
                                                                               QString privateKeyText,
                                                                               QString toAddress)
{
    if (amount <= 0) throw RangeError(QStringLiteral("TRC20 amount must be greater than zero"));
    const QString parameter = encodeTrc20TransferParameter(amount, toAddress);
    const QByteArray owner = TronAddressCodec::decode(fromAddress);
    const QByteArray token = TronAddressCodec::decode(contractAddress);
    checkKeyOwnsAddress(privateKeyText, owner);

    const QJsonObject answer = co_await m_rpc.triggerTrc20Transfer(contractAddress, parameter, fromAddress);
    const QJsonValue transaction = answer.value(QStringLiteral("transaction"));
    if (!transaction.isObject()) throw AppError(QStringLiteral("TRC20 trigger response missing transaction payload"));
    const QJsonObject unsignedTx = transaction.toObject();
    checkTrc20Transfer(unsignedTx, owner, token, kTransferSelector + QByteArray::fromHex(parameter.toLatin1()));
    const TronSignedTransaction signedTx = signOnce(privateKeyText, unsignedTx, TransferKind::trc20);
    privateKeyText.fill(QLatin1Char('0'));
    co_return signedTx;
}

QCoro::Task<QString> TronTransactionService::submit(TronSignedTransaction signedTransaction)
{
    const QString label = signedTransaction.kind == TransferKind::trx ? QStringLiteral("TRX") : QStringLiteral("TRC20");
    const QString txid = signedTransaction.txid;
    std::exception_ptr failure;
    try {
        auto broadcastTransactionTask = m_rpc.broadcastTransaction(signedTransaction.transaction);
        const QJsonObject answer = co_await std::move(broadcastTransactionTask);
        // A repeated broadcast of bytes the node already holds is that same transfer, accepted.
        const bool duplicate = answer.value(QStringLiteral("code")).toString() == QLatin1String("DUP_TRANSACTION_ERROR");
        if (answer.value(QStringLiteral("result")).toBool() || duplicate) {
            const QString reported = textOf(answer.value(QStringLiteral("txid")));
            if (!reported.isEmpty() && reported.compare(txid, Qt::CaseInsensitive) != 0)
                throw StateError(QStringLiteral("The node accepted the %1 broadcast under transaction id %2, not the "
                                                "id %3 of the signed transaction")
                                     .arg(label, reported, txid));
            co_return txid;
        }
        QString message = textOf(answer.value(QStringLiteral("message")));
        if (message.isEmpty()) message = QStringLiteral("unknown");
        throw AppError(label + QStringLiteral(" broadcast rejected: ") + message);
    } catch (const StateError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // An earlier broadcast of these bytes may have landed: a refusal now (expired, a
    // duplicate the node words differently) or a lost answer is settled by the id.
    bool known = false;
    try {
        auto getTransactionInfoByIdTask = m_rpc.getTransactionInfoById(txid);
        const std::optional<QJsonObject> info = co_await std::move(getTransactionInfoByIdTask);
        known = info && !info->isEmpty()
                && textOf(info->value(QStringLiteral("id"))).compare(txid, Qt::CaseInsensitive) == 0;
    } catch (...) {
    }
    if (known) co_return txid;
    std::rethrow_exception(failure);
}

QCoro::Task<NonEvmBroadcastAnswer> TronTransactionService::broadcastOnce(TronSignedTransaction signedTransaction)
{
    const QString label = signedTransaction.kind == TransferKind::trx ? QStringLiteral("TRX") : QStringLiteral("TRC20");
    const QString txid = signedTransaction.txid;
    const QByteArray body = QJsonDocument(signedTransaction.transaction).toJson(QJsonDocument::Compact);
    auto posting = m_rpc.postOnce(QStringLiteral("/wallet/broadcasttransaction"), body);
    const HttpResponse response = co_await std::move(posting);
    NonEvmBroadcastAnswer answer = readBroadcastAnswer(response, label, txid);
    if (answer.kind == NonEvmBroadcastKind::unclear) m_rpc.rotateRpcEndpoint();
    co_return answer;
}

NonEvmBroadcastAnswer TronTransactionService::readBroadcastAnswer(const HttpResponse& response, const QString& label,
                                                                 const QString& txid)
{
    if (std::optional<NonEvmBroadcastAnswer> transport = nonEvmBroadcastTransportAnswer(response, QStringLiteral("Tron")))
        return *transport;
    if (!response.ok())
        return NonEvmBroadcastAnswer::refused(label + QStringLiteral(" broadcast rejected: HTTP ")
                                              + QString::number(response.status));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (!document.isObject()) return NonEvmBroadcastAnswer::unclear(QStringLiteral("unreadable answer"));
    const QJsonObject answer = document.object();
    const QString code = textOf(answer.value(QStringLiteral("code")));
    const bool duplicate = code == QLatin1String("DUP_TRANSACTION_ERROR");
    if (answer.value(QStringLiteral("result")).toBool() || duplicate) {
        const QString reported = textOf(answer.value(QStringLiteral("txid")));
        // Another id is not these bytes being taken; what happened to ours is for the lookup.
        if (!reported.isEmpty() && reported.compare(txid, Qt::CaseInsensitive) != 0)
            return NonEvmBroadcastAnswer::unclear(QStringLiteral("answer names transaction ") + reported);
        return NonEvmBroadcastAnswer::accepted();
    }
    if (code.isEmpty()) return NonEvmBroadcastAnswer::unclear(QStringLiteral("answer without a result"));
    QString message = readableMessage(textOf(answer.value(QStringLiteral("message"))));
    if (message.isEmpty()) message = code;
    return NonEvmBroadcastAnswer::refused(label + QStringLiteral(" broadcast rejected: ") + message);
}

QCoro::Task<bool> TronTransactionService::isKnown(QString txid)
{
    bool known = false;
    try {
        auto looking = m_rpc.getTransactionInfoById(txid);
        const std::optional<QJsonObject> info = co_await std::move(looking);
        known = info && textOf(info->value(QStringLiteral("id"))).compare(txid, Qt::CaseInsensitive) == 0;
    } catch (const std::exception&) {
        // Not known yet, as far as this poll can tell; the caller polls again.
        known = false;
    }
    co_return known;
}

TronSignedTransaction TronTransactionService::signOnce(const QString& privateKeyText, const QJsonObject& transaction,
                                                       TransferKind kind)
{
    const QJsonObject signedTx = signTransaction(privateKeyText, transaction);
    return TronSignedTransaction{signedTx, HexCodec::encode(sha256(rawBytesOf(transaction))), kind};
}

QCoro::Task<TronConfirmation> TronTransactionService::waitForConfirmation(QString txid)
{
    // An interval, so the monotonic clock: a wall-clock jump must not end or stretch the wait.
    const qint64 deadline = Clock::instance().monotonicMs() + m_confirmationTimeout.count();
    while (Clock::instance().monotonicMs() < deadline) {
        const std::optional<QJsonObject> info = co_await m_rpc.getTransactionInfoById(txid);
        if (info && !info->isEmpty() && info->value(QStringLiteral("receipt")).isObject()) {
            // The info's own result is set only when execution failed, whatever the receipt's.
            if (textOf(info->value(QStringLiteral("result"))).toUpper() == QLatin1String("FAILED"))
                co_return TronConfirmation::failed;
            const QJsonValue result = info->value(QStringLiteral("receipt")).toObject().value(QStringLiteral("result"));
            if (result.isUndefined()) co_return TronConfirmation::confirmed;
            const QString text = textOf(result).toUpper();
            if (text == QLatin1String("SUCCESS")) co_return TronConfirmation::confirmed;
            if (text == QLatin1String("FAILED") || text == QLatin1String("REVERT")) co_return TronConfirmation::failed;
        }
        co_await QCoro::sleepFor(m_pollInterval);
    }
    co_return TronConfirmation::pending;
}

TronTransactionModel TronTransactionService::mapTx(const QJsonObject& tx)
{
    TronTransactionModel row;
    row.txID = textOf(tx.value(QStringLiteral("txID")));
    const QJsonArray contracts = tx.value(QStringLiteral("raw_data")).toObject().value(QStringLiteral("contract")).toArray();
    const QJsonValue type = contracts.isEmpty() ? QJsonValue() : contracts.first().toObject().value(QStringLiteral("type"));
    row.type = type.isUndefined() || type.isNull() ? QStringLiteral("Unknown") : textOf(type);
    if (row.type.isEmpty()) row.type = QStringLiteral("Unknown");
    QString result = QStringLiteral("SUCCESS");
    const QJsonArray ret = tx.value(QStringLiteral("ret")).toArray();
    if (!ret.isEmpty() && ret.first().isObject()) {
        const QJsonValue contractRet = ret.first().toObject().value(QStringLiteral("contractRet"));
        if (!contractRet.isUndefined() && !contractRet.isNull()) result = textOf(contractRet);
    }
    row.status = result.toUpper() == QLatin1String("SUCCESS") ? QStringLiteral("confirmed") : QStringLiteral("failed");
    return row;
}

QCoro::Task<QList<TronTransactionModel>> TronTransactionService::loadHistory(QString address)
{
    const QList<QJsonObject> transactions = co_await m_rpc.getTransactions(address, 30);
    QList<TronTransactionModel> rows;
    rows.reserve(transactions.size());
    for (const QJsonObject& tx : transactions) rows.append(mapTx(tx));
    co_return rows;
}

} // namespace corvane
