// The direct purchase over a stand-in page: the sheet's amount, estimate and purchase step,
// and the embedded page's loading, error and success layers with the events it accepts.
#include "core/onramp/fiat_ramp_hosts.h"
#include "features/onramp/buy_crypto_sheet.h"
#include "features/onramp/onramp_screen.h"
#include "features/onramp/onramp_screens_registration.h"
#include "screens/screen_registry.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/wallet_snack_bar.h"
#include "features/security/app_lock_service.h"
#include "platform/app_lifecycle_state.h"
#include "state/onramp_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include "ui/home_shell_fixture.h"

#include "support/coro.h"
#include "support/fake_web_view.h"
#include "support/ui_test.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");
const QString kWidgetHost = QStringLiteral("https://widget.test");
// The channel the page's bridge posts on. post() sends through it, and the purchase test checks
// that it is the sole channel on the view.
constexpr auto kChannel = "TransakFlutter";

// Keeps scheme, host and port and drops the rest, so two addresses that differ in path or query
// alone compare equal.
QString dappOriginOf(const QUrl& url) { return url.scheme() + QStringLiteral("://") + url.authority(); }

TransakService service()
{
    // Only the key is set and the other settings keep their defaults. The widget's host comes from
    // the FiatRampHosts that SetUp makes current.
    TransakConfig config;
    config.apiKey = QStringLiteral("pk_test");
    return TransakService(config);
}

// What one opened sheet or page came back with. It is shared between the fixture and the waiting
// coroutine, so a coroutine that ends after a newer one was opened still writes to its own record.
// finished is set last: once it reads true, order or routeResult is final.
struct Outcome {
    bool finished = false;
    std::optional<TransakOrder> order;
    QVariant routeResult;
};

class OnRampPurchaseTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ScreenRegistry::resetForTesting();
        // Registration has to follow the reset, which would otherwise drop it. The sheet reaches
        // the purchase page through this registry entry.
        registerOnRampPurchaseScreen(ScreenRegistry::instance());
        FakeWebView::installFactory();
        FiatRampHosts hosts;
        // Points the widget at a test host, which makes kWidgetHost the one whose pages may report
        // orders in these tests.
        hosts.transakWidgetProduction = QUrl(kWidgetHost);
        FiatRampHosts::setCurrent(hosts);
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 800);
        host->show();
        // A plain page at the bottom of the navigator. It gives the sheet a context inside the
        // host, and it is why a depth of 1 later means that the purchase page is gone.
        opener = new QWidget;
        host->navigator()->push(new Route([this] { return opener; }));
        // Collects messages as they are shown, so a test can still count and read a notice after
        // it has left the screen.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The host goes while the fake view factory and the registry are still installed, and
        // draining lets deferred deletions of pages finish before those are taken away.
        host.reset();
        drainEvents();
        FakeWebView::removeFactory();
        FiatRampHosts::reset();
        ScreenRegistry::resetForTesting();
        UiTest::TearDown();
    }

    BuyCryptoSheet* openSheet(int chainId = 1, const QString& symbol = QStringLiteral("ETH"),
                              BuyCryptoSheet::FiatRates rates = {})
    {
        outcome = std::make_shared<Outcome>();
        // The lambda captures nothing and takes what it needs as parameters. The closure dies at
        // the end of this statement, so captures would dangle after the first suspension, while
        // parameters live in the coroutine's frame. The body runs at once up to its co_await, so
        // the sheet has been requested when the call returns.
        [](std::shared_ptr<Outcome> state, QWidget* context, int chainId, QString symbol,
           BuyCryptoSheet::FiatRates rates) -> QCoro::Task<void> {
            auto showing = BuyCryptoSheet::show(context, chainId, QStringLiteral("Ethereum"), symbol, service(), kAddress,
                                                rates);
            state->order = co_await std::move(showing);
            state->finished = true;
        }(outcome, opener, chainId, symbol, std::move(rates));
        QApplication::processEvents();
        // A sheet closed a moment ago can still be a child of the host. Skipping overlays that are
        // closing picks the newly opened one, as in tests that open sheets in a loop.
        for (BuyCryptoSheet* candidate : host->findChildren<BuyCryptoSheet*>()) {
            const Overlay* overlay = Overlay::of(candidate);
            if (overlay && !overlay->isClosing()) return candidate;
        }
        // ADD_FAILURE records the failure without leaving the function, which a fatal assertion
        // could not do in one that returns a value.
        ADD_FAILURE() << "no sheet";
        return nullptr;
    }
    /// The purchase page pushed on its own, as the sheet pushes it.
    OnRampScreen* openScreen(double amount = 100, std::optional<QString> currency = std::nullopt)
    {
        // The entry's module step comes first, as the sheet awaits it before pushing.
        await(ScreenRegistry::instance().onRampScreen.load());
        outcome = std::make_shared<Outcome>();
        // Uses parameters instead of captures for the same reason as in openSheet(). Here the
        // route's raw result is kept, since no sheet is present to turn it into an order.
        [](std::shared_ptr<Outcome> state, Navigator* navigator, double amount,
           std::optional<QString> currency) -> QCoro::Task<void> {
            auto pushed = navigator->pushForResult(
                OnRampScreen::route(1, QStringLiteral("ETH"), service(), kAddress, amount, std::move(currency)));
            state->routeResult = co_await std::move(pushed);
            state->finished = true;
        }(outcome, host->navigator(), amount, std::move(currency));
        QApplication::processEvents();
        return screen();
    }
    /// The purchase page on top of the navigator (a page popped earlier may not be deleted yet).
    OnRampScreen* screen() const
    {
        Route* top = host->navigator()->currentRoute();
        return top ? qobject_cast<OnRampScreen*>(top->page()) : nullptr;
    }
    FakeWebView* view() const { return FakeWebView::last().data(); }
    /// The widget page commits and finishes; the bridge script has run after it.
    void loadWidget(OnRampScreen* s, const QString& documentId = QStringLiteral("doc1"))
    {
        // The commit makes the widget's address the current document under documentId, and later
        // posts must name the same id. The loading layer ends some time after finishLoad(), so the
        // helper waits for it.
        view()->commitDocument(s->widgetUri(), documentId);
        view()->finishLoad(true);
        ASSERT_TRUE(spinUntil([&] { return !s->isLoading(); }));
    }
    // documentId says which document the message comes from. The default matches the one
    // loadWidget() commits; a test that commits another page has to pass that page's id.
    void post(const QString& text, const QString& documentId = QStringLiteral("doc1"))
    {
        view()->post(QLatin1String(kChannel), text, documentId);
        QApplication::processEvents();
    }
    static void tap(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QApplication::processEvents();
    }
    static void type(BuyCryptoSheet* sheet, const QString& text)
    {
        sheet->amountEdit()->selectAll();
        // Clears the preset amount with a real key press and then types one character at a time,
        // so the field's filter judges each key against the text kept so far.
        QTest::keyClick(sheet->amountEdit(), Qt::Key_Backspace);
        QTest::keyClicks(sheet->amountEdit(), text);
        QApplication::processEvents();
    }
    static bool shown(QWidget* root, const char* name)
    {
        QWidget* w = root->findChild<QWidget*>(QLatin1String(name));
        // The size is checked too, because a widget that was laid out with no room still counts as
        // visible in Qt.
        return w && w->isVisible() && w->width() > 0 && w->height() > 0;
    }
    static QString valueText(OnRampScreen* s, int row)
    {
        auto* label = s->findChild<StyledLabel*>(QStringLiteral("onRampOrderValue%1").arg(row));
        // An absent row and a hidden one both read as an empty string, so a comparison with
        // expected text fails in either case.
        return label && label->isVisible() ? label->text() : QString();
    }

    std::unique_ptr<OverlayHost> host;
    QWidget* opener = nullptr;
    std::shared_ptr<Outcome> outcome;
    QStringList notices;
};

