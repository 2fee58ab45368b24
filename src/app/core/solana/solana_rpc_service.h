#pragma once

#include "platform/http_client.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace corvane {

/// The cluster's confirmation levels, weakest first.
enum class SolanaCommitment { processed, confirmed, finalized };

/// The failure a Solana RPC call raises once every attempt has failed. `message()` is the
/// one-sentence mapped text for the user; `nodeErrors()` keeps, per attempt in order, the
/// node's own JSON-RPC error message, or an empty text where the attempt ended without such
/// an answer (time-out, connection, HTTP status, unreadable body). The send loop reads them
/// to tell an expired blockhash that every node refused from a send that may have landed.
class SolanaRpcError : public AppError {
public:
    SolanaRpcError(QString mappedMessage, QStringList nodeErrors)
        : AppError(std::move(mappedMessage)), m_nodeErrors(std::move(nodeErrors)) {}
    const QStringList& nodeErrors() const noexcept { return m_nodeErrors; }

private:
    QStringList m_nodeErrors;
};

/// A blockhash with what bounds its life: transactions using it can land only while the
/// finalized block height is at most `lastValidBlockHeight`; `contextSlot` is the slot the
/// node answered at (a node behind it cannot judge the blockhash).
struct SolanaBlockhash {
    QString blockhash;
    std::optional<qint64> lastValidBlockHeight;
    qint64 contextSlot = 0;
    bool operator==(const SolanaBlockhash&) const = default;
};

/// JSON-RPC 2.0 client of one Solana cluster: a primary endpoint and its fallbacks, three
/// attempts per call that rotate through the endpoints, and the mapped failure text. Cheap
/// and short-lived; used from the UI event loop only. The object must outlive its calls.
class SolanaRpcService {
public:
    static constexpr const char* splTokenProgramId = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";

    SolanaRpcService(QString rpcUrl, QStringList fallbackUrls);
    /// A client on `url` whose fallbacks are the chain registry's other Solana endpoints.
    static SolanaRpcService withFallbacks(const QString& url);

    const QString& rpcUrl() const { return m_rpcUrl; }
    const QStringList& fallbackUrls() const { return m_fallbackUrls; }
    /// Per-request time-out; tests shorten it.
    std::chrono::milliseconds timeout{15000};

    /// Lamports held by `address`. Throws the mapped text, or "Invalid getBalance response".
    QCoro::Task<qint64> getBalanceLamports(QString address);
    /// The parsed account (confirmed commitment), or nothing when it does not exist.
    QCoro::Task<std::optional<QJsonObject>> getParsedAccountInfo(QString address);
    /// The owner's accounts of the SPL Token program, as the node lists them.
    QCoro::Task<QList<QJsonObject>> getParsedTokenAccountsByOwner(QString owner);
    /// The owner's token accounts of one mint.
    QCoro::Task<QList<QJsonObject>> getParsedTokenAccountsByOwnerForMint(QString owner, QString mint);
    /// The latest finalized blockhash. Throws "Invalid latest blockhash response" when empty.
    QCoro::Task<QString> getLatestBlockhash();
    /// The same with its last valid block height (nothing when the node gives none) and the
    /// answer's context slot.
    QCoro::Task<SolanaBlockhash> getLatestBlockhashInfo();
    QCoro::Task<QList<QJsonObject>> getSignaturesForAddress(QString address, int limit);
    QCoro::Task<std::optional<QJsonObject>> getTransactionParsed(QString signature);
    /// The node's status entry when it is confirmed or finalized (its "err" says whether the
    /// transaction failed); nothing while it is unknown or only processed.
    QCoro::Task<std::optional<QJsonObject>> getSignatureStatus(QString signature);
    /// Sends a signed transaction; returns the signature the node answers. Throws "Invalid
    /// sendTransaction response" when the result is not a non-empty text.
    QCoro::Task<QString> sendRawTransactionBase64(QString transactionBase64);
    /// The 75th percentile of the recent non-zero priority fees for `accounts`, clamped to
    /// 1,000..5,000,000 micro-lamports per compute unit; 1,000 on any failure. Never throws.
    QCoro::Task<qint64> getRecentPrioritizationFees(QStringList accounts);

    /// The percentile rule alone, over raw fee values.
    static qint64 priorityFeeFromSamples(QList<qint64> fees);
    /// Whether a status text ("confirmed", "Finalized", ...) reaches confirmed commitment.
    static bool meetsConfirmed(const QString& confirmationStatus);

    /// One JSON-RPC call with retries and rotation; returns "result" (possibly null).
    QCoro::Task<QJsonValue> call(QString method, QJsonArray params);
    /// One call to the endpoint `url` alone, with the same attempts and failure; for
    /// questions every node must answer for itself (does it know this transaction?).
    QCoro::Task<QJsonValue> callAt(QString url, QString method, QJsonArray params);

    /// What the node at `url` holds of a signature, at any commitment and with history
    /// search: its status entry ("err", "confirmationStatus"), or nothing when it does not
    /// know the signature. Throws SolanaRpcError when the node does not answer.
    QCoro::Task<std::optional<QJsonObject>> findSignatureStatusAt(QString url, QString signature);
    /// The finalized block height of the node at `url`. Throws SolanaRpcError, or
    /// FormatError("Invalid getBlockHeight response").
    QCoro::Task<qint64> getFinalizedBlockHeightAt(QString url);
    /// Whether the node at `url` still accepts `blockhash` at finalized commitment, judged at
    /// a slot no earlier than `minContextSlot` (a lagging node answers with an error, not with
    /// false). Throws SolanaRpcError, or FormatError("Invalid isBlockhashValid response").
    QCoro::Task<bool> isBlockhashValidAt(QString url, QString blockhash, qint64 minContextSlot);

    /// Distinct non-blank endpoints, primary first.
    QStringList rpcUrls() const;
    /// The endpoint the next attempt goes to.
    QString activeRpcUrl();

    /// "sendTransaction" once, on the active endpoint, without retries or mapping: the HTTP
    /// answer as it came, for the broadcast rule to read.
    QCoro::Task<HttpResponse> sendTransactionOnce(QString transactionBase64);
    /// Moves to the next endpoint (after an attempt that failed).
    void moveToNextEndpoint() { rotateRpcEndpoint(); }

private:
    QCoro::Task<QJsonValue> attempt(QString url, QString method, QJsonArray params, QStringList* nodeErrors);
    QCoro::Task<QJsonValue> callWith(std::optional<QString> url, QString method, QJsonArray params);
    void rotateRpcEndpoint();

    QString m_rpcUrl;
    QStringList m_fallbackUrls;
    qint64 m_nextId = 1;
    int m_activeIndex = 0;
};

/// An integer read from a JSON value: integral numbers as they are, other numbers truncated
/// (saturating at the 64-bit range); nothing for a non-number.
std::optional<qint64> solanaJsonInteger(const QJsonValue& value);

} // namespace corvane
