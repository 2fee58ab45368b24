/*
 * Checks two services: one keeps a single portfolio value per day, stored as JSON texts in the
 * preferences, and the other turns token rows into totals, shares and movers and writes them as
 * CSV. The history tests set the clock, record values and read the list back, in places seeding or
 * reading the stored texts directly. The analytics tests build a snapshot from rows made by row()
 * and compare its figures and its CSV form.
 */
#include "core/portfolio/portfolio_analytics_service.h"
#include "core/portfolio_history_service.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

// History days are local days, so test moments are built in local time as well; a UTC time could
// fall on another day. Callers add the milliseconds.
qint64 localMs(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime).toMSecsSinceEpoch();
}

class PortfolioHistoryTest : public PlatformTest {
protected:
    PortfolioHistoryService service;
    QList<PortfolioSnapshot> history() { return await(service.getHistory()); }
    void record(double value, const QString& currency = QStringLiteral("USD"))
    {
        // An error of the write comes out of await here, which the failed-write test relies on.
        await(service.recordSnapshot(value, currency));
    }
};

// A later value of the same day replaces the earlier one together with its time and currency. The
// currency is put in upper case, while toString writes a dollar sign even for EUR.
TEST_F(PortfolioHistoryTest, ThreeRecordsInOneDayLeaveTheLast)
{
    clock->setWall(localMs(2024, 5, 1, 9, 0));
    record(100);
    clock->setWall(localMs(2024, 5, 1, 13, 30));
    record(200);
    clock->setWall(localMs(2024, 5, 1, 21, 7, 33) + 412);
    record(1520.4, QStringLiteral("eur"));

    const QList<PortfolioSnapshot> list = history();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].v, 1520.4);
    EXPECT_EQ(list[0].ts.toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_EQ(list[0].currency, QStringLiteral("EUR"));
    EXPECT_EQ(list[0].toString(), QStringLiteral("PortfolioSnapshot(2024-05-01T21:07:33.412, $1520.4)"));

    const QStringList stored = *prefs->getStringList(PortfolioHistoryService::kStorageKey);
    ASSERT_EQ(stored.size(), 1);
    // The raw text pins the stored format: the keys ts, v and currency, and a local time with
    // milliseconds and no offset. Changing it would affect histories already saved.
    const QJsonObject json = QJsonDocument::fromJson(stored[0].toUtf8()).object();
    EXPECT_EQ(json.value(QStringLiteral("ts")).toString(), QStringLiteral("2024-05-01T21:07:33.412"));
    EXPECT_EQ(json.value(QStringLiteral("v")).toDouble(), 1520.4);
    EXPECT_EQ(json.value(QStringLiteral("currency")).toString(), QStringLiteral("EUR"));
}

TEST_F(PortfolioHistoryTest, JustBeforeAndAfterMidnightAreTwoDays)
{
    // Two minutes apart, yet two entries: the calendar date decides, not the time passed.
    clock->setWall(localMs(2024, 5, 1, 23, 59));
    record(10);
    clock->setWall(localMs(2024, 5, 2, 0, 1));
    record(20);
    const QList<PortfolioSnapshot> list = history();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(PortfolioHistoryService::dayKey(list[0].ts), QStringLiteral("2024-05-01"));
    EXPECT_EQ(PortfolioHistoryService::dayKey(list[1].ts), QStringLiteral("2024-05-02"));
    EXPECT_EQ(list[1].v, 20);
}

TEST_F(PortfolioHistoryTest, A366thDayDropsTheOldest)
{
    QStringList stored;
    // Noon leaves room on both sides, so a daylight saving change cannot push an entry into a
    // neighbouring day.
    const QDateTime first(QDate(2023, 1, 1), QTime(12, 0), Qt::LocalTime);
    for (int i = 0; i < 365; ++i) {
        stored.append(PortfolioSnapshot{first.addDays(i), double(i), QStringLiteral("USD")}.toStoredText());
    }
    prefs->setStringList(PortfolioHistoryService::kStorageKey, stored);
    // The seeds end at day 364, so day 400 adds a 366th entry and entry 0 is dropped. Entry 1
    // stays although it is 399 days old: the limit counts entries, not age.
    clock->setWall(first.addDays(400).toMSecsSinceEpoch());
    record(999);
    const QList<PortfolioSnapshot> list = history();
    ASSERT_EQ(list.size(), 365);
    EXPECT_EQ(list.first().v, 1);
    EXPECT_EQ(list.last().v, 999);
}

