#pragma once

#include "core/non_evm/non_evm_broadcast.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_wallet_service.h"
#include "utils/big_int.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

/// One row of an address's recent signatures.
struct SolanaTransactionModel {
    QString signature;
    QString status;  ///< "failed", "finalized", "confirmed" or "pending"
    bool operator==(const SolanaTransactionModel&) const = default;
};

/// A transfer signed once, for the shared broadcast rule: the wire bytes and the first
/// signature, which names the transaction.
struct SolanaSignedTransaction {
    QString transactionBase64;
    QString signature;
    bool operator==(const SolanaSignedTransaction&) const = default;
};

/// How a wait for a signature ended. Running out of time says nothing about the outcome.
enum class SolanaConfirmation { confirmed, failed, pending };

/// A send whose outcome is unknown: the transaction may have reached the cluster and may
/// still land, so it is neither sent nor failed. Carries the signature to track and the
/// signed bytes; the service keeps them too, and the same call repeated on it re-sends
/// exactly those bytes. `nodeErrors()` are those of the last request, as for SolanaRpcError.
class SolanaMaybeSentError : public SolanaRpcError {
public:
    SolanaMaybeSentError(QStringList nodeErrors, QString signature, QString transactionBase64)
        : SolanaRpcError(QStringLiteral("The Solana network has not confirmed whether this transfer arrived. "
                                        "Trying again re-sends the same transfer; it is never paid twice."),
                         std::move(nodeErrors)),
          m_signature(std::move(signature)), m_transactionBase64(std::move(transactionBase64))
    {
    }
    const QString& signature() const noexcept { return m_signature; }
    const QString& transactionBase64() const noexcept { return m_transactionBase64; }

private:
    QString m_signature;
    QString m_transactionBase64;
};

/// Moves funds on Solana: SOL and SPL sends (creating the recipient's associated token
/// account when it has none), token-account closes, signing of transactions that dApps or
/// swap quotes hand in, confirmation waits and history rows. Every transaction it builds
/// carries a compute-unit limit and a priority fee from the network's recent fees (cached
/// 30 s per instance). Works over an RPC client that must outlive it; UI event loop only.
///
/// A transaction is signed once per blockhash. A send whose outcome is unknown (time-out,
/// connection loss, an answer that is not a signature) throws SolanaMaybeSentError and keeps
/// its signed bytes, and the same call repeated on this instance re-sends those bytes instead
/// of signing a second transfer. When the re-send is refused (an expired blockhash, say), the
/// signature is looked up on every endpoint first: known to any node, the send is reported
/// sent. A new transfer is signed only when every node answers that it does not know the
/// signature after the blockhash is proven expired (finalized block height past its last
/// valid height, or the finalized bank no longer accepting it), so the first cannot land.
class SolanaTransactionService {
public:
    explicit SolanaTransactionService(SolanaRpcService& rpc) : m_rpc(rpc) {}

    // Durations with their production values; tests shorten them.
    std::chrono::milliseconds priorityFeeCacheTtl{30000};
    std::chrono::milliseconds blockhashRetryDelay{800};
    std::chrono::milliseconds confirmationTimeout{45000};
    std::chrono::milliseconds confirmationPollInterval{2000};

    /// Sends `lamports` from `sender` to `recipient`; returns the signature. Throws
    /// "Amount must be greater than 0", "Invalid private key", the builders' texts, or the
    /// RPC client's mapped texts.
    QCoro::Task<QString> sendSol(QString sender, QString privateKeyBase58, qint64 lamports, QString recipient);

    /// Sends `amount` atomic units of `mint` from the sender's token account to the
    /// recipient wallet's associated token account, creating it when the recipient holds no
    /// account of the mint. Refuses an amount outside 1..2^64-1 and a recipient that is not
    /// an on-curve wallet address (tokens sent to a token account or a program address would
    /// be lost).
    QCoro::Task<QString> sendSplToken(BigInt amount, QString sender, QString privateKeyBase58,
                                      QString senderTokenAccount, QString mint, QString recipient);

