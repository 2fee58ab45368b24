// The real engine on local pages: the module loads with the first view, the page bridge takes
// posts only from the current main-frame document of the committed origin, answers reach only
// their own document, and the page providers behave as pages expect.
#include "features/browser/browser_page_protocol.h"
#include "features/browser/browser_screen.h"
#include "platform/web_view.h"

#include "support/await.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Looks for the engine's library by name among the files mapped into this process, so it notices
// the library whichever code brought it in. It answers false as well when the map cannot be
// opened, so a false alone does not prove the engine absent.
bool engineInMaps()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

// The body goes in unescaped, so a test can pass scripts and frames as markup. Scripts in it run
// while the page is parsed, before its load event.
ScriptedResponse html(const QByteArray& body)
{
    ScriptedResponse response;
    response.body = "<!doctype html><html><head><title>Page</title></head><body>" + body + "</body></html>";
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return response;
}

// Each test gets its own server, view and message list. Posts from the page arrive through the
// signal while the event loop spins and pile up in the list in order of arrival; tests wait on
// that list or on the server's request log.
class WebEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The map has to be read before the view is created, since creating it brings the engine
        // in. Once the engine counts as loaded, later set-ups skip the reading and leave the first
        // result alone.
        const bool loadedBefore = WebViewFactory::isEngineLoaded();
        if (!loadedBefore) engineWasAbsent = !engineInMaps();
        view = WebViewFactory::create(WebViewFactory::Profile::browser);
        ASSERT_TRUE(view);
        // The channels are added before any test loads a page, so even a script at the top of the
        // first document can post to them.
        view->addChannel(browser::kEthereumChannel);
        view->addChannel(browser::kWalletBridgeChannel);
        view->addChannel(browser::kWalletConnectChannel);
        QObject::connect(view.get(), &WebView::messageReceived, [this](const WebChannelMessage& m) { messages.append(m); });
        // The view is really shown, not just created: the click test waits for animation frames,
        // which engines hold back for hidden pages, and aims at the middle of this area.
        view->widget()->resize(800, 600);
        view->widget()->show();
    }
    void TearDown() override
    {
        // The connection made in SetUp captures this fixture and appends to its list, so the view
        // goes first, while the list and the server still exist.
        view.reset();
        spinFor(20ms);
    }
    QString base(const char* host) const { return QStringLiteral("http://%1:%2").arg(QLatin1String(host)).arg(server.port()); }
    bool loadAndWait(const QString& address)
    {
        // The spy is in place before the load starts, so a quick finish is not missed. The result
        // says that loading finished within 30 seconds; the signal's own arguments are not looked
        // at.
        QSignalSpy finished(view.get(), &WebView::loadFinished);
        view->load(QUrl(address));
        return finished.wait(30000);
    }
    // Returns the first match as a pointer into the list. A later append or clear can leave it
    // dangling, so use it before the event loop runs again, or copy the field that is needed.
    const WebChannelMessage* messageWith(const QString& text) const
    {
        for (const WebChannelMessage& m : messages) {
            if (m.text == text) return &m;
        }
        return nullptr;
    }
    // A message that is already in the list satisfies this at once. A test that waits twice for
    // the same text has to clear the list in between.
    bool waitFor(const QString& text) { return spinUntil([&] { return messageWith(text) != nullptr; }, 30000ms); }
    QStringList texts() const
    {
        QStringList all;
        for (const WebChannelMessage& m : messages) all.append(m.text);
        return all;
    }
    // Text that is not a JSON object, such as "first:0x89", gives an empty object, so looking up a
    // field in it finds nothing. Plain posts and wallet requests can therefore be searched in the
    // same list.
    static QJsonObject json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

    // Static because each test gets a new fixture object, while the engine can be seen entering
    // the process only once.
    static inline bool engineWasAbsent = false;
    LocalHttpServer server;
    std::unique_ptr<WebView> view;
    QList<WebChannelMessage> messages;
};

// The flag comes from a set-up that ran before the engine was loaded, so the order among the tests
// of this fixture does not matter. If something else in the process loaded the engine earlier, the
// flag would stay false and the test would fail.
TEST_F(WebEngineTest, TheEngineEntersTheProcessOnlyWithTheFirstView)
{
    // Nothing before this test made a view, and the engine was not mapped until then.
    EXPECT_TRUE(engineWasAbsent);
    EXPECT_TRUE(WebViewFactory::isEngineLoaded());
    EXPECT_TRUE(engineInMaps());
}

