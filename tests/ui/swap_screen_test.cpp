// The swap screen over real wallet state and the real swap state, whose quotes come from a
// scripted source: what it draws in each state, its controls, the quote requests and the
// 30-second refresh.
#include "ui/wallet_screen_fixture.h"

#include "core/config/feature_flags_service.h"
#include "core/monetization/swap_fee_config.h"
#include "features/swap/swap_screen.h"
#include "features/swap/swap_token_options.h"
#include "features/swap/token_selector_sheet.h"
#include "platform/app_lifecycle_state.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/settings_provider.h"
#include "state/swap_provider.h"
#include "support/drawn_layout_check.h"
#include "support/send_wallet_fixture.h"
#include "swap/scripted_quote_source.h"
#include "ui_kit/components/wallet_action_button.h"
#include "utils/currency_formatter.h"
#include "widgets/runtime_mode_banner.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUsdc = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48";
constexpr const char* kAccount = "0x52908400098527886E0F7030069857D2E4169EE7";
// Serves as the account switched to in one test and as the operator's fee recipient in another.
constexpr const char* kOtherAccount = "0x8617E340B3D01FA5F11F306F4090FD50E238070D";

// The balance is in base units: with 6 decimals, 5'000'000 is 5 USDC, the limit that the
// validation and Max tests work against.
TokenModel usdc(BigInt balance = 5'000'000)
{
    return TokenModel{.address = QString::fromLatin1(kUsdc), .symbol = QStringLiteral("USDC"), .name = QStringLiteral("USD Coin"),
                      .decimals = 6, .balance = balance, .priceUsd = 1.0};
}

/// The native row wallet state lists beside the tokens.
TokenModel nativeRow(QString symbol, int decimals, BigInt balance, std::optional<double> price)
{
    // The empty address together with isNative marks the chain's own coin. The symbol doubles as
    // the name, and a missing price stays nullopt instead of becoming 0.
    return TokenModel{.address = QString(), .symbol = symbol, .name = symbol, .decimals = decimals, .balance = std::move(balance),
                      .isNative = true, .priceUsd = price};
}

/// A quote of `provider` for 1 ETH, executable on chain 1 unless told otherwise.
SwapQuoteModel quote(double amountOut = 100, double impact = 0.2, bool payload = true)
{
    SwapQuoteModel q = sampleQuote(QStringLiteral("0x"), amountOut);
    q.priceImpactPct = impact;
    q.networkFeeUsd = 1.25;
    // Without the payload the quote carries no target, call data or chain, which is how the
    // estimated-rate test builds a price that cannot be executed.
    if (payload) {
        q.executionTo = QStringLiteral("0x0000000000001ff3684f28c67538d4d072c22734");
        q.executionDataHex = QStringLiteral("0x2213bc0b");
        q.executionChainId = 1;
    }
    return q;
}

/// The settings hub's stand-in: the real one reads the provider graph, which this fixture
/// does without. A page of any other type is not the hub.
class HubStandIn : public QLabel {
public:
    // The class has no Q_OBJECT, so its meta-object is QLabel's. It can therefore be told apart by
    // dynamic_cast, but not by qobject_cast or class name.
    HubStandIn() : QLabel(QStringLiteral("hub")) {}
};

