#include "utils/url_component.h"

#include <QUrl>

namespace corvane {

QByteArray urlComponent(const QString& value) { return QUrl::toPercentEncoding(value); }

} // namespace corvane
