#pragma once

#include "models/walletconnect_session_snapshot.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace corvane {

/// What the settings screens read of the WalletConnect state: the summaries of its sessions
/// and their disconnection, with a notice when they change. The WalletConnect state implements
/// it; while that slot is empty there are no sessions.
class WalletConnectSessionSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The persisted summaries of the wallet service's sessions; empty before the service exists.
    virtual QList<WalletConnectSessionSnapshot> sessionSnapshots() const = 0;
    /// Disconnects the session of `topic` (nothing before the service exists), then notifies.
    /// A failure of the service reaches the caller.
    virtual QCoro::Task<void> disconnectSession(QString topic) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace corvane