// Builds the providers that the screen is given and scripts the answers of its quote source. A
// test calls seed() first and open() next, then drives the widgets by object name and reads back
// what is drawn. Time-dependent behaviour is driven by advancing the clock, with spinUntil() or
// spinFor() letting the effects arrive.
class SwapScreenTest : public WalletScreenTest {
protected:
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        // The lifecycle state and the fee config are process-wide, so both are put back here and
        // again in TearDown. Otherwise a test that pauses the app or sets a fee would change the
        // next one.
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        SwapFeeConfigHolder::resetForTests();
        startWallet();
        source = std::make_shared<ScriptedQuoteSource>();
        // The default script holds one executable quote of 100 USDC. Tests that need other answers
        // assign a new list to replies.
        source->replies.append({{quote()}});
        admin = std::make_unique<AdminConfigProvider>();
        settings = std::make_unique<SettingsProvider>();
        swap = std::make_unique<SwapProvider>();
        // Zero waits keep the retries after a failed request from slowing the tests down.
        swap->retryWaits = {0ms, 0ms};
        // The factory captures this shared pointer and not the fixture, so the source stays alive
        // for as long as the factory or a service made by it holds it.
        auto market = source;
        swap->setQuoteServiceFactory([market]() -> QCoro::Task<std::shared_ptr<SwapQuoteService>> {
            co_return std::make_shared<SwapQuoteService>(market, ScriptedQuoteSource::answering({}));
        });
    }
    void TearDown() override
    {
        // The host is destroyed before the providers, because the screen was built on references
        // and raw pointers to them and must not outlive them. The screen pointer is cleared first
        // so that it does not dangle.
        screen = nullptr;
        host.reset();
        ScreenRegistry::resetForTesting();
        swap.reset();
        appConfig.reset();
        settings.reset();
        admin.reset();
        SwapFeeConfigHolder::resetForTests();
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        WalletScreenTest::TearDown();
    }

    void seed(SendWalletSeed s)
    {
        // A seed without an address gets kAccount, so a test names an address only if it needs a
        // different one.
        if (!s.address) s.address = QString::fromLatin1(kAccount);
        seedSendWallet(*wallet, s);
        // The chains of the other families are wallet state's own records.
        if (!Chains::tryByChainId(s.chainId)) WalletProviderPricesTestAccess(*wallet).setChain(wallet->chainModelForChainId(s.chainId));
    }
    // A wallet with 1 ETH, which is 10^18 wei, at a price of 3000. The amount is given both as
    // text and in wei, and the two have to agree.
    static SendWalletSeed ethSeed(QList<TokenModel> tokens = {usdc()})
    {
        SendWalletSeed s;
        s.nativeBalance = QStringLiteral("1");
        s.nativeBalanceWei = BigInt("1000000000000000000");
        s.nativePrice = 3000;
        s.tokens = std::move(tokens);
        // The native row goes in front, so tokens[0] is ETH whatever list is passed. The Max test
        // relies on this when it replaces that row.
        s.tokens.prepend(nativeRow(QStringLiteral("ETH"), 18, s.nativeBalanceWei, 3000.0));
        return s;
    }
    // Shows the screen and waits until the swap state is initialized and Get Quote is drawn. The
    // wallet must be seeded before this call. A timeout is recorded as a failure, but the screen
    // is still returned.
    SwapScreen* open(std::optional<TokenModel> initial = std::nullopt)
    {
        // A config that the test has built beforehand is kept, which lets a test set feature
        // overrides first.
        if (!appConfig) appConfig = std::make_unique<AppConfigProvider>();
        screen = show(new SwapScreen(*wallet, *swap, *admin, settings.get(), appConfig.get(), std::move(initial)));
        EXPECT_TRUE(spinUntil([&] { return swap->isInitialized() && isShown(QStringLiteral("swapGetQuote")); }));
        settle();
        return screen;
    }
    // Several rounds are run because handling one event can post another. This does not wait for
    // timers, so callers that depend on one add spinFor().
    void settle()
    {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    // Announces wallet changes that a test made directly through the test access classes. The
    // short spin gives deferred reactions time to run before the last events are handled.
    void changed()
    {
        Q_EMIT wallet->changed();
        spinFor(5ms);
        settle();
    }
    QLineEdit* amount() const { return screen->findChild<QLineEdit*>(QStringLiteral("swapAmount")); }
    // setText() replaces the whole text at once and emits textChanged but not textEdited. The test
    // of the input filter sends real key presses instead.
    void type(const QString& text)
    {
        amount()->setText(text);
        settle();
    }
    QWidget* widget(const QString& name) const { return screen->findChild<QWidget*>(name); }
    // Gives false while there is no screen or no such widget, so it can be polled during
    // construction.
    bool isShown(const QString& name) const
    {
        QWidget* w = screen ? widget(name) : nullptr;
        // isVisibleTo() asks whether the widget would show if the host did, so the result does not
        // depend on the host window itself being on the desktop.
        return w && w->isVisibleTo(host.get()) && w->width() > 0 && w->height() > 0;
    }
    WalletActionButtonShell* button(const QString& name) const { return screen->findChild<WalletActionButtonShell*>(name); }
    QString getQuoteLabel() const { return button(QStringLiteral("swapGetQuote"))->text(); }
    // Clicks the middle of the widget through Qt's event path. A missing widget fails fatally, but
    // that ends this helper and not the calling test.
    void tap(const QString& name)
    {
        QWidget* w = widget(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    /// Taps `name` and checks that the page it pushed is the settings hub itself (the hub's
    /// stand-in registered first, unless `registered` is off).
    ::testing::AssertionResult opensTheHub(const QString& name, bool registered = true)
    {
        if (registered) ScreenRegistry::instance().settingsScreen.registerScreen([]() -> QWidget* { return new HubStandIn; });
        // The depth is taken before the tap, so the wait below recognises a newly pushed route and
        // not one that was already there.
        const int depth = host->navigator()->depth();
        tap(name);
        if (!spinUntil([&] { return host->navigator()->depth() > depth; })) return ::testing::AssertionFailure() << "nothing pushed";
        QWidget* page = host->navigator()->currentRoute()->page();
        // The type of the page decides, since a route can carry the hub's name over some other
        // page.
        if (!dynamic_cast<HubStandIn*>(page))
            return ::testing::AssertionFailure() << "the page is a " << (page ? page->metaObject()->className() : "null");
        // Only a successful check pops the page. After a failure the pushed route stays on the
        // navigator, where the caller can still inspect it.
        host->navigator()->pop();
        settle();
        return ::testing::AssertionSuccess();
    }
    /// Texts drawn now: visible labels of non-zero size.
    QStringList drawn() const
    {
        QStringList texts;
        // The search covers the whole host, so texts of sheets or other routes shown in it count
        // too, not just those of the swap screen.
        for (const QLabel* l : host->findChildren<QLabel*>())
            if (l->isVisibleTo(host.get()) && l->width() > 0 && l->height() > 0) texts.append(l->text());
        return texts;
    }
    QString infoValue(const QString& row) const
    {
        // A row contains its caption and its value as labels, and the first text that differs from
        // the caption is taken as the value. The row must exist, because the lookup is
        // dereferenced unchecked.
        for (const QLabel* l : widget(QStringLiteral("swapInfo:") + row)->findChildren<QLabel*>())
            if (l->text() != row) return l->text();
        return {};
    }
    /// Taps Get Quote and waits for the quote to be taken over; first moves the clock past the
    /// quote service's 5 s answer cache, so each tap reaches the source.
    void getQuote()
    {
        clock->advance(SwapQuoteService::kCacheTtlMs + 1000);
        spinFor(5ms);
        // The number of answers is read before the tap. An answer to an earlier request therefore
        // cannot satisfy the wait.
        const int before = source->answered();
        tap(QStringLiteral("swapGetQuote"));
        // An answer from the source is not the end of the request: the swap state must also have
        // stopped loading and the screen must have finished its own request before the results can
        // be read.
        ASSERT_TRUE(spinUntil([&] { return source->answered() > before && !swap->isLoading() && !screen->isRequestingQuote(); }));
        settle();
    }
    // Checks the layout for problems at three widths and saves a picture of each, named after the
    // state and the width.
    void shoot(const QString& name)
    {
        for (int width : {720, 900, 1280}) {
            host->resize(width, 1400);
            settle();
            EXPECT_EQ(drawnLayoutProblems(host.get()), QStringList()) << name.toStdString() << " at " << width;
            savePicture(*host, QStringLiteral("swap_screen_") + name + u'_' + QString::number(width));
        }
        // Goes back to a width of 900 so that the rest of the test does not run at the last size
        // of the loop.
        host->resize(900, 1400);
        settle();
    }

    // Shared with the quote service, so a test can change the replies and count the requests while
    // the service is using it.
    std::shared_ptr<ScriptedQuoteSource> source;
    std::unique_ptr<AdminConfigProvider> admin;
    std::unique_ptr<SettingsProvider> settings;
    // Stays null until open() or the test itself creates it.
    std::unique_ptr<AppConfigProvider> appConfig;
    std::unique_ptr<SwapProvider> swap;
    // Non-owning; valid from open() until the host is destroyed.
    SwapScreen* screen = nullptr;
};

TEST_F(SwapScreenTest, InputsDecideTheHintTheValidationAndTheGetQuoteButton)
{
    seed(ethSeed());
    open();
    // An empty hint or validation means that the widget must be hidden, not that it shows an empty
    // text.
    struct Case {
        QString from, to, amount;
        QString hint, validation, label;
        bool enabled;
    };
    // The wallet holds 5 USDC with 6 decimals. 5.000001 is 5'000'001 base units, one more than the
    // balance; 4.0000001 is covered but has seven decimals; exactly 5 is allowed. An empty or zero
    // amount gives a hint and no error, though the button stays disabled.
    const QList<Case> cases{
        {"ETH", "USDC", "", "Enter amount to get the best execution route.", "", "Get Quote", false},
        {"ETH", "USDC", "0", "Enter amount to get the best execution route.", "", "Get Quote", false},
        {"ETH", "ETH", "0.5", "", "Select two different tokens", "Fix inputs", false},
        {"USDC", "ETH", "5.000001", "", "Insufficient USDC balance", "Fix inputs", false},
        {"USDC", "ETH", "4.0000001", "", "Too many decimal places for USDC", "Fix inputs", false},
        {"USDC", "ETH", "5", "Tap Get Quote to fetch routes.", "", "Get Quote", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.from + u'>' + c.to + u' ' + c.amount).toStdString());
        swap->setTokens(c.from, c.to);
        type(c.amount);
        EXPECT_EQ(isShown(QStringLiteral("swapHint")), !c.hint.isEmpty());
        if (!c.hint.isEmpty()) {
            EXPECT_TRUE(drawn().contains(c.hint));
        }
        EXPECT_EQ(isShown(QStringLiteral("swapValidation")), !c.validation.isEmpty());
        if (!c.validation.isEmpty()) {
            EXPECT_TRUE(drawn().contains(c.validation));
        }
        EXPECT_EQ(getQuoteLabel(), c.label);
        EXPECT_EQ(button(QStringLiteral("swapGetQuote"))->isEnabled(), c.enabled);
    }
    // The filter admits digits and one point, at most 78 digits.
    type(QString());
    // The comma and the letter are refused, the first point is taken and the second refused, so
    // the keys leave 15.34.
    QTest::keyClicks(amount(), QStringLiteral("1,5e.3.4"));
    EXPECT_EQ(amount()->text(), QStringLiteral("15.34"));
    amount()->clear();
    QTest::keyClicks(amount(), QString(80, u'9'));
    EXPECT_EQ(amount()->text(), QString(78, u'9'));
}

// Follows one executable quote from the request through the drawn figures to the review signal.
TEST_F(SwapScreenTest, AQuoteIsRequestedShownLiveAndReviewable)
{
    seed(ethSeed());
    open();
    shoot(QStringLiteral("empty"));
    type(QStringLiteral("0.5"));
    getQuote();
    ASSERT_EQ(source->requests.size(), 1);
    const SwapQuoteRequest& request = source->requests.first();
    EXPECT_EQ(request.amountText, QStringLiteral("0.5"));
    // Both sides are lowered, because the mixed case of an Ethereum address is just a checksum and
    // does not change the account.
    EXPECT_EQ(request.walletAddress.value_or(QString()).toLower(), QString::fromLatin1(kAccount).toLower());
    EXPECT_EQ(request.toAddress, QString::fromLatin1(kUsdc));
    // On this chain the native coin is sent as a missing address, while USDC is identified by its
    // contract.
    EXPECT_EQ(request.fromAddress, std::nullopt);

    const QStringList texts = drawn();
    EXPECT_TRUE(texts.contains(QStringLiteral("100.000000 USDC")));
    EXPECT_TRUE(texts.contains(QStringLiteral("via 0x Protocol")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Quote refreshes in 30s")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1 ETH ≈ 100.0000 USDC")));
    EXPECT_TRUE(isShown(QStringLiteral("swapImpactChip")));
    EXPECT_EQ(widget(QStringLiteral("swapImpactChip"))->accessibleName(), QStringLiteral("Low impact (0.20%)"));
    EXPECT_EQ(infoValue(QStringLiteral("Network fee")), QStringLiteral("$1.25"));
    // 99 is the scripted output of 100 less 1 percent.
    EXPECT_EQ(infoValue(QStringLiteral("Minimum received")), QStringLiteral("99.000000 USDC"));
    auto* banner = screen->findChild<RuntimeModeBanner*>(QStringLiteral("swapModeBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(isShown(QStringLiteral("swapModeBanner")));
    // The quote carries an execution target and call data for chain 1, and the banner reports it
    // as live.
    EXPECT_EQ(banner->type(), RuntimeModeBannerType::live);
    EXPECT_EQ(banner->message(), QStringLiteral("Connected to providers and live settlement."));
    shoot(QStringLiteral("quoted_live"));

    tap(QStringLiteral("swapRateLine"));
    // The tap turns the rate around: 1 / 100 gives 0.01 ETH for one USDC, drawn with six decimals.
    EXPECT_TRUE(drawn().contains(QStringLiteral("1 USDC ≈ 0.010000 ETH")));

    int reviews = 0;
    QObject::connect(screen, &SwapScreen::reviewRequested, [&] { ++reviews; });
    ASSERT_TRUE(button(QStringLiteral("swapReview"))->isEnabled());
    tap(QStringLiteral("swapReview"));
    EXPECT_EQ(reviews, 1);
}

TEST_F(SwapScreenTest, ImpactAboveFiveWarnsAndAboveFifteenWaitsForTheRiskCheck)
{
    seed(ethSeed());
    open();
    type(QStringLiteral("0.5"));
    struct Case {
        double impact;
        bool box;
        bool extreme;
    };
    // Both limits are exclusive: exactly 5.0 shows no box, 5.1 shows the warning and leaves the
    // review open, and 15.1 also shows the risk check and blocks the review until it is ticked.
    for (const Case& c : {Case{5.0, false, false}, Case{5.1, true, false}, Case{15.1, true, true}}) {
        SCOPED_TRACE(c.impact);
        // The output varies with the impact, giving 105, 105.1 and 115.1, so each round gets a
        // distinguishable quote.
        source->replies = {{{quote(100 + c.impact, c.impact)}}};
        getQuote();
        EXPECT_EQ(isShown(QStringLiteral("swapImpactBox")), c.box);
        EXPECT_EQ(isShown(QStringLiteral("swapRiskCheck")), c.extreme);
        EXPECT_EQ(button(QStringLiteral("swapReview"))->isEnabled(), !c.extreme);
        // The picture of the plain warning is taken inside the loop, because the next case
        // replaces it with the extreme state.
        if (c.box && !c.extreme) {
            EXPECT_TRUE(drawn().contains(QStringLiteral("High price impact (5.1%) — you may receive significantly less than market rate.")));
            shoot(QStringLiteral("high_impact"));
        }
    }
    shoot(QStringLiteral("extreme_impact"));
    tap(QStringLiteral("swapRiskCheck"));
    EXPECT_TRUE(button(QStringLiteral("swapReview"))->isEnabled());
    // A new quote needs a new acknowledgement.
    source->replies = {{{quote(130, 15.1)}}};
    getQuote();
    EXPECT_FALSE(button(QStringLiteral("swapReview"))->isEnabled());
}

TEST_F(SwapScreenTest, AnEstimatedRateShowsTheBannerWhoseLinkOpensTheSettingsHub)
{
    seed(ethSeed());
    open();
    type(QStringLiteral("0.5"));
    // No payload and an impact of 0, which together with isIndicative below make this a reference
    // price and not an offer.
    SwapQuoteModel estimate = quote(100, 0, false);
    estimate.provider = QStringLiteral("CoinGecko");
    estimate.isIndicative = true;
    estimate.note = QStringLiteral("Market reference from CoinGecko");
    source->replies = {{{estimate}}};
    getQuote();
    ASSERT_TRUE(isShown(QStringLiteral("swapIndicativeSettings")));
    const QStringList texts = drawn();
    EXPECT_TRUE(texts.contains(QStringLiteral("This is an estimated rate.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Add a DEX API key in Settings for executable on-chain swaps.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Settings →")));
    // The quote's impact of 0 must not appear as a real figure of zero percent, so the row shows a
    // dash.
    EXPECT_EQ(infoValue(QStringLiteral("Price impact")), QStringLiteral("--"));
    shoot(QStringLiteral("estimated"));

    EXPECT_TRUE(opensTheHub(QStringLiteral("swapIndicativeSettings")));
}

TEST_F(SwapScreenTest, TheSettingsButtonOpensTheHubAndTheSlippageLineItsSheet)
{
    seed(ethSeed());
    open();
    auto* gear = qobject_cast<QAbstractButton*>(widget(QStringLiteral("swapSettings")));
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->toolTip(), QStringLiteral("Settings"));
    EXPECT_TRUE(opensTheHub(QStringLiteral("swapSettings")));
    // Checked after the hub was popped, so an overlay still open here would have come from the
    // gear.
    EXPECT_TRUE(host->overlays().empty()) << "the gear opens no slippage sheet";

    bool asked = false;
    QObject::connect(screen, &SwapScreen::slippageSettingsRequested, screen, [&asked] { asked = true; });
    tap(QStringLiteral("swapSlippageEdit"));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(spinUntil([&] { return !host->overlays().empty(); }));
    // The slippage sheet is an overlay and not a route, so the swap screen is still the page of
    // the last route.
    EXPECT_EQ(host->navigator()->routes().back()->page(), screen);
}

TEST_F(SwapScreenTest, AnUnbuiltHubIsNotTakenForTheHub)
{
    // The entry left unregistered: the route carries the hub's name over an empty page, which
    // the check must refuse.
    seed(ethSeed());
    open();
    EXPECT_FALSE(opensTheHub(QStringLiteral("swapSettings"), false));
    // The refused route was not popped, so it is still the last one, and its name shows that the
    // tap did head for the hub.
    EXPECT_EQ(host->navigator()->routes().back()->name(), ScreenRegistry::instance().settingsScreen.name());
}

TEST_F(SwapScreenTest, SlippageAboveOneAndThreeWarnsInRisingColours)
{
    seed(ethSeed());
    open();
    struct Case {
        double slippage;
        QString text;
    };
    // The limits are exclusive here too: 1.0 percent gives no warning, 1.5 the milder text and 3.5
    // the stronger one.
    for (const Case& c : {Case{1.0, ""}, Case{1.5, "Elevated slippage can lead to unfavorable execution."},
                          Case{3.5, "High slippage can lead to severe execution loss."}}) {
        swap->setSlippage(c.slippage);
        settle();
        // The change may reach the widgets through a timer, so events are handled before and after
        // a short real wait.
        spinFor(2ms);
        settle();
        EXPECT_EQ(isShown(QStringLiteral("swapSlippageWarning")), !c.text.isEmpty()) << c.slippage;
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(drawn().contains(c.text));
        }
        // The value is drawn with one decimal even when it is whole, so 1 appears as 1.0%.
        EXPECT_TRUE(drawn().contains(QStringLiteral("Slippage: ") + QString::number(c.slippage, 'f', 1) + u'%'));
    }
}

