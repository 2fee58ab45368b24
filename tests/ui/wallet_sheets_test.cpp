// The wallet switcher and the add-wallet sheet through the wallet chip.
#include "features/redesign/wallet_sheets.h"

#include "ui/home_flow_fixture.h"

namespace corvane::test {
namespace {

const QString kFirst = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");
const QString kSecond = QStringLiteral("0x8617E340B3D01FA5F11F306F4090FD50E238070D");

class WalletSheetsTest : public HomeFlowTest {
protected:
    QList<WalletSheetRow*> rowsShown() const
    {
        QWidget* sheet = find(QStringLiteral("walletSheet"));
        return sheet ? sheet->findChildren<WalletSheetRow*>() : QList<WalletSheetRow*>{};
    }
    void twoAccounts(int current)
    {
        access().setAccounts({kFirst, kSecond});
        access().setAccountIndex(current);
        access().setAddress(current == 0 ? kFirst : kSecond);
    }
    void openWalletSheet()
    {
        click(home().walletChip());
        spinFor(20ms);
    }
};

TEST_F(WalletSheetsTest, ShortAddressesKeepSixAndFour)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0x52908400098527886e0f7030069857d2e4169ee7", "0x5290…9ee7"},
        {"0x123456789", "0x123456789"},   // 11 characters: whole
        {"0x1234567890", "0x1234…7890"},  // 12: shortened
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CorvaneRedesignShell::shortAddress(QString::fromLatin1(text)), QString::fromUtf8(expected)) << text;
}

TEST_F(WalletSheetsTest, TwoAccountsShowTheirRowsAndTappingTheOtherSwitchesAndCloses)
{
    makeFlowShell({1280, 900});
    twoAccounts(0);
    openWalletSheet();
    ASSERT_EQ(openOverlays(), QStringList{QStringLiteral("walletSheet")});
    const QList<WalletSheetRow*> rows = rowsShown();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->label(), QStringLiteral("Wallet 1"));
    EXPECT_EQ(rows[1]->label(), QStringLiteral("Wallet 2"));
    EXPECT_EQ(rows[0]->shortAddress(), QStringLiteral("0x5290…9ee7"));
    EXPECT_EQ(rows[1]->shortAddress(), QStringLiteral("0x8617…070d"));
    EXPECT_TRUE(rows[0]->isCurrent());
    EXPECT_FALSE(rows[1]->isCurrent());
    // The check badge is drawn on the current row only, in the brand colour.
    const QImage image = savePicture(*host, QStringLiteral("wallet_sheet"));
    for (WalletSheetRow* row : rows) {
        const QRect r = rectIn(row, host.get());
        const QRect badge(r.right() - 36, r.center().y() - 8, 16, 16);
        const QColor ink = dominantColour(image, badge);
        EXPECT_EQ(colourDistance(ink, WalletUiColors::primary()) < 40, row->isCurrent());
    }
    // A wide window keeps the sheet at 560.
    EXPECT_EQ(find(QStringLiteral("walletSheet"))->width(), 560);
    EXPECT_TRUE(find(QStringLiteral("walletSheetAdd"))->isVisible());

    click(rows[1]);
    EXPECT_EQ(wallet->currentAccountIndex(), 1);
    EXPECT_EQ(wallet->address(), std::optional<QString>(kSecond));
    ASSERT_TRUE(spinUntil([&] { return openOverlays().isEmpty(); }));
    EXPECT_EQ(home().walletChipLabel(), QStringLiteral("Wallet 2"));
}

TEST_F(WalletSheetsTest, AnEmptyAccountListShowsOnlyTheTitleAndAddWallet)
{
    makeFlowShell();
    access().setAccounts({});
    openWalletSheet();
    EXPECT_TRUE(rowsShown().isEmpty());
    EXPECT_TRUE(find(QStringLiteral("walletSheetTitle"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("walletSheetAdd"))->isVisible());
}

TEST_F(WalletSheetsTest, AddWalletClosesTheFirstSheetBeforeTheSecondOpens)
{
    makeFlowShell({900, 900});
    twoAccounts(1);
    openWalletSheet();
    QPointer<QWidget> first = find(QStringLiteral("walletSheet"));
    ASSERT_TRUE(first);
    int together = 0;
    auto* watch = new QTimer(host.get());
    QObject::connect(watch, &QTimer::timeout, [&] {
        if (first && first->isVisible() && find(QStringLiteral("addWalletSheet"))) ++together;
    });
    watch->start(0);
    click(find(QStringLiteral("walletSheetAdd")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("addWalletSheet")) != nullptr; }));
    watch->stop();
    EXPECT_EQ(together, 0);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(openOverlays(), QStringList{QStringLiteral("addWalletSheet")});
    QStringList titles;
    for (AddWalletOptionTile* tile : find(QStringLiteral("addWalletSheet"))->findChildren<AddWalletOptionTile*>())
        titles.append(tile->title());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Create new wallet"), QStringLiteral("Import seed phrase"),
                                   QStringLiteral("Import private key")}));
    savePicture(*host, QStringLiteral("add_wallet_sheet"));
}

TEST_F(WalletSheetsTest, EachOptionClosesTheSheetAndOpensItsScreenOnTheShellsNavigator)
{
    struct Case {
        const char* option;
        const char* page;
    };
    const Case cases[] = {
        {"createWallet", "createStandIn"}, {"importSeed", "importStandIn"}, {"importKey", "importStandIn"}};
    makeFlowShell();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        shell().showAddWalletSheet();
        spinFor(20ms);
        click(find(QString::fromLatin1(c.option)));
        ASSERT_TRUE(spinUntil([&] { return openOverlays().isEmpty(); }));
        EXPECT_EQ(topPage(), QString::fromLatin1(c.page));
        EXPECT_EQ(host->navigator()->depth(), 2);  // pushed over the shell, which stays
        popTop();
        EXPECT_EQ(topPage(), QStringLiteral("corvaneRedesignShell"));
    }
    shell().showAddWalletSheet();
    spinFor(20ms);
    click(find(QStringLiteral("manageWallets")));
    ASSERT_TRUE(spinUntil([&] { return openOverlays().isEmpty(); }));
    EXPECT_EQ(shell().activeTab(), QStringLiteral("settings"));
    EXPECT_EQ(shell().tabIndex(), 4);
}

} // namespace
} // namespace corvane::test
