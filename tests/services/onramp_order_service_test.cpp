#include "core/onramp/onramp_order_service.h"
#include "support/coro.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace corvane::test {
namespace {

const QString kKey = QString::fromLatin1(OnRampOrderService::storageKey);

FiatQuoteModel quote(const QString& provider, const QString& checkoutUrl)
{
    FiatQuoteModel q;
    q.provider = provider;
    q.fiatCurrency = QStringLiteral("USD");
    q.assetSymbol = QStringLiteral("USDC");
    q.chainId = 1;
    q.fiatAmount = 150;
    q.cryptoAmount = 143.08;
    q.checkoutUrl = checkoutUrl;
    q.tokenAddress = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
    q.tokenDecimals = 6;
    return q;
}

OnRampOrderModel order(const QString& id, qint64 createdUs)
{
    OnRampOrderModel o;
    o.id = id;
    o.provider = QStringLiteral("MoonPay");
    o.createdAt = onRampOrderTime(createdUs, &o.createdAtSubMs);
    o.updatedAt = o.createdAt;
    o.updatedAtSubMs = o.createdAtSubMs;
    return o;
}

QStringList keysOf(const QString& url)
{
    QStringList keys;
    for (const auto& [k, v] : QUrlQuery(QUrl(url)).queryItems()) keys.append(k);
    return keys;
}

class OnRampOrders : public PlatformTest {
protected:
    QStringList storedIds() const
    {
        QStringList ids;
        const QJsonArray list = QJsonDocument::fromJson(prefs->getString(kKey).value_or(QString()).toUtf8()).array();
        for (const QJsonValue& v : list) ids.append(v.toObject().value(QStringLiteral("id")).toString());
        return ids;
    }
    QStringList loadedIds()
    {
        QStringList ids;
        for (const OnRampOrderModel& o : await(service.loadOrders())) ids.append(o.id);
        return ids;
    }
    OnRampOrderService service;
};

TEST_F(OnRampOrders, UpsertMovesAKnownIdToTheFrontAndKeepsSixty)
{
    await(service.upsertOrder(order(QStringLiteral("a"), 1'000)));
    await(service.upsertOrder(order(QStringLiteral("b"), 2'000)));
    OnRampOrderModel again = order(QStringLiteral("a"), 1'000);
    again.status = OnRampOrderStatus::completed;
    await(service.upsertOrder(again));
    EXPECT_EQ(storedIds(), (QStringList{"a", "b"}));
    // Listed newest created first, whatever was written last.
    EXPECT_EQ(loadedIds(), (QStringList{"b", "a"}));
    EXPECT_EQ(await(service.loadOrders()).last().status, OnRampOrderStatus::completed);

    for (int i = 0; i < 59; ++i) await(service.upsertOrder(order(QStringLiteral("n%1").arg(i), 10'000 + i)));
    ASSERT_EQ(storedIds().size(), 60);
    EXPECT_EQ(storedIds().last(), QStringLiteral("b"));
    await(service.upsertOrder(order(QStringLiteral("n59"), 20'000)));
    EXPECT_EQ(storedIds().size(), 60);
    EXPECT_FALSE(storedIds().contains(QStringLiteral("b")));
    EXPECT_EQ(storedIds().first(), QStringLiteral("n59"));

    await(service.clearAll());
    EXPECT_FALSE(prefs->contains(kKey));
    EXPECT_TRUE(await(service.loadOrders()).isEmpty());
}

TEST_F(OnRampOrders, AnUnreadableRecordHidesOnlyItselfAndSurvivesTheNextWrite)
{
    QJsonObject broken = order(QStringLiteral("broken"), 1'500).toJson();
    broken.insert(QStringLiteral("fiatAmount"), QStringLiteral("150"));
    const QJsonArray stored{order(QStringLiteral("a"), 1'000).toJson(), broken, order(QStringLiteral("b"), 2'000).toJson(),
                            QStringLiteral("not an object")};
    prefs->setString(kKey, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));

    EXPECT_EQ(loadedIds(), (QStringList{"b", "a"}));

    await(service.upsertOrder(order(QStringLiteral("c"), 3'000)));
    EXPECT_EQ(storedIds(), (QStringList{"c", "b", "a", "broken"}));
    const QJsonArray after = QJsonDocument::fromJson(prefs->getString(kKey)->toUtf8()).array();
    EXPECT_EQ(after.last().toObject(), broken);
    EXPECT_EQ(loadedIds(), (QStringList{"c", "b", "a"}));
}

// A stored list longer than the cap (an edited file, another writer) is read only up to the
// cap, in stored order, unreadable records counting too; the next write keeps the cap.
TEST_F(OnRampOrders, AStoredListLongerThanTheCapIsReadUpToIt)
{
    QJsonArray stored;
    QJsonObject broken = order(QStringLiteral("broken"), 50'000).toJson();
    broken.insert(QStringLiteral("fiatAmount"), QStringLiteral("150"));
    stored.append(broken);
    for (int i = 0; i < 80; ++i) stored.append(order(QStringLiteral("s%1").arg(i), 100'000 - i).toJson());
    prefs->setString(kKey, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));

    const QStringList loaded = loadedIds();
    ASSERT_EQ(loaded.size(), OnRampOrderService::maxOrders - 1) << "the unreadable record takes a place";
    EXPECT_EQ(loaded.first(), QStringLiteral("s0"));
    EXPECT_EQ(loaded.last(), QStringLiteral("s58"));
    EXPECT_FALSE(loaded.contains(QStringLiteral("s59")));

    await(service.upsertOrder(order(QStringLiteral("new"), 200'000)));
    const QStringList after = storedIds();
    EXPECT_EQ(after.size(), OnRampOrderService::maxOrders + 1) << "the cap of readable orders and the kept unreadable one";
    EXPECT_EQ(after.first(), QStringLiteral("new"));
    EXPECT_EQ(after.last(), QStringLiteral("broken"));
}

TEST_F(OnRampOrders, TextThatDoesNotReadIsKeptAsideBeforeTheListIsRewritten)
{
    const QString garbage = QStringLiteral("[{\"id\":\"a\",");
    prefs->setString(kKey, garbage);
    EXPECT_TRUE(await(service.loadOrders()).isEmpty());
    EXPECT_EQ(prefs->getString(kKey), garbage);  // a read changes nothing

    await(service.upsertOrder(order(QStringLiteral("c"), 3'000)));
    EXPECT_EQ(prefs->getString(QString::fromLatin1(OnRampOrderService::unreadableKey)), garbage);
    EXPECT_EQ(loadedIds(), (QStringList{"c"}));
}

TEST_F(OnRampOrders, CheckoutLinksGainTheProvidersParametersFormEncoded)
{
    const QString callback = OnRampOrderService::buildCallbackUri(QStringLiteral("17-5"));
    EXPECT_EQ(callback, QStringLiteral("corvane://onramp-callback?walletOrderId=17-5"));
    struct Case {
        QString provider;
        QStringList keys;
    };
    const Case cases[] = {
        {QStringLiteral("MoonPay"), {"fiatCurrency", "note", "walletOrderId", "redirectURL", "externalTransactionId"}},
        {QStringLiteral("Transak"), {"fiatCurrency", "note", "walletOrderId", "redirectURL", "partnerOrderId"}},
        {QStringLiteral("Ramp"), {"fiatCurrency", "note", "walletOrderId", "hostTransactionId", "finalUrl"}},
        {QStringLiteral(" Ramp Network "), {"fiatCurrency", "note", "walletOrderId", "hostTransactionId", "finalUrl"}},
        {QStringLiteral("Other"), {"fiatCurrency", "note", "walletOrderId", "redirectURL"}},
    };
    const QString base = QStringLiteral("https://pay.example/buy/?fiatCurrency=USD&note=a+b&walletOrderId=old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        const QString url = OnRampOrderService::decorateCheckoutUrl(base, callback, QStringLiteral("17-5"), c.provider);
        EXPECT_EQ(keysOf(url), c.keys);
        EXPECT_TRUE(url.startsWith(QStringLiteral("https://pay.example/buy/?fiatCurrency=USD&note=a+b&walletOrderId=17-5&")));
        if (c.keys.contains(QStringLiteral("redirectURL")) || c.keys.contains(QStringLiteral("finalUrl"))) {
            EXPECT_TRUE(url.contains(QStringLiteral("=corvane%3A%2F%2Fonramp-callback%3FwalletOrderId%3D17-5"))) << url.toStdString();
        }
        EXPECT_EQ(QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("note"), QUrl::FullyDecoded), QStringLiteral("a+b"))
            << "a form's plus travels as plus in a QUrlQuery read";
    }
    EXPECT_EQ(OnRampOrderService::decorateCheckoutUrl(QStringLiteral("not a url"), callback, QStringLiteral("1"), QStringLiteral("Ramp")),
              QStringLiteral("not a url"));
    EXPECT_EQ(OnRampOrderService::decorateCheckoutUrl(QStringLiteral("https://x.example/p#frag"), callback, QStringLiteral("1 2"),
                                                      QStringLiteral("Other")),
              QStringLiteral("https://x.example/p?walletOrderId=1+2&redirectURL=corvane%3A%2F%2Fonramp-callback%3FwalletOrderId%3D17-5#frag"));
}

TEST_F(OnRampOrders, APendingOrderIsStoredWithoutKeysAndLaunchedWithThem)
{
    clock->advanceUs(123);
    const QString link = QStringLiteral("https://buy.example/?apiKey=pk_live_secret&fiatCurrency=USD&hostApiKey=host_secret"
                                        "&partnerApiKey=partner_secret");
    const OnRampOrderModel made = await(service.createPendingOrder(quote(QStringLiteral("MoonPay"), link),
                                                                   QStringLiteral("0x00000000000000000000000000000000000000a1"), 128.77, 10));
    EXPECT_TRUE(made.id.startsWith(QString::number(clock->nowUs()) + u'-')) << made.id.toStdString();
    const qint64 suffix = made.id.section(u'-', 1).toLongLong();
    EXPECT_GE(suffix, 0);
    EXPECT_LT(suffix, 99999);
    EXPECT_EQ(made.createdAtUs(), clock->nowUs());
    EXPECT_EQ(made.updatedAtUs(), clock->nowUs());
    EXPECT_EQ(made.status, OnRampOrderStatus::pending);
    EXPECT_EQ(made.statusSource, QStringLiteral("Checkout initiated"));
    EXPECT_EQ(made.callbackUri, OnRampOrderService::buildCallbackUri(made.id));
    EXPECT_EQ(made.assetDecimals, 6);
    EXPECT_EQ(made.expectedMinReceive, 128.77);
    EXPECT_EQ(made.preOrderBalance, 10);
    EXPECT_TRUE(made.checkoutUrl.contains(QStringLiteral("apiKey=pk_live_secret")));
    EXPECT_EQ(keysOf(made.checkoutUrl), (QStringList{"apiKey", "fiatCurrency", "hostApiKey", "partnerApiKey", "walletOrderId",
                                                     "redirectURL", "externalTransactionId"}));

    const QString raw = prefs->getString(kKey).value_or(QString());
    for (const char* secret : {"pk_live_secret", "host_secret", "partner_secret", "apiKey", "ApiKey"})
        EXPECT_FALSE(raw.contains(QLatin1String(secret))) << secret;
    const QList<OnRampOrderModel> stored = await(service.loadOrders());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(keysOf(stored.first().checkoutUrl), (QStringList{"fiatCurrency", "walletOrderId", "redirectURL", "externalTransactionId"}));
    OnRampOrderModel expected = made;
    expected.checkoutUrl = stored.first().checkoutUrl;
    EXPECT_EQ(stored.first(), expected);
}

} // namespace
} // namespace corvane::test
