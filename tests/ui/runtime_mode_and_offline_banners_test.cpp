// The data-mode strip, its caption and the offline notice, read back from what is drawn and
// from what assistive technologies see.
#include "platform/connectivity.h"
#include "state/network_status_provider.h"
#include "ui_test_support.h"
#include "widgets/offline_banner_overlay.h"
#include "widgets/runtime_mode_banner.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

QString accessibleName(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

/// A page with the application's background, so tints are read over what they sit on.
class Page : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground)); }
};

class RuntimeModeTest : public UiTest {};

TEST_F(RuntimeModeTest, ModeLineTrimsTheDetailAndKeepsItsInside)
{
    const struct {
        bool estimated;
        QString detail;
        QString expected;
    } cases[] = {
        {true, QStringLiteral("   \t "), QStringLiteral("Estimated")},
        {false, QString(), QStringLiteral("Live")},
        {false, QStringLiteral("  0x \u00B7 1inch  "), QStringLiteral("Live \u00B7 0x \u00B7 1inch")},
        {true, QStringLiteral("cached 30 s ago"), QStringLiteral("Estimated \u00B7 cached 30 s ago")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RuntimeModeCopy::modeLine(c.estimated, c.detail), c.expected) << c.detail.toStdString();
    }
}

TEST_F(RuntimeModeTest, KindsTable)
{
    ASSERT_TRUE(WalletUiColors::applyAdminBrandColor(QStringLiteral("#22AA66")));
    const struct {
        RuntimeModeBannerType type;
        int index;
        const char* label;
        BannerGlyph icon;
        QRgb accent;
    } kinds[] = {
        {RuntimeModeBannerType::live, 0, "Live", BannerGlyph::verified, 0xFF22AA66},
        {RuntimeModeBannerType::estimated, 1, "Estimated", BannerGlyph::tune, 0xFFF5A623},
        {RuntimeModeBannerType::simulation, 2, "Simulation", BannerGlyph::flask, 0xFFF5A623},
        {RuntimeModeBannerType::unavailable, 3, "Unavailable", BannerGlyph::infoOutline, 0xFF8B9BB4},
        {RuntimeModeBannerType::partial, 4, "Partial", BannerGlyph::cloudOff, 0xFFF5A623},
        {RuntimeModeBannerType::degraded, 5, "Degraded", BannerGlyph::speed, 0xFFF5A623},
        {RuntimeModeBannerType::authPolicy, 6, "Auth Policy", BannerGlyph::lockOutline, 0xFFFF4D6A},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.label);
        EXPECT_EQ(static_cast<int>(k.type), k.index);
        EXPECT_EQ(runtimeModeLabel(k.type), QString::fromLatin1(k.label));
        EXPECT_EQ(runtimeModeIcon(k.type), k.icon);
        EXPECT_EQ(runtimeModeAccent(k.type).rgba(), k.accent);
    }
}

// Every part of the strip is in the accent; the strip is one element named by its label and
// message, with nothing inside for assistive technologies.
TEST_F(RuntimeModeTest, UnavailableIsGreyAndAuthPolicyRedWithItsChip)
{
    const struct {
        RuntimeModeBannerType type;
        QRgb accent;
        QString chip;
        QString name;
    } cases[] = {
        {RuntimeModeBannerType::unavailable, 0xFF8B9BB4, QStringLiteral("UNAVAILABLE"),
         QStringLiteral("Unavailable status: No quote for this pair")},
        {RuntimeModeBannerType::authPolicy, 0xFFFF4D6A, QStringLiteral("AUTH POLICY"),
         QStringLiteral("Auth Policy status: No quote for this pair")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip.toStdString());
        Page page;
        auto* column = new QVBoxLayout(&page);
        auto* banner = new RuntimeModeBanner(c.type, QStringLiteral("No quote for this pair"));
        column->addWidget(banner);
        column->addStretch();
        page.resize(420, 120);
        page.show();
        QApplication::processEvents();

        EXPECT_EQ(banner->chipText(), c.chip);
        EXPECT_EQ(accessibleName(banner), c.name);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(banner);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->childCount(), 0);

        const QImage image = page.grab().toImage();
        const QColor accent = QColor::fromRgba(c.accent);
        const QColor background = QColor::fromRgba(WalletUiColors::pageBackground);
        const QPoint origin = banner->mapTo(&page, QPoint(0, 0));
        // The light fill is the accent at 10 % over the page.
        const QColor fill = dominantColour(image, QRect(origin, banner->size()));
        EXPECT_LE(colourDistance(fill, blended(background, accent, 0.10)), 3) << fill.name().toStdString();
        for (const QRectF& part : {banner->iconRect(), banner->chipRect(), banner->messageRect()}) {
            const QColor ink = strongestInk(image, part.toAlignedRect().translated(origin));
            EXPECT_LE(colourDistance(ink, accent), 40) << ink.name().toStdString();
        }
        savePicture(page, c.type == RuntimeModeBannerType::unavailable ? QStringLiteral("runtime_mode_banner_unavailable")
                                                                        : QStringLiteral("runtime_mode_banner_auth_policy"));
    }
}

