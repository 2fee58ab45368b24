#pragma once

#include "core/evm/evm_json_rpc_client.h"
#include "core/evm/evm_private_key.h"
#include "models/gas_fee_suggestion.h"
#include "utils/big_int.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace corvane {

class AsyncMutex;

/// How often and how patiently an operation is retried across endpoints.
struct RpcRetryPolicy {
    int maxAttempts = 3;
    std::chrono::milliseconds baseDelay{220};
    std::chrono::milliseconds maxDelay{3000};
    double jitterRatio = 0.25;

    /// The wait after failed attempt `attempt` (from 0): base × 2^attempt capped at the
    /// maximum, then ± jitterRatio of that, clamped to 0..maximum. Negative attempts wait 0.
    std::chrono::milliseconds delayForAttempt(int attempt, std::mt19937_64& random) const;

    static RpcRetryPolicy read() { return {3, std::chrono::milliseconds(220), std::chrono::milliseconds(3000), 0.25}; }
    static RpcRetryPolicy write() { return {3, std::chrono::milliseconds(450), std::chrono::milliseconds(4000), 0.2}; }
};

enum class RpcHealthStatus { healthy, degraded, circuitOpen };
/// "RpcHealthStatus.healthy", "RpcHealthStatus.degraded", "RpcHealthStatus.circuitOpen".
QString toString(RpcHealthStatus status);

/// One endpoint in a health report.
struct RpcEndpointHealth {
    QString url;
    int score = 0;       ///< 0..100; 0 while the circuit is open, 70 for a fresh endpoint
    bool circuitOpen = false;
    friend bool operator==(const RpcEndpointHealth&, const RpcEndpointHealth&) = default;
};

/// A transaction as read back from a node by its hash.
struct EvmRawTransactionPayload {
    QString from;
    QString to;
    BigInt value = 0;                 ///< wei
    qint64 nonce = 0;
    std::optional<QByteArray> input;  ///< absent when the call data is empty
    std::optional<qint64> gasLimit;
    std::optional<BigInt> gasPrice;
    std::optional<BigInt> maxFeePerGas;
    std::optional<BigInt> maxPriorityFeePerGas;
    /// What the node says the transaction's signed encoding holds, so that a caller can
    /// rebuild that encoding and compare its hash with the one asked for.
    std::optional<qint64> type;     ///< 0 legacy, 1 EIP-2930, 2 EIP-1559
    std::optional<qint64> chainId;
    QJsonArray accessList;          ///< [{"address", "storageKeys"}]
    std::optional<BigInt> v;        ///< the y parity on typed transactions
    std::optional<BigInt> r;
    std::optional<BigInt> s;
};

/// The parts of a transaction receipt that callers rely on, plus the node's object.
struct EvmTransactionReceipt {
    std::optional<bool> succeeded;       ///< status 1 / 0; absent on pre-Byzantium receipts
    std::optional<qint64> blockNumber;
    std::optional<BigInt> gasUsed;
    std::optional<QString> contractAddress;
    QJsonObject raw;
};

/// A transaction to dry-run. Addresses are EVM address text; amounts wei.
struct EvmCallRequest {
    std::optional<QString> from;
    QString to;
    std::optional<BigInt> value;
    QByteArray data;
    std::optional<BigInt> gasPrice;
    std::optional<BigInt> maxFeePerGas;
    std::optional<BigInt> maxPriorityFeePerGas;
    std::optional<qint64> gasLimit;
};

/// Optional fees of a transaction, wei per gas unit. With a max fee or a max priority fee
/// the transaction is EIP-1559 (type 2); with neither it is legacy.
struct EvmGasFees {
    std::optional<BigInt> gasPrice;
    std::optional<BigInt> maxFeePerGas;
    std::optional<BigInt> maxPriorityFeePerGas;
};

/// A transaction to sign and send. Missing fields are filled in from the node.
struct EvmTransactionRequest {
    std::optional<QString> from;  ///< the key's address when absent
    QString to;
    std::optional<qint64> gasLimit;
    std::optional<BigInt> gasPrice;
    std::optional<BigInt> value;
    QByteArray data;
    std::optional<BigInt> nonce;
    std::optional<BigInt> maxPriorityFeePerGas;
    std::optional<BigInt> maxFeePerGas;

    bool isEip1559() const { return maxFeePerGas.has_value() || maxPriorityFeePerGas.has_value(); }
};

