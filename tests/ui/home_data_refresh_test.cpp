// The home shell's live loads: throttle, generations, mini balances, market snapshots and
// failures.
#include "ui/home_shell_fixture.h"

#include "ui_kit/snack_bar_host.h"
#include "utils/user_facing_error.h"

namespace corvane::test {
namespace {

// Makes an available balance. The currency names the unit of the fiat value, and the shell
// compares it with the wallet's currency before using that value.
HomeMiniBalance mini(const QString& symbol, double amount, std::optional<double> fiat, const QString& currency)
{
    HomeMiniBalance b;
    b.symbol = symbol;
    b.amount = amount;
    b.fiatValue = fiat;
    b.isAvailable = true;
    b.fiatCurrency = currency;
    return b;
}

// The balance is in base units: 2000000000000000000 with 18 decimals is 2 ETH, worth 4000 dollars
// at a price of 2000.
TokenModel nativeEth(double priceUsd)
{
    TokenModel t;
    t.symbol = QStringLiteral("ETH");
    t.name = QStringLiteral("Ether");
    t.decimals = 18;
    t.balance = BigInt("2000000000000000000");
    t.isNative = true;
    t.priceUsd = priceUsd;
    return t;
}

class HomeDataRefreshTest : public HomeShellTest {};

TEST_F(HomeDataRefreshTest, UnforcedLoadsInsideTwelveSecondsDoNothingAndAForcedOneRefreshesFully)
{
    WalletProviderTestAccess access{*wallet};
    // Written in mixed case on purpose of the check further down, which expects the mini balance
    // call to receive it in lower case.
    access.setAddress(QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7"));
    access.setAccountIndex(2);
    makeShell();
    settleStartup();
    clock->advance(12000);
    await(shell().loadLiveWalletData(false));  // accepted: the last one was 12 s and more ago
    // Its mini balances wait for the phrase from the vault; let them land first.
    ASSERT_TRUE(spinUntil([&] { return miniCalls.size() >= 3; }));
    // Cleared once the accepted load's balances have arrived; otherwise a late call could be taken
    // for one made by the loads below.
    refreshes.clear();
    miniCalls.clear();
    const int generation = shell().loadGeneration();
    const auto updated = shell().lastUpdatedAt();

    // 11.9 seconds after the accepted load is still inside the window, so the call must leave
    // generation, refreshes and update time as they were.
    clock->advance(11900);
    await(shell().loadLiveWalletData(false));
    EXPECT_EQ(shell().loadGeneration(), generation);
    EXPECT_TRUE(refreshes.isEmpty());
    EXPECT_EQ(shell().lastUpdatedAt(), updated);

    clock->advance(1000);
    await(shell().loadLiveWalletData(true));
    // The load's task finishes before its mini balances are requested, so the call has to be
    // waited for separately.
    EXPECT_TRUE(spinUntil([&] { return !miniCalls.isEmpty(); }));
    EXPECT_EQ(shell().loadGeneration(), generation + 1);
    EXPECT_EQ(refreshes, QList<bool>{false});  // a full pass, not a quick one
    ASSERT_EQ(miniCalls.size(), 1);
    EXPECT_TRUE(miniCalls[0].force);
    // Account index and address come from the wallet as set at the top of the test.
    EXPECT_EQ(miniCalls[0].index, 2);
    EXPECT_EQ(miniCalls[0].address, QStringLiteral("0x52908400098527886e0f7030069857d2e4169ee7"));
    EXPECT_EQ(miniCalls[0].currency, QStringLiteral("usd"));
    EXPECT_FALSE(shell().isLoading());
}

TEST_F(HomeDataRefreshTest, AStaleLoadAppliesNothingAndLeavesTheLoadingFlagToTheNewest)
{
    makeShell();
    settleStartup();
    miniCalls.clear();
    const auto updated = shell().lastUpdatedAt();
    Gate first, second;
    // The loads take the gates in this order, so the unforced one waits at first and the forced
    // one at second. The gates are copied into the list, and opening the local one releases the
    // load waiting on its copy.
    refreshGates = {first, second};
    // Moves past the twelve-second window. Without it the unforced load would be refused and there
    // would be no older load to go stale.
    clock->advance(13000);
    // Neither task is awaited: both have to be in flight together, and waiting here would block on
    // a closed gate.
    shell().loadLiveWalletData(false);
    shell().loadLiveWalletData(true);
    EXPECT_TRUE(shell().isLoading());

    first.open();
    // Time for the older load to run to its end, so that the unchanged state below means it was
    // discarded and not merely unfinished.
    spinFor(10ms);
    EXPECT_TRUE(shell().isLoading());
    EXPECT_TRUE(miniCalls.isEmpty());
    EXPECT_FALSE(shell().isTrackedSnapshotRefreshPending());
    EXPECT_EQ(shell().lastUpdatedAt(), updated);

    second.open();
    // The mini balances wait for the phrase read and the home tab's update first.
    ASSERT_TRUE(spinUntil([&] { return !miniCalls.isEmpty(); }));
    EXPECT_FALSE(shell().isLoading());
    // One call, and a forced one: it came from the second load, and the first added none.
    ASSERT_EQ(miniCalls.size(), 1);
    EXPECT_TRUE(miniCalls[0].force);
    EXPECT_TRUE(shell().isTrackedSnapshotRefreshPending());
}

TEST_F(HomeDataRefreshTest, MiniBalancesFollowOnlyHomeAndSnapshotsHomeAndDiscover)
{
    struct Case {
        const char* screen;
        bool mini;
        bool snapshots;
    };
    const Case cases[] = {{"home", true, true}, {"discover", false, true}, {"asset", false, false}};
    makeShell();
    settleStartup();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // Each case starts from home, because the one before may have left another screen open.
        shell().changeTab(QStringLiteral("home"));
        miniCalls.clear();
        // Without the reset, prices fetched in an earlier case could answer this one and no
        // request would be seen.
        PriceService::resetSharedStateForTests();
        prices->urls.clear();
        Gate gate;
        // Holds the load at the wallet refresh, so the screen can change in the middle of it. What
        // follows must then depend on the screen shown when the gate opens, not on the one the
        // load started from.
        refreshGates = {gate};
        shell().loadLiveWalletData(true);
        // The screen changes while the load waits for wallet state.
        if (QLatin1String(c.screen) == QLatin1String("asset")) shell().openAssetOverlay(std::nullopt);
        else shell().changeTab(QString::fromLatin1(c.screen));
        gate.open();
        ASSERT_TRUE(spinUntil([&] { return !shell().isLoading(); }));
        // Waiting makes sense just where a call is expected; for the other screens its absence is
        // checked after the debounce.
        if (c.mini) {
            EXPECT_TRUE(spinUntil([&] { return !miniCalls.isEmpty(); }));
        }
        // Snapshot requests go out after a delay, so the checks on both kinds of request come
        // after it has passed.
        passSnapshotDebounce();
        EXPECT_EQ(!miniCalls.isEmpty(), c.mini);
        EXPECT_EQ(!prices->askedIds().isEmpty(), c.snapshots);
    }
}

TEST_F(HomeDataRefreshTest, SnapshotsAskOnlyForKnownMarketIdsInTheWalletCurrency)
{
    makeShell();
    settleStartup();
    await(wallet->setFiatCurrency(QStringLiteral("EUR")));
    // With BTC and SOL switched off below, DOGE stays on but has no known market id. The request
    // must therefore name ethereum alone.
    await(wallet->setHomeSpotlightSymbolEnabled(QStringLiteral("DOGE"), true));
    await(wallet->setHomeSpotlightSymbolEnabled(QStringLiteral("BTC"), false));
    await(wallet->setHomeSpotlightSymbolEnabled(QStringLiteral("SOL"), false));
    // Lets anything the setting changes started finish before the recorded addresses are cleared.
    spinFor(10ms);
    PriceService::resetSharedStateForTests();
    prices->urls.clear();
    await(shell().refreshTrackedMarketSnapshots());
    EXPECT_EQ(prices->askedIds(), QStringList{QStringLiteral("ethereum")});
    for (const QUrl& url : prices->urls)
        EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("vs_currencies")), QStringLiteral("eur"));
    // Snapshots are stored by symbol, although the request goes by market id.
    EXPECT_EQ(shell().trackedSnapshots().keys(), QStringList{QStringLiteral("ETH")});
    EXPECT_EQ(shell().trackedSnapshots().value(QStringLiteral("ETH")).price, 100.0);

