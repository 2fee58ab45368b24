#include "core/evm/evm_rpc_validator.h"

#include "core/evm/json_rpc_quantity.h"
#include "platform/http_client.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace corvane {

namespace {

const QString kZeroAddress = QStringLiteral("0x0000000000000000000000000000000000000000");

QStringList candidates(const QStringList& urls)
{
    QStringList kept;
    QStringList seen;
    for (const QString& raw : urls) {
        const QString url = raw.trimmed();
        if (url.isEmpty() || seen.contains(url)) continue;
        seen.append(url);
        const QUrl parsed(url, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https")) continue;
        kept.append(url);
    }
    return kept;
}

bool looksLikeHtml(const HttpResponse& response)
{
    if (response.header("content-type").toLower().contains("text/html")) return true;
    const QByteArray start = response.body.trimmed().left(16).toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html") || start.startsWith("<");
}

/// One probe call; gives the `result` or throws with why the URL failed.
QCoro::Task<QJsonValue> ethRpcCall(QString url, QString method, QJsonArray params, std::chrono::milliseconds timeout)
{
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), 1},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url);
    request.headers = {{"content-type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    const HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    if (!response.answered()) throw AppError(response.errorText.isEmpty() ? QStringLiteral("RPC request failed") : response.errorText);
    if (response.status < 200 || response.status > 299) throw AppError(QStringLiteral("HTTP ") + QString::number(response.status));
    if (looksLikeHtml(response)) throw AppError(QStringLiteral("Non-JSON RPC response"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) throw AppError(QStringLiteral("Non-JSON RPC response"));
    if (!document.isObject()) throw AppError(QStringLiteral("Invalid JSON-RPC payload"));
    const QJsonObject answer = document.object();
    if (answer.value(QStringLiteral("error")).isObject()) {
        const QString message = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        throw AppError(message.isEmpty() ? QStringLiteral("JSON-RPC error") : message);
    }
    if (!answer.contains(QStringLiteral("result"))) throw AppError(QStringLiteral("Missing JSON-RPC result"));
    co_return answer.value(QStringLiteral("result"));
}

QCoro::Task<std::optional<qint64>> probeChainId(QString url, std::chrono::milliseconds timeout)
{
    try {
        auto ethRpcCallTask = ethRpcCall(url, QStringLiteral("eth_chainId"), QJsonArray{}, timeout);
        const QJsonValue answer = co_await std::move(ethRpcCallTask);
        const QString text = answer.toString();
        if (!text.startsWith(QStringLiteral("0x")) || text.size() <= 2) co_return std::nullopt;
        bool ok = false;
        const qint64 id = text.mid(2).toLongLong(&ok, 16);
        if (!ok) co_return std::nullopt;
        co_return id;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> probeCoreReads(QString url, std::chrono::milliseconds timeout)
{
    try {
        const QJsonArray balanceParams{kZeroAddress, QStringLiteral("latest")};
        auto ethRpcCallTask2 = ethRpcCall(url, QStringLiteral("eth_getBalance"), balanceParams, timeout);
        co_await std::move(ethRpcCallTask2);
        const QJsonObject call{{QStringLiteral("to"), kZeroAddress}, {QStringLiteral("data"), QStringLiteral("0x")}};
        const QJsonArray callParams{call, QStringLiteral("latest")};
        auto ethRpcCallTask = ethRpcCall(url, QStringLiteral("eth_call"), callParams, timeout);
        co_await std::move(ethRpcCallTask);
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> probeFeeHistory(QString url, std::chrono::milliseconds timeout)
{
    try {
        const QJsonArray params{QStringLiteral("0x5"), QStringLiteral("latest"), QJsonArray{}};
        auto ethRpcCallTask = ethRpcCall(url, QStringLiteral("eth_feeHistory"), params, timeout);
        co_await std::move(ethRpcCallTask);
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace

QCoro::Task<EvmRpcValidationResult> EvmRpcValidator::validateRpcUrlsForChainId(qint64 chainId, QStringList urls,
                                                                               std::chrono::milliseconds probeTimeout)
{
    const QStringList toProbe = candidates(urls);
    EvmRpcValidationResult outcome;
    if (toProbe.isEmpty()) {
        outcome.error = QStringLiteral("No valid RPC URLs provided");
        co_return outcome;
    }
    std::optional<bool> eip1559;
    for (const QString& url : toProbe) {
        const std::optional<qint64> id = co_await probeChainId(url, probeTimeout);
        if (id != chainId) continue;
        const bool readsWork = co_await probeCoreReads(url, probeTimeout);
        if (!readsWork) continue;
        outcome.validUrls.append(url);
        if (!eip1559) {
            const bool feeHistory = co_await probeFeeHistory(url, probeTimeout);
            eip1559 = feeHistory;
        }
    }
    if (outcome.validUrls.isEmpty()) {
        outcome.error = QStringLiteral("RPC validation failed. Ensure the endpoint is reachable and matches chainId ")
                        + QString::number(chainId) + QStringLiteral(".");
        co_return outcome;
    }
    outcome.supportsEip1559 = eip1559.value_or(false);
    co_return outcome;
}

} // namespace corvane
