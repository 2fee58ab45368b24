/*
 * Checks quotes for buying crypto with fiat, from the request each provider receives to the model
 * handed back. Tests build a service from keyed adapters, or a keyless one, and run loadQuotes
 * against the fixture's scripted servers. The quotes are then compared as live answers, estimates
 * with a fallback label, or unavailable entries for a restricted region. Further tests cover
 * currency conversion, what reaches links, headers and logs, and how create picks its keys. Stored
 * keys are cached between calls, so the test that changes the key store resets that cache before
 * and after.
 */
#include "core/config/api_key_repository.h"
#include "core/onramp/fiat_onramp_service.h"
#include "core/onramp/fiat_quote_parsing.h"
#include "fiat_ramp_test_support.h"
#include "utils/errors.h"

#include <cmath>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kMoonPayKey = QStringLiteral("pk_live_moon_7f3a");
const QString kTransakKey = QStringLiteral("tk-9c1e-secret");
const QString kRampKey = QStringLiteral("ramp_host_44d2");

// Keeps the list's order, so a comparison covers the ranking as well as the set of providers.
QStringList providersOf(const QList<FiatQuoteModel>& quotes)
{
    QStringList out;
    for (const auto& q : quotes) out.append(q.provider);
    return out;
}

class FiatOnRampTest : public FiatRampTest {
protected:
    /// A service whose adapters hold the given keys, live quotes on.
    static FiatOnRampService keyed(const QString& moon, const QString& tk, const QString& rp, bool live = true)
    {
        // The order MoonPay, Transak, Ramp matters: it is the order in which quotes with equal
        // amounts are expected back.
        return FiatOnRampService(FiatOnRampService::Providers{std::make_shared<MoonPayAdapter>(moon), std::make_shared<TransakAdapter>(tk),
                                                              std::make_shared<RampAdapter>(rp)},
                                 live);
    }

    // An empty ids set means every provider may answer. The rate is the number of fiat units per
    // dollar, for example 150.0 for yen, and estimates outside dollars depend on it.
    static QList<FiatQuoteModel> load(const FiatOnRampService& service, const QString& symbol, int chain, const QString& fiat,
                                      double amount, QSet<QString> ids = {}, const QString& region = QStringLiteral("US"),
                                      std::optional<double> rate = std::nullopt)
    {
        return await(service.loadQuotes(symbol, chain, ids, fiat, region, amount, rate));
    }
};

