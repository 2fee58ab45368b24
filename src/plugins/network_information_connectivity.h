#pragma once

#include "platform/connectivity.h"

namespace corvane {

/// Connectivity from QNetworkInformation (NetworkManager on Linux, the system framework on
/// macOS). Without a backend it reports unknown, which the application treats as online.
class NetworkInformationConnectivity : public Connectivity {
public:
    NetworkInformationConnectivity() = default;
    ConnectivityStatus status() const override;

    /// Loads the system's backend (once; later calls do nothing) and follows its changes. A
    /// status already known then is announced, since listeners read unknown before it.
    /// Loading takes a plug-in and a bus connection, so the host calls it after its first frame.
    void loadBackend();

private:
    bool m_loadRequested = false;
};

} // namespace corvane
