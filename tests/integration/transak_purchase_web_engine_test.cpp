// The direct purchase in the real web engine: the purchase sheet opens the embedded page on
// a stand-in widget host, whose checkout page posts Transak's events. Only the host's own
// page can report an order; a frame or a page of another origin cannot.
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

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/ui_test.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The last six characters, 169EE7, come back in the partner order id, which the first test expects
// to start with "HX-169EE7-".
const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

ScriptedResponse page(const QByteArray& script, const QByteArray& body = {})
{
    ScriptedResponse response;
    response.body = "<!doctype html><html><head><title>Checkout</title><script>" + script +
                    "</script></head><body style='background:#222;color:#eee'><h1>Stand-in checkout</h1>" + body +
                    "</body></html>";
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return response;
}

// The two fields tell three states apart: sheet still open, ended with an order, and ended with
// nothing.
struct Outcome {
    bool finished = false;
    std::optional<TransakOrder> order;
};

// The fixture runs the purchase from sheet to web page against two local servers. The widget
// server stands in for the checkout host, and elsewhere gives pages of another origin. A test sets
// the checkout page, calls purchase() to get to the OnRampScreen, and then watches what the page's
// messages lead to: the outcome of the sheet, the notices, or the raw messages in delivered. Since
// the page is read when it is requested, checkout must be set before purchase() is called.
class TransakPurchaseWebEngineTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The registry is emptied first, so the purchase screen is the one registered here.
        ScreenRegistry::resetForTesting();
        registerOnRampPurchaseScreen(ScreenRegistry::instance());
        setWidgetHost(widget.url());
        // The handler reads checkout at each request, so a test can change the page after SetUp
        // without a new route.
        widget.route("GET", QStringLiteral("/"), [this](const RecordedRequest&) { return checkout; });
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 800);
        host->show();
        // The opener is the page at the bottom of the stack. A depth of 1 later means that
        // everything above it has been closed.
        opener = new QWidget;
        host->navigator()->push(new Route([this] { return opener; }));
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The host goes first, and the short spin lets events left over from its web page run
        // before hosts and registry are reset.
        host.reset();
        spinFor(20ms);
        FiatRampHosts::reset();
        ScreenRegistry::resetForTesting();
        UiTest::TearDown();
    }
    static void setWidgetHost(const QUrl& url)
    {
        // Only the production widget host is replaced; the other hosts keep their defaults.
        FiatRampHosts hosts;
        hosts.transakWidgetProduction = url;
        FiatRampHosts::setCurrent(hosts);
    }
    static TransakService service()
    {
        TransakConfig config;
        config.apiKey = QStringLiteral("pk_stand_in");
        return TransakService(config);
    }

    /// Opens the sheet, sets the amount and goes on to the page; the page's screen once shown.
    OnRampScreen* purchase(const QString& amount = QStringLiteral("150"))
    {
        // A new outcome for each purchase. It is shared with the coroutine below, which may still
        // be waiting when this method returns.
        outcome = std::make_shared<Outcome>();
        // The state is passed as parameters, not captured: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the end of this
        // statement.
        [](std::shared_ptr<Outcome> state, QWidget* context) -> QCoro::Task<void> {
            auto showing = BuyCryptoSheet::show(context, 1, QStringLiteral("Ethereum"), QStringLiteral("ETH"), service(),
                                                kAddress);
            // Resumes only when the sheet ends. The order is stored before the flag, so a finished
            // outcome is complete.
            state->order = co_await std::move(showing);
            state->finished = true;
        }(outcome, opener);
        QApplication::processEvents();
        auto* sheet = host->findChild<BuyCryptoSheet*>();
        if (!sheet) return nullptr;
        // Selecting the text first makes the typed amount replace whatever the field holds.
        sheet->amountEdit()->selectAll();
        QTest::keyClicks(sheet->amountEdit(), amount);
        QTest::mouseClick(sheet->continueButton(), Qt::LeftButton, {}, sheet->continueButton()->rect().center());
        OnRampScreen* screen = nullptr;
        // The sheet's own steps may put other things on top, so the wait goes on until the current
        // page really is an OnRampScreen. The cast gives null for any other page.
        const bool pushed = spinUntil([&] {
            Route* top = host->navigator()->currentRoute();
            return top && (screen = qobject_cast<OnRampScreen*>(top->page())) != nullptr;
        }, 30000ms);
        if (!pushed) return nullptr;
        // Keeps each message the web view reports from here on, whether or not the screen acts on
        // it. This is how a test can tell an ignored message from a lost one.
        QObject::connect(screen->webView(), &WebView::messageReceived,
                         [this](const WebChannelMessage& m) { delivered.append(m); });
        return screen;
    }
    // The wait also ends on an error, so a failed load returns false at once instead of after 30
    // seconds.
    bool pageReady(OnRampScreen* screen)
    {
        return spinUntil([&] { return !screen->isLoading() || screen->hasError(); }, 30000ms) && !screen->hasError();
    }
    static void tap(QWidget* widget)
    {
        // This leaves only tap(); the calling test goes on with the failure recorded.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QApplication::processEvents();
    }
    QStringList partnerOrderIds() const
    {
        QStringList ids;
        // One entry for each page request, in the order received, so the first and last can be
        // compared across a retry.
        for (const RecordedRequest& r : widget.requestsTo(QStringLiteral("/"))) {
            ids.append(r.query.queryItemValue(QStringLiteral("partnerOrderId")));
        }
        return ids;
    }

    // Two servers on different ports are two origins to the web engine, even on the same machine.
    LocalHttpServer widget;
    LocalHttpServer elsewhere;
    ScriptedResponse checkout = page("");
    std::unique_ptr<OverlayHost> host;
    QWidget* opener = nullptr;
    std::shared_ptr<Outcome> outcome;
    QStringList notices;
    QList<WebChannelMessage> delivered;
};

