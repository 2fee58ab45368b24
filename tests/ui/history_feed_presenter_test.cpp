/*
 * Checks how transaction records are classified, filtered, counted, ordered and turned into day,
 * amount and fiat texts. The tests build records with tx(), change the few fields that matter,
 * pass them to the presenter's static functions and mostly compare hashes, which serve here as
 * readable record names. The day labels also depend on the fixture's fake clock and on the process
 * time zone. The zone has to be switched before setNow(), since the clock is set from a local wall
 * time.
 */
#include "core/multichain/chain_family.h"
#include "features/history/history_feed_presenter.h"
#include "support/platform_fixture.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <time.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kMe = QStringLiteral("0x1111111111111111111111111111111111111111");
// Mixed case on purpose: the address search has to match it whatever the case of the query.
const QString kThem = QStringLiteral("0xAbCdEf0000000000000000000000000000000001");
// Lower case here, while the token list in the fiat test holds the same address in upper case, so
// a price is found only if the comparison ignores case.
const QString kUsdc = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");

// A confirmed transfer of 1000 wei from kMe to kThem, which tests then alter field by field. The
// chain and the symbol are independent arguments: a record on chain 137 says "ETH" unless told
// otherwise.
TransactionModel tx(QString hash, qint64 chainId = 1, QString symbol = "ETH")
{
    return TransactionModel{.hash = std::move(hash), .from = kMe, .to = kThem, .valueWei = BigInt(1000), .timestamp = 1'700'000'000,
                            .chainId = chainId, .symbol = std::move(symbol), .status = "confirmed"};
}

// Keeps the order of the list. Tests about order compare the result directly; tests about
// membership sort it first.
QStringList hashes(const QList<TransactionModel>& list)
{
    QStringList out;
    for (const auto& t : list) out.append(t.hash);
    return out;
}

