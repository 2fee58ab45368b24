/*
 * Plays both sides of a web view in memory: calls from the program are recorded or answered from
 * stored fields, and the page's part is acted out by emitting signals. commitDocument sets the
 * current document id and origin, and callInDocument and post check the id they are given against
 * it. The view the factory made last is kept in one static weak pointer, which last() reads.
 */
#include "fake_web_view.h"

#include "utils/dapp_origin.h"
#include "utils/url_checks.h"

namespace corvane::test {

namespace {
QPointer<FakeWebView>& lastView()
{
    // The QPointer turns null when the view is destroyed, so last() never hands out a dangling
    // pointer.
    static QPointer<FakeWebView> view;
    return view;
}
} // namespace

FakeWebView::FakeWebView() : m_widget(new QWidget) { m_widget->setObjectName(QStringLiteral("fakeWebPage")); }

FakeWebView::~FakeWebView() { delete m_widget.data(); }

QCoro::Task<void> FakeWebView::runScript(QString)
{
    ++m_scriptRuns;
    co_return;
}

QCoro::Task<QJsonValue> FakeWebView::evaluate(QString source)
{
    if (source == QLatin1String("document.title")) co_return QJsonValue(m_title);
    co_return QJsonValue(QJsonValue::Undefined);
}

void FakeWebView::callInDocument(const QString& documentId, const QString& function, const QJsonArray& arguments)
{
    // Before the first commit m_documentId is empty too, so without the first test an empty id
    // would match and be recorded.
    if (documentId.isEmpty() || documentId != m_documentId) return;
    m_calls.append(Call{documentId, function, arguments});
}

bool FakeWebView::requestNavigation(const QUrl& url, bool isMainFrame, bool isNewWindow, bool userGesture)
{
    if (m_decider && m_decider(WebNavigationRequest{url, isMainFrame, isNewWindow, userGesture}) == WebNavigationDecision::prevent) {
        return false;
    }
    return true;
}

void FakeWebView::commitDocument(const QUrl& url, const QString& documentId)
{
    // Listeners of loadStarted still see the old address, and those of urlChanged the new address
    // with the old document id; by documentReady all three fields are new.
    Q_EMIT loadStarted();
    m_url = url;
    Q_EMIT urlChanged(url);
    m_documentId = documentId;
    m_origin = dappOrigin(url);
    Q_EMIT documentReady(documentId, m_origin);
}

void FakeWebView::post(const QString& channel, const QString& text, const QString& documentId)
{
    if (documentId != m_documentId || !m_channels.contains(channel)) return;
    Q_EMIT messageReceived(WebChannelMessage{channel, text, documentId, m_origin});
}

QList<FakeWebView::Call> FakeWebView::callsOf(const QString& function) const
{
    QList<Call> found;
    for (const Call& call : m_calls) {
        if (call.function == function) found.append(call);
    }
    return found;
}

QPointer<FakeWebView> FakeWebView::last() { return lastView(); }

void FakeWebView::installFactory()
{
    WebViewFactory::installForTesting([](WebViewFactory::Profile profile) -> std::unique_ptr<WebView> {
        auto view = std::make_unique<FakeWebView>();
        view->setProfile(profile);
        lastView() = view.get();
        return view;
    });
}

void FakeWebView::removeFactory()
{
    WebViewFactory::installForTesting({});
    lastView() = nullptr;
}

} // namespace corvane::test