// A long sentence wraps inside the strip, which grows to hold it at a narrow width.
TEST_F(RuntimeModeTest, MessageWrapsInsideTheStripAtEveryWidth)
{
    const QString message = QStringLiteral(
        "Some providers could not be reached, so the quotes below may be incomplete until they answer again.");
    int previousHeight = 0;
    for (const int width : {320, 560, 900}) {
        SCOPED_TRACE(width);
        Page page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* banner = new RuntimeModeBanner(RuntimeModeBannerType::partial, message);
        column->addWidget(banner);
        column->addStretch();
        page.resize(width, 200);
        page.show();
        QApplication::processEvents();
        EXPECT_EQ(banner->width(), width);
        EXPECT_GE(banner->height(), banner->heightForWidth(width));
        const QRectF text = banner->messageRect();
        EXPECT_LE(text.right(), width);
        EXPECT_LE(text.bottom(), banner->height());
        if (previousHeight) {
            EXPECT_LE(banner->height(), previousHeight);
        }
        previousHeight = banner->height();
    }
}

TEST_F(RuntimeModeTest, PictureOfEveryKind)
{
    Page page;
    auto* column = new QVBoxLayout(&page);
    const RuntimeModeBannerType kinds[] = {RuntimeModeBannerType::live,        RuntimeModeBannerType::estimated,
                                           RuntimeModeBannerType::simulation,  RuntimeModeBannerType::unavailable,
                                           RuntimeModeBannerType::partial,     RuntimeModeBannerType::degraded,
                                           RuntimeModeBannerType::authPolicy};
    for (const RuntimeModeBannerType kind : kinds)
        column->addWidget(new RuntimeModeBanner(kind, QStringLiteral("Quotes come from the connected providers.")));
    column->addStretch();
    page.resize(560, 420);
    page.show();
    QApplication::processEvents();
    EXPECT_TRUE(clippingProblems(&page).isEmpty()) << clippingProblems(&page).join(u'\n').toStdString();
    savePicture(page, QStringLiteral("runtime_mode_banners"));
}

class OfflineOverlayTest : public UiTest {
protected:
    std::unique_ptr<OfflineBannerOverlay> make(bool offline, int width = 720)
    {
        auto overlay = std::make_unique<OfflineBannerOverlay>(new Page, offline);
        overlay->setAnimationDurations(40, 30);
        overlay->resize(width, 480);
        overlay->show();
        QApplication::processEvents();
        return overlay;
    }
    static bool settled(const OfflineBannerOverlay& o)
    {
        return o.isNoticeShown() ? o.slideFraction() == 0 && o.noticeOpacity() == 1
                                 : o.slideFraction() == 1 && o.noticeOpacity() == 0;
    }
    static void settle(OfflineBannerOverlay& o) { ASSERT_TRUE(QTest::qWaitFor([&] { return settled(o); }, 2000)); }
    static bool drawnInView(const OfflineBannerOverlay& o)
    {
        return o.notice()->geometry().bottom() > 0 && o.noticeOpacity() > 0;
    }
};

TEST_F(OfflineOverlayTest, DefaultsAndTheChildFillingTheSpace)
{
    OfflineBannerOverlay overlay(new Page, false);
    EXPECT_EQ(overlay.slideDuration(), 220);
    EXPECT_EQ(overlay.fadeDuration(), 180);
    overlay.resize(900, 600);
    overlay.show();
    QApplication::processEvents();
    EXPECT_EQ(overlay.child()->geometry(), QRect(0, 0, 900, 600));
    // Hidden: still laid out, shifted up by 1.2 times its height and transparent.
    const QRect notice = overlay.notice()->geometry();
    EXPECT_EQ(notice.top(), OfflineBannerOverlay::edgeMargin - qRound(1.2 * notice.height()));
    EXPECT_LT(notice.bottom(), OfflineBannerOverlay::edgeMargin);
    EXPECT_EQ(overlay.noticeOpacity(), 0);
    // What is left of it over the page takes no clicks.
    EXPECT_EQ(overlay.childAt(450, 1), overlay.child());
    overlay.setAnimationDurations(0, 0);
    overlay.setOffline(true);
    EXPECT_NE(overlay.childAt(450, OfflineBannerOverlay::edgeMargin + 2), overlay.child());
}

