/*
 * Builds the address of the hosted purchase page and turns the events that page posts back into
 * orders. Building goes from the settings to a host, then a query list, then encoded bytes that
 * are parsed into a URL as they stand. Reading first filters on the event name and then picks each
 * field with its fallback key or default. Text of the wrong kind throws, whereas an amount that
 * cannot be read becomes 0.
 */
#include "core/onramp/transak_service.h"

#include "core/crypto/sodium_ready.h"
#include "core/onramp/fiat_ramp_hosts.h"
#include "platform/clock.h"
#include "utils/number_format.h"

#include <QList>
#include <QLocale>
#include <QPair>
#include <cmath>
#include <sodium.h>

namespace corvane {

namespace {

// Separates a key that is absent or null, which gives nothing and lets the caller use a fallback,
// from one that holds another kind of value, which throws.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd() || found->isNull() || found->isUndefined()) return std::nullopt;
    if (!found->isString()) {
        throw TransakEventTypeError(QStringLiteral("\"%1\" of the page event is not a text").arg(key));
    }
    return found->toString();
}

// The fallback key is also tried when the first one is present but unreadable: "n/a" under `key`
// and 0.5 under `fallbackKey` give 0.5.
std::optional<double> amountOf(const QJsonObject& data, const QString& key, const QString& fallbackKey)
{
    if (auto value = TransakService::toDouble(data.value(key))) return value;
    return TransakService::toDouble(data.value(fallbackKey));
}

// C++ division truncates towards zero, so a negative value with a remainder needs one step down:
// -1500 / 1000 is -1 in C++, but -2 here.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

} // namespace

TransakOrder::TransakOrder(QString id, QString status, QString cryptoCurrency, double cryptoAmount,
                           QString fiatCurrency, double fiatAmount)
    : id(std::move(id)),
      status(std::move(status)),
      cryptoCurrency(std::move(cryptoCurrency)),
      cryptoAmount(cryptoAmount),
      fiatCurrency(std::move(fiatCurrency)),
      fiatAmount(fiatAmount)
{
}

QString TransakOrder::toString() const
{
    return QStringLiteral("TransakOrder(id: %1, status: %2, %3 %4 -> %5 %6)")
        .arg(id, status, formatShortestDecimal(fiatAmount), fiatCurrency, formatShortestDecimal(cryptoAmount),
             cryptoCurrency);
}

TransakService::TransakService(TransakConfig config) : m_config(std::move(config)) {}

QUrl TransakService::baseUrl() const
{
    const FiatRampHosts& hosts = FiatRampHosts::current();
    // Case-sensitive on purpose: only the exact setting selects the test host.
    return m_config.environment == QLatin1String("STAGING") ? hosts.transakWidgetStaging : hosts.transakWidgetProduction;
}

QByteArray TransakService::formComponent(const QString& value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Escapes are made per UTF-8 byte, so "é" becomes "%C3%A9". Three output bytes per input byte
    // is the worst case, hence the reserve.
    const QByteArray bytes = value.toUtf8();
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would give a negative
        // index into `hex`.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
            u == '_' || u == '~') {
            out += c;
        } else if (u == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high half of the byte comes first, then the low half: "/" is 0x2F and becomes
            // "%2F".
            out += hex[u >> 4];
            out += hex[u & 0x0F];
        }
    }
    return out;
}

