/*
 * Checks quotes for selling crypto: which providers appear, how they rank by payout and what their
 * checkout links contain. Tests build a service with or without provider keys, wait for getQuotes
 * and compare the result with the requests that reached the fixture's scripted servers. A usable
 * answer from a keyed MoonPay or Transak becomes a live quote, and otherwise a reference-price
 * estimate stands in its place. The last test installs a client that holds one path back, to see
 * how requests overlap, and has to uninstall it when done.
 */
#include "core/onramp/fiat_offramp_service.h"
#include "fiat_ramp_test_support.h"
#include "platform/network_http_client.h"
#include "utils/number_format.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kWallet = QStringLiteral("0xAbC0000000000000000000000000000000000001");
const QString kMoonPayKey = QStringLiteral("pk_sell_moon_51");
const QString kTransakKey = QStringLiteral("tk_sell_77");

// Keeps the list's order, so one comparison checks both which providers answered and how they
// rank.
QStringList providersOf(const QList<FiatQuoteModel>& quotes)
{
    QStringList out;
    for (const auto& q : quotes) out.append(q.provider);
    return out;
}

class FiatOffRampTest : public FiatRampTest {
protected:
    // A null QString leaves that adapter without a key, so a test can mix live and estimated
    // providers in one service.
    static FiatOffRampService keyed(const QString& moon, const QString& tk, const QString& rp, bool live = true)
    {
        return FiatOffRampService(FiatOffRampService::Adapters{std::make_shared<MoonPaySellAdapter>(moon),
                                                               std::make_shared<TransakSellAdapter>(tk),
                                                               std::make_shared<RampSellAdapter>(rp)},
                                  live);
    }
    // Waits for the coroutine and returns its list. The wallet is fixed to kWallet, so a test that
    // needs another one calls getQuotes itself.
    static QList<FiatQuoteModel> sell(const FiatOffRampService& service, const QString& asset, double amount,
                                      const QString& fiat = QStringLiteral("USD"), const QString& region = QStringLiteral("US"))
    {
        return await(service.getQuotes(asset, fiat, region, kWallet, amount));
    }
};

TEST_F(FiatOffRampTest, EstimatesAreOrderedByPayoutAndFollowEachProvidersLists)
{
    const FiatOffRampService keyless;
    const QList<FiatQuoteModel> eth = sell(keyless, QStringLiteral("eth"), 0.5);
    ASSERT_EQ(providersOf(eth), (QStringList{"Ramp Network", "Transak", "MoonPay"}));
    // Half an ETH is worth 1250 dollars at the reference price. Ramp keeps 11.5 of it, Transak
    // 14.5 and MoonPay 20.75, which gives the falling payouts below.
    EXPECT_DOUBLE_EQ(eth[0].fiatAmount, 1238.5);
    EXPECT_DOUBLE_EQ(eth[1].fiatAmount, 1235.5);
    EXPECT_DOUBLE_EQ(eth[2].fiatAmount, 1229.25);
    for (const auto& q : eth) {
        EXPECT_EQ(q.chainId, 1);
        EXPECT_DOUBLE_EQ(q.cryptoAmount, 0.5);
        EXPECT_TRUE(q.isEstimated);
        EXPECT_TRUE(q.isAvailable);
        EXPECT_EQ(q.assetSymbol, QStringLiteral("ETH"));
        EXPECT_EQ(q.sourceLabel, QStringLiteral("Internal reference pricing"));
    }
    EXPECT_EQ(eth[0].checkoutUrl, QStringLiteral("https://ramp-sell.example?hostAppName=Corvane"));
    // Transak's link takes the codes in upper case and MoonPay's in lower case, whatever case the
    // caller used.
    EXPECT_EQ(eth[1].checkoutUrl, QStringLiteral("https://checkout.example?cryptoCurrencyCode=ETH&cryptoAmount=0.5&defaultFiatCurrency=USD"
                                                 "&isSell=true&walletAddress=0xAbC0000000000000000000000000000000000001"));
    EXPECT_EQ(eth[2].checkoutUrl, QStringLiteral("https://sell.example?baseCurrencyCode=eth&baseCurrencyAmount=0.5&quoteCurrencyCode=usd"
                                                 "&walletAddress=0xAbC0000000000000000000000000000000000001"));

    const QList<FiatQuoteModel> euro = sell(keyless, QStringLiteral("ETH"), 1, QStringLiteral("eur"));
    ASSERT_EQ(euro.size(), 3);
    // 2300 euros less 1.5 % (34.5) and a flat 2 leave 2263.5. The same terms fit the dollar case
    // above: 1250 − 18.75 − 2 = 1229.25.
    EXPECT_NEAR(euro[2].fiatAmount, 2263.5, 1e-9);
    EXPECT_NEAR(euro[2].feeAmount, 34.5, 1e-9);
    EXPECT_EQ(euro[2].fiatCurrency, QStringLiteral("EUR"));

    // Each provider has its own lists: Ramp drops out for BTC, only MoonPay takes USDT and only
    // Ramp serves the region "ir". A provider that cannot serve is left out, not returned as
    // unavailable.
    EXPECT_EQ(providersOf(sell(keyless, QStringLiteral("BTC"), 0.1)), (QStringList{"Transak", "MoonPay"}));
    EXPECT_EQ(providersOf(sell(keyless, QStringLiteral("USDT"), 50)), QStringList{"MoonPay"});
    EXPECT_EQ(providersOf(sell(keyless, QStringLiteral("ETH"), 0.5, QStringLiteral("USD"), QStringLiteral("ir"))), QStringList{"Ramp Network"});
    EXPECT_TRUE(sell(keyless, QStringLiteral("ETH"), 0.5, QStringLiteral("JPY")).isEmpty());
    // The fees exceed half a dollar, and the payout stops at 0 instead of turning negative.
    for (const auto& q : sell(keyless, QStringLiteral("USDC"), 0.5)) EXPECT_EQ(q.fiatAmount, 0) << q.provider.toStdString();
    // The service has keys here, so the zero request count below shows that a bad amount is
    // refused before anything is sent. NaN and infinity are listed because a plain comparison with
    // 0 would not catch both.
    for (const double amount : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(sell(keyed(kMoonPayKey, kTransakKey, QString()), QStringLiteral("ETH"), amount).isEmpty());
    }
    EXPECT_EQ(requestCount(), 0);
}

