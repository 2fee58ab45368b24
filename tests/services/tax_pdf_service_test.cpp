#include "core/premium/tax_pdf_service.h"

#include "core/export/transaction_csv_exporter.h"
#include "platform/share_service.h"
#include "support/coro.h"
#include "support/platform_fixture.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

class RecordingShare : public ShareService {
public:
    struct Call {
        QStringList paths;
        QString text;
        QString subject;
    };
    QList<Call> calls;
    bool fail = false;
    QCoro::Task<bool> shareText(QString, QString) override { co_return false; }
    QCoro::Task<bool> shareFiles(QStringList paths, QString text, QString subject) override
    {
        calls.append({paths, text, subject});
        if (fail) throw std::runtime_error("share sheet unavailable");
        co_return true;
    }
};

class TaxDocumentTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        share = std::make_shared<RecordingShare>();
        ShareService::install(share);
    }
    void TearDown() override
    {
        ShareService::install(nullptr);
        QLocale::setDefault(m_locale);
        PlatformTest::TearDown();
    }

    static TaxReport generated()
    {
        TaxReport report;
        report.id = QStringLiteral("tax-2025-1764763200000");
        report.year = 2025;
        report.countryCode = QStringLiteral("US");
        report.title = QStringLiteral("2025 tax activity summary");
        report.generatedAt = QDateTime(QDate(2025, 12, 3), QTime(12, 0));
        report.summaryText = QStringLiteral("Prepared a US activity summary for 2025.");
        return report;
    }
    static TaxReport withCostBasis(double realized, double unrealized)
    {
        TaxReport report = generated();
        report.hasDetailedCostBasis = true;
        report.realizedGains = realized;
        report.unrealizedGains = unrealized;
        return report;
    }
    /// The value shown in the tile or row labelled `label`, with its colour class.
    static std::pair<QString, QString> valueOf(const QString& html, const QString& label)
    {
        const QRegularExpression pattern(QRegularExpression::escape(label) +
                                         QStringLiteral("</div>(?:<div class=\"row-text\">[^<]*</div></div>)?"
                                                        "<div class=\"(?:tile|row)-value (\\w+)\">([^<]*)</div>"));
        const QRegularExpressionMatch match = pattern.match(html);
        if (!match.hasMatch()) return {};
        return {match.captured(2), match.captured(1)};
    }

    std::shared_ptr<RecordingShare> share;

private:
    QLocale m_locale;
};

TEST_F(TaxDocumentTest, AReportWithoutCostBasisShowsWhatIsMissingInAmber)
{
    const QString html = TaxPdfService::buildHtml(generated());
    const QList<std::pair<QString, std::pair<QString, QString>>> expected{
        {QStringLiteral("Total P&amp;L"), {QStringLiteral("Pending cost basis"), QStringLiteral("pending")}},
        {QStringLiteral("Realized Gains"), {QStringLiteral("Unavailable"), QStringLiteral("pending")}},
        {QStringLiteral("Unrealized Gains"), {QStringLiteral("Unavailable"), QStringLiteral("pending")}},
        {QStringLiteral("Data readiness"), {QStringLiteral("Needs cost basis"), QStringLiteral("pending")}},
        {QStringLiteral("Tax Year"), {QStringLiteral("2025"), QStringLiteral("main")}},
        {QStringLiteral("Scope"), {QStringLiteral("Activity Summary"), QStringLiteral("main")}},
        {QStringLiteral("Country / Year"), {QStringLiteral("2025"), QStringLiteral("accent")}},
    };
    for (const auto& [label, value] : expected) EXPECT_EQ(valueOf(html, label), value) << label.toStdString();
    EXPECT_EQ(html.count(QStringLiteral("value pending\"")), 4);

    for (const char* text : {
             "<html lang=\"en\">",
             "<meta charset=\"UTF-8\">",
             "<title>Halcyra Tax Summary \u2013 2025</title>",
             "<div class=\"logo\">\U0001F48E</div><span class=\"brand-name\">Halcyra</span>",
             "<h1>Tax Summary 2025</h1><p class=\"meta\">US \u00B7 Generated Dec 03, 2025</p>",
             "Detailed cost basis is not embedded in this build. This export is a truthful activity summary, not a "
             "filing-grade gain or loss statement.",
             "US filing context",
             "\u2139\uFE0F</span><div>This export is for informational purposes only and does not constitute tax advice. "
             "Always consult a qualified tax professional before filing.",
             "\U0001F9FE</span><div>Prepared a US activity summary for 2025. Transaction-level gain rows, short-term "
             "versus long-term splits, and filing-grade cost basis calculations are intentionally omitted until a real "
             "tax-lot engine is available.</div>",
             "<div class=\"footer\">2025 tax activity summary \u00B7 US \u00B7 2025 \u00B7 Generated by Halcyra</div>",
             "onclick=\"window.close()\">Close</button>",
             "onclick=\"window.print()\">\U0001F5A8\uFE0F Print / Save as PDF</button>",
             "@media print",
             ".bar { display: none; }",
             "minmax(160px, 1fr)",
         }) {
        EXPECT_TRUE(html.contains(QString::fromUtf8(text))) << text;
    }
}

