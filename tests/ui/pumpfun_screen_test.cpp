// The token launchpad screen over a scripted launchpad API, and the running program's way to it
// from the Discover tab.
#include "features/discover/pumpfun_screen.h"
#include "features/discover/pumpfun_screen_registration.h"
#include "services/launchpad_settings.h"
#include "ui/home_flow_fixture.h"
#include "ui_kit/components/sheet_extent_drag.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/overlay.h"
#include "features/redesign/shell_bottom_bar.h"
#include "features/redesign/shell_tab_widgets.h"
#include "state/admin_config_provider.h"
#include "ui_kit/components/segment_tabs.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/snack_bar_host.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QUrlQuery>

namespace corvane::test {
namespace {

const QString kLaunchpadHost = QStringLiteral("launchpad.test");

// Builds one coin as the API would send it. A createdAgoMs of 0 leaves the timestamp out, and a
// missing holders value leaves the holder count out, so tests can cover coins with gaps. Ages
// count back from Clock's time, not the system's: 5 * 60'000 means created five minutes ago.
QJsonObject coin(const QString& mint, const QString& symbol, double cap, qint64 createdAgoMs, bool complete = false,
                 std::optional<qint64> holders = std::nullopt)
{
    QJsonObject c{{QStringLiteral("mint"), mint},
                  {QStringLiteral("name"), symbol + QStringLiteral(" Coin")},
                  {QStringLiteral("symbol"), symbol},
                  {QStringLiteral("usd_market_cap"), cap},
                  {QStringLiteral("complete"), complete},
                  {QStringLiteral("description"), QStringLiteral("A coin made for testing the launchpad screen.")}};
    if (createdAgoMs > 0) c.insert(QStringLiteral("created_timestamp"), double(Clock::instance().nowMs() - createdAgoMs));
    if (holders) c.insert(QStringLiteral("holder_count"), double(*holders));
    return c;
}

/// The launchpad's coin API: answers per "sort" from a scripted queue (the last answer
/// repeats); every other host is refused like a down one.
class LaunchpadHttpClient : public HttpClient {
public:
    QList<QUrl> urls;
    QHash<QString, QList<HttpResponse>> answers;  // by sort, then in turn
    // Served for a sort with no scripted answers. An empty list with status 200 makes an
    // unscripted feed look empty, not broken.
    HttpResponse fallback;
    /// When set, the next launchpad request takes its answer and keeps it until the gate opens.
    std::shared_ptr<Gate> holdNext;
    // Goes up once a request has taken its answer and is about to wait at the gate. Tests spin on
    // it to know that the request is really out.
    int held = 0;