    // No symbol with a market id: no request at all, and the snapshots become empty.
    await(wallet->setHomeSpotlightSymbolEnabled(QStringLiteral("ETH"), false));
    spinFor(10ms);
    prices->urls.clear();
    await(shell().refreshTrackedMarketSnapshots());
    EXPECT_TRUE(prices->urls.isEmpty());
    EXPECT_TRUE(shell().trackedSnapshots().isEmpty());
}

TEST_F(HomeDataRefreshTest, AFailedRefreshShowsTheWalletMessageAndKeepsTheRows)
{
    WalletProviderAssetsTestAccess assets{*wallet};
    assets.setTokens({nativeEth(2000)});
    // With the native ETH above this makes the two rows that have to survive the failure.
    miniResult.insert(QStringLiteral("BTC"), mini(QStringLiteral("BTC"), 0.5, 30000, QStringLiteral("usd")));
    makeShell();
    settleStartup();
    ASSERT_EQ(shell().assets().size(), 2);
    const QList<ShellAsset> before = shell().assets();
    const auto updated = shell().lastUpdatedAt();
    const QString reason = QStringLiteral("All RPC endpoints failed");
    // Set after the start-up, so the shell has rows and an update time to keep when the next load
    // fails.
    refreshFailure = reason;
    miniCalls.clear();
    clock->advance(13000);
    await(shell().loadLiveWalletData(true));
    spinFor(10ms);

    SnackBarView* snack = host->snackBars()->current();
    ASSERT_NE(snack, nullptr);
    // The expected text is built through the same conversion as the shell's, so the test follows a
    // change of wording but still requires the wallet context.
    EXPECT_EQ(snack->message(),
              UserFacingError::from(std::make_exception_ptr(AppError(reason)), UserFacingContext::wallet));
    EXPECT_FALSE(shell().isLoading());
    EXPECT_EQ(shell().assets(), before);
    EXPECT_EQ(shell().lastUpdatedAt(), updated);
    // A failed wallet refresh ends the load before its mini balances; the spin above gave a wrong
    // call time to appear.
    EXPECT_TRUE(miniCalls.isEmpty());
}

