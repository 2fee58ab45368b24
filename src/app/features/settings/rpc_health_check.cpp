/*
 * Asks Ethereum-style nodes for their chain id and a few methods over HTTP, and turns the answers
 * into a health status or a capability result. Two paths share the request building, the URL check
 * and the chain id parsing: fetchChainId() drops the reason of a failure and serves
 * checkRpcHealth(), while ethRpcCall() keeps it as text and serves the endpoint probes. No state
 * outlives a call. Endpoints and methods are asked one after another, so the waits of slow nodes
 * add up.
 */
#include "features/settings/rpc_health_check.h"

#include "features/settings/network_form_rules.h"
#include "platform/clock.h"
#include "platform/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace corvane {

QRgb rpcHealthColor(NetworkRpcHealthStatus status)
{
    // With no default label, a compiler can warn when a status is added without a colour.
    // `unknown` leaves the switch for the grey below it.
    switch (status) {
    case NetworkRpcHealthStatus::healthy: return 0xFF00D98B;
    case NetworkRpcHealthStatus::degraded: return 0xFFF5A623;
    case NetworkRpcHealthStatus::unreachable: return 0xFFFF4D6A;
    case NetworkRpcHealthStatus::unknown: break;
    }
    return 0xFF8B9BB4;
}

namespace rpc_checks {

namespace {

// A node's error message is shown on the card; a sane length is plenty.
constexpr qsizetype kMaxMessageChars = 300;

QByteArray requestBody(const QString& method, const QJsonArray& params)
{
    QJsonObject body;
    body.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    // A constant id is enough, as one HTTP exchange carries one call and the answer is paired with
    // it by the response it arrives in.
    body.insert(QStringLiteral("id"), 1);
    body.insert(QStringLiteral("method"), method);
    // Inserted even when empty, so a call without arguments sends "params":[].
    body.insert(QStringLiteral("params"), params);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

HttpRequest rpcRequest(const QUrl& url, const QString& method, const QJsonArray& params, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"content-type", "application/json"}};
    request.body = requestBody(method, params);
    request.timeout = timeout;
    request.maxBodySize = kMaxAnswerBytes;
    // An endpoint the user typed is judged by its own answer, not by where it sends us.
    request.followRedirects = false;
    return request;
}

/// The URL to contact, or nothing when the text is no http(s) address with a host.
std::optional<QUrl> parseEndpoint(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A host name typed without a scheme parses as a relative path with an empty host and is
    // refused here. The text is not trimmed; checkRpcHealth() and probeSingleEvmEndpoint() do that
    // before they call.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

QString bounded(QString text)
{
    // Counts UTF-16 units: a text of 300 stays as it is, one of 450 becomes its first 300 plus the
    // ellipsis, 301 in all.
    if (text.size() > kMaxMessageChars) {
        text.truncate(kMaxMessageChars);
        text.append(u'…');
    }
    return text;
}

// Leaves `reachable` false and the chain id and methods empty; the false flag is what sends
// probeEvmRpcCapabilities() on to its next endpoint.
RpcCapabilityProbeResult unreachableResult(const QString& endpoint, const QString& error)
{
    RpcCapabilityProbeResult result;
    result.endpoint = endpoint;
    result.error = error;
    return result;
}

} // namespace

std::optional<qint64> chainIdFromResult(const QJsonValue& result)
{
    if (!result.isString()) return std::nullopt;
    const QString text = result.toString();
    // At least one digit must follow the prefix, and at most 16, the width of 64 bits.
    if (!text.startsWith(QLatin1String("0x")) || text.size() < 3 || text.size() > 2 + 16) return std::nullopt;
    // Checked digit by digit because toLongLong() would also take a sign or surrounding spaces.
    for (const QChar c : QStringView(text).mid(2)) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))) return std::nullopt;
    }
    bool ok = false;
    // "0x89" gives 8 * 16 + 9 = 137. Sixteen digits starting with 8 or higher exceed the signed
    // range, so `ok` turns false and nothing is returned.
    const qint64 value = QStringView(text).mid(2).toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return value;
}

