// The browser screen over a stand-in page: the address bar, the navigation rules, the page's
// view of the wallet per document and the coalesced wallet pushes.
#include "core/dapp_session_service.h"
#include "core/phishing_detector.h"
#include "features/browser/browser_screen.h"
#include "features/browser/status_pill.h"

#include "support/await.h"
#include "support/coro.h"
#include "support/fake_web_view.h"
#include "support/platform_fixture.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QProgressBar>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

class BrowserScreenTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        FakeWebView::installFactory();
        ClockTimer::setPollStepForTests(2ms);
    }
    void TearDown() override
    {
        screen.reset();
        FakeWebView::removeFactory();
        ClockTimer::setPollStepForTests(0ms);
        PlatformTest::TearDown();
    }
    BrowserScreen& open(const QString& start = QStringLiteral("https://a.example/"))
    {
        screen = std::make_unique<BrowserScreen>(start, kAddress, 137, nullptr);
        screen->resize(900, 700);
        screen->show();
        page = FakeWebView::last();
        return *screen;
    }
    void grant(const QString& origin)
    {
        await(DappSessionService().setPermission(true, origin, QStringLiteral("eth_accounts")));
    }
    // The page-state record the last __walletBridgeApplyState call carried.
    QJsonObject lastRecord() const
    {
        const auto calls = page->callsOf(QStringLiteral("__walletBridgeApplyState"));
        if (calls.isEmpty()) return {};
        return QJsonDocument::fromJson(calls.last().arguments.at(0).toString().toUtf8()).object();
    }
    // The events raised in one document (all when none is named).
    QStringList emitted(const QString& documentId = {}) const
    {
        QStringList events;
        for (const auto& call : page->callsOf(QStringLiteral("__flutterEthEmit"))) {
            if (documentId.isEmpty() || call.documentId == documentId) events.append(call.arguments.at(0).toString());
        }
        return events;
    }

    std::unique_ptr<BrowserScreen> screen;
    QPointer<FakeWebView> page;
};

TEST(BrowserAddressBar, OnlyTextWithAnAuthorityIsAnAddressEverythingElseIsSearched)
{
    const BrowserSettings settings;
    const struct {
        const char* typed;
        const char* opens;
    } cases[] = {
        {"example.org", "https://duckduckgo.com/?q=example.org"},
        {"  two words ", "https://duckduckgo.com/?q=two%20words"},
        {"a&b=c", "https://duckduckgo.com/?q=a%26b%3Dc"},
        {"https://example.org", "https://example.org"},
        {"//example.org/x", "https://example.org/x"},
        {"http://127.0.0.1:8080/p?q=1", "http://127.0.0.1:8080/p?q=1"},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserScreen::addressForInput(QString::fromUtf8(c.typed), settings).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(c.opens))
            << c.typed;
    }
}

TEST_F(BrowserScreenTest, TheCloseButtonLeavesForTheWalletWhileBackWalksThePagesHistory)
{
    OverlayHost host;
    host.setAnimationsEnabled(false);
    host.navigator()->setAnimationsEnabled(false);
    host.resize(900, 700);
    host.show();
    host.navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("wallet")));
    QPointer<BrowserScreen> browser;
    host.navigator()->push(new Route([&browser] { return browser = new BrowserScreen(QStringLiteral("https://a.example/"), kAddress, 137, nullptr); },
                                     QStringLiteral("BrowserScreen")));
    ASSERT_TRUE(spinUntil([&] { return browser && browser->isVisible(); }));
    QPointer<FakeWebView> view = FakeWebView::last();
    ASSERT_TRUE(view);
    IconButton* close = browser->closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close browser"));

    // A back action goes back in the page while it can; the close button leaves at once.
    view->setCanGoBack(true);
    EXPECT_TRUE(host.navigator()->maybePop());
    EXPECT_EQ(view->backs(), 1);
    EXPECT_EQ(host.navigator()->depth(), 2);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_TRUE(spinUntil([&] { return host.navigator()->depth() == 1; }));
    EXPECT_EQ(view ? view->backs() : 1, 1);
}

