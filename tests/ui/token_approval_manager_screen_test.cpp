// The token approval manager over real wallet state whose node is a loopback stand-in that
// can fail allowance reads, and the program's registry opening it, the portfolio analytics
// and the price alerts from the settings hub's rows.
#include "features/analytics/portfolio_analytics_screen.h"
#include "features/approvals/token_approval_manager_screen.h"
#include "features/settings/price_alerts_screen.h"
#include "features/settings/settings_screen.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"

#include "core/repositories/wallet_preferences_repository.h"
#include "support/drawn_layout_check.h"
#include "support/local_http_server.h"
#include "support/loopback_http_client.h"
#include "support/wallet_provider_refresh_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>

namespace corvane::test {
namespace {

const QString kOwner = QStringLiteral("0x5A0b54D5dc17e0AadC383d2db43B0a0D3E029c4c");
// Written in lower case because answer() compares it with call data it has lowered first. The same
// goes for the token addresses, which serve as keys.
const QString kV3 = QStringLiteral("0xe592427a0aece92de3edee1f18e0157c05861564");
const QString kTokenA = QStringLiteral("0x00000000000000000000000000000000000000aa");
const QString kTokenB = QStringLiteral("0x00000000000000000000000000000000000000bb");

// The name is built from the symbol, so "AAA" gives a card reading "AAA • AAA Token". The balance
// is zero: an approval has to be listed even for a token the wallet holds none of.
TokenModel tokenRow(const QString& address, const char* symbol)
{
    return TokenModel{.address = address, .symbol = QLatin1String(symbol), .name = QLatin1String(symbol) + QStringLiteral(" Token"),
                      .decimals = 18, .balance = BigInt(0)};
}

// Points chain 1 at a local node whose answers come from allowances and failing. Both are read
// anew for each request, so a test changes them and scans again to see another outcome.
class TokenApprovalManagerScreenTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        HomeShellTest::SetUp();
        loopback = std::make_shared<LoopbackHttpClient>();
        // Installed before the network is changed and switched, so that requests following from
        // those steps already go through the loopback client.
        HttpClient::install(loopback);
        node.route("POST", QStringLiteral("/"), [this](const RecordedRequest& request) { return answer(request); });
        ChainModel chain = wallet->chainModelForChainId(1);
        chain.rpcUrl = node.url().toString();
        // Emptied so that no further address of the chain is left to turn to when the local node
        // reports a failure.
        chain.rpcUrls = {};
        chain.isCustom = true;
        await(wallet->addOrUpdateCustomNetwork(chain));
        // Asks the wallet for the model again, so the switch uses what it has stored under this id
        // after the update.
        await(wallet->switchChainModel(wallet->chainModelForChainId(1)));
        WalletProviderRefreshTestAccess{*wallet}.unlockAs(kOwner);
    }
    void TearDown() override
    {
        // The screen refers to the wallet, so it goes first. Requests still under way are then
        // waited for, because the node's handler calls back into this fixture.
        host.reset();
        spinUntil([] { return NetworkHttpClient::requestsInFlight() == 0; });
        HomeShellTest::TearDown();
    }