TEST_F(SwapScreenTest, TheWalletFeeShowsTheOperatorsFeeAndConvertsDollarsOnlyWithARate)
{
    SendWalletSeed s = ethSeed();
    // With EUR as the wallet's currency, the seeded price of 3000 counts as euros, so a dollar fee
    // needs the exchange rate.
    s.fiatCurrency = QStringLiteral("EUR");
    seed(s);
    open();
    type(QStringLiteral("0.5"));
    getQuote();
    // With no fee configured the row says 0% and not a dash, which is kept for a fee whose dollar
    // value is unknown.
    EXPECT_EQ(infoValue(QStringLiteral("Wallet fee")), QStringLiteral("0%"));
    // The fraction 0.0085 is 0.85 percent. It is set after the quote arrived, so the row has to
    // follow the config without a new request.
    SwapFeeConfigHolder::setConfig(SwapFeeConfig::fromValues(true, QString::fromLatin1(kOtherAccount), 0.0085));
    changed();
    // No rate known: a euro price gives no dollar figure.
    EXPECT_EQ(infoValue(QStringLiteral("Wallet fee")), QStringLiteral("--"));
    WalletProviderPricesTestAccess(*wallet).setUsdToFiatRate(QStringLiteral("EUR"), 0.5);
    changed();
    // 0.5 ETH at 3000 EUR is 3000 USD at 0.5 EUR per dollar; 85 basis points of it.
    EXPECT_EQ(infoValue(QStringLiteral("Wallet fee")), formatUSD(25.5));
    auto hiding = settings->toggleShowFiat(false);
    // The setting is changed by an asynchronous task, which must be finished before the rows are
    // read.
    await(std::move(hiding));
    settle();
    spinFor(2ms);
    settle();
    // With fiat hidden the wallet fee falls back to its percentage, which reveals no amount, while
    // the network fee has its dollar figure masked.
    EXPECT_EQ(infoValue(QStringLiteral("Wallet fee")), QStringLiteral("0.85%"));
    EXPECT_EQ(infoValue(QStringLiteral("Network fee")), QStringLiteral("••••"));
}

