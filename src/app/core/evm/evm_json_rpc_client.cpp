#include "core/evm/evm_json_rpc_client.h"

#include "platform/clock.h"
#include "platform/http_client.h"

#include <QJsonDocument>
#include <QUrl>

namespace corvane {

namespace {

bool looksLikeHtml(const QByteArray& contentType, const QByteArray& body)
{
    if (contentType.contains("text/html")) return true;
    const QByteArray start = body.trimmed().left(16).toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html") || start.startsWith("<");
}

} // namespace

QCoro::Task<QJsonObject> EvmJsonRpcClient::post(QString url, QString method, QJsonArray params,
                                                std::chrono::milliseconds timeout)
{
    const qint64 id = Clock::instance().nowMs();
    const QJsonObject request{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("method"), method},
        {QStringLiteral("params"), params},
        {QStringLiteral("id"), id},
    };
    HttpRequest http;
    http.method = "POST";
    http.url = QUrl(url);
    http.headers = {{"Content-Type", "application/json"}};
    http.body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    http.timeout = timeout;

    const HttpResponse response = co_await HttpClient::instance().send(std::move(http));
    if (response.failure == HttpFailure::timeout)
        throw TimeoutException(QStringLiteral("RPC request timed out"));
    if (response.failure == HttpFailure::transport) {
        const QString text = response.errorText.isEmpty() ? QStringLiteral("RPC connection failed") : response.errorText;
        if (response.neverSent) throw RpcUnreachableError(text);
        throw SocketException(text);
    }
    if (response.status < 200 || response.status > 299)
        throw RpcResponseError(QStringLiteral("HTTP %1").arg(response.status), response.status);

    const QByteArray rawType = response.header("content-type");
    const QByteArray contentType = rawType.trimmed().toLower();
    if (!contentType.startsWith("application/json"))
        throw RpcResponseError(QStringLiteral("Unexpected RPC content type: ") + QString::fromUtf8(rawType));
    const QByteArray body = response.body.trimmed();
    if (looksLikeHtml(contentType, body)) throw RpcResponseError(QStringLiteral("Non-JSON RPC response"));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw RpcResponseError(QStringLiteral("Invalid RPC payload"));
    QJsonObject answer = document.object();

    // An answer carrying another id belongs to another request (a confused proxy or cache);
    // taking its result would hand one caller another's data. A null id is what nodes send
    // when they could not read the request at all, so it passes with its error.
    const QJsonValue answerId = answer.value(QStringLiteral("id"));
    if (!answerId.isUndefined() && !answerId.isNull()) {
        const bool same = (answerId.isDouble() && answerId.toDouble() == static_cast<double>(id))
                          || (answerId.isString() && answerId.toString() == QString::number(id));
        if (!same) throw RpcResponseError(QStringLiteral("Mismatched RPC response id"));
    }
    co_return answer;
}

QCoro::Task<QJsonValue> EvmJsonRpcClient::call(QString method, QJsonArray params,
                                               std::chrono::milliseconds timeout) const
{
    const QJsonObject answer = co_await post(m_url, std::move(method), std::move(params), timeout);
    if (answer.contains(QStringLiteral("error"))) throwNodeError(answer.value(QStringLiteral("error")));
    co_return answer.value(QStringLiteral("result"));
}

bool EvmJsonRpcClient::isTemporaryNodeError(const QJsonValue& error)
{
    const QString text = errorMessage(error).toLower();
    auto mentions = [&text](std::initializer_list<const char*> words) {
        for (const char* word : words) {
            if (text.contains(QLatin1String(word))) return true;
        }
        return false;
    };
    if (mentions({"execution reverted", "revert", "insufficient funds", "nonce", "intrinsic gas", "base fee",
                  "invalid sender", "invalid chain id", "underpriced", "already known", "known transaction",
                  "already imported", "gas limit"}))
        return false;
    const QJsonValue code = error.toObject().value(QStringLiteral("code"));
    if (code.isDouble() && (code.toDouble() == -32005 || code.toDouble() == 429)) return true;
    return mentions({"rate limit", "rate-limit", "too many requests", "header not found", "missing trie node",
                     "temporarily unavailable", "try again", "timeout", "timed out", "gateway"});
}

void EvmJsonRpcClient::throwNodeError(const QJsonValue& error)
{
    if (isTemporaryNodeError(error)) throw RpcTemporaryNodeError(errorMessage(error), error);
    throw RpcJsonRpcError(errorMessage(error), error);
}

QString EvmJsonRpcClient::errorMessage(const QJsonValue& error)
{
    if (error.isObject()) {
        const QJsonObject object = error.toObject();
        const QJsonValue message = object.value(QStringLiteral("message"));
        if (message.isString() && !message.toString().trimmed().isEmpty()) return message.toString().trimmed();
        const QJsonValue code = object.value(QStringLiteral("code"));
        if (!code.isUndefined() && !code.isNull()) {
            const QString codeText = code.isDouble() ? QString::number(static_cast<qint64>(code.toDouble()))
                                     : code.isString() ? code.toString()
                                                       : QString::fromUtf8(QJsonDocument(QJsonArray{code}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
            return QStringLiteral("RPC error code ") + codeText;
        }
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    if (error.isString()) return error.toString();
    return QString::fromUtf8(QJsonDocument(QJsonArray{error}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace corvane
