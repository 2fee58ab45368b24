#include "core/sui/sui_transaction_service.h"

#include "core/encoding/base64_codec.h"
#include "core/sui/sui_asset_service.h"
#include "core/sui/sui_transaction_data.h"
#include "platform/clock.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

BigInt totalBalance(const QJsonObject& balance)
{
    const std::optional<BigInt> parsed = parseBigIntDecimal(balance.value(QStringLiteral("totalBalance")).toString());
    return parsed && *parsed >= 0 ? *parsed : BigInt(0);
}

QStringList coinIds(const QList<QJsonObject>& coins)
{
    QStringList ids;
    for (const QJsonObject& coin : coins) {
        const QString id = coin.value(QStringLiteral("coinObjectId")).toString();
        if (!id.isEmpty()) ids.append(id);
    }
    return ids;
}

QSet<QString> lowerSet(const QStringList& ids)
{
    QSet<QString> set;
    for (const QString& id : ids) set.insert(id.toLower());
    return set;
}

void checkAmount(const BigInt& amount)
{
    if (amount <= 0) throw AppError(QStringLiteral("Amount must be greater than 0"));
    // The transaction carries amounts as 64-bit integers.
    if (amount > BigInt(std::numeric_limits<quint64>::max())) throw RangeError(QStringLiteral("Amount is too large"));
}

QString statusOf(const QJsonObject& entry)
{
    const QString status = entry.value(QStringLiteral("effects")).toObject().value(QStringLiteral("status")).toObject()
                               .value(QStringLiteral("status")).toString();
    if (status == QLatin1String("success")) return QStringLiteral("confirmed");
    if (status == QLatin1String("failure")) return QStringLiteral("failed");
    return QStringLiteral("pending");
}

// Checks the node's bytes against the request and signs them; nothing is signed otherwise.
SuiSignedTransaction checkAndSign(const SuiWalletService& wallet, const QJsonObject& built,
                                  const SuiExpectedPayment& expected, const QString& privateKeyBase64)
{
    const QString txBytes = built.value(QStringLiteral("txBytes")).toString();
    if (txBytes.isEmpty()) throw AppError(QStringLiteral("Sui tx build failed: missing txBytes"));
    const std::optional<QByteArray> bytes = Base64Codec::tryDecode(txBytes);
    if (!bytes) throw AppError(QStringLiteral("Sui tx build failed: invalid txBytes"));
    SuiTransactionData::verifyPayment(*bytes, expected);
    const QString signature = wallet.signIntentMessageToSerializedSignature(privateKeyBase64, *bytes);
    return SuiSignedTransaction{txBytes, signature, SuiTransactionData::digestOf(*bytes)};
}

} // namespace

SuiTransactionService::SuiTransactionService(SuiRpcService rpc, SuiWalletService wallet)
    : m_rpc(std::move(rpc)), m_wallet(wallet)
{
}

QCoro::Task<SuiSignedTransaction> SuiTransactionService::prepareSuiTransfer(BigInt amountMist, QString fromAddress,
                                                                            QString privateKeyBase64,
                                                                            QString toAddress) const
{
    const SuiRpcService rpc = m_rpc;
    const SuiWalletService wallet = m_wallet;
    checkAmount(amountMist);
    const QString suiType = QString::fromLatin1(SuiAssetService::kSuiCoinType);
    const QJsonObject balance = co_await rpc.getBalance(fromAddress, suiType);
    if (totalBalance(balance) < amountMist) throw AppError(QStringLiteral("Insufficient SUI balance"));
    const QList<QJsonObject> coins = co_await rpc.getCoins(fromAddress, suiType);
    const QStringList ids = coinIds(coins);
    if (ids.isEmpty()) throw AppError(QStringLiteral("No spendable SUI coin objects found"));
    const QString amountText = toDecimalString(amountMist);
    const QString budget = QString::number(kSuiGasBudget);
    const QStringList recipients{toAddress};
    const QStringList amounts{amountText};
    const QJsonObject built = co_await rpc.buildPaySuiTransaction(fromAddress, ids, recipients, amounts, budget);
    SuiExpectedPayment expected;
    expected.sender = fromAddress;
    expected.recipient = toAddress;
    expected.amount = amountMist;
    expected.gasBudget = kSuiGasBudget;
    expected.spendableCoinIds = lowerSet(ids);
    expected.gasCoinIds = lowerSet(ids);
    expected.payFromGas = true;
    const SuiSignedTransaction signedTransaction = checkAndSign(wallet, built, expected, privateKeyBase64);
    co_return signedTransaction;
}

