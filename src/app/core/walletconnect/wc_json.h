#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace corvane::wc {

/// The "id" member of a JSON-RPC frame exactly as written (the last one, as in `object`, when
/// the frame repeats it): digits stay digits (ids above 2^53 lose nothing), a text id keeps
/// its quotes, and the SDK's "<digits>n" text of a big integer without leading zeros reads as
/// its digits. Empty when the frame has no usable id.
QString rawJsonRpcId(const QByteArray& frame, const QJsonObject& object);

/// Compact JSON text of any value (a bare string, number, object or array).
QString jsonText(const QJsonValue& value);

/// A JSON-RPC request frame with the id written as given.
QString requestFrame(const QString& rawId, const QString& method, const QJsonValue& params);
/// A JSON-RPC result frame.
QString resultFrame(const QString& rawId, const QJsonValue& result);
/// A JSON-RPC error frame.
QString errorFrame(const QString& rawId, int code, const QString& message);

} // namespace corvane::wc