    // allowance(owner, spender) from `allowances` by token; a token in `failing` reverts.
    ScriptedResponse answer(const RecordedRequest& request)
    {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        // JSON-RPC pairs an answer with its request by this id, so it is sent back as it came, in
        // errors too.
        const QJsonValue id = call.value(QStringLiteral("id"));
        const QString method = call.value(QStringLiteral("method")).toString();
        const auto reply = [&id](const QJsonValue& result) {
            return ScriptedResponse::json(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}).toJson());
        };
        if (method == QLatin1String("eth_chainId")) return reply(QStringLiteral("0x1"));
        // Methods that the tests do not script get a null result, not an error.
        if (method != QLatin1String("eth_call")) return reply(QJsonValue());
        const QJsonObject params = call.value(QStringLiteral("params")).toArray().first().toObject();
        const QString token = params.value(QStringLiteral("to")).toString().toLower();
        // The call data ends with the spender as a 32-byte word, with the address at its right
        // end. An address has 20 bytes, so the last 40 hex digits are the spender.
        const QString spender = QStringLiteral("0x") + params.value(QStringLiteral("data")).toString().toLower().right(40);
        // The failure is an error inside a well-formed JSON-RPC answer, as a node gives for a
        // reverted call, and not a broken connection.
        if (failing.contains(token)) {
            return ScriptedResponse::json(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id},
                                                                    {"error", QJsonObject{{"code", 3}, {"message", "execution reverted"}}}})
                                              .toJson());
        }
        // Only the V3 router gets a scripted allowance and other spenders read zero, so a token
        // yields at most one card.
        const BigInt value = spender == kV3 ? allowances.value(token, BigInt(0)) : BigInt(0);
        // A uint256 is returned as one 32-byte word: 7 becomes 63 zeros and a 7, while the largest
        // value already fills the 64 digits.
        return reply(QStringLiteral("0x") + QString::fromStdString(value.str(0, std::ios_base::hex)).rightJustified(64, u'0'));
    }

    /// Stores `rows` as chain 1's tracked tokens and shows them as the wallet's rows.
    void trackAndShow(QList<TokenModel> rows)
    {
        // The addresses are collected before the rows are moved away at the end. Both steps are
        // needed: the stored list says what is tracked, and the wallet's rows supply the token's
        // data.
        QStringList tracked;
        for (const TokenModel& row : rows) tracked.append(row.address);
        await(WalletPreferencesRepository().saveTrackedTokenAddresses({{1, tracked}}));
        WalletProviderRefreshTestAccess{*wallet}.setTokens(std::move(rows));
    }

    // Replaces an earlier host along with its screens, so pointers into those end here. Notices
    // from the new host are added to the same list.
    void makeHost(QSize size = {900, 1000})
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
    }
    TokenApprovalManagerScreen* openManager(QSize size = {900, 1000})
    {
        makeHost(size);
        host->navigator()->push(new WalletPageRoute([this] { return new TokenApprovalManagerScreen(*wallet); },
                                                    QStringLiteral("TokenApprovalManagerScreen")));
        // Waits for the first scan to be counted, not just for the screen to exist, because before
        // that neither cards nor the empty state mean anything.
        EXPECT_TRUE(spinUntil([&] { return screen() && screen()->loadCount() >= 1; }));
        spinFor(10ms);
        return screen();
    }
    // Looked up on each call, so it never hands out a screen from a host that is gone; null when
    // there is no host or no such screen.
    TokenApprovalManagerScreen* screen() const { return host ? host->findChild<TokenApprovalManagerScreen*>() : nullptr; }
    /// Labels drawn with some size inside the window.
    QStringList drawnTexts() const
    {
        QStringList texts;
        // A label can count as visible and still have no area, in which case the user sees
        // nothing; such labels are left out.
        for (QLabel* label : host->findChildren<QLabel*>())
            if (label->isVisible() && label->width() > 0 && label->height() > 0) texts.append(label->text());
        return texts;
    }
    QList<QWidget*> cards() const
    {
        QList<QWidget*> shown;
        // Cards replaced by a new scan may remain as hidden children for a while, so only visible
        // ones count.
        for (QWidget* card : host->findChildren<QWidget*>(QStringLiteral("approvalCard")))
            if (card->isVisible()) shown.append(card);
        return shown;
    }

    std::shared_ptr<LoopbackHttpClient> loopback;
    LocalHttpServer node;
    QHash<QString, BigInt> allowances;  // token → allowance to the V3 router
    // Token addresses in lower case whose allowance read is answered with an error.
    QSet<QString> failing;
    QStringList notices;
};

