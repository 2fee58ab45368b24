/*
 * Reads the running package's version and decides whether an installed version lies below a
 * required minimum. Both texts are trimmed, split into three numbers and compared from the left;
 * the comparison throws on a malformed version, while the update check turns that error into "no
 * update".
 */
#include "core/versioning/app_version_checker.h"

#include "platform/package_info.h"
#include "utils/errors.h"

namespace corvane {

namespace {

// Eighteen digits always fit in a qint64; a longer part is refused rather than wrapped.
constexpr qsizetype kMaxComponentDigits = 18;

bool isWholeNumber(QStringView part)
{
    if (part.isEmpty() || part.size() > kMaxComponentDigits) return false;
    for (const QChar c : part) {
        // Only ASCII digits pass, so a sign, a space or a digit of another script is refused here
        // and the later conversion cannot fail.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

} // namespace

QCoro::Task<QString> AppVersionChecker::getCurrentVersion() const
{
    const std::optional<PackageInfo> info = PackageInfoSource::current();
    if (!info) throw StateError(QStringLiteral("The installed version cannot be read"));
    co_return info->version;
}

std::array<qint64, 3> AppVersionChecker::parse(const QString& version)
{
    // Empty parts are kept, so "1..2" gives three parts and fails on the empty middle one.
    const QList<QStringView> parts = QStringView(version).split(QLatin1Char('.'));
    if (parts.size() != 3) throw FormatError(QStringLiteral("Invalid semver: ") + version);
    std::array<qint64, 3> numbers{};
    for (qsizetype i = 0; i < 3; ++i) {
        if (!isWholeNumber(parts[i])) {
            throw FormatError(QStringLiteral("Invalid semver component \"") + parts[i].toString() +
                              QStringLiteral("\" in ") + version);
        }
        numbers[static_cast<std::size_t>(i)] = parts[i].toLongLong();
    }
    return numbers;
}

int AppVersionChecker::compareSemver(const QString& a, const QString& b) const
{
    const auto left = parse(a.trimmed());
    const auto right = parse(b.trimmed());
    // The first differing part decides: "1.10.0" against "1.9.3" gives 1, since 10 > 9.
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

bool AppVersionChecker::isUpdateRequiredSync(const QString& installed, const QString& minimum) const
{
    if (minimum.trimmed().isEmpty()) return false;
    try {
        return compareSemver(installed, minimum) == -1;
    } catch (const FormatError&) {
        return false;
    }
}

} // namespace corvane