    /// Builds and signs, with the latest blockhash, what `sendSol` would send; sends nothing.
    QCoro::Task<SolanaSignedTransaction> prepareSol(QString sender, QString privateKeyBase58, qint64 lamports,
                                                    QString recipient);
    /// The same for what `sendSplToken` would send (same refusals).
    QCoro::Task<SolanaSignedTransaction> prepareSplToken(BigInt amount, QString sender, QString privateKeyBase58,
                                                         QString senderTokenAccount, QString mint, QString recipient);
    /// One "sendTransaction" of the signed bytes on the active endpoint, the node's answer
    /// read in this one place: accepted when it names this signature or says the transaction
    /// was already processed; refused for another JSON-RPC error (a preflight refusal, which
    /// the node does not forward: "Solana transaction rejected: <message>"); unclear for no
    /// answer, 408/429/5xx, an unreadable body or another signature. An unclear attempt moves
    /// to the next endpoint. Never throws.
    QCoro::Task<NonEvmBroadcastAnswer> broadcastOnce(SolanaSignedTransaction signedTransaction);
    /// Whether any endpoint reports a status for `signature` (history search, any
    /// commitment). Never throws: unknown everywhere, or unreadable, is false.
    QCoro::Task<bool> isKnown(QString signature);
    /// Reads one sendTransaction answer (see `broadcastOnce`).
    static NonEvmBroadcastAnswer readBroadcastAnswer(const HttpResponse& response, const QString& signature);

    /// Closes an empty token account of `owner`; its rent goes back to the owner.
    QCoro::Task<QString> closeTokenAccount(QByteArray privateKey, QString owner, QString tokenAccount);

    /// Signs a transaction a remote party built: decodes its message (legacy or version 0),
    /// finds the wallet's key among the required signers and writes the signature into that
    /// key's slot; other slots are kept. Throws "Serialized transaction is empty",
    /// "Transaction has no required signatures", "Invalid serialized transaction payload",
    /// "Missing transaction message bytes", "Invalid transaction message", "Invalid private
    /// key", or "This transaction does not ask this wallet to sign it".
    QByteArray signSerializedTransaction(QString privateKeyBase58, QByteArray serialized) const;

    /// Decodes standard Base64, signs as above and sends with the blockhash it came with.
    QCoro::Task<QString> signAndSendSerializedTransactionBase64(QString privateKeyBase58, QString transactionBase64);

    /// Polls the signature every `confirmationPollInterval` until the node reports it
    /// confirmed (or failed) or `confirmationTimeout` has passed, which gives `pending`. A
    /// failing RPC call ends the wait with its failure.
    QCoro::Task<SolanaConfirmation> waitForConfirmation(QString signature);

    /// The address's 30 most recent signatures as history rows, newest first.
    QCoro::Task<QList<SolanaTransactionModel>> loadHistory(QString address);

private:
    using MessageBuilder = std::function<QByteArray(const QString& blockhash)>;
    /// A signed transaction whose send ended without a definite answer.
    struct UnsettledSend {
        QString transactionBase64;
        QString signature;
        SolanaBlockhash blockhash;
    };
    enum class StoredOutcome { landed, replaceable, unknown };

    QCoro::Task<qint64> fetchDynamicPriorityFee(QStringList accounts);
    QCoro::Task<MessageBuilder> solTransferBuilder(QString sender, qint64 lamports, QString recipient);
    QCoro::Task<MessageBuilder> splTransferBuilder(BigInt amount, QString sender, QString senderTokenAccount,
                                                   QString mint, QString recipient);
    QCoro::Task<SolanaSignedTransaction> signWithLatestBlockhash(MessageBuilder builder, QString privateKeyBase58);
    QCoro::Task<QString> signAndSendWithRetry(QString requestKey, MessageBuilder builder, QString privateKeyBase58);
    QCoro::Task<StoredOutcome> settleStoredSend(UnsettledSend stored);
    QCoro::Task<bool> blockhashProvenExpired(SolanaBlockhash blockhash);

    SolanaRpcService& m_rpc;
    SolanaWalletService m_wallet;
    qint64 m_cachedPriorityFee = 1000;
    std::optional<qint64> m_priorityFeeFetchedAtMs;
    /// By request, so a repeat of the same send finds them.
    QHash<QString, UnsettledSend> m_unsettledSends;
};

} // namespace corvane
