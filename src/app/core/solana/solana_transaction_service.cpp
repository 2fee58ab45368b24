#include "core/solana/solana_transaction_service.h"

#include "core/crypto/ed25519.h"
#include "core/crypto/secret_bytes.h"
#include "core/encoding/base64_codec.h"
#include "core/multichain/base58_codec.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "platform/clock.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

constexpr int kSendRounds = 3;
constexpr int kHistoryLimit = 30;

bool anyNodeErrorContains(const SolanaRpcError& error, std::initializer_list<const char*> phrases)
{
    for (const QString& message : error.nodeErrors()) {
        const QString lower = message.toLower();
        for (const char* phrase : phrases)
            if (lower.contains(QLatin1String(phrase))) return true;
    }
    return false;
}

// True when a node refused every attempt with one of `phrases`: none of them took the
// transaction, so it cannot land through this send.
bool everyNodeRefusedWith(const SolanaRpcError& error, std::initializer_list<const char*> phrases)
{
    if (error.nodeErrors().isEmpty()) return false;
    for (const QString& message : error.nodeErrors()) {
        const QString lower = message.toLower();
        bool matched = false;
        for (const char* phrase : phrases) matched = matched || lower.contains(QLatin1String(phrase));
        if (!matched) return false;
    }
    return true;
}

bool everyAttemptAnsweredByNode(const SolanaRpcError& error)
{
    if (error.nodeErrors().isEmpty()) return false;
    for (const QString& message : error.nodeErrors())
        if (message.isEmpty()) return false;
    return true;
}

constexpr std::initializer_list<const char*> kExpiredBlockhash{"blockhash not found", "block height exceeded"};
constexpr std::initializer_list<const char*> kAlreadyLanded{"already been processed", "already processed"};

// The private key as a wiping buffer; "Invalid private key" unless it is a 32-byte seed.
SecretBytes decodeSeed(const QString& privateKeyBase58)
{
    SecretBytes seed = SecretBytes::adopt(
        Base58Codec::decodeOrThrow(privateKeyBase58.trimmed(), Base58Codec::kMaxKeyOrAddressLength));
    if (seed.size() != Ed25519::kSeedSize) throw InvalidArgumentError(QStringLiteral("Invalid private key"));
    return seed;
}

QString transactionSignature(const QString& transactionBase64)
{
    const QByteArray bytes = Base64Codec::decode(transactionBase64);
    const SolanaShortVecResult count = SolanaMessageBuilder::decodeShortVec(bytes);
    return Base58Codec::encode(QByteArrayView(bytes).sliced(count.length, Ed25519::kSignatureSize));
}

} // namespace

QCoro::Task<qint64> SolanaTransactionService::fetchDynamicPriorityFee(QStringList accounts)
{
    const qint64 now = Clock::instance().monotonicMs();
    if (m_priorityFeeFetchedAtMs && now - *m_priorityFeeFetchedAtMs < priorityFeeCacheTtl.count())
        co_return m_cachedPriorityFee;
    const qint64 fee = co_await m_rpc.getRecentPrioritizationFees(accounts);
    m_cachedPriorityFee = fee;
    m_priorityFeeFetchedAtMs = now;
    co_return fee;
}

QCoro::Task<bool> SolanaTransactionService::blockhashProvenExpired(SolanaBlockhash blockhash)
{
    // Finalized facts only: a lagging node knows a lower height, or refuses to judge a
    // blockhash newer than its bank, so neither can make an unexpired blockhash look expired.
    const QStringList urls = m_rpc.rpcUrls();
    for (const QString& url : urls) {
        if (blockhash.lastValidBlockHeight) {
            try {
                QCoro::Task<qint64> heightTask = m_rpc.getFinalizedBlockHeightAt(url);
                const qint64 height = co_await std::move(heightTask);
                if (height > *blockhash.lastValidBlockHeight) co_return true;
            } catch (const AppError&) {
            }
        }
        try {
            QCoro::Task<bool> validTask = m_rpc.isBlockhashValidAt(url, blockhash.blockhash, blockhash.contextSlot);
            const bool valid = co_await std::move(validTask);
            if (!valid) co_return true;
        } catch (const AppError&) {
        }
    }
    co_return false;
}

