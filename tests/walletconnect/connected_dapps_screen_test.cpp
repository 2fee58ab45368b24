// The connected-dApps page over the browser's real stores in the memory preferences and the
// WalletConnect state with the scripted client: its rows and labels, single and whole-site
// revocation, idle sites, the WalletConnect section and the empty state's way out.
#include "core/dapp_session_service.h"
#include "core/solana/solana_dapp_session_service.h"
#include "features/settings/connected_dapps_screen.h"
#include "screens/screen_registry.h"
#include "ui_kit/snack_bar_host.h"
#include "wallet_connect_screen_fixture.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The two rule tests call the page's static and item functions directly with made-up visits and
// fixed times, so they need no window. The fixture tests fill the dApp stores first, then open the
// page, tap its buttons and wait for a notice or a new load before reading the rows. The stores
// must be filled before the page opens, because the helper returns only after the first load.
// Clock, window and provider come from the shared WalletConnect fixture.
DappSessionModel visit(const QString& host, qint64 at, const QString& title = {})
{
    DappSessionModel model;
    model.host = host;
    model.url = QStringLiteral("https://") + host + u'/';
    model.title = title;
    model.lastVisitedAt = at;
    return model;
}

TEST(ConnectedDappsRules, RowsJoinVisitsAndGrantsPerHost)
{
    // Times here are milliseconds. The old visit lies 31 x 86,400,000 = 2,678,400,000 ms back,
    // which is past the idle limit, while the new one is a second old.
    const qint64 nowMs = 1'800'000'000'000;
    const QList<DappSessionModel> visits{visit(QStringLiteral("old.example"), nowMs - 31LL * 86'400'000, QStringLiteral(" Old ")),
                                         visit(QStringLiteral("new.example"), nowMs - 1000)};
    // One host under two schemes, each with another permission, so a join by bare host would show
    // up as a merged row.
    const QMap<QString, QSet<QString>> evm{{QStringLiteral("https://grant.example"), {QStringLiteral("eth_accounts")}},
                                           {QStringLiteral("http://grant.example"), {QStringLiteral("personal_sign")}}};
    const QMap<QString, QSet<QString>> sol{{QStringLiteral("https://new.example"), {QStringLiteral("sign_transaction")}}};
    const QList<HostPermissionItem> items = ConnectedDappsScreen::buildItems(visits, evm, sol);
    // Two visits, two EVM origins and one Solana origin make five inputs but four rows, because
    // the Solana grant falls on the origin of the visit to new.example.
    ASSERT_EQ(items.size(), 4);
    // Rows are origins, sorted: http and https of one host are two sites.
    EXPECT_EQ(items.at(0).host, QStringLiteral("http://grant.example"));
    EXPECT_EQ(items.at(0).evmPermissions, QSet<QString>{QStringLiteral("personal_sign")});
    EXPECT_EQ(items.at(1).host, QStringLiteral("https://grant.example"));
    // isInactive takes microseconds, hence the factor 1000, although lastVisitedAt is kept in
    // milliseconds. Passing nowMs as it is would put "now" far before each visit.
    EXPECT_FALSE(items.at(1).isInactive(nowMs * 1000)) << "a site without a visit is never idle";
    // With no visit there is no page title, so the origin itself serves as the title.
    EXPECT_EQ(items.at(1).displayTitle(), QStringLiteral("https://grant.example"));
    EXPECT_EQ(items.at(1).permissionSummary(), QStringLiteral("Read-only / limited access"));
    EXPECT_EQ(items.at(2).host, QStringLiteral("https://new.example")) << "a visit joins the grants of its origin";
    EXPECT_EQ(items.at(2).permissionSummary(), QStringLiteral("Can sign transactions"));
    // The blanks around the stored title are trimmed for display.
    EXPECT_EQ(items.at(3).displayTitle(), QStringLiteral("Old"));
    EXPECT_TRUE(items.at(3).isInactive(nowMs * 1000));
    EXPECT_EQ(items.at(3).permissionSummary(), QStringLiteral("No active permissions"));

    // Transactions outrank messages, and messages outrank plain access. The cases fill the EVM
    // set, the Solana set and then both, because the summary has to look at the two together.
    const struct {
        QStringList evm;
        QStringList sol;
        const char* summary;
    } summaries[] = {{{QStringLiteral("eth_sendTransaction")}, {}, "Can sign transactions"},
                     {{}, {QStringLiteral("sign_message")}, "Can sign messages only"},
                     {{QStringLiteral("eth_accounts")}, {QStringLiteral("solana_connect")}, "Read-only / limited access"}};
    for (const auto& c : summaries) {
        HostPermissionItem item;
        item.evmPermissions = QSet<QString>(c.evm.begin(), c.evm.end());
        item.solanaPermissions = QSet<QString>(c.sol.begin(), c.sol.end());
        EXPECT_EQ(item.permissionSummary(), QLatin1String(c.summary));
    }
}

