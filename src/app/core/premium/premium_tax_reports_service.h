#pragma once

#include "models/transaction_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

namespace corvane {

class AsyncMutex;

/// The yearly activity summary of the wallet. Gains are never computed (there is no cost-basis
/// engine), so both are 0 and `hasDetailedCostBasis` is false.
struct TaxSummary {
    int year = 0;
    QString countryCode;
    double realizedGains = 0;
    double unrealizedGains = 0;
    int eventCount = 0;
    QString summaryText;
    bool hasDetailedCostBasis = false;
    bool operator==(const TaxSummary&) const = default;
};

enum class TaxReportStatus { ready, generating, failed };
/// "ready", "generating", "failed".
QString taxReportStatusName(TaxReportStatus status);

/// A saved tax report.
struct TaxReport {
    QString id;  ///< "tax-" + year + "-" + creation time in ms since the epoch
    int year = 0;
    QString countryCode;
    QString title;
    QDateTime generatedAt;  ///< local time
    TaxReportStatus status = TaxReportStatus::ready;
    QString summaryText;
    double realizedGains = 0;
    double unrealizedGains = 0;
    bool hasDetailedCostBasis = false;

    /// Keys "id", "year", "countryCode", "title", "generatedAt" (ISO-8601 local time without a
    /// zone, with milliseconds), "status" (its name), "summaryText", "realizedGains",
    /// "unrealizedGains", "hasDetailedCostBasis".
    QJsonObject toJson() const;
    /// Nothing when a required key is missing or of the wrong type, or the date does not
    /// read. An unknown status reads as ready; a missing cost-basis flag as false.
    static std::optional<TaxReport> fromJson(const QJsonObject& json);

    bool operator==(const TaxReport&) const = default;
};

/// The selectable tax countries, in their offered order: code and name.
const QList<std::pair<QString, QString>>& taxCountries();
/// Whether `code` is one of `taxCountries`.
bool isTaxCountry(const QString& code);

/// Builds the yearly summary, makes saved reports and keeps them and the tax selection in the
/// preferences store. Holds no state besides the generation delay; every write of the stored
/// reports, from any instance, goes through one serial writer.
class PremiumTaxReportsService {
public:
    static constexpr const char* reportsKey = "premium.tax_reports.v1";
    /// Where stored text that does not read at all is copied before the list is rewritten.
    static constexpr const char* unreadableKey = "premium.tax_reports.v1.unreadable";
    static constexpr const char* countryKey = "premium.tax.country";
    static constexpr const char* yearKey = "premium.tax.year";

    /// The wait before a report is made.
    std::chrono::milliseconds generationDelay{850};

    /// The confirmed activity of `year` (local calendar year) with its summary text.
    /// `portfolioUsd` is the wallet's value in US dollars, nothing when it is not known in
    /// dollars; only a value above 0 is named.
    TaxSummary buildSummary(const QString& countryCode, const QList<TransactionModel>& transactions, int year,
                            std::optional<double> portfolioUsd) const;

    /// A new ready report for the country and year, after `generationDelay`.
    QCoro::Task<TaxReport> generateReport(QString countryCode, int year) const;

    /// The stored reports that read, newest `generatedAt` first. Never fails: nothing stored or
    /// text that does not read gives an empty list; one unreadable report hides only itself.
    QCoro::Task<QList<TaxReport>> loadReports() const;
    /// Stores `reports` in their order. Stored reports that do not read are written back
    /// unchanged after them; text that is not a JSON array is first copied to `unreadableKey`.
    /// Store failures reach the caller.
    QCoro::Task<void> persistReports(QList<TaxReport> reports) const;
    /// Stores the country, then the year. Store failures reach the caller.
    QCoro::Task<void> persistSelection(QString countryCode, int year) const;
    QCoro::Task<std::optional<QString>> loadSelectedCountryCode() const;
    QCoro::Task<std::optional<int>> loadSelectedYear() const;

    /// "$" and the amount with no decimals from 1000, else two; no grouping.
    static QString usd(double amount);
    /// The wallet total (in its own currency) in US dollars: divided by what one dollar is
    /// worth there. Nothing without a positive rate.
    static std::optional<double> toUsd(double walletTotal, std::optional<double> usdToFiatRate);
    /// The current local year.
    static int currentYear();
    /// The current local year and the four before it, newest first.
    static QList<int> selectableYears();

private:
    static AsyncMutex& writer();
};

} // namespace corvane
