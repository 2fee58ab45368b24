// The buy page: what it draws before and after loads, the form and its button, the quote
// age, the direct Transak card, the missing-keys card, the order list, the tiles and their
// checkout road with the pre-order baseline read from the chain.
#include "ui/ramp_screen_fixture.h"

#include "features/onramp/buy_crypto_screen.h"
#include "features/onramp/buy_crypto_sheet.h"
#include "features/onramp/ramp_widgets.h"
#include "platform/clock_timer.h"
#include "screens/screen_registry.h"
#include "ui_kit/components/filled_button.h"
#include "utils/decimal_amount.h"
#include "widgets/runtime_mode_banner.h"

#include <QComboBox>
#include <QLineEdit>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Tests the buy page as a user meets it: typed amounts, a comparison, tiles, checkout and the
// order list, with scripted provider adapters, a scripted exchange rate and a chain balance set by
// the test. A test seeds the wallet, open() shows the page, and compare() taps the button and
// waits for the quotes the adapters were told to give. Results are read back from the shown
// widgets, from the requests an adapter received and from the stored orders. Page and fixture
// share one on-ramp, so a test that needs other providers makes it before open().
class BuyScreenTest : public RampScreenTest {
protected:
    void SetUp() override
    {
        // Adapters are new for each test and are given no answer here; the last argument says
        // whether the provider's key is present, true for all three.
        RampScreenTest::SetUp();
        moonPay = std::make_shared<ScriptedBuyAdapter>(QStringLiteral("moonpay"), QStringLiteral("MoonPay"), true);
        transak = std::make_shared<ScriptedBuyAdapter>(QStringLiteral("transak"), QStringLiteral("Transak"), true);
        ramp = std::make_shared<ScriptedBuyAdapter>(QStringLiteral("ramp"), QStringLiteral("Ramp Network"), true);
    }

    BuyCryptoScreen* open(BuyCryptoScreen::Options options = {})
    {
        // Makes the default on-ramp of three providers only when the test has not made its own, so
        // a test that wants other providers or a Transak configuration calls makeOnRamp() first.
        if (!onRamp) makeOnRamp({moonPay, transak, ramp});
        if (!options.fiatRate) {
            // The default rate source notes which currency was asked and answers from rates at
            // that moment, so a rate inserted after the page is open still counts; a currency
            // without an entry gives no value.
            options.fiatRate = [this](QString currency) -> QCoro::Task<std::optional<double>> {
                rateAsked.append(currency);
                co_return rates.contains(currency) ? std::optional<double>(rates.value(currency)) : std::nullopt;
            };
        }
        screen = show(new BuyCryptoScreen(*wallet, *onRamp, *admin, *appConfig, std::move(options)));
        settle();
        return screen;
    }
    void typeAmount(const QString& text)
    {
        screen->amountEdit()->setText(text);
        settle();
    }
    void compare()
    {
        // The spy is in place before the tap so that a load finishing at once is still counted. A
        // failed ASSERT here leaves only this helper; the calling test goes on.
        QSignalSpy loaded(screen, &BuyCryptoScreen::quotesLoaded);
        tap(screen->compareButton());
        ASSERT_TRUE(spinUntil([&] { return loaded.count() == 1; }));
        settle();
    }
    QList<RampActionButton*> tileButtons() const { return shownChildren<RampActionButton>(QStringLiteral("buyTileButton")); }
    QString bannerMessage() const
    {
        for (auto* b : host->findChildren<RuntimeModeBanner*>(QStringLiteral("buyModeBanner")))
            if (isShown(b)) return b->message();
        return {};
    }
    QStringList tileTexts(const QString& name) const
    {
        QStringList out;
        // Reads labels of the given name anywhere in the host, not just in tiles; the order test
        // uses it for order titles too. Results follow the widget tree, so the index is expected
        // to match the tile's place.
        for (auto* l : host->findChildren<QLabel*>(name))
            if (isShown(l)) out.append(l->text());
        return out;
    }

    std::shared_ptr<ScriptedBuyAdapter> moonPay, transak, ramp;
    QHash<QString, double> rates;
    QStringList rateAsked;
    // Not owned: it points to the page inside the host, and a test sets it to null once that page
    // has been popped or replaced.
    BuyCryptoScreen* screen = nullptr;
};