QCoro::Task<SolanaTransactionService::StoredOutcome> SolanaTransactionService::settleStoredSend(UnsettledSend stored)
{
    // Expiry first: once proven, nothing can land any more, so what the nodes say of the
    // signature afterwards is final.
    QCoro::Task<bool> expiryTask = blockhashProvenExpired(stored.blockhash);
    const bool expired = co_await std::move(expiryTask);
    bool everyNodeAnswered = true;
    const QStringList urls = m_rpc.rpcUrls();
    for (const QString& url : urls) {
        try {
            QCoro::Task<std::optional<QJsonObject>> statusTask = m_rpc.findSignatureStatusAt(url, stored.signature);
            const std::optional<QJsonObject> status = co_await std::move(statusTask);
            if (status) co_return StoredOutcome::landed;
        } catch (const AppError&) {
            everyNodeAnswered = false;
        }
    }
    if (urls.isEmpty() || !everyNodeAnswered || !expired) co_return StoredOutcome::unknown;
    co_return StoredOutcome::replaceable;
}

QCoro::Task<QString> SolanaTransactionService::signAndSendWithRetry(QString requestKey, MessageBuilder builder,
                                                                    QString privateKeyBase58)
{
    // A repeat of a send whose outcome was left open re-sends the bytes already signed.
    if (m_unsettledSends.contains(requestKey)) {
        const UnsettledSend stored = m_unsettledSends.value(requestKey);
        QStringList lastNodeErrors;
        try {
            auto sendRawTransactionBase64Task2 = m_rpc.sendRawTransactionBase64(stored.transactionBase64);
            const QString answered = co_await std::move(sendRawTransactionBase64Task2);
            Q_UNUSED(answered);
            m_unsettledSends.remove(requestKey);
            co_return stored.signature;
        } catch (const SolanaRpcError& error) {
            if (anyNodeErrorContains(error, kAlreadyLanded)) {
                m_unsettledSends.remove(requestKey);
                co_return stored.signature;
            }
            lastNodeErrors = error.nodeErrors();
        } catch (const FormatError&) {
        }
        // Refused or unanswered again: the first copy may still have landed, or may land.
        QCoro::Task<StoredOutcome> settleTask = settleStoredSend(stored);
        const StoredOutcome outcome = co_await std::move(settleTask);
        if (outcome == StoredOutcome::landed) {
            m_unsettledSends.remove(requestKey);
            co_return stored.signature;
        }
        if (outcome == StoredOutcome::unknown)
            throw SolanaMaybeSentError(lastNodeErrors, stored.signature, stored.transactionBase64);
        m_unsettledSends.remove(requestKey);
    }

    for (int round = 0; round < kSendRounds; ++round) {
        const SolanaBlockhash blockhash = co_await m_rpc.getLatestBlockhashInfo();
        const QByteArray message = builder(blockhash.blockhash);
        QByteArray transaction(1, '\x01');
        transaction.append(m_wallet.signMessage(message, privateKeyBase58));
        transaction.append(message);
        const QString encoded = Base64Codec::encode(transaction);
        const UnsettledSend sending{encoded, transactionSignature(encoded), blockhash};

        bool nextRound = false;
        try {
            auto sendRawTransactionBase64Task = m_rpc.sendRawTransactionBase64(encoded);
            const QString answered = co_await std::move(sendRawTransactionBase64Task);
            Q_UNUSED(answered);
            co_return sending.signature;
        } catch (const SolanaRpcError& error) {
            if (anyNodeErrorContains(error, kAlreadyLanded)) co_return sending.signature;
            // A node refusing in preflight does not forward the transaction; only when every
            // attempt was refused so can none of them land.
            if (everyNodeRefusedWith(error, kExpiredBlockhash) && round < kSendRounds - 1) {
                nextRound = true;
            } else if (!everyAttemptAnsweredByNode(error)) {
                m_unsettledSends.insert(requestKey, sending);
                throw SolanaMaybeSentError(error.nodeErrors(), sending.signature, encoded);
            } else {
                throw;
            }
        } catch (const FormatError&) {
            // The node answered, but not with a signature: the transaction may be on its way.
            m_unsettledSends.insert(requestKey, sending);
            throw SolanaMaybeSentError({}, sending.signature, encoded);
        }
        if (nextRound) {
            const std::chrono::milliseconds delay = blockhashRetryDelay;
            co_await QCoro::sleepFor(delay);
        }
    }
    throw StateError(QStringLiteral("Solana send failed"));
}

