#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace corvane {

/// Where the fiat ramp providers live: their quote APIs and the hosted pages the user is sent
/// to. A setting, so a build or a test can point every ramp client elsewhere (tests use
/// loopback stand-ins). Services read the current record for each request.
struct FiatRampHosts {
    QUrl moonPayApi{QStringLiteral("https://api.moonpay.com")};  ///< quote paths follow "/v3"
    QUrl moonPayBuy{QStringLiteral("https://buy.moonpay.com")};
    QUrl moonPaySell{QStringLiteral("https://sell.moonpay.com")};
    QUrl transakApi{QStringLiteral("https://api.transak.com")};
    QUrl transakCheckout{QStringLiteral("https://global.transak.com")};
    QUrl transakWidgetProduction{QStringLiteral("https://global.transak.com")};
    QUrl transakWidgetStaging{QStringLiteral("https://global-stg.transak.com")};
    QUrl rampApi{QStringLiteral("https://api.ramp.network")};
    QUrl rampWeb{QStringLiteral("https://app.ramp.network")};
    QUrl rampSell{QStringLiteral("https://app.ramp.network")};

    static const FiatRampHosts& current();
    static void setCurrent(const FiatRampHosts& hosts);
    /// Back to the built-in hosts.
    static void reset();

    bool operator==(const FiatRampHosts&) const = default;
};

/// Query items in the order they are sent.
using FiatQuery = QList<QPair<QString, QString>>;

/// "?k=v&k=v" with every key and value percent-encoded as a component, so no value can add a
/// parameter; empty for no items.
QByteArray fiatQueryString(const FiatQuery& query);

/// `base` (a trailing "/" dropped) followed by `encodedTail`, a path and query already encoded.
QString fiatRampLink(const QUrl& base, const QByteArray& encodedTail);

} // namespace corvane
