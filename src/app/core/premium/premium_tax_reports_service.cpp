/*
 * Counts a year's confirmed activity, creates report records, and keeps the reports and the chosen
 * country and year in the preferences store. Stored reports pass through TaxReport::fromJson, and
 * an object it rejects is carried along by the list helper and written back instead of being lost.
 * generateReport stores nothing itself: a report lasts only once the caller hands the complete
 * list to persistReports. That method reads and rewrites the stored list under one lock shared by
 * all instances.
 */
#include "core/premium/premium_tax_reports_service.h"

#include "core/prefs/stored_json_list.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"
#include "utils/iso_date_time.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

using StoredReports = StoredJsonList<TaxReport>;

StoredReports readStored()
{
    return readStoredJsonList<TaxReport>(key(PremiumTaxReportsService::reportsKey),
                                         [](const QJsonObject& object) { return TaxReport::fromJson(object); });
}

// Reports with the same time keep the order they were stored in.
void sortNewestFirst(QList<TaxReport>& reports)
{
    std::stable_sort(reports.begin(), reports.end(),
                     [](const TaxReport& a, const TaxReport& b) { return a.generatedAt > b.generatedAt; });
}

QDateTime nowLocal() { return Clock::instance().now().toLocalTime(); }

// JSON numbers arrive as doubles, so 2024.0 is accepted and 2024.5 is not. The range is checked
// before the cast because converting a double outside the int range is undefined behaviour.
std::optional<int> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

QString taxReportStatusName(TaxReportStatus status)
{
    // Ready shares the final return, so a value outside the enum is also written as "ready" and
    // the function has a result on each path.
    switch (status) {
    case TaxReportStatus::generating: return QStringLiteral("generating");
    case TaxReportStatus::failed: return QStringLiteral("failed");
    case TaxReportStatus::ready: break;
    }
    return QStringLiteral("ready");
}

QJsonObject TaxReport::toJson() const
{
    // The text keeps milliseconds, which the newest-first sort relies on, but carries no zone: it
    // is the local time of the machine that wrote it.
    const QDateTime local = generatedAt.toLocalTime();
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("year"), year},
        {QStringLiteral("countryCode"), countryCode},
        {QStringLiteral("title"), title},
        {QStringLiteral("generatedAt"), local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
        {QStringLiteral("status"), taxReportStatusName(status)},
        {QStringLiteral("summaryText"), summaryText},
        {QStringLiteral("realizedGains"), realizedGains},
        {QStringLiteral("unrealizedGains"), unrealizedGains},
        {QStringLiteral("hasDetailedCostBasis"), hasDetailedCostBasis},
    };
}

// Checks the required fields before it fills anything, so a caller gets a whole report or nothing.
// Returning nothing does not delete the entry: readStored then lists the object as unreadable.
std::optional<TaxReport> TaxReport::fromJson(const QJsonObject& json)
{
    const QJsonValue id = json.value(QStringLiteral("id"));
    const QJsonValue country = json.value(QStringLiteral("countryCode"));
    const QJsonValue title = json.value(QStringLiteral("title"));
    const QJsonValue summary = json.value(QStringLiteral("summaryText"));
    const QJsonValue generated = json.value(QStringLiteral("generatedAt"));
    const QJsonValue realized = json.value(QStringLiteral("realizedGains"));
    const QJsonValue unrealized = json.value(QStringLiteral("unrealizedGains"));
    if (!id.isString() || !country.isString() || !title.isString() || !summary.isString() || !generated.isString())
        return std::nullopt;
    if (!realized.isDouble() || !unrealized.isDouble()) return std::nullopt;
    const std::optional<int> year = wholeNumber(json.value(QStringLiteral("year")));
    if (!year) return std::nullopt;
    const std::optional<QDateTime> at = parseIso8601DateTime(generated.toString());
    if (!at) return std::nullopt;
    const QJsonValue costBasis = json.value(QStringLiteral("hasDetailedCostBasis"));
    // This field may be absent or null, and both read as false. Any other type, such as the text
    // "true", rejects the whole report.
    if (!costBasis.isUndefined() && !costBasis.isNull() && !costBasis.isBool()) return std::nullopt;

    TaxReport report;
    report.id = id.toString();
    report.year = *year;
    report.countryCode = country.toString();
    report.title = title.toString();
    report.generatedAt = *at;
    // A missing or unknown status is no reason to reject; the report keeps the status a new
    // TaxReport starts with.
    const QString status = json.value(QStringLiteral("status")).toString();
    if (status == u"generating") {
        report.status = TaxReportStatus::generating;
    } else if (status == u"failed") {
        report.status = TaxReportStatus::failed;
    }
    report.summaryText = summary.toString();
    report.realizedGains = realized.toDouble();
    report.unrealizedGains = unrealized.toDouble();
    report.hasDetailedCostBasis = costBasis.toBool(false);
    return report;
}

