// Session requests of ReownWalletService: the checks every request passes, the dispatch
// table, and the signatures, transactions, network and token requests behind it.
#include "core/evm/add_chain_request.h"
#include "core/evm/evm_address_text.h"
#include "core/evm/json_rpc_quantity.h"
#include "core/rpc_service.h"
#include "core/phishing_detector.h"
#include "core/security/dapp_request_policy.h"
#include "core/security/dapp_transaction_warning_service.h"
#include "core/security/signature_risk_service.h"
#include "core/walletconnect/reown_wallet_service.h"
#include "core/walletconnect/session_namespaces.h"
#include "core/walletconnect/session_requests.h"
#include "platform/clock.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace corvane {

using namespace wc_requests;

namespace {

Q_LOGGING_CATEGORY(lcRequests, "corvane.walletconnect.requests")

// Bounds of what a dApp may send.
constexpr int kMaxSymbolLength = 16;
// Used by `watchAsset` to cut the icon address. A longer text is shortened to its first 2048
// characters, not refused.
constexpr int kMaxUrlLength = 2048;
// 2^53 − 1 = 9007199254740991, the largest value up to which a double holds every whole number
// exactly. `switchChain` treats a larger id as an unknown network, so its cast to `qint64` cannot
// overflow.
constexpr qint64 kMaxChainId = (qint64(1) << 53) - 1;

// The dApp receives these texts unchanged together with code 4001, so rewording them changes what
// a peer sees.
const QString kUserRejected = QStringLiteral("User rejected request");
const QString kUserRejectedTransaction = QStringLiteral("User rejected transaction");

// 2^256 − 1, the most a 256-bit unsigned field can hold. The static is built on the first call, so
// it does not depend on the order in which globals are initialised.
const BigInt& maxUint256()
{
    static const BigInt value = (BigInt(1) << 256) - 1;
    return value;
}

// −32602 is JSON-RPC's code for invalid params. The helper returns the error and does not throw
// it, so each call site writes `throw` itself and the end of control flow stays visible there.
WalletConnectRpcError invalidParams(const QString& message) { return WalletConnectRpcError(-32602, message); }

// Shared by two checks: the session holding no account that matches the wallet's, and a request
// whose own parameters name another signer. The dApp gets the same answer for both.
WalletConnectRpcError unsupportedAccount()
{
    return WalletConnectRpcError(5103, QStringLiteral("Unsupported accounts. The session does not approve this account"));
}

// Turns an absent member, a JSON null and blank text into the same empty string, so callers need a
// single `isEmpty()` test for "not given". It accepts a null pointer, which lets the result of
// `member()` be passed in directly.
QString trimmedText(const DappJson* value)
{
    if (!value || value->isNull()) return {};
    return value->textForm().trimmed();
}

/// A quantity member from its exact digits; none when absent, null or blank text.
std::optional<BigInt> quantityMember(const DappJson& object, QStringView key, const QString& invalid)
{
    // "Not given" is kept apart from "malformed": the first yields nothing, so the wallet or a
    // default can fill it in, while the second throws with the caller's message.
    const DappJson* value = object.member(key);
    if (!value || value->isNull()) return std::nullopt;
    if (value->isString() && value->text.trimmed().isEmpty()) return std::nullopt;
    try {
        // Parsing starts from the raw JSON text because a double would lose digits:
        // 1000000000000000001 wei would become 1000000000000000000, and the user would confirm a
        // different amount.
        return parseJsonRpcQuantityJson(value->raw());
    } catch (const AppError&) {
        // The parser's own wording is replaced by the caller's, so the dApp learns which field was
        // wrong and gets −32602, not the general −32000.
        throw invalidParams(invalid);
    }
}

bool isWebUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The result is empty for a text without a scheme: "example.com" parses as a path and has no host.
// Prompts then carry an empty `dappHost`.
QString hostOf(const QString& url)
{
    return QUrl(url.trimmed()).host().toLower();
}

} // namespace

/// One request as it arrived, with the account and network selected when it arrived: every
/// step after a wait is checked against them.
struct ReownWalletService::RequestContext {
    // Filled by a move at the end of the checks in `handleSessionRequest`. The later steps read
    // the request from here.
    WcSessionRequest request;
    // The parameters in a form that keeps their raw text, which the quantity parsing relies on for
    // exact digits.
    QList<DappJson> items;
    QString address;  ///< EIP-55
    // A copy, not a view of the wallet's selection: `ensureSameSelection` compares its `chainId`
    // with the network selected after a wait.
    ChainModel chain;
    QString dappName;
    QString dappHost;
    QString phishingWarning;
};

// Carries one request from arrival to answer: prune, handle, prune again, respond. Each wait may
// outlive the service or the session, so `self` and `isStarted()` are tested after each wait that
// is followed by more work, before any member is used.
QCoro::Task<void> ReownWalletService::onSessionRequest(WcSessionRequest request)
{
    // `isStarted()` also covers the client pointer, which is used further down without another
    // null test.
    if (!isStarted()) co_return;
    QPointer<ReownWalletService> self(this);
    auto pruning = pruneExpiredSessionIfNeeded(request.topic);
    const bool gone = co_await std::move(pruning);
    if (!self || gone || !self->isStarted()) co_return;

    // Refusals come back as an error code inside the answer, not as an exception, so both outcomes
    // take the same path to the dApp below.
    auto handling = handleSessionRequest(request);
    const RequestAnswer answer = co_await std::move(handling);
    if (!self || !self->isStarted()) co_return;
    // A session that ended or expired while the request waited is answered by nobody.
    auto checking = pruneExpiredSessionIfNeeded(request.topic);
    // Handling can last as long as a user leaves a prompt open, so the check made on arrival says
    // nothing about the session now.
    const bool ended = co_await std::move(checking);
    if (!self || ended || !self->isStarted()) co_return;

    // The failure is only noted in the handler, because C++ does not allow `co_await` inside a
    // catch block. The follow-up that has to wait runs after it.
    bool failed = false;
    try {
        auto responding = m_client->respondSessionRequest(request.topic, request.id, answer.result, answer.errorCode,
                                                          answer.errorMessage);
        co_await std::move(responding);
    } catch (const std::exception& error) {
        failed = true;
        qCInfo(lcRequests) << "answer not delivered:" << error.what();
    }
    // A failed delivery can mean the session is gone, so the topic is examined once more. A
    // delivered answer ends here, and the answer is not sent a second time.
    if (!self || !failed || !self->isStarted()) co_return;
    auto again = pruneExpiredSessionIfNeeded(request.topic);
    co_await std::move(again);
}