TEST_F(WebEngineTest, EarlyPostsArriveInOrderAndAFramesNeverDo)
{
    const QString frame = base("localhost") + QStringLiteral("/frame");
    // "done" is posted by the top page when its frame has loaded. The frame's inline script has
    // run by then, so its attempts to post were made before the test starts to judge the list.
    server.route("GET", QStringLiteral("/channels"),
                 html("<script>EthereumChannel.postMessage('early-1');EthereumChannel.postMessage('early-2');"
                      "WalletBridge.postMessage('early-3');</script>"
                      "<iframe src='" + frame.toUtf8() + "' onload=\"EthereumChannel.postMessage('done')\"></iframe>"));
    // The frame tries three ways in: its own channel object, a hand-made bridge event, and the
    // parent's channel. The parent is on another host, so touching its property throws, and the
    // catch reports "parent=blocked". The frame reports by fetch, since its posts are expected not
    // to arrive.
    server.route("GET", QStringLiteral("/frame"),
                 html("<script>"
                      "fetch('/report?channel=' + typeof window.EthereumChannel);"
                      "try { window.dispatchEvent(new CustomEvent('corvane:post', {detail: JSON.stringify({c: "
                      "'EthereumChannel', t: 'forged'})})); } catch (e) {}"
                      "try { parent.EthereumChannel.postMessage('from-frame'); } catch (e) { fetch('/report?parent=blocked'); }"
                      "</script>"));
    server.route("GET", QStringLiteral("/report"), ScriptedResponse::text("ok"));

    ASSERT_TRUE(loadAndWait(base("127.0.0.1") + QStringLiteral("/channels")));
    ASSERT_TRUE(waitFor(QStringLiteral("done")));
    ASSERT_TRUE(spinUntil([&] { return server.requestsTo(QStringLiteral("/report")).size() == 2; }, 30000ms));
    spinFor(50ms);
    // Comparing the whole list checks the order and also catches any extra entry, such as "forged"
    // or "from-frame". The short spin before it gives a late one time to show up.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("early-1"), QStringLiteral("early-2"), QStringLiteral("early-3"),
                                    QStringLiteral("done")}));
    for (const WebChannelMessage& m : messages) {
        EXPECT_EQ(m.documentId, view->currentDocumentId());
        EXPECT_EQ(m.origin, base("127.0.0.1"));
    }
    // Index 2 is "early-3", the one post the page makes through the other channel.
    EXPECT_EQ(messages[2].channel, browser::kWalletBridgeChannel);
    QStringList reports;
    for (const RecordedRequest& r : server.requestsTo(QStringLiteral("/report"))) reports.append(r.query.toString());
    // The two fetches may reach the server in either order, so they are sorted before comparing.
    reports.sort();
    EXPECT_EQ(reports, (QStringList{QStringLiteral("channel=undefined"), QStringLiteral("parent=blocked")}));
}

TEST_F(WebEngineTest, APostJustBeforeLeavingIsNeverTakenAsTheNextSites)
{
    const QString next = base("localhost") + QStringLiteral("/arrive");
    server.route("GET", QStringLiteral("/leave"),
                 html("<script>window.addEventListener('load', function () { EthereumChannel.postMessage('bye');"
                      "location.href = '" + next.toUtf8() + "'; });</script>"));
    server.route("GET", QStringLiteral("/arrive"), html("<script>EthereumChannel.postMessage('arrived');</script>"));
    // This page leaves as soon as it has loaded, so the test waits for the second page's own post
    // rather than for a load to finish.
    view->load(QUrl(base("127.0.0.1") + QStringLiteral("/leave")));
    ASSERT_TRUE(waitFor(QStringLiteral("arrived")));
    const WebChannelMessage* arrived = messageWith(QStringLiteral("arrived"));
    EXPECT_EQ(arrived->origin, base("localhost"));
    // "bye" may be lost on the way out, and the test accepts that. If it does arrive, it must
    // carry the origin and document it was sent from.
    for (const WebChannelMessage& m : messages) {
        if (m.text == QLatin1String("bye")) {
            EXPECT_EQ(m.origin, base("127.0.0.1"));
            EXPECT_NE(m.documentId, arrived->documentId);
        }
    }
    EXPECT_EQ(view->url(), QUrl(next));
}

