// The asset detail overlay as drawn, its period chips, its bar and the "More" sheet: copy,
// share and explorer use the row's own chain, with the wallet's address there.
#include "features/redesign/asset_detail_overlay.h"
#include "features/redesign/shell_bottom_bar.h"

#include "core/security/secure_clipboard_service.h"
#include "core/vault_service.h"
#include "features/home/portfolio_chart.h"
#include "ui_kit/components/styled_label.h"

#include "ui/home_flow_fixture.h"

#include <QAbstractButton>

namespace corvane::test {
namespace {

// The phrase useTestPhrase stores. The addresses below are what the rows are expected to give for
// it at account index 0, so changing the phrase means changing them too.
const char* const kAbandon = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const QString kBip84 = QStringLiteral("bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
const QString kSolana = QStringLiteral("HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk");
// Written in mixed case, as the wallet holds it; the ETH row is expected to copy and open it in
// lower case.
const QString kEvm = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");

// Builds one row of the asset list. It carries no unit price: the overlay is expected to show fiat
// divided by amount, so amount 0.125 with fiat 5000 reads as $40,000.00.
ShellAsset asset(const QString& symbol, const QString& chain, double amount, double fiat, double change, bool priced,
                 bool native)
{
    ShellAsset a;
    a.symbol = symbol;
    a.name = symbol == u"BTC" ? QStringLiteral("Bitcoin") : symbol;
    a.chainKey = chain;
    a.glyph = symbol.left(1);
    a.color = QColor(0xFFF7931A);
    a.amount = amount;
    a.fiatValue = fiat;
    a.change24h = change;
    a.hasPrice = priced;
    a.isNative = native;
    // Token rows share this contract whatever their symbol, and a native row keeps the field
    // unset.
    if (!native) a.contract = QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7");
    return a;
}

class AssetDetailOverlayTest : public HomeFlowTest {
protected:
    // Null when no overlay is shown or when the shown one is of another type, so a test that is
    // not sure of it asserts on the pointer first.
    AssetDetailOverlay* overlay() const { return qobject_cast<AssetDetailOverlay*>(shellPtr->overlay()); }
    // Hands the row to the list before opening the overlay on it, then lets the event loop run so
    // that the page is built and laid out before a test reads it.
    void open(const ShellAsset& row)
    {
        setRows({row});
        shell().openAssetOverlay(row);
        spinFor(20ms);
    }
    /// An HD wallet of the published test phrase on its first account.
    void useTestPhrase()
    {
        // Only the EVM address is set by hand below. The Bitcoin and Solana addresses are not, so
        // they have to come from the phrase, and the vault must hold it before a row is used.
        VaultService vault;
        await(vault.storeMnemonic(SecretBytes(QByteArrayView(kAbandon))));
        access().setHdWallet(true);
        access().setAccounts({kEvm});
        access().setAddress(kEvm);
        access().setAccountIndex(0);
    }
    // Takes the last part of an entry's object name: "copy" presses assetMore_copy. The overlay
    // must already be open. The short spin only starts the action; callers still wait for its
    // result.
    void chooseMore(const QString& result)
    {
        click(find(QStringLiteral("assetBar_more")));
        click(find(QStringLiteral("assetMore_") + result));
        spinFor(50ms);
    }
};

TEST_F(AssetDetailOverlayTest, TextsForEachKindOfRowAndTheFiatSwitch)
{
    // The texts expected for one row. The value, amount and chip belong to the head of the page,
    // price and change to the market line, and the last two to the first stat card, which can
    // differ from the market line.
    struct Case {
        const char* name;
        ShellAsset row;
        bool showFiat;
        const char* value;
        const char* amount;
        const char* chip;
        const char* price;
        const char* change;
        const char* priceCard;
        const char* priceCaption;
    };
    // The price is fiat over amount: 250 / 250 gives $1.00 and 5000 / 0.125 gives $40,000.00. With
    // amount 0 there is nothing to divide by, so the price reads "--" even though the row is
    // priced. A change of -3.456 rounds to 3.46; the chip shows its direction by the arrow, the
    // other places by the sign.
    const QList<Case> cases{
        {"overlay_token", asset("USDT", "eth", 250, 250, 0.12, true, false), true, "$250.00", "250.00000 USDT",
         "▲ 0.12% today", "$1.00", "+0.12%", "$1.00", "+0.12%"},
        {"zero_row", asset("ETH", "eth", 0, 0, 0, true, true), true, "$0.00", "0.00000 ETH", "▲ 0.00% today", "--",
         "+0.00%", "--", "+0.00%"},
        {"overlay_unpriced", asset("ZZZ", "eth", 3, 0, 0, false, false), true, "–", "3.00000 ZZZ", "", "--", "", "--",
         "+0.00%"},
        {"overlay_btc", asset("BTC", "btc", 0.125, 5000, -3.456, true, true), true, "$5,000.00", "0.12500 BTC",
         "▼ 3.46% today", "$40,000.00", "-3.46%", "$40,000.00", "-3.46%"},
        {"overlay_fiat_off", asset("BTC", "btc", 0.125, 5000, -3.456, true, true), false, "••••", "0.12500 BTC",
         "▼ 3.46% today", "••••", "-3.46%", "$40,000.00", "-3.46%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shell for each case, so that the fiat switch and the open overlay of one case do
        // not reach the next.
        makeFlowShell({900, 1300});
        // Set before the overlay opens. Switched off, it masks the value and the market price with
        // dots, while the price card still shows its $40,000.00.
        await(graph->settingsProvider().toggleShowFiat(c.showFiat));
        open(c.row);
        AssetDetailOverlay* page = overlay();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->valueText(), QString::fromUtf8(c.value));
        EXPECT_EQ(page->amountText(), QString::fromUtf8(c.amount));
        EXPECT_EQ(page->changeChipText(), QString::fromUtf8(c.chip));
        EXPECT_EQ(page->marketPriceText(), QString::fromUtf8(c.price));
        EXPECT_EQ(page->marketChangeText(), QString::fromUtf8(c.change));
        const QList<StatItemData> stats = page->statItems();
        ASSERT_EQ(stats.size(), 4);
        EXPECT_EQ(stats[0], (StatItemData{QStringLiteral("Price"), QString::fromUtf8(c.priceCard), QString::fromUtf8(c.priceCaption)}));
        // The other three cards have no live source here and must say so, whatever the row's own
        // price is.
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(stats[i].value, QStringLiteral("--"));
            EXPECT_EQ(stats[i].caption, QStringLiteral("Live data unavailable"));
        }
        // What is drawn: the labels hold the texts, the chip only for a priced row.
        EXPECT_EQ(find<StyledLabel>(QStringLiteral("assetValue"))->text(), QString::fromUtf8(c.value));
        // Asked relative to the page, so the answer tells whether the chip itself was hidden, even
        // if the page were not on screen.
        EXPECT_EQ(find(QStringLiteral("assetChangeChip"))->isVisibleTo(page), c.row.hasPrice);
        EXPECT_EQ(find(QStringLiteral("assetMarketChange"))->isVisibleTo(page), c.row.hasPrice);
        // Taken from the second card, whose text does not depend on the row, to show that the
        // colour still follows the day's change. A change of exactly 0 counts as a gain: zero_row
        // is drawn in the success colour.
        const QColor caption = page->statCards()[1]->captionColor();
        EXPECT_EQ(caption, QColor::fromRgba(c.row.change24h >= 0 ? WalletUiColors::success : WalletUiColors::error));
        const QImage image = savePicture(*host, QString::fromLatin1(c.name));
        // The caption colour reaches the screen.
        StatCard* card = page->statCards()[0];
        // The third line of a card is its caption. Its box is moved by the card's place in the
        // host, because the picture is of the whole host.
        const QRect captionBox = card->lineRects()[2].toAlignedRect().translated(rectIn(card, host.get()).topLeft());
        // The margin leaves room for the smoothed edges of small text, which seldom reach the full
        // colour.
        EXPECT_LT(colourDistance(strongestInk(image, captionBox), caption), 60);
        EXPECT_EQ(page->metaRows()[0]->value(), c.row.isNative ? QStringLiteral("Native coin") : QStringLiteral("Token"));
    }
}

TEST_F(AssetDetailOverlayTest, TheOverlayAmountsUseTheWalletsCurrency)
{
    makeFlowShell();
    access().setFiatCurrencyCode(QStringLiteral("EUR"));
    // Only the sign changes with the currency: 3000 stays 3,000.00 and no rate is applied, so the
    // unit price is 3000 / 2 = 1,500.00.
    open(asset("ETH", "eth", 2, 3000, 1, true, true));
    EXPECT_EQ(overlay()->valueText(), QStringLiteral("€3,000.00"));
    EXPECT_EQ(overlay()->marketPriceText(), QStringLiteral("€1,500.00"));
}

TEST_F(AssetDetailOverlayTest, LayoutHoldsAtThreeWidthsAndTheBarReplacesTheBottomBar)
{
    for (int width : {720, 900, 1280}) {
        SCOPED_TRACE(width);
        makeFlowShell({width, 900});
        open(asset("BTC", "btc", 0.125, 5000, 2, true, true));
        // The two bars take the same role, so the shell's own bar has to be gone while the
        // overlay's bar is visible.
        EXPECT_FALSE(shell().bottomBar()->isVisible());
        auto* bar = find<AssetDetailBottomBar>(QStringLiteral("assetDetailBottomBar"));
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        const QList<WebPressable*>& buttons = bar->buttons();
        ASSERT_EQ(buttons.size(), 4);
        for (WebPressable* b : buttons) {
            EXPECT_EQ(b->height(), 44);
            // One pixel of difference is allowed, since the bar's width does not always divide
            // evenly by four.
            EXPECT_LE(std::abs(b->width() - buttons[0]->width()), 1);
        }
        // QRect::right() is the last pixel inside the button, hence the extra 1. A button from 0
        // with width 100 has right() 99; the next one at 108 gives 108 - 99 - 1 = 8.
        EXPECT_EQ(buttons[1]->x() - buttons[0]->geometry().right() - 1, 8);
        const QRect column = rectIn(shell().contentColumn(), host.get());
        EXPECT_TRUE(rectIn(bar, host.get()).left() >= column.left() - 1);
        // Send is the filled one.
        const QImage image = host->grab().toImage();
        // The inset keeps the border and the rounded corners out of the colour count.
        const QRect send = rectIn(buttons[1], host.get());
        EXPECT_LT(colourDistance(dominantColour(image, send.adjusted(4, 4, -4, -4)), WalletUiColors::primary()), 30);
        // Two stat cards a row, 1.7 times as wide as high.
        StatCard* first = overlay()->statCards()[0];
        StatCard* second = overlay()->statCards()[1];
        EXPECT_EQ(first->y(), second->y());
        // Cast before dividing, as an integer division would cut the ratio down to 1.
        EXPECT_NEAR(static_cast<double>(first->width()) / first->height(), 1.7, 0.05);
        EXPECT_EQ(overlay()->chartArea()->height(), 120);
        // The bar must also work, not just be drawn: Receive has to push its page. Popping it
        // leaves the overlay on top again.
        click(find(QStringLiteral("assetBar_receive")));
        EXPECT_EQ(topPage(), QStringLiteral("receiveStandIn"));
        popTop();
    }
}

TEST_F(AssetDetailOverlayTest, EveryChipTapMakesANewChartFutureAlsoForTheSamePeriod)
{
    makeFlowShell();
    const ShellAsset row = asset("ZZZ", "eth", 3, 0, 0, false, true);
    open(row);
    EXPECT_EQ(shell().assetChartPeriod(), QStringLiteral("1W"));
    // No source knows this row: the chart reads as unavailable.
    EXPECT_FALSE(overlay()->showsChart());
    EXPECT_TRUE(find(QStringLiteral("assetChartUnavailable"))->isVisible());
    // Taken before the first tap, so that the first new future also has one to be compared with.
    std::optional<SharedResult<QList<double>>> previous = shell().assetChartFutureFor(row);
    // The second "1D" taps the chip that is already chosen. It must still start a new run, which
    // lets a user retry a chart that failed.
    for (const char* period : {"1H", "1D", "1D"}) {
        SCOPED_TRACE(period);
        click(find(QStringLiteral("assetPeriod_") + QString::fromLatin1(period)));
        EXPECT_EQ(shell().assetChartPeriod(), QString::fromLatin1(period));
        // A new future takes the place of the old one; the count would grow if each period kept
        // its own.
        EXPECT_EQ(shell().assetChartFutureCount(), 1);
        const SharedResult<QList<double>> now = shell().assetChartFutureFor(row);
        EXPECT_FALSE(now.sharesRunWith(*previous));
        previous = now;
    }
    // The chosen chip is the filled one.
    const QImage image = host->grab().toImage();
    const QRect chosen = rectIn(find(QStringLiteral("assetPeriod_1D")), host.get());
    EXPECT_LT(colourDistance(dominantColour(image, chosen.adjusted(6, 4, -6, -4)), WalletUiColors::primary()), 40);
    // The period survives closing and reopening.
    shell().backToTab();
    // The overlay is opened anew on the same row, so the period has to be kept outside the page,
    // which the shell does.
    open(row);
    EXPECT_EQ(shell().assetChartPeriod(), QStringLiteral("1D"));
}

TEST_F(AssetDetailOverlayTest, MoreWithoutASelectedRowDoesNothingAndTheSheetsCountTheirEntries)
{
    makeFlowShell();
    setRows({asset("ETH", "eth", 1, 10, 0, true, true)});
    shell().openAssetOverlay(std::nullopt);  // shows the first row
    spinFor(10ms);
    // The page is there although no row was chosen, so the lack of a sheet below comes from the
    // missing selection and not from a missing page.
    ASSERT_NE(overlay(), nullptr);
    click(find(QStringLiteral("assetBar_more")));
    EXPECT_TRUE(openOverlays().isEmpty());

    struct Case {
        ShellAsset row;
        QStringList entries;
        const char* picture;
    };
    // A token gets the same three entries and then "history", which a native coin does not offer.
    const QStringList native{QStringLiteral("explorer"), QStringLiteral("copy"), QStringLiteral("share")};
    const QList<Case> cases{
        {asset("ETH", "eth", 1, 10, 0, true, true), native, "asset_more_native"},
        {asset("USDT", "eth", 1, 1, 0, true, false), native + QStringList{QStringLiteral("history")}, "asset_more_token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        open(c.row);
        click(find(QStringLiteral("assetBar_more")));
        ASSERT_EQ(openOverlays(), QStringList{QStringLiteral("assetMoreSheet")});
        QStringList shown;
        // Read in child order and with the prefix cut off, so the comparison covers the order of
        // the entries as well as their number.
        for (WebPressable* entry : find(QStringLiteral("assetMoreSheet"))->findChildren<WebPressable*>())
            shown.append(entry->objectName().mid(QStringLiteral("assetMore_").size()));
        EXPECT_EQ(shown, c.entries);
        EXPECT_EQ(find(QStringLiteral("assetMore_explorer"))->accessibleName(),
                  QStringLiteral("View ") + c.row.symbol + QStringLiteral(" in Explorer"));
        savePicture(*host, QString::fromLatin1(c.picture));
        // A point near the corner lies outside the sheet, so the click closes it without choosing
        // an entry.
        QTest::mouseClick(host->overlays().front(), Qt::LeftButton, {}, QPoint(4, 4));
        spinFor(20ms);
        EXPECT_TRUE(openOverlays().isEmpty());
    }
    // History is chosen on the token row, the one whose sheet has that entry.
    open(cases[1].row);
    chooseMore(QStringLiteral("history"));
    EXPECT_EQ(topPage(), QStringLiteral("historyStandIn"));
}

TEST_F(AssetDetailOverlayTest, EachRowCopiesAndOpensItsOwnChainsAddress)
{
    struct Case {
        ShellAsset row;
        QString address;
        QString explorer;
    };
    // Each row must lead to its own chain's address and explorer, although the wallet's current
    // address is the EVM one throughout.
    const QList<Case> cases{
        {asset("BTC", "btc", 0.1, 100, 0, true, true), kBip84, QStringLiteral("https://mempool.space/address/") + kBip84},
        {asset("SOL", "sol", 1, 100, 0, true, true), kSolana, QStringLiteral("https://solscan.io/account/") + kSolana},
        {asset("ETH", "eth", 1, 100, 0, true, true), kEvm.toLower(),
         QStringLiteral("https://etherscan.io/address/") + kEvm.toLower()},
    };
    makeFlowShell();
    useTestPhrase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.symbol.toStdString());
        // Everything recorded is emptied for each row. Otherwise the waits below would end at once
        // on the copy or the link of the row before.
        SecureClipboardService::resetForTests();
        clipboard->history.clear();
        urlLauncher->launched.clear();
        host->snackBars()->clear();
        open(c.row);
        chooseMore(QStringLiteral("copy"));
        // The copy finishes some time after the tap, so the clipboard is polled rather than read
        // straight away.
        ASSERT_TRUE(spinUntil([&] { return !clipboard->history.isEmpty(); }));
        EXPECT_EQ(clipboard->history.last(), c.address);
        EXPECT_TRUE(spinUntil([&] { return snack() == QStringLiteral("Address copied. Clipboard will be cleared in 60s."); }))
            << snack().toStdString();
        // Moves the test clock by the 60 seconds the notice promises; the text must then be gone
        // without another action.
        clock->advance(60000);
        ASSERT_TRUE(spinUntil([&] { return clipboard->text().isEmpty(); }));

        chooseMore(QStringLiteral("explorer"));
        ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty(); }));
        EXPECT_EQ(urlLauncher->launched.first().toString(), c.explorer);

        // Removes the notice of the copy, so that the next text seen is the one from sharing.
        host->snackBars()->clear();
        spinFor(5ms);
        chooseMore(QStringLiteral("share"));
        ASSERT_TRUE(spinUntil([&] { return !snack().isEmpty(); }));
        EXPECT_EQ(snack(), c.row.symbol + QStringLiteral(" address: ") + c.address);
        // It stays until used.
        clock->advance(30000);
        spinFor(30ms);
        // Half a minute later the bar must still be there, because its button is the way to the
        // address.
        SnackBarView* view = host->snackBars()->current();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->actionButton(), nullptr);
        // Emptied so that the entry found below can only come from the button. It copies the bare
        // address, without the "BTC address: " shown in front of it.
        clipboard->history.clear();
        view->actionButton()->click();
        ASSERT_TRUE(spinUntil([&] { return !clipboard->history.isEmpty(); }));
        EXPECT_EQ(clipboard->history.last(), c.address);
        if (c.row.symbol == u"BTC") savePicture(*host, QStringLiteral("overlay_btc_share"));
    }
}