// The checks run from broad to narrow: chain, account, method. A request that fails several of
// them gets the code of the first, for example 5100 for an unapproved chain even if its method was
// not granted either.
void ReownWalletService::checkAgainstSession(const WcSession& session, const WcSessionRequest& request, const QString& address)
{
    // A peer asks only inside what its session grants: a chain it approved, the account it
    // was given there, a method it was granted. Anything else is refused with the published
    // codes before anyone is asked.
    const wc_namespaces::SessionGrant grant = wc_namespaces::grantForChain(session, request.chainId);
    if (!grant.chainApproved) {
        // The chain text comes from the peer, so it is sanitized before it is echoed in an error
        // message.
        const QString chain = request.chainId.isEmpty() ? QStringLiteral("a request without a chain")
                                                        : wc_namespaces::sanitizePeerText(request.chainId);
        throw WalletConnectRpcError(5100, QStringLiteral("Unsupported chains. The session does not approve ") + chain);
    }
    const bool hasAccount = std::any_of(grant.accounts.begin(), grant.accounts.end(), [&](const QString& account) {
        // Accounts have the form namespace:chain:address, so `section(u':', 2)` turns
        // "eip155:1:0xAb…" into "0xAb…". Case is ignored because the same address may be written
        // with or without its checksum capitals.
        return account.section(u':', 2).compare(address, Qt::CaseInsensitive) == 0;
    });
    if (!hasAccount) throw unsupportedAccount();
    const QSet<QString> granted = approvedMethodsForTopic(request.topic);
    // The method must be in both sets: the grant recorded for the topic and the one the live
    // session gives for this chain. A method allowed on another chain of the session is therefore
    // refused here.
    if (!granted.contains(request.method) || !grant.methods.contains(request.method)) {
        throw WalletConnectRpcError(3001, QStringLiteral("Unauthorized method. The session was not granted ") +
                                              wc_namespaces::sanitizePeerText(request.method));
    }
}

// A sliding window of 1000 ms per topic, on the monotonic clock so that a change of the system
// time can neither empty nor freeze it. True means the request is to be refused.
bool ReownWalletService::overRequestRate(const QString& topic)
{
    const qint64 now = Clock::instance().monotonicMs();
    // Topics that asked nothing within the window leave no entry behind.
    for (auto it = m_recentRequests.begin(); it != m_recentRequests.end();) {
        // The newest stamp is at the back, so an entry can go once that one is a second old. The
        // asking topic is kept, since its deque is trimmed and used right after the loop.
        if (it.key() != topic && (it->empty() || now - it->back() >= 1000)) it = m_recentRequests.erase(it);
        else ++it;
    }
    // Creates the entry on a topic's first request. Stamps are in ascending order, so trimming
    // from the front can stop at the first one still inside the window.
    std::deque<qint64>& recent = m_recentRequests[topic];
    while (!recent.empty() && now - recent.front() >= 1000) recent.pop_front();
    // With the default of 20, the twenty-first request within a second is refused. It is not
    // recorded, so refused requests do not lengthen the block: a slot frees up as soon as the
    // oldest accepted stamp is 1000 ms old.
    if (static_cast<int>(recent.size()) >= m_settings.maxRequestsPerSecond) return true;
    recent.push_back(now);
    return false;
}

// Runs the checks in order, builds the context, dispatches, and turns every exception into an
// error answer. The checks up to the dispatch contain no wait, so account, network and session are
// read in one uninterrupted stretch.
QCoro::Task<ReownWalletService::RequestAnswer> ReownWalletService::handleSessionRequest(WcSessionRequest request)
{
    RequestAnswer answer;
    try {
        // Comes first so that refused, unknown and malformed requests also count towards the rate.
        if (overRequestRate(request.topic)) throw WalletConnectRpcError(-32005, QStringLiteral("Too many requests"));
        // Refused on every channel before anything is shown: no screen could tell the user
        // what a bare hash authorizes.
        if (const std::optional<QString> refusal = DappRequestPolicy::refusal(request.method)) {
            throw WalletConnectRpcError(-32601, *refusal);
        }
        const std::optional<QString> address = m_wallet ? m_wallet->evmAddress() : std::nullopt;
        // A missing account and a locked or watch-only one give the same 4100. This applies to
        // every method, plain reads such as `eth_chainId` included, since nothing is dispatched
        // before it.
        if (!address || address->isEmpty() || !m_wallet->canSign()) throw WalletConnectRpcError(4100, QStringLiteral("Wallet is locked"));
        // Copied out of the list, because `getSessions()` returns a temporary that is gone after
        // the loop.
        std::optional<WcSession> session;
        for (const WcSession& live : getSessions()) {
            if (live.topic == request.topic) session = live;
        }
        if (!session) throw StateError(QStringLiteral("The session ended"));
        checkAgainstSession(*session, request, *address);

        auto context = std::make_shared<RequestContext>();
        context->address = *address;
        // Taken once and kept: prompts, the chain check below and the comparison after each wait
        // refer to this network, even if the user selects another meanwhile.
        context->chain = m_wallet->selectedNetwork();
        const bool changesChain = request.method == QLatin1String("wallet_switchEthereumChain") ||
                                  request.method == QLatin1String("wallet_addEthereumChain");
        const std::optional<qint64> requestedChain = wc_namespaces::chainIdFromNamespace(request.chainId);
        // A request for chain 137 while chain 1 is selected gets 4901. The two network methods are
        // exempt, since changing the selection is their purpose. A chain text that gives no id
        // passes this test, having already gone through the session check.
        if (requestedChain && *requestedChain != context->chain.chainId && !changesChain) {
            throw WalletConnectRpcError(4901, QStringLiteral("Chain disconnected. Switch network first."));
        }
        context->dappName = wc_namespaces::sanitizePeerText(session->peer.name);
        // The name is whatever the peer calls itself; the host comes from its address. Both go
        // into each prompt this request raises.
        context->dappHost = hostOf(session->peer.url);
        context->phishingWarning = wc_namespaces::phishingWarning(PhishingDetector::analyzeUrl(session->peer.url.trimmed()));
        context->items = itemsOf(paramsOf(request.paramsJson, request.params));
        // The account a signature names is the signer, or nothing is shown.
        for (const QString& named : addressParams(request.method, context->items)) {
            // One mismatch among the named addresses is enough to refuse. A request that names
            // none passes and is signed by the current account.
            if (named.compare(*address, Qt::CaseInsensitive) != 0) throw unsupportedAccount();
        }
        // `request` is moved from here on, so code added below has to read `context->request`. The
        // parameters and method were needed above and are therefore used before the move.
        context->request = std::move(request);
        auto dispatching = dispatchRequest(context);
        answer.result = co_await std::move(dispatching);
    } catch (const WalletConnectRpcError& error) {
        answer.errorCode = error.code();
        answer.errorMessage = error.message();
    } catch (const AppError& error) {
        // Failures without a code of their own, such as a missing node client, share −32000, in
        // JSON-RPC's range for server errors. The "Exception: " prefix is part of the text the
        // dApp receives.
        answer.errorCode = -32000;
        answer.errorMessage = QStringLiteral("Exception: ") + error.message();
    } catch (const std::exception& error) {
        answer.errorCode = -32000;
        answer.errorMessage = QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    } catch (...) {
        answer.errorCode = -32000;
        answer.errorMessage = QStringLiteral("Exception: unknown error");
    }
    co_return answer;
}