TEST_F(PortfolioHistoryTest, UnreadableEntriesAreSkippedTheOthersReturnedInTimeOrder)
{
    // The value given as a string, the text that is not JSON and the unreadable time each cost
    // their whole entry, while a currency of the wrong kind costs just the currency.
    prefs->setStringList(PortfolioHistoryService::kStorageKey,
                         {QStringLiteral(R"({"ts":"2024-05-03T10:00:00.000","v":3})"),
                          QStringLiteral(R"({"ts":"2024-05-02T10:00:00.000","v":"2"})"),
                          QStringLiteral("not json"), QStringLiteral(R"({"ts":"someday","v":4})"),
                          QStringLiteral(R"({"ts":"2024-05-01T10:00:00.000","v":1,"currency":7})")});
    const QList<PortfolioSnapshot> list = history();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].v, 1);
    EXPECT_EQ(list[0].currency, std::nullopt) << "a currency of another kind reads as unknown";
    EXPECT_EQ(list[1].v, 3);
    EXPECT_EQ(list[1].currency, std::nullopt) << "absent reads as unknown";

    // Two readable entries and the new one make three, so the write starts from the parsed list
    // and not from the stored texts.
    clock->setWall(localMs(2024, 5, 4, 8, 0));
    record(4);
    EXPECT_EQ(prefs->getStringList(PortfolioHistoryService::kStorageKey)->size(), 3) << "the next write drops them";
}

TEST_F(PortfolioHistoryTest, ValuesThatAreNotFiniteAreIgnored)
{
    record(5);
    // An unchanged write count shows that a bad value is turned away before storage, not merely
    // filtered out when read. JSON has no number for NaN or infinity.
    const int writes = prefs->writeCount;
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        record(bad);
    }
    EXPECT_EQ(prefs->writeCount, writes);
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(history()[0].v, 5);
}

TEST_F(PortfolioHistoryTest, AFailedWriteReachesTheCallerAndKeepsTheHistory)
{
    record(5);
    prefs->failWrites = true;
    // Moves to the next day, so that a record kept by mistake would be a second entry; on the same
    // day it would replace the first and the size would still be 1.
    clock->advance(86'400'000);
    EXPECT_THROW(record(6), StorageError);
    prefs->failWrites = false;
    ASSERT_EQ(history().size(), 1);
}

TokenModel row(const char* symbol, std::optional<double> price, const char* balance = "1",
               std::optional<double> change = std::nullopt)
{
    // With no decimals the balance is a count of whole tokens, so at the default balance of 1 a
    // row is worth its price. The balance text must be a valid integer, as the parse result is
    // dereferenced at once.
    return TokenModel{.address = QStringLiteral("0x1"),
                      .symbol = QString::fromUtf8(symbol),
                      .name = QString::fromUtf8(symbol),
                      .decimals = 0,
                      .balance = *parseBigIntDecimal(QString::fromLatin1(balance)),
                      .priceUsd = price,
                      .priceChange24h = change};
}

class PortfolioAnalyticsTest : public PlatformTest {
protected:
    PortfolioAnalyticsService service;
};