/// Runs the test body in the time zone `zone`, restoring the machine's afterwards.
class ScopedTimeZone {
public:
    // Both members are read before TZ is overwritten. The flag is needed because qgetenv returns
    // an empty array for an unset variable as well as for one set to nothing.
    explicit ScopedTimeZone(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone data, and tzset() makes it read TZ again.
        // The destructor has to do the same after restoring the variable.
        tzset();
    }
    // Runs also when a failed ASSERT leaves the test early, so the next zone or test does not
    // inherit this one.
    ~ScopedTimeZone()
    {
        if (m_had) {
            qputenv("TZ", m_old);
        } else {
            // A variable that was not set before is removed; setting it to an empty value would be
            // a different state.
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

class HistoryFeedPresenterTest : public PlatformTest {
protected:
    /// The fake clock set to a local wall time.
    void setNow(const QDateTime& local) { clock->setWall(local.toMSecsSinceEpoch()); }
};

TEST_F(HistoryFeedPresenterTest, ClassificationAndTheActivityFilters)
{
    // What marks an approval here is a token address together with a value of zero; no transfer
    // type is set. A zero value without a token address is an ordinary transfer, as the amount
    // test shows with "-0 ETH".
    TransactionModel approval = tx("approval");
    approval.tokenAddress = kUsdc;
    approval.valueWei = 0;
    TransactionModel nft = tx("nft");
    nft.transferType = "ERC721_NFT";
    // Three ways to be recognised as a swap: an arrow in the symbol, the word "Swap" in the
    // symbol, or the transfer type. The types are written "Swap" and "BRIDGE" to cover different
    // letter cases.
    TransactionModel arrowSwap = tx("arrow", 1, QStringLiteral("ETH\u2192USDC"));
    TransactionModel wordSwap = tx("word", 1, "SwapToken");
    TransactionModel typedSwap = tx("typed");
    typedSwap.transferType = "Swap";
    TransactionModel bridge = tx("bridge");
    bridge.transferType = "BRIDGE";
    TransactionModel incoming = tx("in");
    incoming.isIncoming = true;
    TransactionModel plain = tx("out");
    const QList<TransactionModel> all{approval, nft, arrowSwap, wordSwap, typedSwap, bridge, incoming, plain};

    EXPECT_TRUE(HistoryFeedPresenter::isApprovalTx(approval));
    EXPECT_EQ(HistoryFeedPresenter::amountLabel(approval), "Approval update");

    const struct {
        HistoryActivityFilter filter;
        QStringList kept;
    } cases[] = {
        {HistoryActivityFilter::all, {"approval", "nft", "arrow", "word", "typed", "bridge", "in", "out"}},
        // Outgoing NFT records are sends; approvals, swaps and bridges are not.
        {HistoryActivityFilter::send, {"nft", "out"}},
        {HistoryActivityFilter::receive, {"in"}},
        {HistoryActivityFilter::swap, {"arrow", "word", "typed"}},
        {HistoryActivityFilter::bridge, {"bridge"}},
        {HistoryActivityFilter::approval, {"approval"}},
        {HistoryActivityFilter::nft, {"nft"}},
    };
    for (const auto& c : cases) {
        // The records share one timestamp, so their order is not the subject here. Both lists are
        // sorted and only membership is compared.
        QStringList kept = hashes(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.activity = c.filter}));
        kept.sort();
        QStringList expected = c.kept;
        expected.sort();
        EXPECT_EQ(kept, expected) << historyActivityLabel(c.filter).toStdString();
    }
}

TEST_F(HistoryFeedPresenterTest, StatusCountsAndTheStatusFilter)
{
    // The columns after `pending` say which counters a record adds to. The pending flag outranks a
    // confirmed status, as in "b", while "e" is failed and flagged, and counts as both. Dropped
    // and replaced records add to none.
    const struct {
        const char* hash;
        const char* status;
        bool pending;
        bool countedPending, countedFailed, countedCompleted;
    } cases[] = {
        {"a", "Confirmed", false, false, false, true},
        {"b", "Confirmed", true, true, false, false},
        {"c", "success", false, false, false, true},
        {"d", "PENDING", false, true, false, false},
        {"e", "failed", true, true, true, false},
        {"f", "dropped", false, false, false, false},
        {"g", "replaced", false, false, false, false},
    };
    QList<TransactionModel> all;
    ActivitySummaryCounts expected;
    for (const auto& c : cases) {
        TransactionModel t = tx(c.hash);
        t.status = c.status;
        t.isPending = c.pending;
        all.append(t);
        // A bool adds 0 or 1, so the expected totals follow the table when rows are added.
        expected.pending += c.countedPending;
        expected.failed += c.countedFailed;
        expected.completed += c.countedCompleted;
    }
    // The literal totals are a check on the table itself: pending is b, d and e, failed is e,
    // completed is a and c. A new row means updating them too.
    EXPECT_EQ(HistoryFeedPresenter::summarize(all), (ActivitySummaryCounts{.pending = 3, .failed = 1, .completed = 2}));
    EXPECT_EQ(HistoryFeedPresenter::summarize(all), expected);
    auto kept = [&](HistoryStatusFilter f) {
        QStringList h = hashes(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.status = f}));
        h.sort();
        return h;
    };
    // The status filter follows the same rules as the counters, so each filter keeps as many
    // records as its counter shows, and "e" appears under both pending and failed.
    EXPECT_EQ(kept(HistoryStatusFilter::pending), QStringList({"b", "d", "e"}));
    EXPECT_EQ(kept(HistoryStatusFilter::failed), QStringList({"e"}));
    EXPECT_EQ(kept(HistoryStatusFilter::completed), QStringList({"a", "c"}));
}