TEST_F(FiatOffRampTest, RampSellLinkCarriesTheExactSmallestUnits)
{
    struct Case {
        QString asset;
        double amount;
        // The amount in whole smallest units: USDC has 6 decimals, so 100 becomes 100000000, and
        // ETH has 18.
        QString units;
    };
    const Case cases[] = {
        {QStringLiteral("USDC"), 100, QStringLiteral("100000000")},
        {QStringLiteral("ETH"), 0.5, QStringLiteral("500000000000000000")},
        {QStringLiteral("ETH"), 0.07, QStringLiteral("70000000000000000")},  // 0.07 × 10^18 in doubles is …008
        {QStringLiteral("USDC"), 1.005, QStringLiteral("1005000")},          // and 1.005 × 10^6 is 1004999.99…
    };
    const FiatOffRampService service = keyed(QString(), QString(), QStringLiteral("ramp key/1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units.toStdString());
        const QList<FiatQuoteModel> quotes = sell(service, c.asset, c.amount);
        ASSERT_FALSE(quotes.isEmpty());
        // Estimates of other providers can come along, so Ramp's is searched for by name. The
        // pointer refers into quotes and is valid for this pass of the loop only.
        const FiatQuoteModel* rampQuote = nullptr;
        for (const auto& each : quotes) {
            if (each.provider == QLatin1String("Ramp Network")) rampQuote = &each;
        }
        ASSERT_NE(rampQuote, nullptr);
        EXPECT_EQ(rampQuote->sourceLabel, QStringLiteral("Ramp Network (estimated)"));
        // The space and the slash in the key must arrive as %20 and %2F, or the key would not
        // survive as one query value.
        EXPECT_EQ(rampQuote->checkoutUrl, QStringLiteral("https://ramp-sell.example?hostApiKey=ramp%20key%2F1&hostAppName=Corvane&swapAsset=")
                                              + c.asset + QStringLiteral("_ETH&swapAmount=") + c.units
                                              + QStringLiteral("&offrampWebhookV3Url=&userAddress=0xAbC0000000000000000000000000000000000001"));
    }

    // The text has the fewest digits that still identify the double, no exponent, and ".0" on
    // whole values.
    const std::pair<double, const char*> texts[] = {{1, "1.0"}, {0.07, "0.07"}, {1.005, "1.005"}, {1e21, "1000000000000000000000.0"},
                                                    {1e-7, "0.0000001"}, {-2.5, "-2.5"}};
    for (const auto& [value, text] : texts) EXPECT_EQ(formatShortestDecimal(value), QLatin1String(text));
    EXPECT_EQ(formatShortestDecimal(std::numeric_limits<double>::quiet_NaN()), QString());
}

TEST_F(FiatOffRampTest, MoonPayAndTransakLiveSellQuotesAndTheirFallbacks)
{
    const QString moonPath = QStringLiteral("/v3/currencies/eth/sell_quote");
    const QString transakPath = QStringLiteral("/api/v2/currencies/price");
    moonPay.route("GET", moonPath, ScriptedResponse::json(R"({"quoteCurrencyAmount":0,"feeAmount":3,"networkFeeAmount":1.5})"));
    transak.route("GET", transakPath, ScriptedResponse::json(R"({"response":{"fiatAmount":1201.4,"totalFee":11}})"));
    const FiatOffRampService service = keyed(kMoonPayKey, kTransakKey, QString());
    EXPECT_TRUE(service.hasLiveProviders());
    // Unescaped, the & would start a parameter of its own, so both links below must show %26 and
    // %3D.
    const QString wallet = QStringLiteral("0xabc&evil=1");
    QList<FiatQuoteModel> quotes = await(service.getQuotes(QStringLiteral("ETH"), QStringLiteral("gbp"), QStringLiteral("GB"), wallet, 0.5));
    // Ramp's estimate in pounds: 1250 × 0.79 less 1 % and 1.5.
    ASSERT_EQ(providersOf(quotes), (QStringList{"Transak", "Ramp Network", "MoonPay"}));
    // 987.5 − 7.9 − 1.5 = 978.1, that is 0.8 % and a flat 1.5 that is not converted to pounds.
    // Live and estimated payouts are ranked together: 1201.4, 978.1, 0.
    EXPECT_NEAR(quotes[1].fiatAmount, 978.1, 1e-9);

    ASSERT_EQ(moonPay.requests().size(), 1);
    // In a sale the base currency is the crypto and the quote currency the fiat. The wallet is not
    // sent with the quote request; it appears in the checkout link.
    EXPECT_EQ(queryKeys(moonPay.requests()[0]), (QStringList{"baseCurrencyCode", "baseCurrencyAmount", "quoteCurrencyCode", "apiKey"}));
    EXPECT_EQ(queryValue(moonPay.requests()[0], QStringLiteral("baseCurrencyAmount")), QStringLiteral("0.5"));
    EXPECT_EQ(queryValue(moonPay.requests()[0], QStringLiteral("quoteCurrencyCode")), QStringLiteral("gbp"));
    const FiatQuoteModel& moon = quotes[2];
    EXPECT_FALSE(moon.isEstimated);  // a payout of 0 is still the provider's answer
    EXPECT_EQ(moon.fiatAmount, 0);
    EXPECT_EQ(moon.feeAmount, 3);
    EXPECT_EQ(moon.networkFee, 1.5);
    EXPECT_EQ(moon.sourceLabel, QStringLiteral("MoonPay live sell API"));
    EXPECT_EQ(moon.checkoutUrl, QStringLiteral("https://sell.example?apiKey=pk_sell_moon_51&baseCurrencyCode=eth&baseCurrencyAmount=0.5"
                                               "&quoteCurrencyCode=gbp&walletAddress=0xabc%26evil%3D1"));

    ASSERT_EQ(transak.requests().size(), 1);
    const RecordedRequest& sent = transak.requests()[0];
    EXPECT_EQ(queryKeys(sent), (QStringList{"partnerApiKey", "cryptoCurrency", "fiatCurrency", "cryptoAmount", "isBuyOrSell", "network"}));
    EXPECT_EQ(queryValue(sent, QStringLiteral("isBuyOrSell")), QStringLiteral("SELL"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("network")), QStringLiteral("ethereum"));
    EXPECT_EQ(sent.header("accept"), "application/json");
    const FiatQuoteModel& tk = quotes[0];
    EXPECT_FALSE(tk.isEstimated);
    EXPECT_EQ(tk.fiatAmount, 1201.4);
    EXPECT_EQ(tk.feeAmount, 11);
    EXPECT_EQ(tk.networkFee, 0);
    EXPECT_EQ(tk.sourceLabel, QStringLiteral("Transak live sell API"));
    EXPECT_EQ(tk.checkoutUrl, QStringLiteral("https://checkout.example?apiKey=tk_sell_77&cryptoCurrencyCode=ETH&cryptoAmount=0.5"
                                             "&defaultFiatCurrency=GBP&isSell=true&walletAddress=0xabc%26evil%3D1"));

    // Answers the estimate replaces.
    struct Case {
        const char* name;
        ScriptedResponse moon;
        ScriptedResponse transak;
    };
    // One bad field drops the whole answer: MoonPay's 900 is a usable number, but the fee "three"
    // still leads to an estimate. Transak's amount counts only under "response", not under "data".
    const Case cases[] = {
        {"amounts that are no numbers", ScriptedResponse::json(R"({"quoteCurrencyAmount":900,"feeAmount":"three"})"),
         ScriptedResponse::json(R"({"response":{"fiatAmount":"lots"}})")},
        {"empty and missing response", ScriptedResponse::json(""), ScriptedResponse::json(R"({"data":{"fiatAmount":1}})")},
        {"error status", ScriptedResponse::json("{}", 503), ScriptedResponse::json("{}", 429)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is the one that gave live quotes above, so these rounds also show that an
        // earlier good answer is not reused.
        moonPay.route("GET", moonPath, c.moon);
        transak.route("GET", transakPath, c.transak);
        quotes = sell(service, QStringLiteral("ETH"), 0.5);
        ASSERT_EQ(providersOf(quotes), (QStringList{"Ramp Network", "Transak", "MoonPay"}));
        EXPECT_TRUE(quotes[1].isEstimated);
        EXPECT_TRUE(quotes[2].isEstimated);
        EXPECT_DOUBLE_EQ(quotes[2].fiatAmount, 1229.25);
        // The estimate's link starts without the apiKey that the live link carries.
        EXPECT_TRUE(quotes[2].checkoutUrl.startsWith(QStringLiteral("https://sell.example?baseCurrencyCode=eth")));
    }
}

/// Holds every answer to a path until released, so a test can see what was sent meanwhile.
class GatedHttpClient : public QObject, public HttpClient {
    Q_OBJECT
public:
    explicit GatedHttpClient(QString heldPath) : m_heldPath(std::move(heldPath)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        sent.append(request.url.path());
        // The signal is not repeated for late callers, so a request made after the release has to
        // skip the wait or it would hang.
        if (request.url.path() == m_heldPath && !m_released) {
            auto opening = qCoro(this, &GatedHttpClient::released);
            co_await std::move(opening);
        }
        auto forwarding = m_inner.send(std::move(request));
        HttpResponse response = co_await std::move(forwarding);
        co_return response;
    }
    void release()
    {
        // Set before the signal, so that a sender resumed by it finds the gate open if it asks for
        // the held path again.
        m_released = true;
        Q_EMIT released();
    }
    QStringList sent;

Q_SIGNALS:
    // A Q_OBJECT class in a .cpp file needs its generated .moc included at the end of that file,
    // or this signal has no definition.
    void released();

private:
    QString m_heldPath;
    bool m_released = false;
    // Does the real sending, so released requests still reach the scripted servers.
    NetworkHttpClient m_inner;
};

TEST_F(FiatOffRampTest, AllProvidersAreAskedBeforeTheFirstAnswerIsAwaited)
{
    auto gated = std::make_shared<GatedHttpClient>(QStringLiteral("/v3/currencies/eth/sell_quote"));
    HttpClient::install(gated);
    moonPay.route("GET", QStringLiteral("/v3/currencies/eth/sell_quote"), ScriptedResponse::json(R"({"quoteCurrencyAmount":1240})"));
    transak.route("GET", QStringLiteral("/api/v2/currencies/price"), ScriptedResponse::json(R"({"response":{"fiatAmount":1236}})"));
    const FiatOffRampService service = keyed(kMoonPayKey, kTransakKey, QString());

    std::optional<QList<FiatQuoteModel>> result;
    // The captures live in the closure and not in the coroutine's frame, so run must stay alive
    // until the coroutine has finished.
    auto run = [&]() -> QCoro::Task<void> {
        auto asking = service.getQuotes(QStringLiteral("ETH"), QStringLiteral("USD"), QStringLiteral("US"), kWallet, 0.5);
        result = co_await std::move(asking);
    };
    // QCoro tasks start at once, so this returns at the first suspension with the requests under
    // way.
    auto running = run();
    // If MoonPay's answer were awaited before Transak was asked, this request would not arrive
    // while the gate is closed.
    EXPECT_TRUE(spinUntil([&] { return transak.requests().size() == 1; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(moonPay.requests().isEmpty());
    gated->release();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    // 1240 and 1236 are live and enclose Ramp's estimate of 1238.5. An answer with no fee field at
    // all is accepted.
    EXPECT_EQ(providersOf(*result), (QStringList{"MoonPay", "Ramp Network", "Transak"}));
    // The client is installed for the whole process, so leaving the gate in place would affect
    // later tests.
    HttpClient::install(nullptr);
}

} // namespace

#include "fiat_offramp_service_test.moc"
