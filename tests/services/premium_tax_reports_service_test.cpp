/*
 * Checks tax summaries, generated reports and the remembered country and year against a fake clock
 * and fake preferences. Summaries are computed directly from a transaction list, while reports are
 * generated, persisted and loaded again through one preferences key, so several tests write that
 * key themselves to plant damaged data. Report ids and sort order come from the clock, which tests
 * advance by hand between reports. The time zone is process-wide state that the fixture changes
 * before each test and puts back afterwards.
 */
#include "core/premium/premium_tax_reports_service.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <ctime>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

/// The local calendar is New York's for these tests, where UTC runs five hours ahead in winter.
class TaxReportsTest : public PlatformTest {
protected:
    // The base fixture goes first. The old TZ is then saved before it is overwritten, and tzset
    // makes the C library pick up the new value; without it, local dates could still follow the
    // previous zone.
    void SetUp() override
    {
        PlatformTest::SetUp();
        // qgetenv returns an empty array both for an unset variable and for one set to nothing, so
        // this flag is what lets TearDown tell the two apart.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_tz = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        tzset();
        service.generationDelay = 0ms;
    }
    // Undoes SetUp in reverse. An originally unset TZ is removed rather than set to an empty
    // string, and tzset runs again so that later tests in the process see the restored zone.
    void TearDown() override
    {
        if (m_hadTz) {
            qputenv("TZ", m_tz);
        } else {
            qunsetenv("TZ");
        }
        tzset();
        PlatformTest::TearDown();
    }

    // QDateTime built from a date and time alone means local time, so the result depends on the TZ
    // set in SetUp. For example, 2024-12-31 23:30 in New York is 2025-01-01 04:30 UTC.
    static qint64 localSeconds(int year, int month, int day, int hour, int minute)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute)).toSecsSinceEpoch();
    }
    // The hash joins status and timestamp, with -1 for a missing time, so two records with the
    // same status and time would share a hash.
    static TransactionModel record(const QString& status, std::optional<qint64> timestamp, bool pending = false)
    {
        TransactionModel t;
        t.hash = QStringLiteral("0x") + status + QString::number(timestamp.value_or(-1));
        t.status = status;
        t.timestamp = timestamp;
        t.isPending = pending;
        return t;
    }
    QString stored() const { return prefs->getString(PremiumTaxReportsService::reportsKey).value_or(QString()); }
    // Writes straight to the preferences key, bypassing persistReports, so a test can plant
    // entries the service would not produce itself.
    void store(const QJsonArray& list)
    {
        prefs->setString(PremiumTaxReportsService::reportsKey, QString::fromUtf8(QJsonDocument(list).toJson()));
    }
    // Leaves out the cost basis flag on purpose of the default: a report without it must still
    // load, with the flag read as false.
    static QJsonObject reportJson(const QString& id, const QString& generatedAt)
    {
        return QJsonObject{{"id", id},          {"year", 2024},         {"countryCode", "DE"},
                           {"title", "2024 tax activity summary"},      {"generatedAt", generatedAt},
                           {"status", "ready"}, {"summaryText", "Scope"}, {"realizedGains", 0},
                           {"unrealizedGains", 0}};
    }

    PremiumTaxReportsService service;

private:
    bool m_hadTz = false;
    QByteArray m_tz;
};