    LaunchpadHttpClient()
    {
        fallback.status = 200;
        fallback.body = "[]";
    }
    static HttpResponse list(const QList<QJsonObject>& coins)
    {
        QJsonArray array;
        for (const QJsonObject& c : coins) array.append(c);
        HttpResponse r;
        r.status = 200;
        r.body = QJsonDocument(array).toJson(QJsonDocument::Compact);
        return r;
    }
    static HttpResponse status(int code)
    {
        HttpResponse r;
        r.status = code;
        r.body = "{}";
        return r;
    }
    // Counts attempts, not fetches: the fixture's three bases share one host name, so a fetch that
    // fails on each of them adds three.
    int requestsFor(const QString& sort) const
    {
        int n = 0;
        for (const QUrl& url : urls)
            if (url.host() == kLaunchpadHost && QUrlQuery(url).queryItemValue(QStringLiteral("sort")) == sort) ++n;
        return n;
    }
    int launchpadRequests() const
    {
        int n = 0;
        for (const QUrl& url : urls) n += url.host() == kLaunchpadHost;
        return n;
    }
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Recorded before anything else, so refused and held requests are counted too.
        urls.append(request.url);
        HttpResponse response;
        if (request.url.host() != kLaunchpadHost) {
            response.failure = HttpFailure::transport;
            response.errorText = QStringLiteral("Connection refused");
            response.neverSent = true;
            co_return response;
        }
        QList<HttpResponse>& queue = answers[QUrlQuery(request.url).queryItemValue(QStringLiteral("sort"))];
        // The last answer stays in the queue. With a 429 and then a list scripted, the first
        // request gets the 429 and each later one gets the list. The answer is picked before any
        // wait at the gate, so a held request keeps the older answer while a later one moves on to
        // the next.
        response = queue.isEmpty() ? fallback : (queue.size() > 1 ? queue.takeFirst() : queue.first());
        // The exchange clears holdNext before the coroutine suspends, so just one request is
        // caught and the next passes freely. The local pointer keeps the gate alive during the
        // wait.
        if (std::shared_ptr<Gate> gate = std::exchange(holdNext, nullptr)) {
            ++held;
            auto waiting = gate->wait();
            co_await std::move(waiting);
        }
        co_return response;
    }
};

// Four coins, each with its own edge: a new one, one with a seven-digit holder count, a graduated
// one, and one with no symbol, age or holders. Tests depend on the order, as they expect
// MintFresh111 in row 0 and tap row 2 for the graduated coin.
QList<QJsonObject> newCoins()
{
    return {coin(QStringLiteral("MintFresh111"), QStringLiteral("FRSH"), 12'345, 5 * 60'000, false, 999),
            coin(QStringLiteral("MintSoon222"), QStringLiteral("SOON"), 62'000, 30 * 3'600'000LL, false, 1'234'567),
            coin(QStringLiteral("MintDone333"), QStringLiteral("GRAD"), 1'250'000, 3 * 86'400'000LL, true, 1'000),
            coin(QStringLiteral("MintOld444"), QString(), 999.4, 0)};
}

// Runs the screen alone in an OverlayHost against the scripted client. Tests script the answers
// first, then call open(), since opening starts the first load. They move time with the test clock
// and wait with settled() or spinUntil() before they check.
class PumpFunScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ScreenRegistry::resetForTesting();
        PumpFunService::resetForTests();
        LaunchpadSettings settings = LaunchpadSettings::current();
        // The three bases differ only by path and share the scripted host, so one client answers
        // for them all and a fetch that falls through every base shows up as three requests.
        settings.apiBase = QUrl(QStringLiteral("https://") + kLaunchpadHost);
        settings.mirrorBase = QUrl(QStringLiteral("https://") + kLaunchpadHost + QStringLiteral("/mirror"));
        settings.legacyBase = QUrl(QStringLiteral("https://") + kLaunchpadHost + QStringLiteral("/old"));
        LaunchpadSettings::setCurrent(settings);
        http = std::make_shared<LaunchpadHttpClient>();
        HttpClient::install(http);
        ClockTimer::setPollStepForTests(2ms);
        // Stands in for the swap screen. It keeps the token it was opened with in swaps, and its
        // object name is what topPage() reports while it is on top.
        ScreenRegistry::instance().swapScreen.registerScreen([this](std::optional<TokenModel> token) {
            swaps.append(token);
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("swapStandIn"));
            return page;
        });
    }
    void TearDown() override
    {
        // The host goes first, so the screen is gone before the client, service and settings it
        // works with are reset. The short spin gives the event loop a turn while they are still in
        // place.
        host.reset();
        spinFor(5ms);
        ClockTimer::setPollStepForTests(0ms);
        HttpClient::install(nullptr);
        PumpFunService::resetForTests();
        LaunchpadSettings::resetForTesting();
        ScreenRegistry::resetForTesting();
        UiTest::TearDown();
    }

    PumpFunScreen& open(QSize size = {900, 860})
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        host->navigator()->push(new Route([this] {
            screen = new PumpFunScreen(admin);
            // Connected as soon as the screen exists, before the route shows it, so the first
            // load's signal is counted.
            QObject::connect(screen, &PumpFunScreen::tabSettled, [this](int tab) { ++settles[tab]; });
            return screen;
        }));
        EXPECT_TRUE(spinUntil([&] { return screen && screen->isVisible(); }));
        return *screen;
    }
    /// Waits until the tab's fetches have ended `count` times in all.
    bool settled(int tab, int count = 1) { return spinUntil([&] { return settles.value(tab) >= count; }); }
    QString snack() const
    {
        SnackBarView* view = host->snackBars()->current();
        return view ? view->message() : QString();
    }
    // Looks for the exact text in a label that is laid out with a real size and not hidden
    // anywhere between itself and the host. Finding the label alone would also accept text on a
    // page that is not showing.
    bool draws(const QWidget* root, const QString& text) const
    {
        for (const QLabel* l : root->findChildren<QLabel*>())
            if (l->text() == text && l->isVisibleTo(host.get()) && l->width() > 0 && l->height() > 0) return true;
        return false;
    }
    QString topPage() const
    {
        Route* route = host->navigator()->currentRoute();
        return route && route->page() ? route->page()->objectName() : QString();
    }

    AdminConfigProvider admin;
    std::shared_ptr<LaunchpadHttpClient> http;
    std::unique_ptr<OverlayHost> host;
    QPointer<PumpFunScreen> screen;
    QList<std::optional<TokenModel>> swaps;
    // Finished fetches per tab, never reset within a test. The counts passed to settled() are
    // therefore totals: settled(0, 2) means the first load and one more.
    QHash<int, int> settles;
};