TEST_F(OnRampPurchaseTest, AmountFieldKeepsDigitsAndTwoDecimalsAndTheButtonFollowsChainAndAmount)
{
    BuyCryptoSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->amountEdit()->text(), QStringLiteral("100"));
    // In "12.345" the third decimal is refused, leaving 12.34. In ".5" the leading dot is refused
    // and the 5 still lands. 0.99 is kept as text but leaves the button off while 1 turns it on,
    // so the lower bound is one unit of the currency.
    const struct {
        const char* typed;
        const char* kept;
        bool enabled;
    } cases[] = {{"12.345", "12.34", true}, {".5", "5", true}, {"0.99", "0.99", false}, {"1", "1", true},
                 {"1a2", "12", true},      {"7.", "7.", true}, {"", "", false}};
    // Typed key by key, each refused key is dropped and the keys after it still count.
    for (const auto& c : cases) {
        type(sheet, QString::fromLatin1(c.typed));
        EXPECT_EQ(sheet->amountEdit()->text(), QLatin1String(c.kept)) << c.typed;
        EXPECT_EQ(sheet->continueButton()->isEnabled(), c.enabled) << c.typed;
    }
    // A whole text (a paste) keeps only its leading match.
    const struct {
        const char* text;
        const char* kept;
    } whole[] = {{".5", ""}, {"1a2", "1"}, {"12.345", "12.34"}, {"007.1.2", "007.1"}, {"5.x9", "5."}};
    // The filter stops at the first character that does not fit instead of skipping it: "1a2"
    // gives "1" here but 12 when typed, and ".5" gives nothing. "007.1.2" keeps its leading zeros
    // and ends before the second dot.
    for (const auto& c : whole) {
        EXPECT_EQ(BuyCryptoSheet::filterAmountText(QString::fromLatin1(c.text)), QLatin1String(c.kept)) << c.text;
    }
    // The last typed case left the field empty, and without an amount the estimate is a dash.
    EXPECT_EQ(sheet->cryptoPreview(), QStringLiteral("— ETH"));
    // Outside the widget's networks nothing goes on, whatever the amount.
    for (int chain : {100, 59144}) {
        // The previous sheet is closed first, so openSheet() finds the one for this chain.
        Overlay::of(sheet)->close();
        QApplication::processEvents();
        sheet = openSheet(chain);
        // 500 is well above the lower bound, so the disabled button can only be due to the chain.
        // The tap then confirms that no page gets pushed.
        type(sheet, QStringLiteral("500"));
        EXPECT_FALSE(sheet->continueButton()->isEnabled()) << chain;
        tap(sheet->continueButton());
        EXPECT_EQ(screen(), nullptr);
    }
}

TEST_F(OnRampPurchaseTest, EstimateUsesReferencePricesAndTheCallersRateForOtherCurrencies)
{
    // 100 USD giving 0.031250 ETH means a reference price of 3200 USD. 0.25 USD would be about
    // 0.000078 ETH, below the smallest amount shown, hence "< 0.0001". 15000 JPY at 150 per dollar
    // is 100 USD again. GBP and CAD have no rate here, so they give a dash. Lower-case "eth" finds
    // the same price but is shown as passed.
    const struct {
        const char* symbol;
        const char* amount;
        const char* currency;
        const char* preview;
        const char* prefix;
    } cases[] = {
        {"ETH", "100", "USD", "≈ 0.031250 ETH", "$"},   {"USDC", "100", "USD", "≈ 100.000000 USDC", "$"},
        {"ETH", "0.25", "USD", "< 0.0001 ETH", "$"},    {"eth", "100", "USD", "≈ 0.031250 eth", "$"},
        {"ETH", "15000", "JPY", "≈ 0.031250 ETH", "¥"}, {"ETH", "100", "GBP", "— ETH", "£"},
        {"ETH", "100", "CAD", "— ETH", "CA$"},
    };
    for (const auto& c : cases) {
        // JPY is the only rate handed over; USD needs none because the reference prices are in
        // dollars.
        BuyCryptoSheet* sheet = openSheet(1, QString::fromUtf8(c.symbol), {{QStringLiteral("JPY"), 150.0}});
        ASSERT_TRUE(sheet);
        type(sheet, QString::fromLatin1(c.amount));
        tap(sheet->findChild<QWidget*>(QStringLiteral("buyCurrency_") + QLatin1String(c.currency)));
        EXPECT_EQ(sheet->selectedCurrency(), QLatin1String(c.currency));
        auto* preview = sheet->findChild<StyledLabel*>(QStringLiteral("buyCryptoPreview"));
        auto* prefix = sheet->findChild<StyledLabel*>(QStringLiteral("buyAmountPrefix"));
        // The expected texts hold characters outside Latin-1, such as the approximation sign, so
        // they are read as UTF-8.
        EXPECT_EQ(preview->text(), QString::fromUtf8(c.preview)) << c.symbol << c.currency;
        EXPECT_EQ(prefix->text(), QString::fromUtf8(c.prefix));
        // Drawn whole, inside the sheet.
        EXPECT_GE(preview->width(), preview->fontMetrics().horizontalAdvance(preview->text()));
        EXPECT_TRUE(sheet->rect().contains(QRect(preview->mapTo(sheet, QPoint()), preview->size())));
        Overlay::of(sheet)->close();
        QApplication::processEvents();
    }
    // A currency without a sign of its own falls back to its code plus a space, which keeps the
    // code apart from the amount.
    EXPECT_EQ(BuyCryptoSheet::currencySymbol(QStringLiteral("CHF")), QStringLiteral("CHF "));
}

