// The widget service: the purchase page's address and query, the partner order id, and the
// orders read from the page's events.
#include "core/onramp/fiat_ramp_hosts.h"
#include "core/onramp/transak_service.h"

#include "support/fake_clock.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvane::test {
namespace {

const QString kEvmAddress = QStringLiteral("0x52908400098527886e0f7030069857d2e4169ee7");

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

TransakConfig config(const QString& environment = QStringLiteral("PRODUCTION"))
{
    TransakConfig c;
    c.apiKey = QStringLiteral("pk live/1+2");
    c.environment = environment;
    c.fiatCurrency = QStringLiteral("EUR");
    return c;
}

class TransakServiceTest : public PlatformTest {
protected:
    void TearDown() override
    {
        FiatRampHosts::reset();
        PlatformTest::TearDown();
    }
};

TEST_F(TransakServiceTest, OrderIdTagsTheWalletStampsTheMillisecondAndDrawsFiveDigits)
{
    clock->advanceUs(999);  // the stamp is the floor of the microseconds
    const QString stamp = QString::number(clock->nowMs());
    const struct {
        QString address;
        const char* tag;
    } cases[] = {
        {QString(), "WALLET"},
        {QStringLiteral("ab1x"), "AB1X"},
        {kEvmAddress, "169EE7"},
    };
    for (const auto& c : cases) {
        const QString id = TransakService::generateOrderId(c.address);
        EXPECT_TRUE(id.startsWith(QStringLiteral("HX-") + QLatin1String(c.tag) + u'-' + stamp + u'-')) << id.toStdString();
    }
    const QRegularExpression evm(QStringLiteral("^HX-[0-9A-F]{6}-\\d{13}-(\\d{5})$"));
    for (int i = 0; i < 300; ++i) {
        const auto match = evm.match(TransakService::generateOrderId(kEvmAddress));
        ASSERT_TRUE(match.hasMatch());
        EXPECT_LT(match.captured(1).toInt(), 99999);
    }
}

TEST_F(TransakServiceTest, WidgetUrlIsTheHostAndTheFormEncodedQueryInOrder)
{
    const QUrl url = TransakService(config()).buildWidgetUrl(QStringLiteral("ETH"), QStringLiteral("ethereum"),
                                                            kEvmAddress, 150);
    const QString text = url.toString(QUrl::FullyEncoded);
    const QRegularExpression shape(QStringLiteral(
        "^https://global\\.transak\\.com\\?apiKey=pk\\+live%2F1%2B2&cryptoCurrencyCode=ETH&network=ethereum"
        "&walletAddress=0x52908400098527886e0f7030069857d2e4169ee7&fiatCurrency=EUR&themeColor=6C5CE7&hideMenu=true"
        "&exchangeScreenTitle=Buy\\+Crypto&defaultFiatAmount=150\\.00&partnerOrderId=HX-169EE7-\\d{13}-\\d{5}$"));
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();

    // The chosen currency replaces the settings' one; each call has its own order id.
    const TransakService service(config());
    const QUrl jpy = service.buildWidgetUrl(QStringLiteral("ETH"), QStringLiteral("base"), kEvmAddress, 100,
                                            QStringLiteral("JPY"));
    EXPECT_EQ(QUrlQuery(jpy).queryItemValue(QStringLiteral("fiatCurrency")), QStringLiteral("JPY"));
    EXPECT_NE(QUrlQuery(jpy).queryItemValue(QStringLiteral("partnerOrderId")),
              QUrlQuery(url).queryItemValue(QStringLiteral("partnerOrderId")));
}

TEST_F(TransakServiceTest, PresetAmountOnlyForAPositiveNumberRoundedToTheNearestHundredth)
{
    const struct {
        double amount;
        const char* preset;  // null: no key
    } cases[] = {
        {0, nullptr},     {-1, nullptr},       {std::nan(""), nullptr}, {std::numeric_limits<double>::infinity(), nullptr},
        {99.999, "100.00"}, {0.125, "0.13"}, {150, "150.00"},        {12.34, "12.34"},
    };
    const TransakService service(config());
    for (const auto& c : cases) {
        const QUrlQuery query(service.buildWidgetUrl(QStringLiteral("ETH"), QStringLiteral("ethereum"), kEvmAddress, c.amount));
        EXPECT_EQ(query.hasQueryItem(QStringLiteral("defaultFiatAmount")), c.preset != nullptr) << c.amount;
        if (c.preset) {
            EXPECT_EQ(query.queryItemValue(QStringLiteral("defaultFiatAmount")), QString::fromLatin1(c.preset));
        }
    }
}

TEST_F(TransakServiceTest, OnlyTheExactStagingSettingSelectsTheStagingHost)
{
    FiatRampHosts hosts;
    hosts.transakWidgetProduction = QUrl(QStringLiteral("http://127.0.0.1:4001"));
    hosts.transakWidgetStaging = QUrl(QStringLiteral("http://127.0.0.1:4002/"));
    FiatRampHosts::setCurrent(hosts);
    const struct {
        const char* environment;
        const char* host;
    } cases[] = {{"STAGING", "http://127.0.0.1:4002?"}, {"staging", "http://127.0.0.1:4001?"},
                 {"PRODUCTION", "http://127.0.0.1:4001?"}, {"", "http://127.0.0.1:4001?"}};
    for (const auto& c : cases) {
        const QUrl url = TransakService(config(QString::fromLatin1(c.environment)))
                             .buildWidgetUrl(QStringLiteral("ETH"), QStringLiteral("ethereum"), QString(), 0);
        EXPECT_TRUE(url.toString(QUrl::FullyEncoded).startsWith(QLatin1String(c.host))) << c.environment;
        EXPECT_TRUE(url.path().isEmpty());
    }
}

TEST(TransakOrderEvents, OrdersReadFromSuccessAndFailureEvents)
{
    const struct {
        const char* event;
        TransakOrder order;
    } cases[] = {
        {R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"partnerOrderId":"HX-1","fiatAmount":"50","cryptoAmount":0.0142}})",
         TransakOrder("HX-1", "TRANSAK_ORDER_SUCCESSFUL", "", 0.0142, "USD", 50.0)},
        {R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"id":"ord","partnerOrderId":"HX-1","status":"COMPLETED",
            "cryptoCurrencyCode":"ETH","fiatCurrency":"EUR","fiat_amount":" 12.5 ","cryptoAmount":"x","crypto_amount":"1.5"}})",
         TransakOrder("ord", "COMPLETED", "ETH", 1.5, "EUR", 12.5)},
        {R"({"event_id":"TRANSAK_ORDER_FAILED","data":{"cryptoCurrency":"USDC","cryptoCurrencyCode":"ETH","cryptoAmount":true,
            "fiatAmount":[1],"fiat_amount":{"v":2}}})",
         TransakOrder("unknown", "TRANSAK_ORDER_FAILED", "USDC", 0, "USD", 0)},
        {R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"fiatAmount":"inf","cryptoAmount":"NaN","id":null}})",
         TransakOrder("unknown", "TRANSAK_ORDER_SUCCESSFUL", "", 0, "USD", 0)},
    };
    for (const auto& c : cases) {
        const auto order = TransakService::parseOrderEvent(json(c.event));
        ASSERT_TRUE(order) << c.event;
        EXPECT_EQ(*order, c.order) << order->toString().toStdString();
    }
    EXPECT_EQ(cases[0].order.toString(), QStringLiteral("TransakOrder(id: HX-1, status: TRANSAK_ORDER_SUCCESSFUL, 50.0 USD -> 0.0142 )"));
}

