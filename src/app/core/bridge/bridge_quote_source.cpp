#include "core/bridge/bridge_quote_source.h"

#include <QRegularExpression>

namespace corvane {

BridgeQuoteSource::BridgeQuoteSource(const QUrl& host, const QString& versionPath)
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString base = host.toString();
    base.remove(trailingSlashes);
    m_baseUrl = QUrl(base + versionPath);
}

} // namespace corvane