// Maps a method name to its handler; the first match wins. The methods answered directly at the
// top need neither a prompt nor the node. Exceptions pass through to `handleSessionRequest`, which
// shapes the error answer.
QCoro::Task<QJsonValue> ReownWalletService::dispatchRequest(std::shared_ptr<RequestContext> context)
{
    // The reference stays valid across the waits because the coroutine holds its own `shared_ptr`
    // to the context.
    const QString& method = context->request.method;
    // `eth_chainId` answers in hex and `net_version` in decimal: chain 137 gives "0x89" and "137".
    // Both use the network selected when the request arrived.
    if (method == QLatin1String("eth_chainId")) co_return QStringLiteral("0x") + QString::number(context->chain.chainId, 16);
    if (method == QLatin1String("net_version")) co_return QString::number(context->chain.chainId);
    if (method == QLatin1String("eth_accounts") || method == QLatin1String("eth_requestAccounts")) {
        co_return QJsonArray{context->address};
    }
    // Answers with the one fixed capability and asks nobody: the account was already given to the
    // dApp when the session was approved.
    if (method == QLatin1String("wallet_getPermissions") || method == QLatin1String("wallet_requestPermissions")) {
        co_return QJsonArray{QJsonObject{{QStringLiteral("parentCapability"), QStringLiteral("eth_accounts")}}};
    }
    if (method == QLatin1String("personal_sign")) {
        auto signing = personalSign(context);
        const QJsonValue signature = co_await std::move(signing);
        co_return signature;
    }
    if (method == QLatin1String("eth_signTypedData") || method == QLatin1String("eth_signTypedData_v3") ||
        method == QLatin1String("eth_signTypedData_v4")) {
        auto signing = signTypedData(context);
        const QJsonValue signature = co_await std::move(signing);
        co_return signature;
    }
    if (method == QLatin1String("eth_sendTransaction") || method == QLatin1String("eth_signTransaction")) {
        // Sending and signing share one path, so both get the same checks and summary. The flag
        // alters the texts, the gas limit that is asked for and the final wallet call.
        auto running = transaction(context, method == QLatin1String("eth_sendTransaction"));
        const QJsonValue result = co_await std::move(running);
        co_return result;
    }
    if (method == QLatin1String("wallet_switchEthereumChain")) {
        auto switching = switchChain(context);
        const QJsonValue result = co_await std::move(switching);
        co_return result;
    }
    if (method == QLatin1String("wallet_addEthereumChain")) {
        auto adding = addChain(context);
        const QJsonValue result = co_await std::move(adding);
        co_return result;
    }
    if (method == QLatin1String("wallet_watchAsset")) {
        auto watching = watchAsset(context);
        const QJsonValue result = co_await std::move(watching);
        co_return result;
    }
    // An explicit list decides what may reach the node, so a method that is merely unknown here is
    // refused below and not forwarded.
    if (wc_namespaces::readPassThroughMethods().contains(method)) {
        auto reading = readPassThrough(context);
        const QJsonValue result = co_await std::move(reading);
        co_return result;
    }
    throw WalletConnectRpcError(-32601, QStringLiteral("Unsupported method: ") + method);
}

// ---- approvals and the checks after them ---------------------------------------------------

