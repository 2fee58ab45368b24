// The token detail screen and the single-token send screen as a user sees them: texts, the
// chart's states and cache, the verification chip, the security badge and the action bar.
#include "core/repositories/contacts_repository_impl.h"
#include "features/token/token_detail_screen.h"
#include "screens/screen_registry.h"
#include "screens/send_screen.h"
#include "services/goplus_security_service.h"
#include "state/settings_provider.h"
#include "support/local_http_server.h"
#include "ui_kit/components/segment_tabs.h"
#include "ui_kit/components/stat_grid_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/overlay.h"
#include "utils/currency_formatter.h"
#include "wallet_screen_fixture.h"
#include "widgets/security_badge_widget.h"

#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// The addresses play different parts: on chain 1 kUsdt passes as verified with its symbol, kUsdc
// gets an estimated price when none is given, and kOther earns neither. kOwn serves as the
// wallet's own address and keeps its mixed case, so the copied text can be compared exactly.
const QString kUsdt = QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7");
const QString kOther = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kUsdc = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
const QString kOwn = QStringLiteral("0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1");

// The balance is 1.5 ETH, written in units of 18 decimals. The address stays empty because a
// native coin has no contract.
TokenModel nativeCoin()
{
    return TokenModel{.address = QString(), .symbol = "ETH", .name = "Ethereum", .decimals = 18,
                      .balance = BigInt("1500000000000000000"), .isNative = true, .priceUsd = 2000.0,
                      .priceChange24h = 1.5};
}

// With 6 decimals the balance of 2'500'000 units is 2.5 tokens. Leaving out the price or the
// change gives a token that lacks it, which differs from passing zero.
TokenModel token(const QString& address, const QString& symbol, std::optional<double> price = std::nullopt,
                 std::optional<double> change = std::nullopt)
{
    return TokenModel{.address = address, .symbol = symbol, .name = symbol + QStringLiteral(" Token"), .decimals = 6,
                      .balance = BigInt(2'500'000), .priceUsd = price, .priceChange24h = change};
}

/// Whether the chart block's state that holds `name` has faded in fully: the fade takes its
/// opacity effect away when it ends.
bool fadedIn(QWidget* screen, const char* name)
{
    // A missing widget counts as not faded in, so a caller that polls with spinUntil keeps waiting
    // until the state has been built.
    QWidget* shown = screen->findChild<QWidget*>(QString::fromLatin1(name));
    if (!shown) return false;
    // The effect may sit on a container around the named widget, so each ancestor below the screen
    // is checked as well.
    for (QWidget* w = shown; w && w != screen; w = w->parentWidget())
        if (w->graphicsEffect()) return false;
    return true;
}

// Builds a chart in rising time order: value i gets the time startMs + i * stepMs. With {10, 11}
// and a step of 60'000 the second point is one minute after the first.
PriceChart points(QList<double> values, qint64 startMs, qint64 stepMs)
{
    PriceChart chart;
    for (int i = 0; i < values.size(); ++i) chart.append(PricePoint::fromMs(startMs + i * stepMs, values[i]));
    return chart;
}

