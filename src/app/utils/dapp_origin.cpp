#include "utils/dapp_origin.h"

#include "utils/url_checks.h"

#include <QUrl>

namespace corvane {

QString dappOrigin(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    if (defaultPort < 0) return {};
    const QString host = asciiHost(url);
    if (host.isEmpty()) return {};
    // An IPv6 host is written in brackets, as browsers write the origin.
    const QString shownHost = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    const int port = url.port(defaultPort);
    if (port == defaultPort) return scheme + QStringLiteral("://") + shownHost;
    return scheme + QStringLiteral("://") + shownHost + u':' + QString::number(port);
}

} // namespace corvane
