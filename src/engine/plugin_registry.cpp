/*
 * Looks registrars up by name with a linear search and creates one on the first request, so names
 * stay unique.
 */
#include "engine/plugin_registry.h"

namespace corvane {

PluginRegistrar& PluginRegistry::registrarFor(const QString& name)
{
    for (const auto& registrar : m_registrars) {
        if (registrar->name() == name) return *registrar;
    }
    // Held by pointer, so references handed out earlier stay valid when the vector grows.
    m_registrars.push_back(std::make_unique<PluginRegistrar>(name, *m_messenger));
    return *m_registrars.back();
}

bool PluginRegistry::hasPlugin(const QString& name) const
{
    for (const auto& registrar : m_registrars) {
        if (registrar->name() == name) return true;
    }
    return false;
}

QStringList PluginRegistry::registeredNames() const
{
    QStringList names;
    for (const auto& registrar : m_registrars) names.append(registrar->name());
    return names;
}

} // namespace corvane