TEST_F(PortfolioAnalyticsTest, ATotalOfZeroIsTheSumOfTheRows)
{
    // After the rows come the total, the daily, weekly and monthly change and the currency. The
    // total of 0 is replaced by 1200 + 300 = 1500; the rows worth 0 or without a price get no
    // allocation.
    const auto snapshot = service.buildSnapshot(QStringLiteral("Ethereum"),
                                                {row("ETH", 1200.0), row("BTC", 300.0), row("DUST", 0.0),
                                                 row("NOPRICE", std::nullopt)},
                                                0, 1.5, -2, 10, QStringLiteral("usd"));
    EXPECT_EQ(snapshot.totalValueUsd, 1500);
    ASSERT_EQ(snapshot.tokenAllocations.size(), 2);
    EXPECT_EQ(snapshot.tokenAllocations[0].symbol, QStringLiteral("ETH"));
    EXPECT_EQ(snapshot.tokenAllocations[0].valueUsd, 1200);
    EXPECT_DOUBLE_EQ(snapshot.tokenAllocations[0].percent, 80);
    EXPECT_EQ(snapshot.tokenAllocations[1].symbol, QStringLiteral("BTC"));
    EXPECT_DOUBLE_EQ(snapshot.tokenAllocations[1].percent, 20);
    ASSERT_EQ(snapshot.chainAllocations.size(), 1);
    EXPECT_EQ(snapshot.chainAllocations[0], (PortfolioChainAllocation{QStringLiteral("Ethereum"), 1500, 100}));
    EXPECT_EQ(snapshot.currency, QStringLiteral("USD"));
    EXPECT_EQ(snapshot.generatedAt.toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_EQ(snapshot.weeklyChangePct, -2);
}

TEST_F(PortfolioAnalyticsTest, TotalsAndAllocationsTable)
{
    // The rows stand at curated stablecoin contracts wherever their symbol is one.
    TokenModel::setStablecoinContractCheck([](const QString&, const QString&) { return true; });
    // The check is static in TokenModel and would reach later tests; the destructor clears it on
    // every way out of this one.
    struct ResetCheck {
        ~ResetCheck() { TokenModel::setStablecoinContractCheck(nullptr); }
    } resetCheck;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Shares are taken of the total in use, so with a given 2000 the rows of 1000 and 500 are 50
    // and 25 percent and do not add up to 100. A stablecoin without a price counts as 1 per token:
    // 50 USDC and 150 of ETH make 200, and the larger share comes first although its row is
    // second.
    const struct {
        const char* name;
        double given;
        QList<TokenModel> rows;
        double total;
        QList<double> percents;
    } cases[] = {
        {"given total wins", 2000, {row("ETH", 1000.0), row("BTC", 500.0)}, 2000, {50, 25}},
        {"nothing positive", 0, {row("A", 0.0), row("B", std::nullopt)}, 0, {}},
        {"negative total sums", -5, {row("A", 10.0)}, 10, {100}},
        {"stablecoin estimate counts", 0, {row("USDC", std::nullopt, "50"), row("ETH", 150.0)}, 200, {75, 25}},
    };
    for (const auto& c : cases) {
        const auto s = service.buildSnapshot(QStringLiteral("Chain"), c.rows, c.given, 0, 0, 0, QStringLiteral("USD"));
        EXPECT_EQ(s.totalValueUsd, c.total) << c.name;
        QList<double> percents;
        for (const auto& a : s.tokenAllocations) percents.append(a.percent);
        EXPECT_EQ(percents, c.percents) << c.name;
    }
    // NaN is not replaced by the sum as 0 and negative totals are: it stays and makes the share
    // NaN too. isnan is needed because NaN does not equal itself.
    const auto unknown = service.buildSnapshot(QStringLiteral("Chain"), {row("A", 10.0)}, nan, 0, 0, 0, QString());
    EXPECT_TRUE(std::isnan(unknown.totalValueUsd));
    EXPECT_TRUE(std::isnan(unknown.tokenAllocations.at(0).percent));
}

TEST_F(PortfolioAnalyticsTest, TopMoversIncludeZeroBalances)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // ZERO12 wins on its change alone, whatever its balance. Rows with no change or a change of
    // NaN take no part.
    const auto s = service.buildSnapshot(
        QStringLiteral("Chain"),
        {row("UP5", 1.0, "1", 5.0), row("DOWN3", 1.0, "1", -3.0), row("ZERO12", 1.0, "0", 12.0),
         row("NONE", 1.0), row("WEIRD", 1.0, "1", nan)},
        0, 0, 0, 0, QStringLiteral("USD"));
    EXPECT_EQ(s.topGainer, QStringLiteral("ZERO12"));
    EXPECT_EQ(s.topLoser, QStringLiteral("DOWN3"));

    // A single candidate is both gainer and loser, even though its change is positive.
    const auto one = service.buildSnapshot(QStringLiteral("C"), {row("ONLY", 1.0, "1", 2.0)}, 0, 0, 0, 0, QString());
    EXPECT_EQ(one.topGainer, QStringLiteral("ONLY"));
    EXPECT_EQ(one.topLoser, QStringLiteral("ONLY"));
    const auto none = service.buildSnapshot(QStringLiteral("C"), {}, 7, 0, 0, 0, QString());
    EXPECT_EQ(none.topGainer, std::nullopt);
    EXPECT_EQ(none.totalValueUsd, 7);
    EXPECT_TRUE(none.tokenAllocations.isEmpty());
}