// The same address is loaded twice, so origin and address are equal and only the document id tells
// the two pages apart. Both define the probe function, so a misdirected answer would be posted
// back as "probe:old".
TEST_F(WebEngineTest, AnAnswerForAnOldDocumentNeverReachesTheNewOne)
{
    server.route("GET", QStringLiteral("/probe"),
                 html("<script>window.__probe = function (x) { EthereumChannel.postMessage('probe:' + x); };"
                      "EthereumChannel.postMessage('ready');</script>"));
    ASSERT_TRUE(loadAndWait(base("127.0.0.1") + QStringLiteral("/probe")));
    ASSERT_TRUE(waitFor(QStringLiteral("ready")));
    const QString oldDocument = messageWith(QStringLiteral("ready"))->documentId;
    // Without this the next wait would be met by the first page's "ready". The old id was copied
    // out above, so clearing the list does not touch it.
    messages.clear();
    ASSERT_TRUE(loadAndWait(base("127.0.0.1") + QStringLiteral("/probe")));
    ASSERT_TRUE(waitFor(QStringLiteral("ready")));
    const QString newDocument = messageWith(QStringLiteral("ready"))->documentId;
    ASSERT_NE(newDocument, oldDocument);

    // The stale call goes out first, so by the time "probe:new" is back a leaked "probe:old"
    // should already be in the list.
    view->callInDocument(oldDocument, QStringLiteral("__probe"), QJsonArray{QStringLiteral("old")});
    view->callInDocument(newDocument, QStringLiteral("__probe"), QJsonArray{QStringLiteral("new")});
    // Not a page-global wallet function: never called.
    view->callInDocument(newDocument, QStringLiteral("alert"), QJsonArray{QStringLiteral("x")});
    ASSERT_TRUE(waitFor(QStringLiteral("probe:new")));
    EXPECT_EQ(messageWith(QStringLiteral("probe:old")), nullptr);
}