/// A signed transaction: the bytes to broadcast (type byte included) and its nonce.
struct EvmSignedTransactionEnvelope {
    QByteArray raw;
    BigInt nonce;
};

/// How a broadcast ended when it is not a failure.
enum class EvmBroadcastStatus {
    /// A node holds the transaction: it answered the local hash, said "already known", or the
    /// hash was found by lookup after a refusal.
    sent,
    /// An attempt may have reached a node (a time-out, or a connection lost after the request
    /// was written) and no node settled the outcome afterwards. The transaction may be in a
    /// pool or on chain; it must be recorded as pending under `hash`, watched through its
    /// receipt, and re-sent only as these same `raw` bytes. Never report it as failed, and
    /// never sign a new transaction in its place.
    maybeSent,
};

/// The outcome of a broadcast that did not fail: sent, or maybe sent. Failures (a node's
/// refusal that lookup did not overturn, or attempts that provably never reached a node)
/// are thrown instead, so a caller that ignores `status` and records `hash` as pending is
/// still safe.
struct EvmBroadcastResult {
    EvmBroadcastStatus status = EvmBroadcastStatus::sent;
    /// "0x" and the Keccak-256 of `raw`, lower-case. A node's answer is only accepted when it
    /// equals this hash.
    QString hash;
    /// The signed bytes, type byte included: what to re-send for a maybe-sent transaction.
    QByteArray raw;
    /// The nonce signed into `raw`; set by the send operations, absent from
    /// sendRawSignedTransaction (which does not decode the bytes).
    std::optional<BigInt> nonce;
    /// For maybeSent: the last failure of the attempts ("RPC request timed out", ...).
    QString lastError;

    bool isSent() const { return status == EvmBroadcastStatus::sent; }
    bool isMaybeSent() const { return status == EvmBroadcastStatus::maybeSent; }
};

/// Called right before a transaction is signed, after every read the signing waited for (its
/// turn in the account's line, the nonce, fees, the estimate); it throws to stop the signing,
/// and then nothing is signed or sent. Empty: no check.
using EvmSigningGate = std::function<void()>;

/// The value of a tolerant read and whether it is a stand-in because the read failed.
/// A stand-in (`fellBack`) is for showing only: it must never be cached or stored as data.
template <typename T>
struct TolerantRead {
    T value;
    bool fellBack = false;
    friend bool operator==(const TolerantRead&, const TolerantRead&) = default;
};

/// The client for one EVM chain's JSON-RPC nodes: an ordered endpoint list (primary first),
/// a health record per endpoint, a circuit breaker per endpoint, failover with jittered
/// back-off, and the chain and token reads built on that.
///
/// Every request updates endpoint health. Transport failures, time-outs, non-2xx answers
/// (HTTP 429 included), answers that are not JSON-RPC, and the temporary refusals of an
/// overloaded or lagging node (rate limits such as -32005, "header not found", "missing trie
/// node"; see EvmJsonRpcClient::isTemporaryNodeError) count against the endpoint and move on
/// to another, for reads and writes alike. Any other `error` answer of a node (a revert,
/// "nonce too low") is an answer: it is neither retried on another endpoint nor counted
/// against the endpoint.
///
/// Runs on the UI event loop; several operations may be in flight. Hold instances in a
/// `std::shared_ptr` to let in-flight operations finish after the owner lets go.
class RpcService : public std::enable_shared_from_this<RpcService> {
public:
    struct Options {
        std::optional<qint64> configuredChainId;
        /// Called synchronously after every recorded success or failure and every switch of
        /// the active endpoint.
        std::function<void()> onHealthChanged;
    };

    /// Endpoint-health telemetry: `degraded(provider)` and `failed(errorClass, provider)`,
    /// the provider being scheme and host only.
    struct HealthTelemetry {
        std::function<void(const QString& provider)> degraded;
        std::function<void(const QString& errorClass, const QString& provider)> failed;
    };

    /// The primary followed by its fallbacks, each trimmed, blanks and repeats dropped.
    /// Throws InvalidArgumentError("At least one RPC URL is required") when none is left.
    RpcService(QString primaryUrl, QStringList fallbackUrls = {}, Options options = {});
    ~RpcService();
    RpcService(const RpcService&) = delete;
    RpcService& operator=(const RpcService&) = delete;

    // ---- endpoints and health -------------------------------------------------------------

    QStringList rpcUrls() const { return m_urls; }
    QString activeRpcUrl() const { return m_urls.at(m_activeIndex); }
    int activeIndex() const { return m_activeIndex; }
    std::optional<qint64> configuredChainId() const { return m_configuredChainId; }