TEST_F(TransakPurchaseWebEngineTest, TheHostGetsThePurchaseAndASuccessEndsScreenAndSheetWithTheOrder)
{
    // The post waits for load and 50 ms more, so this is the plain case of a message from a page
    // that is fully up.
    checkout = page(R"JS(
      window.addEventListener('load', function () {
        setTimeout(function () {
          window.postMessage({ event_id: 'TRANSAK_ORDER_SUCCESSFUL', data: { id: 'ord-77', status: 'COMPLETED',
            cryptoCurrency: 'ETH', cryptoAmount: '0.0468', fiatCurrency: 'USD', fiatAmount: 150 } }, '*');
        }, 50);
      });)JS");
    OnRampScreen* screen = purchase();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(spinUntil([&] { return screen->isOrderComplete(); }, 30000ms));
    const QList<RecordedRequest> requests = widget.requestsTo(QStringLiteral("/"));
    // Exactly one request: opening the purchase must not load the page twice.
    ASSERT_EQ(requests.size(), 1);
    const QUrlQuery& query = requests.first().query;
    EXPECT_EQ(query.queryItemValue(QStringLiteral("apiKey")), QStringLiteral("pk_stand_in"));
    // The sheet was given "150" and the page gets it with two decimals.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("defaultFiatAmount")), QStringLiteral("150.00"));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("partnerOrderId")).startsWith(QStringLiteral("HX-169EE7-")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("cryptoCurrencyCode")), QStringLiteral("ETH"));

    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("onRampSuccess"))->isVisible());
    savePicture(*host, QStringLiteral("onramp_screen_engine_success"));
    tap(screen->findChild<QWidget*>(QStringLiteral("onRampDone")));
    // The order reaches the caller only after the done button is pressed, not when the success
    // message arrives.
    ASSERT_TRUE(spinUntil([&] { return outcome->finished; }));
    ASSERT_TRUE(outcome->order);
    // The page sent the crypto amount as text and the fiat amount as a number; both must arrive as
    // numbers.
    EXPECT_EQ(*outcome->order, TransakOrder("ord-77", "COMPLETED", "ETH", 0.0468, "USD", 150));
    // Both the screen and the sheet are gone, leaving only the opener.
    EXPECT_EQ(host->navigator()->depth(), 1);
    EXPECT_TRUE(host->overlays().empty());
}

TEST_F(TransakPurchaseWebEngineTest, AFailedOrderShowsTheRedNoticeAndAnEarlyPostStillArrives)
{
    // Posted while the document is still being parsed, long before the channel is connected.
    checkout = page(R"JS(
      window.postMessage({ event_id: 'TRANSAK_ORDER_FAILED', data: { statusReason: 'Card declined' } }, '*');)JS");
    OnRampScreen* screen = purchase();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }, 30000ms));
    EXPECT_EQ(notices.first(), QStringLiteral("Purchase failed: Card declined"));
    // Compares with the error style's own colour, so the check holds if the palette changes.
    EXPECT_EQ(host->snackBars()->current()->spec().background,
              WalletSnackBar::specFor(WalletSnackBar::Style::error, {}).background);
    // A failed order is not a failed page: the page finishes loading, and the purchase stays open
    // with no result.
    EXPECT_TRUE(pageReady(screen));
    EXPECT_FALSE(screen->isOrderComplete());
    EXPECT_FALSE(outcome->finished);
}