TEST_F(HistoryFeedPresenterTest, NetworksByNativeSymbolCustomNetworksAsEvmAndTheSearch)
{
    // The custom record also has the symbol "ETH", from tx()'s default. It must still stay out of
    // the ETH network, which shows that the chain id decides and not the symbol.
    const QList<TransactionModel> all{tx("1", 1), tx("10", 10), tx("8453", 8453), tx("42161", 42161), tx("137", 137, "POL"),
                                      tx("custom", 987654321), tx("sol", PseudoChainId::solana, "SOL"),
                                      tx("btc", PseudoChainId::bitcoin, "BTC"), tx("trx", 728126428, "TRX"),
                                      tx("sui", 784, "SUI")};
    QStringList eth = hashes(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.network = "ETH"}));
    eth.sort();
    // Sorted as strings, not numbers, hence "42161" before "8453".
    EXPECT_EQ(eth, QStringList({"1", "10", "42161", "8453"}));
    // A chain id that is not known falls under "EVM", so records of networks the user added can
    // still be filtered.
    EXPECT_EQ(hashes(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.network = "EVM"})), QStringList({"custom"}));
    const QStringList networks = HistoryFeedPresenter::buildNetworkOptions(all);
    EXPECT_TRUE(networks.contains("EVM"));
    // Chains 1, 10, 8453 and 42161 share one native symbol and must collapse into a single option.
    EXPECT_EQ(networks.count("ETH"), 1);
    for (const char* s : {"SOL", "BTC", "TRX", "SUI", "POL"}) EXPECT_TRUE(networks.contains(s)) << s;
    EXPECT_TRUE(std::is_sorted(networks.begin(), networks.end()));

    // An empty network or asset filters nothing, but counts as a set filter.
    EXPECT_EQ(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.network = ""}).size(), all.size());
    EXPECT_TRUE((HistoryQuery{.network = ""}).hasActiveFilters());
    EXPECT_FALSE((HistoryQuery{.searchText = "   "}).hasActiveFilters());

    // Mixed-case search for a stored address; blank search filters nothing.
    EXPECT_EQ(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.searchText = " 0xABCDEF00 "}).size(), all.size());
    EXPECT_EQ(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.searchText = "   "}).size(), all.size());
    // The search also looks at the symbol and ignores case: "pol" finds the one record whose
    // symbol is POL.
    EXPECT_EQ(hashes(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.searchText = "pol"})), QStringList({"137"}));
    EXPECT_EQ(hashes(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.asset = "SUI"})), QStringList({"sui"}));
}

TEST_F(HistoryFeedPresenterTest, PendingFirstThenNewestAndMissingTimestampsLast)
{
    TransactionModel old = tx("old");
    old.timestamp = 100;
    TransactionModel fresh = tx("fresh");
    fresh.timestamp = 300;
    TransactionModel undated = tx("undated");
    undated.timestamp.reset();
    // The oldest timestamp of all, yet it has to come first, because being pending outranks time.
    TransactionModel pendingOld = tx("pending-old");
    pendingOld.isPending = true;
    pendingOld.timestamp = 50;
    // Pending through its status instead of the flag; both have to lead to the same group.
    TransactionModel pendingUndated = tx("pending-undated");
    pendingUndated.status = "pending";
    pendingUndated.timestamp.reset();
    // The input order matches neither the time order nor the expected result. Within the pending
    // group and within the rest, newer comes first and a missing timestamp goes last.
    const auto sorted = HistoryFeedPresenter::filterTransactions({undated, old, pendingUndated, fresh, pendingOld}, {});
    EXPECT_EQ(hashes(sorted), QStringList({"pending-old", "pending-undated", "fresh", "old", "undated"}));
    // An undated record falls into today's group.
    EXPECT_EQ(HistoryFeedPresenter::dayLabel(HistoryFeedPresenter::dayDate(std::nullopt)), "Today");
}

