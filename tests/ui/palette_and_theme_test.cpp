#include "platform/connectivity.h"
#include "state/network_status_provider.h"
#include "state/theme_provider.h"
#include "ui_test_support.h"
#include "utils/wallet_ui_colors.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class Palette : public UiTest {};

QRgb primary() { return WalletUiColors::primary().rgba(); }
QRgb strong() { return WalletUiColors::primaryStrong().rgba(); }
QRgb glow() { return WalletUiColors::accentGlow().rgba(); }

TEST_F(Palette, BuiltInColoursStayForTheDefaultBrandInAnySpelling)
{
    EXPECT_EQ(primary(), 0xFF4F7EFFu);
    EXPECT_EQ(strong(), 0xFF3B66ECu);
    EXPECT_EQ(glow(), 0xFF7BA6FFu);
    for (const char* text : {"#4F7EFF", "#4f7eff", "4F7EFF", "  #4F7EFF \n"}) {
        EXPECT_FALSE(WalletUiColors::applyAdminBrandColor(QString::fromLatin1(text))) << text;
    }
    // The built-in companions are not what the lightness rule would give.
    EXPECT_EQ(strong(), 0xFF3B66ECu);
    EXPECT_EQ(glow(), 0xFF7BA6FFu);
}

TEST_F(Palette, RefusesEveryOtherFormAndChangesNothing)
{
    for (const char* text : {"#4F7EF", "#4F7EFFA", "#FF4F7EFF", "#FFF", "##4F7EFF", "", "   ", "#GGGGGG", "0x4F7EFF",
                             "4F 7EFF"}) {
        EXPECT_FALSE(WalletUiColors::applyAdminBrandColor(QString::fromLatin1(text))) << text;
        EXPECT_FALSE(WalletUiColors::parseHexColor(QString::fromLatin1(text)).has_value()) << text;
    }
    EXPECT_EQ(primary(), 0xFF4F7EFFu);
    EXPECT_EQ(strong(), 0xFF3B66ECu);
}

TEST_F(Palette, NewBrandColourDerivesBothCompanionsOnce)
{
    struct Case {
        const char* text;
        QRgb primary, strong, glow;
    };
    // Companions computed independently (HLS, lightness −0.08 and +0.18, clamped).
    const Case cases[] = {
        {"#22AA66", 0xFF22AA66, 0xFF1B8852, 0xFF4DDB94},
        {"ff0000", 0xFFFF0000, 0xFFD60000, 0xFFFF5C5C},
        {" #123456", 0xFF123456, 0xFF0B2034, 0xFF2262A2},
        {"#7F7F7F", 0xFF7F7F7F, 0xFF6B6B6B, 0xFFADADAD},
        {"#FFFFFF", 0xFFFFFFFF, 0xFFEBEBEB, 0xFFFFFFFF},
        {"#000000", 0xFF000000, 0xFF000000, 0xFF2E2E2E},
        // Back to the default text after another colour: derived, not the built-in pair.
        {"#4F7EFF", 0xFF4F7EFF, 0xFF2660FF, 0xFFABC1FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(WalletUiColors::applyAdminBrandColor(QString::fromLatin1(c.text)));
        EXPECT_EQ(primary(), c.primary);
        EXPECT_EQ(strong(), c.strong);
        EXPECT_EQ(glow(), c.glow);
        EXPECT_FALSE(WalletUiColors::applyAdminBrandColor(QString::fromLatin1(c.text)));
        EXPECT_EQ(strong(), c.strong);
    }
}

TEST_F(Palette, ShiftKeepsOpacityAndHue)
{
    const QColor shifted = WalletUiColors::shiftLightness(QColor(0x22, 0xAA, 0x66, 0x80), 0.18);
    EXPECT_EQ(shifted.alpha(), 0x80);
    EXPECT_EQ(shifted.rgb(), QColor::fromRgb(0x4DDB94).rgb());
    EXPECT_EQ(WalletUiColors::at(0xFF00D98B, 0.14).alpha(), qRound(0.14 * 255));
    EXPECT_EQ(WalletUiColors::at(QColor(0, 0, 0, 10), 1.0).alpha(), 255);
}

TEST_F(Palette, ThemeTakesTheBrandTextOrFallsBackToThePalette)
{
    const AppTheme given = ThemeProvider::getTheme(QStringLiteral("#4F7EFF"));
    EXPECT_EQ(given.primary.rgba(), 0xFF4F7EFFu);
    EXPECT_EQ(given.secondary.rgba(), 0xFF2660FFu);
    EXPECT_EQ(given.inversePrimary.rgba(), 0xFF2660FFu);

    ASSERT_TRUE(WalletUiColors::applyAdminBrandColor(QStringLiteral("#22AA66")));
    const AppTheme fallback = ThemeProvider::getTheme(QStringLiteral("not a colour"));
    EXPECT_EQ(fallback.primary.rgba(), 0xFF22AA66u);
    EXPECT_EQ(fallback.secondary.rgba(), 0xFF1B8852u);

    EXPECT_EQ(given.error.rgba(), 0xFFFF4D6Au);
    EXPECT_EQ(given.surface.rgba(), 0xFF070B14u);
    EXPECT_EQ(given.surfaceContainerHighest.rgba(), 0xFF0D1829u);
    EXPECT_EQ(given.onSurfaceVariant.rgba(), 0xFF8B9BB4u);
    EXPECT_EQ(given.outline.rgba(), 0xFF242933u);
    EXPECT_EQ(given.outlineVariant.rgba(), 0xFF1B2028u);
    EXPECT_EQ(given.headlineLarge, (TextStyle{32, 800, -1.0}));
    EXPECT_EQ(given.labelLarge, (TextStyle{13, 600}));
    EXPECT_EQ(given.font(given.titleMedium).pixelSize(), 16);
    EXPECT_EQ(given.font(given.titleMedium).weight(), QFont::DemiBold);
    EXPECT_EQ(given.palette().color(QPalette::Window).rgba(), 0xFF070B14u);
}

/// Connectivity whose status a test sets.
class FakeConnectivity : public Connectivity {
public:
    ConnectivityStatus current = ConnectivityStatus::unknown;
    ConnectivityStatus status() const override { return current; }
    void set(ConnectivityStatus s)
    {
        current = s;
        Q_EMIT statusChanged(s);
    }
};

class NetworkStatus : public UiTest {
protected:
    void TearDown() override
    {
        Connectivity::install(nullptr);
        UiTest::TearDown();
    }
};

TEST_F(NetworkStatus, ReportsOnlineAndCheckedOnceAfterConstruction)
{
    NetworkStatusProvider provider;
    QSignalSpy changed(&provider, &NetworkStatusProvider::changed);
    EXPECT_TRUE(provider.hasChecked());
    EXPECT_FALSE(provider.isOffline());
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 1; }));
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(provider.isOffline());
}

TEST_F(NetworkStatus, FollowsAPlainLossOfLinkOnly)
{
    auto connectivity = std::make_shared<FakeConnectivity>();
    connectivity->current = ConnectivityStatus::offline;
    Connectivity::install(connectivity);
    NetworkStatusProvider provider;
    QSignalSpy changed(&provider, &NetworkStatusProvider::changed);
    // The first report is online; a loss the system already knows follows as a change.
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 2; }));
    EXPECT_TRUE(provider.isOffline());

    connectivity->set(ConnectivityStatus::online);
    EXPECT_FALSE(provider.isOffline());
    connectivity->set(ConnectivityStatus::unknown);
    EXPECT_FALSE(provider.isOffline());
    EXPECT_EQ(changed.count(), 3);
}

} // namespace
