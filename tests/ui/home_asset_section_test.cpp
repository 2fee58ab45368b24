// The home asset section in each list state at several widths, and its two sheets.
#include "features/redesign/home_asset_section.h"
#include "features/redesign/home_tiles.h"

#include "ui/home_shell_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace corvane::test {
namespace {

// Shows the asset section inside a whole shell and checks its state, texts, geometry and clicks.
// Wallet data and refresh gates are set before makeShell, so the shell starts out from them.
// Clicks and sheets take effect through the event loop, hence the short waits before results are
// read. Where a choice is stored, the test looks at both the screen and the store, since the two
// must agree.
TokenModel held(const QString& symbol, const char* atomic, std::optional<double> priceUsd, bool native = false)
{
    TokenModel t;
    t.symbol = symbol;
    t.name = symbol == QLatin1String("ETH") ? QStringLiteral("Ether") : symbol + QStringLiteral(" Token");
    // Fixed for all tokens here, USDC included, so 250000000000000000000 stands for 250 units.
    t.decimals = 18;
    t.balance = BigInt(atomic);
    t.isNative = native;
    // The lower-case symbol is padded with zeros to 40 characters, the length of a 20-byte address
    // in hex: USDC gives 0xusdc and 36 zeros. A native coin gets an empty address.
    t.address = native ? QString() : QStringLiteral("0x") + symbol.toLower().leftJustified(40, u'0');
    t.priceUsd = priceUsd;
    t.priceChange24h = 1.5;
    return t;
}

class HomeAssetSectionTest : public HomeShellTest {
protected:
    // Searches the current shell on each call, because tests replace the shell and a kept pointer
    // would dangle.
    HomeAssetSection* section() { return shell().findChild<HomeAssetSection*>(); }
    QStringList labels(QWidget* in) const
    {
        QStringList texts;
        // isVisibleTo leaves out labels that are hidden inside the given widget, without requiring
        // that widget to be on screen itself.
        for (QLabel* l : in->findChildren<QLabel*>())
            if (l->isVisibleTo(in)) texts.append(l->text());
        return texts;
    }
    void click(QWidget* w)
    {
        // A failed assertion ends this helper but not the calling test, which carries on with its
        // next line.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(10ms);
    }
    /// Every visible child of the list area lies inside the section, which lies inside the
    /// content column.
    void expectInsideColumn(const char* what)
    {
        // The section sits under the portfolio card: bring its list into view first.
        if (auto* scroll = shell().findChild<QScrollArea*>(QStringLiteral("homeTabScroll"))) {
            scroll->ensureWidgetVisible(section()->listArea(), 0, 0);
            spinFor(5ms);
        }
        // The rectangles are all mapped to the host, since widgets with different parents cannot
        // be compared in their own coordinates.
        const QRect column = rectIn(shell().contentColumn(), host.get());
        const QRect area = rectIn(section()->listArea(), host.get());
        EXPECT_TRUE(column.contains(area)) << what;
        // Direct children are enough to check the list's own layout. Hidden ones are skipped, as
        // their geometry may be out of date.
        for (QWidget* child : section()->listArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible()) continue;
            EXPECT_TRUE(area.contains(rectIn(child, host.get()))) << what;
        }
    }
};

