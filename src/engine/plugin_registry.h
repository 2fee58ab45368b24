#pragma once

#include "engine/binary_messenger.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace corvane {

/// What a plug-in gets when it registers: its name and the host side of the message link,
/// on which it serves its channels.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, BinaryMessenger& messenger) : m_name(std::move(name)), m_messenger(&messenger) {}

    const QString& name() const { return m_name; }
    BinaryMessenger& messenger() const { return *m_messenger; }

private:
    QString m_name;
    BinaryMessenger* m_messenger;
};

/// The host program's plug-ins in the order it registered them.
class PluginRegistry {
public:
    explicit PluginRegistry(BinaryMessenger& hostMessenger) : m_messenger(&hostMessenger) {}

    /// The registrar of `name`, made on its first request (which fixes its place in the
    /// order); a repeated name gets the same registrar back.
    PluginRegistrar& registrarFor(const QString& name);
    bool hasPlugin(const QString& name) const;
    /// Names in registration order.
    QStringList registeredNames() const;

private:
    BinaryMessenger* m_messenger;
    std::vector<std::unique_ptr<PluginRegistrar>> m_registrars;
};

} // namespace corvane
