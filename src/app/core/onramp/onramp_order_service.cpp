/*
 * Keeps purchase orders as a single JSON array in the preferences store. A write waits for the
 * shared mutex, reads the whole list, puts its order first, cuts the list to the cap and writes it
 * back, while loading reads without the mutex. Creating an order builds the id, the callback
 * address and the decorated link in that order, then stores a copy with the keys removed. The link
 * helpers split an address around its query, edit the pairs and join it again.
 */
#include "core/onramp/onramp_order_service.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <random>

namespace corvane {

namespace {

/// What the stored text holds: the records that read, and those that do not, as they were.
struct StoredOrders {
    QList<OnRampOrderModel> readable;
    QJsonArray unreadable;
    // When this is set both lists are empty, so the writer must copy the text elsewhere before it
    // replaces the list.
    std::optional<QString> unreadableText;  ///< the whole text, when it is not a JSON array
};

// Takes no lock itself: a caller that writes the result back must already hold the writer mutex,
// or it may overwrite a newer list.
StoredOrders readStored()
{
    StoredOrders stored;
    const std::optional<QString> text = PreferencesStore::instance().getString(QString::fromLatin1(OnRampOrderService::storageKey));
    if (!text || text->isEmpty()) return stored;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        stored.unreadableText = *text;
        return stored;
    }
    // The store never holds more than the cap: a longer text (an edited file, a hostile
    // writer) is read only up to it, in stored order, newest written first.
    for (const QJsonValue& element : document.array()) {
        // Unreadable records count towards the cap as well: 50 readable and 10 unreadable ones end
        // the loop.
        if (stored.readable.size() + stored.unreadable.size() >= OnRampOrderService::maxOrders) break;
        if (!element.isObject()) continue;
        try {
            stored.readable.append(OnRampOrderModel::fromJson(element.toObject()));
        } catch (const std::exception&) {
            // One record that throws is set aside here, so the loop goes on and the others still
            // load.
            stored.unreadable.append(element);
        }
    }
    return stored;
}

void sortNewestFirst(QList<OnRampOrderModel>& orders)
{
    // The stable sort leaves orders with the same creation time in their stored order.
    std::stable_sort(orders.begin(), orders.end(),
                     [](const OnRampOrderModel& a, const OnRampOrderModel& b) { return a.createdAtUs() > b.createdAtUs(); });
}

/// application/x-www-form-urlencoded: unreserved characters stay, a space is "+", the rest
/// is percent-encoded.
QByteArray formComponent(const QString& value)
{
    QByteArray encoded = QUrl::toPercentEncoding(value);
    // A literal "+" is already "%2B" at this point, so each "+" written here stands for a space.
    encoded.replace("%20", "+");
    return encoded;
}

QString formDecode(QByteArray component)
{
    // This has to come before percent-decoding. In the other order a "%2B" would first become "+"
    // and then wrongly a space.
    component.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(component));
}

/// The query of `query` (raw, undecoded) as keys in first-seen order, one value per key.
QList<QPair<QString, QString>> queryPairs(const QByteArray& query)
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty()) continue;
        const qsizetype eq = part.indexOf('=');
        const QString key = formDecode(eq < 0 ? part : part.left(eq));
        // A part without "=" gets an empty value, so "flag" comes back as "flag=" once the link is
        // joined again.
        const QString value = eq < 0 ? QString() : formDecode(part.mid(eq + 1));
        auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
        if (it != pairs.end()) {
            // The last value wins but keeps the first position: "a=1&b=2&a=3" gives a=3, then b=2.
            it->second = value;
        } else {
            pairs.append({key, value});
        }
    }
    return pairs;
}

// Replaces the value in place when the key is there, so a parameter already in the provider's link
// is not sent twice. Keys are compared with letter case.
void setPair(QList<QPair<QString, QString>>& pairs, const QString& key, const QString& value)
{
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
    if (it != pairs.end()) {
        it->second = value;
    } else {
        pairs.append({key, value});
    }
}

/// `url` split at its query: what comes before "?", the raw query, and "#…" after it.
struct UrlParts {
    QString head;
    QByteArray query;
    QString fragment;  ///< with its "#"
};

