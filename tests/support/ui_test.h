#pragma once

#include "platform/haptics.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

#ifndef CORVANE_TEST_OUTPUT_DIR
#error "CORVANE_TEST_OUTPUT_DIR is set by the test areas' build"
#endif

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

/// Whether every animation that `root` or one of its descendants owns has ended; endless ones
/// (spinners, shimmers) never end and are left out.
inline bool animationsSettled(const QObject* root)
{
    for (const QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0) return false;
    }
    return true;
}

/// Waits until the animations owned under `root` have ended (they run on real time, so a busy
/// machine draws fewer frames of them, never a shorter one). True when they did.
inline bool waitForAnimations(const QObject* root,
                              std::chrono::milliseconds limit = std::chrono::milliseconds(15000))
{
    QPointer<const QObject> alive(root);
    return spinUntil([&] { return !alive || animationsSettled(alive); }, limit);
}

/// Renders `widget` (laid out at its current size) and saves it as NAME.png under the test
/// output folder, so a person can look at it. Returns the picture.
inline QImage savePicture(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(CORVANE_TEST_OUTPUT_DIR "/ui");
    QDir().mkpath(dir);
    const QImage image = widget.grab().toImage();
    image.save(dir + u'/' + name + QStringLiteral(".png"));
    return image;
}

} // namespace corvane::test
