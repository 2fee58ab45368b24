#include "gallery_walker.h"

#include "features/redesign/corvane_redesign_shell.h"
#include "screens/import_wallet_screen.h"
#include "screens/onboarding_widgets.h"
#include "screens/screen_registry.h"
#include "screens/unavailable_screen_page.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "support/drawn_layout_check.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QScrollArea>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>

namespace corvane::gallery {

namespace {

using namespace std::chrono_literals;

const QString kPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

/// A failed step: the walk cannot go on.
struct WalkStopped {
    QString reason;
};

QCoro::Task<void> pause(std::chrono::milliseconds duration)
{
    auto sleep = QCoro::sleepFor(duration);
    co_await std::move(sleep);
}

QCoro::Task<bool> until(std::function<bool()> condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count()) co_return false;
        auto step = pause(20ms);
        co_await std::move(step);
    }
    co_return true;
}

bool shownIn(const QWidget* w, const QWidget* root) { return w && w->isVisibleTo(root) && w->isVisible(); }

template <typename T = QWidget>
T* shown(QWidget* root, const QString& name = {})
{
    if (!root) return nullptr;
    for (T* w : root->findChildren<T*>(name)) {
        if (shownIn(w, root)) return w;
    }
    return nullptr;
}

template <typename T = QWidget>
QList<T*> allShown(QWidget* root, const QString& name = {})
{
    QList<T*> out;
    if (!root) return out;
    for (T* w : root->findChildren<T*>(name)) {
        if (shownIn(w, root)) out.append(w);
    }
    return out;
}

QString fileName(QString text)
{
    text = text.toLower();
    QString out;
    for (QChar c : text) out.append(c.isLetterOrNumber() ? c : u'_');
    return out;
}

class Walker {
public:
    Walker() : m_dir(qEnvironmentVariable("CORVANE_GALLERY_DIR")) { QDir().mkpath(m_dir); }

    QCoro::Task<void> run()
    {
        QString outcome = QStringLiteral("ok");
        try {
            auto walk = walkAll();
            co_await std::move(walk);
        } catch (const WalkStopped& stopped) {
            outcome = stopped.reason;
        }
        write(QStringLiteral("findings.txt"), m_findings);
        write(QStringLiteral("visited.txt"), m_visited);
        write(QStringLiteral("unavailable.txt"), m_unavailable);
        write(QStringLiteral("done.txt"), {outcome});
        QCoreApplication::exit(0);
    }

private:
    void write(const QString& name, const QStringList& lines) const
    {
        QFile f(m_dir + u'/' + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        for (const QString& line : lines) f.write(line.toUtf8() + '\n');
    }

    Navigator* navigator() const { return Navigator::root(); }
    QString topName() const
    {
        Navigator* n = navigator();
        return n && n->currentRoute() ? n->currentRoute()->name() : QString();
    }

    QCoro::Task<void> need(std::function<bool()> condition, QString what, std::chrono::milliseconds timeout = 20s)
    {
        auto wait = until(std::move(condition), timeout);
        const bool held = co_await std::move(wait);
        if (!held) throw WalkStopped{QStringLiteral("gave up waiting for ") + what};
    }

    void tap(QWidget* w)
    {
        if (!w) return;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    /// Lets queued layouts, deferred deletions and the repaint run out.
    QCoro::Task<void> settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            auto step = pause(40ms);
            co_await std::move(step);
        }
        if (Navigator* n = navigator(); n && n->isTransitioning()) n->finishTransition();
    }

    /// The page as it is now at every window size: a picture each, and what is wrong with it.
    QCoro::Task<void> capture(QString page)
    {
        m_visited.append(page);
        const QList<QSize> sizes{{1280, 780}, {960, 780}, {720, 780}, m_window->minimumSize()};
        for (const QSize& size : sizes) {
            m_window->resize(size);
            auto resized = until([this, size] { return m_window->size() == size; }, 3s);
            co_await std::move(resized);
            auto quiet = settle();
            co_await std::move(quiet);
            // A change that landed during the last pause (the connectivity notice, say) has its
            // layout pass still queued; the window runs it before it paints, so the judge does too.
            for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QString sizeName = QString::number(size.width()) + u'x' + QString::number(size.height());
            QImage picture;
            if (QScreen* screen = m_window->screen()) picture = screen->grabWindow(m_window->winId()).toImage();
            if (picture.isNull()) picture = m_window->grab().toImage();
            picture.save(m_dir + u'/' + fileName(page) + u'_' + sizeName + QStringLiteral(".png"), "PNG", 60);
            for (const test::DrawnFinding& f : test::drawnLayoutFindings(m_window)) {
                m_findings.append(page + u' ' + sizeName + QStringLiteral(": ") + f.toString());
            }
        }
    }