QCoro::Task<SuiSignedTransaction> SuiTransactionService::prepareCoinTransfer(BigInt amount, QString coinType,
                                                                             QString fromAddress,
                                                                             QString privateKeyBase64,
                                                                             QString toAddress) const
{
    const SuiRpcService rpc = m_rpc;
    const SuiWalletService wallet = m_wallet;
    checkAmount(amount);
    const QJsonObject balance = co_await rpc.getBalance(fromAddress, coinType);
    if (totalBalance(balance) < amount) {
        throw AppError(QStringLiteral("Insufficient balance for ") + coinType.split(QStringLiteral("::")).last());
    }
    const QList<QJsonObject> coins = co_await rpc.getCoins(fromAddress, coinType);
    const QStringList ids = coinIds(coins);
    if (ids.isEmpty()) throw AppError(QStringLiteral("No spendable coin objects found"));
    const QString suiType = QString::fromLatin1(SuiAssetService::kSuiCoinType);
    const QList<QJsonObject> suiCoins = co_await rpc.getCoins(fromAddress, suiType);
    const QStringList gasIds = coinIds(suiCoins);
    if (gasIds.isEmpty()) throw AppError(QStringLiteral("Insufficient SUI balance for gas"));
    const QString gasCoin = gasIds.first();
    const QString amountText = toDecimalString(amount);
    const QString budget = QString::number(kCoinGasBudget);
    const QStringList recipients{toAddress};
    const QStringList amounts{amountText};
    const QJsonObject built = co_await rpc.buildPayTransaction(fromAddress, ids, recipients, amounts, gasCoin, budget);
    SuiExpectedPayment expected;
    expected.sender = fromAddress;
    expected.recipient = toAddress;
    expected.amount = amount;
    expected.gasBudget = kCoinGasBudget;
    // The chosen objects are the node's own answer for this coin type; the bytes may spend
    // nothing else, so another coin cannot be paid in its place.
    expected.spendableCoinIds = lowerSet(ids);
    expected.gasCoinIds = lowerSet(QStringList(gasCoin));
    expected.payFromGas = false;
    const SuiSignedTransaction signedTransaction = checkAndSign(wallet, built, expected, privateKeyBase64);
    co_return signedTransaction;
}

QCoro::Task<QString> SuiTransactionService::submit(SuiSignedTransaction signedTransaction) const
{
    const SuiRpcService rpc = m_rpc;
    const QStringList signatures{signedTransaction.signatureBase64};
    const QString digest = signedTransaction.digest;
    std::exception_ptr failure;
    try {
        auto executeTransactionBlockTask = rpc.executeTransactionBlock(signedTransaction.txBytesBase64, signatures);
        const QJsonObject result = co_await std::move(executeTransactionBlockTask);
        const QString reported = result.value(QStringLiteral("digest")).toString();
        if (reported.isEmpty()) throw AppError(QStringLiteral("Sui execution returned empty digest"));
        if (reported != digest)
            throw StateError(QStringLiteral("The node executed transaction %1, not the signed transaction %2")
                                 .arg(reported, digest));
        co_return digest;
    } catch (const StateError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // An earlier execution of these bytes may have gone through with its answer lost.
    bool known = false;
    try {
        auto getTransactionBlockTask = rpc.getTransactionBlock(digest);
        const QJsonObject block = co_await std::move(getTransactionBlockTask);
        known = block.value(QStringLiteral("digest")).toString() == digest
                && block.value(QStringLiteral("effects")).isObject();
    } catch (...) {
    }
    if (known) co_return digest;
    std::rethrow_exception(failure);
}

QCoro::Task<NonEvmBroadcastAnswer> SuiTransactionService::broadcastOnce(SuiSignedTransaction signedTransaction) const
{
    SuiRpcService rpc = m_rpc;
    const QStringList signatures{signedTransaction.signatureBase64};
    const QString digest = signedTransaction.digest;
    auto executing = rpc.executeTransactionBlockOnce(signedTransaction.txBytesBase64, signatures);
    const HttpResponse response = co_await std::move(executing);
    NonEvmBroadcastAnswer answer = readBroadcastAnswer(response, digest);
    if (answer.kind == NonEvmBroadcastKind::unclear) rpc.rotateRpcEndpoint();
    co_return answer;
}

NonEvmBroadcastAnswer SuiTransactionService::readBroadcastAnswer(const HttpResponse& response, const QString& digest)
{
    if (std::optional<NonEvmBroadcastAnswer> transport = nonEvmBroadcastTransportAnswer(response, QStringLiteral("Sui")))
        return *transport;
    if (!response.ok())
        return NonEvmBroadcastAnswer::refused(QStringLiteral("Sui transaction rejected: HTTP ")
                                              + QString::number(response.status));
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) return NonEvmBroadcastAnswer::unclear(QStringLiteral("unreadable answer"));
    const QJsonObject reply = document.object();
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (!error.isUndefined() && !error.isNull()) {
        const QJsonObject object = error.toObject();
        const int code = object.value(QStringLiteral("code")).toInt();
        const QString message = object.value(QStringLiteral("message")).toString().left(300);
        const QString lower = message.toLower();
        // The node took the bytes and lost track of them (quorum driver time-out, internal
        // failure): they may still execute.
        if (code == -32603 || code == -32050 || lower.contains(QLatin1String("timed out"))
            || lower.contains(QLatin1String("timeout")))
            return NonEvmBroadcastAnswer::unclear(message);
        return NonEvmBroadcastAnswer::refused(QStringLiteral("Sui transaction rejected: ")
                                              + (message.isEmpty() ? QStringLiteral("unknown") : message));
    }
    const QString reported = reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("digest")).toString();
    if (reported.isEmpty() || reported != digest)
        return NonEvmBroadcastAnswer::unclear(QStringLiteral("answer names transaction ") + reported);
    return NonEvmBroadcastAnswer::accepted();
}