TEST_F(OnRampPurchaseTest, ContinueOpensThePageWithTheSheetsValuesAndDoneClosesBothWithTheOrder)
{
    // Chain 8453 has to reach the address as the network name "base", not as a number.
    BuyCryptoSheet* sheet = openSheet(8453);
    type(sheet, QStringLiteral("250.5"));
    tap(sheet->findChild<QWidget*>(QStringLiteral("buyCurrency_EUR")));
    tap(sheet->continueButton());
    ASSERT_TRUE(spinUntil([&] { return screen() != nullptr; }));
    OnRampScreen* s = screen();
    EXPECT_FALSE(Overlay::of(sheet)->isVisible());  // stepped aside for the page
    EXPECT_TRUE(s->isVisible());

    FakeWebView* page = view();
    EXPECT_EQ(page->profile(), WebViewFactory::Profile::ramps);
    EXPECT_EQ(page->channels(), QStringList{QLatin1String(kChannel)});
    EXPECT_TRUE(page->documentScripts().contains(QStringLiteral("transak-bridge")));
    // One load only: opening the page must not fetch the widget twice.
    ASSERT_EQ(page->loads().size(), 1);
    const QUrlQuery query(page->loads().first());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("network")), QStringLiteral("base"));
    // The typed 250.5 is written with two decimals in the address.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("defaultFiatAmount")), QStringLiteral("250.50"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("fiatCurrency")), QStringLiteral("EUR"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("walletAddress")), kAddress);

    EXPECT_TRUE(s->isLoading());
    EXPECT_TRUE(shown(s, "onRampLoading"));
    // The loading layer must stay up until the document has finished, so it is checked on both
    // sides of this call.
    loadWidget(s);
    EXPECT_GE(page->scriptRuns(), 1);
    EXPECT_FALSE(shown(s, "onRampLoading"));

    post(QStringLiteral(R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"id":"ord-1","status":"COMPLETED",
        "cryptoCurrency":"ETH","cryptoAmount":0.0781,"fiatCurrency":"EUR","fiatAmount":250.5}})"));
    ASSERT_TRUE(s->isOrderComplete());
    EXPECT_TRUE(shown(s, "onRampSuccess"));
    EXPECT_TRUE(shown(s, "onRampOrderCard"));
    EXPECT_EQ(valueText(s, 0), QStringLiteral("ord-1"));
    // The card formats fiat with two decimals and crypto with six, so 0.0781 reads 0.078100. The
    // order handed back further down keeps the plain numbers.
    EXPECT_EQ(valueText(s, 1), QStringLiteral("250.50 EUR"));
    EXPECT_EQ(valueText(s, 2), QStringLiteral("0.078100 ETH"));
    EXPECT_EQ(valueText(s, 3), QStringLiteral("COMPLETED"));

    tap(s->findChild<QWidget*>(QStringLiteral("onRampDone")));
    // Done pops the page with the order, the sheet then closes with it, and only after that does
    // the coroutine from openSheet() finish. Waiting on finished covers the whole chain.
    ASSERT_TRUE(spinUntil([&] { return outcome->finished; }));
    ASSERT_TRUE(outcome->order);
    EXPECT_EQ(*outcome->order, TransakOrder("ord-1", "COMPLETED", "ETH", 0.0781, "EUR", 250.5));
    EXPECT_EQ(host->navigator()->depth(), 1);
    EXPECT_TRUE(host->overlays().empty());
}