TEST_F(BuyScreenTest, TheAmountDecidesTheErrorLineAndTheCompareButton)
{
    seed(ethSeed());
    open();
    struct Case {
        const char* text;
        bool error;
        bool enabled;
    };
    // An empty field disables the button without complaint, while text that holds no positive
    // number does both: 0, 0.0 and a lone point show the error line.
    for (const Case& c : {Case{"", false, false}, Case{"0", true, false}, Case{".", true, false}, Case{"0.0", true, false},
                          Case{"150", false, true}, Case{"12.5", false, true}}) {
        SCOPED_TRACE(c.text);
        typeAmount(QString::fromLatin1(c.text));
        EXPECT_EQ(isShown(QStringLiteral("buyAmountError")), c.error);
        if (c.error) {
            EXPECT_EQ(textOf(QStringLiteral("buyAmountError")), QStringLiteral("Enter a valid amount"));
        }
        EXPECT_EQ(screen->compareButton()->isEnabled(), c.enabled);
        EXPECT_EQ(screen->compareButton()->label(), QStringLiteral("Compare quotes"));
    }
    // The filter lets through digits and one point only.
    screen->amountEdit()->clear();
    // Typed key by key so that the filter sees each one: from 1e3.5.0,7 the e, the second point
    // and the comma are dropped, leaving 13.507.
    QTest::keyClicks(screen->amountEdit(), QStringLiteral("1e3.5.0,7"));
    EXPECT_EQ(screen->amountEdit()->text(), QStringLiteral("13.507"));
    // Stricter than ordinary number reading: an exponent, a sign, a hexadecimal form, a comma and
    // inf are refused, whereas a missing digit before or after the point, and blanks around the
    // number, are accepted below.
    for (const char* text : {"1e3", "-5", "0x10", "1,5", ".", "", "inf"})
        EXPECT_FALSE(BuyCryptoScreen::parseAmount(QString::fromLatin1(text)).has_value()) << text;
    EXPECT_EQ(BuyCryptoScreen::parseAmount(QStringLiteral(".5")), 0.5);
    EXPECT_EQ(BuyCryptoScreen::parseAmount(QStringLiteral(" 5. ")), 5.0);
}

TEST_F(BuyScreenTest, BannersAndThePlaceholderFollowTheLoads)
{
    seed(ethSeed());
    open();
    EXPECT_EQ(bannerMessage(), QStringLiteral("Estimated mode — live provider pricing is temporarily unavailable."));
    EXPECT_TRUE(isShown(QStringLiteral("buyEstimateNotice")));
    EXPECT_TRUE(drawn().contains(QStringLiteral("Enter an amount to compare providers")));
    EXPECT_TRUE(isShown(QStringLiteral("buySettlementBanner")));
    EXPECT_FALSE(isShown(QStringLiteral("buyOrdersCard")));
    shoot(QStringLiteral("buy_screen_empty"));

    // Only estimates while live quotes are asked for.
    moonPay->answer = rampQuote(QStringLiteral("MoonPay"), 0.04, true);
    compare();
    EXPECT_EQ(bannerMessage(), QStringLiteral("Live provider quote unavailable for this pair/region. Showing estimated pricing."));
    EXPECT_TRUE(isShown(QStringLiteral("buyEstimateNotice")));

    transak->answer = rampQuote(QStringLiteral("Transak"), 0.05, false);
    compare();
    // MoonPay still answers with its estimate; one live quote beside it is enough to change the
    // banner and hide the notice. Transak comes first because it gives 0.05 against 0.04.
    EXPECT_EQ(bannerMessage(), QStringLiteral("Connected to providers and live settlement."));
    EXPECT_FALSE(isShown(QStringLiteral("buyEstimateNotice")));
    EXPECT_FALSE(drawn().contains(QStringLiteral("Enter an amount to compare providers")));
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileProvider")), (QStringList{"Transak", "MoonPay"}));
    shoot(QStringLiteral("buy_screen_quotes"));

    // The form at the tap is what is asked for; a currency other than USD brings its rate.
    rates.insert(QStringLiteral("EUR"), 0.92);
    screen->currencyBox()->setCurrentIndex(1);
    // Setting the index from code does not emit activated in Qt, which is reserved for the user's
    // choice, so the test emits it itself.
    Q_EMIT screen->currencyBox()->activated(1);
    screen->regionEdit()->clear();
    QTest::keyClicks(screen->regionEdit(), QStringLiteral(" de "));
    typeAmount(QStringLiteral("200"));
    compare();
    // Guards last(), which needs a non-empty list. The reference taken next points into that list,
    // so it is read in full before compare() can append another request.
    ASSERT_FALSE(transak->requests.isEmpty());
    const FiatBuyQuoteRequest& asked = transak->requests.last();
    EXPECT_EQ(asked.fiatCurrency, QStringLiteral("EUR"));
    EXPECT_EQ(asked.regionCode, QStringLiteral("DE"));
    EXPECT_EQ(asked.fiatAmount, 200);
    EXPECT_EQ(asked.fiatPerUsd, 0.92);
    EXPECT_EQ(asked.chainId, 1);
    // The two earlier comparisons left no entry, so a rate was asked for once, for the euro alone.
    EXPECT_EQ(rateAsked, QStringList{QStringLiteral("EUR")});
    // An unknown rate is no rate, never a made-up one.
    screen->currencyBox()->setCurrentIndex(3);
    Q_EMIT screen->currencyBox()->activated(3);
    compare();
    EXPECT_EQ(transak->requests.last().fiatCurrency, QStringLiteral("JPY"));
    EXPECT_FALSE(transak->requests.last().fiatPerUsd.has_value());
}

