/*
 * Answers JSON-RPC calls over real HTTP with replies a test scripts per method. A POST to any path
 * is parsed, logged in `calls` and `paths`, then dispatched by its method name through `methods`.
 * A test fills `methods` before the code under test sends, points that code at `at()`, and builds
 * replies with the static helpers.
 */
#pragma once

#include "core/non_evm/non_evm_retry_executor.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace corvane::test {

/// A Solana JSON-RPC node on the loopback server: each method answers from a handler given
/// the request's params; unknown methods answer a JSON-RPC "Method not found" error. Retry
/// pauses are skipped and every request is kept, parsed.
class SolanaNodeTest : public PlatformTest {
protected:
    using Method = std::function<ScriptedResponse(const QJsonArray& params)>;

    void SetUp() override
    {
        PlatformTest::SetUp();
        // The hook is static and outlives this fixture, so `TearDown` has to clear it again.
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        server.route("POST", QStringLiteral("/*"), [this](const RecordedRequest& request) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            // Logged before the lookup, so unknown methods and repeated attempts count too, and
            // `calls[i]` and `paths[i]` describe the same request. A body that is not a JSON
            // object is logged as an empty one.
            calls.append(call);
            paths.append(request.path);
            const QString method = call.value(QLatin1String("method")).toString();
            // Checked first because a missing key would yield an empty `std::function`, which
            // throws when called.
            if (!methods.contains(method)) return error(QStringLiteral("Method not found"));
            return methods.value(method)(call.value(QLatin1String("params")).toArray());
        });
    }
    void TearDown() override
    {
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        PlatformTest::TearDown();
    }

    QString at(const QString& path = QStringLiteral("/rpc")) const { return server.url(path).toString(); }

    static ScriptedResponse result(const QJsonValue& value)
    {
        // The id is fixed at 1, not copied from the request.
        QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1}};
        body.insert(QStringLiteral("result"), value);
        return ScriptedResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    static ScriptedResponse valueResult(const QJsonValue& value)
    {
        // For example, `valueResult(5)` sends the result `{"context":{"slot":1},"value":5}`.
        return result(QJsonObject{{QStringLiteral("context"), QJsonObject{{QStringLiteral("slot"), 1}}},
                                  {QStringLiteral("value"), value}});
    }
    static ScriptedResponse error(const QString& message)
    {
        // The code is -32002 whatever the message, so only the text tells errors apart.
        const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                               {QStringLiteral("id"), 1},
                               {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32002},
                                                                     {QStringLiteral("message"), message}}}};
        return ScriptedResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    /// The calls of one method, in order.
    QList<QJsonObject> callsOf(const QString& method) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& call : calls)
            if (call.value(QLatin1String("method")).toString() == method) out.append(call);
        return out;
    }

    LocalHttpServer server;
    // Looked up on each request, so a test can swap a handler between calls.
    QHash<QString, Method> methods;
    QList<QJsonObject> calls;
    QStringList paths;
};

} // namespace corvane::test
