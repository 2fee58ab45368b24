// The module's entry point: App resolves `corvaneCreateWebView` when it makes its first view.
#include "engine_web_view.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

// Exported by QtGui. The engine, loaded after the application object was made, needs a
// global share context; asking for it at start-up instead would start the GL driver for
// every run, web view or not.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();

namespace corvane::web_engine {

namespace {

constexpr int kBrowserCacheBytes = 64 * 1024 * 1024;

void ensureShareContext()
{
    if (qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    // Set even where it cannot be created (no OpenGL: the engine then draws in software), as
    // the engine only asks whether there is one.
    context->create();
    qt_gl_set_global_share_context(context);
}

QWebEngineProfile* makeProfile(const QString& name, int cacheBytes)
{
    // Owned by the application object, so every page (owned by windows that close first)
    // is gone before its profile.
    auto* profile = new QWebEngineProfile(name, QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    if (cacheBytes > 0) profile->setHttpCacheMaximumSize(cacheBytes);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    return profile;
}

QWebEngineProfile* profileFor(int profile)
{
    static QWebEngineProfile* browser = nullptr;
    static QWebEngineProfile* ramps = nullptr;
    if (profile == static_cast<int>(corvane::WebViewFactory::Profile::ramps)) {
        if (!ramps) {
            // Off the record: a purchase page's cookies, storage and cache live in memory only.
            ramps = new QWebEngineProfile(QCoreApplication::instance());
            ramps->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
            QObject::connect(ramps, &QWebEngineProfile::downloadRequested, ramps,
                             [](QWebEngineDownloadRequest* download) { download->cancel(); });
        }
        return ramps;
    }
    if (!browser) browser = makeProfile(QStringLiteral("browser"), kBrowserCacheBytes);
    return browser;
}

} // namespace

} // namespace corvane::web_engine

extern "C" Q_DECL_EXPORT corvane::WebView* corvaneCreateWebView(int profile)
{
    using namespace corvane::web_engine;
    ensureShareContext();
    const bool ramps = profile == static_cast<int>(corvane::WebViewFactory::Profile::ramps);
    return new EngineWebView(profileFor(profile), ramps);
}