QCoro::Task<SolanaTransactionService::MessageBuilder> SolanaTransactionService::solTransferBuilder(QString sender,
                                                                                              qint64 lamports,
                                                                                              QString recipient)
{
    if (lamports <= 0) throw RangeError(QStringLiteral("Amount must be greater than 0"));
    const QStringList feeAccounts{sender, recipient};
    const qint64 fee = co_await fetchDynamicPriorityFee(feeAccounts);
    const MessageBuilder builder = [sender, lamports, fee, recipient](const QString& blockhash) {
        return SolanaMessageBuilder::buildSystemTransferMessage(sender, lamports, fee, blockhash, recipient);
    };
    co_return builder;
}

QCoro::Task<SolanaTransactionService::MessageBuilder> SolanaTransactionService::splTransferBuilder(
    BigInt amount, QString sender, QString senderTokenAccount, QString mint, QString recipient)
{
    if (amount <= 0) throw RangeError(QStringLiteral("Amount must be greater than 0"));
    // Refused here, before any RPC call, so nothing is signed for an unsendable amount.
    SolanaMessageBuilder::encodeSplTransferData(amount);
    const QByteArray recipientKey = SolanaPda::decodeBase58(recipient);
    if (recipientKey.size() != 32 || !SolanaPda::isOnCurve(recipientKey))
        throw InvalidArgumentError(QStringLiteral(
            "The recipient must be a wallet address. Token accounts and program addresses cannot receive this transfer."));

    const QString destination = SolanaPda::associatedTokenAddress(recipient, mint);
    const QString recipientOwner = recipient.trimmed();
    const QString mintAddress = mint.trimmed();
    const QList<QJsonObject> existing = co_await m_rpc.getParsedTokenAccountsByOwnerForMint(recipientOwner, mintAddress);
    const bool create = existing.isEmpty();
    const QStringList feeAccounts{sender, recipient, mint};
    const qint64 fee = co_await fetchDynamicPriorityFee(feeAccounts);

    SolanaSplTransferRequest request;
    request.amount = amount;
    request.authority = sender;
    request.createDestination = create;
    request.owner = recipient;
    request.destination = destination;
    request.priorityFee = fee;
    request.mint = mint;
    request.payer = sender;
    request.source = senderTokenAccount;
    const MessageBuilder builder = [request](const QString& blockhash) {
        SolanaSplTransferRequest withBlockhash = request;
        withBlockhash.recentBlockhash = blockhash;
        return SolanaMessageBuilder::buildSplTransferMessage(withBlockhash);
    };
    co_return builder;
}

QCoro::Task<SolanaSignedTransaction> SolanaTransactionService::signWithLatestBlockhash(MessageBuilder builder,
                                                                                      QString privateKeyBase58)
{
    auto fetching = m_rpc.getLatestBlockhashInfo();
    const SolanaBlockhash blockhash = co_await std::move(fetching);
    const QByteArray message = builder(blockhash.blockhash);
    QByteArray transaction(1, '\x01');
    transaction.append(m_wallet.signMessage(message, privateKeyBase58));
    transaction.append(message);
    const QString encoded = Base64Codec::encode(transaction);
    co_return SolanaSignedTransaction{encoded, transactionSignature(encoded)};
}

QCoro::Task<SolanaSignedTransaction> SolanaTransactionService::prepareSol(QString sender, QString privateKeyBase58,
                                                                         qint64 lamports, QString recipient)
{
    auto building = solTransferBuilder(sender, lamports, recipient);
    const MessageBuilder builder = co_await std::move(building);
    auto signing = signWithLatestBlockhash(builder, privateKeyBase58);
    const SolanaSignedTransaction signedTransaction = co_await std::move(signing);
    co_return signedTransaction;
}

QCoro::Task<SolanaSignedTransaction> SolanaTransactionService::prepareSplToken(BigInt amount, QString sender,
                                                                              QString privateKeyBase58,
                                                                              QString senderTokenAccount, QString mint,
                                                                              QString recipient)
{
    auto building = splTransferBuilder(amount, sender, senderTokenAccount, mint, recipient);
    const MessageBuilder builder = co_await std::move(building);
    auto signing = signWithLatestBlockhash(builder, privateKeyBase58);
    const SolanaSignedTransaction signedTransaction = co_await std::move(signing);
    co_return signedTransaction;
}

