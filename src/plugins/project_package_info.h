#pragma once

#include "platform/package_info.h"

namespace corvane {

/// The package information the host program was built with (the project's version).
class ProjectPackageInfo : public PackageInfoSource {
public:
    ProjectPackageInfo(QString version, QString buildNumber);
    std::optional<PackageInfo> read() const override;

private:
    PackageInfo m_info;
};

} // namespace corvane
