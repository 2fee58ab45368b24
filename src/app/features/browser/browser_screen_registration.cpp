/*
 * Installs the factory that builds a browser screen and feeds it from the provider graph. The
 * factory gives a new screen its wallet, a reader for the operator's dApps and a first set of
 * WalletConnect sources, and hands it fresh sources when the graph creates its WalletConnect
 * provider later. The closures hold weak pointers, so a graph, screen or state that has gone is
 * noticed on use. A custom reader takes effect from the next lookup of the sources, so it has to
 * be installed before the screen is made.
 */
#include "features/browser/browser_screen_registration.h"

#include "features/browser/browser_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"

#include <QTimer>

namespace corvane {

namespace {

BrowserWalletConnectAdapter& adapter()
{
    // Created on first use and shared by the setter and the lookup below. It starts empty, which
    // means that no custom reader is installed.
    static BrowserWalletConnectAdapter installed;
    return installed;
}

QCoro::Task<void> disconnectThrough(QPointer<WalletConnectProvider> state, QString topic)
{
    if (!state) co_return;
    auto ending = state->disconnectSession(std::move(topic));
    co_await std::move(ending);
}

/// The program's own WalletConnect state, read directly.
BrowserWalletConnectSources sourcesOf(WalletConnectProvider& state)
{
    QPointer<WalletConnectProvider> ref(&state);
    BrowserWalletConnectSources sources;
    sources.state = &state;
    sources.sessions = [ref] { return ref ? ref->sessions() : QList<WcSession>{}; };
    sources.sessionForDomain = [ref](QString domain) { return ref ? ref->sessionForDomain(domain) : std::nullopt; };
    sources.disconnectSession = [ref](QString topic) { return disconnectThrough(ref, std::move(topic)); };
    return sources;
}

} // namespace

void setBrowserWalletConnectAdapter(BrowserWalletConnectAdapter reader) { adapter() = std::move(reader); }

BrowserWalletConnectSources browserWalletConnectSources(ProviderGraph& graph)
{
    QObject* state = graph.read(ProviderGraph::Slot::walletConnect);
    if (!state) return {};
    // An installed reader wins even when the state is a WalletConnectProvider, so the order of
    // these two tests matters.
    if (adapter()) return adapter()(*state);
    if (auto* walletConnect = qobject_cast<WalletConnectProvider*>(state)) return sourcesOf(*walletConnect);
    // A state without a reader installed is followed for its notices and reads as no sessions.
    BrowserWalletConnectSources sources;
    sources.state = state;
    return sources;
}

void registerBrowserScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.browserScreen.registerScreen(
        [graphRef](QString startUrl, std::optional<QString> evmAddress, qint64 chainId) -> QWidget* {
            // The wallet provider is taken by dereferencing the graph just below, so a graph that
            // has gone must end the call here.
            if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
            auto* screen = new BrowserScreen(std::move(startUrl), std::move(evmAddress), chainId, &graphRef->walletProvider());
            screen->setOperatorDappsSource([graphRef]() -> std::optional<QList<AdminDAppConfig>> {
                if (!graphRef) return std::nullopt;
                return graphRef->adminConfigProvider().config().adminDapps;
            });
            screen->setWalletConnectSources(browserWalletConnectSources(*graphRef));
            // The WalletConnect state may be made after the screen: follow it once it is.
            QPointer<BrowserScreen> screenRef(screen);
            // The screen is the connection's context object, so Qt drops the connection when the
            // screen is destroyed.
            QObject::connect(graphRef.data(), &ProviderGraph::providerCreated, screen, [graphRef, screenRef](ProviderGraph::Slot slot) {
                if (slot != ProviderGraph::Slot::walletConnect || !graphRef || !screenRef) return;
                // After the slot's first update, so the reader sees a settled state.
                QTimer::singleShot(0, screenRef.data(), [graphRef, screenRef] {
                    if (graphRef && screenRef) screenRef->setWalletConnectSources(browserWalletConnectSources(*graphRef));
                });
            });
            return screen;
        });
}

} // namespace corvane