TEST_F(WebEngineTest, TheProvidersAskTheWalletUntilItsFirstPushAndKeepTheirStateWhenInjectedAgain)
{
    view->addDocumentScript(QStringLiteral("ethereum"), browser::ethereumProviderScript());
    view->addDocumentScript(QStringLiteral("solana"), browser::solanaProviderScript(std::nullopt));
    view->addDocumentScript(QStringLiteral("walletconnect"), browser::walletConnectInterceptorScript());
    // The page runs in step with the test: its first chain question stays open until the test
    // answers it, then it waits for a chain change, and only after that come the second question,
    // the block number request and the "wc:" link. The signing request is never answered here; its
    // catch only keeps a rejection quiet.
    server.route("GET", QStringLiteral("/dapp"),
                 html("<script>(async function () {"
                      "const post = t => EthereumChannel.postMessage(t);"
                      "solana.on('accountChanged', k => post('sol:' + (k ? k.toBytes().length : 'none')));"
                      "solana.request({method: 'signMessage', params: ['aGVsbG8=']}).catch(() => {});"
                      "post('first:' + await ethereum.request({method: 'eth_chainId'}));"
                      "await new Promise(r => ethereum.on('chainChanged', r));"
                      "post('second:' + await ethereum.request({method: 'eth_chainId'}));"
                      "ethereum.request({method: 'eth_blockNumber'}).catch(() => {});"
                      "window.open('wc:abc@2?x=1');"
                      "})();</script>"));
    view->load(QUrl(base("127.0.0.1") + QStringLiteral("/dapp")));
    auto request = [&](const QString& method) -> const WebChannelMessage* {
        for (const WebChannelMessage& m : messages) {
            if (json(m.text).value(QStringLiteral("method")).toString() == method) return &m;
        }
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return request(QStringLiteral("eth_chainId")) && request(QStringLiteral("solana_signMessage")); },
                          30000ms));
    // Before any push a fresh provider does not claim chain 1: it asks.
    EXPECT_EQ(json(request(QStringLiteral("eth_chainId"))->text).value(QStringLiteral("id")).toInt(), 1);
    const QJsonObject solana = json(request(QStringLiteral("solana_signMessage"))->text);
    EXPECT_EQ(solana.value(QStringLiteral("id")).toInt(), 1000000);
    // The page passed a bare string in its params; the wallet receives it wrapped in an object
    // under "message".
    EXPECT_EQ(solana.value(QStringLiteral("params")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("message"), QStringLiteral("aGVsbG8=")}}}));

    const QString document = view->currentDocumentId();
    // The leading 1 is the id of the open chain question. The page posts "first:" only once that
    // promise resolves, so seeing "first:0x89" shows the answer found its request.
    view->callInDocument(document, QStringLiteral("__flutterEthResolve"), QJsonArray{1, QStringLiteral("0x89"), QJsonValue()});
    ASSERT_TRUE(waitFor(QStringLiteral("first:0x89")));

    // The provider script runs a second time in the live page. The page began listening for the
    // chain change in the same step that posted "first:", so this checks that an existing listener
    // survives the second run.
    await(view->runScript(browser::ethereumProviderScript()));
    // The state travels as one string of JSON, not as an object. The page then posts the byte
    // length of the key it is handed, so "sol:32" means a 32-byte key arrived; no key would give
    // "sol:none".
    const QJsonObject state{{QStringLiteral("solanaAddress"), QStringLiteral("11111111111111111111111111111111")}};
    view->callInDocument(document, QStringLiteral("__walletBridgeApplyState"),
                         QJsonArray{QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact))});
    ASSERT_TRUE(waitFor(QStringLiteral("sol:32")));
    view->callInDocument(document, QStringLiteral("__flutterEthEmit"), QJsonArray{QStringLiteral("chainChanged"), QStringLiteral("0x89")});
    ASSERT_TRUE(waitFor(QStringLiteral("second:0x89")));
    ASSERT_TRUE(spinUntil([&] { return request(QStringLiteral("eth_blockNumber")) != nullptr; }, 30000ms));
    // Injected again, the provider kept its counter; once pushed, the chain is answered inside.
    EXPECT_EQ(json(request(QStringLiteral("eth_blockNumber"))->text).value(QStringLiteral("id")).toInt(), 2);
    int chainQuestions = 0;
    for (const WebChannelMessage& m : messages) chainQuestions += json(m.text).value(QStringLiteral("method")) == QStringLiteral("eth_chainId");
    EXPECT_EQ(chainQuestions, 1);
    // A "wc:" link opened by the page reaches the wallet once, on its own channel.
    ASSERT_TRUE(spinUntil([&] { return messageWith(QStringLiteral("wc:abc@2?x=1")) != nullptr; }, 30000ms));
    EXPECT_EQ(messageWith(QStringLiteral("wc:abc@2?x=1"))->channel, browser::kWalletConnectChannel);
    // A duplicate could arrive a little later, so the count is taken after a pause.
    spinFor(50ms);
    EXPECT_EQ(texts().count(QStringLiteral("wc:abc@2?x=1")), 1);
}

TEST_F(WebEngineTest, SchemesAPageMayNotUseNeverLoadAndTheDeciderSeesEveryFrame)
{
    QList<WebNavigationRequest> asked;
    // The decider agrees to everything, so when an address below still fails to load, the refusal
    // did not come from this answer.
    view->setNavigationDecider([&](const WebNavigationRequest& r) {
        asked.append(r);
        return WebNavigationDecision::navigate;
    });
    server.route("GET", QStringLiteral("/frames"),
                 html("<iframe src='data:text/html,<p>ok</p>'></iframe>"));
    const QString page = base("127.0.0.1") + QStringLiteral("/frames");
    ASSERT_TRUE(loadAndWait(page));
    bool sawFrame = false;
    for (const auto& r : asked) sawFrame = sawFrame || (!r.isMainFrame && r.url.scheme() == QLatin1String("data"));
    EXPECT_TRUE(sawFrame);

    for (const char* refused : {"data:text/html,<p>top</p>", "file:///etc/hostname"}) {
        // The count is taken before the load, so the wait ends on a new question and not on one
        // left from the page or the previous address.
        const qsizetype before = asked.size();
        view->load(QUrl(QString::fromLatin1(refused)));
        ASSERT_TRUE(spinUntil([&] { return asked.size() > before; }, 30000ms)) << refused;
        EXPECT_TRUE(asked.last().isMainFrame);
        // Gives a load that was wrongly let through time to change the address.
        spinFor(200ms);
        EXPECT_EQ(view->url(), QUrl(page)) << refused;
    }
}

