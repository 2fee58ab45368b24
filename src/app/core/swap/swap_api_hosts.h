#pragma once

#include <QUrl>

namespace corvane {

/// Where the live swap quote services live: scheme, host, optional port and path prefix of
/// each. A setting, so a build or a test can point the sources elsewhere (tests use loopback
/// stand-ins). Sources read the current record for each request.
struct SwapApiHosts {
    QUrl zeroX{QStringLiteral("https://api.0x.org")};
    QUrl oneInch{QStringLiteral("https://api.1inch.dev")};
    QUrl jupiter{QStringLiteral("https://lite-api.jup.ag")};
    QUrl sunSwap{QStringLiteral("https://rot.endjgfsv.link")};
    QUrl aftermath{QStringLiteral("https://aftermath.finance")};

    static const SwapApiHosts& current();
    static void setCurrent(const SwapApiHosts& hosts);
    /// Back to the built-in hosts.
    static void reset();

    bool operator==(const SwapApiHosts&) const = default;
};

} // namespace corvane