TEST_F(BuyScreenTest, TheQuoteAgeFollowsTheMonotonicClockOnTheThirtySecondTick)
{
    seed(ethSeed());
    open();
    transak->answer = rampQuote(QStringLiteral("Transak"), 0.05);
    compare();
    EXPECT_TRUE(screen->freshnessTimer().isActive());
    EXPECT_FALSE(isShown(QStringLiteral("buyQuoteAge")));
    struct Step {
        qint64 atMs;
        const char* label;
        bool stale;
    };
    // Times count from the comparison, not from the previous step. Ages are rounded down: 90 s
    // reads 1 min, and 125 min reads 2 h. From 120 s on the quotes are stale and the warning
    // joins.
    const Step steps[] = {
        {29'000, nullptr, false},
        {30'000, "Quotes fetched 30s ago", false},
        {90'000, "Quotes fetched 1 min ago", false},
        {120'000, "Quotes fetched 2 min ago", true},
        {(2 * 60 + 5) * 60'000, "Quotes fetched 2 h ago — refresh recommended", true},
    };
    qint64 at = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.atMs);
        // Read before the clock moves; otherwise a refresh that came at once would be missed and
        // the wait below would run out.
        const int before = screen->refreshCount();
        // Moves the clock by the difference to the last step, for example 1,000 ms from 29 s to 30
        // s, so the total stays equal to atMs.
        clock->advance(s.atMs - at);
        at = s.atMs;
        if (s.label) {
            ASSERT_TRUE(spinUntil([&] { return screen->refreshCount() > before; }));
            settle();
            EXPECT_EQ(textOf(QStringLiteral("buyQuoteAge")), QString::fromUtf8(s.label));
            auto* age = static_cast<StyledLabel*>(widget(QStringLiteral("buyQuoteAge")));
            EXPECT_EQ(age->textStyle().color, s.stale ? ramp_ui::amber() : ramp_ui::muted());
        } else {
            // Nothing signals that no tick came, so the test lets events run for a while and then
            // sees that the age is still hidden.
            spinFor(20ms);
            EXPECT_FALSE(isShown(QStringLiteral("buyQuoteAge")));
        }
        EXPECT_EQ(isShown(QStringLiteral("buyStaleBanner")), s.stale);
    }
    // The limit itself counts as stale, one millisecond less does not; no age at all gives no
    // label.
    EXPECT_FALSE(BuyCryptoScreen::quotesStale(119'999));
    EXPECT_TRUE(BuyCryptoScreen::quotesStale(120'000));
    EXPECT_FALSE(BuyCryptoScreen::quoteAgeLabel(std::nullopt));
}

TEST_F(BuyScreenTest, TheDirectTransakCardNeedsAnEvmAddressOnATransakNetwork)
{
    TransakConfig config;
    config.enabled = true;
    config.apiKey = QStringLiteral("tk-operator");
    config.environment = QStringLiteral("STAGING");
    config.fiatCurrency = QStringLiteral("EUR");
    makeOnRamp({moonPay}, true, config);
    struct Case {
        const char* name;
        qint64 chainId;
        bool address;
        bool shown;
    };
    // The page is opened in the first round and stays; later rounds seed the wallet again and
    // expect the card to follow. Linea and Solana have an address but no card, and the last case
    // has a served chain but no address.
    for (const Case& c : {Case{"ethereum", 1, true, true}, Case{"base", 8453, true, true}, Case{"linea", 59144, true, false},
                          Case{"solana", 101, true, false}, Case{"no address", 1, false, false}}) {
        SCOPED_TRACE(c.name);
        SendWalletSeed s = ethSeed();
        s.chainId = c.chainId;
        if (!c.address) s.address = std::nullopt;
        seed(s, c.address);
        if (!screen) open();
        settle();
        EXPECT_EQ(isShown(QStringLiteral("buyTransakCard")), c.shown);
        if (c.shown) {
            EXPECT_EQ(textOf(QStringLiteral("buyTransakLine")),
                      QStringLiteral("Launch Transak directly with operator-managed settings for ") + wallet->currentChain().name + u'.');
            QStringList chips;
            for (auto* chip : widget(QStringLiteral("buyTransakCard"))->findChildren<RampChip*>()) chips.append(chip->text());
            EXPECT_EQ(chips, (QStringList{"ETH", "EUR", "STAGING"}));
        }
    }
    // "Open Transak" opens the purchase sheet for the wallet's chain, with the operator's currency.
    seed(ethSeed(), true);
    // The last case left the wallet without an address, so it is seeded again before the card can
    // be tapped.
    settle();
    QWidget* openTransak = widget(QStringLiteral("buyOpenTransak"));
    ASSERT_NE(openTransak, nullptr);
    QTest::mouseClick(openTransak, Qt::LeftButton, {}, openTransak->rect().center());
    ASSERT_TRUE(spinUntil([&] { return isShown(QStringLiteral("buyCryptoSheet")); }));
    auto* sheet = host->findChild<BuyCryptoSheet*>(QStringLiteral("buyCryptoSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(isShown(sheet->continueButton()));
    EXPECT_EQ(BuyCryptoScreen::transakNetworkName(43114), QStringLiteral("avalanche"));
    EXPECT_FALSE(BuyCryptoScreen::transakNetworkName(59144));
}

TEST_F(BuyScreenTest, QuoteErrorsAndMissingKeysAreExplained)
{
    struct Case {
        const char* error;
        const char* shown;
    };
    // Pairs of a raw failure and what the page says for it. Region failures name the region passed
    // in, here SK, whether the raw text holds a 403 or speaks of a geo block; the last two pairs
    // come through word for word.
    const Case cases[] = {
        {"No providers available for selected pair/region.",
         "No providers available for this asset/region. Try a different asset or region."},
        {"SocketException: connection reset", "Network error — check your connection and tap \"Compare quotes\" to retry."},
        {"HTTP 403 from provider", "Your region (SK) may not be supported. Try changing region."},
        {"Geo-blocked", "Your region (SK) may not be supported. Try changing region."},
        {"429 Too Many", "Too many requests — wait a moment and try again."},
        {"401 Unauthorized",
         "Provider API key is missing or invalid. Live quotes need the provider's key in the on-ramp section of the "
         "operator's admin configuration."},
        {"Exchange rate for GBP unavailable — try again or use USD",
         "Exchange rate for GBP unavailable — try again or use USD"},
        {"Something odd", "Something odd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuyCryptoScreen::friendlyQuoteError(QString::fromUtf8(c.error), QStringLiteral("SK")), QString::fromUtf8(c.shown))
            << c.error;

    // Two providers without keys, one of them unknown to the key table.
    auto banxa = std::make_shared<ScriptedBuyAdapter>(QStringLiteral("banxa"), QStringLiteral("Banxa"), false);
    auto moonNoKey = std::make_shared<ScriptedBuyAdapter>(QStringLiteral("moonpay"), QStringLiteral("MoonPay"), false);
    makeOnRamp({moonNoKey, banxa});
    seed(ethSeed());
    open();
    EXPECT_TRUE(isShown(QStringLiteral("buyMissingKeysCard")));
    EXPECT_EQ(textOf(QStringLiteral("buyMissingKeysLine")),
              QStringLiteral("Live provider quotes are limited. Missing providers: MoonPay, Banxa"));
    QStringList chips;
    for (auto* chip : shownChildren<RampChip>(QStringLiteral("buyMissingKeyChip"))) chips.append(chip->text());
    // Banxa has no entry in the key table, so its chip is built from the id: banxa becomes
    // BANXA_API_KEY.
    EXPECT_EQ(chips, (QStringList{"MOONPAY_API_KEY", "BANXA_API_KEY"}));
    for (const QString& text : drawn()) EXPECT_FALSE(text.contains(QStringLiteral("restart app with"))) << text.toStdString();

    // Nobody answers: the state's own text, explained, with the missing key names.
    compare();
    EXPECT_EQ(textOf(QStringLiteral("buyQuoteErrorText")),
              QStringLiteral("No providers available for this asset/region. Try a different asset or region."));
    EXPECT_EQ(textOf(QStringLiteral("buyQuoteErrorKeys")), QStringLiteral("Missing keys: MOONPAY_API_KEY, BANXA_API_KEY"));
    EXPECT_FALSE(drawn().contains(QStringLiteral("Enter an amount to compare providers")));
    shoot(QStringLiteral("buy_screen_errors"));
}

TEST_F(BuyScreenTest, OrdersListFiveThenOfferTheRestAndFormatTheirAmounts)
{
    const qint64 now = clock->nowUs();
    QList<OnRampOrderModel> orders;
    const double amounts[] = {1234.56789, 0.0123456, 1, 2, 3, 4};
    for (int i = 0; i < 6; ++i) {
        OnRampOrderModel o;
        o.id = QStringLiteral("order-%1").arg(i);
        o.provider = QStringLiteral("MoonPay");
        o.estimatedCryptoAmount = amounts[i];
        o.status = i == 1 ? OnRampOrderStatus::failed : (i == 2 ? OnRampOrderStatus::completed : OnRampOrderStatus::pending);
        o.statusSource = QStringLiteral("Checkout initiated");
        if (i == 1) o.failureReason = QStringLiteral("Provider transaction reverted on-chain.");
        if (i == 2) o.providerReference = QStringLiteral("0xabc");
        // Each order is one second older than the one before, so order-0 is the newest and heads
        // the list.
        o.createdAt = onRampOrderTime(now - i * 1'000'000, &o.createdAtSubMs);
        o.updatedAt = o.createdAt;
        orders.append(o);
    }
    // Orders 5 to 1 are stored, oldest first, and order-0 is held back so that the first page has
    // exactly five. The service object is a temporary, yet the page finds the orders, because they
    // live in the store.
    for (int i = 5; i >= 1; --i) await(OnRampOrderService().upsertOrder(orders[i]));
    seed(ethSeed());
    open();
    // Five: no toggle.
    EXPECT_TRUE(isShown(QStringLiteral("buyOrdersCard")));
    EXPECT_EQ(widgets(QStringLiteral("buyOrderRow")).size(), 5);
    EXPECT_FALSE(isShown(QStringLiteral("buyOrdersToggle")));

    // Six, on a page opened anew: five shown and the rest offered.
    host->navigator()->pop();
    settle();
    screen = nullptr;
    // The old page was built on this on-ramp, so it is popped first. The new on-ramp is made after
    // order-0 is stored, which lets it load all six.
    onRamp.reset();
    await(OnRampOrderService().upsertOrder(orders[0]));
    makeOnRamp({moonPay});
    open();
    ASSERT_EQ(onRamp->orders().size(), 6);
    EXPECT_EQ(widgets(QStringLiteral("buyOrderRow")).size(), 5);
    QWidget* toggle = widget(QStringLiteral("buyOrdersToggle"));
    ASSERT_TRUE(isShown(toggle));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("View all 6 orders"));
    tap(toggle);
    EXPECT_EQ(widgets(QStringLiteral("buyOrderRow")).size(), 6);
    EXPECT_EQ(widget(QStringLiteral("buyOrdersToggle"))->accessibleName(), QStringLiteral("Show fewer"));
    const QStringList titles = tileTexts(QStringLiteral("buyOrderTitle"));
    EXPECT_EQ(titles.value(0), QStringLiteral("MoonPay · 1234.57 ETH"));
    EXPECT_EQ(titles.value(1), QStringLiteral("MoonPay · 0.0123 ETH"));
    QStringList statuses;
    for (auto* chip : shownChildren<RampChip>(QStringLiteral("buyOrderStatus"))) statuses.append(chip->text());
    EXPECT_EQ(statuses.mid(0, 3), (QStringList{"Pending", "Failed", "Completed"}));
    EXPECT_TRUE(drawn().contains(QStringLiteral("Provider transaction reverted on-chain.")));
    EXPECT_TRUE(drawn().contains(QStringLiteral("Reference: 0xabc")));
    shoot(QStringLiteral("buy_screen_orders"));

    tap(QStringLiteral("buyOrdersClear"));
    // Clearing must empty the state, hide the card and empty the store as well, or the orders
    // would return on the next start.
    ASSERT_TRUE(spinUntil([&] { return onRamp->orders().isEmpty(); }));
    settle();
    EXPECT_FALSE(isShown(QStringLiteral("buyOrdersCard")));
    EXPECT_TRUE(storedOrders().isEmpty());
}

TEST_F(BuyScreenTest, TagsSpeedRanksAndFeeLabels)
{
    auto q = [](const QString& provider, double crypto, double fee, double network, const QString& methods) {
        FiatQuoteModel m = rampQuote(provider, crypto);
        m.feeAmount = fee;
        m.networkFee = network;
        m.paymentMethods = methods;
        return m;
    };
    // Equal amounts: the earlier takes "Best price"; equal fees and ranks likewise.
    const QList<FiatQuoteModel> tie{q("A", 0.05, 2, 1, "Bank transfer"), q("B", 0.05, 1, 2, "Card"), q("C", 0.04, 0.5, 0.5, "SEPA")};
    // A and B both give 0.05, and A stands first. Total fees are 3, 3 and 1, so C is lowest, and B
    // pays by card, the quickest rank, so the three tags go to three quotes.
    EXPECT_EQ(BuyCryptoScreen::quoteTags(tie[0], tie), QStringList{"Best price"});
    EXPECT_EQ(BuyCryptoScreen::quoteTags(tie[1], tie), QStringList{"Fastest"});
    EXPECT_EQ(BuyCryptoScreen::quoteTags(tie[2], tie), QStringList{"Lowest fee"});
    // Quotes of one provider share the tags either earns.
    const QList<FiatQuoteModel> same{q("A", 0.05, 9, 1, "Wire"), q("A", 0.01, 1, 0, "Card")};
    // The first A quote earns the price tag; the second earns the other two, with a total fee of 1
    // against 10 and a card against a wire. Asking for the first one's tags still gives all three.
    EXPECT_EQ(BuyCryptoScreen::quoteTags(same[0], same), (QStringList{"Best price", "Lowest fee", "Fastest"}));

    struct Rank {
        const char* methods;
        int rank;
    };
    // A lower rank is faster. A text naming both card and bank transfer ranks 0, so the card
    // decides; a wire and an empty text both come last with 2.
    for (const Rank& r : {Rank{"Card, bank transfer", 0}, Rank{"Apple Pay", 0}, Rank{"Bank transfer", 1}, Rank{"SEPA", 1},
                          Rank{"Wire", 2}, Rank{"", 2}})
        EXPECT_EQ(BuyCryptoScreen::speedRank(QString::fromLatin1(r.methods)), r.rank) << r.methods;

    FiatQuoteModel free = q("Z", 1, 3, 0, "Card");
    // A zero purchase amount would make the percentage a division by zero; the label then reads
    // 0.0%.
    free.fiatAmount = 0;
    EXPECT_EQ(BuyCryptoScreen::providerFeePercentLabel(free), QStringLiteral("0.0%"));
    EXPECT_EQ(BuyCryptoScreen::providerFeePercentLabel(q("Z", 1, 3, 0, "Card")), QStringLiteral("2.0%"));
    EXPECT_EQ(BuyCryptoScreen::formatAmount(1234.56789), QStringLiteral("1234.57"));
    EXPECT_EQ(BuyCryptoScreen::formatAmount(0.0123456), QStringLiteral("0.0123"));
    EXPECT_EQ(BuyCryptoScreen::envKeyForProviderId(QStringLiteral(" MoonPay ")), QStringLiteral("MOONPAY_API_KEY"));
    EXPECT_EQ(BuyCryptoScreen::envKeyForProviderId(QStringLiteral("banxa")), QStringLiteral("BANXA_API_KEY"));
}

TEST_F(BuyScreenTest, EachTileShowsItsTermsAndTheButtonItsQuoteAllows)
{
    seed(ethSeed());
    FiatQuoteModel live = rampQuote(QStringLiteral("MoonPay"), 0.06);
    FiatQuoteModel estimated = rampQuote(QStringLiteral("Ramp Network"), 0.05, true);
    estimated.paymentMethods = QStringLiteral("Bank transfer");
    FiatQuoteModel noLink = rampQuote(QStringLiteral("Transak"), 0.04);
    // Live but without a link, which leaves its button disabled, unlike the estimated quote, whose
    // amber button opens a dialog.
    noLink.checkoutUrl.clear();
    moonPay->answer = live;
    ramp->answer = estimated;
    transak->answer = noLink;
    open();
    compare();
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileProvider")), (QStringList{"MoonPay", "Ramp Network", "Transak"}));
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileReceive")),
              (QStringList{"You receive: 0.0600 ETH", "Estimated receive: 0.0500 ETH", "You receive: 0.0400 ETH"}));
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileArrival")),
              (QStringList{"Funds arrive in ~10 minutes", "Funds arrive in ~15 minutes", "Funds arrive in ~30 minutes"}));
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileFees")).value(0), QStringLiteral("Total fees: $4.50"));
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileMode")).value(0), QStringLiteral("Quote mode: Live · MoonPay live quote API"));
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileMode")).value(1), QStringLiteral("Quote mode: Estimated · Internal reference pricing"));
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileFeeBreakdown")).value(0),
              QStringLiteral("Provider fee: 2.0%  •  Network fee: ~$1.50  •  Total fees: $4.50"));
    EXPECT_EQ(tileTexts(QStringLiteral("buyTileMethods")).value(1), QStringLiteral("Payment methods: Bank transfer"));

    const QList<RampActionButton*> buttons = tileButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->label(), QStringLiteral("Continue with Provider"));
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[0]->isAmber());
    EXPECT_EQ(buttons[1]->label(), QStringLiteral("Provider unavailable"));
    EXPECT_TRUE(buttons[1]->isAmber());
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Provider API keys not configured. Real checkout unavailable."));
    EXPECT_FALSE(buttons[2]->isEnabled());
    EXPECT_EQ(buttons[2]->toolTip(), QStringLiteral("Checkout link unavailable — refresh quotes."));

    // The estimated quote's dialog makes no order and opens nothing.
    tap(buttons[1]);
    ASSERT_NE(topOverlayChild(QStringLiteral("buyEstimatedDialog")), nullptr);
    // The lambda is run at once and reads the last overlay alone, so texts of the page beneath
    // cannot satisfy the checks.
    const QStringList dialogTexts = [&] {
        QStringList t;
        for (auto* l : host->overlays().back()->findChildren<QLabel*>()) t.append(l->text());
        return t;
    }();
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("Purchase unavailable")));
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("Provider: Ramp Network")));
    shoot(QStringLiteral("buy_screen_estimated_dialog"));
    tap(topOverlayChild(QStringLiteral("buyEstimatedOk")));
    EXPECT_TRUE(host->overlays().empty());
    EXPECT_TRUE(storedOrders().isEmpty());
    EXPECT_TRUE(urlLauncher->launched.isEmpty());

    // A quote the region refuses says so with the page's region code.
    FiatQuoteModel refused = rampQuote(QStringLiteral("MoonPay"), 0.06);
    refused.isAvailable = false;
    refused.checkoutUrl.clear();
    moonPay->answer = refused;
    // Adapters without an answer give no quote, so the refused MoonPay quote is the one tile left:
    // it is still shown, only disabled.
    ramp->answer.reset();
    transak->answer.reset();
    compare();
    ASSERT_EQ(tileButtons().size(), 1);
    EXPECT_FALSE(tileButtons()[0]->isEnabled());
    EXPECT_EQ(tileButtons()[0]->toolTip(), QStringLiteral("This provider is not available in region \"SK\" due to regulatory restrictions."));
    EXPECT_TRUE(isShown(QStringLiteral("buyTileUnavailable")));
}

TEST_F(BuyScreenTest, CheckoutRecordsAPendingOrderWithTheChainBaselineAndOpensItsLink)
{
    // The chain says 0.5 ETH; wallet state's native text says something else entirely.
    chainBalance = BigInt(5) * pow10(17);
    // The wallet state says 0 while the chain holds 5 × 10^17 wei, or 0.5 ETH, so a baseline of
    // 0.5 can have come only from the chain.
    seed(ethSeed(QStringLiteral("0")));
    moonPay->answer = rampQuote(QStringLiteral("MoonPay"), 0.05);
    open();
    compare();
    QSignalSpy finished(screen, &BuyCryptoScreen::checkoutFinished);
    tap(tileButtons().value(0));
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    settle();
    const QList<OnRampOrderModel> stored = storedOrders();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].status, OnRampOrderStatus::pending);
    EXPECT_NEAR(stored[0].preOrderBalance.value_or(-1), 0.5, 1e-12);
    // The least amount expected is 90% of the quote: 0.05 × 0.9 = 0.045.
    EXPECT_DOUBLE_EQ(*stored[0].expectedMinReceive, 0.045);
    EXPECT_EQ(stored[0].walletAddress, QString::fromLatin1(kRampAccount).toLower());
    EXPECT_TRUE(methods.contains(QStringLiteral("eth_getBalance")));
    ASSERT_EQ(urlLauncher->launched.size(), 1);
    EXPECT_TRUE(urlLauncher->launched[0].toString().contains(stored[0].id));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), QStringLiteral("Checkout opened with MoonPay. Return here to track your order."));
    EXPECT_FALSE(screen->isCheckingOut());

    // A launch that fails leaves its order pending in the list.
    urlLauncher->accept = false;
    clock->advance(1000);
    tap(tileButtons().value(0));
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 2; }));
    settle();
    EXPECT_EQ(notices.last(), QStringLiteral("Provider checkout could not be opened"));
    EXPECT_EQ(storedOrders().size(), 2);
    EXPECT_EQ(widgets(QStringLiteral("buyOrderRow")).size(), 2);

    // A store that refuses the order: no link opened, the failure explained.
    prefs->failWrites = true;
    const qsizetype launches = urlLauncher->launched.size();
    tap(tileButtons().value(0));
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 3; }));
    EXPECT_EQ(notices.last(), QStringLiteral("Checkout failed: Checkout failed. Please try a different provider or try again later."));
    EXPECT_EQ(urlLauncher->launched.size(), launches);
    prefs->failWrites = false;

    struct Case {
        const char* failure;
        const char* shown;
    };
    for (const Case& c : {Case{"TimeoutException: request timeout", "Network error — check your connection and try again."},
                          Case{"HTTP 400", "Invalid request. Please refresh quotes and try again."},
                          Case{"region blocked", "This provider is not available in your region."},
                          Case{"quota hit", "Too many requests — please wait a moment and try again."},
                          Case{"service down", "Provider service error. Try a different provider."}})
        EXPECT_EQ(BuyCryptoScreen::friendlyCheckoutError(QString::fromLatin1(c.failure)), QString::fromUtf8(c.shown)) << c.failure;
}