TEST_F(HomeAssetSectionTest, EachListStateAtThreeWidths)
{
    struct State {
        const char* name;
        // Runs before the shell is built, so it can touch the wallet and the gates but not the
        // section.
        std::function<void()> arrange;
        HomeAssetSection::ListState expected;
        const char* title;
        QStringList texts;
        QStringList buttons;
    };
    // A running discovery gives two different results: with no tokens the scanning card fills the
    // list, while with tokens the rows stay and the scan is told in a notice.
    const State states[] = {
        {"loading", [this] { refreshGates = {Gate{}}; }, HomeAssetSection::ListState::loading,
         "Popular Assets", {}, {}},
        {"empty", [] {}, HomeAssetSection::ListState::empty, "Popular Assets",
         {QStringLiteral("No holdings in this wallet yet"),
          QStringLiteral("Receive crypto or import a wallet with existing assets to get started.")},
         {QStringLiteral("Receive crypto"), QStringLiteral("Scan tokens")}},
        {"scanning",
         [this] { WalletProviderAssetsTestAccess{*wallet}.setDiscovering(true); },
         HomeAssetSection::ListState::scanning, "Popular Assets",
         {QStringLiteral("Scanning for your tokens…"),
          QStringLiteral("Checking balances across popular tokens on this chain. This takes a moment…")},
         {}},
        {"rows",
         [this] {
             WalletProviderAssetsTestAccess{*wallet}.setTokens(
                 {held(QStringLiteral("ETH"), "1500000000000000000", 2000, true),
                  held(QStringLiteral("USDC"), "250000000000000000000", 1.0)});
             WalletProviderAssetsTestAccess{*wallet}.setDiscovering(true);
         },
         HomeAssetSection::ListState::rows, "Assets", {QStringLiteral("Scanning for additional tokens on this chain…")},
         {}},
    };
    for (const State& s : states) {
        for (const int width : {720, 900, 1280}) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(width));
            // The old host is torn down before the wallet changes, so a shell from the previous
            // round does not react to the next one's data.
            host.reset();
            refreshGates.clear();
            // Each round starts with no tokens and no discovery, and arrange adds just what its
            // state needs.
            WalletProviderAssetsTestAccess{*wallet}.setTokens({});
            WalletProviderAssetsTestAccess{*wallet}.setDiscovering(false);
            s.arrange();
            makeShell({}, {width, 860});
            spinFor(10ms);
            ASSERT_NE(section(), nullptr);
            EXPECT_EQ(section()->listState(), s.expected);
            EXPECT_EQ(section()->title(), QString::fromUtf8(s.title));
            const QStringList shown = labels(section());
            // Texts need only be present, so other labels are allowed. The buttons below are
            // compared as a whole list, so an extra one fails.
            for (const QString& text : s.texts) EXPECT_TRUE(shown.contains(text)) << text.toStdString();
            QStringList buttons;
            for (SmallActionButton* b : section()->cardButtons()) buttons.append(b->label());
            EXPECT_EQ(buttons, s.buttons);
            // The notice belongs to the rows state alone; the scanning state has a card of its
            // own, although a discovery runs there too.
            EXPECT_EQ(section()->scanNotice()->isVisible(), QLatin1String(s.name) == QLatin1String("rows"));
            if (s.expected == HomeAssetSection::ListState::loading) {
                EXPECT_EQ(section()->listArea()->findChildren<QWidget*>(QStringLiteral("assetPlaceholder")).size(), 4);
            }
            if (s.expected == HomeAssetSection::ListState::rows) {
                ASSERT_EQ(section()->tiles().size(), 2);
                EXPECT_EQ(section()->tiles()[0]->asset().symbol, QStringLiteral("ETH"));
                EXPECT_EQ(section()->tiles()[0]->width(), section()->listArea()->width());
                // QRect::bottom() is y + height - 1, hence the extra 1. With a first tile at y 0
                // and 64 high, bottom is 63, and a second at y 72 gives 72 - 63 - 1 = 8.
                EXPECT_EQ(section()->tiles()[1]->y() - section()->tiles()[0]->geometry().bottom() - 1, 8);
            }
            expectInsideColumn(s.name);
            EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join(u'\n').toStdString();
            if (width == 900) savePicture(*host, QStringLiteral("home_asset_section_") + QString::fromLatin1(s.name));
            // Lets go of the load that the loading state holds, before the next round clears the
            // gates.
            for (Gate& g : refreshGates) g.open();
        }
    }
}

