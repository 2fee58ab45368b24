#pragma once

#include "features/browser/browser_screen.h"

#include <functional>

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the browser screen with the graph's wallet state, admin configuration and
/// WalletConnect state.
void registerBrowserScreens(ScreenRegistry& registry, ProviderGraph& graph);

/// How the browser reads a WalletConnect state object (the graph's WalletConnect slot): its
/// sessions, the session of a domain and a session's disconnect. Tests install one for a
/// stand-in state; without one the program's WalletConnect state is read directly, and any
/// other object is followed for its notices only.
using BrowserWalletConnectAdapter = std::function<BrowserWalletConnectSources(QObject& state)>;
void setBrowserWalletConnectAdapter(BrowserWalletConnectAdapter reader);

/// What the browser reads of the graph's WalletConnect slot; empty while the slot is.
BrowserWalletConnectSources browserWalletConnectSources(ProviderGraph& graph);

} // namespace corvane
