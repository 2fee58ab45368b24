#include "ui_kit/components/app_card.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/section_header.h"
#include "ui_kit/components/stat_grid_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_test_support.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class Blocks : public UiTest {};

TEST_F(Blocks, CardFillPrefersGradientThenColourThenTheSurface)
{
    const QRectF box(0, 0, 100, 50);
    AppCard::Params both;
    both.gradient = LinearGradientSpec::between(Qt::red, Qt::blue);
    both.color = Qt::green;
    EXPECT_EQ(AppCard(new QLabel, both).fillBrush(box).style(), Qt::LinearGradientPattern);

    AppCard::Params colour;
    colour.color = Qt::green;
    EXPECT_EQ(AppCard(new QLabel, colour).fillBrush(box).color(), QColor(Qt::green));

    const QColor fallback = AppCard(new QLabel).fillBrush(box).color();
    EXPECT_EQ(fallback.rgb(), QColor::fromRgb(0x0D1829).rgb());
    EXPECT_EQ(fallback.alpha(), qRound(0.30 * 255));
    EXPECT_EQ(AppCard(new QLabel).borderColor().alpha(), qRound(0.72 * 255));
}

TEST_F(Blocks, CardWithoutActionIsInertAndLetsClicksThrough)
{
    struct ClickCounter : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } parent;
    auto* card = new AppCard(new QLabel(QStringLiteral("Balance")), &parent);
    parent.resize(200, 100);
    card->setGeometry(0, 0, 200, 100);
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(parent.presses, 1);
    EXPECT_FALSE(card->testAttribute(Qt::WA_SetCursor));
    EXPECT_FALSE(card->hasInk());
    EXPECT_NE(QAccessible::queryAccessibleInterface(card)->role(), QAccessible::Button);

    int taps = 0;
    AppCard::Params tappable;
    tappable.onTap = [&] { ++taps; };
    AppCard active(new QLabel(QStringLiteral("Open")), tappable);
    active.resize(200, 100);
    QTest::mouseClick(&active, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(active.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(active.hasInk());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&active)->role(), QAccessible::Button);
}

TEST_F(Blocks, EnabledButtonPlaysMediumImpactThenActs)
{
    QStringList order;
    WalletPrimaryButton send(Glyph::send, QStringLiteral("Send"), [&] { order.append(haptics->played.join(',') + "|pressed"); });
    send.resize(300, 72);
    QTest::mouseClick(&send, Qt::LeftButton);
    EXPECT_EQ(order, QStringList({"medium|pressed"}));
    EXPECT_TRUE(send.hasShadow());
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&send);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Send");
    EXPECT_FALSE(a11y->state().disabled);
}

TEST_F(Blocks, DisabledButtonIgnoresEverything)
{
    WalletTonalButton receive(Glyph::receive, QStringLiteral("Receive"), nullptr);
    receive.resize(300, 72);
    QTest::mousePress(&receive, Qt::LeftButton);
    EXPECT_EQ(receive.targetScale(), 1.0);
    QTest::mouseRelease(&receive, Qt::LeftButton);
    QTest::keyClick(&receive, Qt::Key_Space);
    EXPECT_TRUE(haptics->played.isEmpty());
    EXPECT_FALSE(receive.isEnabled());
    EXPECT_FALSE(receive.hasShadow());
    EXPECT_NE(receive.cursor().shape(), Qt::PointingHandCursor);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&receive);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Receive");
    EXPECT_TRUE(a11y->state().disabled);

    // Getting an action later turns it on.
    int taps = 0;
    receive.setOnPressed([&] { ++taps; });
    QTest::mouseClick(&receive, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST_F(Blocks, CompactAndRegularSizes)
{
    WalletTonalButton compact(Glyph::swap, QStringLiteral("Swap"), [] {}, true);
    WalletTonalButton regular(Glyph::swap, QStringLiteral("Swap"), [] {});
    EXPECT_EQ(compact.sizeHint().height(), 58);
    EXPECT_EQ(compact.discDiameter(), 26);
    EXPECT_EQ(compact.iconSize(), 14);
    EXPECT_EQ(regular.sizeHint().height(), 72);
    EXPECT_EQ(regular.discDiameter(), 30);
    EXPECT_EQ(regular.iconSize(), 16);
}

TEST_F(Blocks, HeldButtonShrinksAndSpringsBackOnReleaseOrDragAway)
{
    WalletPrimaryButton button(Glyph::add, QStringLiteral("Add"), [] {});
    button.resize(300, 72);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(150, 36));
    EXPECT_DOUBLE_EQ(button.targetScale(), 0.975);
    ASSERT_TRUE(spinUntil([&] { return qFuzzyCompare(button.currentScale(), 0.975); }));

    QMouseEvent away(QEvent::MouseMove, QPointF(600, 200), button.mapToGlobal(QPointF(600, 200)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &away);
    EXPECT_DOUBLE_EQ(button.targetScale(), 1.0);
    ASSERT_TRUE(spinUntil([&] { return qFuzzyCompare(button.currentScale(), 1.0); }));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(600, 200));
    EXPECT_TRUE(haptics->played.isEmpty()) << "a tap dragged away is cancelled";
}