    /// Whether the top page is the fallback view of a screen that could not be built.
    bool topIsFallback() const
    {
        Navigator* n = navigator();
        QWidget* page = n && n->currentRoute() ? n->currentRoute()->page() : nullptr;
        if (!page) return true;
        return qobject_cast<FailedViewFallback*>(page) || page->findChild<FailedViewFallback*>() ||
               qobject_cast<UnavailableScreenPage*>(page) || page->findChild<UnavailableScreenPage*>();
    }

    /// Taps `w`, pictures what it opened on the navigator and goes back.
    QCoro::Task<void> openAndReturn(QWidget* w, QString page)
    {
        Navigator* n = navigator();
        if (!w || !n) co_return;
        const int depth = n->depth();
        tap(w);
        auto opened = until([n, depth] { return n->depth() > depth; }, 4s);
        const bool pushed = co_await std::move(opened);
        if (!pushed) {
            // A sheet, a dialog or a snack bar instead of a page.
            auto wait = pause(300ms);
            co_await std::move(wait);
            auto pic = capture(page);
            co_await std::move(pic);
            closeOverlays();
            co_return;
        }
        auto built = settle();
        co_await std::move(built);
        m_reached.insert(topName());
        // Only a screen of this build counts: the others show the fallback by design.
        if (topIsFallback()) {
            m_unavailable.append((m_registered.contains(topName()) ? QStringLiteral("screen ") : QStringLiteral("not built ")) +
                                 topName() + QStringLiteral(" from ") + page);
        }
        auto pic = capture(page + QStringLiteral(" (") + topName() + u')');
        co_await std::move(pic);
        closeOverlays();
        while (n->depth() > depth && n->pop()) {
        }
        auto back = until([n, depth] { return n->depth() <= depth && !n->isTransitioning(); }, 4s);
        co_await std::move(back);
        auto quiet = settle();
        co_await std::move(quiet);
    }

    void closeOverlays()
    {
        // Escape closes a sheet or a dialog that lets itself be closed.
        for (int i = 0; i < 3; ++i) QTest::keyClick(m_window, Qt::Key_Escape);
    }

