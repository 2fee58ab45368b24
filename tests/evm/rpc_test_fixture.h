#pragma once

#include "core/rpc_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <memory>

namespace corvane::test {

/// A loopback node: each path is one endpoint, answering JSON-RPC requests through a
/// handler that sees the method and params. Telemetry of endpoint health is recorded.
class RpcTest : public PlatformTest {
protected:
    using RpcHandler = std::function<ScriptedResponse(const QString& method, const QJsonArray& params, const QJsonValue& id)>;

    void SetUp() override
    {
        PlatformTest::SetUp();
        RpcService::setHealthTelemetryForTesting({
            [this](const QString& provider) { degraded.append(provider); },
            [this](const QString& errorClass, const QString& provider) { failed.append({errorClass, provider}); },
        });
    }
    void TearDown() override
    {
        RpcService::setHealthTelemetryForTesting({});
        PlatformTest::TearDown();
    }

    void node(const QString& path, RpcHandler handler)
    {
        server.route("POST", path, [handler](const RecordedRequest& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            return handler(body.value("method").toString(), body.value("params").toArray(), body.value("id"));
        });
    }

    /// A client over the given paths with retry waits removed.
    std::shared_ptr<RpcService> client(const QStringList& paths, RpcService::Options options = {})
    {
        QStringList urls;
        for (const QString& path : paths) urls.append(server.url(path).toString());
        auto service = std::make_shared<RpcService>(urls.front(), urls.mid(1), std::move(options));
        service->readRetryPolicy = {3, std::chrono::milliseconds(0), std::chrono::milliseconds(0), 0.0};
        return service;
    }

    QStringList pathsHit() const
    {
        QStringList paths;
        for (const RecordedRequest& request : server.requests()) paths.append(request.path);
        return paths;
    }

    static ScriptedResponse result(const QJsonValue& id, const QJsonValue& value)
    {
        return ScriptedResponse::json(
            QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", value}}).toJson(QJsonDocument::Compact));
    }
    static ScriptedResponse error(const QJsonValue& id, const QJsonObject& error)
    {
        return ScriptedResponse::json(
            QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"error", error}}).toJson(QJsonDocument::Compact));
    }

    LocalHttpServer server;
    QStringList degraded;
    QList<QPair<QString, QString>> failed;
};

} // namespace corvane::test
