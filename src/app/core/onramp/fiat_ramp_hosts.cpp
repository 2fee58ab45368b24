/*
 * Keeps one process-wide host record that is overwritten in place, and builds percent-encoded
 * query strings and the links that carry them.
 */
#include "core/onramp/fiat_ramp_hosts.h"

#include "utils/url_component.h"

namespace corvane {

namespace {
FiatRampHosts& slot()
{
    static FiatRampHosts hosts;
    return hosts;
}
} // namespace

const FiatRampHosts& FiatRampHosts::current() { return slot(); }

void FiatRampHosts::setCurrent(const FiatRampHosts& hosts) { slot() = hosts; }

void FiatRampHosts::reset() { slot() = FiatRampHosts{}; }

QByteArray fiatQueryString(const FiatQuery& query)
{
    QByteArray out;
    for (qsizetype i = 0; i < query.size(); ++i) {
        out += i == 0 ? '?' : '&';
        out += urlComponent(query[i].first) + '=' + urlComponent(query[i].second);
    }
    return out;
}

QString fiatRampLink(const QUrl& base, const QByteArray& encodedTail)
{
    // The base is encoded before the tail is added, because the tail is already encoded and a
    // second pass would turn each "%" into "%25".
    QByteArray text = base.toString(QUrl::FullyEncoded).toUtf8();
    while (text.endsWith('/')) text.chop(1);
    return QString::fromUtf8(text + encodedTail);
}

} // namespace corvane