TEST_F(FiatOnRampTest, EstimatesFollowTheProvidersTerms)
{
    const FiatOnRampService keyless;
    struct Case {
        const char* name;
        QString symbol;
        int chain;
        QSet<QString> ids;
        QString region;
        double amount;
        QStringList providers;
        // Dollars left after both fees, in the order of the providers. The loop divides them by
        // the reference price to get the expected crypto amount.
        QList<double> crypto;
    };
    const Case cases[] = {
        // Ramp sells no USDT; Transak's lower fees put it first.
        {"USDT on Optimism", QStringLiteral("USDT"), 10, {}, QStringLiteral("US"), 150, {"Transak", "MoonPay"},
         {150 - 4.8 - 2.12, 150 - 5.7 - 1.89}},
        {"chain outside the six", QStringLiteral("ETH"), 43114, {}, QStringLiteral("US"), 150, {}, {}},
        {"region in lower case with a space", QStringLiteral("ETH"), 1, {}, QStringLiteral(" ir"), 150,
         {"MoonPay", "Transak", "Ramp"}, {0, 0, 0}},
        {"fees above the amount keep order at 0", QStringLiteral(" eth "), 1, {}, QStringLiteral("US"), 1,
         {"MoonPay", "Transak", "Ramp"}, {0, 0, 0}},
        {"only the enabled provider", QStringLiteral("ETH"), 1, {QStringLiteral("ramp")}, QStringLiteral("US"), 150, {"Ramp"},
         {150 - 4.35 - 1.57}},
        {"ETH on mainnet", QStringLiteral("ETH"), 1, {}, QStringLiteral("US"), 150, {"Ramp", "Transak", "MoonPay"},
         {150 - 4.35 - 1.57, 150 - 4.8 - 2.12, 150 - 5.7 - 1.89}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<FiatQuoteModel> quotes = load(keyless, c.symbol, c.chain, QStringLiteral("usd"), c.amount, c.ids, c.region);
        ASSERT_EQ(providersOf(quotes), c.providers);
        // Relies on the ASSERT_EQ above: c.crypto has one entry per expected provider, so equal
        // provider lists keep the index in range.
        for (qsizetype i = 0; i < quotes.size(); ++i) {
            // With 1 dollar the fees exceed the amount and the result is 0, not a negative number.
            // Three equal zeros then have to keep the providers' own order, which needs a stable
            // sort.
            EXPECT_NEAR(quotes[i].cryptoAmount, c.crypto[i] / fiatReferenceUsdPrice(c.symbol), 1e-12);
            EXPECT_TRUE(quotes[i].isEstimated);
            EXPECT_EQ(quotes[i].sourceLabel, QStringLiteral("Internal reference pricing"));
            EXPECT_EQ(quotes[i].fiatCurrency, QStringLiteral("USD"));
            EXPECT_EQ(quotes[i].assetSymbol, c.symbol.trimmed().toUpper());
        }
    }
    EXPECT_EQ(requestCount(), 0);

    // A restricted region still returns entries, but marked unavailable, with no link and no fees.
    // Without keys even USDC has no decimals here, while the keyed case further down expects 6.
    const QList<FiatQuoteModel> iran = load(keyless, QStringLiteral("USDC"), 1, QStringLiteral("USD"), 150, {}, QStringLiteral(" ir"));
    for (const auto& q : iran) {
        EXPECT_FALSE(q.isAvailable);
        EXPECT_TRUE(q.checkoutUrl.isEmpty());
        EXPECT_EQ(q.feeAmount, 0);
        EXPECT_EQ(q.networkFee, 0);
        EXPECT_FALSE(q.tokenDecimals.has_value());
    }

    const QList<FiatQuoteModel> eth = load(keyless, QStringLiteral("ETH"), 1, QStringLiteral("USD"), 150, {QStringLiteral("transak")});
    ASSERT_EQ(eth.size(), 1);
    // 143.08 dollars at a reference price of 3400 per ETH give 0.0420823529.
    EXPECT_NEAR(eth[0].cryptoAmount, 0.0420823529, 1e-10);
    EXPECT_NEAR(eth[0].feeAmount, 4.8, 1e-12);
    EXPECT_DOUBLE_EQ(eth[0].networkFee, 2.12);
    EXPECT_EQ(eth[0].paymentMethods, QStringLiteral("Card, Bank transfer"));
    // The estimate's link names the network by its chain number and writes the amount with two
    // decimals. A live Transak link uses the network's name and adds the key.
    EXPECT_EQ(eth[0].checkoutUrl,
              QStringLiteral("https://checkout.example/?fiatCurrency=USD&fiatAmount=150.00&cryptoCurrency=ETH&network=1"));
    // ETH is the chain's own coin, so there is no token contract to name.
    EXPECT_FALSE(eth[0].tokenAddress.has_value());
    EXPECT_FALSE(eth[0].tokenDecimals.has_value());

    const QList<FiatQuoteModel> bsc = load(keyless, QStringLiteral("usdc"), 56, QStringLiteral("USD"), 100, {QStringLiteral("moonpay")});
    ASSERT_EQ(bsc.size(), 1);
    // Decimals depend on the chain as well as the symbol: USDC has 18 on chain 56 and 6 on
    // mainnet. Taking 6 for both would misstate amounts on chain 56 by a factor of 10^12.
    EXPECT_EQ(bsc[0].tokenDecimals, 18);
    EXPECT_EQ(bsc[0].tokenAddress, QStringLiteral("0x8ac76a51cc950d9822d68b83fe1ad97b32cd580d"));
    EXPECT_EQ(bsc[0].checkoutUrl, QStringLiteral("https://buy.example/?fiatCurrency=USD&fiatAmount=100.00&cryptoCurrency=USDC&network=56"));
    const QList<FiatQuoteModel> mainnet = load(keyless, QStringLiteral("USDC"), 1, QStringLiteral("USD"), 100, {QStringLiteral("ramp")});
    ASSERT_EQ(mainnet.size(), 1);
    EXPECT_EQ(mainnet[0].tokenDecimals, 6);
}

TEST_F(FiatOnRampTest, AnAmountThatIsNoPositiveNumberIsRefusedBeforeAnyProviderIsAsked)
{
    const FiatOnRampService service = keyed(kMoonPayKey, kTransakKey, kRampKey);
    // NaN is neither above nor below 0, and infinity is above it, so a simple sign check would not
    // refuse all four. Unlike the selling side, which returns an empty list, a purchase throws.
    for (const double amount : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(amount);
        try {
            load(service, QStringLiteral("ETH"), 1, QStringLiteral("USD"), amount);
            // Reached only if loadQuotes returned normally, which would otherwise let the test
            // pass without checking anything.
            ADD_FAILURE() << "no failure";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Fiat amount must be greater than 0"));
        }
    }
    EXPECT_EQ(requestCount(), 0);
}

TEST_F(FiatOnRampTest, EstimatesInAnotherCurrencyAreConvertedOrLeftOut)
{
    const FiatOnRampService keyless;
    const QList<FiatQuoteModel> yen =
        load(keyless, QStringLiteral("ETH"), 1, QStringLiteral("JPY"), 10000, {}, QStringLiteral("JP"), 150.0);
    ASSERT_EQ(providersOf(yen), (QStringList{"Transak", "MoonPay"}));  // Ramp takes no yen
    // 3.2 % of 10000 yen is 320, and the network fee of 2.12 dollars becomes 318 yen at 150 per
    // dollar. That leaves 9362 yen, or about 62.41 dollars, and at 3400 per ETH about 0.0183569.
    EXPECT_NEAR(yen[0].feeAmount, 320, 1e-9);
    EXPECT_NEAR(yen[0].networkFee, 318, 1e-9);
    EXPECT_NEAR(yen[0].cryptoAmount, 0.0183569, 1e-7);
    EXPECT_NEAR(yen[1].networkFee, 1.89 * 150, 1e-9);

    // With no rate, or a rate of 0, an estimate cannot be converted, so the provider is left out
    // instead of being quoted with dollar figures.
    EXPECT_TRUE(load(keyless, QStringLiteral("ETH"), 1, QStringLiteral("JPY"), 10000).isEmpty());
    EXPECT_TRUE(load(keyless, QStringLiteral("ETH"), 1, QStringLiteral("EUR"), 100, {}, QStringLiteral("DE"), 0.0).isEmpty());

    // A live answer needs no rate: it is in the currency asked.
    moonPay.route("GET", QStringLiteral("/v3/currencies/eth/buy_quote"),
                  ScriptedResponse::json(R"({"quoteCurrencyAmount":0.0181,"feeAmount":350})"));
    // Transak and Ramp have no key and no rate to estimate with, which leaves MoonPay as the only
    // entry.
    const QList<FiatQuoteModel> live = load(keyed(kMoonPayKey, QString(), QString()), QStringLiteral("ETH"), 1, QStringLiteral("JPY"), 10000);
    ASSERT_EQ(providersOf(live), QStringList{"MoonPay"});
    EXPECT_FALSE(live[0].isEstimated);
    EXPECT_DOUBLE_EQ(live[0].cryptoAmount, 0.0181);
}

TEST_F(FiatOnRampTest, MoonPayLiveQuoteAndItsFallbacks)
{
    const QString path = QStringLiteral("/v3/currencies/eth/buy_quote");
    const FiatOnRampService service = keyed(kMoonPayKey, QString(), QString());

    // The amount comes as text and has to be read like a number. No fee is given, so it is worked
    // out from the sum charged: 153.5 − 150 = 3.5.
    moonPay.route("GET", path, ScriptedResponse::json(R"({"quoteCurrencyAmount":"0.0431","baseCurrencyAmount":153.5})"));
    const QList<FiatQuoteModel> quotes = load(service, QStringLiteral("eth"), 1, QStringLiteral("usd"), 150, {QStringLiteral("moonpay")});
    ASSERT_EQ(quotes.size(), 1);
    const FiatQuoteModel& q = quotes[0];
    ASSERT_EQ(moonPay.requests().size(), 1);
    const RecordedRequest& sent = moonPay.requests()[0];
    EXPECT_EQ(sent.path, path);
    EXPECT_EQ(queryKeys(sent), (QStringList{"apiKey", "baseCurrencyCode", "baseCurrencyAmount"}));
    EXPECT_EQ(queryValue(sent, QStringLiteral("apiKey")), kMoonPayKey);
    // When buying, the base currency is the fiat, the reverse of a sale. The crypto is named in
    // the path.
    EXPECT_EQ(queryValue(sent, QStringLiteral("baseCurrencyCode")), QStringLiteral("usd"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("baseCurrencyAmount")), QStringLiteral("150.00"));
    EXPECT_DOUBLE_EQ(q.cryptoAmount, 0.0431);
    EXPECT_DOUBLE_EQ(q.feeAmount, 3.5);
    EXPECT_EQ(q.networkFee, 0);
    EXPECT_FALSE(q.isEstimated);
    EXPECT_TRUE(q.isAvailable);
    EXPECT_EQ(q.sourceLabel, QStringLiteral("MoonPay live quote API"));
    EXPECT_EQ(q.paymentMethods, QStringLiteral("Card, Apple Pay"));
    // Unlike the quote request, this link does not carry the key.
    EXPECT_EQ(q.checkoutUrl, QStringLiteral("https://buy.example?currencyCode=eth&baseCurrencyCode=usd&baseCurrencyAmount=150.00"));

    struct Case {
        const char* name;
        ScriptedResponse answer;
        bool live;
        // Compared for live answers only; a fallback is checked by its label and amount instead.
        double fee;
    };
    // A charge of 149 for 150 gives a fee of 0 and not −1, and a stated fee of 4.25 wins over the
    // 849 that 999 − 150 would give. The 500 case has a body that could be parsed, so the status
    // alone must reject it.
    const Case cases[] = {
        {"charged below the amount", ScriptedResponse::json(R"({"quoteCurrencyAmount":0.04,"baseCurrencyAmount":149})"), true, 0},
        {"fee given", ScriptedResponse::json(R"({"quoteCurrencyAmount":0.04,"feeAmount":"4.25","baseCurrencyAmount":999})"), true, 4.25},
        {"error status", ScriptedResponse::json(R"({"quoteCurrencyAmount":0.04})", 500), false, 0},
        {"no positive amount", ScriptedResponse::json(R"({"quoteCurrencyAmount":"0"})"), false, 0},
        {"amount that is no number", ScriptedResponse::json(R"({"quoteCurrencyAmount":"lots"})"), false, 0},
        {"a list is no map", ScriptedResponse::json(R"([{"quoteCurrencyAmount":0.04}])"), false, 0},
        {"empty body", ScriptedResponse::json(""), false, 0},
        {"oversized answer", ScriptedResponse::json("{\"quoteCurrencyAmount\":0.04,\"pad\":\"" + QByteArray(300 * 1024, 'x') + "\"}"),
         false, 0},
        {"connection dropped", [] {
             // dropConnection is a field set after construction, so a lambda called on the spot
             // builds the response inside the table.
             ScriptedResponse r;
             r.dropConnection = true;
             return r;
         }(),
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moonPay.route("GET", path, c.answer);
        const QList<FiatQuoteModel> got = load(service, QStringLiteral("ETH"), 1, QStringLiteral("USD"), 150, {QStringLiteral("moonpay")});
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0].isEstimated, !c.live);
        if (c.live) {
            EXPECT_DOUBLE_EQ(got[0].feeAmount, c.fee);
        } else {
            EXPECT_EQ(got[0].sourceLabel, QStringLiteral("MoonPay live quote unavailable, fallback estimate"));
            // (150 − 5.7 − 1.89) / 3400 is the same amount as the keyless estimate, so a failed
            // request changes the label but not the price.
            EXPECT_NEAR(got[0].cryptoAmount, (150 - 5.7 - 1.89) / 3400, 1e-12);
        }
    }

    // A provider slower than the adapter's limit is a failed request, not a wait without end.
    auto slowAdapter = std::make_shared<MoonPayAdapter>(kMoonPayKey);
    // The limit of 150 ms is far below the 3000 ms delay, so the adapter has to give up by itself.
    // It is set before the service receives the adapter.
    slowAdapter->setRequestTimeout(std::chrono::milliseconds(150));
    ScriptedResponse slow = ScriptedResponse::json(R"({"quoteCurrencyAmount":0.04})");
    slow.delayMs = 3000;
    moonPay.route("GET", path, slow);
    // The service holds this one adapter, so no id filter is needed to get a single quote.
    const QList<FiatQuoteModel> late = load(FiatOnRampService(FiatOnRampService::Providers{slowAdapter}, true), QStringLiteral("ETH"), 1,
                                            QStringLiteral("USD"), 150);
    ASSERT_EQ(late.size(), 1);
    EXPECT_EQ(late[0].sourceLabel, QStringLiteral("MoonPay live quote unavailable, fallback estimate"));
}

