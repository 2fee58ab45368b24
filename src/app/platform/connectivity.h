#pragma once

#include <QObject>
#include <memory>

namespace corvane {

/// What the system says about the network link. Desktops report it unreliably, so only a
/// plain "no link at all" counts as offline; anything the system cannot tell counts as online.
enum class ConnectivityStatus { unknown, online, offline };

/// The system's connectivity information. The default implementation knows nothing and never
/// changes, which leaves the application online; the runner installs the Qt one.
class Connectivity : public QObject {
    Q_OBJECT
public:
    ~Connectivity() override = default;
    virtual ConnectivityStatus status() const { return ConnectivityStatus::unknown; }

    /// The installed implementation, or the one that knows nothing.
    static Connectivity& instance();
    static void install(std::shared_ptr<Connectivity> connectivity);

Q_SIGNALS:
    void statusChanged(corvane::ConnectivityStatus status);
};

} // namespace corvane
