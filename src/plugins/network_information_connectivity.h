#pragma once

#include "platform/connectivity.h"

namespace corvane {

/// Connectivity from QNetworkInformation (NetworkManager on Linux, the system framework on
/// macOS). Without a backend it reports unknown, which the application treats as online.
class NetworkInformationConnectivity : public Connectivity {
public:
    NetworkInformationConnectivity();
    ConnectivityStatus status() const override;
};

} // namespace corvane