TEST_F(FiatOnRampTest, TransakTriesItsSecondAddressAfterAnUnusableFirst)
{
    const QString first = QStringLiteral("/api/v2/currencies/price");
    const QString second = QStringLiteral("/api/v2/price");
    const FiatOnRampService service = keyed(QString(), kTransakKey, QString());
    const QSet<QString> only{QStringLiteral("transak")};

    // Numbers and numeric text are mixed on purpose; each of the three fields must be read either
    // way.
    transak.route("GET", first, ScriptedResponse::json(R"({"cryptoAmount":"0.0421","totalFee":"5.1","gasFee":1.2})"));
    QList<FiatQuoteModel> quotes = load(service, QStringLiteral("ETH"), 42161, QStringLiteral("EUR"), 150, only);
    ASSERT_EQ(quotes.size(), 1);
    // One request means that the second address is left alone when the first gives a usable
    // amount.
    ASSERT_EQ(transak.requests().size(), 1);
    const RecordedRequest& sent = transak.requests()[0];
    EXPECT_EQ(sent.path, first);
    EXPECT_EQ(queryKeys(sent), (QStringList{"fromCurrency", "toCurrency", "network", "isBuyOrSell", "paymentMethod", "fromAmount"}));
    EXPECT_EQ(queryValue(sent, QStringLiteral("network")), QStringLiteral("arbitrum"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("paymentMethod")), QStringLiteral("CREDIT_DEBIT_CARD"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("fromAmount")), QStringLiteral("150.00"));
    // The quote request carries the key in a header, not in its query, while the checkout link
    // below does include it.
    EXPECT_EQ(sent.header("api-key"), kTransakKey.toLatin1());
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_DOUBLE_EQ(quotes[0].cryptoAmount, 0.0421);
    EXPECT_DOUBLE_EQ(quotes[0].feeAmount, 5.1);
    EXPECT_DOUBLE_EQ(quotes[0].networkFee, 1.2);
    EXPECT_EQ(quotes[0].sourceLabel, QStringLiteral("Transak live quote API"));
    EXPECT_EQ(quotes[0].checkoutUrl, QStringLiteral("https://checkout.example?apiKey=tk-9c1e-secret&fiatCurrency=EUR"
                                                    "&cryptoCurrencyCode=ETH&network=arbitrum&fiatAmount=150.00"));

    // Forgets the request already checked, so that the count of 2 below covers this round alone.
    transak.clearRequests();
    // Neither 0 nor Infinity is a usable amount, so a successful status is not enough to stop at
    // the first address.
    transak.route("GET", first, ScriptedResponse::json(R"({"cryptoAmount":0,"amount":"Infinity"})"));
    transak.route("GET", second, ScriptedResponse::json(R"({"toAmount":0.0419})"));
    quotes = load(service, QStringLiteral("ETH"), 1, QStringLiteral("USD"), 150, only);
    ASSERT_EQ(quotes.size(), 1);
    ASSERT_EQ(transak.requests().size(), 2);
    EXPECT_EQ(transak.requests()[1].path, second);
    // The second address uses other parameter names than the first for the same currencies and
    // amount.
    EXPECT_EQ(queryKeys(transak.requests()[1]), (QStringList{"fiatCurrency", "cryptoCurrency", "network", "fiatAmount"}));
    EXPECT_DOUBLE_EQ(quotes[0].cryptoAmount, 0.0419);
    EXPECT_EQ(quotes[0].feeAmount, 0);

    // The first address still gives its unusable answer, so both attempts fail now and the
    // estimate takes over.
    transak.route("GET", second, ScriptedResponse::json("not json"));
    quotes = load(service, QStringLiteral("ETH"), 1, QStringLiteral("USD"), 150, only);
    ASSERT_EQ(quotes.size(), 1);
    EXPECT_TRUE(quotes[0].isEstimated);
    EXPECT_EQ(quotes[0].sourceLabel, QStringLiteral("Transak live quote unavailable, fallback estimate"));
}

