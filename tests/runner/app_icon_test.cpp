/*
 * Checks that each size from appIconSizes() is in the resources with the right look at a few
 * sample pixels, and that the 128-pixel file still matches what paintAppIcon draws.
 */
#include "app_icon.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(AppIcon, EverySizeShipsAsAResourceDrawnByThePainter)
{
    for (int size : appIconSizes()) {
        const QImage shipped(QStringLiteral(":/assets/images/app_icon_%1.png").arg(size));
        ASSERT_FALSE(shipped.isNull()) << size;
        EXPECT_EQ(shipped.size(), QSize(size, size));
        // Transparent outside the rounded tile, the tile's blue near its top left, the white
        // wallet in the middle.
        EXPECT_EQ(qAlpha(shipped.pixel(0, 0)), 0) << size;
        // The point scales with the icon: at size 128 it is (25, 16).
        const QColor inTile = shipped.pixelColor(size / 5, size / 8);
        EXPECT_GT(inTile.blue(), 200) << size;
        EXPECT_LT(inTile.red(), 140) << size;
        if (size >= 64) {
            // The point is given on a 1024 grid, and multiplying first keeps the integer division
            // from giving 0. Size 64 reads (37, 43).
            const QColor wallet = shipped.pixelColor(size * 600 / 1024, size * 700 / 1024);
            EXPECT_GT(wallet.lightness(), 240) << size;
        }
    }
    // The shipped files are what the painter draws now.
    const QImage drawn = paintAppIcon(128).convertToFormat(QImage::Format_ARGB32);
    const QImage shipped = QImage(QStringLiteral(":/assets/images/app_icon_128.png")).convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const QRgb a = drawn.pixel(x, y), b = shipped.pixel(x, y);
            // The four channel differences are summed, and a sum up to 8 counts as equal. Fewer
            // than 64 of the 16384 pixels may go beyond that.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b)) > 8) ++differing;
        }
    }
    EXPECT_LT(differing, 64);
}

} // namespace