QCoro::Task<std::optional<qint64>> fetchChainId(QString url, std::chrono::milliseconds timeout)
{
    const std::optional<QUrl> endpoint = parseEndpoint(url);
    if (!endpoint) co_return std::nullopt;
    auto sending = HttpClient::instance().send(rpcRequest(*endpoint, QStringLiteral("eth_chainId"), {}, timeout));
    const HttpResponse response = co_await std::move(sending);
    if (!response.ok()) co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // Text that is no JSON yields a null document, so this covers parse errors as well as arrays.
    if (!doc.isObject()) co_return std::nullopt;
    // An answer with only an "error" member has an undefined "result", which is no string and so
    // ends as no chain id.
    co_return chainIdFromResult(doc.object().value(QStringLiteral("result")));
}

QCoro::Task<NetworkRpcHealthStatus> checkRpcHealth(ChainModel network, std::chrono::milliseconds timeout)
{
    // The list lives in the coroutine's frame, which keeps the loop's reference valid across the
    // waits. Duplicates stay: a URL repeated among the fallbacks is asked again if its first try
    // failed.
    QStringList candidates;
    candidates.append(network.rpcUrl);
    candidates.append(network.rpcUrls);
    for (const QString& candidate : candidates) {
        const QString url = candidate.trimmed();
        if (url.isEmpty()) continue;
        // Restarted for each candidate, so time lost on a dead one does not make the next look
        // slow. The clock ticks in milliseconds: 2000 ms is still healthy, 2001 ms is degraded.
        const qint64 startedUs = Clock::instance().monotonicMs() * 1000;
        auto fetching = fetchChainId(url, timeout);
        const std::optional<qint64> reported = co_await std::move(fetching);
        const qint64 elapsedUs = Clock::instance().monotonicMs() * 1000 - startedUs;
        if (!reported) continue;
        // Another chain's id ends the search at once; later candidates are not asked.
        if (*reported != network.chainId) co_return NetworkRpcHealthStatus::unreachable;
        co_return elapsedUs > kDegradedAfterUs ? NetworkRpcHealthStatus::degraded : NetworkRpcHealthStatus::healthy;
    }
    co_return NetworkRpcHealthStatus::unreachable;
}

// The checks run from the outside in: URL, connection, status, JSON syntax, object, error member,
// result member. A failure returns at the first that does not hold, with `result` unset, which is
// what ok() tests.
QCoro::Task<EthRpcOutcome> ethRpcCall(QString url, QString method, QJsonArray params, std::chrono::milliseconds timeout)
{
    EthRpcOutcome outcome;
    const std::optional<QUrl> endpoint = parseEndpoint(url);
    if (!endpoint) {
        outcome.failure = QStringLiteral("Invalid URL");
        co_return outcome;
    }
    auto sending = HttpClient::instance().send(rpcRequest(*endpoint, method, params, timeout));
    const HttpResponse response = co_await std::move(sending);
    if (!response.answered()) {
        if (response.failure == HttpFailure::timeout) {
            // Dividing by 1000.0 keeps fractions: 5000 ms reads "5 s" and 4500 ms reads "4.5 s".
            outcome.failure = QStringLiteral("TimeoutException after %1 s").arg(timeout.count() / 1000.0);
        } else {
            outcome.failure = QStringLiteral("Connection failed");
        }
        co_return outcome;
    }
    if (response.status < 200 || response.status > 299) {
        outcome.failure = QStringLiteral("Exception: HTTP %1").arg(response.status);
        co_return outcome;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        outcome.failure = QStringLiteral("FormatException: ") + parseError.errorString();
        co_return outcome;
    }
    if (!doc.isObject()) {
        outcome.failure = QStringLiteral("Exception: Invalid JSON-RPC payload");
        co_return outcome;
    }
    const QJsonObject object = doc.object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    // Only an object counts as an error, so an answer with "error": null beside its result goes on
    // to the result.
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QStringLiteral("message"));
        QString text;
        if (message.isUndefined() || message.isNull()) {
            text = QStringLiteral("JSON-RPC error");
        } else if (message.isString()) {
            text = message.toString();
        } else {
            // A JSON document holds an array or an object, not a bare value, so the message is
            // wrapped in an array and the brackets are cut off again: [42] becomes 42.
            text = QString::fromUtf8(QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        }
        outcome.failure = QStringLiteral("Exception: ") + bounded(text);
        co_return outcome;
    }
    if (!object.contains(QStringLiteral("result"))) {
        outcome.failure = QStringLiteral("Exception: Missing JSON-RPC result");
        co_return outcome;
    }
    outcome.result = object.value(QStringLiteral("result"));
    co_return outcome;
}

