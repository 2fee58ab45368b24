// The home actions through the widgets: their gates and colours, the backup question before a
// send, the reload after each flow, the QR route, Bridge and Earn, and a shell that goes away
// while a module loads.
#include "ui/home_flow_fixture.h"

namespace corvane::test {
namespace {

const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

// Adds ways to read a painted icon's colour and to set the two outside conditions the actions
// depend on: the operator's config and the wallet's backup state.
class HomeActionsTest : public HomeFlowTest {
protected:
    // The label is also the end of the object name, so action("Send") looks for action_Send.
    ActionTile* action(const QString& label) { return find<ActionTile>(QStringLiteral("action_") + label); }
    /// The colour the tile's icon is drawn in.
    QColor iconInk(ActionTile* tile)
    {
        // The tile is rendered to an image, so the check sees painted pixels and not a colour
        // property.
        const QImage image = tile->grab().toImage();
        const int cx = tile->width() / 2;
        // The box is 20 by 20 and centred across the tile: on a tile 100 wide it covers x 40 to 59
        // and y 22 to 41. The strongest ink is taken because antialiased edges blend into the
        // background.
        return strongestInk(image, QRect(cx - 10, 22, 20, 20));
    }
    void setSwapEnabled(bool enabled)
    {
        // The change goes into a copy, so the config in use is not altered in place and its other
        // settings carry over.
        auto config = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
        config->swapEnabled = enabled;
        graph->adminConfigProvider().applyConfig(config);
        spinFor(10ms);
    }
    // Pending means made from a phrase and not yet confirmed. Passing false turns both halves
    // round, so the wallet is then not from a phrase and its backup counts as confirmed.
    void makeBackupPending(bool pending)
    {
        access().setHdWallet(pending);
        access().setAccounts({kAddress});
        access().setBackupConfirmed(!pending);
    }
};

// Crosses a watch-only wallet with the swap switch. Colours and outcomes are written out per case
// instead of being worked out from the two flags, so the precedence between the gates is checked
// too.
TEST_F(HomeActionsTest, GatesColoursAndTheirNoticesForEachWalletAndSwitch)
{
    struct Case {
        const char* name;
        bool watchOnly;
        bool swapOn;
        bool sendGrey;
        bool swapGrey;
        const char* sendOutcome;  // page opened, or the notice shown
        const char* swapOutcome;
    };
    const QString watch = CorvaneRedesignShell::kWatchOnlyBlockedText;
    const QString off = CorvaneRedesignShell::kSwapUnavailableText;
    const Case cases[] = {
        {"normal", false, true, false, false, "sendStandIn", "swapStandIn"},
        {"watch_only", true, true, true, true, "watch", "watch"},
        {"swap_off", false, false, false, true, "sendStandIn", "off"},
        // The operator's switch is told first, even to a watch-only wallet.
        {"watch_only_swap_off", true, false, true, true, "watch", "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFlowShell();
        makeBackupPending(false);
        access().setWatchOnly(c.watchOnly);
        setSwapEnabled(c.swapOn);
        // The wallet state was changed after the shell was built, so a rebuild is asked for before
        // the tiles are read.
        shell().rebuild();
        spinFor(10ms);
        const QColor grey(0xFF8B9BB4);
        // A small distance is accepted instead of equality, since blending can shift a painted
        // pixel away from the exact colour.
        EXPECT_LT(colourDistance(iconInk(action("Send")), c.sendGrey ? grey : WalletUiColors::primary()), 40);
        EXPECT_LT(colourDistance(iconInk(action("Swap")), c.swapGrey ? grey : WalletUiColors::accentGlow()), 40);
        EXPECT_LT(colourDistance(iconInk(action("Receive")), QColor::fromRgba(WalletUiColors::success)), 40);
        if (QLatin1String(c.name) != QLatin1String("normal"))
            savePicture(*home().actionTiles().first()->parentWidget(), QStringLiteral("home_actions_") + c.name);
        else savePicture(*home().actionTiles().first()->parentWidget(), QStringLiteral("home_actions_normal"));

        // The words watch and off stand for a notice shown over the shell; other values name a
        // page that must be on top and is then closed. Either way the snacks are cleared, so the
        // next click starts from the bare shell.
        auto expectOutcome = [&](const char* outcome) {
            const QString o = QString::fromLatin1(outcome);
            if (o == u"watch" || o == u"off") {
                EXPECT_EQ(snack(), o == u"watch" ? watch : off);
                EXPECT_EQ(topPage(), QStringLiteral("corvaneRedesignShell"));
            } else {
                EXPECT_EQ(topPage(), o);
                popTop();
            }
            host->snackBars()->clear();
            spinFor(5ms);
        };
        click(action("Send"));
        expectOutcome(c.sendOutcome);
        click(action("Swap"));
        expectOutcome(c.swapOutcome);
        // Receive and the QR route work for every wallet; a scanned address opens the wizard.
        click(action("Receive"));
        EXPECT_EQ(topPage(), QStringLiteral("receiveStandIn"));
        popTop();
        // The Send click above may have recorded a request, so the list is emptied to count the
        // scan's request alone.
        sends.clear();
        click(home().qrButton());
        ASSERT_EQ(topPage(), QStringLiteral("qrStandIn"));
        popTop(kAddress);
        EXPECT_EQ(topPage(), QStringLiteral("sendStandIn"));
        ASSERT_EQ(sends.size(), 1);
        // Asserted, because the next line dereferences the request.
        ASSERT_TRUE(sends[0].has_value());
        EXPECT_EQ(sends[0]->to, std::optional<QString>(kAddress));
    }
}

// Unlike the gates test, nothing here asks for a rebuild: applying the config must be enough to
// recolour the tile, in both directions.
TEST_F(HomeActionsTest, TheSwapItemFollowsTheOperatorsDocumentAtOnce)
{
    makeFlowShell();
    setSwapEnabled(false);
    EXPECT_LT(colourDistance(iconInk(action("Swap")), QColor(0xFF8B9BB4)), 40);
    setSwapEnabled(true);
    EXPECT_LT(colourDistance(iconInk(action("Swap")), WalletUiColors::accentGlow()), 40);
    click(action("Swap"));
    EXPECT_EQ(topPage(), QStringLiteral("swapStandIn"));
}

TEST_F(HomeActionsTest, AnUnconfirmedBackupAsksFirstAndOnlyAnAnswerOfSendOpensTheWizard)
{
    struct Case {
        const char* answer;  // the button pressed, or "outside"
        bool wizard;
    };
    const Case cases[] = {{"backupNow", false}, {"sendAnyway", true}, {"outside", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        makeFlowShell();
        makeBackupPending(true);
        sends.clear();
        click(action("Send"));
        // Comparing the whole list also rules out a second overlay, which matters because the
        // outside case takes the first one.
        ASSERT_EQ(openOverlays(), QStringList{QStringLiteral("backupBeforeSendDialog")});
        if (QLatin1String(c.answer) == QLatin1String("backupNow")) savePicture(*host, QStringLiteral("home_backup_dialog"));
        auto* title = find<StyledLabel>(QStringLiteral("backupDialogTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("Back Up First"));
        if (QLatin1String(c.answer) == QLatin1String("outside")) {
            Overlay* dialog = host->overlays().front();
            // A point 4 pixels from the overlay's top left corner lies beside the dialog, so the
            // click dismisses it without an answer.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
            spinFor(10ms);
        } else {
            click(find(QString::fromLatin1(c.answer)));
        }
        EXPECT_TRUE(openOverlays().isEmpty());
        EXPECT_EQ(topPage(), c.wizard ? QStringLiteral("sendStandIn") : QStringLiteral("corvaneRedesignShell"));
        EXPECT_EQ(sends.size(), c.wizard ? 1 : 0);
        if (c.wizard) {
            // Opening the wizard must not reload by itself; the entry may appear only once the
            // wizard has closed.
            EXPECT_TRUE(refreshes.isEmpty());
            popTop();
            // Forced: a full refresh, not a quick one.
            EXPECT_EQ(refreshes, QList<bool>{false});
        } else {
            EXPECT_TRUE(refreshes.isEmpty());
        }
    }
}

TEST_F(HomeActionsTest, AKeyImportedWalletNeverSeesTheBackupQuestion)
{
    makeFlowShell();
    makeBackupPending(false);  // not made from a phrase
    // Has to come after makeBackupPending, which marks the backup as confirmed. The wallet is now
    // unconfirmed but not from a phrase, so only the second fact can hold the question back.
    access().setBackupConfirmed(false);
    click(action("Send"));
    EXPECT_TRUE(openOverlays().isEmpty());
    EXPECT_EQ(topPage(), QStringLiteral("sendStandIn"));
}

TEST_F(HomeActionsTest, EachFlowReloadsWithForceOnlyAfterItsScreenClosed)
{
    const std::pair<const char*, const char*> flows[] = {
        {"Send", "sendStandIn"}, {"Receive", "receiveStandIn"}, {"Swap", "swapStandIn"}};
    makeFlowShell();
    makeBackupPending(false);
    for (const auto& [label, page] : flows) {
        SCOPED_TRACE(label);
        refreshes.clear();
        click(action(QString::fromLatin1(label)));
        EXPECT_EQ(topPage(), QString::fromLatin1(page));
        // The test clock jumps ahead while the page is open, so a reload set off by elapsed time
        // would show up here.
        clock->advance(20000);
        spinFor(10ms);
        EXPECT_TRUE(refreshes.isEmpty());
        popTop();
        EXPECT_EQ(refreshes, QList<bool>{false});
    }
    // The QR route reloads nothing.
    refreshes.clear();
    click(home().qrButton());
    // This pop ends the scan and opens the wizard; the next one closes the wizard. Neither may
    // leave a reload behind.
    popTop(kAddress);
    popTop();
    EXPECT_TRUE(refreshes.isEmpty());
}

TEST_F(HomeActionsTest, ScannedTextsAreRoutedByWhatTheParserMakesOfThem)
{
    // The scheme is in capitals, so recognising it must not depend on case.
    const QString pairing = QStringLiteral("WC:7f6e504bfad60b485450578e05678ed3e8e8c4751d3c6160be17160d63ec90f9@2"
                                           "?relay-protocol=irn&symKey=587d5484ce2a2a6ee3ba1962fdd7e8588e06200c46823bd18fbd67def96ad303");
    struct Case {
        const char* name;
        QVariant scanned;
        const char* page;  // empty: the shell stays
        bool unsupported;
    };
    // The bare scheme and the plain words draw the unsupported notice, while a blank or cancelled
    // scan ends silently, with neither page nor notice.
    const QList<Case> cases{
        {"pairing_in_capitals", QVariant(QStringLiteral("  ") + pairing + QStringLiteral("\n")), "walletConnectStandIn", false},
        {"evm_address", QVariant(kAddress), "sendStandIn", false},
        {"bitcoin_uri", QVariant(QStringLiteral("bitcoin:bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu?amount=0.5")),
         "sendStandIn", false},
        {"bare_bitcoin_scheme", QVariant(QStringLiteral("bitcoin:")), "", true},
        {"plain_words", QVariant(QStringLiteral("hello world")), "", true},
        {"blank", QVariant(QStringLiteral("   ")), "", false},
        {"cancelled", QVariant(), "", false},
    };
    makeFlowShell();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sends.clear();
        pairings.clear();
        host->snackBars()->clear();
        spinFor(5ms);
        click(home().qrButton());
        ASSERT_EQ(topPage(), QStringLiteral("qrStandIn"));
        popTop(c.scanned);
        const QString expected = QString::fromLatin1(c.page);
        EXPECT_EQ(topPage(), expected.isEmpty() ? QStringLiteral("corvaneRedesignShell") : expected);
        // Compared in each case, so a scan that opens a page must not leave a notice either.
        EXPECT_EQ(snack(), c.unsupported ? CorvaneRedesignShell::kUnsupportedQrText : QString());
        if (expected == u"walletConnectStandIn") {
            ASSERT_EQ(pairings.size(), 1);
            EXPECT_EQ(pairings[0].uri, std::optional<QString>(pairing));  // as typed, only trimmed
            EXPECT_TRUE(pairings[0].pairAtOnce);
        }
        if (expected == u"sendStandIn") {
            ASSERT_EQ(sends.size(), 1);
            ASSERT_TRUE(sends[0].has_value());
            // value_or turns a missing recipient into an empty string, so a missing and an empty
            // one both fail here.
            EXPECT_FALSE(sends[0]->to.value_or(QString()).isEmpty());
        }
        // Closes the page the scan opened, so the next QR click starts from the shell again.
        if (!expected.isEmpty()) popTop();
    }
    EXPECT_TRUE(refreshes.isEmpty());
}

// The order is the point: click, leave, and only then let the module finish. The late finish must
// not push a page onto the new stack.
TEST_F(HomeActionsTest, LeavingTheShellWhileAModuleLoadsOpensNothing)
{
    struct Case {
        const char* action;
    };
    const Case cases[] = {{"Send"}, {"Swap"}, {"Bridge"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The module stays loading from the shell's idle pre-load on.
        HeldModule module;
        registerStandIns();
        ScreenRegistry& r = ScreenRegistry::instance();
        r.unifiedSendWizardScreen.registerScreen(
            [this](std::optional<PaymentUriParseResult> request, bool) {
                sends.append(request);
                return standInPage(QStringLiteral("sendStandIn"));
            },
            module.loader());
        r.swapScreen.registerScreen([](std::optional<TokenModel>) { return standInPage(QStringLiteral("swapStandIn")); }, module.loader());
        r.browserScreen.registerScreen(
            [](QString, std::optional<QString>, qint64) { return standInPage(QStringLiteral("browserStandIn")); },
            module.loader());
        makeFlowShell();
        makeBackupPending(false);
        const QString name = QString::fromLatin1(c.action);
        if (name == u"Bridge") click(find(QStringLiteral("secondary_Bridge")));
        else click(action(name));
        EXPECT_EQ(topPage(), QStringLiteral("corvaneRedesignShell"));
        // The wallet leaves: the stack is replaced while the module still loads.
        host->navigator()->pushAndRemoveUntil(new Route([] { return standInPage(QStringLiteral("lockedStandIn")); }));
        // The new stack settles before the module is released, otherwise leaving and loading would
        // overlap.
        spinFor(10ms);
        module.release();
        // Gives the waiting click time to go on; checked at once, the page would look right even
        // if a push were still to come.
        spinFor(20ms);
        EXPECT_EQ(topPage(), QStringLiteral("lockedStandIn"));
        // The depth also reveals a page slipped in beneath the top one.
        EXPECT_EQ(host->navigator()->depth(), 1);
    }
}

TEST_F(HomeActionsTest, BridgeAndEarnOpenTheBrowserOnChainOneAndMoreShowsDiscover)
{
    makeFlowShell();
    click(find(QStringLiteral("secondary_Bridge")));
    EXPECT_EQ(topPage(), QStringLiteral("browserStandIn"));
    popTop();
    click(find(QStringLiteral("secondary_Earn")));
    EXPECT_EQ(topPage(), QStringLiteral("browserStandIn"));
    popTop();
    // Entries are in click order, Bridge then Earn, and the count is asserted because both are
    // indexed below.
    ASSERT_EQ(browsers.size(), 2);
    EXPECT_EQ(browsers[0].url, CorvaneRedesignShell::kBridgeUrl);
    EXPECT_EQ(browsers[1].url, CorvaneRedesignShell::kEarnUrl);
    for (const Browser& b : browsers) {
        EXPECT_TRUE(b.url.startsWith(QLatin1String("https://")));
        EXPECT_EQ(b.account, std::nullopt);
        EXPECT_EQ(b.chainId, 1);
    }
    EXPECT_TRUE(refreshes.isEmpty());
    click(find(QStringLiteral("secondary_More")));
    EXPECT_EQ(shell().activeTab(), QStringLiteral("discover"));
}

} // namespace
} // namespace corvane::test
