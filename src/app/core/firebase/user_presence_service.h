#pragma once

#include "platform/backend_document_store.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

/// Optional marks that `recordPresence` adds to the user document.
struct PresenceMarks {
    std::optional<bool> walletCreated = std::nullopt;
    std::optional<bool> walletImported = std::nullopt;
};

/// Writes the installation's user document ("users") and its presence document ("_presence")
/// on the optional back end. Wallet state calls it on unlock, on wallet creation and import and
/// on life-cycle changes, without waiting: no operation throws, and with the availability gate
/// shut every operation returns at once without touching anything.
class UserPresenceService {
public:
    static UserPresenceService& instance();

    /// First call per installation writes the whole user document ("uid", "created_at", ...);
    /// later calls merge "lastSeen", "platform", the given marks and the device fields.
    QCoro::Task<void> recordPresence(PresenceMarks marks = {});
    /// Writes "online" true now and then every heartbeat interval (30 s); a second start
    /// replaces the running heartbeat.
    QCoro::Task<void> startPresenceHeartbeat();
    /// Stops the heartbeat (if any) and writes "online" false.
    QCoro::Task<void> stopPresence();

    bool isHeartbeatRunning() const;
    /// The running heartbeat timer, for tests that check it is replaced rather than doubled.
    const QTimer* heartbeatTimer() const { return m_heartbeat.data(); }

    std::chrono::milliseconds heartbeatInterval{30000};

    /// Test hook: stops the heartbeat and forgets the acquired facility.
    static void resetForTesting();

    ~UserPresenceService();

private:
    UserPresenceService() = default;
    QCoro::Task<void> pingPresence(bool online);
    std::shared_ptr<BackendDocumentStore> store();
    void cancelHeartbeat();

    std::shared_ptr<BackendDocumentStore> m_store;
    QPointer<QTimer> m_heartbeat;
    // Expires with the service, so a write still waiting for the user id never touches a
    // service that was replaced meanwhile.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace corvane