TEST_F(TransakPurchaseWebEngineTest, AForgedSuccessFromAFrameOrAnotherOriginDoesNothing)
{
    const QByteArray frame = elsewhere.url(QStringLiteral("/frame")).toString().toUtf8();
    const QByteArray away = elsewhere.url(QStringLiteral("/away")).toString().toUtf8();
    // Runs inside the iframe and posts to the page around it, so the event carries the origin of
    // the second server.
    elsewhere.route("GET", QStringLiteral("/frame"), page(R"JS(
      parent.postMessage({ event_id: 'TRANSAK_ORDER_SUCCESSFUL', data: { id: 'forged-frame' } }, '*');)JS"));
    // The navigated page posts through its own listener and straight into the channel.
    elsewhere.route("GET", QStringLiteral("/away"), page(R"JS(
      window.postMessage({ event_id: 'TRANSAK_ORDER_SUCCESSFUL', data: { id: 'forged-window' } }, '*');
      window.addEventListener('load', function () {
        TransakFlutter.postMessage(JSON.stringify({ event_id: 'TRANSAK_ORDER_SUCCESSFUL', data: { id: 'forged-direct' } }));
      });)JS"));
    // When the frame's post has gone by, the real page says so through the channel.
    checkout = page(R"JS(
      window.addEventListener('message', function (event) {
        if (event.origin === location.origin) return;
        TransakFlutter.postMessage(JSON.stringify({ event_id: 'TRANSAK_ORDER_FAILED', data: { statusReason: 'frame posted' } }));
        setTimeout(function () { location.href = ')JS" + away + R"JS('; }, 20);
      });)JS", "<iframe src='" + frame + "'></iframe>");

    OnRampScreen* screen = purchase();
    ASSERT_TRUE(screen);
    // This notice comes from the real page once it has seen the frame's post, so the checks after
    // it are not made too early.
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }, 30000ms));
    EXPECT_EQ(notices.first(), QStringLiteral("Purchase failed: frame posted"));
    EXPECT_FALSE(screen->isOrderComplete());

    // The page elsewhere reaches the channel, and is still not taken as the widget.
    ASSERT_TRUE(spinUntil([&] {
        // Waiting for this message proves that it did come through the channel. Without that, the
        // checks below would also pass if it had never been sent.
        return std::any_of(delivered.begin(), delivered.end(),
                           [](const WebChannelMessage& m) { return m.text.contains(QLatin1String("forged-direct")); });
    }, 30000ms));
    // The window post on the other page was not forwarded to the channel at all, unlike the direct
    // one.
    for (const WebChannelMessage& m : delivered) EXPECT_FALSE(m.text.contains(QLatin1String("forged-window")));
    EXPECT_FALSE(screen->isOrderComplete());
    // Still the one notice from the real page, so neither forged message led to another.
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(TransakPurchaseWebEngineTest, ADeadHostShowsTheEnginesTextAndRetrySendsTheSameOrderId)
{
    // The route captures this flag by reference, so changing it later changes the server's answer
    // without a new route.
    bool failing = true;
    // The route from SetUp is removed first, so the one below answers for the page.
    widget.clearRoutes();
    widget.route("GET", QStringLiteral("/"), [&](const RecordedRequest&) {
        ScriptedResponse response = checkout;
        response.dropConnection = failing;
        return response;
    });
    // This succeeds even with a dead host, because purchase() waits for the screen to be pushed
    // and not for its page to load.
    OnRampScreen* screen = purchase();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(spinUntil([&] { return screen->hasError(); }, 30000ms));
    const QString prefix = QStringLiteral("Failed to load the purchase page.\n");
    EXPECT_TRUE(screen->errorText().startsWith(prefix));
    EXPECT_GT(screen->errorText().size(), prefix.size());  // the engine's own description follows
    auto* text = screen->findChild<StyledLabel*>(QStringLiteral("onRampErrorText"));
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), screen->errorText());
    savePicture(*host, QStringLiteral("onramp_screen_engine_failed"));

    // Must change before the tap, as the retry sends its request from there.
    failing = false;
    tap(screen->findChild<QWidget*>(QStringLiteral("onRampRetry")));
    ASSERT_TRUE(pageReady(screen));
    const QStringList ids = partnerOrderIds();
    // The first id is from a dropped request and the last from the one that worked. The number of
    // failed attempts is left open, so at least two are asked for.
    ASSERT_GE(ids.size(), 2);
    EXPECT_EQ(ids.first(), ids.last());
    EXPECT_FALSE(ids.first().isEmpty());
}

TEST_F(TransakPurchaseWebEngineTest, AHostThatIsNotThereGivesTheLoadFailure)
{
    // The inner block ends the server's life but keeps its port number, which gives an address
    // where a server was just closed.
    quint16 closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    // Replaces the host set in SetUp, and has to come before purchase() loads the page.
    setWidgetHost(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    OnRampScreen* screen = purchase();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(spinUntil([&] { return screen->hasError(); }, 30000ms));
    EXPECT_TRUE(screen->errorText().startsWith(QStringLiteral("Failed to load the purchase page.\n")));
    EXPECT_GT(screen->errorText().size(), QStringLiteral("Failed to load the purchase page.\n").size());
}

TEST_F(TransakPurchaseWebEngineTest, AWidgetCloseEndsTheSheetWithNothing)
{
    // The close event carries no data, so it has to be handled without any order fields.
    checkout = page(R"JS(
      window.addEventListener('load', function () {
        setTimeout(function () { window.postMessage({ event_id: 'TRANSAK_WIDGET_CLOSE' }, '*'); }, 50);
      });)JS");
    OnRampScreen* screen = purchase();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(spinUntil([&] { return outcome->finished; }, 30000ms));
    // The sheet has ended but there is no order, which the finished flag tells apart from a sheet
    // still open.
    EXPECT_FALSE(outcome->order);
    EXPECT_EQ(host->navigator()->depth(), 1);
    EXPECT_TRUE(host->overlays().empty());
}

} // namespace
} // namespace corvane::test