// Fixture for both screens. The security service talks to a local server, the chart comes from a
// loader that the test supplies, and open() lets the event loop run before handing the screen
// back. The service and the screen registry are shared by the whole process, so they are reset
// before and after each test.
class TokenDetailScreenTest : public WalletScreenTest {
protected:
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        GoPlusSecurityService::resetForTests();
        // The base URL must point at the local server before a screen opens, since opening a token
        // that has a contract starts a lookup.
        GoPlusSecurityService::setBaseUrl(goplus.url());
        ScreenRegistry::resetForTesting();
        startWallet();
        settings = std::make_unique<SettingsProvider>();
        // Gives the new settings provider a turn of the event loop before the first screen is
        // built on it.
        spinFor(milliseconds(10));
    }
    void TearDown() override
    {
        // The screens were built with references to the wallet and the settings, so the host goes
        // first and the settings after it.
        host.reset();
        settings.reset();
        ScreenRegistry::resetForTesting();
        GoPlusSecurityService::resetForTests();
        WalletScreenTest::TearDown();
    }

    /// A loader that answers each range's days from `charts` and fails for days it lacks.
    TokenDetailScreen::Options chartsFrom(std::shared_ptr<QHash<int, QList<std::optional<PriceChart>>>> charts)
    {
        TokenDetailScreen::Options options;
        // The lambda has no co_await, so one call runs straight through to its result or its
        // exception. The answers are held by a shared pointer because the screen may call the
        // loader long after the test has filled them in.
        options.loadChart = [charts, this](TokenModel, int days) -> QCoro::Task<PriceChart> {
            ++loads[days];
            // operator[] inserts an empty list for days that were never set up, and an empty list
            // is answered with a failure below.
            QList<std::optional<PriceChart>>& answers = (*charts)[days];
            std::optional<PriceChart> answer = answers.isEmpty() ? std::nullopt : answers.first();
            // Answers are used up in order, but the last one stays and repeats. With {nullopt,
            // good} the first load fails and every later one gets the good chart.
            if (answers.size() > 1) answers.removeFirst();
            // An exception is how the screen learns of a failed load; an empty chart would count
            // as a finished one.
            if (!answer) throw std::runtime_error("chart unavailable");
            co_return *answer;
        };
        return options;
    }
    // The short spin is enough for a loader that answers at once, so such tests see the final
    // chart state on return. A slower loader leaves the screen in its running state.
    TokenDetailScreen* open(TokenModel shown, TokenDetailScreen::Options options)
    {
        auto* screen = show(new TokenDetailScreen(*wallet, *settings, std::move(shown), std::move(options)));
        spinFor(milliseconds(20));
        return screen;
    }
    // For tests that don't care about the chart: only the 7 day range has an answer, with two
    // points, the fewest that draw a trend. Any other range would fail to load.
    TokenDetailScreen* open(TokenModel shown)
    {
        auto charts = std::make_shared<QHash<int, QList<std::optional<PriceChart>>>>();
        (*charts)[7] = {points({10, 11}, clock->nowMs() - 3'600'000, 60'000)};
        return open(std::move(shown), chartsFrom(charts));
    }
    static QString fact(QWidget* screen, const QString& name)
    {
        QWidget* row = screen->findChild<QWidget*>(QStringLiteral("tokenFact:") + name);
        if (!row) return QStringLiteral("<none>");
        return row->findChild<QLabel*>(QStringLiteral("tokenFactValue"))->text();
    }
    // Returns null when the card is missing; the callers use the result without a check.
    static StatGridCard* stat(QWidget* screen, const QString& name)
    {
        return screen->findChild<StatGridCard*>(QStringLiteral("tokenStat:") + name);
    }
    static QString text(QWidget* screen, const char* name)
    {
        auto* label = screen->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Created in SetUp after the wallet has started, and handed to each screen by reference.
    std::unique_ptr<SettingsProvider> settings;
    LocalHttpServer goplus;
    // Number of loader calls per range, keyed by the range's days. Only loaders made by chartsFrom
    // count here.
    QHash<int, int> loads;
};

TEST_F(TokenDetailScreenTest, TheRangeFilterKeepsItsWindowOrFallsBackToTheLastPoints)
{
    // A fixed time is passed to the filter, so the result doesn't depend on when the test runs.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const qint64 hour = 3'600'000;
    // 30 hourly points ending two days ago: no point lies in the last hour or day.
    PriceChart old;
    // The points are made newest first, with value 0 for the newest, and then reversed, because
    // the filter's fallback takes points from the end of the chart.
    for (int i = 0; i < 30; ++i) old.append(PricePoint::fromMs(now.toMSecsSinceEpoch() - 2 * 24 * hour - i * hour, i));
    std::reverse(old.begin(), old.end());
    const auto& ranges = TokenDetailScreen::chartRanges();
    struct Case {
        int range;
        qsizetype kept;
    };
    // The first two windows hold no point, so the fallback keeps the last 12 and the last 24. The
    // oldest point is 2 days and 29 hours old, which still lies in the third range's week, so all
    // 30 remain.
    for (const Case& c : {Case{0, 12}, Case{1, 24}, Case{2, 30}}) {
        const PriceChart kept = TokenDetailScreen::filterChartForRange(old, ranges[c.range].window,
                                                                       ranges[c.range].fallbackPoints, now);
        EXPECT_EQ(kept.size(), c.kept) << ranges[c.range].label.toStdString();
        // The newest point must survive in every case; a fallback that cut from the wrong end
        // would fail here.
        EXPECT_EQ(kept.last(), old.last());
    }
    // Points inside the window are kept alone once there are two of them.
    PriceChart recent = old;
    // These two points are 10 minutes and 1 minute old, so both lie in the last hour. The result
    // has 2 of the 32 points and is not filled up to the fallback's 12.
    recent.append(PricePoint::fromMs(now.toMSecsSinceEpoch() - 600'000, 1));
    recent.append(PricePoint::fromMs(now.toMSecsSinceEpoch() - 60'000, 2));
    EXPECT_EQ(TokenDetailScreen::filterChartForRange(recent, ranges[0].window, 12, now).size(), 2);
    // A chart shorter than the fallback count is returned as it is: 12 points are asked for and
    // the single one comes back.
    EXPECT_EQ(TokenDetailScreen::filterChartForRange(PriceChart{old.first()}, ranges[0].window, 12, now).size(), 1);
    EXPECT_EQ(TokenDetailScreen::shortHash(QStringLiteral("0x123456789012")), "0x123456789012");  // 14
    // The short form is 10 leading characters, three dots and the last 4, and it starts at a
    // length of 15.
    EXPECT_EQ(TokenDetailScreen::shortHash(QStringLiteral("0x1234567890123")), "0x12345678...0123");  // 15
}

TEST_F(TokenDetailScreenTest, VerifiedMeansNativeOrACuratedContractWithItsSymbol)
{
    EXPECT_TRUE(TokenDetailScreen::isVerifiedToken(nativeCoin(), 1));
    EXPECT_TRUE(TokenDetailScreen::isVerifiedToken(token(kUsdt, "USDT"), 1));
    // toUpper() also turns the prefix into "0X", so that is put back. The case shows that neither
    // the address nor the symbol is compared by case.
    EXPECT_TRUE(TokenDetailScreen::isVerifiedToken(token(kUsdt.toUpper().replace("0X", "0x"), "usdt"), 1));
    EXPECT_FALSE(TokenDetailScreen::isVerifiedToken(token(kOther, "USDT"), 1)) << "a symbol alone verifies nothing";
    EXPECT_FALSE(TokenDetailScreen::isVerifiedToken(token(kUsdt, "USDT"), 56)) << "the contract of another chain";
    // The right contract with a wrong symbol fails too: both have to match.
    EXPECT_FALSE(TokenDetailScreen::isVerifiedToken(token(kUsdt, "FAKE"), 1));

    auto* verified = open(token(kUsdt, "USDT"));
    EXPECT_EQ(text(verified, "tokenVerificationChip"), "Verified");
    EXPECT_EQ(fact(verified, "Verification"), "Verified");
    auto* lookalike = open(token(kOther, "USDT"));
    EXPECT_EQ(text(lookalike, "tokenVerificationChip"), "Unverified");
    // Marking the contract as spam has to reach the screen that is already open: its chip changes
    // without the screen being opened again.
    await(wallet->markTokenAsSpam(kOther));
    spinFor(milliseconds(20));
    EXPECT_EQ(text(lookalike, "tokenVerificationChip"), "High risk");
    host->resize(720, 1400);
    spinFor(milliseconds(20));
    savePicture(*host, QStringLiteral("token_detail_high_risk"));
}

TEST_F(TokenDetailScreenTest, ANativeCoinHasNoFavouriteNoLookupAndCopiesTheOwnAddress)
{
    WalletProviderTestAccess{*wallet}.setAddress(kOwn);
    // An incoming transfer of 0.25 ETH, given in wei.
    TransactionModel coin{.hash = QStringLiteral("0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), .to = kOwn,
                          .valueWei = BigInt("250000000000000000"), .isIncoming = true,
                          .chainId = wallet->currentChain().chainId};
    coin.status = QStringLiteral("confirmed");
    // The copy differs from the coin's record only by its token address. Both would show the same
    // amount, so the row count below is what proves that the token's record was left out.
    TransactionModel tokenTransfer = coin;
    tokenTransfer.tokenAddress = kOther;
    WalletProviderTestAccess{*wallet}.setTransactions({tokenTransfer, coin});
    auto* screen = open(nativeCoin());
    EXPECT_FALSE(screen->findChild<QWidget*>("tokenFavourite")->isEnabled());
    // Without a contract there is nothing to look up, so the badge is missing and the local server
    // must not have received a single request.
    EXPECT_FALSE(screen->isSecurityLoading());
    EXPECT_EQ(screen->findChild<QWidget*>("tokenSecurityBadge"), nullptr);
    EXPECT_TRUE(goplus.requests().isEmpty());
    EXPECT_EQ(fact(screen, "Native asset"), "Yes");
    EXPECT_EQ(fact(screen, "Asset type"), "Native coin");
    EXPECT_EQ(fact(screen, "Contract"), "<none>");
    const QList<QWidget*> rows = screen->findChildren<QWidget*>("tokenTxRow");
    ASSERT_EQ(rows.size(), 1) << "only the records without a token address";
    EXPECT_EQ(text(rows.first(), "tokenTxAmount"), "+0.2500 ETH");

    QTest::mouseClick(screen->findChild<QWidget*>("tokenAction:More"), Qt::LeftButton);
    // The sheet is searched from the host because it opens over the screen and is not one of the
    // screen's children.
    ASSERT_TRUE(spinUntil([&] { return host->findChild<QWidget*>("tokenMore:copy") != nullptr; }));
    savePicture(*host, QStringLiteral("token_detail_more_sheet"));
    QTest::mouseClick(host->findChild<QWidget*>("tokenMore:copy"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !clipboard->history.isEmpty(); }));
    // A native coin has no contract address to copy, so the entry copies the wallet's own address.
    EXPECT_EQ(clipboard->history.last(), kOwn);
    EXPECT_TRUE(spinUntil([&] { return notices.contains("Address copied. Clipboard will be cleared in 60s."); }));
    host->resize(720, 1400);
    spinFor(milliseconds(30));
    savePicture(*host, QStringLiteral("token_detail_native"));
}

TEST_F(TokenDetailScreenTest, PriceTextsFollowThePriceTheChangeAndTheFiatSetting)
{
    struct Case {
        const char* what;
        TokenModel shown;
        const char* source;
        bool priced;
        bool changeShown;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A change that is not a finite number is treated like a missing one, yet the price beside it
    // still counts as live. USDC without a price is shown as an estimate.
    const QList<Case> cases{
        {"unpriced", token(kOther, "ABC"), "Unavailable", false, false},
        {"stablecoin estimate", token(kUsdc, "USDC"), "Estimated", true, false},
        {"NaN change", token(kOther, "ABC", 2.0, nan), "Live", true, false},
        {"infinite change", token(kOther, "ABC", 2.0, inf), "Live", true, false},
        {"live", token(kOther, "ABC", 2.0, -3.25), "Live", true, true},
    };
    for (const Case& c : cases) {
        auto* screen = open(c.shown);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stat(screen, "Price source")->valueLabel()->text(), c.source);
        EXPECT_EQ(fact(screen, "Price source"), c.source);
        if (!c.priced) {
            EXPECT_EQ(stat(screen, "Price")->valueLabel()->text(), "–");
            EXPECT_EQ(stat(screen, "Value")->valueLabel()->text(), "–");
        } else {
            // The estimate has no price of its own, so 1.0 stands in for it. The last argument
            // tells the formatter that the value is an estimate, and the screen must give the same
            // text.
            EXPECT_EQ(stat(screen, "Price")->valueLabel()->text(),
                      formatFiatDisplay("USD", true, c.shown.priceUsd.value_or(1.0), c.shown.isStablecoinEstimate()));
        }
        EXPECT_EQ(stat(screen, "24h change")->valueLabel()->text(), c.changeShown ? "-3.25%" : "–");
        // The price card gets its caption, and the header its change label, only when there is a
        // usable change.
        EXPECT_EQ(stat(screen, "Price")->captionLabel() != nullptr, c.changeShown);
        // isVisibleTo() asks about visibility relative to the screen, so the answer doesn't depend
        // on whether the windows above it are shown.
        EXPECT_EQ(screen->findChild<QWidget*>("tokenHeaderChange")->isVisibleTo(screen), c.changeShown);
        screen->close();
    }
    // With fiat display off, the amounts are masked even though this token has both a price and a
    // change. The setting is awaited so that the screen is built with it in place.
    await(settings->toggleShowFiat(false));
    auto* hidden = open(token(kOther, "ABC", 2.0, 1.0));
    EXPECT_EQ(text(hidden, "tokenFiat"), "••••");
    EXPECT_EQ(stat(hidden, "Price")->valueLabel()->text(), "••••");
    EXPECT_EQ(stat(hidden, "Value")->valueLabel()->text(), "••••");
}

TEST_F(TokenDetailScreenTest, TheChartDrawsTwoPointsInTheCurrencysSymbolAndAFirstZeroIsNoChange)
{
    // The loader's values are shown as they are with the currency's symbol: 12 becomes €12.00 and
    // is not converted.
    await(settings->setCurrency(QStringLiteral("EUR")));
    struct Case {
        QList<double> values;
        const char* state;
        const char* last;
        const char* change;
    };
    // The change is measured from the first point to the last: 10 to 12 is +20%, 12 to 9 is -25%.
    // A first value of 0 would mean dividing by zero, so it is shown as +0.00%. A single point is
    // not enough for a trend.
    for (const Case& c : {Case{{10, 12}, "tokenChartTrend", "€12.00", "+20.00%"},
                          Case{{0, 5}, "tokenChartTrend", "€5.00", "+0.00%"},
                          Case{{12, 9}, "tokenChartTrend", "€9.00", "-25.00%"},
                          Case{{10}, "tokenChartEmpty", "<none>", "<none>"}}) {
        auto charts = std::make_shared<QHash<int, QList<std::optional<PriceChart>>>>();
        (*charts)[7] = {points(c.values, clock->nowMs() - 3'600'000, 60'000)};
        auto* screen = open(nativeCoin(), chartsFrom(charts));
        // A chart with too few points has still loaded: the state is finished, and only the widget
        // shown differs.
        EXPECT_EQ(screen->chartState(), TokenDetailScreen::ChartState::finished);
        ASSERT_NE(screen->findChild<QWidget*>(QLatin1String(c.state)), nullptr) << c.state;
        EXPECT_EQ(text(screen, "tokenChartLast"), c.last);
        EXPECT_EQ(text(screen, "tokenChartChange"), c.change);
        if (c.values.size() < 2) {
            EXPECT_EQ(text(screen, "tokenChartNoHistory"), "No price history available");
        }
        screen->close();
    }
    // The trend is drawn in green for a rise: sample the chart's pixels.
    auto charts = std::make_shared<QHash<int, QList<std::optional<PriceChart>>>>();
    (*charts)[7] = {points({10, 11, 12, 13}, clock->nowMs() - 3'600'000, 60'000)};
    auto* screen = open(nativeCoin(), chartsFrom(charts));
    // The chart has loaded and faded in fully.
    ASSERT_TRUE(spinUntil([&] {
        return screen->chartState() == TokenDetailScreen::ChartState::finished && fadedIn(screen, "tokenChart");
    }));
    QWidget* chart = screen->findChild<QWidget*>("tokenChart");
    ASSERT_NE(chart, nullptr);
    // Every second pixel in both directions is sampled. More than 10 clearly green ones are asked
    // for, so a few stray pixels don't pass as a trend line.
    const QImage image = chart->grab().toImage();
    int green = 0;
    for (int x = 0; x < image.width(); x += 2)
        for (int y = 0; y < image.height(); y += 2) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.green() > 150 && pixel.red() < 80) ++green;
        }
    EXPECT_GT(green, 10);
}

TEST_F(TokenDetailScreenTest, TabsLoadEachRangeOnceAndRetryShowsTheNewResultWhileTheCacheKeepsTheFailure)
{
    // The 7 day range fails on its first load and succeeds from the second on; the 30 day range
    // succeeds at once.
    auto charts = std::make_shared<QHash<int, QList<std::optional<PriceChart>>>>();
    const PriceChart good = points({1, 2, 3}, clock->nowMs() - 3'600'000, 60'000);
    (*charts)[7] = {std::nullopt, good};
    (*charts)[30] = {good};
    auto* screen = open(token(kOther, "ABC", 1.0), chartsFrom(charts));
    EXPECT_EQ(screen->chartState(), TokenDetailScreen::ChartState::failed);
    EXPECT_EQ(text(screen, "tokenChartUnavailable"), "Chart unavailable");
    EXPECT_TRUE(spinUntil([&] { return fadedIn(screen, "tokenChartUnavailable"); }));
    savePicture(*screen, QStringLiteral("token_detail_chart_failed"));
    // Retry asks the loader again although a result is stored for this range, hence the second
    // load for 7 days.
    QTest::mouseClick(screen->findChild<QWidget*>("tokenChartRetry"), Qt::LeftButton);
    spinFor(milliseconds(20));
    EXPECT_EQ(screen->chartState(), TokenDetailScreen::ChartState::finished);
    EXPECT_EQ(loads[7], 2);

    screen->changeRange(3);  // 1M
    spinFor(milliseconds(20));
    EXPECT_EQ(loads[30], 1);
    screen->changeRange(2);  // back to 1W: the stored failure, no new request
    spinFor(milliseconds(20));
    EXPECT_EQ(screen->chartState(), TokenDetailScreen::ChartState::failed);
    EXPECT_EQ(loads[7], 2);
    // The 30 day chart comes from the cache this time, so its count stays at 1.
    screen->changeRange(3);
    screen->changeRange(3);  // the selected tab does nothing
    EXPECT_EQ(loads[30], 1);
    // Two loads for 7 days, the first and the retry, and one for 30 days. The returns to a range
    // already loaded add nothing.
    EXPECT_EQ(screen->chartLoadsStarted(), 3);
}

TEST_F(TokenDetailScreenTest, TheChartAreaShowsASkeletonWhileLoadingAndCrossFades)
{
    TokenDetailScreen::Options options;
    // The delay of 400 ms outlasts the spin in open(), so the screen comes back while its chart is
    // still loading. The lambda captures nothing, so resuming after the sleep needs no state from
    // it.
    options.loadChart = [](TokenModel, int) -> QCoro::Task<PriceChart> {
        co_await QCoro::sleepFor(milliseconds(400));
        co_return PriceChart{};
    };
    auto* screen = open(token(kOther, "ABC", 1.0), options);
    EXPECT_EQ(screen->chartState(), TokenDetailScreen::ChartState::running);
    EXPECT_NE(screen->findChild<QWidget*>("tokenChartLoading"), nullptr);
    savePicture(*screen, QStringLiteral("token_detail_chart_loading"));
    ASSERT_TRUE(spinUntil([&] { return screen->chartState() == TokenDetailScreen::ChartState::finished; }));
    QWidget* empty = screen->findChild<QWidget*>("tokenChartEmpty");
    ASSERT_NE(empty, nullptr);
    // This has to be checked as soon as the state turns finished, since the effect is removed when
    // the fade ends.
    EXPECT_NE(empty->graphicsEffect(), nullptr) << "the new state fades in";
    ASSERT_TRUE(spinUntil([&] { return empty->graphicsEffect() == nullptr; }));
    savePicture(*screen, QStringLiteral("token_detail_chart_empty"));
}

TEST_F(TokenDetailScreenTest, FiveTransfersFitAndTheSixthBringsFullActivity)
{
    WalletProviderTestAccess{*wallet}.setAddress(kOwn);
    // No transfers, the most that fit, and one more than fit.
    for (int count : {0, 5, 6}) {
        QList<TransactionModel> records;
        for (int i = 0; i < count; ++i) {
            // The index is padded with zeros to 40 digits, which gives every record its own hash.
            TransactionModel record{.hash = QStringLiteral("0x%1").arg(i, 40, 10, QChar(u'0')), .from = kOwn,
                                    .valueWei = BigInt(1'000'000), .chainId = wallet->currentChain().chainId};
            // The records carry the contract in upper case while the token has it in its plain
            // form, so finding them shows that case is ignored.
            record.tokenAddress = kOther.toUpper().replace("0X", "0x");
            records.append(record);
        }
        WalletProviderTestAccess{*wallet}.setTransactions(records);
        auto* screen = open(token(kOther, "ABC", 1.0));
        SCOPED_TRACE(count);
        EXPECT_EQ(screen->findChildren<QWidget*>("tokenTxRow").size(), std::min(count, 5));
        EXPECT_EQ(screen->findChild<QWidget*>("tokenViewFullActivity") != nullptr, count > 5);
        EXPECT_EQ(screen->findChild<QWidget*>("tokenTransfersEmpty") != nullptr, count == 0);
        if (count == 6) {
            // 1'000'000 units with the token's 6 decimals are 1.0000, with a minus because the
            // record is not marked as incoming.
            EXPECT_EQ(text(screen->findChildren<QWidget*>("tokenTxRow").first(), "tokenTxAmount"), "-1.0000 ABC");
        }
        screen->close();
    }
}

TEST_F(TokenDetailScreenTest, TheSecurityBadgeShowsTheLookupsRisk)
{
    struct Case {
        const char* token;
        const char* pill;
    };
    // The first token is reported as a honeypot. The second is not, but its sell tax of 0.06 is
    // enough for a caution.
    for (const Case& c : {Case{R"({"is_honeypot":"1","sell_tax":"0","buy_tax":"0"})", "DANGER"},
                          Case{R"({"is_honeypot":"0","sell_tax":"0.06","buy_tax":"0"})", "Caution"}}) {
        // Both cases ask about the same contract, so the service is reset to keep the first report
        // from answering the second lookup. The base URL is then set again.
        GoPlusSecurityService::resetForTests();
        GoPlusSecurityService::setBaseUrl(goplus.url());
        const QJsonObject body = QJsonDocument::fromJson(QByteArray(c.token)).object();
        // The reply has to be keyed by the contract address, so the handler reads it from the
        // request and echoes it. The body is captured by value because the handler runs later,
        // from the event loop.
        goplus.route("GET", QStringLiteral("/api/v1/token_security/*"), [body](const RecordedRequest& request) {
            const QString address =
                request.query.queryItemValue(QStringLiteral("contract_addresses"), QUrl::FullyDecoded);
            QJsonObject result;
            result.insert(address, body);
            return ScriptedResponse::json(
                QJsonDocument(QJsonObject{{"code", 1}, {"message", "OK"}, {"result", result}}).toJson());
        });
        auto* screen = open(token(kOther, "ABC", 1.0));
        ASSERT_TRUE(spinUntil([&] { return !screen->isSecurityLoading(); }));
        ASSERT_TRUE(screen->securityReport().has_value());
        spinFor(milliseconds(30));
        auto* pill = screen->findChild<SecurityBadgePill*>();
        ASSERT_NE(pill, nullptr) << c.pill;
        EXPECT_EQ(pill->text(), c.pill);
        if (QLatin1String(c.pill) == QLatin1String("Caution")) {
            host->resize(720, 1400);
            spinFor(milliseconds(30));
            savePicture(*host, QStringLiteral("token_detail_badge"));
        }
        screen->close();
    }
}

TEST_F(TokenDetailScreenTest, SendAndSwapOpenTheirRegisteredScreens)
{
    QStringList opened;
    ScreenRegistry::instance().sendScreen.registerScreen([&opened](bool isToken, std::optional<QString> address) {
        opened.append(QStringLiteral("send:%1:%2").arg(isToken).arg(address.value_or("none")));
        auto* page = new QWidget;
        page->setObjectName("sendStandIn");
        return page;
    });
    ScreenRegistry::instance().swapScreen.registerScreen([&opened](std::optional<TokenModel>) {
        opened.append(QStringLiteral("swap"));
        return new QWidget;
    });
    auto* screen = open(token(kOther, "ABC", 1.0));
    QTest::mouseClick(screen->findChild<QWidget*>("tokenAction:Send"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), "send:1:" + kOther);
    host->navigator()->pop();
    spinFor(milliseconds(20));
    QTest::mouseClick(screen->findChild<QWidget*>("tokenAction:Swap"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), "swap");
}

// ---- the single-token send screen without a node --------------------------------------------

class SendScreenTest : public TokenDetailScreenTest {
protected:
    // Opens the screen without naming a token, even when isToken is true, and lets its first
    // asynchronous work run.
    SendScreen* openSend(bool isToken = false)
    {
        auto* screen = show(new SendScreen(*wallet, *settings, isToken));
        spinFor(milliseconds(30));
        return screen;
    }
};

TEST_F(SendScreenTest, ScannedTextFillsWhatFollowsTheLastColon)
{
    ScreenRegistry::instance().qrScannerScreen.registerScreen([] {
        auto* page = new QWidget;
        page->setObjectName("qrStandIn");
        return page;
    });
    auto* screen = openSend();
    auto* recipient = screen->findChild<QLineEdit*>("sendRecipientField");
    struct Case {
        QString scanned;
        QString filled;
    };
    const QString address = QStringLiteral("0x2222222222222222222222222222222222222222");
    // Text without a colon is taken whole. In the last case the address follows an earlier colon,
    // so only "0x33" is filled in. One field serves all cases, which shows that each scan replaces
    // the previous text.
    for (const Case& c : {Case{"ethereum:" + address, address}, Case{address, address},
                          Case{"ethereum:" + address + "@1/transfer?address:0x33", "0x33"}}) {
        QTest::mouseClick(screen->findChild<QWidget*>("sendScanButton"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return host->findChild<QWidget*>("qrStandIn") != nullptr; }));
        host->navigator()->pop(c.scanned);
        ASSERT_TRUE(spinUntil([&] { return recipient->text() == c.filled; })) << c.scanned.toStdString();
        spinFor(milliseconds(20));
    }
    EXPECT_EQ(SendScreen::shortForm(QStringLiteral("0x123456789012")), "0x123456789012");
    // The send screen's short form is 8 leading and 6 trailing characters, unlike shortHash() of
    // the detail screen with 10 and 4.
    EXPECT_EQ(SendScreen::shortForm(address), "0x222222...222222");
}

TEST_F(SendScreenTest, AmountsAreReadExactlyOrRefused)
{
    struct Case {
        const char* text;
        int decimals;
        std::optional<qint64> units;
    };
    // Digits beyond the token's decimals are cut off, not rounded: 1.2345678 gives 1'234'567
    // units. A lone comma is a decimal separator, so "1,5" is 1'500'000, but a comma together with
    // a point is refused. Exponents are read, 2.5E+2 being 250 at 0 decimals, unless they are
    // incomplete, repeated or huge.
    for (const Case& c : {Case{"1.2345678", 6, 1'234'567}, Case{"1e-3", 6, 1'000}, Case{"1,5", 6, 1'500'000},
                          Case{"2.5E+2", 0, 250}, Case{".5", 1, 5}, Case{"1.2.3", 6, std::nullopt},
                          Case{"NaN", 6, std::nullopt}, Case{"Infinity", 6, std::nullopt}, Case{"-1", 6, std::nullopt},
                          Case{"1,000.5", 6, std::nullopt}, Case{"1e", 6, std::nullopt}, Case{"1e1e1", 6, std::nullopt},
                          Case{"1e99999", 6, std::nullopt}, Case{"e5", 6, std::nullopt}, Case{"", 6, std::nullopt}}) {
        const std::optional<BigInt> read = SendScreen::decimalAmountToUnits(QString::fromLatin1(c.text), c.decimals);
        // An assertion and not an expectation, so that the comparison below never reads a missing
        // value.
        ASSERT_EQ(read.has_value(), c.units.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(toDecimalString(*read), QString::number(*c.units)) << c.text;
        }
    }
    EXPECT_EQ(SendScreen::formatDuration(std::chrono::seconds(180)), "about 3 minutes");
    EXPECT_EQ(SendScreen::formatDuration(std::chrono::seconds(45)), "about 45 seconds");
    EXPECT_EQ(SendScreen::formatDuration(std::chrono::seconds(60)), "about 1 minute");
    EXPECT_EQ(SendScreen::etaLabel(59), "59 sec");
    // Seconds beyond a full minute round up: 61 seconds are shown as 2 minutes.
    EXPECT_EQ(SendScreen::etaLabel(61), "2 min");
}

TEST_F(SendScreenTest, SavingAContactPrefillsItsLabelAndMakesItTrusted)
{
    const QString address = QStringLiteral("0x2222222222222222222222222222222222222222");
    const qint64 chainId = wallet->currentChain().chainId;
    // The contact is stored before the screen opens and is not trusted yet, so the screen knows
    // its label but still shows the warning.
    await(ContactsRepositoryImpl().upsertContact(address, chainId, QStringLiteral("Savings"), false, false));
    auto* screen = openSend();
    // The contacts load asynchronously; the dialog can offer the stored label only once they have
    // arrived.
    ASSERT_TRUE(spinUntil([&] { return !screen->contacts().isEmpty(); }));
    QTest::keyClicks(screen->findChild<QLineEdit*>("sendRecipientField"), address);
    auto* untrusted = screen->findChild<QWidget*>("sendUntrustedNotice");
    EXPECT_TRUE(untrusted->isVisible());
    savePicture(*host, QStringLiteral("send_screen_native_warnings"));
    QTest::mouseClick(screen->findChild<QWidget*>("sendSaveContactButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return host->findChild<QLineEdit*>("sendSaveContactLabel") != nullptr; }));
    auto* label = host->findChild<QLineEdit*>("sendSaveContactLabel");
    EXPECT_EQ(label->text(), "Savings");
    savePicture(*host, QStringLiteral("send_screen_save_contact_dialog"));
    QTest::mouseClick(host->findChild<QWidget*>("sendSaveContactSave"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return notices.contains("Contact saved"); }));
    ASSERT_TRUE(spinUntil([&] { return !untrusted->isVisible(); })) << "the saved contact is trusted";
    EXPECT_TRUE(screen->contacts().first().isTrusted);
    // The dialog's widgets that are shown now (a closed dialog may linger until it is deleted).
    const auto shown = [&](const char* name) -> QWidget* {
        for (QWidget* widget : host->findChildren<QWidget*>(QLatin1String(name)))
            if (widget->isVisible()) return widget;
        return nullptr;
    };

    // A new recipient gets "Recipient " and its short form; cancelling saves nothing.
    auto* recipient = screen->findChild<QLineEdit*>("sendRecipientField");
    // keyClicks() types into the existing text, so the first address has to be removed beforehand.
    recipient->clear();
    QTest::keyClicks(recipient, QStringLiteral("0x3333333333333333333333333333333333333333"));
    QTest::mouseClick(screen->findChild<QWidget*>("sendSaveContactButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shown("sendSaveContactLabel") != nullptr; }));
    EXPECT_EQ(static_cast<QLineEdit*>(shown("sendSaveContactLabel"))->text(), "Recipient 0x333333...333333");
    QTest::mouseClick(shown("sendSaveContactCancel"), Qt::LeftButton);
    spinFor(milliseconds(50));
    // Still one contact: the first save updated the stored entry and did not add a second, and the
    // cancelled dialog left nothing behind.
    EXPECT_EQ(await(ContactsRepositoryImpl().loadContacts(chainId)).size(), 1);
}

TEST_F(SendScreenTest, TheFeeCardOpensOnTapAndShowsTheCustomInputs)
{
    auto* screen = openSend();
    EXPECT_EQ(text(screen, "sendEta"), "Estimated confirmation: about 45 seconds");
    EXPECT_TRUE(text(screen, "sendFeeSubtitle").startsWith("MARKET \u2022 Congestion "));
    // The fee inputs exist from the start and are only hidden, so this looks at visibility and not
    // at whether the widget is found.
    EXPECT_FALSE(screen->findChild<QWidget*>("sendModeField")->isVisible());
    QTest::mouseClick(screen->findChild<QWidget*>("sendFeeTile"), Qt::LeftButton);
    auto* mode = screen->findChild<QComboBox*>("sendModeField");
    ASSERT_TRUE(mode->isVisible());
    // The fourth mode brings up the custom fee fields and also changes the estimate, from 45
    // seconds to 1 minute.
    mode->setCurrentIndex(3);
    EXPECT_TRUE(screen->findChild<QWidget*>("sendMaxFeeField")->isVisible());
    EXPECT_EQ(text(screen, "sendEta"), "Estimated confirmation: about 1 minute");
    for (int width : {720, 900, 1200}) {
        host->resize(width, 1400);
        spinFor(milliseconds(20));
        // The fee card stays inside the window at every width.
        QWidget* field = screen->findChild<QWidget*>("sendMaxFeeField");
        // The field's position is relative to its parent, so it is mapped into the host's
        // coordinates before the two rectangles are compared.
        const QRect box(field->mapTo(host.get(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), host->size()).contains(box)) << width;
    }
    savePicture(*host, QStringLiteral("send_screen_fee_card"));
    // Without a chosen token the screen has no balance to show and reports 0.
    auto* token = openSend(true);
    EXPECT_EQ(text(token, "sendTitle"), "Send Token");
    EXPECT_EQ(text(token, "sendAvailable"), "Available: 0");
    savePicture(*host, QStringLiteral("send_screen_token"));
}

} // namespace
} // namespace corvane::test
