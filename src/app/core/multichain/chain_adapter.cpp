#include "core/multichain/chain_adapter.h"

#include <QRegularExpression>
#include <QUrl>

namespace corvane {

QString ChainAdapter::explorerLink(const QString& explorerBaseUrl, const QString& pathSegment, const QString& value)
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString base = explorerBaseUrl.trimmed();
    base.remove(trailingSlashes);
    return base + pathSegment + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace corvane
