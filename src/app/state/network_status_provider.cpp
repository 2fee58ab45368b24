#include "state/network_status_provider.h"

#include "platform/connectivity.h"

#include <QTimer>

namespace corvane {

NetworkStatusProvider::NetworkStatusProvider(QObject* parent) : QObject(parent) { bootstrap(); }

NetworkStatusProvider::~NetworkStatusProvider()
{
    if (m_subscription) QObject::disconnect(m_subscription);
}

void NetworkStatusProvider::bootstrap()
{
    m_isOffline = false;
    m_hasChecked = true;
    QTimer::singleShot(0, this, [this] {
        Q_EMIT changed();
        // Subscribed after the first report, so that a status the system already knows is
        // applied as a change the root view can react to.
        Connectivity& connectivity = Connectivity::instance();
        m_subscription = connect(&connectivity, &Connectivity::statusChanged, this,
                                 [this](ConnectivityStatus s) { setOffline(s == ConnectivityStatus::offline); });
        setOffline(connectivity.status() == ConnectivityStatus::offline);
    });
}

void NetworkStatusProvider::setOffline(bool offline)
{
    if (offline == m_isOffline) return;
    m_isOffline = offline;
    Q_EMIT changed();
}

} // namespace corvane