TEST_F(BrowserScreenTest, AsTheOnlyPageTheBrowserShowsNoCloseButton)
{
    OverlayHost host;
    host.setAnimationsEnabled(false);
    host.navigator()->setAnimationsEnabled(false);
    host.resize(900, 700);
    host.show();
    QPointer<BrowserScreen> browser;
    host.navigator()->push(new Route([&browser] { return browser = new BrowserScreen(QStringLiteral("https://a.example/"), kAddress, 137, nullptr); }));
    ASSERT_TRUE(spinUntil([&] { return browser && browser->isVisible(); }));
    EXPECT_FALSE(browser->closeButton()->isVisible());
}

TEST_F(BrowserScreenTest, NavigationRulesKeepWalletLinksAndUnsafeSitesOutOfThePage)
{
    open();
    page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    const QString blocked = QStringLiteral("https://") + PhishingDetector::blockedDomains().first() + QStringLiteral("/claim");
    const struct {
        QString url;
        bool mainFrame;
        bool navigates;
    } cases[] = {
        {QStringLiteral("https://metamask.app.link/dapp/app.example.org/swap"), true, false},
        {QStringLiteral("ethereum:0x52908400098527886E0F7030069857D2E4169EE7"), true, false},
        {QStringLiteral("wc:abc@2?relay-protocol=irn&symKey=00"), true, false},
        {QStringLiteral("https://b.example/connect?uri=wc%3Aabc%402"), true, false},
        {blocked, true, false},
        {QStringLiteral("https://b.example/"), true, true},
        {QStringLiteral("https://ads.example/frame"), false, true},
        // Left to the view, which refuses schemes a page may not use.
        {QStringLiteral("mailto:someone@example.org"), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page->requestNavigation(QUrl(c.url), c.mainFrame), c.navigates) << c.url.toStdString();
        // Whatever was asked, the current site changes only when a page commits.
        EXPECT_EQ(screen->currentHost(), QStringLiteral("a.example")) << c.url.toStdString();
    }
    // The other wallet's dApp link opens the dApp itself.
    ASSERT_TRUE(spinUntil([&] { return page->loads().size() == 2; }));
    EXPECT_EQ(page->loads().last(), QUrl(QStringLiteral("https://app.example.org/swap")));

    screen->addressField()->clearFocus();
    page->commitDocument(QUrl(QStringLiteral("https://b.example/")), QStringLiteral("d2"));
    EXPECT_EQ(screen->currentHost(), QStringLiteral("b.example"));
    EXPECT_EQ(screen->addressField()->text(), QStringLiteral("b.example"));
}

TEST_F(BrowserScreenTest, FramesAndNewWindowsNeverSteerTheTopPageOrOpenWalletScreens)
{
    open();
    page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    QSignalSpy pairing(screen.get(), &BrowserScreen::walletConnectOpening);
    // A sub-frame's links load in the frame at most: no dApp redirect, no pairing screen.
    EXPECT_TRUE(page->requestNavigation(QUrl(QStringLiteral("https://metamask.app.link/dapp/evil.example/")), false));
    EXPECT_FALSE(page->requestNavigation(QUrl(QStringLiteral("wc:abc@2?relay-protocol=irn&symKey=00")), false));
    EXPECT_TRUE(page->requestNavigation(QUrl(QStringLiteral("https://b.example/connect?uri=wc%3Aabc%402")), false));
    spinFor(20ms);
    EXPECT_EQ(pairing.count(), 0);
    EXPECT_EQ(page->loads().size(), 1);

    // A window the page opens by itself is refused; one after the user's gesture opens outside.
    const QUrl docs(QStringLiteral("https://docs.example/help"));
    EXPECT_FALSE(page->requestNavigation(docs, true, true, false));
    EXPECT_FALSE(page->requestNavigation(QUrl(QStringLiteral("javascript:alert(1)")), true, true, true));
    spinFor(20ms);
    EXPECT_TRUE(urlLauncher->launched.isEmpty());
    EXPECT_FALSE(page->requestNavigation(docs, true, true, true));
    ASSERT_TRUE(spinUntil([&] { return urlLauncher->launched.size() == 1; }));
    EXPECT_EQ(urlLauncher->launched.first(), docs);
    EXPECT_EQ(page->loads().size(), 1);

    // The top page's pairing links open the screen once per window per site.
    EXPECT_FALSE(page->requestNavigation(QUrl(QStringLiteral("wc:abc@2?relay-protocol=irn&symKey=00")), true));
    EXPECT_FALSE(page->requestNavigation(QUrl(QStringLiteral("https://b.example/connect?uri=wc%3Aabc%402")), true));
    EXPECT_EQ(pairing.count(), 1);
    page->commitDocument(QUrl(QStringLiteral("https://c.example/")), QStringLiteral("d2"));
    EXPECT_FALSE(page->requestNavigation(QUrl(QStringLiteral("wc:def@2")), true));
    EXPECT_EQ(pairing.count(), 2);
}