TEST_F(FiatOnRampTest, RampReadsAListOfOneAndSendsItsBearerKey)
{
    const FiatOnRampService service = keyed(QString(), QString(), kRampKey);
    ramp.route("GET", QStringLiteral("/api/host-api/quote"),
               ScriptedResponse::json(R"([{"receiverAmount":"99.1","serviceFee":0.9}, {"receiverAmount":1}])"));
    const QList<FiatQuoteModel> quotes = load(service, QStringLiteral("USDC"), 8453, QStringLiteral("GBP"), 100, {QStringLiteral("ramp")});
    ASSERT_EQ(quotes.size(), 1);
    ASSERT_EQ(ramp.requests().size(), 1);
    const RecordedRequest& sent = ramp.requests()[0];
    EXPECT_EQ(queryKeys(sent), (QStringList{"fiatCurrency", "fiatValue", "cryptoAssetSymbol", "userAddress", "network"}));
    EXPECT_EQ(queryValue(sent, QStringLiteral("fiatValue")), QStringLiteral("100.00"));
    // The same chain is named differently per provider: Ramp gets upper-case names, Transak
    // lower-case ones such as "arbitrum".
    EXPECT_EQ(queryValue(sent, QStringLiteral("network")), QStringLiteral("BASE"));
    EXPECT_EQ(queryValue(sent, QStringLiteral("userAddress")), QStringLiteral("0x0000000000000000000000000000000000000000"));
    // The key goes out as a bearer token and is absent from the query, but the checkout link
    // carries it as hostApiKey.
    EXPECT_EQ(sent.header("authorization"), "Bearer " + kRampKey.toLatin1());
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_DOUBLE_EQ(quotes[0].cryptoAmount, 99.1);
    EXPECT_DOUBLE_EQ(quotes[0].feeAmount, 0.9);
    EXPECT_EQ(quotes[0].tokenDecimals, 6);
    EXPECT_EQ(quotes[0].checkoutUrl,
              QStringLiteral("https://ramp-web.example/buy/?fiatCurrency=GBP&fiatValue=100.00&swapAsset=USDC&hostApiKey=ramp_host_44d2"));
}