const QList<std::pair<QString, QString>>& taxCountries()
{
    static const QList<std::pair<QString, QString>> countries{
        {QStringLiteral("US"), QStringLiteral("United States")},
        {QStringLiteral("GB"), QStringLiteral("United Kingdom")},
        {QStringLiteral("DE"), QStringLiteral("Germany")},
        {QStringLiteral("FR"), QStringLiteral("France")},
        {QStringLiteral("CZ"), QStringLiteral("Czech Republic")},
        {QStringLiteral("SK"), QStringLiteral("Slovakia")},
        {QStringLiteral("AE"), QStringLiteral("United Arab Emirates")},
        {QStringLiteral("SG"), QStringLiteral("Singapore")},
    };
    return countries;
}

bool isTaxCountry(const QString& code)
{
    const auto& countries = taxCountries();
    // The comparison is exact, so "US" is accepted and "us" is not.
    return std::any_of(countries.begin(), countries.end(), [&](const auto& c) { return c.first == code; });
}

AsyncMutex& PremiumTaxReportsService::writer()
{
    // Shared by all service objects, since they write the same preference key; a lock per object
    // would not keep two of them apart.
    static AsyncMutex mutex;
    return mutex;
}

int PremiumTaxReportsService::currentYear() { return nowLocal().date().year(); }

// Newest first: in 2025 the list runs from 2025 down to 2021.
QList<int> PremiumTaxReportsService::selectableYears()
{
    const int year = currentYear();
    return {year, year - 1, year - 2, year - 3, year - 4};
}

QString PremiumTaxReportsService::usd(double amount)
{
    // Cents are dropped from 1,000 up: 999.5 gives "$999.50" and 1234.56 gives "$1235". No
    // thousands separators are added.
    return QStringLiteral("$") + QString::number(amount, 'f', amount >= 1000 ? 0 : 2);
}

std::optional<double> PremiumTaxReportsService::toUsd(double walletTotal, std::optional<double> usdToFiatRate)
{
    // The rate is the price of one dollar in the wallet's currency, so 920 at 0.92 is 1,000
    // dollars. The negated comparison also refuses NaN, and an infinite rate is refused because it
    // would turn any wallet into 0 dollars.
    if (!usdToFiatRate || !(*usdToFiatRate > 0) || !std::isfinite(*usdToFiatRate)) return std::nullopt;
    const double dollars = walletTotal / *usdToFiatRate;
    // A very small rate can overflow the division to infinity, which would otherwise end up as
    // text in the summary.
    if (!std::isfinite(dollars)) return std::nullopt;
    return dollars;
}

TaxSummary PremiumTaxReportsService::buildSummary(const QString& countryCode, const QList<TransactionModel>& transactions,
                                                  int year, std::optional<double> portfolioUsd) const
{
    int count = 0;
    for (const TransactionModel& t : transactions) {
        // The pending flag overrides the status text, so a record still marked pending is left out
        // even if its status says confirmed.
        if (t.isPending) continue;
        const QString status = t.status.toLower();
        if (status != u"confirmed" && status != u"success") continue;
        // Without a usable time an event cannot be placed in a year, so it is skipped instead of
        // landing in 1970.
        if (!t.timestamp || *t.timestamp <= 0) continue;
        // The calendar year is the user's: a late-evening event on 31 December counts for
        // that year even where UTC has already moved on.
        if (QDateTime::fromSecsSinceEpoch(*t.timestamp).toLocalTime().date().year() != year) continue;
        ++count;
    }
    // Used only when no event was counted; with events present, the summary speaks of the count
    // and leaves the portfolio value out.
    const std::optional<QString> valueText =
        portfolioUsd && *portfolioUsd > 0 ? std::optional<QString>(usd(*portfolioUsd)) : std::nullopt;
    const QString y = QString::number(year);

    TaxSummary summary;
    summary.year = year;
    summary.countryCode = countryCode;
    summary.eventCount = count;
    if (count > 0) {
        summary.summaryText = QStringLiteral("Detected ") + QString::number(count) +
                              QStringLiteral(" confirmed on-chain activity events in ") + y +
                              QStringLiteral(". Detailed realized and unrealized gains are intentionally withheld until a "
                                             "real cost-basis engine or imported tax lots are available.");
    } else if (!valueText) {
        summary.summaryText = QStringLiteral("No confirmed on-chain activity was detected for ") + y + QStringLiteral(" yet.");
    } else {
        summary.summaryText = QStringLiteral("Synced portfolio value is ") + *valueText +
                              QStringLiteral(", but no confirmed on-chain activity was detected for ") + y +
                              QStringLiteral(" yet.");
    }
    return summary;
}