QCoro::Task<bool> ReownWalletService::askForRequest(std::shared_ptr<RequestContext> context, QString title, QString message,
                                                    std::optional<QString> method)
{
    // Copied, as it serves as the key for the counter and for the session lookup after the wait.
    const QString topic = context->request.topic;
    // `value()` gives 0 for an unknown topic without inserting it. With the default of 3, requests
    // that find 0, 1 or 2 prompts waiting go on, and one that finds 3 is refused.
    if (m_waitingPrompts.value(topic) >= m_settings.maxWaitingPrompts) {
        throw WalletConnectRpcError(-32005, QStringLiteral("Too many requests"));
    }
    QPointer<ReownWalletService> self(this);
    WalletConnectApprovalRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.method = std::move(method);
    request.topic = topic;
    request.dappName = context->dappName;
    request.dappHost = context->dappHost;
    request.phishingWarning = context->phishingWarning;
    // Counted before the wait, so requests arriving while this prompt is open see it. Counting
    // afterwards would let any number of prompts open at once.
    ++m_waitingPrompts[topic];
    auto asking = requestApproval(std::move(request));
    const bool approved = co_await std::move(asking);
    // Tested before the counter is touched: if the service was destroyed during the wait, its
    // members no longer exist.
    if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
    // The entry is removed at zero, so the map holds only topics with prompts open. This happens
    // before the checks below throw, or a stopped service or an ended session would keep its slot
    // taken.
    if (--m_waitingPrompts[topic] <= 0) m_waitingPrompts.remove(topic);
    if (!isStarted()) throw StateError(QStringLiteral("WalletConnect stopped"));
    // A session that ended meanwhile gets nothing signed; its request is answered by nobody.
    const QList<WcSession> sessions = m_client->getActiveSessions();
    const bool live = std::any_of(sessions.begin(), sessions.end(), [&](const WcSession& session) {
        // A session whose expiry equals the current second already counts as ended.
        return session.topic == topic && session.expiry > nowSeconds();
    });
    // Thrown whatever the user chose, so a yes given to a session that has ended has no effect.
    if (!live) throw StateError(QStringLiteral("The session ended"));
    co_return approved;
}

// Callers run this after their last wait and then start the wallet's step with no further
// `co_await` in between, so the selection cannot change between the check and that step. A new
// wait added between the two needs the check again.
void ReownWalletService::ensureSameSelection(const RequestContext& context, bool checkChain) const
{
    if (!m_wallet || !m_wallet->canSign()) throw WalletConnectRpcError(4100, QStringLiteral("Wallet is locked"));
    const std::optional<QString> address = m_wallet->evmAddress();
    if (!address || address->compare(context.address, Qt::CaseInsensitive) != 0) {
        throw WalletConnectRpcError(4100, QStringLiteral("The wallet account changed during approval"));
    }
    // `checkChain` is false for requests that change the network themselves: they name their
    // target chain, so which one is selected at the moment does not matter. The account must match
    // in either case.
    if (checkChain && m_wallet->selectedNetwork().chainId != context.chain.chainId) {
        throw WalletConnectRpcError(4901, QStringLiteral("The network changed during approval. Switch back and request again."));
    }
}

// ---- signatures ------------------------------------------------------------------------------

QCoro::Task<QJsonValue> ReownWalletService::personalSign(std::shared_ptr<RequestContext> context)
{
    QPointer<ReownWalletService> self(this);
    const QString payload = extractSignPayload(context->items);
    // Decoded from the same `payload` the prompt is built from, and before asking, so the bytes
    // signed later are settled by the time the user answers.
    const QByteArray bytes = decodeUtf8OrHex(payload);
    auto asking = askForRequest(context, QStringLiteral("WalletConnect Sign Message"), signMessageShown(payload),
                                QStringLiteral("personal_sign"));
    const bool approved = co_await std::move(asking);
    if (!approved) throw WalletConnectRpcError(4001, kUserRejected);
    ensureSameSelection(*context);
    QByteArray signature;
    try {
        auto signing = m_wallet->signPersonalMessage(bytes);
        signature = co_await std::move(signing);
    } catch (const StateError&) {
        // The key can become locked between the check above and the signing. The wallet reports
        // that as a `StateError`, which would otherwise reach the dApp as a general −32000 and not
        // as 4100.
        throw WalletConnectRpcError(4100, QStringLiteral("Wallet is locked"));
    }
    if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
    co_return evm::bytesToHex(signature);
}

// Follows the same steps as `personalSign`, with two more before the prompt: a trial hash and a
// risk evaluation.
QCoro::Task<QJsonValue> ReownWalletService::signTypedData(std::shared_ptr<RequestContext> context)
{
    QPointer<ReownWalletService> self(this);
    const QString method = context->request.method;
    const QString payload = extractTypedDataPayload(context->items);
    // The method name decides the encoding version. The same version goes to the trial hash and to
    // the wallet, so what was found hashable is what gets signed.
    const TypedDataSignVersion version = typedDataSignVersionForMethod(method);
    // Data that cannot be hashed is refused before the user is asked to sign it.
    static_cast<void>(TypedDataSigner::hash(payload, version));
    // The evaluation refuses nothing here: its warnings become part of the text the user reads,
    // and the decision remains theirs.
    const SignatureRiskResult risk = SignatureRiskService::instance().evaluate(method, payload);
    auto asking = askForRequest(context, QStringLiteral("WalletConnect Sign Typed Data"), typedDataShown(risk.warnings, payload),
                                method);
    const bool approved = co_await std::move(asking);
    if (!approved) throw WalletConnectRpcError(4001, QStringLiteral("User rejected typed-data signing"));
    ensureSameSelection(*context);
    QString signature;
    try {
        auto signing = m_wallet->signTypedData(payload, version);
        signature = co_await std::move(signing);
    } catch (const StateError&) {
        throw WalletConnectRpcError(4100, QStringLiteral("Wallet is locked"));
    }
    if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
    co_return QJsonValue(signature);
}

// ---- transactions ----------------------------------------------------------------------------

