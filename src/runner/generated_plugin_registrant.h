#pragma once

#include <QStringList>

namespace corvane {

class PluginRegistry;

/// The plug-in names in the order `registerGeneratedPlugins` registers them.
QStringList generatedPluginNames();

/// Registers the platform plug-ins of this host with the engine and installs their
/// facilities: connectivity, secure key store, local authentication, package information,
/// share, preferences, URL launcher and clipboard. The back-end plug-ins stay unregistered
/// (the back end is never started) and so does the web view until the browser lands.
void registerGeneratedPlugins(PluginRegistry& registry);

} // namespace corvane
