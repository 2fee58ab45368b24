/*
 * Renders one saved tax report as a single HTML string and passes it to the share sheet as a file.
 * `shareTaxReport` drives the path: `buildHtml` makes the text, `fileNameFor` names it, the CSV
 * exporter's helpers pick the directory and write it, and `ShareService` receives the path. Inside
 * `buildHtml` the report's texts are escaped first and then placed by `tile` and `row`, which
 * insert what they get unchanged. The functions share no mutable state; the class names used as
 * colours must match those in `kStyle`.
 */
#include "core/premium/tax_pdf_service.h"

#include "core/export/transaction_csv_exporter.h"
#include "platform/share_service.h"

#include <QLocale>
#include <cmath>

namespace corvane {

namespace {

// Roles of the document's colour classes; the print sheet overrides only what it names.
const char* const kStyle = R"CSS(
* { box-sizing: border-box; margin: 0; padding: 0; }
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; background: #070B14; color: #FFFFFF; line-height: 1.5; }
.container { max-width: 900px; margin: 0 auto; padding: 32px 24px 80px; }
.header { display: flex; justify-content: space-between; align-items: center; gap: 16px; margin-bottom: 24px; }
.brand { display: flex; align-items: center; gap: 12px; }
.logo { width: 44px; height: 44px; border-radius: 12px; background: #4F7EFF; display: flex; align-items: center; justify-content: center; font-size: 22px; }
.brand-name { font-size: 20px; font-weight: 700; }
.header-right { text-align: right; }
.header-right h1 { font-size: 24px; font-weight: 700; }
.meta { font-size: 13px; color: #8B9BB4; }
.card { background: #111B2E; border: 1px solid #1A2540; border-radius: 16px; padding: 20px; margin-bottom: 16px; }
.card-title { font-size: 12px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.08em; color: #8B9BB4; margin-bottom: 14px; }
.grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(160px, 1fr)); gap: 12px; }
.tile { background: #1A2B45; border: 1px solid #1A2540; border-radius: 12px; padding: 14px; }
.tile-label { font-size: 12px; color: #8B9BB4; margin-bottom: 6px; }
.tile-value { font-size: 20px; font-weight: 700; }
.row { display: flex; justify-content: space-between; align-items: center; gap: 16px; padding: 12px 0; border-bottom: 1px solid #1A2540; }
.row:last-child { border-bottom: none; }
.row-label { font-size: 14px; font-weight: 600; }
.row-text { font-size: 12px; color: #8B9BB4; }
.row-value { font-size: 14px; font-weight: 700; text-align: right; white-space: nowrap; }
.note { display: flex; gap: 10px; align-items: flex-start; background: rgba(79, 126, 255, 0.06); border: 1px solid rgba(79, 126, 255, 0.18); border-radius: 12px; padding: 14px; margin-bottom: 16px; font-size: 13px; }
.card .note { margin-bottom: 0; }
.note-icon { font-size: 16px; }
.footer { text-align: center; font-size: 12px; color: #8B9BB4; margin-top: 24px; }
.main { color: #FFFFFF; }
.gain { color: #00D98B; }
.loss { color: #FF4D6A; }
.pending { color: #F5A623; }
.accent { color: #4F7EFF; }
.bar { position: fixed; left: 0; right: 0; bottom: 0; display: flex; justify-content: flex-end; gap: 12px; padding: 14px 24px; background: #0B1220; border-top: 1px solid #1A2540; }
.btn { border: none; border-radius: 10px; padding: 10px 18px; font-size: 14px; font-weight: 600; cursor: pointer; }
.btn-secondary { background: #1A2B45; color: #FFFFFF; }
.btn-primary { background: #4F7EFF; color: #FFFFFF; }
@media print {
  body { background: white; color: black; }
  .card { background: #f8f9fa; border: 1px solid #ddd; }
  .tile { background: #f0f2f5; border: 1px solid #ddd; }
  .meta, .tile-label, .row-text, .footer { color: #555; }
  .card-title { color: #333; }
  .row { border-bottom-color: #ddd; }
  .main { color: black; }
  .note { background: #EEF3FF; border: 1px solid #c5d3ff; }
  .bar { display: none; }
}
)CSS";

// Inserts `label` and `value` as markup without escaping, so a caller must pass text that is
// already escaped. `colour` is a class name from `kStyle`, such as "gain" or "pending"; a name the
// sheet lacks leaves the value in the inherited text colour.
QString tile(const QString& label, const QString& value, const char* colour)
{
    return QStringLiteral("      <div class=\"tile\"><div class=\"tile-label\">") + label +
           QStringLiteral("</div><div class=\"tile-value ") + QLatin1String(colour) + QStringLiteral("\">") + value +
           QStringLiteral("</div></div>\n");
}

// Follows the same contract as `tile`: all three texts go in as markup and must arrive escaped.
// `text` is the smaller line under the label, while `value` stands at the right and does not wrap,
// so long wording belongs in `text`.
QString row(const QString& label, const QString& text, const QString& value, const char* colour)
{
    return QStringLiteral("    <div class=\"row\"><div><div class=\"row-label\">") + label +
           QStringLiteral("</div><div class=\"row-text\">") + text + QStringLiteral("</div></div><div class=\"row-value ") +
           QLatin1String(colour) + QStringLiteral("\">") + value + QStringLiteral("</div></div>\n");
}

// Drops every other character instead of replacing it: "../a b" becomes "ab". Dots and both kinds
// of slash disappear, so the result cannot name another directory. Different inputs can end up
// equal, and a text with no allowed character gives an empty string.
QString keepNameCharacters(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Explicit ranges are used because `QChar::isLetter` would also accept letters outside
        // ASCII. Characters stored as surrogate pairs vanish whole, since neither half falls into
        // a range.
        const bool asciiLetter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        const bool digit = u >= u'0' && u <= u'9';
        if (asciiLetter || digit || u == u'-' || u == u'_') kept.append(c);
    }
    return kept;
}

} // namespace

// `buildHtml` places this in the header and footer without escaping, so it must stay free of HTML
// special characters. It is built during static initialisation; static initialisers in other
// source files cannot rely on it being ready.
const QString TaxPdfService::kBrand = QStringLiteral("Halcyra");

// Works in one pass over the input, so the ampersands it writes are not escaped again: "a<b & c"
// becomes "a&lt;b &amp; c". Apply it exactly once to a text; a second call would turn "&lt;" into
// "&amp;lt;" and show the entity to the reader.
QString TaxPdfService::escapeHtml(const QString& text)
{
    QString out;
    // Only a lower bound: the string grows when a character becomes an entity.
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Formats the absolute amount and adds the sign separately, so that the minus stands before the
// dollar sign: with an English (US) locale, -1234.5 gives "-$1,234.50". The separators follow the
// default locale, while the currency sign is always the dollar.
QString TaxPdfService::formatCurrency(double amount)
{
    const QLocale locale;
    const QString digits = locale.toString(std::abs(amount), 'f', 2);
    // Rounded to cents, a tiny negative amount is no loss: no sign before "$0.00".
    const bool negative = amount < 0 && digits != locale.toString(0.0, 'f', 2);
    // The zero test compares texts, so both must come from the same locale, format and precision.
    // For -0.004 both read "0.00" and the sign is left out; for -0.006 the digits are "0.01" and
    // it stays.
    return (negative ? QStringLiteral("-") : QString()) + QStringLiteral("$") + digits;
}

// Returns plain text, which the share sheet takes as it is; `buildHtml` escapes it for the page
// title.
QString TaxPdfService::subjectFor(const TaxReport& report)
{
    return kBrand + QStringLiteral(" Tax Summary \u2013 ") + QString::number(report.year);
}

// Country "DE", year 2024 and id "tax-2024-17" give "tax_report_DE_2024_tax-2024-17.html". The
// name depends on the report alone, with no time or counter added, which is what lets a repeated
// export replace the earlier file.
QString TaxPdfService::fileNameFor(const TaxReport& report)
{
    return QStringLiteral("tax_report_") + keepNameCharacters(report.countryCode) + u'_' + QString::number(report.year) +
           u'_' + keepNameCharacters(report.id) + QStringLiteral(".html");
}

// Chooses all wording and colours first, then appends the page from top to bottom, so the order of
// the `html +=` statements is the order on the page. Elements opened in one statement may be
// closed in a later one; moving a block means checking its closing tags.
QString TaxPdfService::buildHtml(const TaxReport& report)
{
    const bool costBasis = report.hasDetailedCostBasis;
    const QString year = QString::number(report.year);
    const QString country = escapeHtml(report.countryCode);
    const QString summary = escapeHtml(report.summaryText);
    // The month name comes from the default locale, so it is escaped like the report's own texts.
    // Only the date is shown, not the time: "Mar 05, 2025" in English.
    const QString generated = escapeHtml(QLocale().toString(report.generatedAt.date(), QStringLiteral("MMM dd, yyyy")));

    // These defaults serve a report without cost basis. Its gains are 0 because nothing computed
    // them, and printing "$0.00" would read as a real result, so words take the place of numbers.
    // The branch below replaces all of them together; a new value needs both forms.
    QString totalValue = QStringLiteral("Pending cost basis");
    const char* totalColour = "pending";
    QString realizedValue = QStringLiteral("Unavailable");
    const char* realizedColour = "pending";
    QString unrealizedValue = QStringLiteral("Unavailable");
    const char* unrealizedColour = "pending";
    QString readinessText = QStringLiteral(
        "Detailed cost basis is not embedded in this build. This export is a truthful activity summary, not a "
        "filing-grade gain or loss statement.");
    QString readinessValue = QStringLiteral("Needs cost basis");
    const char* readinessColour = "pending";
    QString detailsSuffix = QStringLiteral(
        " Transaction-level gain rows, short-term versus long-term splits, and filing-grade cost basis calculations are "
        "intentionally omitted until a real tax-lot engine is available.");
    if (costBasis) {
        // Losses offset gains here: 500 realized and -700 unrealized give -200, shown as
        // "-$200.00" in the loss colour. `formatCurrency` writes the minus itself, so only the
        // plus is added by hand. A total of exactly 0 counts as a gain and reads "+$0.00".
        const double total = report.realizedGains + report.unrealizedGains;
        if (total >= 0) {
            totalValue = QStringLiteral("+") + formatCurrency(total);
            totalColour = "gain";
        } else {
            totalValue = formatCurrency(total);
            totalColour = "loss";
        }
        realizedValue = formatCurrency(report.realizedGains);
        realizedColour = "gain";
        unrealizedValue = formatCurrency(report.unrealizedGains);
        unrealizedColour = "accent";
        readinessText = QStringLiteral("Detailed cost basis is available for this export.");
        readinessValue = QStringLiteral("Ready");
        readinessColour = "gain";
        detailsSuffix = QStringLiteral(" Detailed transaction-level gain rows can be attached by the reporting pipeline.");
    }

    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n");
    html += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");
    html += QStringLiteral("<title>") + escapeHtml(subjectFor(report)) + QStringLiteral("</title>\n");
    // The sheet goes in unescaped because browsers do not decode entities inside a style element;
    // escaped quotes would break its font names. Embedding it keeps the page to one file.
    html += QStringLiteral("<style>") + QString::fromUtf8(kStyle) + QStringLiteral("</style>\n</head>\n<body>\n");
    // This container stays open until the footer statement closes it, which leaves the button bar
    // outside the centred column.
    html += QStringLiteral("<div class=\"container\">\n");

    html += QStringLiteral("  <div class=\"header\">\n    <div class=\"brand\"><div class=\"logo\">\U0001F48E</div>"
                           "<span class=\"brand-name\">") +
            kBrand + QStringLiteral("</span></div>\n");
    html += QStringLiteral("    <div class=\"header-right\"><h1>Tax Summary ") + year +
            QStringLiteral("</h1><p class=\"meta\">") + country + QStringLiteral(" \u00B7 Generated ") + generated +
            QStringLiteral("</p></div>\n  </div>\n");

    html += QStringLiteral("  <div class=\"card\">\n    <div class=\"card-title\">Summary</div>\n    <div class=\"grid\">\n");
    // The label already carries its entity, as `tile` does not escape.
    html += tile(QStringLiteral("Total P&amp;L"), totalValue, totalColour);
    html += tile(QStringLiteral("Realized Gains"), realizedValue, realizedColour);
    html += tile(QStringLiteral("Unrealized Gains"), unrealizedValue, unrealizedColour);
    html += tile(QStringLiteral("Tax Year"), year, "main");
    html += QStringLiteral("    </div>\n  </div>\n");

    html += QStringLiteral("  <div class=\"card\">\n    <div class=\"card-title\">Report Summary</div>\n");
    html += row(QStringLiteral("Data readiness"), readinessText, readinessValue, readinessColour);
    html += row(QStringLiteral("Scope"), summary, QStringLiteral("Activity Summary"), "main");
    html += row(QStringLiteral("Country / Year"), country + QStringLiteral(" filing context"), year, "accent");
    html += QStringLiteral("  </div>\n");

    html += QStringLiteral("  <div class=\"note\"><span class=\"note-icon\">\u2139\uFE0F</span><div>This export is for "
                           "informational purposes only and does not constitute tax advice. Always consult a qualified "
                           "tax professional before filing.</div></div>\n");

    html += QStringLiteral("  <div class=\"card\">\n    <div class=\"card-title\">Activity Details</div>\n");
    // `summary` was escaped once above and is used in two places, so it must not be escaped again
    // here. Both forms of `detailsSuffix` begin with a space to separate them from it.
    html += QStringLiteral("    <div class=\"note\"><span class=\"note-icon\">\U0001F9FE</span><div>") + summary +
            detailsSuffix + QStringLiteral("</div></div>\n  </div>\n");

    // The title is escaped at its only use in the page. The last two closing tags end the footer
    // and the container opened at the top of the body.
    html += QStringLiteral("  <div class=\"footer\">") + escapeHtml(report.title) + QStringLiteral(" \u00B7 ") + country +
            QStringLiteral(" \u00B7 ") + year + QStringLiteral(" \u00B7 Generated by ") + kBrand +
            QStringLiteral("</div>\n</div>\n");

    // The print rules in `kStyle` hide this bar, so the buttons do not appear on paper or in the
    // saved PDF.
    html += QStringLiteral("<div class=\"bar\"><button class=\"btn btn-secondary\" onclick=\"window.close()\">Close</button>"
                           "<button class=\"btn btn-primary\" onclick=\"window.print()\">\U0001F5A8\uFE0F Print / Save as "
                           "PDF</button></div>\n</body>\n</html>\n");
    return html;
}

// Takes the report by value, so the coroutine does not depend on the caller's object while it is
// suspended. Nothing is caught here: an exception from any step ends the task and reaches whoever
// awaits it.
QCoro::Task<void> TaxPdfService::shareTaxReport(TaxReport report) const
{
    const QString document = buildHtml(report);
    const QString directory = TransactionCsvExporter::privateTemporaryDirectory();
    // The file must be complete on disk before its path is handed over, so a failed write means
    // that nothing is shared. It is not deleted here after sharing.
    const QString path = TransactionCsvExporter::writeFile(directory, fileNameFor(report), document);
    // The share sheet takes no MIME type: receivers tell the document by its ".html" name.
    const QString text = report.title + QStringLiteral(" (") + report.countryCode + QStringLiteral(")");
    // The message and subject are plain text, so the title and country go in unescaped, unlike in
    // the document.
    auto sharing = ShareService::instance().shareFiles(QStringList{path}, text, subjectFor(report));
    co_await std::move(sharing);
}

} // namespace corvane