/// A tile of the kind the home shell draws: shrinks to 0.94 along a controller that runs back
/// in the time left, clicks on a tap.
class Tile : public Pressable {
public:
    Tile()
    {
        setPressMotion({0.94, 80, QEasingCurve::OutQuad, true});
        setHaptic(HapticKind::selectionClick);
        setText(QStringLiteral("Tile"));
    }

protected:
    void paintContent(QPainter& p) override { paintInk(p); }
};

TEST_F(Blocks, SharedPressMechanismServesTilesAndKeyboard)
{
    Tile tile;
    tile.resize(100, 100);
    int taps = 0;
    tile.setOnTap([&] { ++taps; });
    QTest::mousePress(&tile, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qFuzzyCompare(tile.currentScale(), 0.94); }));
    QTest::mouseRelease(&tile, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qFuzzyCompare(tile.currentScale(), 1.0); }));
    QTest::keyClick(&tile, Qt::Key_Return);
    QTest::keyClick(&tile, Qt::Key_Space);
    EXPECT_EQ(taps, 3);
    EXPECT_EQ(haptics->played, QStringList({"selection", "selection", "selection"}));
}

TEST_F(Blocks, EmptyStateShowsItsButtonOnlyWithLabelAndAction)
{
    int taps = 0;
    EmptyState full(Glyph::inbox, QStringLiteral("No activity"), QStringLiteral("Send or receive to see it here."),
                    QStringLiteral("Receive"), [&] { ++taps; });
    ASSERT_NE(full.actionButton(), nullptr);
    EXPECT_EQ(full.actionButton()->text(), "Receive");
    QTest::mouseClick(full.actionButton(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(full.accessibleName(), "No activity. Send or receive to see it here.");
    EXPECT_EQ(full.titleLabel()->text(), "No activity");

    EXPECT_EQ(EmptyState(Glyph::inbox, "t", "m", QStringLiteral("Receive"), nullptr).actionButton(), nullptr);
    EXPECT_EQ(EmptyState(Glyph::inbox, "t", "m", QString(), [] {}).actionButton(), nullptr);
}

TEST_F(Blocks, SectionHeaderHidesABlankSubtitle)
{
    SectionHeader blank(QStringLiteral("Assets"), QStringLiteral("   "));
    EXPECT_TRUE(blank.subtitleLabel()->isHidden());
    SectionHeader full(QStringLiteral("Assets"), QStringLiteral("3 tokens"));
    EXPECT_FALSE(full.subtitleLabel()->isHidden());
    EXPECT_EQ(full.subtitleLabel()->text(), "3 tokens");
}

TEST_F(Blocks, StatCardCutsALongValueOnOneLine)
{
    StatGridCard card(QStringLiteral("Total value"), QStringLiteral("$123,456,789,012,345.67 across every chain"));
    card.resize(140, 80);
    card.show();
    EXPECT_EQ(card.captionLabel(), nullptr);
    const QString shown = card.valueLabel()->displayedText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), card.valueLabel()->text().size());

    StatGridCard down(QStringLiteral("24h"), QStringLiteral("$10"), QStringLiteral("-2.5%"), false);
    ASSERT_NE(down.captionLabel(), nullptr);
    EXPECT_EQ(down.captionLabel()->textStyle().color.rgba(), 0xFFFF4D6Au);
    StatGridCard up(QStringLiteral("24h"), QStringLiteral("$10"), QStringLiteral("+2.5%"));
    EXPECT_EQ(up.captionLabel()->textStyle().color.rgba(), 0xFF00D98Bu);
}

TEST_F(Blocks, ChainBadgeAccents)
{
    struct Case {
        const char* symbol;
        const char* shown;
        QRgb accent;
    };
    const Case cases[] = {{"btc", "BTC", 0xFFF59E0B}, {"eth", "ETH", 0xFF3B82F6}, {"Sol", "SOL", 0xFF8B5CF6},
                          {"SUI", "SUI", 0xFF22D3EE}, {"trx", "TRX", 0xFFEF4444}, {"doge", "DOGE", 0xFF64748B},
                          {"", "", 0xFF64748B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const ChainBadge plain(QString::fromLatin1(c.symbol), false);
        EXPECT_EQ(plain.displayedText(), c.shown);
        EXPECT_EQ(plain.textColor().rgba(), c.accent);
        EXPECT_EQ(plain.fillColor().alpha(), qRound(0.14 * 255));
        EXPECT_EQ(plain.borderColor().alpha(), qRound(0.28 * 255));
        const ChainBadge strong(QString::fromLatin1(c.symbol), true);
        EXPECT_EQ(strong.textColor().alpha(), qRound(0.95 * 255));
        EXPECT_EQ(strong.fillColor().alpha(), qRound(0.20 * 255));
        EXPECT_EQ(strong.borderColor().alpha(), qRound(0.44 * 255));
    }
}

TEST_F(Blocks, ResponsiveBodyIsAtMost860WideAndCentred)
{
    auto* content = new QWidget;
    ResponsiveScaffoldBody body(content);
    body.resize(1100, 780);
    body.show();
    EXPECT_EQ(content->geometry(), QRect(120, 0, 860, 780));
    body.resize(720, 720);
    QApplication::processEvents();
    EXPECT_EQ(content->geometry(), QRect(0, 0, 720, 720));
}

} // namespace
