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

/// A node's `error` answer that says it is overloaded or behind rather than refusing the
/// request: a rate limit (code -32005, "rate limit", "too many requests") or a lagging node
/// ("header not found", "missing trie node", "temporarily unavailable", "try again", a node
/// time-out or gateway error). It counts against the endpoint and the request moves on to
/// another one. Deliberately not an RpcJsonRpcError: callers that treat a node's answer as
/// final must not take this one for an answer.
class RpcTemporaryNodeError : public AppError {
public:
    RpcTemporaryNodeError(QString message, QJsonValue error) : AppError(std::move(message)), m_error(std::move(error)) {}
    const char* kind() const noexcept override { return "RpcTemporaryNodeException"; }
    const QJsonValue& error() const noexcept { return m_error; }

private:
    QJsonValue m_error;
};

/// The node's HTTP answer was not a JSON-RPC answer: an HTTP error status, another content
/// type, an HTML page, a body that is not a JSON object, or the answer to another request.
class RpcResponseError : public AppError {
public:
    explicit RpcResponseError(QString message, int httpStatus = 0) : AppError(std::move(message)), m_httpStatus(httpStatus) {}
    const char* kind() const noexcept override { return "RpcResponseException"; }
    /// The HTTP status of an error status answer; 0 when the status was 2xx.
    int httpStatus() const noexcept { return m_httpStatus; }

private:
    int m_httpStatus = 0;
};

/// The request provably never left: the connection was refused or the host not found. Any
/// other SocketException may come after the request was written.
class RpcUnreachableError : public SocketException {
public:
    using SocketException::SocketException;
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
    /// included. Throws RpcUnreachableError (the request never left), SocketException (the
    /// connection failed, possibly after the request was written), TimeoutException (no
    /// complete answer within `timeout`) or RpcResponseError ("HTTP <status>", "Unexpected RPC
    /// content type: <value>", "Non-JSON RPC response", "Invalid RPC payload", or
    /// "Mismatched RPC response id" when the answer names another request's id).
    static QCoro::Task<QJsonObject> post(QString url, QString method, QJsonArray params,
                                         std::chrono::milliseconds timeout = defaultTimeout);

    /// `post` to this client's URL; gives the `result` member (null when absent). Throws
    /// RpcTemporaryNodeError when the node's `error` answer is a temporary refusal
    /// (`isTemporaryNodeError`), RpcJsonRpcError for any other `error` answer.
    QCoro::Task<QJsonValue> call(QString method, QJsonArray params,
                                 std::chrono::milliseconds timeout = defaultTimeout) const;

    /// The readable text of a node's `error` member: its trimmed `message` when that is
    /// non-blank text, else "RPC error code <code>" when a code is present, else the
    /// member's JSON text.
    static QString errorMessage(const QJsonValue& error);

    /// Whether a node's `error` member is a temporary refusal of an overloaded or lagging
    /// node (see RpcTemporaryNodeError) rather than an answer about the request. A refusal
    /// naming the transaction or call ("execution reverted", "insufficient funds", "nonce
    /// too low", ...) is an answer even when its text also mentions a time-out.
    static bool isTemporaryNodeError(const QJsonValue& error);
    /// The error to throw for a node's `error` member: RpcTemporaryNodeError or RpcJsonRpcError.
    [[noreturn]] static void throwNodeError(const QJsonValue& error);

private:
    QString m_url;
};

} // namespace corvane
