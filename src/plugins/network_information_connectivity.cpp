/*
 * Translates Qt's reachability into the application's connectivity status. Until loadBackend has
 * succeeded there is no QNetworkInformation instance and status() gives unknown; afterwards it
 * reads the live value, and changes are passed on as statusChanged.
 */
#include "network_information_connectivity.h"

#include <QNetworkInformation>

namespace corvane {

namespace {
ConnectivityStatus fromReachability(QNetworkInformation::Reachability r)
{
    switch (r) {
    case QNetworkInformation::Reachability::Disconnected:
        return ConnectivityStatus::offline;
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Local:
        // A local-only link is not reported as offline: behind some proxies and VPNs the
        // system never sees the wider internet although requests get through.
        return ConnectivityStatus::online;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return ConnectivityStatus::unknown;
}
} // namespace

void NetworkInformationConnectivity::loadBackend()
{
    // Set before the attempt, so a failed load is not tried again and the change signal is
    // connected at most once.
    if (m_loadRequested) return;
    m_loadRequested = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { Q_EMIT statusChanged(fromReachability(r)); });
    // Connecting reports later changes only, so the present value is read here. Unknown is not
    // sent, as it would tell listeners nothing new.
    const ConnectivityStatus known = status();
    if (known != ConnectivityStatus::unknown) Q_EMIT statusChanged(known);
}

ConnectivityStatus NetworkInformationConnectivity::status() const
{
    const QNetworkInformation* info = QNetworkInformation::instance();
    return info ? fromReachability(info->reachability()) : ConnectivityStatus::unknown;
}

} // namespace corvane