TEST_F(HomeAssetSectionTest, TheChainFilterCardLeadsBackToAllAndChipsSelectTheirChain)
{
    WalletProviderAssetsTestAccess{*wallet}.setTokens({held(QStringLiteral("ETH"), "1500000000000000000", 2000, true)});
    makeShell();
    settleStartup();
    ASSERT_EQ(section()->chips().size(), 6);
    // Drops whatever startup may have played, so the list shows the chip's feedback alone.
    haptics->played.clear();
    click(section()->chips()[2]);  // BTC
    EXPECT_EQ(haptics->played, QStringList{QStringLiteral("selection")});
    EXPECT_EQ(shell().selectedChainFilter(), QStringLiteral("btc"));
    EXPECT_TRUE(section()->chips()[2]->isSelected());
    // The wallet holds only ETH, so the BTC chip leaves no rows. This state is kept apart from
    // empty, because the wallet does hold something.
    EXPECT_EQ(section()->listState(), HomeAssetSection::ListState::emptyOnNetwork);
    EXPECT_TRUE(labels(section()).contains(QStringLiteral("No holdings on this network")));
    savePicture(*host, QStringLiteral("home_asset_section_empty_on_network"));
    const QList<SmallActionButton*> buttons = section()->cardButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->label(), QStringLiteral("Show All"));
    EXPECT_EQ(buttons[1]->label(), QStringLiteral("Receive"));
    click(buttons[0]);
    // The button works on the same filter as the chips, so the ETH row must return without a chip
    // being clicked.
    EXPECT_EQ(shell().selectedChainFilter(), QStringLiteral("all"));
    EXPECT_EQ(section()->listState(), HomeAssetSection::ListState::rows);

    // The hide-zero toggle flips the stored switch and its own look.
    EXPECT_EQ(section()->hideZeroToggle()->label(), QStringLiteral("Showing non-zero tokens"));
    click(section()->hideZeroToggle());
    // The switch started on, as the first label shows, so one click must store false.
    EXPECT_FALSE(graph->settingsProvider().hideZeroBalance());
    EXPECT_EQ(section()->hideZeroToggle()->label(), QStringLiteral("Showing all tokens"));
}

TEST_F(HomeAssetSectionTest, TheSortSheetAppliesAndStoresOnlyANewOrder)
{
    // ETH is worth 1.5 × 2000 = 3000 and AAVE 90, so value puts ETH first and the alphabet puts
    // AAVE first. The first tile therefore tells which order is in force.
    WalletProviderAssetsTestAccess{*wallet}.setTokens({held(QStringLiteral("ETH"), "1500000000000000000", 2000, true),
                                                       held(QStringLiteral("AAVE"), "1000000000000000000", 90)});
    makeShell({}, {1280, 860});
    // Startup has to finish here, since a late rebuild of its own would upset the frame count
    // compared below.
    settleStartup();
    const QString key = QString::fromLatin1(HomePrefs::sortOrderKey);
    click(section()->sortButton());
    ASSERT_EQ(host->overlays().size(), 1u);
    Overlay* sheet = host->overlays().front();
    QWidget* body = sheet->findChild<QWidget*>(QStringLiteral("assetSortSheet"));
    ASSERT_NE(body, nullptr);
    // The window is 1280 wide, so the limit of 560 is a real cap and not just the window's own
    // width.
    EXPECT_LE(sheet->content()->width(), 560);
    EXPECT_TRUE(labels(body).contains(QStringLiteral("Sort assets")));
    savePicture(*host, QStringLiteral("home_sort_sheet"));

    // The current order: the sheet closes, nothing is rebuilt or stored.
    const int builds = shell().frameBuildCount();
    click(body->findChild<QWidget*>(QStringLiteral("sortOption_valueDesc")));
    spinFor(20ms);
    EXPECT_TRUE(host->overlays().empty());
    EXPECT_EQ(shell().frameBuildCount(), builds);
    // The key must be absent, not merely equal to the default, so choosing the current order
    // writes nothing.
    EXPECT_FALSE(prefs->contains(key));

    click(section()->sortButton());
    // The first sheet has closed, so the old body pointer must not be used again; the new sheet
    // has its own.
    body = host->overlays().front()->findChild<QWidget*>(QStringLiteral("assetSortSheet"));
    click(body->findChild<QWidget*>(QStringLiteral("sortOption_alpha")));
    spinFor(20ms);
    EXPECT_EQ(shell().assetSortOrder(), AssetSortOrder::alpha);
    EXPECT_EQ(prefs->getString(key), QStringLiteral("alpha"));
    ASSERT_EQ(section()->tiles().size(), 2);
    EXPECT_EQ(section()->tiles()[0]->asset().symbol, QStringLiteral("AAVE"));
}