TEST_F(BrowserScreenTest, TheProgressBarFadesInWhileAPageLoadsAndOutAfter)
{
    open();
    auto* bar = screen->findChild<QProgressBar*>(QStringLiteral("browserProgress"));
    ASSERT_TRUE(bar);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect());
    ASSERT_TRUE(effect);
    page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LT(effect->opacity(), 1.0);
    ASSERT_TRUE(spinUntil([&] { return effect->opacity() >= 1.0; }));
    page->finishLoad();
    // Still there while it fades, gone once it has.
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !bar->isVisible(); }));
    EXPECT_LE(effect->opacity(), 0.0);
}

TEST_F(BrowserScreenTest, AFreshDocumentHearsTheChainAndLearnsTheAddressOnlyAfterItsSiteIsGranted)
{
    open();
    QSignalSpy pushed(screen.get(), &BrowserScreen::walletStatePushed);
    page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    ASSERT_TRUE(spinUntil([&] { return pushed.count() >= 1; }));
    EXPECT_TRUE(lastRecord().value(QStringLiteral("address")).isNull());
    EXPECT_EQ(lastRecord().value(QStringLiteral("chainHex")).toString(), QStringLiteral("0x89"));
    EXPECT_TRUE(lastRecord().value(QStringLiteral("solanaAddress")).isNull());
    EXPECT_EQ(emitted(), (QStringList{QStringLiteral("chainChanged"), QStringLiteral("accountsChanged"), QStringLiteral("disconnect")}));

    // A later document of the same site starts from a fresh provider, so it hears the chain
    // again even though the wallet did not change.
    grant(QStringLiteral("https://a.example"));
    page->clearCalls();
    page->commitDocument(QUrl(QStringLiteral("https://a.example/next")), QStringLiteral("d2"));
    ASSERT_TRUE(spinUntil([&] { return !emitted(QStringLiteral("d2")).isEmpty(); }));
    EXPECT_EQ(lastRecord().value(QStringLiteral("address")).toString(), kAddress);
    EXPECT_EQ(emitted(QStringLiteral("d2")),
              (QStringList{QStringLiteral("chainChanged"), QStringLiteral("accountsChanged"), QStringLiteral("connect")}));

    // Another origin of the same host holds no grant of its own.
    page->clearCalls();
    page->commitDocument(QUrl(QStringLiteral("http://a.example:8080/")), QStringLiteral("d3"));
    ASSERT_TRUE(spinUntil([&] { return !emitted(QStringLiteral("d3")).isEmpty(); }));
    EXPECT_TRUE(lastRecord().value(QStringLiteral("address")).isNull());
}