QCoro::Task<QJsonValue> ReownWalletService::transaction(std::shared_ptr<RequestContext> context, bool send)
{
    QPointer<ReownWalletService> self(this);
    const DappJson object = firstMap(context->items);
    // An empty or missing object is an error without a code of its own and reaches the dApp as
    // −32000. The malformed single fields below use −32602.
    if (object.members.isEmpty()) throw AppError(QStringLiteral("Invalid transaction params"));
    const QString rejected = send ? kUserRejectedTransaction : QStringLiteral("User rejected transaction signing");
    // Only for display: networks without a symbol show their amounts in "ETH".
    const QString symbol = context->chain.symbol.isEmpty() ? QStringLiteral("ETH") : context->chain.symbol;

    // Another account or another chain is refused before the user is asked.
    const QString from = trimmedText(object.member(u"from"));
    // `from` is optional. If left out, the current account is the sender.
    if (!from.isEmpty() && from.compare(context->address, Qt::CaseInsensitive) != 0) {
        throw invalidParams(QStringLiteral("From address does not match active wallet account"));
    }
    // An absent member gives a null pointer and empty text, so inside the block `chainValue` is
    // known to be set. The session's chain was compared earlier; this is the transaction's own
    // field, and the two can disagree.
    if (const DappJson* chainValue = object.member(u"chainId"); !trimmedText(chainValue).isEmpty()) {
        BigInt requested;
        try {
            requested = parseJsonRpcQuantityJson(chainValue->raw());
        } catch (const AppError&) {
            throw invalidParams(QStringLiteral("Invalid chainId"));
        }
        // With network 137 selected, a transaction carrying "0x1" is refused with 4901 and the
        // text "switch to chainId 1".
        if (requested != BigInt(context->chain.chainId)) {
            throw WalletConnectRpcError(4901, QStringLiteral("Wrong network: switch to chainId ") + toDecimalString(requested));
        }
    }

    // Everything the user confirms is read, checked and bounded first: the summary shows the
    // transaction that is then signed, fee caps, gas limit and nonce included.
    WalletConnectTransaction tx;
    tx.to = trimmedText(object.member(u"to"));
    // A transaction without a recipient would create a contract; that form is not accepted.
    if (tx.to.isEmpty()) throw invalidParams(QStringLiteral("Missing recipient"));
    if (!isAddress(tx.to)) throw invalidParams(QStringLiteral("Invalid recipient"));
    try {
        // The recipient is rewritten in its checksum form, so the wallet receives one spelling
        // whatever capitals the dApp used.
        tx.to = evm::checksummedAddress(tx.to);
    } catch (const AppError&) {
        throw invalidParams(QStringLiteral("Invalid recipient"));
    }
    if (trimmedText(object.member(u"value")).startsWith(u'-')) throw invalidParams(QStringLiteral("Invalid transaction value"));
    // A missing, null or blank value means zero, as is usual for contract calls. The other
    // quantities stay empty when not given.
    tx.valueWei = quantityMember(object, u"value", QStringLiteral("Invalid transaction value")).value_or(BigInt(0));
    if (tx.valueWei > maxUint256()) throw invalidParams(QStringLiteral("Invalid transaction value"));

    std::optional<BigInt> gas = quantityMember(object, u"gas", QStringLiteral("Invalid gas limit"));
    // `gasLimit` is a second name for the same field and is read only when `gas` is not given. If
    // both are present, `gas` wins.
    if (!gas) gas = quantityMember(object, u"gasLimit", QStringLiteral("Invalid gas limit"));
    // The bounds make the cast to `qint64` on the next line exact. Zero is refused as well, since
    // the lowest accepted limit is 1.
    if (gas && (*gas < 1 || *gas > BigInt(std::numeric_limits<qint64>::max()))) throw invalidParams(QStringLiteral("Invalid gas limit"));
    if (gas) tx.gasLimit = static_cast<qint64>(*gas);
    tx.nonce = quantityMember(object, u"nonce", QStringLiteral("Invalid nonce"));
    // Keeps the nonce within 64 bits, which the cast in the replay check further down depends on.
    if (tx.nonce && *tx.nonce > BigInt(std::numeric_limits<quint64>::max())) throw invalidParams(QStringLiteral("Invalid nonce"));
    tx.gasPrice = quantityMember(object, u"gasPrice", QStringLiteral("Invalid transaction fee"));
    tx.maxFeePerGas = quantityMember(object, u"maxFeePerGas", QStringLiteral("Invalid transaction fee"));
    tx.maxPriorityFeePerGas = quantityMember(object, u"maxPriorityFeePerGas", QStringLiteral("Invalid transaction fee"));
    // The list holds pointers so that no optional is copied. `*fee` is the optional, and `**fee`
    // is its value once it is known to be present.
    for (const std::optional<BigInt>* fee : {&tx.gasPrice, &tx.maxFeePerGas, &tx.maxPriorityFeePerGas}) {
        if (*fee && **fee > maxUint256()) throw invalidParams(QStringLiteral("Invalid transaction fee"));
    }
    const QString data = trimmedText(object.member(u"data"));
    // A lone "0x" means no data. Leaving `dataHex` empty keeps `isContractCall()` false, so a
    // plain transfer is not taken for a contract call.
    if (!data.isEmpty() && data.compare(QLatin1String("0x"), Qt::CaseInsensitive) != 0) {
        if (!evm::decodeHexData(data)) throw invalidParams(QStringLiteral("Invalid transaction data"));
        tx.dataHex = data;
    }
    // Done before the prompt, so a fee that breaks the bounds is refused without troubling the
    // user. It may ask the node, which is why `self` is tested afterwards.
    auto bounding = checkFeeBounds(tx);
    co_await std::move(bounding);
    if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));

    // The gas limit shown is the one signed, with whatever margin the wallet adds to the dApp's.
    const std::optional<qint64> signedGas = m_wallet->signedGasLimit(tx, send);
    // Without a gas limit or a fee from the dApp there may be no upper bound to state. The fiat
    // value is looked up only when there is one.
    const std::optional<BigInt> maxNetworkFee = maxNetworkFeeWei(signedGas, tx.gasPrice, tx.maxFeePerGas);
    const std::optional<QString> fiat = maxNetworkFee ? m_wallet->fiatValueOfNative(*maxNetworkFee) : std::nullopt;
    const QString summary = buildTxSummary(object, symbol) + u'\n' +
                            buildFeeSummary(signedGas, tx.nonce, tx.gasPrice, tx.maxFeePerGas, tx.maxPriorityFeePerGas, symbol, fiat);
    auto asking = askForRequest(context, send ? QStringLiteral("WalletConnect Transaction") : QStringLiteral("WalletConnect Sign Transaction"),
                                summary, std::nullopt);
    const bool approved = co_await std::move(asking);
    if (!approved) throw WalletConnectRpcError(4001, rejected);
    ensureSameSelection(*context);

    // The warning judges the dApp's own figure, not the one with the wallet's margin, and stays
    // empty when the dApp gave none.
    const std::optional<quint64> gasForWarning = tx.gasLimit ? std::optional<quint64>(static_cast<quint64>(*tx.gasLimit)) : std::nullopt;
    if (const std::optional<QString> warning = buildDappGasLimitWarning(gasForWarning)) {
        // A question of its own after the summary was approved, so both need a yes. It counts as
        // another waiting prompt of the session, and it is followed by a new selection check
        // because time has passed again.
        auto warningAsked = askForRequest(context, QStringLiteral("Unusual gas limit"), *warning, std::nullopt);
        const bool proceed = co_await std::move(warningAsked);
        if (!proceed) throw WalletConnectRpcError(4001, kUserRejectedTransaction);
        ensureSameSelection(*context);
    }
    // Only a nonce chosen by the dApp can repeat a used one, so the node is not asked otherwise.
    // The pending nonce is read after the approval, which makes it as recent as possible.
    if (tx.nonce) {
        std::shared_ptr<RpcService> rpc = m_wallet->rpc();
        if (!rpc) throw AppError(QStringLiteral("No RPC client for the selected network"));
        auto reading = rpc->getPendingNonce(context->address);
        const BigInt pending = co_await std::move(reading);
        if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
        // Clamped because a `BigInt` beyond 64 bits does not fit the warning's parameter. The
        // dApp's nonce needs no clamp, having been bounded above.
        const quint64 pendingNonce = pending > BigInt(std::numeric_limits<quint64>::max()) ? std::numeric_limits<quint64>::max()
                                                                                          : static_cast<quint64>(pending);
        if (const std::optional<QString> warning = buildDappNonceReplayWarning(pendingNonce, static_cast<quint64>(*tx.nonce))) {
            auto warningAsked = askForRequest(context, QStringLiteral("Used nonce supplied by dApp"), *warning, std::nullopt);
            const bool proceed = co_await std::move(warningAsked);
            if (!proceed) throw WalletConnectRpcError(4001, kUserRejectedTransaction);
        }
        // Stands outside the warning's block because the node read is itself a wait: the selection
        // has to be confirmed even when no second question was asked.
        ensureSameSelection(*context);
    }

    // For `eth_signTransaction` the dApp receives the raw signed text and may broadcast it itself;
    // the wallet sends nothing.
    if (!send) {
        auto signing = m_wallet->signTransaction(tx);
        const QString raw = co_await std::move(signing);
        co_return QJsonValue(raw);
    }
    // A local owner, so the wallet outlives the wait even if the service is destroyed meanwhile.
    // After the send, only this pointer is used and `m_wallet` is left alone.
    std::shared_ptr<WalletConnectWallet> wallet = m_wallet;
    auto sending = wallet->sendTransaction(tx);
    const QString hash = co_await std::move(sending);
    // The node may hold it though its answer was lost: the dApp gets the hash, never an error
    // that invites a second send, and the wallet's pending record settles it.
    if (wallet->isMaybeSent(hash)) qCInfo(lcRequests) << "a dApp transaction may have been sent:" << hash;
    co_return QJsonValue(hash);
}

