// The "TODAY'S P&L" card: its figures, its performers and how they are drawn.
#include "features/home/portfolio_analytics_card.h"

#include "ui_kit/components/styled_label.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

class PortfolioAnalyticsCardTest : public UiTest {
protected:
    static PortfolioAssetSnapshot row(const char* symbol, double now, double change)
    {
        return PortfolioAssetSnapshot::fromRow(QString::fromLatin1(symbol), now, change);
    }

    static QString text(const QWidget& root, const char* cellName, const char* labelName)
    {
        const auto* cell = root.findChild<QWidget*>(QString::fromLatin1(cellName));
        const auto* label = cell ? cell->findChild<StyledLabel*>(QString::fromLatin1(labelName)) : nullptr;
        return label ? label->text() : QStringLiteral("<missing>");
    }

    static QColor ink(const QImage& image, const QWidget& root, const char* cellName, const char* labelName)
    {
        const auto* cell = root.findChild<QWidget*>(QString::fromLatin1(cellName));
        const auto* label = cell->findChild<StyledLabel*>(QString::fromLatin1(labelName));
        return strongestInk(image, rectIn(label, &root));
    }
};

TEST_F(PortfolioAnalyticsCardTest, FiguresAndFormats)
{
    EXPECT_EQ(PortfolioAnalyticsCard::tryBuild({}, QStringLiteral("$"), true), nullptr);

    // A value a day ago of 100 and 300, now 110 and 294: +4 on 400.
    std::unique_ptr<PortfolioAnalyticsCard> card(PortfolioAnalyticsCard::tryBuild(
        {row("ETH", 110, 10), row("BTC", 294, -2)}, QStringLiteral("$"), true));
    ASSERT_TRUE(card);
    EXPECT_NEAR(card->totalUsdNow(), 404, 1e-9);
    EXPECT_NEAR(card->totalPnlUsd(), 4, 1e-9);
    EXPECT_NEAR(card->totalPnlPct(), 1.0, 1e-9);
    EXPECT_EQ(card->bestPerformer()->symbol, QStringLiteral("ETH"));
    EXPECT_EQ(card->worstPerformer()->symbol, QStringLiteral("BTC"));

    // The change a day ago cannot be undone for -100 or a change that is not finite.
    EXPECT_EQ(row("X", 50, -100).usd24hAgo, 50);
    EXPECT_EQ(row("X", 50, std::numeric_limits<double>::quiet_NaN()).usd24hAgo, 50);

    const std::pair<double, const char*> money[] = {
        {12.5, "+$12.50"}, {-1234.6, "-$1,235"}, {0, "+$0.00"}, {999.994, "+$999.99"},
        {1'000'000, "+$1.00M"}, {std::numeric_limits<double>::infinity(), "--"},
    };
    for (const auto& [value, expected] : money) EXPECT_EQ(card->formatUsd(value), QString::fromUtf8(expected)) << value;
    std::unique_ptr<PortfolioAnalyticsCard> euro(
        PortfolioAnalyticsCard::tryBuild({row("ETH", 1, 0)}, QStringLiteral("€"), true));
    EXPECT_EQ(euro->formatUsd(2'345'678), QStringLiteral("+€2.35M"));
    EXPECT_EQ(PortfolioAnalyticsCard::formatPct(1.5), QStringLiteral("+1.50%"));
    EXPECT_EQ(PortfolioAnalyticsCard::formatPct(-0.25), QStringLiteral("-0.25%"));
    EXPECT_EQ(PortfolioAnalyticsCard::formatPct(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("--"));

    // Values a day ago that sum to nothing give 0 %.
    std::unique_ptr<PortfolioAnalyticsCard> noBase(PortfolioAnalyticsCard::tryBuild(
        {PortfolioAssetSnapshot{QStringLiteral("A"), 5, 3, 0}}, QStringLiteral("$"), true));
    EXPECT_EQ(noBase->percentLabel()->text(), QStringLiteral("+0.00%"));
}

TEST_F(PortfolioAnalyticsCardTest, PerformersKeepTheirCellColourAndTiesGoToTheFirst)
{
    struct Case {
        const char* name;
        QList<PortfolioAssetSnapshot> rows;
        const char* gainer;
        const char* gainerChange;
        const char* loser;
        const char* loserChange;
    };
    const Case cases[] = {
        {"one holding", {row("SOL", 80, 4)}, "SOL", "+4.00%", "SOL", "+4.00%"},
        {"a tie", {row("AAA", 10, 2), row("BBB", 10, 2)}, "AAA", "+2.00%", "AAA", "+2.00%"},
        {"all falling", {row("ETH", 10, -3), row("BTC", 10, -1.5), row("SOL", 10, -8)}, "BTC", "-1.50%", "SOL",
         "-8.00%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PortfolioAnalyticsCard> card(PortfolioAnalyticsCard::tryBuild(c.rows, QStringLiteral("$"), true));
        card->resize(520, card->sizeHint().height());
        card->show();
        QCoreApplication::processEvents();
        const QImage image = savePicture(*card, QStringLiteral("analytics_") + QString::fromLatin1(c.name).replace(u' ', u'_'));
        EXPECT_TRUE(clippingProblems(card.get()).isEmpty()) << clippingProblems(card.get()).join(u'\n').toStdString();
        EXPECT_EQ(text(*card, "topGainer", "performerSymbol"), QString::fromLatin1(c.gainer));
        EXPECT_EQ(text(*card, "topGainer", "performerChange"), QString::fromLatin1(c.gainerChange));
        EXPECT_EQ(text(*card, "topLoser", "performerSymbol"), QString::fromLatin1(c.loser));
        EXPECT_EQ(text(*card, "topLoser", "performerChange"), QString::fromLatin1(c.loserChange));
        // The gainer cell draws its change in the rise colour even when it is a fall.
        EXPECT_LE(colourDistance(ink(image, *card, "topGainer", "performerChange"), QColor::fromRgba(WalletUiColors::success)), 40);
        EXPECT_LE(colourDistance(ink(image, *card, "topLoser", "performerChange"), QColor::fromRgba(WalletUiColors::error)), 40);
    }
}

TEST_F(PortfolioAnalyticsCardTest, LossInTheFallColourAndMaskedValuesInGrey)
{
    for (const int width : {360, 560}) {
        SCOPED_TRACE(width);
        std::unique_ptr<PortfolioAnalyticsCard> loss(
            PortfolioAnalyticsCard::tryBuild({row("ETH", 1000, -10)}, QStringLiteral("$"), true));
        loss->resize(width, loss->sizeHint().height());
        loss->show();
        QCoreApplication::processEvents();
        QImage image = savePicture(*loss, QStringLiteral("analytics_loss_%1").arg(width));
        EXPECT_EQ(loss->amountLabel()->text(), QStringLiteral("-$111.11"));
        EXPECT_EQ(loss->percentLabel()->text(), QStringLiteral("-10.00%"));
        EXPECT_LE(colourDistance(strongestInk(image, rectIn(loss->amountLabel(), loss.get())),
                                 QColor::fromRgba(WalletUiColors::error)),
                  40);
        EXPECT_TRUE(clippingProblems(loss.get()).isEmpty()) << clippingProblems(loss.get()).join(u'\n').toStdString();

        std::unique_ptr<PortfolioAnalyticsCard> masked(
            PortfolioAnalyticsCard::tryBuild({row("ETH", 1000, -10)}, QStringLiteral("$"), false));
        masked->resize(width, masked->sizeHint().height());
        masked->show();
        QCoreApplication::processEvents();
        image = savePicture(*masked, QStringLiteral("analytics_masked_%1").arg(width));
        EXPECT_EQ(masked->amountLabel()->text(), QStringLiteral("••••"));
        EXPECT_EQ(masked->percentLabel()->text(), QStringLiteral("••%%"));
        EXPECT_EQ(text(*masked, "topGainer", "performerChange"), QStringLiteral("••%%"));
        EXPECT_EQ(text(*masked, "topGainer", "performerSymbol"), QStringLiteral("ETH"));
        EXPECT_LE(colourDistance(strongestInk(image, rectIn(masked->amountLabel(), masked.get())),
                                 QColor::fromRgba(WalletUiColors::muted)),
                  40);
    }
}

} // namespace