TEST_F(OnRampPurchaseTest, LeavingThePageAnyWayClosesTheSheetWithNothing)
{
    // Way 0 goes back through the host, way 1 is the widget's own close event, and way 2 is that
    // close event after a completed order. The order is returned by Done alone, so all three must
    // end with an empty one.
    for (int way = 0; way < 3; ++way) {
        BuyCryptoSheet* sheet = openSheet();
        tap(sheet->continueButton());
        ASSERT_TRUE(spinUntil([&] { return screen() != nullptr; }));
        OnRampScreen* s = screen();
        loadWidget(s);
        if (way == 0) {
            EXPECT_TRUE(host->popTop());  // Escape goes to the page, not the hidden sheet
        } else if (way == 1) {
            post(QStringLiteral(R"({"event_id":"TRANSAK_WIDGET_CLOSE"})"));
        } else {
            // A close after the success overlay appeared still returns nothing.
            post(QStringLiteral(R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"id":"x"}})"));
            ASSERT_TRUE(s->isOrderComplete());
            post(QStringLiteral(R"({"event_id":"TRANSAK_WIDGET_CLOSE"})"));
        }
        ASSERT_TRUE(spinUntil([&] { return outcome->finished; })) << way;
        EXPECT_FALSE(outcome->order) << way;
        EXPECT_EQ(host->navigator()->depth(), 1);
        EXPECT_TRUE(host->overlays().empty());
        // Lets the popped page and closed sheet be deleted before the next pass opens new ones.
        drainEvents();
    }
}

// The sheet's overlay destroyed without being closed (its host torn down around it): the wait
// ends with nothing instead of hanging for good.
TEST_F(OnRampPurchaseTest, AnOverlayDestroyedWithoutClosingEndsTheWaitWithNothing)
{
    BuyCryptoSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    Overlay* overlay = Overlay::of(sheet);
    ASSERT_NE(overlay, nullptr);
    // Shows that the wait is still pending, so the later finish can only come from the deletion.
    ASSERT_FALSE(outcome->finished);
    // Deleting the overlay directly skips close(), so no result is ever delivered by the normal
    // path.
    delete overlay;
    ASSERT_TRUE(spinUntil([&] { return outcome->finished; }));
    EXPECT_FALSE(outcome->order.has_value());
}

TEST_F(OnRampPurchaseTest, FailedOrdersOnlyShowANoticeAndUnreadableMessagesAreDropped)
{
    OnRampScreen* s = openScreen();
    loadWidget(s);
    post(QStringLiteral(R"({"event_id":"TRANSAK_ORDER_FAILED","data":{"statusReason":"Card declined"}})"));
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), QStringLiteral("Purchase failed: Card declined"));
    EXPECT_EQ(host->snackBars()->current()->spec().background, WalletSnackBar::specFor(WalletSnackBar::Style::error, {}).background);
    host->snackBars()->clear();
    post(QStringLiteral(R"({"event_id":"TRANSAK_ORDER_FAILED"})"));
    // notices grows when a message is shown, so a size of 2 proves that the second failure was
    // displayed and not merely received.
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }));
    // A failure without data still gets a readable text from a fixed fallback.
    EXPECT_EQ(notices.last(), QStringLiteral("Purchase failed: Payment failed."));

    // Each entry breaks one expectation: text that is not JSON, an array at the root, a number as
    // event_id, an array as data, a number as order id, an unknown event, a number as reason, and
    // no event at all. Wrong types are dropped whole, so a numeric reason does not lead to the
    // fallback notice.
    for (const char* junk : {"not json", "[1,2]", R"({"event_id":5})", R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":[1]})",
                             R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"id":7}})", R"({"event_id":"OTHER"})",
                             R"({"event_id":"TRANSAK_ORDER_FAILED","data":{"statusReason":3}})", R"({"data":{}})"}) {
        post(QString::fromLatin1(junk));
    }
    // Drained first, so a notice that was merely delayed would still be counted by the check
    // below.
    drainEvents();
    EXPECT_EQ(notices.size(), 2);
    EXPECT_FALSE(s->isOrderComplete());
    EXPECT_FALSE(outcome->finished);
    EXPECT_TRUE(s->isVisible());
}