QCoro::Task<bool> SuiTransactionService::isKnown(QString digest) const
{
    const SuiRpcService rpc = m_rpc;
    bool known = false;
    try {
        auto looking = rpc.getTransactionBlock(digest);
        const QJsonObject block = co_await std::move(looking);
        known = block.value(QStringLiteral("digest")).toString() == digest
                && block.value(QStringLiteral("effects")).isObject();
    } catch (const std::exception&) {
        // "Could not find the referenced transaction" until the node has it; polled again.
        known = false;
    }
    co_return known;
}

QCoro::Task<SuiConfirmation> SuiTransactionService::waitForConfirmation(QString digest) const
{
    const SuiRpcService rpc = m_rpc;
    const auto interval = pollInterval;
    const auto pauseFn = pause;
    const qint64 deadline = Clock::instance().monotonicMs() + confirmationWindow.count();
    while (Clock::instance().monotonicMs() < deadline) {
        const QJsonObject block = co_await rpc.getTransactionBlock(digest);
        const QString status = statusOf(block);
        if (status == QLatin1String("confirmed")) co_return SuiConfirmation::confirmed;
        if (status == QLatin1String("failed")) co_return SuiConfirmation::failed;
        if (pauseFn) {
            co_await pauseFn(interval);
        } else {
            co_await QCoro::sleepFor(interval);
        }
    }
    co_return SuiConfirmation::pending;
}

QCoro::Task<QList<SuiTransactionModel>> SuiTransactionService::loadHistory(QString address) const
{
    const SuiRpcService rpc = m_rpc;
    const QList<QJsonObject> entries = co_await rpc.queryTransactionsByAddress(address, 30);
    QList<SuiTransactionModel> rows;
    for (const QJsonObject& entry : entries) {
        SuiTransactionModel row;
        row.digest = entry.value(QStringLiteral("digest")).toString();
        if (row.digest.isEmpty()) continue;
        row.status = statusOf(entry);
        row.kind = QStringLiteral("ProgrammableTransaction");
        const QJsonValue kind = entry.value(QStringLiteral("transaction")).toObject().value(QStringLiteral("data"))
                                    .toObject().value(QStringLiteral("transaction"));
        if (kind.isString() && !kind.toString().isEmpty()) row.kind = kind.toString();
        if (kind.isObject() && kind.toObject().value(QStringLiteral("kind")).isString()) {
            row.kind = kind.toObject().value(QStringLiteral("kind")).toString();
        }
        row.timestampMs = entry.value(QStringLiteral("timestampMs")).toString().toLongLong();
        const QJsonArray directions = entry.value(QStringLiteral("__directions")).toArray();
        row.isIncoming = directions.contains(QStringLiteral("in")) && !directions.contains(QStringLiteral("out"));
        for (const QJsonValue& change : entry.value(QStringLiteral("balanceChanges")).toArray()) {
            const QJsonObject object = change.toObject();
            const QString owner = object.value(QStringLiteral("owner")).toObject()
                                      .value(QStringLiteral("AddressOwner")).toString();
            if (owner.compare(address, Qt::CaseInsensitive) != 0) continue;
            const std::optional<BigInt> amount = parseBigIntDecimal(object.value(QStringLiteral("amount")).toString());
            if (!amount) continue;
            row.balanceChanges.append(
                SuiBalanceChangeModel{object.value(QStringLiteral("coinType")).toString(), *amount});
        }
        rows.append(row);
    }
    co_return rows;
}

} // namespace corvane