TEST_F(BuyScreenTest, TheBaselineIsTheChainsBalanceOfTheQuotedContractNotASpamRow)
{
    // A spam "USDC" at 0 comes first in wallet state; the table's USDC holds 100 on chain.
    chainBalance = BigInt(100) * pow10(6);
    // Two rows share the symbol USDC, with the zero balance of the other contract first. A lookup
    // by symbol would take 0 as the baseline and could later count the 100 already held as a
    // delivery.
    seed(ethSeed(QStringLiteral("1"), {rampToken(QStringLiteral("USDC"), QStringLiteral("0x000000000000000000000000000000000000dead"), 6, 0),
                                       rampToken(QStringLiteral("USDC"), QString::fromLatin1(kTableUsdc), 6, BigInt(100) * pow10(6))}));
    FiatQuoteModel usdc = rampQuote(QStringLiteral("MoonPay"), 140, false, QStringLiteral("USDC"));
    // The contract address in the quote is what picks the right token, and 6 decimals turn
    // 100,000,000 units into 100.
    usdc.tokenAddress = QString::fromLatin1(kTableUsdc);
    usdc.tokenDecimals = 6;
    moonPay->answer = usdc;
    open();
    screen->assetBox()->setCurrentIndex(1);
    Q_EMIT screen->assetBox()->activated(1);
    compare();
    QSignalSpy finished(screen, &BuyCryptoScreen::checkoutFinished);
    tap(tileButtons().value(0));
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    ASSERT_EQ(storedOrders().size(), 1);
    EXPECT_NEAR(storedOrders()[0].preOrderBalance.value_or(-1), 100.0, 1e-9);
    // A token balance is read with a contract call, in contrast to eth_getBalance for the native
    // coin.
    EXPECT_TRUE(methods.contains(QStringLiteral("eth_call")));

    // The next ticks, with nothing delivered, complete nothing.
    const int callsBefore = chainCalls;
    // Balances are looked at from 20 s after checkout on.
    clock->advance(21'000);
    // Waits for a new chain read and also for the refresh to end; the read alone could let the
    // status be checked before its result has been used.
    ASSERT_TRUE(spinUntil([&] { return chainCalls > callsBefore && !onRamp->isRefreshingStatuses(); }));
    EXPECT_EQ(storedOrders()[0].status, OnRampOrderStatus::pending);

    // A chain that cannot be read gives no baseline: the order waits for a receipt.
    chainDown = true;
    clock->advance(1000);
    tap(tileButtons().value(0));
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 2; }));
    // The newest order comes first: index 0 is the one just made without a baseline, index 1 the
    // earlier one.
    const QList<OnRampOrderModel> both = storedOrders();
    ASSERT_EQ(both.size(), 2);
    EXPECT_FALSE(both[0].preOrderBalance.has_value());
    chainDown = false;
    chainBalance = BigInt(1000) * pow10(6);
    // The second order is now 20 s old and the first 42 s, so both are old enough to be looked at.
    // 1,000 USDC is 900 above the first order's baseline and covers its 140; the second has
    // nothing to compare with and stays pending.
    clock->advance(20'000);
    ASSERT_TRUE(spinUntil([&] { return storedOrders()[1].status == OnRampOrderStatus::completed; }));
    EXPECT_EQ(storedOrders()[0].status, OnRampOrderStatus::pending);
}