// Returns normally when the fees are acceptable and throws otherwise; it adjusts nothing.
// Contradictions are tested first because they need no node.
QCoro::Task<void> ReownWalletService::checkFeeBounds(WalletConnectTransaction tx)
{
    // `gasPrice` belongs to the older pricing and the other two to EIP-1559. A transaction uses
    // one scheme, so a mix leaves open which price the user would be confirming.
    if (tx.gasPrice && (tx.maxFeePerGas || tx.maxPriorityFeePerGas)) {
        throw invalidParams(QStringLiteral("Invalid transaction fee: gasPrice cannot be combined with maxFeePerGas"));
    }
    // Equal values are allowed: the tip is part of the total per gas, so it may use up all of it
    // but not exceed it.
    if (tx.maxFeePerGas && tx.maxPriorityFeePerGas && *tx.maxPriorityFeePerGas > *tx.maxFeePerGas) {
        throw invalidParams(QStringLiteral("Invalid transaction fee: maxPriorityFeePerGas is above maxFeePerGas"));
    }
    // When the dApp leaves fees to the wallet there is nothing to bound, so the node is not read
    // and a missing node client does not matter here.
    if (!tx.gasPrice && !tx.maxFeePerGas && !tx.maxPriorityFeePerGas) co_return;
    QPointer<ReownWalletService> self(this);
    std::shared_ptr<RpcService> rpc = m_wallet->rpc();
    if (!rpc) throw AppError(QStringLiteral("No RPC client for the selected network"));
    auto reading = rpc->getGasPriceReliably();
    const BigInt current = co_await std::move(reading);
    if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
    // A dApp may pay more to be fast, never a multiple that only drains the account.
    const BigInt minimum(1'000'000'000);
    // The floor of 1 gwei keeps the cap usable on very cheap networks. At 30 gwei the cap is 300
    // gwei; at 0.05 gwei it is 10 gwei, not 0.5.
    const BigInt cap = (current > minimum ? current : minimum) * kDappFeeCapMultiple;
    for (const std::optional<BigInt>* fee : {&tx.gasPrice, &tx.maxFeePerGas, &tx.maxPriorityFeePerGas}) {
        // A fee exactly at the cap passes. The message quotes the node's price without the floor,
        // so at 0.05 gwei a refused 12 gwei is reported against 0.05.
        if (*fee && **fee > cap) {
            throw invalidParams(QStringLiteral("The dApp's fee of %1 gwei is more than %2 times the network's current %3 gwei")
                                    .arg(formatGwei(**fee))
                                    .arg(kDappFeeCapMultiple)
                                    .arg(formatGwei(current)));
        }
    }
}

// ---- networks ----------------------------------------------------------------------------------

QCoro::Task<QJsonValue> ReownWalletService::switchChain(std::shared_ptr<RequestContext> context)
{
    QPointer<ReownWalletService> self(this);
    // `member()` points into the temporary that `firstMap` returns. That works because the text is
    // copied out within the same expression; storing the pointer would leave it dangling.
    const QString text = trimmedText(firstMap(context->items).member(u"chainId"));
    if (text.isEmpty()) throw AppError(QStringLiteral("chainId is required"));
    const BigInt parsed = parseJsonRpcQuantity(QJsonValue(text));
    std::optional<ChainModel> known;
    // The range is tested on the `BigInt` before the cast, so a huge id cannot wrap around to that
    // of a real network.
    if (parsed >= 1 && parsed <= BigInt(kMaxChainId)) {
        for (const ChainModel& network : m_wallet->networks()) {
            if (network.chainId == static_cast<qint64>(parsed)) {
                known = network;
                break;
            }
        }
    }
    if (!known) throw WalletConnectRpcError(4902, QStringLiteral("Unsupported chain: ") + toDecimalString(parsed));
    auto asking = askForRequest(context, QStringLiteral("WalletConnect Switch Chain"),
                                QStringLiteral("Switch to ") + known->name + QStringLiteral("?"),
                                QStringLiteral("wallet_switchEthereumChain"));
    const bool approved = co_await std::move(asking);
    if (!approved) throw WalletConnectRpcError(4001, QStringLiteral("User rejected chain switch"));
    // The account must be unchanged, but the network may differ, since it is about to be replaced
    // anyway.
    ensureSameSelection(*context, false);
    auto selecting = m_wallet->switchNetwork(*known);
    co_await std::move(selecting);
    if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
    // Follows the switch so that the client's registration is brought up to date with the wallet.
    // The request is answered only once this is done.
    auto registering = registerCurrentAccount();
    co_await std::move(registering);
    // Null is the success result for this method; failures are reported by exceptions.
    co_return QJsonValue(QJsonValue::Null);
}

// Has two branches: a chain id the wallet already knows is only switched to, and a new one is
// checked, approved, validated and stored. Both end in the same switch and registration.
QCoro::Task<QJsonValue> ReownWalletService::addChain(std::shared_ptr<RequestContext> context)
{
    QPointer<ReownWalletService> self(this);
    AddChainProposal proposal;
    try {
        proposal = readAddChainProposal(firstMap(context->items), m_wallet->networks());
    } catch (const AddChainRefusal& refusal) {
        // A bad chain id gets one fixed sentence; other refusals pass on the reader's own message.
        // All use −32602.
        throw invalidParams(refusal.badChainId() ? QStringLiteral("Invalid chainId: must be a positive integer") : refusal.message());
    }
    const qint64 chainId = proposal.chainId;
    const QString name = proposal.displayName;
    // A reference, unlike the two copies above: after `proposal` is reassigned below, it shows the
    // RPC addresses of the new value, and those are what gets validated.
    const QStringList& rpcUrls = proposal.rpcUrls;

    std::optional<ChainModel> known;
    for (const ChainModel& network : m_wallet->networks()) {
        if (network.chainId == chainId) {
            known = network;
            break;
        }
    }
    ChainModel target;
    // The wallet's own record is kept for a known chain. The dApp's name and RPC addresses are
    // ignored, so this request cannot redirect an existing network to another node.
    if (known) {
        auto asking = askForRequest(context, QStringLiteral("WalletConnect Switch Chain"),
                                    QStringLiteral("This network is already added. Switch to ") + known->name + QStringLiteral("?"),
                                    std::nullopt);
        const bool approved = co_await std::move(asking);
        if (!approved) throw WalletConnectRpcError(4001, QStringLiteral("User rejected add chain request"));
        ensureSameSelection(*context, false);
        target = *known;
    } else {
        try {
            // Runs before the prompt, so a proposal refused for its RPC hosts is not shown to the
            // user.
            auto resolving = refuseNonPublicRpcHosts(proposal);
            proposal = co_await std::move(resolving);
        } catch (const AddChainRefusal& refusal) {
            throw invalidParams(refusal.message());
        }
        if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
        auto asking = askForRequest(context, QStringLiteral("WalletConnect Add Chain"),
                                    QStringLiteral("Add and switch to ") + name + QStringLiteral(" (") + QString::number(chainId) +
                                        QStringLiteral(")?\n\n") + proposal.promptDetails(),
                                    std::nullopt);
        const bool approved = co_await std::move(asking);
        if (!approved) throw WalletConnectRpcError(4001, QStringLiteral("User rejected add chain request"));
        // The proposed nodes are validated only after the user agreed, and against the chain id
        // that was shown. A failure here stores nothing.
        auto validating = EvmRpcValidator::validateRpcUrlsForChainId(chainId, rpcUrls);
        const EvmRpcValidationResult result = co_await std::move(validating);
        if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
        if (!result.isValid()) throw invalidParams(result.error.value_or(QStringLiteral("RPC validation failed")));
        // One check covers two waits, the prompt and the validation, and comes just before the
        // first change to the wallet.
        ensureSameSelection(*context, false);
        target.chainId = chainId;
        target.name = proposal.name;
        // Only addresses that passed validation are stored. The first becomes the main one and the
        // rest the alternatives: a, b, c gives `rpcUrl` a and `rpcUrls` b, c. `first()` needs a
        // non-empty list, which is why `isValid()` is tested before.
        target.rpcUrl = result.validUrls.first();
        target.rpcUrls = result.validUrls.size() > 1 ? result.validUrls.mid(1) : QStringList();
        target.symbol = proposal.symbol;
        target.explorerUrl = proposal.explorerUrls.isEmpty() ? QString() : proposal.explorerUrls.first();
        target.supportsEip1559 = result.supportsEip1559;
        target.isCustom = true;
        target.chainFamily = ChainFamily::evm;
        auto storing = m_wallet->addOrUpdateCustomNetwork(target);
        co_await std::move(storing);
        if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
        // The stored record, with whatever the wallet applies to its networks.
        for (const ChainModel& network : m_wallet->networks()) {
            // If the wallet's list does not contain the id, `target` keeps the values assembled
            // above.
            if (network.chainId == chainId) target = network;
        }
    }
    auto selecting = m_wallet->switchNetwork(target);
    co_await std::move(selecting);
    if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));
    auto registering = registerCurrentAccount();
    co_await std::move(registering);
    co_return QJsonValue(QJsonValue::Null);
}

