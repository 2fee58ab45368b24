#include "platform/web_view.h"

#include <QCoreApplication>
#include <QLibrary>

#ifndef CORVANE_WEB_ENGINE_MODULE_PATH
#define CORVANE_WEB_ENGINE_MODULE_PATH ""
#endif

namespace corvane {

namespace {

// The module's one entry point: a new view of the profile, owned by the caller.
using CreateView = WebView* (*)(int profile);

struct FactoryState {
    QString modulePath = QStringLiteral(CORVANE_WEB_ENGINE_MODULE_PATH);
    WebViewFactory::Maker testMaker;
    CreateView create = nullptr;
};

FactoryState& state()
{
    static FactoryState s;
    return s;
}

CreateView resolveModule()
{
    FactoryState& s = state();
    if (s.create) return s.create;
    if (s.modulePath.isEmpty()) throw WebEngineUnavailableError(QStringLiteral("The web view is not part of this build"));
    // Never unloaded: the engine keeps threads and static state until the process ends.
    auto* library = new QLibrary(s.modulePath, QCoreApplication::instance());
    library->setLoadHints(QLibrary::PreventUnloadHint);
    if (!library->load()) {
        const QString reason = library->errorString();
        delete library;
        throw WebEngineUnavailableError(QStringLiteral("The web view could not be loaded: %1").arg(reason));
    }
    auto create = reinterpret_cast<CreateView>(library->resolve("corvaneCreateWebView"));
    if (!create) throw WebEngineUnavailableError(QStringLiteral("The web view module is incomplete"));
    s.create = create;
    return create;
}

} // namespace

std::unique_ptr<WebView> WebViewFactory::create(Profile profile)
{
    if (state().testMaker) return state().testMaker(profile);
    const CreateView create = resolveModule();
    std::unique_ptr<WebView> view(create(static_cast<int>(profile)));
    if (!view) throw WebEngineUnavailableError(QStringLiteral("The web view could not be created"));
    return view;
}

void WebViewFactory::loadEngine()
{
    if (state().testMaker) return;
    resolveModule();
}

void WebViewFactory::setModulePath(const QString& path)
{
    if (!path.isEmpty()) state().modulePath = path;
}

QString WebViewFactory::modulePath() { return state().modulePath; }

bool WebViewFactory::isEngineLoaded() { return state().create != nullptr; }

void WebViewFactory::installForTesting(Maker maker) { state().testMaker = std::move(maker); }

} // namespace corvane