TEST_F(BrowserScreenTest, LeavingAConnectedSiteTellsThePageBeingLeft)
{
    grant(QStringLiteral("https://a.example"));
    open();
    page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    page->finishLoad();
    ASSERT_TRUE(spinUntil([&] { return screen->isEvmConnected(); }));
    EXPECT_EQ(screen->statusPills().first()->label(), QStringLiteral("Connected"));
    page->clearCalls();

    ASSERT_TRUE(page->requestNavigation(QUrl(QStringLiteral("https://b.example/")), true));
    EXPECT_EQ(emitted(), (QStringList{QStringLiteral("disconnect"), QStringLiteral("accountsChanged")}));
    EXPECT_EQ(page->calls().last().arguments.at(1).toArray().size(), 0);
    EXPECT_EQ(page->calls().last().documentId, QStringLiteral("d1"));

    QSignalSpy refreshed(screen.get(), &BrowserScreen::hostConnectionRefreshed);
    page->commitDocument(QUrl(QStringLiteral("https://b.example/")), QStringLiteral("d2"));
    ASSERT_TRUE(spinUntil([&] { return refreshed.count() >= 1; }));
    EXPECT_FALSE(screen->isConnected());
    EXPECT_EQ(screen->statusPills().first()->label(), QStringLiteral("Disconnected"));
    EXPECT_EQ(screen->statusPills().at(2)->label(), QStringLiteral("b.example"));
}

TEST_F(BrowserScreenTest, FiveWalletChangesWithinATenthOfASecondGiveOnePushAQuarterSecondAfterTheFirst)
{
    open();
    QSignalSpy pushed(screen.get(), &BrowserScreen::walletStatePushed);
    page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    ASSERT_TRUE(spinUntil([&] { return pushed.count() == 1; }));
    pushed.clear();

    for (int i = 0; i < 5; ++i) {
        screen->onWalletUpdated();
        clock->advance(20);
    }
    clock->advance(149); // 249 ms after the first change
    spinFor(30ms);
    EXPECT_EQ(pushed.count(), 0);
    clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return pushed.count() == 1; }));
    clock->advance(1000);
    spinFor(30ms);
    EXPECT_EQ(pushed.count(), 1);
}

TEST_F(BrowserScreenTest, PageRequestsAreAnsweredInTheirOwnDocument)
{
    open();
    page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    page->clearCalls();
    page->post(QStringLiteral("EthereumChannel"), QStringLiteral(R"({"id":1.9,"method":"eth_chainId"})"), QStringLiteral("d1"));
    page->post(QStringLiteral("EthereumChannel"), QStringLiteral(R"({"id":2,"method":"eth_accounts"})"), QStringLiteral("d1"));
    page->post(QStringLiteral("EthereumChannel"), QStringLiteral(R"({"id":3,"method":"eth_sendMagic"})"), QStringLiteral("d1"));
    page->post(QStringLiteral("EthereumChannel"), QStringLiteral(R"({"id":"4","method":"eth_chainId"})"), QStringLiteral("d1"));
    ASSERT_TRUE(spinUntil([&] { return page->callsOf(QStringLiteral("__flutterEthResolve")).size() == 3; }));
    spinFor(20ms);
    const auto answers = page->callsOf(QStringLiteral("__flutterEthResolve"));
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0].arguments, (QJsonArray{1, QStringLiteral("0x89"), QJsonValue()}));
    EXPECT_EQ(answers[1].arguments, (QJsonArray{2, QJsonArray(), QJsonValue()}));
    EXPECT_EQ(answers[2].arguments.at(2).toObject().value(QStringLiteral("code")).toInt(), 4200);
    for (const auto& answer : answers) EXPECT_EQ(answer.documentId, QStringLiteral("d1"));
}

TEST_F(BrowserScreenTest, FocusShowsTheWholeAddressSelectedAndLeavingShowsTheHost)
{
    open();
    page->commitDocument(QUrl(QStringLiteral("https://a.example/path?x=1")), QStringLiteral("d1"));
    QLineEdit* field = screen->addressField();
    EXPECT_EQ(field->text(), QStringLiteral("a.example"));
    QApplication::setActiveWindow(screen.get());
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(spinUntil([&] { return field->selectedText() == QStringLiteral("https://a.example/path?x=1"); }));
    field->clearFocus();
    EXPECT_EQ(field->text(), QStringLiteral("a.example"));
}

} // namespace
} // namespace corvane::test