TEST_F(OfflineOverlayTest, NoticeIsCentredAtTheTopAndAtMost680Wide)
{
    for (const int width : {600, 720, 1440}) {
        SCOPED_TRACE(width);
        auto overlay = make(true, width);
        const QRect notice = overlay->notice()->geometry();
        const int expected = std::min(680, width - 2 * OfflineBannerOverlay::edgeMargin);
        EXPECT_EQ(notice.width(), expected);
        EXPECT_EQ(notice.left(), (width - expected) / 2);
        EXPECT_EQ(notice.top(), OfflineBannerOverlay::edgeMargin);
        EXPECT_GE(notice.height(), overlay->notice()->heightForWidth(expected));

        const QImage image = overlay->grab().toImage();
        const QColor amber = QColor::fromRgba(0xFFF5A623);
        const QColor text = strongestInk(image, overlay->notice()->textRect().toAlignedRect().translated(notice.topLeft()));
        EXPECT_LE(colourDistance(text, amber), 40) << text.name().toStdString();
        const QColor icon = strongestInk(image, overlay->notice()->iconRect().toAlignedRect().translated(notice.topLeft()));
        EXPECT_LE(colourDistance(icon, amber), 40) << icon.name().toStdString();
        // Outside the notice the page shows untouched.
        EXPECT_EQ(QColor(image.pixel(5, 200)).rgb(), QColor::fromRgba(WalletUiColors::pageBackground).rgb());
        if (width == 1440) savePicture(*overlay, QStringLiteral("offline_banner_overlay"));
    }
}

TEST_F(OfflineOverlayTest, LiveRegionNamesTheNoticeOnlyWhileItShows)
{
    auto overlay = make(false);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(overlay->notice());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Notification);
    EXPECT_EQ(iface->text(QAccessible::Name), QString());

    overlay->setOffline(true);
    EXPECT_EQ(iface->text(QAccessible::Name), "Offline \u2014 showing last known data until connection returns.");
    settle(*overlay);
    EXPECT_TRUE(drawnInView(*overlay));
    EXPECT_EQ(accessibleName(overlay->notice()->closeButton()), "Dismiss offline notification");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(overlay->notice()->closeButton())->role(), QAccessible::Button);

    QTest::mouseClick(overlay->notice()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(overlay->isDismissed());
    EXPECT_EQ(iface->text(QAccessible::Name), QString());
    settle(*overlay);
    EXPECT_FALSE(drawnInView(*overlay));
    // Faded out: the close button is no longer reachable.
    EXPECT_FALSE(overlay->notice()->closeButton()->isVisible());
}

TEST_F(OfflineOverlayTest, DismissalLastsUntilTheNextOfflinePeriod)
{
    auto overlay = make(true);
    EXPECT_TRUE(drawnInView(*overlay)); // created offline: shown at once
    QTest::mouseClick(overlay->notice()->closeButton(), Qt::LeftButton);
    settle(*overlay);
    EXPECT_FALSE(drawnInView(*overlay));

    overlay->setOffline(true); // a rebuild with the same flag
    settle(*overlay);
    EXPECT_FALSE(overlay->isNoticeShown());
    EXPECT_FALSE(drawnInView(*overlay));

    overlay->setOffline(false);
    settle(*overlay);
    EXPECT_FALSE(overlay->isNoticeShown());
    overlay->setOffline(true);
    EXPECT_TRUE(overlay->isNoticeShown());
    settle(*overlay);
    EXPECT_TRUE(drawnInView(*overlay));
    EXPECT_TRUE(overlay->notice()->closeButton()->isVisible());
}

// Half-way through, the slide and the fade are where a linear curve puts them.
TEST_F(OfflineOverlayTest, SlideAndFadeAreLinear)
{
    auto overlay = make(false);
    overlay->setAnimationDurations(400, 400);
    overlay->setOffline(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->slideFraction() < 0.75; }, 2000));
    // Both run the same time here, so on linear curves they stay in step.
    EXPECT_NEAR(overlay->slideFraction(), 1.0 - overlay->noticeOpacity(), 0.12);
    settle(*overlay);
}

class SwitchableConnectivity : public Connectivity {
public:
    ConnectivityStatus current = ConnectivityStatus::online;
    ConnectivityStatus status() const override { return current; }
    void set(ConnectivityStatus s)
    {
        current = s;
        Q_EMIT statusChanged(s);
    }
};

TEST_F(OfflineOverlayTest, FollowsTheNetworkStatus)
{
    auto connectivity = std::make_shared<SwitchableConnectivity>();
    Connectivity::install(connectivity);
    {
        NetworkStatusProvider status;
        auto overlay = make(false);
        overlay->listenTo(&status);
        QApplication::processEvents();
        EXPECT_FALSE(overlay->isOffline());
        connectivity->set(ConnectivityStatus::offline);
        EXPECT_TRUE(overlay->isNoticeShown());
        connectivity->set(ConnectivityStatus::online);
        EXPECT_FALSE(overlay->isNoticeShown());
    }
    Connectivity::install(nullptr);
}

} // namespace