TEST_F(TaxDocumentTest, StoredGainsAreSignedAndColouredByKind)
{
    const QString html = TaxPdfService::buildHtml(withCostBasis(1200.5, -3000));
    EXPECT_EQ(valueOf(html, QStringLiteral("Total P&amp;L")), std::make_pair(QString("-$1,799.50"), QString("loss")));
    EXPECT_EQ(valueOf(html, QStringLiteral("Realized Gains")), std::make_pair(QString("$1,200.50"), QString("gain")));
    EXPECT_EQ(valueOf(html, QStringLiteral("Unrealized Gains")), std::make_pair(QString("-$3,000.00"), QString("accent")));
    EXPECT_EQ(valueOf(html, QStringLiteral("Data readiness")), std::make_pair(QString("Ready"), QString("gain")));
    EXPECT_TRUE(html.contains("Detailed cost basis is available for this export."));
    EXPECT_TRUE(html.contains(" Detailed transaction-level gain rows can be attached by the reporting pipeline."));

    EXPECT_EQ(valueOf(TaxPdfService::buildHtml(withCostBasis(0, 0)), QStringLiteral("Total P&amp;L")),
              std::make_pair(QString("+$0.00"), QString("gain")));
    EXPECT_EQ(TaxPdfService::formatCurrency(-0.001), "$0.00");
}

TEST_F(TaxDocumentTest, StoredTextsAreEscapedAndCannotLeadTheFileOutOfItsDirectory)
{
    TaxReport hostile = generated();
    hostile.title = QStringLiteral("<script>alert(1)</script>");
    hostile.summaryText = QStringLiteral("a & b \"quoted\" <img src=x onerror=alert(2)>");
    hostile.countryCode = QStringLiteral("U<S>");
    hostile.id = QStringLiteral("../../etc/x");
    const QString html = TaxPdfService::buildHtml(hostile);
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_FALSE(html.contains("<img"));
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(html.contains("a &amp; b &quot;quoted&quot; &lt;img src=x onerror=alert(2)&gt;"));
    EXPECT_TRUE(html.contains("U&lt;S&gt; filing context"));

    EXPECT_EQ(TaxPdfService::fileNameFor(hostile), "tax_report_US_2025_etcx.html");
    EXPECT_EQ(TaxPdfService::fileNameFor(generated()), "tax_report_US_2025_tax-2025-1764763200000.html");

    await(TaxPdfService().shareTaxReport(hostile));
    ASSERT_EQ(share->calls.size(), 1);
    const QString path = share->calls[0].paths.value(0);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(TransactionCsvExporter::privateTemporaryDirectory()).absolutePath());
}

TEST_F(TaxDocumentTest, SharingWritesTheDocumentAndNamesItWithAnEnDash)
{
    const TaxReport report = generated();
    await(TaxPdfService().shareTaxReport(report));
    ASSERT_EQ(share->calls.size(), 1);
    const RecordingShare::Call call = share->calls[0];
    ASSERT_EQ(call.paths.size(), 1);
    EXPECT_TRUE(call.paths[0].endsWith("/tax_report_US_2025_tax-2025-1764763200000.html"));
    EXPECT_EQ(call.text, "2025 tax activity summary (US)");
    EXPECT_EQ(call.subject, QString::fromUtf8("Halcyra Tax Summary \u2013 2025"));
    QFile file(call.paths[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), TaxPdfService::buildHtml(report));

    // A failing share sheet reaches the caller; the file stays written.
    share->fail = true;
    EXPECT_THROW(await(TaxPdfService().shareTaxReport(report)), std::runtime_error);
    EXPECT_TRUE(QFile::exists(call.paths[0]));
}

TEST_F(TaxDocumentTest, AFailedWriteLeavesTheEarlierFileWholeAndSharesNothing)
{
    // A name the directory takes but leaves no room for the write's temporary file beside it.
    TaxReport report = generated();
    report.id = QString(255 - QStringLiteral("tax_report_US_2025_.html").size() - 2, u'x');
    const QString name = TaxPdfService::fileNameFor(report);
    ASSERT_EQ(name.size(), 253);
    const QString path = QDir(TransactionCsvExporter::privateTemporaryDirectory()).filePath(name);
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
    }
    EXPECT_THROW(await(TaxPdfService().shareTaxReport(report)), std::runtime_error);
    EXPECT_TRUE(share->calls.isEmpty());
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier export");
    earlier.remove();
}

} // namespace