TEST(ConnectedDappsRules, LastVisitLabels)
{
    // Noon leaves twelve hours on either side, so an hour's daylight-saving shift between the
    // dates cannot move a label to the neighbouring day.
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0), Qt::LocalTime);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // One age per unit, then the switch to dates. Ten days before 17 December is 7 December of the
    // same year, so no year is shown, but the blank before it stays and is part of the expected
    // text. 400 days back is 365 + 35, which gives 12 November 2025, and there the year appears.
    const struct {
        qint64 ago;
        QString label;
    } cases[] = {
        {45'000, QStringLiteral("Last active just now")},
        {59 * 60'000, QStringLiteral("Last active 59m ago")},
        {5 * 3'600'000, QStringLiteral("Last active 5h ago")},
        {3 * 86'400'000LL, QStringLiteral("Last active 3d ago")},
        {10 * 86'400'000LL, QStringLiteral("Last active 7 Dec ")},
        {400 * 86'400'000LL, QStringLiteral("Last active 12 Nov 2025")},
    };
    for (const auto& c : cases) {
        HostPermissionItem item;
        item.host = QStringLiteral("a.example");
        item.visit = visit(item.host, nowMs - c.ago);
        EXPECT_EQ(item.lastVisitedLabel(now), c.label) << c.ago;
    }
    HostPermissionItem never;
    // A visit time of zero means no known visit: there is no label at all, rather than a date in
    // 1970.
    never.visit = visit(QStringLiteral("a.example"), 0);
    EXPECT_FALSE(never.lastVisitedLabel(now));
    // Months count from 1, and a number outside 1 to 12 is clamped to the nearest end instead of
    // reading past the table.
    EXPECT_EQ(ConnectedDappsScreen::monthAbbr(0), QStringLiteral("Jan"));
    EXPECT_EQ(ConnectedDappsScreen::monthAbbr(13), QStringLiteral("Dec"));
}

// Adds the two permission services to the WalletConnect fixture. The page is not handed these
// objects, yet it shows what they wrote, so tests can arrange and check state through them without
// touching the page.
class ConnectedDappsScreenTest : public WalletConnectScreenTest {
protected:
    ConnectedDappsScreen* openPage()
    {
        // The route's builder returns this same object, so the pointer handed to the test is the
        // page on show.
        auto* page = new ConnectedDappsScreen(provider.get());
        host->navigator()->push(new Route([page] { return page; }));
        QApplication::processEvents();
        // An EXPECT and not an ASSERT, because ASSERT macros return without a value and this
        // helper has to return the page.
        EXPECT_TRUE(spinUntil([&] { return !page->isLoading(); }));
        return page;
    }
    // Stays empty until a test connects it to the snack bar's signal.
    QStringList notices;
    DappSessionService sessions;
    SolanaDappSessionService solana;
};

TEST_F(ConnectedDappsScreenTest, OneGrantOrAWholeSiteIsRevokedAndIdleSitesGoTogether)
{
    // Two sites last visited 31 days ago, one today.
    await(sessions.saveVisit(1, QStringLiteral("Idle one"), QStringLiteral("https://idle1.example/")));
    await(sessions.saveVisit(1, QStringLiteral("Idle two"), QStringLiteral("https://idle2.example/")));
    // The clock moves between the saves, since each visit is stamped when it is saved. Moved after
    // the third save, it would make the fresh site idle too.
    clock->advance(31LL * 86'400'000);
    await(sessions.saveVisit(1, QStringLiteral("Fresh"), QStringLiteral("https://fresh.example/")));
    // Two grants on one site, so that revoking one leaves another whose survival can be checked.
    await(solana.setPermission(true, QStringLiteral("https://fresh.example"), QStringLiteral("sign_message")));
    await(solana.setPermission(true, QStringLiteral("https://fresh.example"), QStringLiteral("solana_connect")));
    await(sessions.setPermission(true, QStringLiteral("grant.example"), QStringLiteral("eth_accounts")));
    QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices << m; });

    ConnectedDappsScreen* page = openPage();
    // Three visited sites plus one that has a grant but no visit.
    ASSERT_EQ(page->items().size(), 4);
    // The list has faded in before it is pictured.
    QWidget* sites = host->findChild<QWidget*>(QStringLiteral("dappsSites"));
    // The fade is a graphics effect on the parent widget, and its removal marks the end of the
    // fade.
    ASSERT_TRUE(spinUntil([&] { return !sites->parentWidget()->graphicsEffect(); }));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 900);
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("connected_dapps_%1").arg(width));
    }
    host->resize(900, 900);

    // The Solana chip of one grant removes that grant only.
    QWidget* chip = nullptr;
    // The chips share one object name, so the text has to pick the right one.
    for (auto* candidate : host->findChildren<Pressable*>(QStringLiteral("dappPermissionChip")))
        if (candidate->text() == QStringLiteral("SOL · sign_message")) chip = candidate;
    tap(chip);
    // The revocation is still running when the tap returns. The notice tells that it is done, and
    // only then is the store read.
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices.last(), QStringLiteral("Revoked SOL permission \"sign_message\" for https://fresh.example"));
    const auto left = await(solana.loadAllowedPermissionsByHost());
    EXPECT_EQ(left.value(QStringLiteral("https://fresh.example")), QSet<QString>{QStringLiteral("solana_connect")});

    // Both idle sites in one go, one notice, one reload.
    const int loads = page->loadCount();
    tap(find("dappsDisconnectInactive"));
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.last(), QStringLiteral("Disconnected 2 inactive dApp connection(s)"));
    ASSERT_TRUE(spinUntil([&] { return page->loadCount() == loads + 1; }));
    QStringList hosts;
    for (const HostPermissionItem& item : page->items()) hosts << item.host;
    // The fresh site was visited too recently to be idle, and the granted one has no visit to be
    // judged by, so both stay.
    EXPECT_EQ(hosts, QStringList({QStringLiteral("https://fresh.example"), QStringLiteral("https://grant.example")}));
    // Without idle sites the button is gone, not just disabled.
    EXPECT_FALSE(find("dappsDisconnectInactive"));

    // Revoking the last grant of a site without a visit drops its row.
    await(page->revokePermissions(QStringLiteral("https://grant.example")));
    hosts.clear();
    for (const HostPermissionItem& item : page->items()) hosts << item.host;
    // The fresh site keeps its row, because a visit and a remaining grant both still hold it.
    EXPECT_EQ(hosts, QStringList({QStringLiteral("https://fresh.example")}));
    EXPECT_EQ(notices.last(), QStringLiteral("Permissions revoked for https://grant.example"));
}