TEST_F(PumpFunScreenTest, NumberTextsAndLooks)
{
    // The unit is picked from the amount before rounding. 999'999.96 is below a million, so it is
    // divided by a thousand and rounds up to $1000.0K rather than $1.0M. Amounts under a thousand
    // lose their decimals.
    const QList<QPair<double, QString>> usd{{999'999.96, "$1000.0K"}, {1'000'000, "$1.0M"}, {999.4, "$999"},
                                            {0, "$0"}, {12'345, "$12.3K"}};
    for (const auto& [amount, text] : usd) EXPECT_EQ(pumpfun_view::formatUsd(amount), text) << amount;
    // Counts have no step for millions, unlike the dollar amounts: 1'234'567 becomes 1234.6K.
    const QList<QPair<qint64, QString>> counts{{999, "999"}, {1'000, "1.0K"}, {1'234'567, "1234.6K"}, {0, "0"}};
    for (const auto& [count, text] : counts) EXPECT_EQ(pumpfun_view::formatCount(count), text) << count;

    EXPECT_EQ(pumpfun_view::avatarLetter(QString()), QStringLiteral("?"));
    EXPECT_EQ(pumpfun_view::avatarColor(QString()), WalletUiColors::primary());
    EXPECT_EQ(pumpfun_view::avatarLetter(QStringLiteral("bonk")), QStringLiteral("B"));

    // The mint is one https path segment on the site, whatever it holds.
    EXPECT_EQ(pumpfun_view::coinPageUrl(QStringLiteral("Mint111"))->toString(), QStringLiteral("https://pump.fun/Mint111"));
    // The slashes, the question mark and the hash are all escaped, so a strange mint cannot climb
    // out of its segment or start a query or fragment.
    EXPECT_EQ(pumpfun_view::coinPageUrl(QStringLiteral("a/../b?c#d"))->toString(QUrl::FullyEncoded),
              QStringLiteral("https://pump.fun/a%2F..%2Fb%3Fc%23d"));
    LaunchpadSettings settings = LaunchpadSettings::current();
    // A site base that is not a web address gives no link at all, instead of one with the mint
    // added to it.
    settings.siteBase = QUrl(QStringLiteral("javascript:alert(1)"));
    LaunchpadSettings::setCurrent(settings);
    EXPECT_FALSE(pumpfun_view::coinPageUrl(QStringLiteral("Mint111")));
}

TEST_F(PumpFunScreenTest, TheSparklineRisesSmoothlyAndAGraduatedOneTopsOutAtFourFifths)
{
    EXPECT_TRUE(pumpfun_view::sparklinePoints(1, false, 0, 24).isEmpty());
    const QList<QPointF> rising = pumpfun_view::sparklinePoints(1, false, 56, 24);
    // 29 points make 28 steps, which is why the loop below divides the index by 28.
    ASSERT_EQ(rising.size(), 29);
    // Widget y grows downward, so 23 is the low end of a 24-pixel chart and 1 its top, each one
    // pixel inside the edge.
    EXPECT_DOUBLE_EQ(rising.first().y(), 23);
    EXPECT_DOUBLE_EQ(rising.last().y(), 1);
    for (int i = 1; i < rising.size(); ++i) EXPECT_LE(rising[i].y(), rising[i - 1].y()) << i;  // never drops
    const QList<QPointF> graduated = pumpfun_view::sparklinePoints(0.3, true, 56, 24);
    for (int i = 0; i < graduated.size(); ++i) {
        // Index 22 is at 0.786 and must still be below the top; from index 23, at 0.821, the line
        // stays flat at y 1.
        if (i / 28.0 > 0.8) EXPECT_DOUBLE_EQ(graduated[i].y(), 1) << i;
        else EXPECT_GT(graduated[i].y(), 1) << i;
    }
    // Graduation decides the colour before progress does: 0.3 with the flag set gets the primary
    // colour, while unfinished coins are coloured by how far they are.
    EXPECT_EQ(pumpfun_view::sparklineColor(0.3, true), WalletUiColors::primary());
    EXPECT_EQ(pumpfun_view::sparklineColor(0.9, false), QColor::fromRgba(0xFFF5A623));
    EXPECT_EQ(pumpfun_view::sparklineColor(0.5, false), QColor::fromRgba(0xFF00D98B));
}

TEST_F(PumpFunScreenTest, TabsLoadOnFirstVisitAndTheTimerRefreshesOnlyShownLists)
{
    http->answers[QStringLiteral("created_timestamp")] = {LaunchpadHttpClient::list(newCoins())};
    // A lone answer repeats, so every base gets the same 500 and the fetch has nowhere left to
    // turn.
    http->answers[QStringLiteral("last_trade_timestamp")] = {LaunchpadHttpClient::status(500)};
    PumpFunScreen& s = open();
    ASSERT_TRUE(settled(0));
    EXPECT_EQ(s.model(0)->rowCount(), 4);
    // Page 2 is the list and page 1, checked further down, is the error notice.
    EXPECT_EQ(s.tabPage(0), 2);
    EXPECT_EQ(http->launchpadRequests(), 1);  // only the New tab

    s.selectTab(1);
    ASSERT_TRUE(settled(1));
    EXPECT_TRUE(s.tabState(1).error);
    EXPECT_EQ(s.tabPage(1), 1);
    EXPECT_TRUE(draws(&s, QStringLiteral("Failed to load tokens — tap to retry")));
    EXPECT_EQ(snack(), QStringLiteral("Failed to load tokens — please retry"));
    EXPECT_EQ(http->requestsFor(QStringLiteral("last_trade_timestamp")), 3);  // three hosts
    // The notice's retry forces another fetch over the three hosts.
    QTest::mouseClick(s.retryButton(1), Qt::LeftButton);
    ASSERT_TRUE(settled(1, 2));
    EXPECT_TRUE(s.tabState(1).error);
    EXPECT_EQ(http->requestsFor(QStringLiteral("last_trade_timestamp")), 6);

    // A tick on the empty tab waits for the user.
    clock->advance(30'000);
    // A fixed spin, because the check is that nothing happens and there is no event to wait for.
    spinFor(30ms);
    EXPECT_EQ(http->requestsFor(QStringLiteral("last_trade_timestamp")), 6);

    s.selectTab(0);
    // Back on the loaded tab, a tick asks the feed again: the forced retry emptied every
    // feed's cache, so this one goes to the network; the next tick is answered from the cache.
    clock->advance(30'000);
    ASSERT_TRUE(settled(0, 2));
    EXPECT_EQ(s.model(0)->rowCount(), 4);
    EXPECT_EQ(http->requestsFor(QStringLiteral("created_timestamp")), 2);
    clock->advance(30'000);
    ASSERT_TRUE(settled(0, 3));
    EXPECT_EQ(http->requestsFor(QStringLiteral("created_timestamp")), 2);

    // A visit to a tab that is still empty loads it; a visit to a loaded one does not.
    http->answers[QStringLiteral("last_trade_timestamp")] = {LaunchpadHttpClient::list(newCoins())};
    s.selectTab(1);
    // Third end of a fetch on this tab, after the failed first load and the failed retry.
    ASSERT_TRUE(settled(1, 3));
    EXPECT_EQ(s.model(1)->rowCount(), 4);
    EXPECT_EQ(s.tabPage(1), 2);
    s.selectTab(0);
    s.selectTab(1);
    // The six failed attempts plus one that succeeded on the first base. Going back to the loaded
    // tab adds none.
    EXPECT_EQ(http->requestsFor(QStringLiteral("last_trade_timestamp")), 7);
}

TEST_F(PumpFunScreenTest, AnOlderFetchThatLandsAfterAForcedOneIsDropped)
{
    // The first request takes the one-coin list and the forced one the four-coin list, so the row
    // count tells which of them the model holds.
    http->answers[QStringLiteral("created_timestamp")] = {
        LaunchpadHttpClient::list({coin(QStringLiteral("MintStale999"), QStringLiteral("OLD"), 1'000, 60'000)}),
        LaunchpadHttpClient::list(newCoins())};
    auto gate = std::make_shared<Gate>();
    http->holdNext = gate;
    PumpFunScreen& s = open();
    // Without this wait the forced fetch could go out first and take the stale list, and the test
    // would no longer cover the late landing.
    ASSERT_TRUE(spinUntil([&] { return http->held == 1; }));
    // The user pulls while the first load is still out: the pull's list is the newer one.
    auto forced = s.fetchTab(0, true);
    await(std::move(forced));
    ASSERT_EQ(s.model(0)->rowCount(), 4);
    gate->open();
    // The dropped fetch still reports its end, so two settles mean that both are over and the
    // checks below see the final state.
    ASSERT_TRUE(settled(0, 2));
    EXPECT_EQ(s.model(0)->rowCount(), 4);
    EXPECT_EQ(s.model(0)->tokenAt(0).mint, QStringLiteral("MintFresh111"));
    // The late fetch must not leave the loading mark behind either.
    EXPECT_FALSE(s.tabState(0).loading);
    EXPECT_EQ(s.tabPage(0), 2);
}

TEST_F(PumpFunScreenTest, ARateLimitedFirstLoadAndAPullThatEmptiesEveryFeed)
{
    http->answers[QStringLiteral("created_timestamp")] = {LaunchpadHttpClient::status(429),
                                                          LaunchpadHttpClient::list(newCoins())};
    http->answers[QStringLiteral("last_trade_timestamp")] = {LaunchpadHttpClient::list(newCoins())};
    PumpFunScreen& s = open();
    ASSERT_TRUE(settled(0));
    EXPECT_TRUE(draws(&s, QStringLiteral("Failed to load tokens — tap to retry")));
    EXPECT_EQ(snack(), QStringLiteral("Too many requests — please wait a moment and retry"));
    EXPECT_EQ(http->launchpadRequests(), 1);  // no other host after a 429
    savePicture(*host, QStringLiteral("pumpfun_rate_limited"));

    SnackBarView* view = host->snackBars()->current();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->actionButton(), nullptr);
    // The snack bar's action is a second way to retry, beside the notice in the tab. The scripted
    // 429 is used up by now, so this attempt gets the list.
    QTest::mouseClick(view->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(0, 2));
    EXPECT_EQ(s.model(0)->rowCount(), 4);

    s.selectTab(1);
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(s.model(1)->rowCount(), 4);
    // Taken after Trending has loaded, so the last check measures only what the pull and the tick
    // cause.
    const int trending = http->requestsFor(QStringLiteral("last_trade_timestamp"));
    // A pull on New empties every feed's cache: Trending keeps its rows and asks again.
    auto pulling = s.pull(0)->trigger();
    await(std::move(pulling));
    EXPECT_EQ(s.model(1)->rowCount(), 4);
    s.selectTab(0);
    s.selectTab(1);
    clock->advance(30'000);
    // Revisiting a loaded tab sends nothing by itself, so the one extra request comes from the
    // tick. Had the pull left Trending's cache filled, the tick would have been answered from it
    // and the count would stay the same.
    ASSERT_TRUE(spinUntil([&] { return http->requestsFor(QStringLiteral("last_trade_timestamp")) == trending + 1; }));
}

TEST_F(PumpFunScreenTest, SwitchedOffShowsTheNoticeAndStillLoadsNew)
{
    auto off = std::make_shared<AdminConfigModel>();
    off->pumpfunEnabled = false;
    // Applied before the screen opens, so it starts switched off instead of changing while shown.
    admin.applyConfig(off);
    http->answers[QStringLiteral("created_timestamp")] = {LaunchpadHttpClient::list(newCoins())};
    PumpFunScreen& s = open();
    ASSERT_TRUE(settled(0));
    EXPECT_TRUE(s.isSwitchedOff());
    EXPECT_TRUE(draws(&s, QStringLiteral("Pump.fun temporarily unavailable")));
    EXPECT_TRUE(draws(&s, QStringLiteral("This feature has been turned off by the operator. Please check back later.")));
    EXPECT_FALSE(s.tabBar()->isVisibleTo(host.get()));
    EXPECT_FALSE(s.liveBadge()->isVisibleTo(host.get()));
    // The list is fetched behind the notice, which is why its rows are there once the feature
    // comes back.
    EXPECT_EQ(http->requestsFor(QStringLiteral("created_timestamp")), 1);
    for (int width : {720, 900, 1280}) {
        host->resize(width, 860);
        spinFor(5ms);
        savePicture(*host, QStringLiteral("pumpfun_off_%1").arg(width));
    }

    // A fresh config leaves the feature on. The checks follow without a spin, so the screen has to
    // react within applyConfig itself.
    admin.applyConfig(std::make_shared<AdminConfigModel>());
    EXPECT_TRUE(s.tabBar()->isVisibleTo(host.get()));
    EXPECT_EQ(s.model(0)->rowCount(), 4);
}

TEST_F(PumpFunScreenTest, TheSheetOpensTheSwapWithTheCoinAndNoAmount)
{
    http->answers[QStringLiteral("created_timestamp")] = {LaunchpadHttpClient::list(newCoins())};
    PumpFunScreen& s = open();
    ASSERT_TRUE(spinUntil([&] { return s.model(0)->rowCount() == 4; }));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 860);
        spinFor(5ms);
        savePicture(*host, QStringLiteral("pumpfun_new_%1").arg(width));
    }

    // A tap on the graduated coin's row opens its sheet at 82 %.
    QListView* list = s.listView(0);
    // Row 2 is the graduated coin of newCoins(). visualRect is in viewport coordinates, so the
    // click has to go to the viewport and not to the list.
    const QRect row = list->visualRect(s.model(0)->index(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(spinUntil([&] { return s.openSheet() != nullptr; }));
    PumpFunTokenSheet* sheet = s.openSheet();
    EXPECT_EQ(sheet->token().mint, QStringLiteral("MintDone333"));
    EXPECT_DOUBLE_EQ(sheet->drag()->extent(), 0.82);
    spinFor(10ms);
    // 0.82 of 860 is 705.2, and widget heights are whole pixels, hence the tolerance.
    EXPECT_NEAR(sheet->height(), 0.82 * host->height(), 2);
    EXPECT_TRUE(draws(sheet, QStringLiteral("GRAD Coin")));
    EXPECT_TRUE(draws(sheet, QStringLiteral("3d ago")));
    EXPECT_FALSE(draws(sheet, QStringLiteral("Bonding Curve Progress")));  // graduated
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("pumpFunGraduatedBadge")), nullptr);
    EXPECT_EQ(sheet->viewButton()->label(), QStringLiteral("View on Pump.fun"));
    EXPECT_EQ(sheet->swapButton()->label(), QStringLiteral("Swap $GRAD"));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 860);
        spinFor(10ms);
        savePicture(*host, QStringLiteral("pumpfun_sheet_%1").arg(width));
    }
    // The extent is held between 0.5 and 0.95, so values outside end up on the nearer limit.
    sheet->drag()->setExtent(0.2);
    EXPECT_DOUBLE_EQ(sheet->drag()->extent(), 0.5);
    sheet->drag()->setExtent(1);
    EXPECT_DOUBLE_EQ(sheet->drag()->extent(), 0.95);

    QStringList labels;
    for (ShellPill* chip : sheet->quickBuyChips()) labels.append(chip->label());
    EXPECT_EQ(labels, (QStringList{"0.1 SOL", "0.5 SOL", "1 SOL", "Custom"}));
    // Four chips and the Swap button, so five visits to the swap screen are expected below.
    QList<ShellPill*> buttons = sheet->quickBuyChips();
    buttons.append(sheet->swapButton());
    for (ShellPill* button : buttons) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return topPage() == QStringLiteral("swapStandIn"); })) << button->label().toStdString();
        // The sheet stays open under the swap screen, out of its way, and back on return.
        ASSERT_TRUE(s.openSheet());
        EXPECT_FALSE(s.openSheet()->isVisibleTo(host.get()));
        host->popTop();
        ASSERT_TRUE(spinUntil([&] { return topPage() == QStringLiteral("pumpFunScreen"); }));
        EXPECT_TRUE(s.openSheet()->isVisibleTo(host.get()));
    }
    ASSERT_EQ(swaps.size(), 5);
    // Each button hands over the same token with a zero balance. The amount on a chip does not
    // travel along, since the swap screen's builder takes only a token.
    for (const std::optional<TokenModel>& token : swaps) {
        ASSERT_TRUE(token);
        EXPECT_EQ(token->address, QStringLiteral("MintDone333"));
        EXPECT_EQ(token->symbol, QStringLiteral("GRAD"));
        EXPECT_EQ(token->decimals, 6);
        EXPECT_EQ(token->balance, 0);
        EXPECT_TRUE(token->isPumpFun);
        EXPECT_EQ(token->discoverySource, QStringLiteral("pumpfun"));
    }

    QTest::mouseClick(sheet->viewButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty(); }));
    EXPECT_EQ(urlLauncher->launched.last().toString(), QStringLiteral("https://pump.fun/MintDone333"));
}