TEST_F(SwapScreenTest, AnAccountOrChainSwitchClearsBothSelectionsAndTheQuote)
{
    TokenModel pepe{.address = QStringLiteral("0x6982508145454ce325ddbe47a25d4ec3d2311933"), .symbol = QStringLiteral("PEPE"),
                    .name = QStringLiteral("Pepe"), .decimals = 18, .balance = 0};
    seed(ethSeed());
    // The token passed in becomes the receiving side although its balance is zero.
    open(pepe);
    ASSERT_TRUE(spinUntil([&] { return screen->selectedToToken().has_value(); }));
    EXPECT_EQ(swap->toSymbol(), QStringLiteral("PEPE"));
    EXPECT_EQ(swap->fromSymbol(), QStringLiteral("ETH"));
    // ETH is the paying symbol by default, but no token has been picked for that side, so the
    // selection itself is still empty.
    EXPECT_FALSE(screen->selectedFromToken().has_value());
    type(QStringLiteral("0.5"));
    getQuote();
    ASSERT_TRUE(swap->selectedQuote().has_value());

    // The address is replaced directly in the wallet state; the screen learns of it through
    // changed() below.
    WalletProviderTestAccess(*wallet).setAddress(QString::fromLatin1(kOtherAccount));
    changed();
    ASSERT_TRUE(spinUntil([&] { return !swap->selectedQuote(); }));
    EXPECT_FALSE(screen->selectedToToken().has_value());
    // The dash takes the place of the figures that the dropped quote had provided.
    EXPECT_TRUE(drawn().contains(QStringLiteral("--")));
}