TEST_F(HomeDataRefreshTest, MiniBalancesOfTheWalletCurrencyJoinTheRowsAndOthersAddNoValue)
{
    WalletProviderAssetsTestAccess assets{*wallet};
    assets.setTokens({nativeEth(2000)});
    miniResult.insert(QStringLiteral("BTC"), mini(QStringLiteral("BTC"), 0.5, 30000, QStringLiteral("eur")));
    // Priced before the currency changed: its dollars must not enter a euro total.
    miniResult.insert(QStringLiteral("SOL"), mini(QStringLiteral("SOL"), 3, 450, QStringLiteral("usd")));
    makeShell();
    // Changed after the shell is made, so the load below has to work with euros, and BTC matches
    // while SOL does not.
    await(wallet->setFiatCurrency(QStringLiteral("EUR")));
    settleStartup();
    clock->advance(13000);
    await(shell().loadLiveWalletData(true));
    // The mini balances follow the load without being waited for.
    ASSERT_TRUE(spinUntil([&] { return shell().miniBalances().size() == 2; }));
    // The balances are stored by now; this leaves time for the rows to be rebuilt from them.
    spinFor(5ms);

    // Looked up by symbol so that the checks don't depend on the order of the rows.
    QMap<QString, ShellAsset> bySymbol;
    for (const ShellAsset& a : shell().assets()) bySymbol.insert(a.symbol, a);
    ASSERT_TRUE(bySymbol.contains(QStringLiteral("BTC")));
    ASSERT_TRUE(bySymbol.contains(QStringLiteral("SOL")));
    EXPECT_DOUBLE_EQ(bySymbol[QStringLiteral("BTC")].fiatValue, 30000);
    EXPECT_TRUE(bySymbol[QStringLiteral("BTC")].hasPrice);
    EXPECT_DOUBLE_EQ(bySymbol[QStringLiteral("SOL")].fiatValue, 0);
    // The row stays, but its value counts as unknown and not as a real price of zero.
    EXPECT_FALSE(bySymbol[QStringLiteral("SOL")].hasPrice);
    // Letting the 450 dollars of SOL in would make the total 450 too high.
    EXPECT_DOUBLE_EQ(shell().portfolioTotal(), bySymbol[QStringLiteral("ETH")].fiatValue + 30000);
}

} // namespace
} // namespace corvane::test