TEST_F(ConnectedDappsScreenTest, WalletConnectSessionsStandWithoutSitesAndTheEmptyStateOpensPairing)
{
    // Session expiry is in seconds, unlike the visit times: 7 x 86,400 = 604,800 seconds ahead, so
    // the session is live. The list has to be set before the provider's init, which takes it over.
    initialSessions = {wcSession(QStringLiteral("t1"), nowSeconds() + 7 * 86'400, QStringLiteral(""))};
    await(provider->init(walletState.get()));
    ASSERT_EQ(provider->sessionSnapshots().size(), 1);
    ConnectedDappsScreen* page = openPage();
    EXPECT_TRUE(drawn(find("dappsWalletConnectSection")));
    EXPECT_FALSE(find("dappsEmptyState"));
    EXPECT_EQ(text("dappWalletConnectTitle"), QStringLiteral("https://dapp.example")) << "a blank name shows the url";

    tap(find("dappWalletConnectDisconnect"));
    ASSERT_TRUE(spinUntil([&] { return provider->sessionSnapshots().isEmpty(); }));
    // Waits for the fade to end as well as for the first drawing, or the pictures below would
    // catch a half-transparent page.
    ASSERT_TRUE(spinUntil([&] { return drawn(find("dappsEmptyState")) && !find("dappsEmptyState")->graphicsEffect(); }));
    EXPECT_FALSE(find("dappsWalletConnectSection"));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 900);
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("connected_dapps_empty_%1").arg(width));
    }

    // The registry is one object for the whole process, so a screen registered elsewhere is
    // cleared first. It is cleared again at the end, because the builder below captures a local by
    // reference and must not outlive this test.
    ScreenRegistry::resetForTesting();
    // The outer optional tells whether the screen was opened at all, the inner one whether a URI
    // came with it.
    std::optional<std::pair<std::optional<QString>, bool>> opened;
    ScreenRegistry::instance().walletConnectScreen.registerScreen([&](std::optional<QString> uri, bool autoConnect) {
        opened = {uri, autoConnect};
        return new QLabel(QStringLiteral("pairing"));
    });
    auto* empty = find("dappsEmptyState");
    tap(empty->findChild<FilledButton*>());
    ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(opened->first);
    EXPECT_FALSE(opened->second);
    ScreenRegistry::resetForTesting();
    (void)page;
}

} // namespace
} // namespace corvane::test