QCoro::Task<NonEvmBroadcastAnswer> SolanaTransactionService::broadcastOnce(SolanaSignedTransaction signedTransaction)
{
    auto sending = m_rpc.sendTransactionOnce(signedTransaction.transactionBase64);
    const HttpResponse response = co_await std::move(sending);
    NonEvmBroadcastAnswer answer = readBroadcastAnswer(response, signedTransaction.signature);
    if (answer.kind == NonEvmBroadcastKind::unclear) m_rpc.moveToNextEndpoint();
    co_return answer;
}

NonEvmBroadcastAnswer SolanaTransactionService::readBroadcastAnswer(const HttpResponse& response,
                                                                   const QString& signature)
{
    if (std::optional<NonEvmBroadcastAnswer> transport = nonEvmBroadcastTransportAnswer(response, QStringLiteral("Solana")))
        return *transport;
    if (!response.ok())
        return NonEvmBroadcastAnswer::refused(QStringLiteral("Solana transaction rejected: HTTP ")
                                              + QString::number(response.status));
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) return NonEvmBroadcastAnswer::unclear(QStringLiteral("unreadable answer"));
    const QJsonObject reply = document.object();
    const QJsonValue error = reply.value(QLatin1String("error"));
    if (!error.isUndefined() && !error.isNull()) {
        const QString message = error.toObject().value(QLatin1String("message")).toString().left(300);
        const QString lower = message.toLower();
        for (const char* phrase : kAlreadyLanded)
            if (lower.contains(QLatin1String(phrase))) return NonEvmBroadcastAnswer::accepted();
        return NonEvmBroadcastAnswer::refused(QStringLiteral("Solana transaction rejected: ")
                                              + (message.isEmpty() ? QStringLiteral("unknown") : message));
    }
    const QJsonValue result = reply.value(QLatin1String("result"));
    if (!result.isString() || result.toString() != signature)
        return NonEvmBroadcastAnswer::unclear(QStringLiteral("answer names another transaction"));
    return NonEvmBroadcastAnswer::accepted();
}

QCoro::Task<bool> SolanaTransactionService::isKnown(QString signature)
{
    const QStringList urls = m_rpc.rpcUrls();
    for (const QString& url : urls) {
        std::optional<QJsonObject> status;
        try {
            auto looking = m_rpc.findSignatureStatusAt(url, signature);
            status = co_await std::move(looking);
        } catch (const std::exception&) {
            // This node cannot say now; the others may, and the caller polls again.
            status.reset();
        }
        if (status) co_return true;
    }
    co_return false;
}

QCoro::Task<QString> SolanaTransactionService::sendSol(QString sender, QString privateKeyBase58, qint64 lamports,
                                                       QString recipient)
{
    auto building = solTransferBuilder(sender, lamports, recipient);
    const MessageBuilder builder = co_await std::move(building);
    const QString key = QStringLiteral("sol|%1|%2|%3").arg(sender.trimmed(), recipient.trimmed()).arg(lamports);
    const QString signature = co_await signAndSendWithRetry(key, builder, privateKeyBase58);
    co_return signature;
}

QCoro::Task<QString> SolanaTransactionService::sendSplToken(BigInt amount, QString sender, QString privateKeyBase58,
                                                            QString senderTokenAccount, QString mint,
                                                            QString recipient)
{
    auto building = splTransferBuilder(amount, sender, senderTokenAccount, mint, recipient);
    const MessageBuilder builder = co_await std::move(building);
    const QString key = QStringLiteral("spl|%1|%2|%3|%4|%5")
                            .arg(sender.trimmed(), senderTokenAccount.trimmed(), mint.trimmed(), recipient.trimmed(),
                                 toDecimalString(amount));
    const QString signature = co_await signAndSendWithRetry(key, builder, privateKeyBase58);
    co_return signature;
}

QCoro::Task<QString> SolanaTransactionService::closeTokenAccount(QByteArray privateKey, QString owner,
                                                                 QString tokenAccount)
{
    const QString keyText = Base58Codec::encode(privateKey);
    privateKey.fill('\0');
    const QStringList feeAccounts{owner, tokenAccount};
    const qint64 fee = co_await fetchDynamicPriorityFee(feeAccounts);
    const MessageBuilder builder = [fee, owner, tokenAccount](const QString& blockhash) {
        return SolanaMessageBuilder::buildCloseTokenAccountMessage(fee, owner, blockhash, tokenAccount);
    };
    const QString key = QStringLiteral("close|%1|%2").arg(owner.trimmed(), tokenAccount.trimmed());
    const QString signature = co_await signAndSendWithRetry(key, builder, keyText);
    co_return signature;
}

