/*
 * Turns method calls and their results into messages and back. invokeMethod encodes a call, sends
 * it and decodes the reply, while setMethodCallHandler wraps a handler in the reverse path. A
 * channel without a handler and a handler that answers notImplemented look the same to the caller:
 * the first gives no reply, the second an empty one. Messages that cannot be decoded become error
 * results on either side.
 */
#include "engine/method_channel.h"

#include "engine/engine_error_hooks.h"
#include "engine/standard_message_codec.h"

#include <QVariantList>

namespace corvane {

MethodResult MethodResult::success(QVariant value)
{
    MethodResult r;
    r.kind = Kind::success;
    r.value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    MethodResult r;
    r.kind = Kind::error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

// Relies on notImplemented being the default of kind.
MethodResult MethodResult::notImplemented() { return {}; }

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    return StandardMessageCodec::encode(QVariantList{call.method, call.arguments});
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& message)
{
    const QVariant decoded = StandardMessageCodec::decode(message);
    const QVariantList parts = decoded.toList();
    // The arguments may be any value, but their place must be filled: "ping" with null is a call,
    // a list holding only "ping" is not.
    if (decoded.typeId() != QMetaType::QVariantList || parts.size() != 2
        || parts[0].typeId() != QMetaType::QString) {
        throw CodecError("Not a method call");
    }
    return {parts[0].toString(), parts[1]};
}

QByteArray StandardMethodCodec::encodeEnvelope(const MethodResult& result)
{
    switch (result.kind) {
    case MethodResult::Kind::success:
        return StandardMessageCodec::encode(QVariantList{0, result.value});
    case MethodResult::Kind::error:
        return StandardMessageCodec::encode(
            QVariantList{1, result.errorCode, result.errorMessage, result.errorDetails});
    case MethodResult::Kind::notImplemented:
        break;
    }
    return {};
}

MethodResult StandardMethodCodec::decodeEnvelope(const QByteArray& envelope)
{
    // An encoded value has at least its tag byte, so the empty message is free to carry this
    // meaning.
    if (envelope.isEmpty()) return MethodResult::notImplemented();
    const QVariantList parts = StandardMessageCodec::decode(envelope).toList();
    // The codec reads integers back as qint64, so the marker written as an int 0 is compared in
    // that type.
    if (parts.size() == 2 && parts[0] == QVariant(qint64(0))) return MethodResult::success(parts[1]);
    // The code must be text, while a null message is accepted and reads as empty text.
    if (parts.size() == 4 && parts[0] == QVariant(qint64(1)) && parts[1].typeId() == QMetaType::QString
        && (parts[2].typeId() == QMetaType::QString || !parts[2].isValid())) {
        return MethodResult::error(parts[1].toString(), parts[2].toString(), parts[3]);
    }
    throw CodecError("Not a reply envelope");
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : m_messenger(&messenger), m_name(std::move(name))
{
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    m_messenger->setMessageHandler(m_name, [handler = std::move(handler)](QByteArray message) -> QCoro::Task<QByteArray> {
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError&) {
            co_return StandardMethodCodec::encodeEnvelope(
                MethodResult::error(QStringLiteral("malformed_call"), QStringLiteral("The call could not be read.")));
        }
        std::exception_ptr failure;
        try {
            auto handling = handler(std::move(call));
            const MethodResult result = co_await std::move(handling);
            // Encoding stays inside the try, so a result with a value that is not plain is
            // reported and answered like a handler that throws.
            co_return StandardMethodCodec::encodeEnvelope(result);
        } catch (...) {
            failure = std::current_exception();
        }
        EngineErrorHooks::reportDispatcherError(failure);
        co_return StandardMethodCodec::encodeEnvelope(
            MethodResult::error(QStringLiteral("error"), QStringLiteral("The handler failed.")));
    });
}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments)
{
    // Encoded before anything is sent, so arguments that are not plain values fail without the
    // other side seeing a call.
    const QByteArray message = StandardMethodCodec::encodeMethodCall({std::move(method), std::move(arguments)});
    auto sending = m_messenger->send(m_name, message);
    const std::optional<QByteArray> reply = co_await std::move(sending);
    // No reply means that there is no peer or that it has no handler for this channel.
    if (!reply) co_return MethodResult::notImplemented();
    try {
        co_return StandardMethodCodec::decodeEnvelope(*reply);
    } catch (const CodecError&) {
        co_return MethodResult::error(QStringLiteral("malformed_reply"), QStringLiteral("The reply could not be read."));
    }
}

} // namespace corvane
