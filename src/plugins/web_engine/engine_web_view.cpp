#include "engine_web_view.h"

#include "page_bridge_scripts.h"
#include "platform/clock.h"
#include "utils/dapp_origin.h"
#include "utils/url_checks.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPromise>
#include <QTimer>
#include <QWebChannel>
#include <QAction>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <utility>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace corvane::web_engine {

namespace {

constexpr auto kBridgeObjectName = "corvaneBridge";

QFuture<QVariant> runInPage(QWebEnginePage* page, const QString& source)
{
    auto promise = std::make_shared<QPromise<QVariant>>();
    QFuture<QVariant> future = promise->future();
    promise->start();
    if (!page) {
        promise->finish();
        return future;
    }
    // A page that goes away drops the callback, and with it the promise, which ends the wait.
    page->runJavaScript(source, QWebEngineScript::MainWorld, [promise](const QVariant& value) {
        promise->addResult(value);
        promise->finish();
    });
    return future;
}

} // namespace

PageBridge::PageBridge(EngineWebView& view) : m_view(view) {}

void PageBridge::hello(const QString& documentId, const QString& origin) { m_view.documentHello(documentId, origin); }

void PageBridge::post(const QString& documentId, const QString& origin, const QString& channel, const QString& text)
{
    m_view.documentPost(documentId, origin, channel, text);
}

GuardedPage::GuardedPage(QWebEngineProfile* profile, EngineWebView& view) : QWebEnginePage(profile), m_view(view)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    // A new window never replaces this page: the decider hears of it and may send it to the
    // system. Loading it here would let any frame steer the top page.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        m_view.newWindowRequested(request.requestedUrl(), request.isUserInitiated());
    });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    return m_view.decide(url, isMainFrame);
}

QWebEnginePage* GuardedPage::createWindow(WebWindowType)
{
    // No second page: the request comes back as `newWindowRequested`.
    return nullptr;
}

QStringList GuardedPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                     const QStringList& acceptedMimeTypes)
{
    // The user picks each file; the page learns only what was picked.
    if (m_view.allowsFileChooser()) return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    return {};
}

EngineWebView::EngineWebView(QWebEngineProfile* profile, bool allowFileChooser)
    : m_widget(new QWebEngineView), m_page(new GuardedPage(profile, *this)), m_allowFileChooser(allowFileChooser)
{
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // Only a user's gesture opens a window; a timer or a frame's script is blocked outright.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    m_bridge = new PageBridge(*this);
    m_bridge->setParent(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QString::fromLatin1(kBridgeObjectName), m_bridge);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    m_widget->setPage(m_page);

    connect(m_page, &QWebEnginePage::loadStarted, this, &WebView::loadStarted);
    connect(m_page, &QWebEnginePage::loadFinished, this, &WebView::loadFinished);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // A load cut short by the next navigation (net::ERR_ABORTED) is not a failure.
        constexpr int kAborted = -3;
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || info.errorCode() == kAborted) return;
        const QString description = info.errorString();
        Q_EMIT loadError(description.isEmpty() ? QStringLiteral("The page could not be loaded.") : description);
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        m_committedUrl = url;
        Q_EMIT urlChanged(url);
        // A document can say hello before its commit reaches us.
        if (!m_pendingHelloId.isEmpty()) {
            const QString id = std::exchange(m_pendingHelloId, QString());
            documentHello(id, std::exchange(m_pendingHelloOrigin, QString()));
        }
    });
    installScripts();
}

EngineWebView::~EngineWebView()
{
    // The page must go before its profile, and before the view that shows it.
    if (m_widget) m_widget->setPage(nullptr);
    delete m_page.data();
    delete m_widget.data();
}

void EngineWebView::load(const QUrl& url)
{
    if (m_page) m_page->load(url);
}

void EngineWebView::goBack()
{
    if (m_page) m_page->triggerAction(QWebEnginePage::Back);
}

void EngineWebView::goForward()
{
    if (m_page) m_page->triggerAction(QWebEnginePage::Forward);
}

void EngineWebView::reload()
{
    if (m_page) m_page->triggerAction(QWebEnginePage::Reload);
}

bool EngineWebView::canGoBack() const { return m_page && m_page->action(QWebEnginePage::Back)->isEnabled(); }

bool EngineWebView::canGoForward() const { return m_page && m_page->action(QWebEnginePage::Forward)->isEnabled(); }

void EngineWebView::addChannel(const QString& name)
{
    if (name.isEmpty() || m_channels.contains(name)) return;
    m_channels.append(name);
    installScripts();
}

void EngineWebView::addDocumentScript(const QString& name, const QString& source)
{
    m_documentScripts.append({name, source});
    installScripts();
}

void EngineWebView::installScripts()
{
    if (!m_page) return;
    QWebEngineScriptCollection& scripts = m_page->scripts();
    scripts.clear();
    auto add = [&scripts](const QString& name, const QString& source, QWebEngineScript::ScriptWorldId world) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(world);
        script.setRunsOnSubFrames(false);
        scripts.insert(script);
    };
    add(QStringLiteral("corvane-relay"), relayScript(), QWebEngineScript::ApplicationWorld);
    add(QStringLiteral("corvane-channels"), channelShimScript(m_channels), QWebEngineScript::MainWorld);
    for (const auto& [name, source] : std::as_const(m_documentScripts)) add(name, source, QWebEngineScript::MainWorld);
}