QUrl TransakService::buildWidgetUrl(const QString& cryptoCurrencyCode, const QString& network,
                                    const QString& walletAddress, double fiatAmount,
                                    const std::optional<QString>& fiatCurrency) const
{
    QList<QPair<QString, QString>> query{
        {QStringLiteral("apiKey"), m_config.apiKey},
        {QStringLiteral("cryptoCurrencyCode"), cryptoCurrencyCode},
        {QStringLiteral("network"), network},
        {QStringLiteral("walletAddress"), walletAddress},
        {QStringLiteral("fiatCurrency"), fiatCurrency.value_or(m_config.fiatCurrency)},
        {QStringLiteral("themeColor"), QStringLiteral("6C5CE7")},
        {QStringLiteral("hideMenu"), QStringLiteral("true")},
        {QStringLiteral("exchangeScreenTitle"), QStringLiteral("Buy Crypto")},
    };
    // The finite check is there for infinity, which would pass the comparison with 0; NaN fails
    // either test.
    if (std::isfinite(fiatAmount) && fiatAmount > 0) {
        query.append({QStringLiteral("defaultFiatAmount"), formatFixedExact(fiatAmount, 2)});
    }
    query.append({QStringLiteral("partnerOrderId"), generateOrderId(walletAddress)});

    // Scheme and host remain, without a trailing slash, so the "?" of the first parameter follows
    // the host directly.
    QByteArray text = baseUrl().toString(QUrl::FullyEncoded | QUrl::RemovePath | QUrl::RemoveQuery |
                                         QUrl::RemoveFragment).toUtf8();
    while (text.endsWith('/')) text.chop(1);
    for (qsizetype i = 0; i < query.size(); ++i) {
        text += i == 0 ? '?' : '&';
        text += formComponent(query[i].first) + '=' + formComponent(query[i].second);
    }
    // The text is already encoded, so it is parsed as encoded input. A plus sign inside a value is
    // "%2B" by now and cannot be mistaken for the "+" of a space.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QString TransakService::generateOrderId(const QString& walletAddress)
{
    // The last six characters, or the whole address when it is shorter, since the start is held at
    // 0. "0x12ab34cd56ef" gives "CD56EF" after upper-casing.
    const QString tag = walletAddress.isEmpty() ? QStringLiteral("WALLET")
                                                : walletAddress.mid(std::max<qsizetype>(0, walletAddress.size() - 6));
    const qint64 millis = floorDiv(Clock::instance().nowUs(), 1000);
    // libsodium has to be initialised before its random generator is used.
    detail::ensureSodiumReady();
    // The upper bound is exclusive, so the number runs from 0 to 99998; it is padded to five
    // digits below, 42 becoming "00042".
    const uint32_t random = randombytes_uniform(99999);
    return QStringLiteral("HX-%1-%2-%3").arg(tag.toUpper()).arg(millis).arg(random, 5, 10, QLatin1Char('0'));
}

std::optional<double> TransakService::toDouble(const QJsonValue& value)
{
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    // QString::toDouble also takes "inf" and "nan", which a decimal number never is.
    for (const QChar c : text) {
        // Letters other than the exponent mark and grouping commas end here, so "1,250.50" gives
        // nothing. Text such as "e" passes this filter and is refused by the conversion.
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return std::nullopt;
    }
    // The C locale keeps the point as decimal separator whatever language the user runs.
    const double parsed = QLocale::c().toDouble(text, &ok);
    if (!ok) return std::nullopt;
    return parsed;
}

std::optional<TransakOrder> TransakService::parseOrderEvent(const QJsonObject& event)
{
    // The name is judged before "data" is looked at, so an unrelated event with odd data gives
    // nothing instead of throwing.
    const std::optional<QString> name = optionalText(event, QStringLiteral("event_id"));
    if (!name || (*name != QLatin1String(successfulEvent) && *name != QLatin1String(failedEvent))) return std::nullopt;
    const auto dataValue = event.constFind(QStringLiteral("data"));
    if (dataValue == event.constEnd() || dataValue->isNull() || dataValue->isUndefined()) return std::nullopt;
    if (!dataValue->isObject()) throw TransakEventTypeError(QStringLiteral("\"data\" of the page event is not an object"));
    const QJsonObject data = dataValue->toObject();

    // Only an absent or null id leads to the partner order id; an empty text counts as present and
    // is kept.
    std::optional<QString> id = optionalText(data, QStringLiteral("id"));
    if (!id) id = optionalText(data, QStringLiteral("partnerOrderId"));
    const std::optional<QString> status = optionalText(data, QStringLiteral("status"));
    std::optional<QString> crypto = optionalText(data, QStringLiteral("cryptoCurrency"));
    if (!crypto) crypto = optionalText(data, QStringLiteral("cryptoCurrencyCode"));
    const std::optional<QString> fiat = optionalText(data, QStringLiteral("fiatCurrency"));

    // A success event whose data is an empty object gives id "unknown", the event name as status,
    // an empty crypto currency, "USD" and both amounts 0.
    return TransakOrder(id.value_or(QStringLiteral("unknown")), status.value_or(*name), crypto.value_or(QString()),
                        amountOf(data, QStringLiteral("cryptoAmount"), QStringLiteral("crypto_amount")).value_or(0),
                        fiat.value_or(QStringLiteral("USD")),
                        amountOf(data, QStringLiteral("fiatAmount"), QStringLiteral("fiat_amount")).value_or(0));
}

} // namespace corvane
