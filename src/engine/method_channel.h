#pragma once

#include "engine/binary_messenger.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <functional>

namespace corvane {

/// One call on a method channel: the method's name and its plain-value arguments.
struct MethodCall {
    QString method;
    QVariant arguments;
};

/// The answer to a method call: success with a value, an error with a code, a message and
/// details, or "not implemented" (also what a channel without a handler answers).
struct MethodResult {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;

    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message = {}, QVariant details = {});
    static MethodResult notImplemented();

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }
    bool operator==(const MethodResult&) const = default;
};

/// The method codec over `StandardMessageCodec`: a call is the method name and the arguments;
/// a reply is an envelope (0 and the value, or 1 and code, message and details).
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const QByteArray& message);
    static QByteArray encodeEnvelope(const MethodResult& result);
    /// A not-implemented result cannot be in an envelope: the empty reply stands for it.
    static MethodResult decodeEnvelope(const QByteArray& envelope);
};

/// A named channel of method calls between the host program and App.
///
/// A handler that throws is reported to the engine's dispatcher hook and answered with the
/// error code "error"; the exception's text stays on this side (it may hold anything).
class MethodChannel {
public:
    using Handler = std::function<QCoro::Task<MethodResult>(MethodCall call)>;

    MethodChannel(BinaryMessenger& messenger, QString name);

    const QString& name() const { return m_name; }

    /// Serves this channel on this side; an empty handler stops serving it.
    void setMethodCallHandler(Handler handler);

    /// Calls `method` on the other side. Throws `CodecError` for arguments that are not plain
    /// values; an undecodable reply reads as an error with the code "malformed_reply".
    QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {});

private:
    BinaryMessenger* m_messenger;
    QString m_name;
};

} // namespace corvane
