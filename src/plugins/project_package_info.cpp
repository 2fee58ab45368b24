/*
 * Keeps the version and build number given at construction, and reports none if the version is
 * empty.
 */
#include "project_package_info.h"

namespace corvane {

ProjectPackageInfo::ProjectPackageInfo(QString version, QString buildNumber)
    : m_info{std::move(version), std::move(buildNumber)}
{
}

std::optional<PackageInfo> ProjectPackageInfo::read() const
{
    if (m_info.version.isEmpty()) return std::nullopt;
    return m_info;
}

} // namespace corvane