QCoro::Task<void> EngineWebView::runScript(QString source)
{
    QFuture<QVariant> future = runInPage(m_page.data(), source);
    co_await future;
}

QCoro::Task<QJsonValue> EngineWebView::evaluate(QString source)
{
    QFuture<QVariant> future = runInPage(m_page.data(), source);
    co_await future;
    if (future.resultCount() == 0) co_return QJsonValue(QJsonValue::Undefined);
    co_return QJsonValue::fromVariant(future.result());
}

QCoro::Task<QByteArray> EngineWebView::printToPdf()
{
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    if (!m_page) {
        promise->finish();
    } else {
        // As with scripts: a page that goes away drops the callback and so ends the wait.
        m_page->printToPdf(
            [promise](const QByteArray& pdf) {
                promise->addResult(pdf);
                promise->finish();
            },
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    }
    co_await future;
    if (future.resultCount() == 0) co_return QByteArray();
    co_return future.result();
}

void EngineWebView::callInDocument(const QString& documentId, const QString& function, const QJsonArray& arguments)
{
    if (documentId.isEmpty() || !function.startsWith(QStringLiteral("__"))) return;
    const QJsonObject call{{QStringLiteral("f"), function}, {QStringLiteral("a"), arguments}};
    Q_EMIT m_bridge->deliver(documentId, QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
}

QString EngineWebView::committedOrigin() const { return dappOrigin(m_committedUrl); }

bool EngineWebView::schemeAllowed(const QUrl& url, bool isMainFrame)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return true;
    if (scheme == QLatin1String("about")) return url.path() == QLatin1String("blank");
    if (!isMainFrame) return scheme == QLatin1String("data") || scheme == QLatin1String("blob");
    return false;
}

bool EngineWebView::decide(const QUrl& url, bool isMainFrame)
{
    if (m_decider) {
        const WebNavigationDecision decision = m_decider(WebNavigationRequest{url, isMainFrame});
        if (decision == WebNavigationDecision::prevent) return false;
    }
    return schemeAllowed(url, isMainFrame);
}

void PageBridge::gesture(const QString& documentId) { m_view.documentGesture(documentId); }

bool EngineWebView::recentGesture(qint64 now) const { return m_lastGestureAt && now - *m_lastGestureAt <= kGestureWindowMs; }

void EngineWebView::decideWindow(const QUrl& url, bool userGesture)
{
    if (m_decider) (void)m_decider(WebNavigationRequest{url, true, true, userGesture});
}

void EngineWebView::newWindowRequested(const QUrl& url, bool userInitiated)
{
    const qint64 now = Clock::instance().monotonicMs();
    if (!userInitiated) {
        decideWindow(url, false);
        return;
    }
    if (recentGesture(now)) {
        decideWindow(url, true);
        return;
    }
    // A click inside a sub-frame is a gesture too, but the main frame never sees it: wait
    // briefly for the main frame's report, else the window counts as ungestured. Each window
    // has a wait of its own that decides it: a timer that fires a little early, or a clock
    // that reads otherwise, leaves none undecided.
    m_pendingWindows.append(PendingWindow{url, now});
    QTimer::singleShot(kGestureReportWaitMs, this, [this, url, now] {
        for (qsizetype i = 0; i < m_pendingWindows.size(); ++i) {
            if (m_pendingWindows.at(i).url != url || m_pendingWindows.at(i).at != now) continue;
            m_pendingWindows.removeAt(i);
            decideWindow(url, false);
            return;
        }
    });
}

void EngineWebView::documentGesture(const QString& documentId)
{
    if (documentId.isEmpty() || documentId != m_documentId) return;
    const qint64 now = Clock::instance().monotonicMs();
    m_lastGestureAt = now;
    const QList<PendingWindow> waiting = std::exchange(m_pendingWindows, {});
    for (const PendingWindow& window : waiting) decideWindow(window.url, now - window.at <= kGestureReportWaitMs);
}

void EngineWebView::documentHello(const QString& documentId, const QString& origin)
{
    if (documentId.isEmpty() || documentId == m_documentId) return;
    if (origin != committedOrigin()) {
        m_pendingHelloId = documentId;
        m_pendingHelloOrigin = origin;
        return;
    }
    m_documentId = documentId;
    m_documentOrigin = origin;
    // A gesture in the page that was left does not vouch for a window of the next one.
    m_lastGestureAt.reset();
    Q_EMIT documentReady(documentId, origin);
}

void EngineWebView::documentPost(const QString& documentId, const QString& origin, const QString& channel,
                                 const QString& text)
{
    if (documentId.isEmpty() || documentId != m_documentId || origin != m_documentOrigin) return;
    if (origin != committedOrigin()) return;
    if (!m_channels.contains(channel)) return;
    if (text.size() > kWebChannelMessageLimitBytes || text.toUtf8().size() > kWebChannelMessageLimitBytes) return;
    Q_EMIT messageReceived(WebChannelMessage{channel, text, documentId, origin});
}

} // namespace corvane::web_engine
