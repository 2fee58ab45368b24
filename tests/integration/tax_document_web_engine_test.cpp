// The shared tax document in the real web engine: the written file renders its texts, the
// stored texts stay text, and the engine prints it as a PDF.
#include "core/premium/premium_tax_reports_service.h"
#include "core/premium/tax_pdf_service.h"
#include "platform/share_service.h"
#include "platform/web_view.h"

#include "support/await.h"
#include "support/coro.h"
#include "support/local_http_server.h"

#include <QFile>
#include <QJsonValue>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Keeps the paths handed to the share sheet instead of showing one, so the test can open the very
// file the service wrote. File shares report success and text shares report failure.
class KeepingShare : public ShareService {
public:
    QStringList paths;
    QCoro::Task<bool> shareText(QString, QString) override { co_return false; }
    QCoro::Task<bool> shareFiles(QStringList files, QString, QString) override
    {
        paths += files;
        co_return true;
    }
};

TEST(TaxDocumentInTheWebEngine, TheSharedFileShowsItsTextsAndPrintsAsPdf)
{
    auto share = std::make_shared<KeepingShare>();
    ShareService::install(share);

    PremiumTaxReportsService service;
    service.generationDelay = 0ms;
    TaxReport report = await(service.generateReport(QStringLiteral("DE"), 2024));
    // The title is swapped after generation, so the markup reaches the document writer as stored
    // data. Were it written unescaped, the script would run and change the page title read below.
    report.title = QStringLiteral("<script>document.title='owned'</script>");
    await(TaxPdfService().shareTaxReport(report));
    ASSERT_EQ(share->paths.size(), 1);
    QFile file(share->paths[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    // The engine's view opens only web addresses, so the written bytes are served as a page.
    LocalHttpServer server;
    ScriptedResponse page;
    page.body = file.readAll();
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    server.route("GET", QStringLiteral("/report.html"), page);

    std::unique_ptr<WebView> view = WebViewFactory::create(WebViewFactory::Profile::browser);
    ASSERT_TRUE(view);
    view->widget()->resize(900, 900);
    view->widget()->show();
    // The spy must exist before the load starts, or a quick finish could be missed. The signal's
    // first argument tells whether the load succeeded.
    QSignalSpy finished(view.get(), &WebView::loadFinished);
    view->load(server.url(QStringLiteral("/report.html")));
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_TRUE(finished.first().first().toBool());

    const QJsonValue title = await(view->evaluate(QStringLiteral("document.title")));
    EXPECT_EQ(title.toString(), QString::fromUtf8("Halcyra Tax Summary \u2013 2024"));
    const QString text = await(view->evaluate(QStringLiteral("document.body.innerText"))).toString();
    // The rendered text is searched, not the source: the script string shows up here when it was
    // escaped, while a real script element would add no visible text.
    for (const char* shown : {"Tax Summary 2024", "Total P&L", "Pending cost basis", "Needs cost basis",
                              "DE filing context", "Print / Save as PDF", "Close",
                              "<script>document.title='owned'</script>"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown;
    }
    const QJsonValue scripts = await(view->evaluate(QStringLiteral("document.scripts.length")));
    // The fallback of -1 makes a result that is not a number fail instead of passing as zero
    // scripts.
    EXPECT_EQ(scripts.toInt(-1), 0);
    const QJsonValue pending =
        await(view->evaluate(QStringLiteral("getComputedStyle(document.querySelector('.tile-value')).color")));
    // Computed colours come back in rgb() form however the style sheet spells them, so this also
    // proves that the styles were applied.
    EXPECT_EQ(pending.toString(), "rgb(245, 166, 35)");

    const QByteArray pdf = await(view->printToPdf());
    EXPECT_TRUE(pdf.startsWith("%PDF")) << pdf.left(16).toStdString();

    // The view goes before the server it loaded from, and the short spin lets queued events run
    // before the share service is removed.
    view.reset();
    spinFor(20ms);
    ShareService::install(nullptr);
}

} // namespace
} // namespace corvane::test