TEST_F(OnRampPurchaseTest, OnlyTheWidgetHostsCommittedPageCanReportAnOrder)
{
    OnRampScreen* s = openScreen();
    loadWidget(s);
    const QString success = QStringLiteral(R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"id":"forged"}})");
    // The purchase navigated to another site: its posts are not the widget's.
    view()->commitDocument(QUrl(QStringLiteral("https://widget.test.evil.example/pay")), QStringLiteral("doc2"));
    // The post carries the id of the page now committed, so it is refused for its address and not
    // for being stale. That host merely begins with the widget's name, which a prefix comparison
    // would accept.
    post(success, QStringLiteral("doc2"));
    EXPECT_FALSE(s->isOrderComplete());
    view()->commitDocument(QUrl(QStringLiteral("http://widget.test/")), QStringLiteral("doc3"));
    // Here the host is the right one but the scheme is http, so scheme and host both have to
    // match.
    post(success, QStringLiteral("doc3"));
    EXPECT_FALSE(s->isOrderComplete());
    // Back on the widget's host, a success without an order shows only the headline.
    view()->commitDocument(QUrl(kWidgetHost + QStringLiteral("/checkout?step=2")), QStringLiteral("doc4"));
    // Path and query may change freely, as they do when the widget moves between its own steps.
    post(QStringLiteral(R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL"})"), QStringLiteral("doc4"));
    ASSERT_TRUE(s->isOrderComplete());
    EXPECT_TRUE(shown(s, "onRampSuccess"));
    EXPECT_FALSE(shown(s, "onRampOrderCard"));
    // A second success replaces it; page text is cut and amounts kept finite.
    post(QStringLiteral(R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"id":"%1","fiatAmount":"1e999","cryptoAmount":2}})")
             .arg(QString(100, u'A')),
         QStringLiteral("doc4"));
    EXPECT_TRUE(shown(s, "onRampOrderCard"));
    EXPECT_EQ(valueText(s, 0), QString(OnRampScreen::maxShownTextLength, u'A'));
    // "1e999" is too large for a double and is shown as zero. The message names no fiat currency,
    // and the row then reads USD.
    EXPECT_EQ(valueText(s, 1), QStringLiteral("0.00 USD"));
    tap(s->findChild<QWidget*>(QStringLiteral("onRampDone")));
    ASSERT_TRUE(spinUntil([&] { return outcome->finished; }));
    // The cut applies to the order that is returned, not just to the label: an id of 100 letters
    // comes back at maxShownTextLength.
    EXPECT_EQ(outcome->routeResult.value<TransakOrder>().id.size(), OnRampScreen::maxShownTextLength);
}

TEST_F(OnRampPurchaseTest, ALoadFailureShowsTheErrorViewAndRetryLoadsTheSameAddress)
{
    OnRampScreen* s = openScreen();
    // The load fails before any document was committed, so the page goes straight from loading to
    // the error view.
    view()->failLoad(QStringLiteral("net::ERR_CONNECTION_REFUSED"));
    QApplication::processEvents();
    EXPECT_TRUE(s->hasError());
    EXPECT_FALSE(s->isLoading());
    EXPECT_TRUE(shown(s, "onRampErrorView"));
    EXPECT_FALSE(shown(s, "onRampLoading"));
    EXPECT_FALSE(shown(s, "onRampPage"));
    auto* text = s->findChild<StyledLabel*>(QStringLiteral("onRampErrorText"));
    EXPECT_EQ(text->text(), QStringLiteral("Failed to load the purchase page.\nnet::ERR_CONNECTION_REFUSED"));
    tap(s->findChild<QWidget*>(QStringLiteral("onRampRetry")));
    EXPECT_FALSE(s->hasError());
    EXPECT_TRUE(shown(s, "onRampLoading"));
    // The fake view records the first load and the retry, so index 0 is the original address and
    // index 1 the repeated one.
    ASSERT_EQ(view()->loads().size(), 2);
    EXPECT_EQ(view()->loads()[0], view()->loads()[1]);
    EXPECT_EQ(view()->loads()[1], s->widgetUri());
    // A retry that succeeds must bring back the page layer that the failure had hidden.
    loadWidget(s);
    EXPECT_TRUE(shown(s, "onRampPage"));
}

TEST_F(OnRampPurchaseTest, NavigationTakesWebPagesAndSendsNewWindowsToTheSystemBrowser)
{
    openScreen();
    FakeWebView* page = view();
    // Main frame and subframe web addresses load in the view, plain http included. Other schemes
    // are refused there. A request for a new window is always answered with false in these cases,
    // because a web address goes to the system browser and "intent" goes nowhere.
    const struct {
        const char* url;
        bool mainFrame;
        bool newWindow;
        bool allowed;
    } cases[] = {
        {"https://widget.test/kyc", true, false, true}, {"http://127.0.0.1:9/", true, false, true},
        {"javascript:alert(1)", true, false, false},    {"about:blank", true, false, false},
        {"file:///etc/passwd", true, false, false},     {"https://frames.example/card", false, false, true},
        {"https://help.example/terms", true, true, false}, {"intent://x", true, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page->requestNavigation(QUrl(QString::fromLatin1(c.url)), c.mainFrame, c.newWindow), c.allowed) << c.url;
    }
    // The launch happens after requestNavigation() has returned, so it is waited for. The drain
    // that follows gives an unwanted second launch time to show up.
    ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty(); }));
    drainEvents();
    // Only the web address reached the system.
    EXPECT_EQ(urlLauncher->launched, QList<QUrl>{QUrl(QStringLiteral("https://help.example/terms"))});
}

