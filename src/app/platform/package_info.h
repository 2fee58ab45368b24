#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace corvane {

/// Version of the running application as its package declares it.
struct PackageInfo {
    QString version;      ///< "1.4.2"
    QString buildNumber;  ///< "42"
    bool operator==(const PackageInfo&) const = default;
};

/// Reads the running application's package information. The runner installs the real source;
/// without one the information cannot be read.
class PackageInfoSource {
public:
    virtual ~PackageInfoSource() = default;
    /// The package information, or nothing when it cannot be read.
    virtual std::optional<PackageInfo> read() const = 0;

    /// What the installed source reads; nothing when no source is installed.
    static std::optional<PackageInfo> current();
    static void install(std::shared_ptr<PackageInfoSource> source);
};

} // namespace corvane