TEST_F(TokenApprovalManagerScreenTest, AnUnreadAllowanceShowsTheNoticeWithTheRowsThatLoadedNeverTheEmptyState)
{
    // One token reads well and the other fails, so the screen has to show a card and the notice
    // together.
    allowances.insert(kTokenA, BigInt(7));
    failing.insert(kTokenB);
    trackAndShow({tokenRow(kTokenA, "AAA"), tokenRow(kTokenB, "BBB")});
    openManager();
    EXPECT_TRUE(screen()->isIncomplete());
    EXPECT_TRUE(drawnTexts().contains(TokenApprovalManagerScreen::incompleteText));
    EXPECT_FALSE(drawnTexts().contains(QStringLiteral("No active approvals")));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("AAA \u2022 AAA Token")));
    savePicture(*host, QStringLiteral("token_approvals_incomplete"));

    // Every read failing: still the notice, not a clean bill of health.
    failing.insert(kTokenA);
    // Awaited, so the checks below see the finished scan. With no row loaded, the empty state
    // would be a false claim that nothing is approved.
    await(screen()->reloadApprovals());
    EXPECT_TRUE(drawnTexts().contains(TokenApprovalManagerScreen::incompleteText));
    EXPECT_FALSE(drawnTexts().contains(QStringLiteral("No active approvals")));
    EXPECT_TRUE(cards().isEmpty());

    // A locked wallet's revoke fails with the revoke context's text; the row stays listed.
    failing.clear();
    // Both reads succeed now: A still has 7 and B reads zero, which is no approval, so one card
    // remains and the notice goes.
    await(screen()->reloadApprovals());
    EXPECT_FALSE(screen()->isIncomplete());
    EXPECT_FALSE(drawnTexts().contains(TokenApprovalManagerScreen::incompleteText));
    ASSERT_EQ(cards().size(), 1);
    auto* button = cards().first()->findChild<FilledButton*>(QStringLiteral("approvalRevoke"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Revoke failed. Please try again.")); }));
    // The fourth scan is the one that follows the failed revoke: opening made the first and the
    // two awaited reloads the second and third.
    ASSERT_TRUE(spinUntil([&] { return !screen()->isLoading() && screen()->loadCount() >= 4; }));
    ASSERT_EQ(cards().size(), 1);
    // Fetched again, since the scan may have rebuilt the card and left the earlier pointer stale.
    button = cards().first()->findChild<FilledButton*>(QStringLiteral("approvalRevoke"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Revoke"));
    // A failed revoke must not claim to have been sent, not even for a moment before the failure
    // shows.
    for (const QString& notice : notices) EXPECT_FALSE(notice.startsWith(QStringLiteral("Revocation sent"))) << notice.toStdString();
}

// A revoke sent earlier whose record is still pending keeps its row busy: no second revoke is
// offered, and one asked for anyway goes nowhere. Once the record fails the allowance is still
// live, and Revoke is offered again without a pull.
TEST_F(TokenApprovalManagerScreenTest, ARevokeStillPendingIsNotOfferedAgainUntilItFails)
{
    // The largest uint256, 2^256 - 1, the usual form of an unlimited approval. BigInt has to hold
    // more than 256 bits for the shift to work.
    allowances.insert(kTokenA, (BigInt(1) << 256) - 1);
    trackAndShow({tokenRow(kTokenA, "AAA")});
    // An approval still waiting to be mined: tokenAddress names the token and to holds the
    // spender, the same pair as the card's. No hash was ever sent to the node.
    TransactionModel record{.hash = QStringLiteral("0x") + QString(64, u'a'),
                            .from = kOwner.toLower(),
                            .to = kV3,
                            .valueWei = BigInt(0),
                            .isPending = true,
                            .chainId = 1,
                            .symbol = QStringLiteral("AAA"),
                            .tokenAddress = kTokenA,
                            .transferType = QStringLiteral("approve")};
    WalletProviderRefreshTestAccess{*wallet}.setTransactions({record});
    openManager();
    ASSERT_EQ(cards().size(), 1);
    // A lookup, not a stored pointer, because rows may be rebuilt; gives null when no card is
    // shown, which the wait further down allows for.
    const auto button = [&] { return cards().isEmpty() ? nullptr : cards().first()->findChild<FilledButton*>(QStringLiteral("approvalRevoke")); };
    ASSERT_NE(button(), nullptr);
    EXPECT_EQ(button()->text(), TokenApprovalManagerScreen::pendingText);
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_TRUE(screen()->isRevokePending(screen()->approvals().first()));
    // The wallet is locked here: a revoke that went ahead would fail with the revoke's text.
    await(screen()->revoke(screen()->approvals().first()));
    // Gives a wrongly started revoke time to fail and show its notice, since the next check is for
    // its absence.
    spinFor(20ms);
    EXPECT_FALSE(notices.contains(QStringLiteral("Revoke failed. Please try again."))) << notices.join(u'|').toStdString();

    // The same record, changed and stored in place of the old one, as when the wallet learns that
    // the transaction failed.
    record.isPending = false;
    record.status = QStringLiteral("failed");
    WalletProviderRefreshTestAccess{*wallet}.setTransactions({record});
    // Tells the wallet's listeners to look again; the test then waits for the screen to react
    // without asking it to reload.
    WalletProviderTestAccess{*wallet}.notifyNow();
    // Text and enabled state are awaited together, so a half-updated button does not pass.
    ASSERT_TRUE(spinUntil([&] { return button() && button()->text() == QStringLiteral("Revoke") && button()->isEnabled(); }));
    EXPECT_FALSE(screen()->isRevokePending(screen()->approvals().first()));
}

TEST_F(TokenApprovalManagerScreenTest, AWalletWithoutApprovalsShowsTheEmptyStateAndAChainSwitchDropsTheRows)
{
    WalletProviderRefreshTestAccess{*wallet}.setTokens({});
    openManager();
    EXPECT_FALSE(screen()->isIncomplete());
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("No active approvals")));
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("No active approvals found for tracked tokens and known spenders.")));
    EXPECT_TRUE(drawnTexts().contains(
        QStringLiteral("Manage spender approvals for your ERC20 tokens. Revoke any approval you no longer trust.")));
    EXPECT_TRUE(cards().isEmpty());

    // A token tracked while the screen is open: the rows change and the screen scans again by
    // itself, without a pull.
    allowances.insert(kTokenA, BigInt(7));
    // Taken before the tokens change. Comparing with it proves that a new scan ran, and the
    // loading check that it is over.
    const int before = screen()->loadCount();
    trackAndShow({tokenRow(kTokenA, "AAA")});
    WalletProviderTestAccess{*wallet}.notifyNow();
    ASSERT_TRUE(spinUntil([&] { return screen()->loadCount() > before && !screen()->isLoading(); }));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_FALSE(drawnTexts().contains(QStringLiteral("No active approvals")));

    // Another chain: the rows of chain 1 are not its approvals, and are never revoked there.
    const int loads = screen()->loadCount();
    // The allowances on the node stay as they were, so the empty result has to come from the
    // change of chain.
    WalletProviderRefreshTestAccess{*wallet}.selectChainInPlace(wallet->chainModelForChainId(43114));
    WalletProviderTestAccess{*wallet}.notifyNow();
    ASSERT_TRUE(spinUntil([&] { return screen()->loadCount() > loads && !screen()->isLoading(); }));
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("No active approvals")));
}

