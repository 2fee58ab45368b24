#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <array>

namespace corvane {

/// The installed version and the comparison of "major.minor.patch" versions, for the operator's
/// minimum application version. A version is exactly three non-negative whole numbers joined
/// by "."; a pre-release or build suffix, a leading "v" or a fourth part makes it invalid.
class AppVersionChecker {
public:
    /// The version of the running package. Throws StateError when it cannot be read.
    QCoro::Task<QString> getCurrentVersion() const;

    /// True exactly when `installed` is below the trimmed, non-empty `minimum`; false when
    /// either is not a valid version, so an unreadable version never forces an update.
    bool isUpdateRequiredSync(const QString& installed, const QString& minimum) const;

    /// -1, 0 or 1 comparing the trimmed versions part by part as numbers. Throws FormatError
    /// ("Invalid semver: ..." or "Invalid semver component ...") on an invalid version.
    int compareSemver(const QString& a, const QString& b) const;

    /// The three numbers of `version`. Throws FormatError as `compareSemver` says.
    static std::array<qint64, 3> parse(const QString& version);
};

} // namespace corvane