TEST_F(FiatOnRampTest, RestrictedRegionWithAKeyAsksNobodyAndSaysSoWithTheLiveLabel)
{
    const FiatOnRampService service = keyed(kMoonPayKey, kTransakKey, kRampKey);
    // The region is matched after trimming and without regard to case, so "sy " is still
    // recognised.
    const QList<FiatQuoteModel> quotes = load(service, QStringLiteral("USDC"), 137, QStringLiteral("USD"), 150, {}, QStringLiteral("sy "));
    ASSERT_EQ(providersOf(quotes), (QStringList{"MoonPay", "Transak", "Ramp"}));
    for (const auto& q : quotes) {
        EXPECT_FALSE(q.isAvailable);
        // Nothing was estimated and nobody was asked: the entry only says that the provider is
        // unavailable, under the label it has because a key is set.
        EXPECT_FALSE(q.isEstimated);
        EXPECT_EQ(q.sourceLabel, q.provider + QStringLiteral(" live quote API"));
        EXPECT_TRUE(q.checkoutUrl.isEmpty());
        EXPECT_EQ(q.tokenDecimals, 6);
    }
    EXPECT_EQ(requestCount(), 0);

    // Keys while live quotes are off: estimates that still carry the live label.
    const QList<FiatQuoteModel> off = load(keyed(kMoonPayKey, QString(), QString(), false), QStringLiteral("ETH"), 1,
                                           QStringLiteral("USD"), 150, {QStringLiteral("moonpay")});
    ASSERT_EQ(off.size(), 1);
    EXPECT_TRUE(off[0].isEstimated);
    EXPECT_EQ(off[0].sourceLabel, QStringLiteral("MoonPay live quote API"));
    EXPECT_EQ(requestCount(), 0);
}