// ---- tokens ------------------------------------------------------------------------------------

QCoro::Task<QJsonValue> ReownWalletService::watchAsset(std::shared_ptr<RequestContext> context)
{
    QPointer<ReownWalletService> self(this);
    const DappJson object = firstMap(context->items);
    const QString type = trimmedText(object.member(u"type")).toUpper();
    const DappJson* optionsValue = object.member(u"options");
    // A missing or non-object `options` becomes an empty map, so the reads below find nothing and
    // the address test refuses the request.
    const DappJson options = optionsValue && optionsValue->isObject() ? *optionsValue : firstMap({});
    const QString rawAddress = trimmedText(options.member(u"address"));
    // The dApp's texts are shortened before use, here to 16 × 4 = 64 characters, so they cannot
    // flood the prompt.
    const QString requestedSymbol = wc_namespaces::sanitizePeerText(trimmedText(options.member(u"symbol"))).left(kMaxSymbolLength * 4);
    const QString requestedDecimals = trimmedText(options.member(u"decimals")).left(80);
    const QString image = trimmedText(options.member(u"image")).left(kMaxUrlLength);
    if (type != QLatin1String("ERC20") || !isAddress(rawAddress)) {
        throw WalletConnectRpcError(4100, QStringLiteral("Only ERC20 wallet_watchAsset is supported"));
    }
    const QString address = evm::checksummedAddress(rawAddress);
    // The same client serves all four reads, so they come from one node client even if the user
    // changes the network in between.
    std::shared_ptr<RpcService> rpc = m_wallet->rpc();
    if (!rpc) throw AppError(QStringLiteral("No RPC client for the selected network"));

    auto deployed = rpc->isContractDeployed(address);
    const bool hasCode = co_await std::move(deployed);
    if (!hasCode) throw WalletConnectRpcError(4100, QStringLiteral("No contract deployed at address"));
    auto decimalsRead = rpc->tryGetTokenDecimalsStrict(address);
    const std::optional<int> decimals = co_await std::move(decimalsRead);
    // Decimals are required because amounts cannot be displayed correctly without them. Symbol and
    // name may be missing, as both have a fallback below.
    if (!decimals) throw WalletConnectRpcError(4100, QStringLiteral("Contract does not expose ERC-20 decimals()"));
    auto symbolRead = rpc->tryGetTokenSymbolStrict(address);
    const std::optional<QString> chainSymbol = co_await std::move(symbolRead);
    auto nameRead = rpc->tryGetTokenNameStrict(address);
    const std::optional<QString> chainName = co_await std::move(nameRead);
    if (!self) throw StateError(QStringLiteral("WalletConnect stopped"));

    // The contract's symbol takes precedence and the dApp's only fills a gap. "TKN" is used when
    // both are missing or nothing is left after sanitizing.
    QString shown = wc_namespaces::sanitizePeerText(chainSymbol ? *chainSymbol : requestedSymbol).toUpper();
    if (shown.isEmpty()) shown = QStringLiteral("TKN");
    // Needs both symbols: without one on the chain, the requested symbol is already the one shown.
    // Case is ignored, so "usdc" and "USDC" do not differ.
    const bool symbolsDiffer = !requestedSymbol.isEmpty() && chainSymbol && requestedSymbol.toUpper() != chainSymbol->trimmed().toUpper();
    bool wholeOk = false;
    const qlonglong requestedWhole = requestedDecimals.toLongLong(&wholeOk);
    // A requested "18" against 6 on the chain counts as a difference. A text that is not a whole
    // number does not, since there is nothing to compare.
    const bool decimalsDiffer = !requestedDecimals.isEmpty() && wholeOk && requestedWhole != *decimals;

    QString message = QStringLiteral("Allow dApp to add token?\n\nAddress: ") + address + QStringLiteral("\nOn-chain: ") + shown +
                      QStringLiteral(" (decimals ") + QString::number(*decimals) + QStringLiteral(")\n");
    if (symbolsDiffer || decimalsDiffer) {
        message += QStringLiteral("Requested: ") + (requestedSymbol.isEmpty() ? QStringLiteral("—") : requestedSymbol.toUpper()) +
                   QStringLiteral(" (decimals ") + (requestedDecimals.isEmpty() ? QStringLiteral("—") : requestedDecimals) +
                   QStringLiteral(")\n\nNote: on-chain metadata will be used.");
    }
    auto asking = askForRequest(context, QStringLiteral("WalletConnect Add Token"), message, std::nullopt);
    const bool approved = co_await std::move(asking);
    // A no is an ordinary result here, not a 4001 error as in the other requests.
    if (!approved) co_return false;
    // The contract was read on the network the request started on; it is added there or not at all.
    ensureSameSelection(*context);
    // The name falls back to the symbol shown in the prompt, so a contract without a name does not
    // yield a blank entry.
    const QString tokenName = chainName && !chainName->trimmed().isEmpty()
                                  ? wc_namespaces::sanitizePeerText(chainName->trimmed())
                                  : shown;
    // Only web addresses become the token's icon: any other scheme is never fetched.
    const std::optional<QString> icon = isWebUrl(image) ? std::optional<QString>(image) : std::nullopt;
    auto adding = m_wallet->addTrackedToken(address, *decimals, tokenName, shown, icon);
    co_await std::move(adding);
    co_return true;
}

// ---- node reads --------------------------------------------------------------------------------

QCoro::Task<QJsonValue> ReownWalletService::readPassThrough(std::shared_ptr<RequestContext> context)
{
    std::shared_ptr<RpcService> rpc = m_wallet->rpc();
    if (!rpc) throw AppError(QStringLiteral("No RPC client for the selected network"));
    QJsonArray params;
    // Each parsed item is converted back to Qt's JSON type and keeps its place, since these
    // methods take their parameters by position.
    for (const DappJson& item : context->items) params.append(item.toQt());
    auto reading = rpc->rawRequest(context->request.method, params);
    const QJsonValue result = co_await std::move(reading);
    co_return result;
}

} // namespace corvane