TEST_F(HistoryFeedPresenterTest, DayLabelsAcrossTheYearAndADaylightSavingChange)
{
    // UTC has no clock change, Berlin changes on the day before `now`, and New York changed three
    // weeks earlier, so the same labels must hold with and without a shift in the range.
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        // Must come before `now` is built: a local QDateTime becomes an instant through the zone
        // in force at that time.
        ScopedTimeZone tz(zone);
        // The day after clocks went forward in Europe (31 March 2024) and two weeks after the
        // change in America (10 March 2024).
        const QDateTime now(QDate(2024, 4, 1), QTime(0, 30));
        setNow(now);
        // Distances are counted in calendar days from Monday 1 April. 26 March is 6 days back and
        // gets a weekday name, 24 March is 8 days back, 12 March is 20 days or two full weeks, and
        // 3 March is 29 days or four. Older dates get the month, with the year added when it is
        // not the current one.
        const struct {
            QDate date;
            const char* label;
        } cases[] = {
            {QDate(2024, 4, 1), "Today"},
            {QDate(2024, 3, 31), "Yesterday"},
            {QDate(2024, 3, 30), "Saturday"},
            {QDate(2024, 3, 26), "Tuesday"},
            {QDate(2024, 3, 24), "Last Week"},
            {QDate(2024, 3, 12), "2 weeks ago"},
            {QDate(2024, 3, 3), "4 weeks ago"},
            {QDate(2024, 2, 15), "February"},
            {QDate(2023, 3, 15), "March 2023"},
        };
        for (const auto& c : cases) {
            // Late in the day, so a wrong zone or a 23-hour day would move it.
            const qint64 seconds = QDateTime(c.date, QTime(23, 30)).toSecsSinceEpoch();
            // Now is 00:30, so 23:30 on 31 March is only an hour ago and must still read
            // "Yesterday". 23:30 on 1 April lies ahead of the clock and must read "Today".
            EXPECT_EQ(HistoryFeedPresenter::dayLabel(HistoryFeedPresenter::dayDate(seconds)), c.label)
                << zone << " " << c.date.toString(Qt::ISODate).toStdString();
        }
        // The grouper that the list uses agrees with dayDate on every hour around the change.
        HistoryDayGrouper grouper;
        // Walks back from newest to oldest in steps of half an hour, with one grouper for the
        // whole walk, so anything it remembers between calls is tested across midnights and the
        // clock change.
        for (qint64 s = QDateTime(QDate(2024, 4, 1), QTime(23, 0)).toSecsSinceEpoch();
             s > QDateTime(QDate(2024, 3, 29), QTime(0, 0)).toSecsSinceEpoch(); s -= 1800)
            ASSERT_EQ(grouper.dayOf(s), HistoryFeedPresenter::dayDate(s).date()) << zone << " " << s;
        // In Berlin, noon on this day is only 11 hours after midnight. Taking 12 hours off would
        // land at 23:00 on 30 March, so the start of the day has to come from the calendar.
        const QDateTime day = HistoryFeedPresenter::dayDate(QDateTime(QDate(2024, 3, 31), QTime(12, 0)).toSecsSinceEpoch());
        EXPECT_EQ(day.time(), QTime(0, 0)) << zone;
        EXPECT_EQ(day.date(), QDate(2024, 3, 31)) << zone;
    }
}