TEST_F(SwapScreenTest, MaxKeepsTheFeeReserveAndDirectionCarriesTheOutputOver)
{
    SendWalletSeed s = ethSeed();
    s.nativeBalance = QStringLiteral("0.0015");
    s.nativeBalanceWei = BigInt("1500000000000000");
    // The token row has to be replaced as well, because ethSeed() already built it with the
    // balance of 1 ETH.
    s.tokens[0] = nativeRow(QStringLiteral("ETH"), 18, s.nativeBalanceWei, 3000.0);
    seed(s);
    open();
    tap(QStringLiteral("swapMax"));
    // The reserve for network fees takes up the whole 0.0015 ETH, so Max writes zero and not a
    // negative amount.
    EXPECT_EQ(amount()->text(), QStringLiteral("0.000000"));

    swap->setTokens(QStringLiteral("USDC"), QStringLiteral("ETH"));
    settle();
    spinFor(2ms);
    tap(QStringLiteral("swapMax"));
    // A token does not pay the network fee, so nothing is held back and Max gives the full 5 USDC.
    EXPECT_EQ(amount()->text(), QStringLiteral("5.000000"));

    // The seventh decimal shows the cut to six places: 12.3456781 becomes 12.345678, and that same
    // text is carried into the amount field.
    source->replies = {{{quote(12.3456781)}}};
    type(QStringLiteral("1"));
    getQuote();
    EXPECT_EQ(swap->estimatedOutput(), QStringLiteral("12.345678"));
    tap(QStringLiteral("swapDirection"));
    EXPECT_EQ(amount()->text(), QStringLiteral("12.345678"));
    EXPECT_EQ(swap->fromSymbol(), QStringLiteral("ETH"));
    EXPECT_EQ(swap->toSymbol(), QStringLiteral("USDC"));
    // The quote was for the opposite direction, so it must be gone after the switch.
    EXPECT_FALSE(swap->selectedQuote().has_value());
}