    /// One entry per endpoint, highest score first (ties keep list order). Reading health
    /// closes circuits whose cool-down has passed.
    QList<RpcEndpointHealth> endpointHealth();
    /// circuitOpen when every circuit is open; healthy when an endpoint scores 70 or more;
    /// degraded otherwise.
    RpcHealthStatus overallHealthStatus();
    /// The last failure text recorded for `url` (cut to 220 characters and "..."), if any.
    std::optional<QString> lastError(const QString& url) const;

    /// One JSON-RPC request through the failover loop; gives the `result` member. Throws
    /// AppError("RPC request failed: <method>") when no endpoint answered, and
    /// RpcJsonRpcError with the node's message when the node answered with `error`.
    QCoro::Task<QJsonValue> rawRequest(QString method, QJsonArray params = {});

    /// Releases the bound client; the shared HTTP client stays, in-flight requests finish.
    void dispose();

    // ---- chain reads ----------------------------------------------------------------------

    /// Native balance in wei at "latest". Tries the bound client, then one more failover
    /// round of plain eth_getBalance; throws AppError("RPC error") when neither answered, the
    /// node's RpcJsonRpcError when it refused, InvalidArgumentError for a malformed address.
    QCoro::Task<BigInt> getBalance(QString address);
    /// The receipt, or nothing while the node has none (or no endpoint answered): pending.
    QCoro::Task<std::optional<EvmTransactionReceipt>> getTransactionReceipt(QString hash);
    /// True when the address holds code at "latest"; false for empty code, a malformed
    /// address or when no endpoint answered.
    QCoro::Task<bool> isContractDeployed(QString address);
    /// The node's chain id. Throws AppError("Unable to validate RPC chain ID for <configured
    /// id or unknown>: <last error>") when it cannot be read.
    QCoro::Task<qint64> getChainId();
    /// A sent transaction read back by hash; nothing when unknown, a contract creation, not
    /// readable or when no endpoint answered. Never throws.
    QCoro::Task<std::optional<EvmRawTransactionPayload>> getTransactionPayloadByHash(QString hash);
    /// Dry run: eth_estimateGas then eth_call. Never throws. Gives {"success", "estimatedGas"
    /// (decimal text, 21000 unless the node estimated), "returnData", "activeRpcUrl",
    /// "error" when there is one}. When neither step was answered by any endpoint the
    /// outcome is not known: "success" false, "unknown" true and an "error" saying so.
    QCoro::Task<QJsonObject> simulateTransaction(EvmCallRequest transaction);

    /// The call object of a request: "from", "to", "value", "data", "gasPrice",
    /// "maxFeePerGas", "maxPriorityFeePerGas", "gas", each only when present, addresses
    /// checksummed. Throws InvalidArgumentError for a malformed address.
    static QJsonObject toRpcTxParams(const EvmCallRequest& transaction);

    // ---- token reads (ERC-20) -------------------------------------------------------------

    /// decimals() when the contract answers a value in 0..36; nothing otherwise. Never throws.
    QCoro::Task<std::optional<int>> tryGetTokenDecimalsStrict(QString token);
    /// As the strict read, or 18 marked as a fallback.
    QCoro::Task<TolerantRead<int>> getTokenDecimals(QString token);
    /// name(), as an ABI string or the older bytes32 form; nothing when unreadable or blank.
    QCoro::Task<std::optional<QString>> tryGetTokenNameStrict(QString token);
    /// As the strict read, or "Unknown Token" marked as a fallback.
    QCoro::Task<TolerantRead<QString>> getTokenName(QString token);
    /// symbol(), as name().
    QCoro::Task<std::optional<QString>> tryGetTokenSymbolStrict(QString token);
    /// As the strict read, or "TKN" marked as a fallback.
    QCoro::Task<TolerantRead<QString>> getTokenSymbol(QString token);
    /// balanceOf(owner) in atomic units, or 0 marked as a fallback on any failure.
    QCoro::Task<TolerantRead<BigInt>> getTokenBalance(QString token, QString owner);
    /// allowance(owner, spender), or 0 marked as a fallback on any failure.
    QCoro::Task<TolerantRead<BigInt>> getTokenAllowance(QString owner, QString spender, QString token);

    // ---- fees and gas ----------------------------------------------------------------------