QCoro::Task<TaxReport> PremiumTaxReportsService::generateReport(QString countryCode, int year) const
{
    // The country code is held by value because this wait can suspend the coroutine for longer
    // than the caller's string lives. A delay of 0 or less skips the wait.
    const std::chrono::milliseconds delay = generationDelay;
    if (delay.count() > 0) {
        auto waiting = QCoro::sleepFor(delay);
        co_await std::move(waiting);
    }
    const QString y = QString::number(year);
    TaxReport report;
    // Year plus the clock's milliseconds, for example "tax-2024-1735000000000". Two reports for
    // one year made in the same millisecond would share an id. The gain fields are not set here,
    // in line with the summary text.
    report.id = QStringLiteral("tax-") + y + u'-' + QString::number(Clock::instance().nowMs());
    report.year = year;
    report.countryCode = countryCode;
    report.title = y + QStringLiteral(" tax activity summary");
    report.generatedAt = nowLocal();
    report.status = TaxReportStatus::ready;
    report.summaryText = QStringLiteral("Prepared a ") + countryCode + QStringLiteral(" activity summary for ") + y +
                         QStringLiteral(". This export reflects synced on-chain activity counts and status, but detailed "
                                        "gains remain unavailable until cost basis data is imported.");
    co_return report;
}

QCoro::Task<QList<TaxReport>> PremiumTaxReportsService::loadReports() const
{
    // Sorted on reading, so persistReports may store a list in any order. Entries that could not
    // be read are not shown to the caller.
    QList<TaxReport> reports = readStored().readable;
    sortNewestFirst(reports);
    co_return reports;
}

// The given list replaces the readable reports completely, so leaving a report out deletes it.
QCoro::Task<void> PremiumTaxReportsService::persistReports(QList<TaxReport> reports) const
{
    auto locking = writer().lock();
    const auto guard = co_await std::move(locking);
    // Read only after the lock is held: a copy taken before the wait could miss what another
    // writer stored meanwhile, and writing it back would undo that. The guard lives until the
    // coroutine ends, so it covers the write too.
    const StoredReports stored = readStored();
    // Reports this version cannot read stay, and text that reads as nothing is kept aside.
    writeStoredJsonList(key(reportsKey), key(unreadableKey), stored, reports);
}

QCoro::Task<void> PremiumTaxReportsService::persistSelection(QString countryCode, int year) const
{
    PreferencesStore& prefs = PreferencesStore::instance();
    prefs.setString(key(countryKey), countryCode);
    prefs.setInt(key(yearKey), year);
    co_return;
}

QCoro::Task<std::optional<QString>> PremiumTaxReportsService::loadSelectedCountryCode() const
{
    // Returned as stored and not checked against taxCountries; isTaxCountry answers that question.
    co_return PreferencesStore::instance().getString(key(countryKey));
}

QCoro::Task<std::optional<int>> PremiumTaxReportsService::loadSelectedYear() const
{
    const std::optional<qint64> year = PreferencesStore::instance().getInt(key(yearKey));
    // The store holds 64-bit numbers, so a value that does not fit an int counts as no selection
    // instead of being narrowed to a different year.
    if (!year || *year < std::numeric_limits<int>::min() || *year > std::numeric_limits<int>::max()) co_return std::nullopt;
    co_return static_cast<int>(*year);
}

} // namespace corvane