TEST_F(BuyScreenTest, SwitchesOffShowOnlyTheTitleAndSellReplacesThePage)
{
    // The registry starts empty and gets a plain label as the sell page, so the road there is
    // tested without the real page.
    ScreenRegistry::resetForTesting();
    ScreenRegistry::instance().sellCryptoScreen.registerScreen([]() -> QWidget* {
        return new QLabel(QStringLiteral("sell page"));
    });
    seed(ethSeed());
    open();
    EXPECT_TRUE(isShown(QStringLiteral("buySellAction")));
    auto config = std::make_shared<AdminConfigModel>(admin->config());
    config->sellEnabled = false;
    admin->applyConfig(config);
    settle();
    EXPECT_FALSE(isShown(QStringLiteral("buySellAction")));
    // Copied from the configuration just applied, so selling stays off while buying is switched
    // off too.
    auto closed = std::make_shared<AdminConfigModel>(admin->config());
    closed->buyEnabled = false;
    admin->applyConfig(closed);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("buyUnavailableText")), QStringLiteral("Buy crypto feature is currently disabled by config."));
    EXPECT_FALSE(isShown(QStringLiteral("buyFormCard")));
    shoot(QStringLiteral("buy_screen_disabled"));

    // A default configuration brings both switches back; the page, still open, must offer the sell
    // action again.
    admin->applyConfig(std::make_shared<AdminConfigModel>());
    settle();
    const int depth = host->navigator()->depth();
    // Turns null if the page is deleted, so the check below can look at it without touching freed
    // memory whichever way it has gone.
    QPointer<BuyCryptoScreen> page = screen;
    tap(QStringLiteral("buySellAction"));
    ASSERT_TRUE(spinUntil([&] { return host->navigator()->currentRoute()->name() == QStringLiteral("SellCryptoScreen"); }));
    settle();
    EXPECT_TRUE(page.isNull() || !page->isVisible());
    // Equal depth shows that the sell page took the buy page's place rather than being pushed on
    // top.
    EXPECT_EQ(host->navigator()->depth(), depth);
    EXPECT_TRUE(drawn().contains(QStringLiteral("sell page")));
    screen = nullptr;
    ScreenRegistry::resetForTesting();
}

} // namespace
} // namespace corvane::test