TEST_F(SwapScreenTest, UserRequestsWarnBySnackBarAndSilentOnesStayQuiet)
{
    seed(ethSeed());
    open();
    type(QStringLiteral("0.5"));
    // The reply holds no quotes and the HTTP status 429, Too Many Requests, which the screen turns
    // into its rate-limit message.
    source->replies = {{{}, 0, 429}};
    getQuote();
    ASSERT_TRUE(isShown(QStringLiteral("swapRetry")));
    EXPECT_TRUE(drawn().contains(QStringLiteral("Swap pricing is temporarily rate-limited. Please try again in a minute.")));
    shoot(QStringLiteral("error"));

    struct Case {
        QString from, to, amount, notice;
    };
    // Retry is used because the inputs test finds Get Quote disabled for a zero amount and for
    // equal tokens. The 2 ETH case exceeds the seeded balance of 1 ETH.
    for (const Case& c : {Case{"ETH", "USDC", "0", "Enter a valid amount"}, Case{"ETH", "USDC", "2", "Insufficient balance for this swap"},
                          Case{"USDC", "USDC", "1", "Select different assets to swap"}}) {
        // Cleared in each round so that the comparison shows exactly one notice per tap.
        notices.clear();
        swap->setTokens(c.from, c.to);
        type(c.amount);
        tap(QStringLiteral("swapRetry"));
        EXPECT_EQ(notices, QStringList({c.notice}));
    }
}