std::optional<UrlParts> splitUrl(const QString& url)
{
    // QUrl only decides whether the text is a valid address with a scheme. The split below works
    // on the original text, so the part before the query is kept as it was written.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return std::nullopt;
    UrlParts parts;
    QString rest = url;
    // The fragment is cut off first, because a "?" after "#" belongs to the fragment and must not
    // be taken for the start of the query.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        parts.fragment = rest.mid(hash);
        rest = rest.left(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.query = rest.mid(question + 1).toUtf8();
        rest = rest.left(question);
    }
    parts.head = rest;
    return parts;
}

QString joinUrl(const UrlParts& parts, const QList<QPair<QString, QString>>& pairs)
{
    QByteArray query;
    for (const auto& [key, value] : pairs) {
        if (!query.isEmpty()) query.append('&');
        query.append(formComponent(key)).append('=').append(formComponent(value));
    }
    QString out = parts.head;
    // With no pairs left the "?" is dropped too. Encoded components are plain ASCII, so reading
    // them as Latin-1 loses nothing.
    if (!query.isEmpty()) out += u'?' + QString::fromLatin1(query);
    return out + parts.fragment;
}

void persist(const QList<OnRampOrderModel>& orders, const QJsonArray& unreadable)
{
    QJsonArray list;
    for (const OnRampOrderModel& o : orders) list.append(o.toJson());
    // Records this version cannot read stay, so a newer or repaired reader still finds them.
    for (const QJsonValue& v : unreadable) list.append(v);
    PreferencesStore::instance().setString(QString::fromLatin1(OnRampOrderService::storageKey),
                                           QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

} // namespace

AsyncMutex& OnRampOrderService::writer()
{
    // One mutex for the whole process, so separate service instances wait for each other when they
    // change the same stored text.
    static AsyncMutex mutex;
    return mutex;
}

QString OnRampOrderService::buildCallbackUri(const QString& orderId)
{
    // The id goes in without encoding. Ids made by createPendingOrder hold only digits and "-",
    // which need none.
    return QStringLiteral("corvane://onramp-callback?walletOrderId=") + orderId;
}

QString OnRampOrderService::decorateCheckoutUrl(const QString& url, const QString& callbackUri, const QString& orderId,
                                                const QString& provider)
{
    const auto parts = splitUrl(url);
    if (!parts) return url;
    QList<QPair<QString, QString>> pairs = queryPairs(parts->query);
    setPair(pairs, QStringLiteral("walletOrderId"), orderId);
    const QString name = provider.trimmed().toLower();
    // Providers are matched by part of the name in any letter case, and the first match decides
    // which parameter names are used.
    if (name.contains(u"moonpay")) {
        setPair(pairs, QStringLiteral("redirectURL"), callbackUri);
        setPair(pairs, QStringLiteral("externalTransactionId"), orderId);
    } else if (name.contains(u"transak")) {
        setPair(pairs, QStringLiteral("redirectURL"), callbackUri);
        setPair(pairs, QStringLiteral("partnerOrderId"), orderId);
    } else if (name.contains(u"ramp")) {
        setPair(pairs, QStringLiteral("hostTransactionId"), orderId);
        setPair(pairs, QStringLiteral("finalUrl"), callbackUri);
    } else {
        // An unknown provider gets the return address under a common name; its order id travels
        // only in "walletOrderId".
        setPair(pairs, QStringLiteral("redirectURL"), callbackUri);
    }
    return joinUrl(*parts, pairs);
}

QString OnRampOrderService::withoutApiKeys(const QString& url)
{
    const auto parts = splitUrl(url);
    if (!parts || parts->query.isEmpty()) return url;
    QList<QPair<QString, QString>> kept;
    bool removed = false;
    for (const auto& pair : queryPairs(parts->query)) {
        const QString key = pair.first.toLower();
        if (key == u"apikey" || key == u"hostapikey" || key == u"partnerapikey") {
            removed = true;
            continue;
        }
        kept.append(pair);
    }
    // Joining encodes the whole query anew and merges repeated keys, so a link with no key
    // parameter is returned untouched instead.
    return removed ? joinUrl(*parts, kept) : url;
}

QCoro::Task<OnRampOrderModel> OnRampOrderService::createPendingOrder(FiatQuoteModel quote, std::optional<QString> walletAddress,
                                                                      double expectedMinReceive, std::optional<double> preOrderBalance)
{
    const qint64 nowUs = Clock::instance().nowUs();
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> suffix(0, 99998);

    OnRampOrderModel order;
    // The random suffix makes it unlikely that two orders created in the same microsecond share an
    // id, which would make the second replace the first in the list.
    order.id = QString::number(nowUs) + u'-' + QString::number(suffix(random));
    order.callbackUri = buildCallbackUri(order.id);
    order.checkoutUrl = decorateCheckoutUrl(quote.checkoutUrl, order.callbackUri, order.id, quote.provider);
    order.provider = quote.provider;
    order.fiatCurrency = quote.fiatCurrency;
    order.assetSymbol = quote.assetSymbol;
    order.chainId = quote.chainId;
    order.fiatAmount = quote.fiatAmount;
    order.estimatedCryptoAmount = quote.cryptoAmount;
    order.status = OnRampOrderStatus::pending;
    order.statusSource = QStringLiteral("Checkout initiated");
    order.walletAddress = walletAddress;
    order.assetAddress = quote.tokenAddress;
    order.assetDecimals = quote.tokenDecimals;
    order.preOrderBalance = preOrderBalance;
    order.expectedMinReceive = expectedMinReceive;
    order.createdAt = onRampOrderTime(nowUs, &order.createdAtSubMs);
    // Both times start equal, so the settlement service's wait since the last update first runs
    // from creation.
    order.updatedAt = order.createdAt;
    order.updatedAtSubMs = order.createdAtSubMs;

    // Keys in the link are the providers' secrets: they never reach the preferences store.
    OnRampOrderModel stored = order;
    stored.checkoutUrl = withoutApiKeys(order.checkoutUrl);
    auto storing = upsertOrder(std::move(stored));
    co_await std::move(storing);
    // The caller gets the copy that still has its keys, and only after the stored copy has been
    // written.
    co_return order;
}

QCoro::Task<QList<OnRampOrderModel>> OnRampOrderService::loadOrders() const
{
    QList<OnRampOrderModel> orders = readStored().readable;
    // Stored order follows writes, with the last upserted order in front, so the list is sorted
    // again by creation time.
    sortNewestFirst(orders);
    co_return orders;
}

QCoro::Task<void> OnRampOrderService::upsertOrder(OnRampOrderModel order)
{
    auto locking = writer().lock();
    // The guard lives until the coroutine ends, which makes read, change and write one step.
    // Without it two upserts could read the same list, and the later write would drop the other's
    // order.
    const auto guard = co_await std::move(locking);
    StoredOrders stored = readStored();
    // Sorting before the cut makes the cap drop the orders created longest ago. The order being
    // written stays first whatever its age.
    sortNewestFirst(stored.readable);
    if (stored.unreadableText) {
        // This must happen before persist replaces the text. No records were read in this case, so
        // the new list starts with this order alone.
        PreferencesStore::instance().setString(QString::fromLatin1(unreadableKey), *stored.unreadableText);
    }
    QList<OnRampOrderModel> next{order};
    for (const OnRampOrderModel& o : std::as_const(stored.readable)) {
        if (o.id != order.id) next.append(o);
    }
    // With 60 stored orders and a new id the list has 61 entries, and the last one is dropped
    // here. Updating a stored id keeps the count.
    if (next.size() > maxOrders) next.resize(maxOrders);
    persist(next, stored.unreadable);
}

QCoro::Task<void> OnRampOrderService::clearAll()
{
    auto locking = writer().lock();
    // Waiting for the same mutex lets an upsert that is already running finish first, so it cannot
    // write its list back after the removal.
    const auto guard = co_await std::move(locking);
    PreferencesStore::instance().remove(QString::fromLatin1(storageKey));
}

} // namespace corvane