TEST_F(WebEngineTest, AWindowOpenedByAFrameOrATimerNeverReplacesTheTopPage)
{
    QList<WebNavigationRequest> windows;
    view->setNavigationDecider([&](const WebNavigationRequest& r) {
        if (r.isNewWindow) windows.append(r);
        return WebNavigationDecision::navigate;
    });
    const QString stolen = base("localhost") + QStringLiteral("/stolen");
    // Each copy of this script reports exactly once, "opened" or "blocked". It is placed in the
    // top page and in the frame, so two reports mean that both have tried.
    const QByteArray opener = "<script>setTimeout(function () { var w = null; try { w = window.open('" + stolen.toUtf8() +
                              "'); } catch (e) {} fetch('/report?' + (w ? 'opened' : 'blocked')); }, 50);</script>";
    server.route("GET", QStringLiteral("/opener"), html(opener));
    server.route("GET", QStringLiteral("/top"),
                 html("<iframe src='" + base("localhost").toUtf8() + "/opener'></iframe>" + opener));
    server.route("GET", QStringLiteral("/stolen"), html("stolen"));
    server.route("GET", QStringLiteral("/report"), ScriptedResponse::text("ok"));
    const QString top = base("127.0.0.1") + QStringLiteral("/top");
    ASSERT_TRUE(loadAndWait(top));
    // Both the cross-origin frame and the top page tried, from a timer, without a gesture.
    ASSERT_TRUE(spinUntil([&] { return server.requestsTo(QStringLiteral("/report")).size() == 2; }, 30000ms));
    spinFor(500ms);
    EXPECT_EQ(view->url(), QUrl(top));
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/stolen")).isEmpty());
    // The list may be empty, as the engine need not ask about a window it blocks. The loop only
    // demands that whatever was asked is not marked as a user's gesture.
    for (const WebNavigationRequest& w : windows) EXPECT_FALSE(w.userGesture) << w.url.toString().toStdString();
    // The engine itself refused both: neither script got a window to write to.
    for (const RecordedRequest& r : server.requestsTo(QStringLiteral("/report"))) EXPECT_EQ(r.query.toString(), QStringLiteral("blocked"));
}

TEST_F(WebEngineTest, OnlyAClickInTheTopPageMarksTheWindowItOpensAsTheUsers)
{
    QList<WebNavigationRequest> windows;
    view->setNavigationDecider([&](const WebNavigationRequest& r) {
        if (r.isNewWindow) windows.append(r);
        return WebNavigationDecision::navigate;
    });
    const QString help = base("localhost") + QStringLiteral("/help");
    // The button fills the whole viewport, so a click in the middle hits it whatever the layout.
    // It reports the click before opening the window, which lets the test tell a lost click from a
    // refused window.
    const QByteArray button = "<button style='position:fixed;left:0;top:0;width:100%;height:100%' onclick=\"fetch('/report?clicked');"
                              "window.open('" + help.toUtf8() + "')\">open</button>";
    // The engine drops input that reaches a page before its first frame is shown, so a page
    // that says it is ready as its script runs may lose the click: it says so from the frame
    // after its first one.
    const auto afterFirstFrame = [](const QByteArray& script) {
        return "<script>requestAnimationFrame(function () { requestAnimationFrame(function () { " + script + " }); });</script>";
    };
    server.route("GET", QStringLiteral("/button"), html(button + afterFirstFrame("EthereumChannel.postMessage('ready');")));
    server.route("GET", QStringLiteral("/framed"),
                 html("<iframe style='position:fixed;left:0;top:0;width:100%;height:100%;border:0' src='" +
                      base("localhost").toUtf8() + "/inner'></iframe>" + afterFirstFrame("EthereumChannel.postMessage('ready');")));
    server.route("GET", QStringLiteral("/inner"), html(button + afterFirstFrame("fetch('/report?inner');")));
    server.route("GET", QStringLiteral("/report"), ScriptedResponse::text("ok"));
    server.route("GET", QStringLiteral("/help"), html("help"));
    const auto clickMiddle = [&] {
        // Where the view names a focus proxy, that inner widget is the one that takes input, so
        // the click is sent there; otherwise it goes to the view's own widget.
        QWidget* target = view->widget()->focusProxy() ? view->widget()->focusProxy() : view->widget();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    };
    // Counts over the whole test, since the server's log is not cleared between the two halves.
    const auto reported = [&](const char* what) {
        int count = 0;
        for (const RecordedRequest& r : server.requestsTo(QStringLiteral("/report"))) count += r.query.toString() == QLatin1String(what);
        return count;
    };

    const QString page = base("127.0.0.1") + QStringLiteral("/button");
    ASSERT_TRUE(loadAndWait(page));
    ASSERT_TRUE(waitFor(QStringLiteral("ready")));
    clickMiddle();
    // The click report comes through the server and the window request through the decider, in no
    // fixed order, so both are awaited.
    ASSERT_TRUE(spinUntil([&] { return reported("clicked") == 1 && !windows.isEmpty(); }, 30000ms));
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first().url, QUrl(help));
    EXPECT_TRUE(windows.first().userGesture);
    EXPECT_EQ(view->url(), QUrl(page));

    // The same click inside a frame of another site: a gesture, but not the top page's.
    windows.clear();
    // The first page also posted "ready"; left in the list, it would end the next wait before the
    // framed page had drawn.
    messages.clear();
    const QString framed = base("127.0.0.1") + QStringLiteral("/framed");
    ASSERT_TRUE(loadAndWait(framed));
    ASSERT_TRUE(waitFor(QStringLiteral("ready")));
    // The frame has its own first frame to show, and it says so by fetch because a post from a
    // frame is not delivered.
    ASSERT_TRUE(spinUntil([&] { return reported("inner") == 1; }, 30000ms));
    clickMiddle();
    // The offscreen engine does not hand a test's input to a sub-frame, so the frame may never
    // ask; when it does, its window is never marked as the user's.
    (void)spinUntil([&] { return !windows.isEmpty(); }, 3000ms);
    for (const WebNavigationRequest& w : windows) EXPECT_FALSE(w.userGesture) << w.url.toString().toStdString();
    EXPECT_EQ(view->url(), QUrl(framed));
    // The log covers both halves: even the window marked as the user's, with the decider agreeing,
    // did not fetch the help page.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/help")).isEmpty());
}


