#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/wallet_snack_bar.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class SnackBars : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        host = std::make_unique<OverlayHost>();
        host->resize(720, 720);
        host->show();
        page = new QLabel(QStringLiteral("page"), host->navigator());
        bars = host->snackBars();
    }
    void TearDown() override
    {
        host.reset();
        UiTest::TearDown();
    }

    QString shownMessage() const { return bars->current() ? bars->current()->message() : QString(); }

    std::unique_ptr<OverlayHost> host;
    QWidget* page = nullptr;
    SnackBarHost* bars = nullptr;
};

TEST_F(SnackBars, FiveStylesTable)
{
    ASSERT_TRUE(WalletUiColors::applyAdminBrandColor(QStringLiteral("#22AA66")));
    struct Case {
        WalletSnackBar::Style style;
        QRgb background;
        Glyph icon;
        QRgb accent;
        QRgb border;
        std::chrono::milliseconds duration;
        HapticKind haptic;
    };
    const auto at = [](QRgb c, double o) { return WalletUiColors::at(c, o).rgba(); };
    const Case cases[] = {
        {WalletSnackBar::Style::success, at(0xFF00D98B, 0.14), Glyph::checkCircle, 0xFF00D98B, at(0xFF00D98B, 0.35), 3s,
         HapticKind::lightImpact},
        {WalletSnackBar::Style::error, at(0xFFFF4D6A, 0.14), Glyph::errorOutline, 0xFFFF4D6A, at(0xFFFF4D6A, 0.35), 4s,
         HapticKind::vibrate},
        {WalletSnackBar::Style::warning, at(0xFFF5A623, 0.14), Glyph::warningAmber, 0xFFF5A623, at(0xFFF5A623, 0.35), 4s,
         HapticKind::none},
        // Info follows the brand colour in force when it is shown.
        {WalletSnackBar::Style::info, at(0xFF22AA66, 0.12), Glyph::info, 0xFF22AA66, at(0xFF22AA66, 0.30), 3s,
         HapticKind::none},
        {WalletSnackBar::Style::neutral, 0xFF1A2540, Glyph::infoOutline, 0xFF8B9BB4, at(0xFFFFFFFF, 0.10), 3s,
         HapticKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const SnackBarSpec spec = WalletSnackBar::specFor(c.style, QStringLiteral("m"));
        EXPECT_EQ(spec.background.rgba(), c.background);
        EXPECT_EQ(spec.icon.glyph(), c.icon);
        EXPECT_EQ(spec.accent.rgba(), c.accent);
        ASSERT_TRUE(spec.borderColor.has_value());
        EXPECT_EQ(spec.borderColor->rgba(), c.border);
        EXPECT_EQ(spec.duration, c.duration);
        EXPECT_EQ(WalletSnackBar::hapticFor(c.style), c.haptic);
    }
}

TEST_F(SnackBars, ShowsTheMessageFloatingAboveTheBottom)
{
    host->setAnimationsEnabled(false);
    WalletSnackBar::success(page, QStringLiteral("Address copied"));
    EXPECT_EQ(haptics->played, QStringList({"light"}));
    ASSERT_NE(bars->current(), nullptr);
    EXPECT_EQ(shownMessage(), "Address copied");
    const QRect g = bars->current()->geometry();
    EXPECT_EQ(g.left(), 16);
    EXPECT_EQ(g.width(), 720 - 32);
    EXPECT_EQ(g.bottom(), 720 - 20 - 1);
    EXPECT_TRUE(bars->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the page under it stays usable";

    WalletSnackBar::error(page, QStringLiteral("Network error"));
    EXPECT_EQ(haptics->played, QStringList({"light", "vibrate"}));
}

TEST_F(SnackBars, ANewNoticeReplacesTheCurrentOneAndNoneIsLost)
{
    bars->setTransitionDurations(30, 30);
    QStringList seen;
    QObject::connect(bars, &SnackBarHost::shown, bars, [&](const QString& m) { seen.append(m); });
    WalletSnackBar::info(page, QStringLiteral("first"));
    WalletSnackBar::warning(page, QStringLiteral("second"));
    // The first leaves at once; the second waits for it.
    EXPECT_TRUE(bars->isCurrentLeaving());
    EXPECT_EQ(shownMessage(), "first");
    EXPECT_EQ(bars->queuedCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return shownMessage() == u"second"; }));
    EXPECT_FALSE(bars->isCurrentLeaving());
    EXPECT_EQ(seen, QStringList({"first", "second"}));
}

TEST_F(SnackBars, ANoticeLeavesByItselfAfterItsDuration)
{
    host->setAnimationsEnabled(false);
    QSignalSpy dismissed(bars, &SnackBarHost::dismissed);
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::error, QStringLiteral("short"));
    spec.duration = 40ms;
    WalletSnackBar::present(page, spec);
    SnackBarSpec next = WalletSnackBar::specFor(WalletSnackBar::Style::success, QStringLiteral("queued"));
    next.duration = 40ms;
    bars->enqueue(next);
    EXPECT_EQ(shownMessage(), "short");
    ASSERT_TRUE(spinUntil([&] { return dismissed.count() == 2; }));
    EXPECT_EQ(dismissed.at(0).first().toString(), "short");
    EXPECT_EQ(dismissed.at(1).first().toString(), "queued");
    EXPECT_EQ(bars->current(), nullptr);
}

TEST_F(SnackBars, AContextNoLongerShownShowsNothingButHapticsAlreadyPlayed)
{
    QPointer<QWidget> closedPage = new QLabel(QStringLiteral("closed"));
    delete closedPage.data();
    WalletSnackBar::error(closedPage.data(), QStringLiteral("too late"));
    QLabel detached(QStringLiteral("not in a window"));
    WalletSnackBar::success(&detached, QStringLiteral("too late"));
    EXPECT_EQ(bars->current(), nullptr);
    EXPECT_EQ(haptics->played, QStringList({"vibrate", "light"}));
}

} // namespace