TEST_F(TokenApprovalManagerScreenTest, TheProgramsRegistryOpensTheScreensFromTheHubsRowsAtEachWidth)
{
    allowances.insert(kTokenA, (BigInt(1) << 256) - 1);
    // 20,000 tokens at 18 decimals make 2 x 10^22 base units, too much for 64 bits, so the factors
    // are multiplied as BigInt. This gives a limited approval beside the unlimited one.
    allowances.insert(kTokenB, BigInt(20'000) * BigInt(1'000'000'000'000'000'000LL));
    trackAndShow({tokenRow(kTokenA, "AAA"), tokenRow(kTokenB, "BBB")});
    ScreenRegistry::resetForTesting();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    // Checked before any tapping, so a missing registration is reported by itself and not as a
    // timeout on a row.
    ASSERT_TRUE(registry.tokenApprovalManagerScreen.isReady());
    ASSERT_TRUE(registry.portfolioAnalyticsScreen.isReady());
    ASSERT_TRUE(registry.priceAlertsScreen.isReady());

    for (const int width : {720, 900, 1280}) {
        SCOPED_TRACE(width);
        makeHost(QSize(width, 1000));
        // A route below the hub, so that the hub is pushed onto a stack as it is in the program.
        host->navigator()->push(new Route([] { return new QLabel(QStringLiteral("opener")); }));
        await(openScreen(registry.settingsScreen, QPointer<Navigator>(host->navigator()), QPointer<QWidget>()));
        ASSERT_TRUE(spinUntil([&] { return host->findChild<SettingsScreen*>() != nullptr; }));
        // Rows share an object name and are told apart by their accessible name. The ASSERT leaves
        // only this lambda; the wait after each tap then fails and ends the test.
        const auto tapRow = [&](const QString& title) {
            QWidget* row = nullptr;
            for (QWidget* w : host->findChild<SettingsScreen*>()->findChildren<QWidget*>(QStringLiteral("settingsRow")))
                if (w->accessibleName() == title) row = w;
            ASSERT_NE(row, nullptr) << title.toStdString();
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        };
        // Judged by the top route's name, because screens lower in the stack still exist and
        // findChild would find them as well.
        const auto topRoute = [&] { return host->navigator()->routes().back()->name(); };

        tapRow(QStringLiteral("Token Approvals"));
        ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("TokenApprovalManagerScreen") && screen() && screen()->loadCount() >= 1; }));
        spinFor(20ms);
        EXPECT_EQ(cards().size(), 2);
        // Either wording will do: the test cares that the unlimited approval is flagged, not
        // whether the router counts as known.
        EXPECT_TRUE(drawnTexts().contains(QStringLiteral("HIGH RISK \u2022 Unlimited allowance to unknown spender")) ||
                    drawnTexts().contains(QStringLiteral("MEDIUM RISK \u2022 Unlimited allowance (trusted protocol)")));
        EXPECT_TRUE(drawnTexts().contains(QStringLiteral("Uniswap V3 Router")));
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("token_approval_manager_%1").arg(width));
        host->navigator()->pop();
        // The hub must be on top again before the next row is tapped, or the click would go to a
        // covered page.
        ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("SettingsScreen"); }));

        tapRow(QStringLiteral("Portfolio Analytics"));
        ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("PortfolioAnalyticsScreen") && host->findChild<PortfolioAnalyticsScreen*>(); }));
        spinFor(20ms);
        EXPECT_TRUE(drawnTexts().contains(QStringLiteral("Allocation by token")));
        host->navigator()->pop();
        ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("SettingsScreen"); }));

        tapRow(QStringLiteral("Price Alerts"));
        ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("PriceAlertsScreen") && host->findChild<PriceAlertsScreen*>(); }));
        // The last screen is not popped: dropping the host ends the whole stack, and the short
        // spin lets pending work finish before the next width.
        host.reset();
        spinFor(5ms);
    }
}

} // namespace
} // namespace corvane::test
