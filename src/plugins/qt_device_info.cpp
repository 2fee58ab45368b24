/*
 * Fills a DeviceInfo from QSysInfo, and gives none only if no system name can be found.
 */
#include "qt_device_info.h"

#include <QSysInfo>

namespace corvane {

std::optional<DeviceInfo> QtDeviceInfo::read() const
{
    DeviceInfo info;
    info.systemName = QSysInfo::productType();
    info.systemVersion = QSysInfo::productVersion();
    info.model = QSysInfo::prettyProductName();
    info.cpuArchitecture = QSysInfo::currentCpuArchitecture();
    info.hostName = QSysInfo::machineHostName();
    // Qt reports "unknown" for a system it cannot identify; the kernel's name, such as "linux",
    // stands in.
    if (info.systemName.isEmpty() || info.systemName == QLatin1String("unknown")) info.systemName = QSysInfo::kernelType();
    if (info.systemName.isEmpty()) return std::nullopt;
    return info;
}

} // namespace corvane