// Only the first two records count: status is matched without regard to case, and midnight on 1
// January belongs to the year. The others fall out through the pending flag, another status, a
// missing or zero timestamp, or a local date in 2025.
TEST_F(TaxReportsTest, CountsConfirmedActivityOfTheLocalCalendarYear)
{
    const qint64 lateOnNewYearsEve = localSeconds(2024, 12, 31, 23, 30);
    // UTC is already in 2025 then; the user's calendar is not.
    ASSERT_EQ(QDateTime::fromSecsSinceEpoch(lateOnNewYearsEve, Qt::UTC).date().year(), 2025);

    const QList<TransactionModel> history{
        record(QStringLiteral("SUCCESS"), lateOnNewYearsEve),
        record(QStringLiteral("Confirmed"), localSeconds(2024, 1, 1, 0, 0)),
        record(QStringLiteral("confirmed"), localSeconds(2024, 6, 1, 12, 0), true),  // still pending
        record(QStringLiteral("failed"), localSeconds(2024, 6, 1, 12, 0)),
        record(QStringLiteral("pending"), localSeconds(2024, 6, 1, 12, 0)),
        record(QStringLiteral("dropped"), localSeconds(2024, 6, 1, 12, 0)),
        record(QStringLiteral("success"), std::nullopt),
        record(QStringLiteral("success"), 0),
        record(QStringLiteral("success"), localSeconds(2025, 1, 1, 0, 30)),
    };
    const TaxSummary summary = service.buildSummary(QStringLiteral("US"), history, 2024, 50'000.0);
    EXPECT_EQ(summary.eventCount, 2);
    EXPECT_EQ(summary.year, 2024);
    EXPECT_EQ(summary.countryCode, "US");
    EXPECT_EQ(summary.realizedGains, 0);
    EXPECT_EQ(summary.unrealizedGains, 0);
    EXPECT_FALSE(summary.hasDetailedCostBasis);

    const TaxSummary one = service.buildSummary(QStringLiteral("US"), {history.first()}, 2024, std::nullopt);
    EXPECT_EQ(one.summaryText,
              "Detected 1 confirmed on-chain activity events in 2024. Detailed realized and unrealized gains are "
              "intentionally withheld until a real cost-basis engine or imported tax lots are available.");
    // The same late-evening record must not count for 2025, which would happen if the year were
    // taken from UTC.
    EXPECT_EQ(service.buildSummary(QStringLiteral("US"), {history.first()}, 2025, std::nullopt).eventCount, 0);
}

// Amounts below 1000 show cents and larger ones are rounded to whole dollars, so 999.5 gives
// $999.50 and 123456.7 gives $123457. A zero total is treated like an unknown one and is left out
// of the sentence.
TEST_F(TaxReportsTest, AQuietYearNamesTheDollarValueOnlyWhenItIsKnown)
{
    const struct {
        std::optional<double> usd;
        const char* text;
    } cases[] = {
        {999.5, "Synced portfolio value is $999.50, but no confirmed on-chain activity was detected for 2024 yet."},
        {1000.0, "Synced portfolio value is $1000, but no confirmed on-chain activity was detected for 2024 yet."},
        {123456.7, "Synced portfolio value is $123457, but no confirmed on-chain activity was detected for 2024 yet."},
        {0.0, "No confirmed on-chain activity was detected for 2024 yet."},
        {std::nullopt, "No confirmed on-chain activity was detected for 2024 yet."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service.buildSummary(QStringLiteral("GB"), {}, 2024, c.usd).summaryText, c.text) << c.usd.value_or(-1);
    }

    // A wallet total in euros becomes dollars through the rate; without a rate it is not named.
    EXPECT_EQ(PremiumTaxReportsService::toUsd(920.0, 0.92), std::optional<double>(1000.0));
    EXPECT_EQ(PremiumTaxReportsService::toUsd(920.0, std::nullopt), std::nullopt);
    // The rate is euros per dollar, so 920 / 0.92 is 1000. A zero rate must give no value instead
    // of an infinite one.
    EXPECT_EQ(PremiumTaxReportsService::toUsd(920.0, 0.0), std::nullopt);
}

TEST_F(TaxReportsTest, GeneratedReportsSurviveARestartNewestFirst)
{
    const TaxReport first = await(service.generateReport(QStringLiteral("DE"), 2024));
    EXPECT_EQ(first.id, QStringLiteral("tax-2024-") + QString::number(clock->nowMs()));
    EXPECT_EQ(first.title, "2024 tax activity summary");
    EXPECT_EQ(first.status, TaxReportStatus::ready);
    EXPECT_EQ(first.summaryText,
              "Prepared a DE activity summary for 2024. This export reflects synced on-chain activity counts and "
              "status, but detailed gains remain unavailable until cost basis data is imported.");
    // Moves the clock so the second report gets a later generation time, which is what the
    // newest-first order relies on.
    clock->advance(1500);
    const TaxReport second = await(service.generateReport(QStringLiteral("FR"), 2023));
    // Stored oldest first: the order on disk must not decide the order read back.
    await(service.persistReports({first, second}));

    // A new service instance stands in for the restart: the reports have to come from preferences,
    // not from the object that saved them.
    const QList<TaxReport> read = await(PremiumTaxReportsService().loadReports());
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0], second);
    EXPECT_EQ(read[1], first);
}