TEST_F(PortfolioAnalyticsTest, CsvLinesInOrder)
{
    clock->setWall(localMs(2024, 5, 1, 21, 7, 33) + 412);
    const auto s = service.buildSnapshot(QStringLiteral("Ethereum"), {row("ETH", 1200.0), row("BTC", 320.4)}, 1520.4,
                                         1.234, -0.5, std::numeric_limits<double>::quiet_NaN(), QStringLiteral("USD"));
    // Numbers carry two decimals and NaN is written as a word. The mover fields are empty because
    // these rows have no 24 h change, and no line break follows the last line.
    EXPECT_EQ(service.toCsv(s).toStdString(),
              "section,key,value\n"
              "summary,generated_at,2024-05-01T21:07:33.412\n"
              "summary,currency,USD\n"
              "summary,total_value_usd,1520.40\n"
              "summary,daily_change_pct,1.23\n"
              "summary,weekly_change_pct,-0.50\n"
              "summary,monthly_change_pct,NaN\n"
              "summary,top_gainer,\n"
              "summary,top_loser,\n"
              "chain_allocation,Ethereum,1520.40 (100.00%)\n"
              "token_allocation,ETH,1200.00 (78.93%)\n"
              "token_allocation,BTC,320.40 (21.07%)");
}

TEST_F(PortfolioAnalyticsTest, CsvTextsFromOutsideAreQuotedAndDisarmed)
{
    const auto s = service.buildSnapshot(QStringLiteral("Chain, \"Main\""),
                                         {row("=HYPERLINK(\"http://evil.example\",\"x\")", 10.0, "1", 1.0)}, 0, 0, 0,
                                         0, QStringLiteral("USD"));
    const QStringList lines = service.toCsv(s).split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("chain_allocation,\"Chain, \"\"Main\"\"\",10.00 (100.00%)")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("token_allocation,\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\",10.00 (100.00%)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("summary,top_gainer,\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\"")));

    // An apostrophe goes before a leading =, +, -, @, tab or carriage return, so that a
    // spreadsheet shows text and runs no formula; the = inside x=1 is left alone. A comma, quote
    // or line break puts the field in quotes, with the apostrophe inside them and inner quotes
    // doubled. Number fields skip this, as the plain -0.50 in the test above shows.
    const struct {
        const char* in;
        const char* out;
    } fields[] = {{"ETH", "ETH"},         {"+1", "'+1"},          {"-SUM", "'-SUM"},  {"@cmd", "'@cmd"},
                  {"\tx", "'\tx"},        {"\rx", "\"'\rx\""},    {"a\nb", "\"a\nb\""}, {"", ""},
                  {"x=1", "x=1"},         {"say \"hi\"", "\"say \"\"hi\"\"\""}};
    for (const auto& f : fields) {
        EXPECT_EQ(PortfolioAnalyticsService::csvTextField(QString::fromLatin1(f.in)), QString::fromLatin1(f.out)) << f.in;
    }
}

} // namespace
