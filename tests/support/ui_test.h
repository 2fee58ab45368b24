#pragma once

#include "support/build_paths.h"
#include "platform/haptics.h"
#include "support/platform_fixture.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QDir>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace corvane::test {

/// Records every haptic asked for, by name.
class RecordingHaptics : public Haptics {
public:
    QStringList played;
    void lightImpact() override { played.append(QStringLiteral("light")); }
    void mediumImpact() override { played.append(QStringLiteral("medium")); }
    void heavyImpact() override { played.append(QStringLiteral("heavy")); }
    void selectionClick() override { played.append(QStringLiteral("selection")); }
    void vibrate() override { played.append(QStringLiteral("vibrate")); }
};

/// Platform fakes, recorded haptics, the built-in palette and its theme for every widget test.
class UiTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        haptics = std::make_shared<RecordingHaptics>();
        Haptics::install(haptics);
        WalletUiColors::resetForTests();
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    }
    void TearDown() override
    {
        Haptics::install(nullptr);
        WalletUiColors::resetForTests();
        PlatformTest::TearDown();
    }

    std::shared_ptr<RecordingHaptics> haptics;
};

/// Renders `widget` (laid out at its current size) and saves it as NAME.png under the test
/// output folder, so a person can look at it. Returns the picture.
inline QImage savePicture(QWidget& widget, const QString& name)
{
    const QString dir = (corvane::test::testOutputDir() + QStringLiteral("/ui"));
    QDir().mkpath(dir);
    const QImage image = widget.grab().toImage();
    image.save(dir + u'/' + name + QStringLiteral(".png"));
    return image;
}

} // namespace corvane::test