TEST_F(PumpFunScreenTest, ThePulseAltersOnlyTheLiveBadge)
{
    http->answers[QStringLiteral("created_timestamp")] = {LaunchpadHttpClient::list(newCoins())};
    PumpFunScreen& s = open();
    ASSERT_TRUE(spinUntil([&] { return s.model(0)->rowCount() == 4; }));
    EXPECT_TRUE(s.liveBadge()->isLive());
    int resets = 0;
    int changes = 0;
    // A pulse that touched the list would show up here as a reset or a data change, so the sum
    // must stay zero.
    QObject::connect(s.model(0), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(s.model(0), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    // The badge flips every 800 ms. Both steps together stay far below the 30 seconds of the
    // refresh timer, so the single request at the end is still the first load.
    clock->advance(800);
    ASSERT_TRUE(spinUntil([&] { return !s.liveBadge()->isLive(); }));
    ASSERT_TRUE(spinUntil([&] { return s.liveBadge()->opacity() < 0.3; }));
    clock->advance(800);
    ASSERT_TRUE(spinUntil([&] { return s.liveBadge()->isLive(); }));
    EXPECT_EQ(resets + changes, 0);
    EXPECT_EQ(http->launchpadRequests(), 1);
}

// Reaches the screen the way a user does, through the whole program's shell. The launchpad gets
// another display name, so the test can tell that the card and the title read it from the
// settings.
class PumpFunShellTest : public HomeFlowTest {
protected:
    void SetUp() override
    {
        HomeFlowTest::SetUp();
        PumpFunService::resetForTests();
        registerDiscoverScreens(ScreenRegistry::instance(), *graph);
        launchpad = std::make_shared<LaunchpadHttpClient>();
        launchpad->answers[QStringLiteral("created_timestamp")] = {LaunchpadHttpClient::list(newCoins())};
        LaunchpadSettings settings = LaunchpadSettings::current();
        settings.displayName = QStringLiteral("Rocketpad");
        settings.apiBase = QUrl(QStringLiteral("https://") + kLaunchpadHost);
        LaunchpadSettings::setCurrent(settings);
    }
    void TearDown() override
    {
        // The base fixture is torn down first, before the service and settings are reset, in the
        // reverse order of SetUp.
        HomeFlowTest::TearDown();
        PumpFunService::resetForTests();
        LaunchpadSettings::resetForTesting();
    }
    std::shared_ptr<LaunchpadHttpClient> launchpad;
};

TEST_F(PumpFunShellTest, TheDiscoverTabsLaunchpadCardOpensTheScreen)
{
    makeFlowShell();
    // From here on the scripted client answers the whole shell, and requests to other hosts fail
    // as if those were down. The launchpad card has to work without them.
    HttpClient::install(launchpad);
    click(shell().bottomBar()->item(QStringLiteral("discover")));
    QWidget* card = nullptr;
    // The search runs anew on each turn of the spin, as the card may not exist until the tab is
    // built; card holds the last result.
    ASSERT_TRUE(spinUntil([&] { return (card = find(QStringLiteral("discoverHeroLaunchpad"))) && card->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] {
        for (const QLabel* l : card->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Rocketpad") && l->width() > 0) return true;
        return false;
    }));
    click(card);
    ASSERT_TRUE(spinUntil([&] { return topPage() == QStringLiteral("pumpFunScreen"); }));
    auto* screen = qobject_cast<PumpFunScreen*>(host->navigator()->currentRoute()->page());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->model(0)->rowCount() == 4; }));
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Rocketpad"));
    // A title squeezed to zero width by its neighbours would still have the right text, so its
    // size is checked too.
    EXPECT_GT(screen->titleLabel()->width(), 0);
    for (int width : {720, 900, 1280}) {
        host->resize(width, 860);
        spinFor(10ms);
        savePicture(*host, QStringLiteral("pumpfun_shell_%1").arg(width));
    }
}

} // namespace
} // namespace corvane::test