QByteArray SolanaTransactionService::signSerializedTransaction(QString privateKeyBase58, QByteArray serialized) const
{
    if (serialized.isEmpty()) throw InvalidArgumentError(QStringLiteral("Serialized transaction is empty"));
    const SolanaShortVecResult count = SolanaMessageBuilder::decodeShortVec(serialized);
    if (count.value < 1) throw InvalidArgumentError(QStringLiteral("Transaction has no required signatures"));
    const qsizetype messageStart = count.length + qsizetype(64) * count.value;
    if (serialized.size() < messageStart)
        throw InvalidArgumentError(QStringLiteral("Invalid serialized transaction payload"));
    const QByteArray message = serialized.mid(messageStart);
    if (message.isEmpty()) throw InvalidArgumentError(QStringLiteral("Missing transaction message bytes"));

    // The message is someone else's: read who must sign it before signing anything.
    const SolanaMessageInfo info = SolanaMessageBuilder::decodeMessage(message);
    if (info.requiredSignatures != count.value)
        throw InvalidArgumentError(QStringLiteral("Invalid serialized transaction payload"));
    const QByteArray publicKey = Ed25519::publicKey(decodeSeed(privateKeyBase58));
    qsizetype slot = -1;
    for (int i = 0; i < info.requiredSignatures; ++i) {
        if (info.staticKeys.at(i) == publicKey) {
            slot = i;
            break;
        }
    }
    if (slot < 0) throw InvalidArgumentError(QStringLiteral("This transaction does not ask this wallet to sign it"));

    const QByteArray signature = m_wallet.signMessage(message, privateKeyBase58);
    QByteArray signedTransaction = serialized;
    signedTransaction.replace(count.length + 64 * slot, 64, signature);
    return signedTransaction;
}

QCoro::Task<QString> SolanaTransactionService::signAndSendSerializedTransactionBase64(QString privateKeyBase58,
                                                                                      QString transactionBase64)
{
    const QByteArray decoded = Base64Codec::decode(transactionBase64.trimmed());
    const QByteArray signedTransaction = signSerializedTransaction(privateKeyBase58, decoded);
    const QString encoded = Base64Codec::encode(signedTransaction);
    const QString signature = co_await m_rpc.sendRawTransactionBase64(encoded);
    co_return signature;
}

QCoro::Task<SolanaConfirmation> SolanaTransactionService::waitForConfirmation(QString signature)
{
    const qint64 deadline = Clock::instance().monotonicMs() + confirmationTimeout.count();
    while (Clock::instance().monotonicMs() < deadline) {
        const std::optional<QJsonObject> status = co_await m_rpc.getSignatureStatus(signature);
        if (status) {
            const QJsonValue err = status->value(QLatin1String("err"));
            co_return (err.isNull() || err.isUndefined()) ? SolanaConfirmation::confirmed : SolanaConfirmation::failed;
        }
        const std::chrono::milliseconds interval = confirmationPollInterval;
        co_await QCoro::sleepFor(interval);
    }
    co_return SolanaConfirmation::pending;
}

QCoro::Task<QList<SolanaTransactionModel>> SolanaTransactionService::loadHistory(QString address)
{
    const QList<QJsonObject> entries = co_await m_rpc.getSignaturesForAddress(address, kHistoryLimit);
    QList<SolanaTransactionModel> rows;
    for (const QJsonObject& entry : entries) {
        SolanaTransactionModel row;
        row.signature = entry.value(QLatin1String("signature")).toString();
        const QJsonValue err = entry.value(QLatin1String("err"));
        const QString confirmation = entry.value(QLatin1String("confirmationStatus")).toString().toLower();
        if (!err.isUndefined() && !err.isNull()) row.status = QStringLiteral("failed");
        else if (confirmation == QLatin1String("finalized") || confirmation == QLatin1String("confirmed"))
            row.status = confirmation;
        else row.status = QStringLiteral("pending");
        rows.append(row);
    }
    co_return rows;
}

} // namespace corvane