TEST_F(SwapScreenTest, TheTickerRequotesSilentlyAfterThirtySecondsAndPausesInTheBackground)
{
    seed(ethSeed());
    open();
    type(QStringLiteral("0.5"));
    // Answered in order. From 100 to 101 the output grows by exactly 1 percent; from 101 to
    // 102.515 it grows by 1.515 / 101, which is 1.5 percent.
    source->replies = {{{quote(100)}}, {{quote(101)}}, {{quote(102.515)}}};
    getQuote();
    EXPECT_TRUE(screen->isTickerRunning());
    clock->advance(10'000);
    // 10 of the 30 seconds have passed, which leaves 20.
    ASSERT_TRUE(spinUntil([&] { return screen->quoteRefreshRemaining() == 20; }));
    EXPECT_TRUE(drawn().contains(QStringLiteral("Quote refreshes in 20s")));

    // In the background nothing ticks; back in front it goes on.
    AppLifecycle::instance().setState(AppLifecycleState::paused);
    EXPECT_FALSE(screen->isTickerRunning());
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    EXPECT_TRUE(screen->isTickerRunning());

    // 1 % exactly is not announced.
    notices.clear();
    // Together with the 10 seconds before, this reaches the full 30 and triggers the second
    // request.
    clock->advance(20'000);
    // The request is recorded before its answer has been handled, so the end of the silent refresh
    // is awaited too. Without that the notices could be read too early.
    ASSERT_TRUE(spinUntil([&] { return source->requests.size() == 2 && !screen->isSilentRefreshRunning(); }));
    EXPECT_TRUE(notices.isEmpty());
    // The new quote starts a full countdown, and the next step of 30 seconds relies on it.
    ASSERT_TRUE(spinUntil([&] { return screen->quoteRefreshRemaining() == 30; }));

    // 1.5 % more output: announced, also for a silent request.
    clock->advance(30'000);
    ASSERT_TRUE(spinUntil([&] { return source->requests.size() == 3 && !screen->isSilentRefreshRunning(); }));
    EXPECT_EQ(notices, QStringList({QStringLiteral("Quote updated — output changed by 1.50%")}));

    // With the field emptied the countdown reaches 0 and nothing is asked.
    type(QString());
    clock->advance(31'000);
    ASSERT_TRUE(spinUntil([&] { return screen->quoteRefreshRemaining() == 0; }));
    // A short real wait gives an unwanted request the chance to show up before the count is
    // checked.
    spinFor(20ms);
    EXPECT_EQ(source->requests.size(), 3);
}

TEST_F(SwapScreenTest, TheQuoteAddressIsCachedForThirtySecondsAndOnTheSameChain)
{
    seed(ethSeed());
    open();
    // Opening the screen already resolves the address once, and the first quote is expected to
    // reuse that result.
    ASSERT_TRUE(spinUntil([&] { return screen->addressResolutions() == 1; }));
    type(QStringLiteral("0.5"));
    getQuote();
    // getQuote() moves the clock by the answer cache's 5 seconds plus one, which is well within
    // the 30 seconds.
    EXPECT_EQ(screen->addressResolutions(), 1);
    // 31 seconds exceed the lifetime of the cached address, so the next request has to resolve it
    // again.
    clock->advance(31'000);
    spinFor(10ms);
    getQuote();
    EXPECT_EQ(screen->addressResolutions(), 2);
    // After the second resolution the clock moves by just the 6 seconds inside getQuote(), so the
    // third one comes from the chain change and not from age.
    WalletProviderPricesTestAccess(*wallet).setChain(Chains::tryByChainId(8453).value());
    changed();
    type(QStringLiteral("0.5"));
    getQuote();
    EXPECT_EQ(screen->addressResolutions(), 3);
}

TEST_F(SwapScreenTest, ABareTronChainOffersItsNativePlaceholderWithSixDecimals)
{
    SendWalletSeed tron;
    tron.chainId = PseudoChainId::tron;
    // With no rows at all, not even a native one, the screen has to supply the single option
    // itself.
    tron.tokens = {};
    seed(tron);
    open();
    const QList<TokenModel> options = screen->tokenOptions();
    ASSERT_EQ(options.size(), 1);
    EXPECT_TRUE(options.first().isNative);
    // The placeholder must use Tron's 6 decimals and not the 18 of Ethereum, or amounts would be
    // scaled wrongly.
    EXPECT_EQ(options.first().decimals, 6);
}

TEST_F(SwapScreenTest, ALaunchpadTokenOnSolanaIsPaidWithSolAndASerializedQuoteIsSimulated)
{
    SendWalletSeed solana;
    solana.chainId = PseudoChainId::solana;
    solana.nativeBalance = QStringLiteral("2");
    solana.nativeBalanceWei = 0;
    // The 2 SOL are held in the native row, as 2'000'000'000 base units at 9 decimals, while
    // nativeBalanceWei is left at 0. The review check at the end depends on that difference.
    solana.tokens = {nativeRow(QStringLiteral("SOL"), 9, BigInt(2'000'000'000), std::nullopt)};
    seed(solana);
    // The launchpad flag and the liquidity of 9000 dollars are what lead to the warnings below;
    // the latter is drawn as $9.0k.
    TokenModel meme{.address = QStringLiteral("MeMe1111111111111111111111111111111111pump"), .symbol = QStringLiteral("MEME"),
                    .name = QStringLiteral("Meme"), .decimals = 6, .balance = 0, .liquidityUsd = 9000, .isPumpFun = true};
    open(meme);
    ASSERT_TRUE(spinUntil([&] { return screen->selectedFromToken().has_value(); }));
    // For this token the paying side is actually selected and not just named by a default symbol,
    // unlike in the account switch test.
    EXPECT_TRUE(screen->selectedFromToken()->isNative);
    EXPECT_EQ(swap->fromSymbol(), QStringLiteral("SOL"));
    EXPECT_EQ(swap->toSymbol(), QStringLiteral("MEME"));
    settle();
    // The launchpad token, its thin liquidity and the missing route.
    EXPECT_EQ(screen->findChildren<QWidget*>(QStringLiteral("swapMemeWarning")).size(), 3);
    EXPECT_TRUE(drawn().contains(QStringLiteral("Low liquidity detected ($9.0k) — price impact can change sharply before execution.")));

    SwapQuoteModel serialized = sampleQuote(QStringLiteral("jupiter"), 5000, QStringLiteral("SOL"), QStringLiteral("MEME"));
    // The quote carries a serialized transaction in place of the target address and call data that
    // an EVM quote has.
    serialized.executionSerializedTransactionBase64 = QStringLiteral("AQAB");
    serialized.executionChainId = PseudoChainId::solana;
    source->replies = {{{serialized}}};
    type(QStringLiteral("1"));
    getQuote();
    ASSERT_EQ(source->requests.size(), 1);
    // Here native SOL is sent as the wrapped SOL mint, whereas native ETH goes out with no
    // address.
    EXPECT_EQ(source->requests.first().fromAddress, QString::fromLatin1(swap_tokens::kWrappedSolMint));
    auto* banner = screen->findChild<RuntimeModeBanner*>(QStringLiteral("swapModeBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisibleTo(host.get()) && banner->height() > 0);
    // The serialized transaction is broadcast on Confirm: the banner says so.
    EXPECT_EQ(banner->type(), RuntimeModeBannerType::live);
    EXPECT_EQ(banner->message(), QStringLiteral("Connected to providers and live settlement."));
    // Not executable through the EVM sender: the zero native balance in base units does not block the review.
    EXPECT_TRUE(button(QStringLiteral("swapReview"))->isEnabled());
    shoot(QStringLiteral("simulation"));
}

TEST_F(SwapScreenTest, UnsupportedAndSwitchedOffStates)
{
    SendWalletSeed btc;
    btc.chainId = PseudoChainId::bitcoin;
    btc.tokens = {};
    seed(btc);
    open();
    changed();
    ASSERT_FALSE(swap->isQuoteChainSupported());
    EXPECT_TRUE(isShown(QStringLiteral("swapManageNetworks")));
    EXPECT_EQ(getQuoteLabel(), QStringLiteral("Unsupported network"));
    EXPECT_FALSE(button(QStringLiteral("swapGetQuote"))->isEnabled());
    EXPECT_TRUE(drawn().contains(QStringLiteral("Swaps are not supported on this network. Switch networks to continue.")));
    shoot(QStringLiteral("unsupported"));
    // Bitcoin offers no remote search in the selector.
    tap(QStringLiteral("swapPayToken"));
    SwapTokenSelectorSheet* sheet = nullptr;
    // The sheet may appear only after the tap has been handled, so the search is repeated and its
    // result kept for the steps below.
    ASSERT_TRUE(spinUntil([&] { return (sheet = host->findChild<SwapTokenSelectorSheet*>()) != nullptr; }));
    sheet->searchEdit()->setText(QStringLiteral("bt"));
    settle();
    // Typing a search text must leave the sheet idle, since no remote lookup is started for this
    // chain.
    EXPECT_FALSE(sheet->isSearching());
    // The sheet is closed first so that it does not cover the screen in the second half of the
    // test.
    host->popTop();
    settle();

    // A copy of the current config with one flag changed, so that the switch is the sole
    // difference when it is applied.
    auto model = std::make_shared<AdminConfigModel>(admin->config());
    model->swapEnabled = false;
    admin->applyConfig(model);
    spinFor(5ms);
    settle();
    EXPECT_TRUE(drawn().contains(QStringLiteral("Temporarily unavailable")));
    // The operator's switch removes the quote button altogether, whereas an unsupported chain
    // keeps it in place but disabled.
    EXPECT_FALSE(isShown(QStringLiteral("swapGetQuote")));
    shoot(QStringLiteral("disabled"));
}

TEST_F(SwapScreenTest, WithLiveExecutionSwitchedOffByTheOperatorItStaysOff)
{
    // The override is stored before the config provider is created, so it is already there when
    // the provider loads.
    prefs->setBool(AppConfigProvider::kOverridePrefix + featureFlagKey(AppFeatureFlag::swapLiveExecution), false);
    appConfig = std::make_unique<AppConfigProvider>();
    // Waits for the override to take effect before the screen opens; open() then reuses this
    // provider instead of making its own.
    ASSERT_TRUE(spinUntil([&] { return !appConfig->isFeatureEnabled(AppFeatureFlag::swapLiveExecution); }));
    seed(ethSeed());
    open();
    spinFor(5ms);
    EXPECT_FALSE(swap->liveExecutionRequested());
    // The switch concerns execution alone, so live quotes are still requested.
    EXPECT_TRUE(swap->liveQuotesRequested());
}

TEST_F(SwapScreenTest, TheSkeletonShowsUntilTheSwapStateIsReady)
{
    seed(ethSeed());
    // Replaces the fixture's factory with one that holds the service back for 60 seconds, keeping
    // the swap state in its initializing phase. The test does not advance the clock.
    swap->setQuoteServiceFactory([]() -> QCoro::Task<std::shared_ptr<SwapQuoteService>> {
        auto wait = clockWait(60'000);
        co_await std::move(wait);
        co_return std::make_shared<SwapQuoteService>();
    });
    appConfig = std::make_unique<AppConfigProvider>();
    // The screen is built by hand because open() would wait for an initialization that does not
    // finish here.
    screen = show(new SwapScreen(*wallet, *swap, *admin, settings.get(), appConfig.get()));
    ASSERT_TRUE(spinUntil([&] { return swap->isInitializing(); }));
    settle();
    EXPECT_TRUE(isShown(QStringLiteral("swapSkeleton")));
    // The skeleton stands in for the form, so the two must not be visible together.
    EXPECT_FALSE(isShown(QStringLiteral("swapGetQuote")));
    shoot(QStringLiteral("skeleton"));
}

} // namespace
} // namespace corvane::test