    /// Whether the nodes serve eth_feeHistory; false at once when `chainSupportsEip1559` is
    /// false. The answer is kept for the client's lifetime. Never throws.
    QCoro::Task<bool> supportsEip1559Capability(bool chainSupportsEip1559);
    /// Three fee levels from fee-history percentiles 25/50/90 on EIP-1559 chains, from the
    /// gas price elsewhere or when fee history fails. Tips never exceed caps. Never throws.
    QCoro::Task<GasFeeSuggestion> getGasFeeSuggestion(bool chainSupportsEip1559);
    /// eth_gasPrice when it answers a positive value, else the 30 gwei default. Never throws.
    QCoro::Task<BigInt> getGasPriceReliably();
    /// Gas units for `request` (its gasLimit is ignored): the node's estimate, else the
    /// fixed figure for its call data when no endpoint answered. A node's refusal (a
    /// revert) is thrown as RpcJsonRpcError: a transaction the node says will fail is not
    /// given a made-up limit. Raw figure, without safety margin.
    QCoro::Task<qint64> estimateGas(EvmCallRequest request);
    QCoro::Task<qint64> estimateNativeTransferGas(QString from, QString to, BigInt value, EvmGasFees fees = {});
    /// Throw InvalidArgumentError for a malformed token, recipient or spender address.
    QCoro::Task<qint64> estimateErc20TransferGas(BigInt amount, QString from, QString recipient, QString token,
                                                 EvmGasFees fees = {});
    QCoro::Task<qint64> estimateErc20ApproveGas(BigInt amount, QString from, QString spender, QString token,
                                                EvmGasFees fees = {});
    QCoro::Task<qint64> estimateNftTransferGas(QByteArray callData, QString from, QString collection,
                                               EvmGasFees fees = {});
    /// The gas units assumed for call data when no node could estimate (21,000 for none,
    /// 90,000 for ERC-20 transfer/approve, 180,000 for transferFrom and ERC-721
    /// safeTransferFrom, 220,000 for ERC-1155 safeTransferFrom, 350,000 otherwise).
    static qint64 fallbackEstimatedGas(const QByteArray& data);

    // ---- nonces, signing, broadcast -------------------------------------------------------
    //
    // Every send below signs once and gives an EvmBroadcastResult: `sent`, or `maybeSent` when
    // the outcome is unknown (see EvmBroadcastStatus). They throw for a failure: errors of the
    // chain id, nonce, fee or gas reads and of signing, InvalidArgumentError for a `from` that
    // is not the key's address or a malformed address, a node's refusal (RpcJsonRpcError) that
    // a lookup by hash did not overturn, and the last transport failure when no attempt can
    // have reached a node.
    //
    // Nonces: a send without an explicit nonce waits for the earlier sends of the same account
    // on the same chain to finish, through whichever client they were made (the line and the
    // local count are the process's `EvmNonceQueue`, not this client's), then takes the next
    // nonce; two sends started together get n and n + 1. A maybe-sent transaction keeps its
    // nonce (the next send gets the one after). An explicit nonce (speed-up, cancel) does not
    // wait and never lowers the next nonce kept for the account.