// Of the four entries, the one without a title and the bare number are skipped, while an unknown
// status falls back to ready. The two readable ones come back by date, 3 March before 2 March.
TEST_F(TaxReportsTest, OneUnreadableReportHidesOnlyItselfAndIsWrittenBack)
{
    QJsonObject noTitle = reportJson("tax-2024-1", "2024-03-01T10:00:00.000");
    noTitle.remove("title");
    QJsonObject oddStatus = reportJson("tax-2024-2", "2024-03-02T10:00:00.000");
    oddStatus.insert("status", "archived");
    QJsonObject noFlag = reportJson("tax-2024-3", "2024-03-03T10:00:00.000");
    store({noTitle, oddStatus, noFlag, QJsonValue(7)});

    QList<TaxReport> read = await(service.loadReports());
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].id, "tax-2024-3");
    EXPECT_FALSE(read[0].hasDetailedCostBasis);
    EXPECT_EQ(read[1].id, "tax-2024-2");
    EXPECT_EQ(read[1].status, TaxReportStatus::ready);

    // The next save keeps the unreadable report, unchanged, after the others.
    const TaxReport fresh = await(service.generateReport(QStringLiteral("US"), 2024));
    read.prepend(fresh);
    await(service.persistReports(read));
    const QJsonArray written = QJsonDocument::fromJson(stored().toUtf8()).array();
    // Four entries are the fresh report, the two readable ones and the untitled object. The bare
    // number 7 is not carried over.
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written[0].toObject().value("id").toString(), fresh.id);
    EXPECT_EQ(written[3].toObject(), noTitle);
    EXPECT_EQ(await(service.loadReports()).size(), 3);
}

// Here the whole text fails to parse, so there are no single entries to save. Loading gives an
// empty list, and the next save copies the raw text to a second key before overwriting the first.
TEST_F(TaxReportsTest, TextThatDoesNotReadIsKeptAsideBeforeTheListReplacesIt)
{
    prefs->setString(PremiumTaxReportsService::reportsKey, QStringLiteral("[{\"id\": "));
    EXPECT_TRUE(await(service.loadReports()).isEmpty());
    const TaxReport fresh = await(service.generateReport(QStringLiteral("US"), 2024));
    await(service.persistReports({fresh}));
    EXPECT_EQ(prefs->getString(PremiumTaxReportsService::unreadableKey), std::optional<QString>("[{\"id\": "));
    EXPECT_EQ(await(service.loadReports()), QList<TaxReport>{fresh});
}

// Both saves are started before either is awaited. The second list must be the one left in the
// store; if the first finished last, only report a would remain.
TEST_F(TaxReportsTest, ConcurrentSavesLandInTheOrderTheyWereAskedAndFailuresReachTheCaller)
{
    const TaxReport a = await(service.generateReport(QStringLiteral("US"), 2024));
    // Ids end in the clock's milliseconds, so without this step a and b would share an id and a
    // generation time.
    clock->advance(10);
    const TaxReport b = await(service.generateReport(QStringLiteral("US"), 2024));
    auto first = service.persistReports({a});
    auto second = service.persistReports({b, a});
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(await(service.loadReports()), (QList<TaxReport>{b, a}));

    // With the reports key refusing writes, the save must throw and leave the two earlier reports
    // in place, even though an empty list was asked for.
    prefs->failingKeys.insert(PremiumTaxReportsService::reportsKey);
    EXPECT_THROW(await(service.persistReports({})), StorageError);
    EXPECT_EQ(await(service.loadReports()).size(), 2);
}

// Before anything is saved both values are absent rather than defaulted. Selectable years run from
// the current one back through four more, and country codes are matched by exact case.
TEST_F(TaxReportsTest, TheSelectionReadsBackAsSaved)
{
    EXPECT_EQ(await(service.loadSelectedCountryCode()), std::nullopt);
    EXPECT_EQ(await(service.loadSelectedYear()), std::nullopt);
    await(service.persistSelection(QStringLiteral("SK"), 2023));
    EXPECT_EQ(await(service.loadSelectedCountryCode()), std::optional<QString>("SK"));
    EXPECT_EQ(await(service.loadSelectedYear()), std::optional<int>(2023));

    const int year = PremiumTaxReportsService::currentYear();
    EXPECT_EQ(PremiumTaxReportsService::selectableYears(), (QList<int>{year, year - 1, year - 2, year - 3, year - 4}));
    EXPECT_EQ(taxCountries().size(), 8);
    EXPECT_TRUE(isTaxCountry(QStringLiteral("AE")));
    EXPECT_FALSE(isTaxCountry(QStringLiteral("us")));
}

} // namespace