    QCoro::Task<void> walkAll()
    {
        auto found = need([this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* main = qobject_cast<QMainWindow*>(w); main && main->isVisible()) {
                    m_window = main;
                    return true;
                }
            }
            return false;
        }, QStringLiteral("the main window"), 60s);
        co_await std::move(found);
        m_reached.insert(ScreenRegistry::instance().adminConfigGate.name());
        for (const Target& target : targets()) {
            if (target.registered) m_registered.insert(target.name);
        }

        // Onboarding, as a first run meets it: the tour, the chooser, the import.
        auto start = need([this] { return shown(m_window, QStringLiteral("tourSkip")) || shown(m_window, QStringLiteral("importWalletButton")); },
                          QStringLiteral("the tour or the chooser"), 60s);
        co_await std::move(start);
        if (QWidget* skip = shown(m_window, QStringLiteral("tourSkip"))) {
            m_reached.insert(ScreenRegistry::instance().onboardingTourScreen.name());
            auto pic = capture(QStringLiteral("onboarding tour"));
            co_await std::move(pic);
            tap(shown(m_window, QStringLiteral("tourSkip")));
            static_cast<void>(skip);
        }
        auto chooser = need([this] { return shown(m_window, QStringLiteral("importWalletButton")) != nullptr; },
                            QStringLiteral("the onboarding chooser"));
        co_await std::move(chooser);
        auto settled = settle();
        co_await std::move(settled);
        m_reached.insert(ScreenRegistry::instance().onboardScreen.name());
        auto chooserPic = capture(QStringLiteral("onboarding chooser"));
        co_await std::move(chooserPic);

        tap(shown(m_window, QStringLiteral("importWalletButton")));
        auto importShown = need([this] { return shown<ImportWalletScreen>(m_window) != nullptr; }, QStringLiteral("the import screen"));
        co_await std::move(importShown);
        auto importSettled = settle();
        co_await std::move(importSettled);
        m_reached.insert(ScreenRegistry::instance().importWalletScreen.name());
        auto importPic = capture(QStringLiteral("import wallet"));
        co_await std::move(importPic);
        ImportWalletScreen* import = shown<ImportWalletScreen>(m_window);
        import->seedField()->setFocus();
        QTest::keyClicks(import->seedField(), kPhrase);
        auto typed = pause(100ms);
        co_await std::move(typed);
        auto filledPic = capture(QStringLiteral("import wallet filled"));
        co_await std::move(filledPic);
        tap(import->submitButton());
        auto home = need([this] { return shown<CorvaneRedesignShell>(m_window) != nullptr; }, QStringLiteral("the home shell"), 60s);
        co_await std::move(home);
        m_reached.insert(ScreenRegistry::instance().appShell.name());
        m_reached.insert(ScreenRegistry::instance().homeShell.name());
        auto homeSettled = pause(1500ms);
        co_await std::move(homeSettled);

        auto tabs = walkTabs();
        co_await std::move(tabs);
        auto discover = walkDiscover();
        co_await std::move(discover);
        auto settings = walkSettings();
        co_await std::move(settings);
        auto screens = walkRegistry();
        co_await std::move(screens);
    }

    CorvaneRedesignShell* shell() const { return shown<CorvaneRedesignShell>(m_window); }

    QCoro::Task<void> selectTab(QString id)
    {
        CorvaneRedesignShell* s = shell();
        if (!s) throw WalkStopped{QStringLiteral("the home shell went away")};
        QWidget* item = shown(s, QStringLiteral("bottomItem_") + id);
        if (!item) throw WalkStopped{QStringLiteral("no bottom-bar item ") + id};
        tap(item);
        auto selected = need([s, id] { return s->activeTab() == id; }, QStringLiteral("the tab ") + id, 5s);
        co_await std::move(selected);
        auto quiet = settle();
        co_await std::move(quiet);
    }

    QCoro::Task<void> walkTabs()
    {
        for (const QString& id : {QStringLiteral("home"), QStringLiteral("activity"), QStringLiteral("swap"),
                                  QStringLiteral("discover"), QStringLiteral("insights"), QStringLiteral("settings")}) {
            auto select = selectTab(id);
            co_await std::move(select);
            auto built = pause(300ms);
            co_await std::move(built);
            auto pic = capture(QStringLiteral("tab ") + id);
            co_await std::move(pic);
        }
        m_reached.insert(ScreenRegistry::instance().historyScreen.name());
    }

    QCoro::Task<void> walkDiscover()
    {
        auto select = selectTab(QStringLiteral("discover"));
        co_await std::move(select);
        for (const QString& segment :
             {QStringLiteral("tokens"), QStringLiteral("nfts"), QStringLiteral("dapps"), QStringLiteral("watchlist")}) {
            tap(shown(shell(), QStringLiteral("discoverSegment_") + segment));
            auto built = settle();
            co_await std::move(built);
            auto pic = capture(QStringLiteral("discover ") + segment);
            co_await std::move(pic);
            if (segment == QLatin1String("tokens")) {
                auto row = openAndReturn(shown(shell(), QStringLiteral("discoverAssetRow")), QStringLiteral("discover asset row"));
                co_await std::move(row);
                // A row without a token of its own opens the asset overlay over the tab.
                if (shell() && shell()->activeScreen() == QLatin1String("asset")) {
                    auto overlay = capture(QStringLiteral("discover asset overlay"));
                    co_await std::move(overlay);
                    shell()->backToTab();
                }
            }
            if (segment == QLatin1String("nfts")) {
                auto full = openAndReturn(shown(shell(), QStringLiteral("discoverOpenFull")), QStringLiteral("discover nfts full"));
                co_await std::move(full);
            }
        }
        tap(shown(shell(), QStringLiteral("discoverSegment_tokens")));
        auto quiet = settle();
        co_await std::move(quiet);
        auto insights = openAndReturn(shown(shell(), QStringLiteral("discoverInsightsCard")), QStringLiteral("discover insights"));
        co_await std::move(insights);
        if (shell() && shell()->activeScreen() == QLatin1String("insights")) shell()->backToTab();
        for (const QString& hero : {QStringLiteral("discoverHeroBridge"), QStringLiteral("discoverHeroLaunchpad")}) {
            auto open = openAndReturn(shown(shell(), hero), QStringLiteral("discover ") + hero);
            co_await std::move(open);
        }
    }

    QCoro::Task<void> walkSettings()
    {
        auto select = selectTab(QStringLiteral("settings"));
        co_await std::move(select);
        QStringList titles;
        for (QAbstractButton* row : allShown<QAbstractButton>(shell(), QStringLiteral("settingsRow"))) {
            titles.append(row->accessibleName());
        }
        if (titles.isEmpty()) throw WalkStopped{QStringLiteral("no Settings rows")};
        for (const QString& title : titles) {
            QAbstractButton* row = nullptr;
            for (QAbstractButton* b : allShown<QAbstractButton>(shell(), QStringLiteral("settingsRow"))) {
                if (b->accessibleName() == title) row = b;
            }
            if (!row) continue;
            // The row is brought into the view first, as a user scrolls to it.
            if (auto* scroll = shell()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"))) scroll->ensureWidgetVisible(row, 0, 80);
            auto open = openAndReturn(row, QStringLiteral("settings ") + title);
            co_await std::move(open);
        }
        for (const QString& control : {QStringLiteral("settingsManageChip"), QStringLiteral("viewTaxReports")}) {
            auto open = openAndReturn(shown(shell(), control), QStringLiteral("settings ") + control);
            co_await std::move(open);
        }
        // The remove question, answered "Cancel".
        if (QWidget* remove = shown(shell(), QStringLiteral("settingsRemoveWallet"))) {
            if (auto* scroll = shell()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"))) scroll->ensureWidgetVisible(remove);
            tap(remove);
            auto dialog = until([this] { return shown(m_window, QStringLiteral("removeWalletCancel")) != nullptr; }, 4s);
            const bool asked = co_await std::move(dialog);
            if (asked) {
                auto pic = capture(QStringLiteral("settings remove wallet question"));
                co_await std::move(pic);
                tap(shown(m_window, QStringLiteral("removeWalletCancel")));
                auto closed = until([this] { return shown(m_window, QStringLiteral("removeWalletCancel")) == nullptr; }, 4s);
                co_await std::move(closed);
            }
        }
    }

    struct Target {
        QString name;
        bool registered;
        Route::Builder page;
    };

    /// The registry's screens that a page route can show, each with arguments to show.
    static QList<Target> targets()
    {
        const ScreenRegistry& r = ScreenRegistry::instance();
        WalletProvider* wallet = ProviderGraph::mounted() ? &ProviderGraph::mounted()->walletProvider() : nullptr;
        TokenModel token;
        if (wallet && !wallet->visibleTokenAssets().isEmpty()) token = wallet->visibleTokenAssets().first();
        else token = TokenModel{.address = QStringLiteral("0x0000000000000000000000000000000000000000"), .symbol = QStringLiteral("ETH"),
                                .name = QStringLiteral("Ethereum"), .decimals = 18};
        TransactionModel transaction;
        transaction.hash = QStringLiteral("0x") + QString(64, u'a');
        transaction.from = wallet && wallet->address() ? *wallet->address() : QString();
        transaction.to = QStringLiteral("0x000000000000000000000000000000000000dEaD");
        transaction.status = QStringLiteral("confirmed");
        NftModel nft;
        nft.tokenAddress = QStringLiteral("0x0000000000000000000000000000000000000b0b");
        nft.tokenId = QStringLiteral("1");
        nft.name = QStringLiteral("Gallery Piece #1");
        nft.collectionName = QStringLiteral("Gallery");

        return {
            {r.unifiedSendWizardScreen.name(), r.unifiedSendWizardScreen.isRegistered(),
             r.unifiedSendWizardScreen.pageBuilder(std::nullopt, false)},
            {r.sendScreen.name(), r.sendScreen.isRegistered(), r.sendScreen.pageBuilder(false, std::nullopt)},
            {r.historyScreen.name(), r.historyScreen.isRegistered(), r.historyScreen.pageBuilder()},
            {r.transactionDetailScreen.name(), r.transactionDetailScreen.isRegistered(), r.transactionDetailScreen.pageBuilder(transaction)},
            {r.tokenDetailScreen.name(), r.tokenDetailScreen.isRegistered(), r.tokenDetailScreen.pageBuilder(token)},
            {r.tokenManagementScreen.name(), r.tokenManagementScreen.isRegistered(), r.tokenManagementScreen.pageBuilder(false)},
            {r.receiveScreen.name(), r.receiveScreen.isRegistered(), r.receiveScreen.pageBuilder()},
            {r.qrScannerScreen.name(), r.qrScannerScreen.isRegistered(), r.qrScannerScreen.pageBuilder()},
            {r.contactsScreen.name(), r.contactsScreen.isRegistered(), r.contactsScreen.pageBuilder(false, std::nullopt)},
            {r.nftScreen.name(), r.nftScreen.isRegistered(), r.nftScreen.pageBuilder()},
            {r.nftDetailScreen.name(), r.nftDetailScreen.isRegistered(), r.nftDetailScreen.pageBuilder(nft)},
            {r.bitcoinWalletScreen.name(), r.bitcoinWalletScreen.isRegistered(), r.bitcoinWalletScreen.pageBuilder()},
            {r.tronWalletScreen.name(), r.tronWalletScreen.isRegistered(), r.tronWalletScreen.pageBuilder()},
            {r.solanaWalletScreen.name(), r.solanaWalletScreen.isRegistered(), r.solanaWalletScreen.pageBuilder()},
            {r.solanaStakingScreen.name(), r.solanaStakingScreen.isRegistered(), r.solanaStakingScreen.pageBuilder()},
            {r.suiWalletScreen.name(), r.suiWalletScreen.isRegistered(), r.suiWalletScreen.pageBuilder()},
            {r.swapScreen.name(), r.swapScreen.isRegistered(), r.swapScreen.pageBuilder(std::nullopt)},
            {r.bridgeScreen.name(), r.bridgeScreen.isRegistered(), r.bridgeScreen.pageBuilder()},
            {r.walletConnectScreen.name(), r.walletConnectScreen.isRegistered(), r.walletConnectScreen.pageBuilder(std::nullopt, false)},
            {r.connectedDappsScreen.name(), r.connectedDappsScreen.isRegistered(), r.connectedDappsScreen.pageBuilder()},
            {r.discoverScreen.name(), r.discoverScreen.isRegistered(), r.discoverScreen.pageBuilder()},
            {r.whaleTrackerScreen.name(), r.whaleTrackerScreen.isRegistered(), r.whaleTrackerScreen.pageBuilder()},
            {r.portfolioBrainScreen.name(), r.portfolioBrainScreen.isRegistered(), r.portfolioBrainScreen.pageBuilder()},
            {r.smartAlertsScreen.name(), r.smartAlertsScreen.isRegistered(), r.smartAlertsScreen.pageBuilder()},
            {r.pumpFunScreen.name(), r.pumpFunScreen.isRegistered(), r.pumpFunScreen.pageBuilder()},
            {r.networksSettingsScreen.name(), r.networksSettingsScreen.isRegistered(), r.networksSettingsScreen.pageBuilder()},
            {r.backupRecoveryScreen.name(), r.backupRecoveryScreen.isRegistered(), r.backupRecoveryScreen.pageBuilder()},
            {r.backupSyncScreen.name(), r.backupSyncScreen.isRegistered(), r.backupSyncScreen.pageBuilder()},
            {r.securityCenterScreen.name(), r.securityCenterScreen.isRegistered(), r.securityCenterScreen.pageBuilder()},
            {r.securitySettingsScreen.name(), r.securitySettingsScreen.isRegistered(), r.securitySettingsScreen.pageBuilder()},
            {r.walletsSettingsScreen.name(), r.walletsSettingsScreen.isRegistered(), r.walletsSettingsScreen.pageBuilder()},
            {r.homeAssetsSettingsScreen.name(), r.homeAssetsSettingsScreen.isRegistered(), r.homeAssetsSettingsScreen.pageBuilder()},
            {r.insightsScreen.name(), r.insightsScreen.isRegistered(), r.insightsScreen.pageBuilder()},
            {r.taxReportsScreen.name(), r.taxReportsScreen.isRegistered(), r.taxReportsScreen.pageBuilder()},
            {r.notificationsScreen.name(), r.notificationsScreen.isRegistered(), r.notificationsScreen.pageBuilder()},
            {r.notificationPreferencesScreen.name(), r.notificationPreferencesScreen.isRegistered(),
             r.notificationPreferencesScreen.pageBuilder()},
            {r.referralScreen.name(), r.referralScreen.isRegistered(), r.referralScreen.pageBuilder()},
            {r.createWalletScreen.name(), r.createWalletScreen.isRegistered(), r.createWalletScreen.pageBuilder()},
            {r.settingsScreen.name(), r.settingsScreen.isRegistered(), r.settingsScreen.pageBuilder()},
            {r.aboutSettingsScreen.name(), r.aboutSettingsScreen.isRegistered(), r.aboutSettingsScreen.pageBuilder()},
            {r.openSourceLicensesScreen.name(), r.openSourceLicensesScreen.isRegistered(), r.openSourceLicensesScreen.pageBuilder()},
            {r.supportScreen.name(), r.supportScreen.isRegistered(), r.supportScreen.pageBuilder()},
            {r.priceAlertsScreen.name(), r.priceAlertsScreen.isRegistered(), r.priceAlertsScreen.pageBuilder()},
            {r.tokenApprovalManagerScreen.name(), r.tokenApprovalManagerScreen.isRegistered(),
             r.tokenApprovalManagerScreen.pageBuilder()},
            {r.portfolioAnalyticsScreen.name(), r.portfolioAnalyticsScreen.isRegistered(), r.portfolioAnalyticsScreen.pageBuilder()},
            {r.buyCryptoScreen.name(), r.buyCryptoScreen.isRegistered(), r.buyCryptoScreen.pageBuilder()},
            {r.sellCryptoScreen.name(), r.sellCryptoScreen.isRegistered(), r.sellCryptoScreen.pageBuilder()},
        };
    }

    /// Every registered screen not reached yet, pushed as its openers push it.
    QCoro::Task<void> walkRegistry()
    {
        ScreenRegistry& r = ScreenRegistry::instance();
        const QList<Target> all = targets();
        Navigator* n = navigator();
        if (!n) throw WalkStopped{QStringLiteral("no navigator")};
        // Screens of their own modules are loaded first, as their openers do.
        if (r.networksSettingsScreen.isRegistered()) {
            auto loading = r.networksSettingsScreen.load();
            co_await std::move(loading);
        }
        if (r.backupRecoveryScreen.isRegistered()) {
            auto loadingRecovery = r.backupRecoveryScreen.load();
            co_await std::move(loadingRecovery);
        }
        if (r.securityCenterScreen.isRegistered()) {
            auto loadingSecurity = r.securityCenterScreen.load();
            co_await std::move(loadingSecurity);
        }
        // The dashboard and the tax reports are modules of their own: loaded before a page builds them.
        for (const ScreenEntry<>* entry : {&r.insightsScreen, &r.taxReportsScreen}) {
            if (!entry->isRegistered()) continue;
            try {
                auto loadingModule = entry->load();
                co_await std::move(loadingModule);
            } catch (...) {
                // The page then shows the fallback, which the walk reports.
            }
        }
        for (const Target& target : all) {
            if (!target.registered) continue;
            if (m_reached.contains(target.name)) continue;
            const int depth = n->depth();
            n->push(new WalletPageRoute(target.page, target.name));
            auto built = settle();
            co_await std::move(built);
            m_reached.insert(target.name);
            if (topIsFallback()) m_unavailable.append(QStringLiteral("screen ") + target.name);
            auto pic = capture(QStringLiteral("screen ") + target.name);
            co_await std::move(pic);
            closeOverlays();
            while (n->depth() > depth && n->pop()) {
            }
            auto back = until([n, depth] { return n->depth() <= depth && !n->isTransitioning(); }, 4s);
            co_await std::move(back);
        }
        // Every registered target, reached somewhere on the walk.
        const QList<std::pair<QString, bool>> started{
            {r.adminConfigGate.name(), r.adminConfigGate.isRegistered()}, {r.appShell.name(), r.appShell.isRegistered()},
            {r.homeShell.name(), r.homeShell.isRegistered()}, {r.onboardScreen.name(), r.onboardScreen.isRegistered()},
            {r.onboardingTourScreen.name(), r.onboardingTourScreen.isRegistered()},
            {r.importWalletScreen.name(), r.importWalletScreen.isRegistered()},
        };
        for (const auto& [name, registered] : started) {
            if (registered && !m_reached.contains(name)) m_unavailable.append(QStringLiteral("never reached ") + name);
        }
        for (const Target& target : all) {
            if (target.registered) m_visited.append(QStringLiteral("registered ") + target.name);
        }
    }

    QString m_dir;
    QMainWindow* m_window = nullptr;
    QStringList m_findings;
    QStringList m_visited;
    QStringList m_unavailable;
    QSet<QString> m_reached;
    QSet<QString> m_registered;
};

} // namespace

void scheduleWalk()
{
    QTimer::singleShot(0, [] {
        auto* walker = new Walker;
        [](Walker* w) -> QCoro::Task<void> {
            auto run = w->run();
            co_await std::move(run);
            delete w;
        }(walker);
    });
}

} // namespace corvane::gallery
