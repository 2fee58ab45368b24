// The operator's minimum version against the installed one.
#include "core/versioning/app_version_checker.h"
#include "platform/package_info.h"
#include "utils/errors.h"

#include "support/await.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(AppVersionCheckerTest, UpdateIsRequiredOnlyBelowAValidMinimum)
{
    struct Case {
        const char* installed;
        const char* minimum;
        bool required;
    };
    const Case cases[] = {
        {"1.0.0", "1.0.1", true},
        {"1.0.0", "1.0.0", false},
        {"1.0.0", "0.9.99", false},
        {"1.2.10", "1.2.9", false},   // numbers, not text
        {"1.9.9", "1.10.0", true},
        {"1.0.0", "  1.0.1  ", true}, // the minimum is trimmed
        {"1.0.0", "", false},
        {"1.0.0", "   ", false},
        {"1.0", "9.9.9", false},      // an unreadable installed version never forces
        {"1.2.3-beta", "9.9.9", false},
        {"1.0.0", "1.2.3+4", false},
        {"1.0.0", "v1.2.3", false},
        {"1.0.0", "1.-1.0", false},
        {"1.0.0", "1.2.3.4", false},
        {"1.0.0", "1..3", false},
        {"1.0.0", "1.0.99999999999999999999", false},
    };
    const AppVersionChecker checker;
    for (const Case& c : cases) {
        EXPECT_EQ(checker.isUpdateRequiredSync(QString::fromLatin1(c.installed), QString::fromLatin1(c.minimum)),
                  c.required)
            << c.installed << " vs " << c.minimum;
    }
}

TEST(AppVersionCheckerTest, InvalidVersionsNameThemselves)
{
    const AppVersionChecker checker;
    const std::pair<const char*, const char*> cases[] = {
        {"1.0", "Invalid semver: 1.0"},
        {"1.2.3.4", "Invalid semver: 1.2.3.4"},
        {"1.2.3-beta", "Invalid semver component \"3-beta\" in 1.2.3-beta"},
        {"v1.2.3", "Invalid semver component \"v1\" in v1.2.3"},
        {"1.-2.3", "Invalid semver component \"-2\" in 1.-2.3"},
    };
    for (const auto& [version, message] : cases) {
        try {
            checker.compareSemver(QString::fromLatin1(version), QStringLiteral("1.0.0"));
            ADD_FAILURE() << version << " was accepted";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(message));
        }
    }
    EXPECT_EQ(checker.compareSemver(QStringLiteral(" 2.0.0 "), QStringLiteral("2.0.0")), 0);
    EXPECT_EQ(checker.compareSemver(QStringLiteral("2.0.1"), QStringLiteral("2.0.0")), 1);
}

TEST(AppVersionCheckerTest, InstalledVersionComesFromThePackage)
{
    struct Source : PackageInfoSource {
        std::optional<PackageInfo> info;
        std::optional<PackageInfo> read() const override { return info; }
    };
    auto source = std::make_shared<Source>();
    PackageInfoSource::install(source);
    const AppVersionChecker checker;
    EXPECT_THROW(await(checker.getCurrentVersion()), StateError);
    source->info = PackageInfo{QStringLiteral("1.4.2"), QStringLiteral("42")};
    EXPECT_EQ(await(checker.getCurrentVersion()), QStringLiteral("1.4.2"));
    PackageInfoSource::install(nullptr);
}

} // namespace
} // namespace corvane::test
