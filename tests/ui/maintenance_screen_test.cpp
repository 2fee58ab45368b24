// The maintenance screen and the forced-update dialog as drawn.
#include "features/maintenance/maintenance_screen.h"

#include "ui_kit/components/filled_button.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class MaintenanceScreenTest : public UiTest {};

TEST_F(MaintenanceScreenTest, DrawsTheWrenchTheMessageAndAFullWidthRetry)
{
    int retries = 0;
    for (const QString& message : {QString(), QStringLiteral("Upgrading nodes until 14:00 UTC.")}) {
        for (const int width : {720, 1100}) {
            SCOPED_TRACE(width);
            MaintenanceScreen screen(message, [&retries] { ++retries; });
            screen.resize(width, 760);
            screen.show();
            QCoreApplication::processEvents();
            const QImage image = savePicture(
                screen, QStringLiteral("maintenance_%1_%2").arg(message.isEmpty() ? "default" : "custom").arg(width));

            EXPECT_EQ(screen.messageLabel()->text(), message.isEmpty() ? MaintenanceScreen::defaultMessage : message);
            EXPECT_LE(colourDistance(image.pixelColor(4, 4), QColor::fromRgba(WalletUiColors::pageBackground)), 1);
            EXPECT_TRUE(clippingProblems(&screen).isEmpty()) << clippingProblems(&screen).join(u'\n').toStdString();

            // The button spans the column inside the 32-point margins, below the message.
            const QRect button = rectIn(screen.retryButton(), &screen);
            EXPECT_EQ(button.left(), 32);
            EXPECT_EQ(button.right(), width - 33);
            EXPECT_GT(button.top(), rectIn(screen.messageLabel(), &screen).bottom());
            EXPECT_LE(colourDistance(dominantColour(image, button.adjusted(2, 2, -2, -2)), Theme::current().primary), 2);

            // The wrench is amber, centred above the title.
            const QWidget* title = screen.findChild<QWidget*>(QStringLiteral("maintenanceTitle"));
            const QRect above(width / 2 - 40, rectIn(title, &screen).top() - 110, 80, 100);
            EXPECT_LE(colourDistance(strongestInk(image, above), QColor::fromRgba(WalletUiColors::warning)), 40);

            const int before = retries;
            QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
            EXPECT_EQ(retries, before + 1);
        }
    }
}

TEST_F(MaintenanceScreenTest, ForcedUpdateDialogCannotBeDismissedAndUpdateNowKeepsIt)
{
    OverlayHost host;
    host.setAnimationsEnabled(false);
    host.resize(900, 760);
    host.show();
    Overlay* dialog = showForceUpdateDialog(host, QStringLiteral("1.0.0"), QStringLiteral("1.0.1"));
    QCoreApplication::processEvents();
    savePicture(host, QStringLiteral("force_update_dialog"));

    const auto* text = dialog->findChild<QLabel*>(QStringLiteral("forceUpdateMessage"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Your app version (1.0.0) is out of date. Please update to version 1.0.1 or "
                                           "later to continue."));
    EXPECT_FALSE(host.popTop());
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(5, 5));
    auto* update = dialog->findChild<FilledButton*>(QStringLiteral("forceUpdateButton"));
    ASSERT_NE(update, nullptr);
    QTest::mouseClick(update, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(host.overlays().size(), 1u);
    EXPECT_EQ(host.overlays().front(), dialog);
    EXPECT_FALSE(dialog->isCompleted());
}

} // namespace