TEST_F(OnRampPurchaseTest, Pictures)
{
    // The same path is drawn at three widths: sheet, loading, failure, success without an order,
    // and success with one. Besides the saved pictures, geometry checks catch parts that fall
    // outside the window.
    for (int width : {720, 900, 1280}) {
        host->resize(width, 820);
        BuyCryptoSheet* sheet = openSheet();
        QApplication::processEvents();
        const QImage sheetPicture = savePicture(*host, QStringLiteral("buy_crypto_sheet_%1").arg(width));
        // The sheet's button is drawn in the brand colour inside the window.
        const QRect button(sheet->continueButton()->mapTo(host.get(), QPoint()), sheet->continueButton()->size());
        EXPECT_TRUE(host->rect().contains(button));
        // Sampled a third of the width left of the centre, away from the centred label, and
        // compared with a pixel near the window's corner.
        EXPECT_NE(sheetPicture.pixelColor(button.center() + QPoint(-button.width() / 3, 0)),
                  sheetPicture.pixelColor(QPoint(2, 2)));
        tap(sheet->continueButton());
        ASSERT_TRUE(spinUntil([&] { return screen() != nullptr; }));
        OnRampScreen* s = screen();
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("onramp_screen_loading_%1").arg(width));
        view()->failLoad(QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
        QApplication::processEvents();
        const QImage failed = savePicture(*host, QStringLiteral("onramp_screen_failed_%1").arg(width));
        auto* retry = s->findChild<QWidget*>(QStringLiteral("onRampRetry"));
        EXPECT_TRUE(host->rect().contains(QRect(retry->mapTo(host.get(), QPoint()), retry->size())));
        tap(retry);
        loadWidget(s);
        // This first success has no order. The second one below replaces its content, so both
        // looks come from one page.
        post(QStringLiteral(R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL"})"));
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("onramp_screen_success_no_order_%1").arg(width));
        post(QStringLiteral(R"({"event_id":"TRANSAK_ORDER_SUCCESSFUL","data":{"id":"HX-4169EE-1750000000000-04217",
            "status":"COMPLETED","cryptoCurrency":"ETH","cryptoAmount":0.0312,"fiatCurrency":"USD","fiatAmount":100}})"));
        QApplication::processEvents();
        const QImage success = savePicture(*host, QStringLiteral("onramp_screen_success_%1").arg(width));
        auto* card = s->findChild<QWidget*>(QStringLiteral("onRampOrderCard"));
        const QRect cardBox(card->mapTo(host.get(), QPoint()), card->size());
        EXPECT_TRUE(host->rect().contains(cardBox)) << width;
        auto* status = s->findChild<StyledLabel*>(QStringLiteral("onRampOrderValue3"));
        // The label must be at least as wide as its text, otherwise the status would be cut off.
        EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
        // Both pictures are read at the same point, the card's centre, so a difference there shows
        // that the success layer really covers what was drawn before.
        EXPECT_NE(failed.pixelColor(cardBox.center()), success.pixelColor(cardBox.center()));
        tap(s->findChild<QWidget*>(QStringLiteral("onRampDone")));
        // Each pass has to end fully, because the next openSheet() replaces outcome.
        ASSERT_TRUE(spinUntil([&] { return outcome->finished; }));
        drainEvents();
    }
}

