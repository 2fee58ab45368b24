#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

/// A value made safe for a URL path segment or query component: every byte outside the
/// unreserved set is percent-encoded, "/", "?", "&", "=", "#" and "," included, so outside
/// text can never add a segment or a parameter.
QByteArray urlComponent(const QString& value);

} // namespace corvane
