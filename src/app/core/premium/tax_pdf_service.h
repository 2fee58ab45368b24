#pragma once

#include "core/premium/premium_tax_reports_service.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

/// Turns one saved tax report into a self-contained HTML document (dark on screen, light in
/// print, with a bar whose print button lets the receiver save it as PDF from a browser),
/// writes it to the process's private export directory and hands it to the share sheet.
/// Holds no state.
class TaxPdfService {
public:
    static const QString kBrand;

    /// Writes the document (replacing an earlier export of the same report atomically, so a
    /// failed write leaves it whole) and shares it. Failures of the directory, the write or
    /// the share reach the caller.
    QCoro::Task<void> shareTaxReport(TaxReport report) const;

    /// The document. Every text taken from the report is HTML-escaped.
    static QString buildHtml(const TaxReport& report);
    /// "tax_report_" + country + "_" + year + "_" + id + ".html", with only ASCII letters,
    /// digits, "-" and "_" kept of the country and the id, so a stored id cannot lead the
    /// file out of its directory.
    static QString fileNameFor(const TaxReport& report);
    /// "Halcyra Tax Summary – " + year (an en dash).
    static QString subjectFor(const TaxReport& report);
    /// "$" with two decimals and the default locale's grouping; "-" before a negative amount.
    static QString formatCurrency(double amount);
    /// Text safe inside HTML content and quoted attributes.
    static QString escapeHtml(const QString& text);
};

} // namespace corvane