/// The program's own start: the graph and the landed screens as its entry makes them. Each
/// purchase's service comes from the on-ramp state's Transak settings.
class OnRampProgramTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Written before the test builds the graph, so endpoint validation counts as just done and
        // startup need not probe any nodes.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ScreenRegistry::resetForTesting();
        FakeWebView::installFactory();
        // Installed ahead of the graph for the same reason: whatever the providers request while
        // starting meets this client and not the network.
        http = std::make_shared<RefusingHttpClient>();
        HttpClient::install(http);
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
    }
    void TearDown() override
    {
        host.reset();
        spinFor(std::chrono::milliseconds(5));
        // graph is null when a test stops before building it. Otherwise the wallet state is
        // disposed and network work settled while the HTTP client is still installed, and the
        // graph is handed to keepUntilExit() instead of being destroyed here.
        if (graph) {
            graph->walletProvider().dispose();
            settleNetwork();
            keepUntilExit(graph);
        }
        FakeWebView::removeFactory();
        ScreenRegistry::resetForTesting();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        HttpClient::install(nullptr);
        ChainRegistry::resetInstanceForTests();
        UiTest::TearDown();
    }

    std::shared_ptr<RefusingHttpClient> http;
    std::unique_ptr<ProviderGraph> graph;
    std::unique_ptr<OverlayHost> host;
};

TEST_F(OnRampProgramTest, ThePurchasePageIsRegisteredAndBuiltWithTheOnRampStatesTransakSettings)
{
    graph = std::make_unique<ProviderGraph>();
    // The slot is filled only when still empty, and before mount(), so the graph starts with its
    // app lock in place. fillExisting() gets the address of the process-wide instance, which the
    // test does not create itself.
    if (!graph->isFilled(ProviderGraph::Slot::appLock)) {
        graph->fillExisting(ProviderGraph::Slot::appLock, &AppLockService::instance());
    }
    graph->mount();
    // Registration takes the mounted graph, since the screens read their state from its providers.
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ASSERT_TRUE(spinUntil([&] { return !graph->walletProvider().isBootstrapping(); }));
    auto* onRamp = graph->readAs<OnRampProvider>(ProviderGraph::Slot::onRamp);
    ASSERT_NE(onRamp, nullptr);
    // The Transak settings are read from this provider below, so it must have finished
    // initialising first.
    ASSERT_TRUE(spinUntil([&] { return onRamp->isInitialized(); }));
    const ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.onRampScreen.isRegistered());

    host = std::make_unique<OverlayHost>();
    host->setAnimationsEnabled(false);
    host->resize(900, 800);
    host->show();
    auto* opener = new QWidget;
    host->navigator()->push(new Route([opener] { return opener; }));
    QApplication::processEvents();
    // Shared with the coroutine rather than captured by reference: a failed ASSERT can end the
    // test while the sheet is still waiting, and a reference to a local would then dangle.
    auto finished = std::make_shared<bool>(false);
    // Follows openSheet() in passing parameters in place of captures, but takes the service from
    // the on-ramp state instead of the fixed test key.
    [](std::shared_ptr<bool> done, QWidget* context, TransakService service) -> QCoro::Task<void> {
        auto showing = BuyCryptoSheet::show(context, 1, QStringLiteral("Ethereum"), QStringLiteral("ETH"), service, kAddress);
        co_await std::move(showing);
        *done = true;
    }(finished, opener, TransakService(onRamp->transakConfig()));
    QApplication::processEvents();
    auto* sheet = host->findChild<BuyCryptoSheet*>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->continueButton(), Qt::LeftButton, {}, sheet->continueButton()->rect().center());
    // The page is pushed some time after the click, because the registry entry's module step is
    // awaited first.
    ASSERT_TRUE(spinUntil([&] {
        Route* top = host->navigator()->currentRoute();
        return top && qobject_cast<OnRampScreen*>(top->page()) != nullptr;
    }));
    ASSERT_TRUE(FakeWebView::last());
    ASSERT_EQ(FakeWebView::last()->loads().size(), 1);
    const QUrl loaded = FakeWebView::last()->loads().first();
    // The key in the loaded address must equal the provider's, which shows that the settings
    // travelled through sheet and page unchanged.
    EXPECT_EQ(QUrlQuery(loaded).queryItemValue(QStringLiteral("apiKey")), onRamp->transakConfig().apiKey);
    // The address carries the purchase's query, so only its origin is compared with the service's
    // base address.
    EXPECT_EQ(dappOriginOf(loaded), dappOriginOf(TransakService(onRamp->transakConfig()).baseUrl()));
    // Going back from the page also closes the waiting sheet. Waiting for finished then makes sure
    // the coroutine is over before TearDown destroys the host.
    EXPECT_TRUE(host->popTop());
    ASSERT_TRUE(spinUntil([&] { return *finished; }));
}

} // namespace
} // namespace corvane::test
