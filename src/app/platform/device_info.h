#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace corvane {

/// What the operating system says about the machine the program runs on.
struct DeviceInfo {
    QString systemName;     ///< "linux", "macos", "windows"
    QString systemVersion;  ///< the product version, "12"
    QString model;          ///< a readable name of the system, "Debian GNU/Linux 12 (bookworm)"
    QString cpuArchitecture;
    QString hostName;
    bool operator==(const DeviceInfo&) const = default;
};

/// Reads the device information. The runner installs the real source; without one the
/// information cannot be read.
class DeviceInfoSource {
public:
    virtual ~DeviceInfoSource() = default;
    /// The device information, or nothing when it cannot be read.
    virtual std::optional<DeviceInfo> read() const = 0;

    /// What the installed source reads; nothing when no source is installed.
    static std::optional<DeviceInfo> current();
    static void install(std::shared_ptr<DeviceInfoSource> source);
};

} // namespace corvane
