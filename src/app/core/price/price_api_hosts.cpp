/*
 * Holds one process-wide record of the price hosts and joins a base with an already encoded tail,
 * so a replaced record counts from the next lookup on.
 */
#include "core/price/price_api_hosts.h"

#include <QStringList>

namespace corvane {

namespace {
PriceApiHosts& slot()
{
    static PriceApiHosts hosts;
    return hosts;
}
} // namespace

const PriceApiHosts& PriceApiHosts::current() { return slot(); }

void PriceApiHosts::setCurrent(const PriceApiHosts& hosts) { slot() = hosts; }

void PriceApiHosts::reset() { slot() = PriceApiHosts{}; }

QUrl priceApiUrl(const QUrl& base, const QByteArray& encodedTail)
{
    // All trailing slashes go: a base path "/v1//" and the tail "/a" give "/v1/a".
    QByteArray text = base.toString(QUrl::FullyEncoded).toUtf8();
    while (text.endsWith('/')) text.chop(1);
    return QUrl::fromEncoded(text + encodedTail, QUrl::StrictMode);
}

QByteArray priceUrlList(const QStringList& values)
{
    QByteArray out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += urlComponent(values[i]);
    }
    return out;
}

} // namespace corvane