    /// The nonce to use next for `address`: the node's pending count (latest when pending
    /// fails), never below the nonce after the last broadcast for the address on this
    /// client's chain (the configured one, else the one it last signed for).
    /// Throws AppError("Unable to fetch account nonce") when the node gave none and none is
    /// kept locally; InvalidArgumentError for a malformed address. Reserves nothing: a caller
    /// that passes this value back as an explicit nonce gives up the per-account ordering.
    QCoro::Task<BigInt> getPendingNonce(QString address);
    /// The nonce of the last transaction broadcast (sent or maybe sent) through this client.
    std::optional<BigInt> lastIssuedNonce() const;
    /// Signs `request` without sending; "0x" and the raw transaction hex. Missing fields are
    /// read from the node; `nonce` overrides the request's.
    QCoro::Task<QString> signTransactionHex(qint64 chainId, EvmPrivateKey key, std::optional<BigInt> nonce,
                                            EvmTransactionRequest request, EvmSigningGate gate = {});
    /// Fills, signs (once) and broadcasts. Chain id: the given one, else the configured one,
    /// else the node's.
    QCoro::Task<EvmBroadcastResult> sendNativeTransaction(EvmPrivateKey key, QString to, BigInt value,
                                                          EvmGasFees fees,
                                                          std::optional<qint64> gasLimit = std::nullopt,
                                                          std::optional<BigInt> nonce = std::nullopt,
                                                          std::optional<qint64> chainId = std::nullopt,
                                                          EvmSigningGate gate = {});
    QCoro::Task<EvmBroadcastResult> sendTransaction(EvmPrivateKey key, QString to, QByteArray data, BigInt value,
                                                    EvmGasFees fees, std::optional<qint64> gasLimit = std::nullopt,
                                                    std::optional<BigInt> nonce = std::nullopt,
                                                    std::optional<qint64> chainId = std::nullopt,
                                                    EvmSigningGate gate = {});
    /// transfer(recipient, amount) on `token`, signed for `chainId`.
    QCoro::Task<EvmBroadcastResult> sendErc20Transfer(BigInt amount, qint64 chainId, EvmPrivateKey key,
                                                      QString recipient, QString token, EvmGasFees fees,
                                                      std::optional<qint64> gasLimit = std::nullopt,
                                                      std::optional<BigInt> nonce = std::nullopt,
                                                      EvmSigningGate gate = {});
    /// approve(spender, amount) on `token`, signed for `chainId`, else the configured or the
    /// node's chain id.
    QCoro::Task<EvmBroadcastResult> sendErc20Approve(BigInt amount, EvmPrivateKey key, QString spender, QString token,
                                                     EvmGasFees fees, std::optional<qint64> gasLimit = std::nullopt,
                                                     std::optional<BigInt> nonce = std::nullopt,
                                                     std::optional<qint64> chainId = std::nullopt,
                                                     EvmSigningGate gate = {});
    /// Signs `request` once: the envelope to broadcast and retry with. Throws
    /// InvalidArgumentError("Transaction sender does not match the signing key") for a
    /// `from` that is not the key's address, before anything is read from the node.
    QCoro::Task<EvmSignedTransactionEnvelope> signTransactionBytes(qint64 chainId, EvmPrivateKey key,
                                                                   std::optional<BigInt> nonce,
                                                                   EvmTransactionRequest request,
                                                                   EvmSigningGate gate = {});
    /// Broadcasts signed bytes with the write retry policy; every attempt sends these same
    /// bytes, so it is also how a maybe-sent transaction is re-sent.
    /// - The node's hash equal to the local one, or "already known" (and its variants): sent.
    /// - Time-outs, connection failures, HTTP 429/5xx and temporary node refusals move on to
    ///   the next endpoint (at most three attempts in all).
    /// - Any other refusal ("nonce too low", "replacement transaction underpriced",
    ///   "insufficient funds", a revert), a hash other than the local one, or a malformed
    ///   answer is settled by looking the local hash up (eth_getTransactionByHash, then the
    ///   receipt): found, it is sent; not found, the refusal is thrown (RpcJsonRpcError,
    ///   RpcResponseError "RPC returned a different transaction hash" or "Invalid RPC tx hash
    ///   response"); when the lookup itself goes unanswered after an attempt that may have
    ///   arrived, it is maybe sent.
    /// - Attempts exhausted (or stopped by a non-retryable transport failure) after any attempt
    ///   that may have reached a node: maybe sent. Otherwise the last failure is thrown.
    QCoro::Task<EvmBroadcastResult> sendRawSignedTransaction(QByteArray raw);
    /// Signs, broadcasts and notes the nonce as used (sent or maybe sent). After a refused
    /// "nonce too low" for a nonce this client chose from its own count, that count is
    /// dropped so the next nonce is read from the node again; explicit nonces never drop it.
    QCoro::Task<EvmBroadcastResult> sendTransactionReliably(qint64 chainId, EvmPrivateKey key,
                                                            EvmTransactionRequest request, EvmSigningGate gate = {});

    static bool isIdempotentWriteError(const QString& message);
    /// Whether a failed broadcast attempt is worth repeating on the next endpoint.
    static bool isRetryableWriteError(const std::exception& error);
    /// Whether a failed broadcast attempt may still have delivered the transaction to a node:
    /// false only for failures that prove it did not (refused connection, HTTP 4xx and 503,
    /// a rate limit or lagging-node refusal).
    static bool mayHaveReachedNode(const std::exception& error);

    /// Time-out of one eth_sendRawTransaction.
    std::chrono::milliseconds broadcastTimeout{30000};

    // ---- call-data encoders ---------------------------------------------------------------
    // Each throws InvalidArgumentError when the token or collection address, or another
    // address, is malformed, or an amount does not fit uint256.