// The reason is dropped here, so a time-out and an unknown method both read as not served.
QCoro::Task<bool> rpcMethodSupported(QString url, QString method, QJsonArray params, std::chrono::milliseconds timeout)
{
    auto calling = ethRpcCall(url, method, params, timeout);
    const EthRpcOutcome outcome = co_await std::move(calling);
    co_return outcome.ok();
}

QCoro::Task<RpcCapabilityProbeResult> probeSingleEvmEndpoint(QString url, std::chrono::milliseconds timeout)
{
    const QString endpoint = url.trimmed();
    if (!network_form::isValidHttpUrl(endpoint)) co_return unreachableResult(endpoint, QStringLiteral("Invalid RPC URL"));
    auto asking = ethRpcCall(endpoint, QStringLiteral("eth_chainId"), {}, timeout);
    const EthRpcOutcome chainIdAnswer = co_await std::move(asking);
    if (!chainIdAnswer.ok()) co_return unreachableResult(endpoint, QStringLiteral("Probe failed: ") + chainIdAnswer.failure);

    RpcCapabilityProbeResult result;
    result.endpoint = endpoint;
    // May stay empty although the node is reachable, for instance when the result is null. The
    // method list then marks eth_chainId as not served, and the caller cannot compare chains.
    result.chainId = chainIdFromResult(*chainIdAnswer.result);
    result.reachable = true;
    // Stands in as account and call target: only whether a result comes back matters, not the
    // balance or the returned data.
    const QString zero = QStringLiteral("0x0000000000000000000000000000000000000000");
    auto balance = rpcMethodSupported(endpoint, QStringLiteral("eth_getBalance"), QJsonArray{zero, QStringLiteral("latest")}, timeout);
    const bool balanceServed = co_await std::move(balance);
    auto call = rpcMethodSupported(endpoint, QStringLiteral("eth_call"),
                                   QJsonArray{QJsonObject{{QStringLiteral("to"), zero}, {QStringLiteral("data"), QStringLiteral("0x")}},
                                              QStringLiteral("latest")},
                                   timeout);
    const bool callServed = co_await std::move(call);
    auto feeHistory = rpcMethodSupported(endpoint, QStringLiteral("eth_feeHistory"),
                                         QJsonArray{QStringLiteral("0x5"), QStringLiteral("latest"), QJsonArray{}}, timeout);
    const bool feeHistoryServed = co_await std::move(feeHistory);
    result.methods = {{QStringLiteral("eth_chainId"), result.chainId.has_value()},
                      {QStringLiteral("eth_getBalance"), balanceServed},
                      {QStringLiteral("eth_call"), callServed},
                      {QStringLiteral("eth_feeHistory"), feeHistoryServed}};
    co_return result;
}

QCoro::Task<RpcCapabilityProbeResult> probeEvmRpcCapabilities(std::optional<qint64> expectedChainId, QStringList fallbackUrls,
                                                              QString rpcUrl, std::chrono::milliseconds timeout)
{
    QStringList endpoints{rpcUrl};
    endpoints.append(fallbackUrls);
    std::optional<RpcCapabilityProbeResult> last;
    // Blank entries are not skipped as in checkRpcHealth(); one comes back unreachable and the
    // loop goes on.
    for (const QString& endpoint : endpoints) {
        auto probing = probeSingleEvmEndpoint(endpoint, timeout);
        RpcCapabilityProbeResult result = co_await std::move(probing);
        if (result.reachable) {
            // Both ids must be known. Expecting 1 and getting 137 returns the result with the
            // mismatch as its error, still marked reachable and with its methods, and no fallback
            // is tried.
            if (expectedChainId && result.chainId && *result.chainId != *expectedChainId) {
                co_return result.copyWith(QStringLiteral("RPC chainId mismatch: expected %1, got %2").arg(*expectedChainId).arg(*result.chainId));
            }
            co_return result;
        }
        // Overwritten on each failure, so the error handed back belongs to the endpoint tried
        // last.
        last = std::move(result);
    }
    if (last) co_return *last;
    co_return unreachableResult(QString(), QStringLiteral("Unable to reach configured RPC endpoint(s)"));
}

} // namespace rpc_checks

} // namespace corvane