TEST_F(HomeAssetSectionTest, TheUnpricedSheetListsEightAndCountsTheRestAndManagesTokens)
{
    QList<ShellAsset> rows;
    // Nine unpriced rows with amounts 1 to 9, one more than the sheet lists.
    for (int i = 1; i <= 9; ++i) {
        ShellAsset a;
        a.symbol = QStringLiteral("T%1").arg(i);
        a.name = QStringLiteral("Token %1").arg(i);
        a.glyph = a.symbol.left(1);
        a.color = Qt::cyan;
        a.amount = i;
        rows.append(a);
    }
    // A priced row with the largest amount: it would head the list if priced rows were not left
    // out.
    ShellAsset priced = rows[0];
    priced.symbol = QStringLiteral("ETH");
    priced.hasPrice = true;
    priced.amount = 100;
    rows.append(priced);
    // Unpriced but with an amount of 0, so it must be left out as well; counting it would make the
    // remainder 2 instead of 1.
    ShellAsset empty = rows[0];
    empty.symbol = QStringLiteral("NIL");
    empty.amount = 0;
    rows.append(empty);

    ScreenRegistry::instance().tokenManagementScreen.registerScreen([](bool openAdd) {
        auto* w = new QLabel(QStringLiteral("tokens"));
        // The name records how the page was opened, so finding tokensStandIn below also shows that
        // openAdd was false.
        w->setObjectName(openAdd ? QStringLiteral("tokensWithAdd") : QStringLiteral("tokensStandIn"));
        return w;
    });
    makeShell();
    settleStartup();
    showUnpricedAssetsSheet(&shell(), rows);
    spinFor(10ms);
    ASSERT_EQ(host->overlays().size(), 1u);
    QWidget* body = host->overlays().front()->findChild<QWidget*>(QStringLiteral("unpricedAssetsSheet"));
    ASSERT_NE(body, nullptr);
    QStringList listed;
    for (WebPressable* item : body->findChildren<WebPressable*>())
        if (item->objectName().startsWith(QLatin1String("unpriced_"))) listed.append(item->accessibleName());
    // Largest amount first, the reverse of the order in which the rows were added. T1, with the
    // smallest amount, is the one that is only counted.
    EXPECT_EQ(listed, (QStringList{"T9", "T8", "T7", "T6", "T5", "T4", "T3", "T2"}));
    EXPECT_TRUE(labels(body).contains(QStringLiteral("And 1 more…")));
    savePicture(*host, QStringLiteral("home_unpriced_sheet"));

    click(body->findChild<QWidget*>(QStringLiteral("manageTokens")));
    spinFor(30ms);
    // The sheet has to close as well as the page open, so that it does not stay over the new page.
    EXPECT_TRUE(host->overlays().empty());
    ASSERT_NE(host->navigator()->currentRoute(), nullptr);
    QWidget* page = host->navigator()->currentRoute()->page();
    // A route may wrap its screen in another widget, so the name is looked for on the page itself
    // and then below it.
    EXPECT_TRUE(page->objectName() == QLatin1String("tokensStandIn") ||
                page->findChild<QWidget*>(QStringLiteral("tokensStandIn")) != nullptr);

    // Nothing unpriced: nothing opens.
    showUnpricedAssetsSheet(&shell(), {priced});
    // Leaves time for a sheet to appear, so that the check does not pass merely by being early.
    spinFor(10ms);
    EXPECT_TRUE(host->overlays().empty());
}

} // namespace
} // namespace corvane::test