TEST_F(AssetDetailOverlayTest, WithoutAnAddressOrAnOpenableExplorerNothingIsOfferedAsOne)
{
    makeFlowShell();
    // Both are needed: with no address set and no HD wallet there is neither a stored address nor
    // a phrase to derive one from.
    access().setAddress(std::nullopt);
    access().setHdWallet(false);
    // No address anywhere: copy and share do nothing; the explorer opens at its base.
    for (const char* chain : {"btc", "eth"}) {
        SCOPED_TRACE(chain);
        urlLauncher->launched.clear();
        clipboard->history.clear();
        host->snackBars()->clear();
        open(asset(chain == std::string("btc") ? QStringLiteral("BTC") : QStringLiteral("ETH"), QString::fromLatin1(chain),
                   1, 1, 0, true, true));
        // Both run before the checks, and chooseMore spins after each, so a late copy or notice
        // would have time to show up.
        chooseMore(QStringLiteral("copy"));
        chooseMore(QStringLiteral("share"));
        EXPECT_TRUE(clipboard->history.isEmpty());
        EXPECT_EQ(snack(), QString());
        // Uses the button on the page itself, where the earlier test went through the sheet.
        click(overlay()->explorerButton());
        ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty(); }));
        EXPECT_EQ(urlLauncher->launched.first().toString(),
                  chain == std::string("btc") ? QStringLiteral("https://mempool.space") : QStringLiteral("https://etherscan.io"));
    }

    // An explorer from a chain record: only http(s) is opened, the address is encoded.
    struct Case {
        const char* explorer;
        const char* address;
        const char* opened;  // empty: "Explorer URL is unavailable"
    };
    // In the last row the address must stay one path segment: "/" becomes %2F, "?" becomes %3F and
    // "#" becomes %23, so it can neither climb the path nor start a query. The slash that ends the
    // base is not doubled.
    const Case cases[] = {
        {"javascript:alert(1)", "0xabc", ""},
        {"file:///etc", "0xabc", ""},
        {"", "0xabc", ""},
        {"https://scan.example/", "0xab/../c?d#e", "https://scan.example/address/0xab%2F..%2Fc%3Fd%23e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.explorer);
        // Starts from the wallet's current chain and changes its explorer alone, so nothing else
        // can explain the result.
        ChainModel chain = wallet->currentChain();
        chain.explorerUrl = QString::fromLatin1(c.explorer);
        access().setCurrentChain(chain);
        access().setAddress(QString::fromLatin1(c.address));
        urlLauncher->launched.clear();
        host->snackBars()->clear();
        open(asset("ETH", "eth", 1, 1, 0, true, true));
        click(overlay()->explorerButton());
        // Waits for either outcome, so a wrong one fails in the checks below instead of running
        // into the time limit.
        ASSERT_TRUE(spinUntil([&] { return !urlLauncher->launched.isEmpty() || !snack().isEmpty(); }));
        if (QLatin1String(c.opened).isEmpty()) {
            EXPECT_TRUE(urlLauncher->launched.isEmpty());
            EXPECT_EQ(snack(), QStringLiteral("Explorer URL is unavailable"));
        } else {
            ASSERT_FALSE(urlLauncher->launched.isEmpty());
            // Compared fully encoded, so that the percent codes themselves are checked and not a
            // readable form of them.
            EXPECT_EQ(urlLauncher->launched.first().toString(QUrl::FullyEncoded), QString::fromLatin1(c.opened));
        }
    }
    // The launcher refusing it.
    urlLauncher->accept = false;
    host->snackBars()->clear();
    click(overlay()->explorerButton());
    ASSERT_TRUE(spinUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), QStringLiteral("Unable to open explorer right now"));
}

} // namespace
} // namespace corvane::test