TEST_F(HistoryFeedPresenterTest, AmountAndFiatTexts)
{
    TransactionModel usdc = tx("u", 1, "usdc");
    // Neither decimals nor a contract are set, so the 6 decimals have to follow from the symbol,
    // even in lower case: 1,500,000 / 10^6 = 1.5.
    usdc.valueWei = 1'500'000;
    EXPECT_EQ(HistoryFeedPresenter::amountLabel(usdc), "-1.5 USDC");
    TransactionModel eth = tx("e");
    eth.valueWei = BigInt(12'500'000'000'000'000ULL);
    eth.isIncoming = true;
    EXPECT_EQ(HistoryFeedPresenter::amountLabel(eth), "+0.0125 ETH");
    TransactionModel big = tx("b", 1, "USDC");
    big.tokenAddress = kUsdc;
    big.tokenDecimals = 6;
    // 1,250,500,000 / 10^6 = 1,250.5, with a thousands separator in the amount. The fiat text
    // below has none: 1234.4 shows as "$1234".
    big.valueWei = BigInt(1'250'500'000);
    big.isIncoming = true;
    EXPECT_EQ(HistoryFeedPresenter::amountLabel(big), "+1,250.5 USDC");
    TransactionModel zero = tx("z");
    zero.valueWei = 0;
    EXPECT_EQ(HistoryFeedPresenter::amountLabel(zero), "-0 ETH");

    // The rows that prices are taken from. The contract address is upper-cased except for its 0x
    // prefix, to prove that matching ignores case.
    const QList<TokenModel> tokens{
        TokenModel{.symbol = "ETH", .decimals = 18, .isNative = true, .priceUsd = 2000.0},
        TokenModel{.address = kUsdc.toUpper().replace("0X", "0x"), .symbol = "USDC", .decimals = 6, .priceUsd = 1.0},
    };
    const HistoryPriceScope usd{.chainId = 1, .nativePrice = 2000.0, .currencyCode = "USD"};
    TransactionModel half = tx("h", 1, "USDC");
    half.tokenAddress = kUsdc;
    half.tokenDecimals = 6;
    // Half a USDC at a price of 1.0, hence the 0.50 in the texts below.
    half.valueWei = 500'000;
    TransactionModel large = tx("l", 1, "USDC");
    large.tokenAddress = kUsdc;
    large.tokenDecimals = 6;
    large.valueWei = BigInt(1'234'400'000);
    // An airdrop that calls itself USDC has another contract: no price.
    TransactionModel fake = half;
    fake.tokenAddress = QStringLiteral("0x000000000000000000000000000000000000dead");
    // A record of another chain is not priced by the selected chain's rows.
    TransactionModel elsewhere = half;
    elsewhere.chainId = 137;
    TransactionModel native = tx("n");
    native.valueWei = BigInt(1'000'000'000'000'000ULL);  // 0.001 ETH
    TransactionModel nativeElsewhere = native;
    // Its coin is ETH here too, but the price scope is chain 1, so the record stays unpriced.
    nativeElsewhere.chainId = 10;

    // The records are held by reference, so they must outlive the table. With `show` false the
    // amount is masked by bullets whatever the price. 0.001 ETH at 2000 gives "$2.00". Changing
    // the currency code changes only the sign in front, not the number, and a code without a known
    // sign is written out before it.
    const struct {
        const TransactionModel& record;
        bool show;
        HistoryPriceScope scope;
        const char* text;
    } cases[] = {
        {half, false, usd, "\u2022\u2022\u2022\u2022"},
        {half, true, usd, "$0.50"},
        {large, true, usd, "$1234"},
        {fake, true, usd, "--"},
        {elsewhere, true, usd, "--"},
        {native, true, usd, "$2.00"},
        {nativeElsewhere, true, usd, "--"},
        {half, true, HistoryPriceScope{.chainId = 1, .currencyCode = "EUR"}, "\u20ac0.50"},
        {half, true, HistoryPriceScope{.chainId = 1, .currencyCode = "ZZZ"}, "ZZZ 0.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryFeedPresenter::fiatLabel(tokens, c.record, c.show, c.scope), QString::fromUtf8(c.text))
            << c.record.hash.toStdString() << " " << c.scope.currencyCode.toStdString();
    // A zero price is no price.
    EXPECT_EQ(HistoryFeedPresenter::fiatLabel({TokenModel{.symbol = "ETH", .isNative = true, .priceUsd = 0.0}}, native, true,
                                              HistoryPriceScope{.chainId = 1}),
              "--");
}

TEST_F(HistoryFeedPresenterTest, AssetOptionsAreUpperCasedDistinctAndSorted)
{
    // "usdc" and "USDC" must merge into one option, and the record with an empty symbol must not
    // produce one.
    const QList<TransactionModel> all{tx("1", 1, "usdc"), tx("2", 1, "USDC"), tx("3", 1, ""), tx("4", 1, "eth")};
    EXPECT_EQ(HistoryFeedPresenter::buildAssetOptions(all), QStringList({"ETH", "USDC"}));
    // The option is upper case while one of the stored symbols is not, so the asset filter has to
    // ignore case to keep both records.
    EXPECT_EQ(hashes(HistoryFeedPresenter::filterTransactions(all, HistoryQuery{.asset = "USDC"})).size(), 2);
}

} // namespace
