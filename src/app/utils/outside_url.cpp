#include "utils/outside_url.h"

#include "utils/url_checks.h"

#include <QCoro/QCoroFuture>
#include <QHostInfo>
#include <QtConcurrent>

namespace corvane {

namespace {

OutsideUrl::Resolver& resolverSlot()
{
    static OutsideUrl::Resolver resolver;
    return resolver;
}

bool inV4Range(quint32 address, quint32 network, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (network & mask);
}

bool isNonPublicV4(quint32 a)
{
    return inV4Range(a, 0x00000000, 8)       // "this" network, 0.0.0.0
           || inV4Range(a, 0x0A000000, 8)    // 10/8
           || inV4Range(a, 0x64400000, 10)   // 100.64/10, carrier-grade NAT
           || inV4Range(a, 0x7F000000, 8)    // loopback
           || inV4Range(a, 0xA9FE0000, 16)   // link-local
           || inV4Range(a, 0xAC100000, 12)   // 172.16/12
           || inV4Range(a, 0xC0A80000, 16)   // 192.168/16
           || inV4Range(a, 0xE0000000, 4)    // multicast
           || a == 0xFFFFFFFF;
}

QCoro::Task<QList<QHostAddress>> systemResolve(QString host)
{
    QFuture<QList<QHostAddress>> lookup =
        QtConcurrent::run([host] { return QHostInfo::fromName(host).addresses(); });
    co_return co_await lookup;
}

} // namespace

bool OutsideUrl::isNonPublicAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);  // also unwraps ::ffff:a.b.c.d
    if (isV4) return isNonPublicV4(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return true;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    bool allZero = true;
    for (int i = 0; i < 15; ++i) allZero = allZero && v6[i] == 0;
    if (allZero && (v6[15] == 0 || v6[15] == 1)) return true;  // :: and ::1
    if ((v6[0] & 0xFE) == 0xFC) return true;                      // fc00::/7 unique-local
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) return true;     // fe80::/10 link-local
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0xC0) return true;     // fec0::/10 old site-local
    if (v6[0] == 0xFF) return true;                               // multicast
    return false;
}

bool OutsideUrl::passesSyntax(const QUrl& url)
{
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    const QString host = asciiHost(url);
    if (host.isEmpty()) return false;
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
        host == QLatin1String("localhost.")) {
        return false;
    }
    QHostAddress literal;
    if (literal.setAddress(host)) return !isNonPublicAddress(literal);
    return true;
}

QCoro::Task<bool> OutsideUrl::isAllowed(QUrl url)
{
    if (!passesSyntax(url)) co_return false;
    const QString host = asciiHost(url);
    // The lookup also catches the numeric forms the resolver accepts ("2130706433", "127.1").
    const Resolver resolver = resolverSlot();
    QList<QHostAddress> addresses;
    if (resolver) {
        addresses = co_await resolver(host);
    } else {
        addresses = co_await systemResolve(host);
    }
    if (addresses.isEmpty()) co_return false;
    for (const QHostAddress& address : addresses) {
        if (isNonPublicAddress(address)) co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<HttpResponse>> OutsideUrl::send(HttpClient& client, HttpRequest request)
{
    request.followRedirects = false;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        const bool allowed = co_await isAllowed(request.url);
        if (!allowed) co_return std::nullopt;
        HttpRequest attempt = request;
        HttpResponse response = co_await client.send(std::move(attempt));
        const bool redirect = response.answered() &&
                              (response.status == 301 || response.status == 302 || response.status == 303 ||
                               response.status == 307 || response.status == 308);
        if (!redirect) co_return response;
        const QByteArray location = response.header("Location").trimmed();
        if (location.isEmpty()) co_return response;
        const QUrl next = request.url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        if (!next.isValid()) co_return std::nullopt;
        // Never from https down to http: the rest of the chain could then be rewritten on the way.
        if (request.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
            next.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
            co_return std::nullopt;
        if (response.status == 303) {
            request.method = "GET";
            request.body.clear();
        }
        request.url = next;
    }
    co_return std::nullopt;
}

void OutsideUrl::setResolverForTesting(Resolver resolver)
{
    resolverSlot() = std::move(resolver);
}

std::optional<QString> OutsideUrl::pathSegment(const QString& value)
{
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String("..")) return std::nullopt;
    return QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

QUrl OutsideUrl::join(const QUrl& base, const QString& encodedPath, const QList<QPair<QString, QString>>& query)
{
    QByteArray text = base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (text.endsWith('/')) text.chop(1);
    text += encodedPath.toLatin1();
    QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!query.isEmpty()) {
        QByteArray encoded;
        for (const auto& [key, value] : query) {
            if (!encoded.isEmpty()) encoded += '&';
            encoded += key.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding();
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    return url;
}

} // namespace corvane
