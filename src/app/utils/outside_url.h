#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace corvane {

/// The body limits for what a URL from outside data points at: documents (metadata JSON,
/// SVG text) and raster images.
inline constexpr qsizetype kOutsideDocumentMaxBytes = qsizetype(1) << 20;
inline constexpr qsizetype kOutsideRasterMaxBytes = qsizetype(10) << 20;

/// The policy for URLs that come from outside data (token URIs, NFT images, token icons):
/// such a URL is fetched only when it is http or https and its host is, and resolves to,
/// public addresses only, so outside data cannot make the program probe this machine or its
/// network. Bases the program is configured with (gateways, service hosts) are not outside
/// data and do not pass through here.
class OutsideUrl {
public:
    using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

    /// The verdict without a host lookup: scheme http or https, a host, the host is neither
    /// "localhost" nor under ".localhost", and a host given as an address is public.
    static bool passesSyntax(const QUrl& url);

    /// True for loopback, private (10/8, 172.16/12, 192.168/16, 100.64/10), link-local,
    /// unique-local, unspecified, multicast and broadcast addresses, IPv4-mapped ones included.
    static bool isNonPublicAddress(const QHostAddress& address);

    /// `passesSyntax`, and every address the host resolves to is public. A failed lookup or
    /// one without any address refuses.
    static QCoro::Task<bool> isAllowed(QUrl url);

    /// Sends `request` to a URL from outside data when `isAllowed` passes, and follows at most
    /// `kMaxRedirects` redirects itself, judging every hop the same way, so an allowed host
    /// cannot bounce the request to this machine or its network. Nothing when a hop is refused
    /// or the redirects run out; the answer otherwise (any status).
    static QCoro::Task<std::optional<HttpResponse>> send(HttpClient& client, HttpRequest request);
    static constexpr int kMaxRedirects = 5;

    /// Test hook: the host lookup `isAllowed` uses; an empty function restores the system's.
    static void setResolverForTesting(Resolver resolver);

    /// `value` percent-encoded as one path segment: everything but letters, digits, "-", "_",
    /// "." and "~" is encoded, so no value adds a "/", "?" or "#". Nothing for "", "." and
    /// "..", which would move up or stay in the path however they are encoded (URL parsers
    /// decode "%2E").
    static std::optional<QString> pathSegment(const QString& value);

    /// `base` (any trailing "/" dropped) followed by `encodedPath`, with the query items
    /// percent-encoded in order ("+", "&", "=" and "%" in values stay data).
    static QUrl join(const QUrl& base, const QString& encodedPath,
                     const QList<QPair<QString, QString>>& query = {});
};

} // namespace corvane