TEST_F(FiatOnRampTest, OperatorKeysCannotAddParametersOrHeadersAndFailuresLogNoSecret)
{
    // A key with query syntax stays one value; one with a line break is never put in a header.
    const QString sneaky = QStringLiteral("tk&network=evil#x");
    transak.route("GET", QStringLiteral("/api/v2/currencies/price"), ScriptedResponse::json(R"({"cryptoAmount":0.05})"));
    QList<FiatQuoteModel> quotes =
        load(keyed(QString(), sneaky, QString()), QStringLiteral("ETH"), 1, QStringLiteral("USD"), 150, {QStringLiteral("transak")});
    ASSERT_EQ(quotes.size(), 1);
    // The &, = and # of the key must appear as %26, %3D and %23, followed by the link's real
    // parameters.
    EXPECT_TRUE(quotes[0].checkoutUrl.startsWith(QStringLiteral("https://checkout.example?apiKey=tk%26network%3Devil%23x&fiatCurrency=USD")));
    // Reads the link back as its receiver would. An unescaped key would add a second network
    // value, "evil", to this list.
    EXPECT_EQ(QUrlQuery(QUrl(quotes[0].checkoutUrl)).allQueryItemValues(QStringLiteral("network")), QStringList{"ethereum"});

    // The request made with the previous key must be forgotten first, or the check for no requests
    // below would fail.
    transak.clearRequests();
    quotes = load(keyed(QString(), QStringLiteral("tk\r\nx-evil: 1"), QString()), QStringLiteral("ETH"), 1, QStringLiteral("USD"), 150,
                  {QStringLiteral("transak")});
    ASSERT_EQ(quotes.size(), 1);
    // A line break would end the header and begin another, so the adapter sends nothing and falls
    // back to an estimate.
    EXPECT_TRUE(quotes[0].isEstimated);
    EXPECT_TRUE(transak.requests().isEmpty());

    // Has to exist before the requests are made, since their messages are what is examined.
    AllLogCapture logs;
    // The error body repeats the key, so logging the body along with the status would expose it.
    moonPay.route("GET", QStringLiteral("/v3/currencies/eth/buy_quote"), ScriptedResponse::json(R"({"error":"apiKey pk_live_moon_7f3a"})", 401));
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    // The pattern covers both Transak addresses, so the second attempt is dropped as well.
    transak.route("GET", QStringLiteral("/api/v2/*"), dropped);
    // The key stands where an amount belongs, which would reveal a parser that logs the text it
    // cannot read.
    ramp.route("GET", QStringLiteral("/api/host-api/*"), ScriptedResponse::json(R"({"cryptoAmount":"ramp_host_44d2"})"));
    quotes = load(keyed(kMoonPayKey, kTransakKey, kRampKey), QStringLiteral("ETH"), 1, QStringLiteral("USD"), 150);
    ASSERT_EQ(quotes.size(), 3);
    for (const auto& q : quotes) EXPECT_TRUE(q.isEstimated);
    const QString logged = logs.joined();
    EXPECT_TRUE(logged.contains(QStringLiteral("MoonPay quote request failed: status 401"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Transak quote request failed"))) << logged.toStdString();
    // The ports are included because a logged request URL or network error text would contain
    // them.
    for (const QString& secret : {kMoonPayKey, kTransakKey, kRampKey, QString::number(moonPay.port()), QString::number(transak.port())}) {
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
    }
}

TEST_F(FiatOnRampTest, CreateTakesTheKeyStoreAndTheOperatorsTransakKey)
{
    // Keys read by an earlier test could otherwise be served from the cache instead of the store
    // filled below.
    ApiKeyRepository::resetCacheForTesting();
    secureStore->items().insert(QStringLiteral("wallet.api_key.moonpay"), kMoonPayKey);
    secureStore->items().insert(QStringLiteral("wallet.api_key.transak"), QStringLiteral("stored-transak"));

    TransakConfig config;
    // The surrounding spaces must be trimmed before use, and the result must win over the stored
    // Transak key.
    config.apiKey = QStringLiteral("  operator-transak ");
    config.enabled = true;
    FiatOnRampService service = await(FiatOnRampService::create(config));
    EXPECT_TRUE(service.liveQuotesEnabled());
    ASSERT_EQ(service.providers().size(), 3);
    // The cast is unchecked and relies on Transak being the second provider, as in the order of
    // the missing ids below.
    EXPECT_EQ(std::static_pointer_cast<FiatBuyAdapter>(service.providers()[1])->apiKey(), QStringLiteral("operator-transak"));
    // Live quotes count as enabled although Ramp has no key; the missing provider is merely
    // reported.
    EXPECT_EQ(service.missingLiveProviderIds(), QStringList{"ramp"});
    EXPECT_EQ(service.missingLiveProviderNames(), QStringList{"Ramp"});

    // With the operator's configuration switched off its key is ignored, even though it is still
    // filled in, and the stored one returns.
    config.enabled = false;
    service = await(FiatOnRampService::create(config));
    EXPECT_EQ(std::static_pointer_cast<FiatBuyAdapter>(service.providers()[1])->apiKey(), QStringLiteral("stored-transak"));

    const FiatOnRampService keyless;
    EXPECT_FALSE(keyless.liveQuotesEnabled());
    EXPECT_EQ(keyless.missingLiveProviderIds(), (QStringList{"moonpay", "transak", "ramp"}));
    EXPECT_EQ(keyless.providers()[0]->sourceLabel(), QStringLiteral("Internal reference pricing"));

    // Without this reset the cached keys could answer and the failing store would not be read.
    ApiKeyRepository::resetCacheForTesting();
    secureStore->failReads = true;
    // A store that cannot be read is an error for the caller, not a reason to continue silently
    // without keys.
    EXPECT_THROW(await(FiatOnRampService::create(TransakConfig{})), AppError);
    // Leaves no result of this test in the cache for the next one.
    ApiKeyRepository::resetCacheForTesting();
}

TEST(FiatQuoteParsing, NumbersAsNumbersOrTextAndMapsFromListsOfOne)
{
    using namespace corvane::fiatquote;
    EXPECT_EQ(parseDouble(QJsonValue(2.5)), 2.5);
    // Spaces around a number are accepted, but the whole remaining text must be a number, so
    // "12abc" does not give 12.
    EXPECT_EQ(parseDouble(QJsonValue(QStringLiteral(" 0.0421 "))), 0.0421);
    EXPECT_EQ(parseDouble(QJsonValue(QStringLiteral("12abc"))), std::nullopt);
    // A decimal comma is refused instead of being read as 0 or 5.
    EXPECT_EQ(parseDouble(QJsonValue(QStringLiteral("0,5"))), std::nullopt);
    // A boolean does not count as 1.
    EXPECT_EQ(parseDouble(QJsonValue(true)), std::nullopt);
    EXPECT_EQ(parseDouble(QJsonValue()), std::nullopt);
    const QJsonObject map{{QStringLiteral("a"), QStringLiteral("inf")}, {QStringLiteral("b"), QStringLiteral("x")}, {QStringLiteral("c"), 3}};
    // "inf" is skipped as not finite and "x" as no number, so the search moves on to c. A key that
    // does not exist, such as z, is passed over the same way.
    EXPECT_EQ(firstDouble(map, {"a", "b", "c"}), 3.0);
    EXPECT_EQ(firstDouble(map, {"a", "b", "z"}), std::nullopt);
    // A map inside a list is unwrapped. An empty list, a list of plain numbers and a bare number
    // have no map to give.
    EXPECT_EQ(toMap(R"([{"x":1}])")->value(QStringLiteral("x")).toInt(), 1);
    EXPECT_EQ(toMap("[]"), std::nullopt);
    EXPECT_EQ(toMap("[1]"), std::nullopt);
    EXPECT_EQ(toMap("7"), std::nullopt);
}

} // namespace
