#pragma once

#include "platform/http_client.h"
#include "platform/network_http_client.h"
#include "support/local_http_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <memory>

namespace corvane::test {

/// One ABI word of `value` (64 hex digits).
inline QString abiWord(quint64 value) { return QString::number(value, 16).rightJustified(64, u'0'); }

/// The return value of an ABI dynamic string.
inline QString abiString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QString data = QString::fromLatin1(bytes.toHex());
    const qsizetype padded = ((data.size() + 63) / 64) * 64;
    data = data.leftJustified(padded, u'0');
    return QStringLiteral("0x") + abiWord(32) + abiWord(static_cast<quint64>(bytes.size())) + data;
}

inline QByteArray rpcResult(const QJsonValue& result)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).toJson(QJsonDocument::Compact);
}

inline QByteArray rpcError(const QString& message)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                     {"id", 1},
                                     {"error", QJsonObject{{"code", 3}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}

/// An EVM node on the loopback server that knows ERC-20 contracts by address: eth_call of
/// name(), symbol() and decimals() answers from `contracts` (lower-cased address → selector →
/// response); an unknown contract answers "0x" as a node does for an address without code.
/// Every other method answers a JSON-RPC error. Each eth_call is recorded with its target.
struct Erc20StandIn {
    static constexpr const char* nameSelector = "0x06fdde03";
    static constexpr const char* symbolSelector = "0x95d89b41";
    static constexpr const char* decimalsSelector = "0x313ce567";

    LocalHttpServer server;
    QHash<QString, QHash<QString, ScriptedResponse>> contracts;
    QStringList callTargets;

    Erc20StandIn()
    {
        server.route("POST", QStringLiteral("/rpc"), [this](const RecordedRequest& request) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            if (call.value("method").toString() != u"eth_call")
                return ScriptedResponse::json(rpcError(QStringLiteral("method not supported")));
            const QJsonObject tx = call.value("params").toArray().at(0).toObject();
            const QString to = tx.value("to").toString().toLower();
            callTargets.append(to);
            const auto contract = contracts.constFind(to);
            if (contract == contracts.cend()) return ScriptedResponse::json(rpcResult(QStringLiteral("0x")));
            return contract->value(tx.value("data").toString(), ScriptedResponse::json(rpcResult(QStringLiteral("0x"))));
        });
    }

    QString url() const { return server.url(QStringLiteral("/rpc")).toString(); }

    /// A well-behaved token.
    void addToken(const QString& address, const QString& name, const QString& symbol, quint64 decimals, int delayMs = 0)
    {
        QHash<QString, ScriptedResponse> answers{
            {nameSelector, ScriptedResponse::json(rpcResult(abiString(name)))},
            {symbolSelector, ScriptedResponse::json(rpcResult(abiString(symbol)))},
            {decimalsSelector, ScriptedResponse::json(rpcResult(QStringLiteral("0x") + abiWord(decimals)))}};
        for (ScriptedResponse& answer : answers) answer.delayMs = delayMs;
        contracts.insert(address.toLower(), answers);
    }
};

/// The program's HTTP client for requests to 127.0.0.1 only; any other host fails at once as
/// an unreachable one does, so no test reaches the internet (token logos, public nodes).
class LoopbackOnlyHttpClient : public HttpClient {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (request.url.host() != u"127.0.0.1") {
            HttpResponse refused;
            refused.failure = HttpFailure::transport;
            refused.neverSent = true;
            refused.errorText = QStringLiteral("Host unreachable");
            co_return refused;
        }
        HttpResponse response = co_await m_network.send(std::move(request));
        co_return response;
    }

private:
    NetworkHttpClient m_network;
};

} // namespace corvane::test