/// The browser screen on the real engine: what a frame of another site navigates to is
/// decided as the frame's, never as the top page's.
class BrowserOnTheEngineTest : public PlatformTest {
protected:
    void TearDown() override
    {
        // The screen is destroyed and the event loop gets a moment before the base fixture takes
        // down its platform, so nothing of the screen is still in use by then.
        screen.reset();
        spinFor(20ms);
        PlatformTest::TearDown();
    }
    LocalHttpServer server;
    std::unique_ptr<BrowserScreen> screen;
};

TEST_F(BrowserOnTheEngineTest, AFramesPairingLinkOpensNoWalletScreenWhileTheTopPagesDoes)
{
    // The link inside is percent-encoded so that its own "?" and "=" stay within the uri
    // parameter. Decoded, the value is "wc:abc@2?relay-protocol=irn", which is what the signal
    // must carry below.
    const QString pairing = QStringLiteral("/connect?uri=wc%3Aabc%402%3Frelay-protocol%3Dirn");
    const QString other = QStringLiteral("http://localhost:%1").arg(server.port());
    const QString own = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    server.route("GET", QStringLiteral("/connect"), html("connect"));
    server.route("GET", QStringLiteral("/top"), html("<iframe src='" + (other + pairing).toUtf8() + "'></iframe>"));
    screen = std::make_unique<BrowserScreen>(own + QStringLiteral("/top"),
                                             QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7"), 1, nullptr);
    // Watching begins before the screen is shown and the event loop runs, so an opening caused by
    // the frame would be counted.
    QSignalSpy opening(screen.get(), &BrowserScreen::walletConnectOpening);
    screen->resize(900, 700);
    screen->show();
    // The frame loads its own address; no pairing screen opens for it.
    ASSERT_TRUE(spinUntil([&] { return server.requestsTo(QStringLiteral("/connect")).size() == 1; }, 30000ms));
    spinFor(300ms);
    EXPECT_EQ(opening.count(), 0);

    // The same link in the top page opens the screen instead of loading.
    screen->submitAddressBar(own + pairing);
    ASSERT_TRUE(spinUntil([&] { return opening.count() == 1; }, 30000ms));
    EXPECT_EQ(opening.first().at(0).toString(), QStringLiteral("wc:abc@2?relay-protocol=irn"));
    spinFor(300ms);
    // Still one: the frame's request from before. A second would mean the top page had loaded the
    // address as well as opening the screen.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/connect")).size(), 1);
}

} // namespace
} // namespace corvane::test
