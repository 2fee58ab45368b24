#pragma once

#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane {

/// A node answered the request with a JSON-RPC `error` member (a revert, "nonce too low").
/// The node is working; the request itself was refused. The text is the node's message.
class RpcJsonRpcError : public AppError {
public:
    RpcJsonRpcError(QString message, QJsonValue error) : AppError(std::move(message)), m_error(std::move(error)) {}
    const char* kind() const noexcept override { return "RpcJsonRpcException"; }
    /// The node's `error` member as it came.
    const QJsonValue& error() const noexcept { return m_error; }

private:
    QJsonValue m_error;
};

/// The node's HTTP answer was not a JSON-RPC answer: an HTTP error status, another content
/// type, an HTML page, a body that is not a JSON object, or the answer to another request.
class RpcResponseError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "RpcResponseException"; }
};

/// A JSON-RPC 2.0 client bound to one node URL over the process-wide HTTP client. Holds no
/// state beyond its URL; cheap to create.
class EvmJsonRpcClient {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    explicit EvmJsonRpcClient(QString url) : m_url(std::move(url)) {}

    const QString& url() const noexcept { return m_url; }

    /// One POST of {"jsonrpc":"2.0","method","params","id"} to `url`, the id being the wall
    /// clock in milliseconds. Returns the decoded answer object unchanged, `error` member
    /// included. Throws SocketException (no connection), TimeoutException (no complete
    /// answer within `timeout`) or RpcResponseError ("HTTP <status>", "Unexpected RPC
    /// content type: <value>", "Non-JSON RPC response", "Invalid RPC payload", or
    /// "Mismatched RPC response id" when the answer names another request's id).
    static QCoro::Task<QJsonObject> post(QString url, QString method, QJsonArray params,
                                         std::chrono::milliseconds timeout = defaultTimeout);

    /// `post` to this client's URL; gives the `result` member (null when absent) and throws
    /// RpcJsonRpcError when the node answered with `error`.
    QCoro::Task<QJsonValue> call(QString method, QJsonArray params,
                                 std::chrono::milliseconds timeout = defaultTimeout) const;

    /// The readable text of a node's `error` member: its trimmed `message` when that is
    /// non-blank text, else "RPC error code <code>" when a code is present, else the
    /// member's JSON text.
    static QString errorMessage(const QJsonValue& error);

private:
    QString m_url;
};

} // namespace corvane