TEST(TransakOrderEvents, OtherEventsGiveNothingAndMistypedKeysThrow)
{
    for (const char* event : {R"({"event_id":"TRANSAK_WIDGET_CLOSE","data":{"id":"x"}})",
                              R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL"})", R"({"data":{"id":"x"}})",
                              R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":null})", R"({"event_id":"OTHER","data":{}})"}) {
        EXPECT_FALSE(TransakService::parseOrderEvent(json(event))) << event;
    }
    for (const char* event : {R"({"event_id":7,"data":{}})", R"({"event_id":"TRANSAK_ORDER_FAILED","data":[1]})",
                              R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"id":12}})",
                              R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"status":false}})",
                              R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"fiatCurrency":{}}})"}) {
        EXPECT_THROW(TransakService::parseOrderEvent(json(event)), TransakEventTypeError) << event;
    }
}

TEST(TransakOrderEvents, NumberReaderTakesNumbersAndDecimalTextOnly)
{
    EXPECT_EQ(TransakService::toDouble(QJsonValue(3)), 3.0);
    EXPECT_EQ(TransakService::toDouble(QJsonValue(QStringLiteral(" -1.5e2 "))), -150.0);
    EXPECT_EQ(TransakService::toDouble(QJsonValue(QStringLiteral(".5"))), 0.5);
    for (const QJsonValue& value : {QJsonValue(), QJsonValue(true), QJsonValue(QStringLiteral("")),
                                    QJsonValue(QStringLiteral("1,5")), QJsonValue(QStringLiteral("Infinity")),
                                    QJsonValue(QStringLiteral("0x10")), QJsonValue(QJsonArray{1})}) {
        EXPECT_FALSE(TransakService::toDouble(value));
    }
}

} // namespace
} // namespace corvane::test
