#pragma once

#include <QStringList>

namespace corvane {

class PluginRegistry;

/// The plug-in names in the order `registerGeneratedPlugins` registers them.
QStringList generatedPluginNames();

/// Installs the engine's clipboard, then registers the platform plug-ins of this host with the
/// engine in their fixed order and installs their facilities: back-end document store and
/// functions, connectivity, device information, file dialogs, back-end analytics,
/// authentication, core, crash reporting, messaging and remote configuration, secure key
/// store, local authentication, package information, application directories, share,
/// preferences, local SQL database (SQLite) and URL launcher. The back-end plug-ins are
/// registered but install nothing: the back end is never set up, so it stays unavailable.
/// The web view only learns where its module is; the module loads with the first page.
void registerGeneratedPlugins(PluginRegistry& registry);

/// What the registered plug-ins start once the window shows its first frame: the system's
/// connectivity backend (a plug-in of its own and a bus connection), which reports unknown
/// (taken as online) until then.
void startPluginsAfterFirstFrame();

} // namespace corvane