    static QByteArray encodeErc20TransferData(const BigInt& amount, QString recipient, QString token);
    static QByteArray encodeErc20ApproveData(const BigInt& amount, QString spender, QString token);
    static QByteArray encodeErc721TransferFromData(QString from, QString to, QString collection, const BigInt& tokenId);
    static QByteArray encodeErc721SafeTransferFromData(QString from, QString to, QString collection, const BigInt& tokenId);
    static QByteArray encodeErc1155SafeTransferFromData(const BigInt& amount, QString from, QString to,
                                                        QString collection, const BigInt& tokenId);

    // ---- transport, for the operations built on this client -------------------------------

    /// One POST to `url` (the active endpoint when empty), without health bookkeeping.
    QCoro::Task<QJsonObject> postJsonRpc(QString method, QJsonArray params,
                                         std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                         QString url = {});
    /// Up to `readRetryPolicy.maxAttempts` POSTs across endpoints. Gives the answer object,
    /// or nothing when no endpoint answered (never throws for transport failures). A node's
    /// `error` answer is returned when `allowRpcErrorResponse`, else thrown as
    /// RpcJsonRpcError; either way it is not retried and does not count as a failure, except
    /// a temporary refusal (rate limit, lagging node), which counts and moves on.
    QCoro::Task<std::optional<QJsonObject>> rpcPostWithFailover(QString method, QJsonArray params,
                                                                bool allowRpcErrorResponse = false);
    /// The request through the bound client, across endpoints; gives `result`. Throws the
    /// last transport error after the last attempt ("All RPC endpoints failed" when none),
    /// and a node's RpcJsonRpcError at once.
    QCoro::Task<QJsonValue> runWithFailover(QString method, QJsonArray params);

    void recordSuccess(const QString& url);
    void recordFailure(const QString& url, const std::exception& error);
    /// The endpoint index for attempt `attempt` (from 0), see the class notes.
    int selectRpcIndex(int attempt);
    /// Makes `index` (clamped) active, rebinding the client; gives the active URL.
    QString activateRpcIndex(int index);

    /// Tunables; tests shorten the delays.
    RpcRetryPolicy readRetryPolicy = RpcRetryPolicy::read();
    RpcRetryPolicy writeRetryPolicy = RpcRetryPolicy::write();
    qint64 circuitThreshold = 3;

    /// Process-wide endpoint-health telemetry hook, shared by every client; tests install a
    /// recorder. Functions left empty send nothing.
    static void setHealthTelemetryForTesting(HealthTelemetry telemetry);

    /// Scheme and host of `url`, or "rpc_endpoint" when it does not parse.
    static QString sanitiseRpcUrl(const QString& url);

private:
    struct EndpointState {
        qint64 successes = 0;
        qint64 failures = 0;
        qint64 consecutiveFailures = 0;
        std::optional<qint64> circuitOpenUntilMs;  // monotonic clock
        std::optional<QString> lastError;
        bool isCircuitOpen(qint64 nowMs);
    };

    EndpointState& stateFor(const QString& url);
    int scoreFor(EndpointState& state, qint64 nowMs);
    void notifyHealthChanged();
    QCoro::Task<QString> ethCallHex(QString token, QByteArray data);
    QCoro::Task<std::optional<BigInt>> readUint256(QString token, QByteArray data);
    QCoro::Task<std::optional<QString>> tryGetMetadataString(QString token, QByteArray selector);

    enum class TransactionLookup { found, notFound, unknown };
    QCoro::Task<TransactionLookup> lookUpTransaction(QString hash);

    QCoro::Task<qint64> resolveChainId(std::optional<qint64> chainId);
    QCoro::Task<std::optional<BigInt>> readNonceCount(QString address, QString blockTag);
    /// The node's count, raised to the queue's kept next nonce of the account on `chainId`.
    QCoro::Task<BigInt> pendingNonceOn(std::optional<qint64> chainId, QString address);
    void noteNonceAccepted(qint64 chainId, const QString& address, const BigInt& nonce);

    QStringList m_urls;
    std::optional<bool> m_eip1559Capability;
    std::optional<BigInt> m_lastIssuedNextNonce;
    std::optional<qint64> m_lastSigningChainId;
    std::optional<qint64> m_configuredChainId;
    std::function<void()> m_onHealthChanged;
    std::mt19937_64 m_random;
    QHash<QString, EndpointState> m_states;
    std::shared_ptr<EvmJsonRpcClient> m_client;
    int m_activeIndex = 0;
};

} // namespace corvane
