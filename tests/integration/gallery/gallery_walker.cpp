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
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QMainWindow>
#include <QScrollArea>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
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
        write(QStringLiteral("noback.txt"), m_noBack);
        write(QStringLiteral("unsettled.txt"), m_unsettled);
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

    /// Where every shown widget of the window lies: equal prints, equal layouts.
    QByteArray layoutPrint() const
    {
        QByteArray print;
        if (!m_window) return print;
        for (const QWidget* w : m_window->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            const QPoint at = w->mapTo(m_window, QPoint(0, 0));
            print += QByteArray::number(at.x()) + ',' + QByteArray::number(at.y()) + ',' + QByteArray::number(w->width()) + ',' +
                     QByteArray::number(w->height()) + ';';
        }
        return print;
    }

    /// Waits until the page has settled: the navigator's motion is over, deferred deletions and
    /// layout requests have run, and the layout stayed the same over several turns (so a
    /// provider's answer that re-laid it out has been taken in). A busy machine only makes
    /// this take longer; a page that never settles is judged as it is after 8 s, and said so.
    QCoro::Task<void> settle(QString page = {})
    {
        QElapsedTimer clock;
        clock.start();
        QByteArray last;
        int quietTurns = 0;
        while (true) {
            if (Navigator* n = navigator(); n && n->isTransitioning()) n->finishTransition();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QByteArray print = layoutPrint();
            quietTurns = print == last ? quietTurns + 1 : 0;
            last = print;
            if (quietTurns >= 4) co_return;
            if (clock.elapsed() > 8000) {
                if (!page.isEmpty()) m_unsettled.append(page);
                co_return;
            }
            auto step = pause(40ms);
            co_await std::move(step);
        }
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
            const QString sizeName = QString::number(size.width()) + u'x' + QString::number(size.height());
            auto quiet = settle(page + u' ' + sizeName);
            co_await std::move(quiet);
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

    /// A shown control under `root` that a user would take for `key`: its object name, its
    /// accessible name, its tooltip or its text.
    static QWidget* control(QWidget* root, const QString& key)
    {
        if (!root) return nullptr;
        QList<QWidget*> candidates = root->findChildren<QWidget*>();
        candidates.prepend(root);
        for (QWidget* w : candidates) {
            if (!shownIn(w, root) || !w->isEnabled()) continue;
            const auto* button = qobject_cast<QAbstractButton*>(w);
            if (w->objectName() == key || w->accessibleName() == key || w->toolTip() == key || (button && button->text() == key)) {
                return w;
            }
        }
        return nullptr;
    }

    QWidget* topPage() const
    {
        Navigator* n = navigator();
        return n && n->currentRoute() ? n->currentRoute()->page() : nullptr;
    }

    /// Brings `w` into the view of the scroll areas around it, as a user scrolls to it.
    static void scrollTo(QWidget* w)
    {
        for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w, 0, 80);
        }
    }

    /// The page's own way back, as a user looks for it: the browser's way to the wallet, a back
    /// button, a close button.
    QWidget* backControl() const
    {
        QWidget* page = topPage();
        for (const QString& key : {QStringLiteral("Back to wallet"), QStringLiteral("Back"), QStringLiteral("Close")}) {
            if (QWidget* w = control(page, key)) return w;
        }
        return nullptr;
    }

    /// Leaves the pages above `depth` the way a user does: by each page's back control (a page
    /// with steps goes back a step at a time), else by Escape; a page without either is noted.
    QCoro::Task<void> leaveTo(int depth)
    {
        Navigator* n = navigator();
        for (int attempt = 0; n && n->depth() > depth && attempt < 8; ++attempt) {
            const int before = n->depth();
            const QString name = topName();
            QWidget* back = backControl();
            if (back) {
                scrollTo(back);
                tap(back);
            } else {
                if (!m_noBack.contains(name)) m_noBack.append(name);
                QTest::keyClick(m_window, Qt::Key_Escape);
            }
            auto left = until([n, before] { return n->depth() < before && !n->isTransitioning(); }, 3s);
            const bool gone = co_await std::move(left);
            if (!gone && !back) break;
        }
        bool stuck = false;
        while (n && n->depth() > depth) {
            if (!stuck) m_unavailable.append(QStringLiteral("cannot leave ") + topName());
            stuck = true;
            if (!n->pop()) break;
        }
        auto back = until([n, depth] { return n->depth() <= depth && !n->isTransitioning(); }, 4s);
        co_await std::move(back);
        auto quiet = settle();
        co_await std::move(quiet);
    }

    /// Taps `w`, pictures what it opened on the navigator, opens what that page leads to, and
    /// goes back by the page's own back control.
    QCoro::Task<void> openAndReturn(QWidget* w, QString page)
    {
        Navigator* n = navigator();
        if (!w || !n) co_return;
        const int depth = n->depth();
        const QString before = topName();
        const QPointer<QWidget> pageBefore = topPage();
        scrollTo(w);
        tap(w);
        // A page pushed, or one that took the place of this one.
        auto opened = until([this, n, depth, before, pageBefore] {
            return n->depth() > depth || topName() != before || topPage() != pageBefore.data();
        }, 6s);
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
        const QString name = topName();
        m_reached.insert(name);
        // Only a screen of this build counts: the others show the fallback by design.
        if (topIsFallback()) {
            m_unavailable.append((m_registered.contains(name) ? QStringLiteral("screen ") : QStringLiteral("not built ")) + name +
                                 QStringLiteral(" from ") + page);
        }
        auto pic = capture(page + QStringLiteral(" (") + name + u')');
        co_await std::move(pic);
        closeOverlays();
        // What this page leads to, once per screen.
        if (!m_expanded.contains(name)) {
            m_expanded.insert(name);
            for (const QString& key : nestedOpeners().value(name)) {
                if (QWidget* next = control(topPage(), key)) {
                    auto nested = openAndReturn(next, page + QStringLiteral(" > ") + key);
                    co_await std::move(nested);
                }
            }
        }
        auto leaving = leaveTo(std::max(1, std::min(depth, n->depth() - 1)));
        co_await std::move(leaving);
    }

    /// The controls of a page that lead to further screens: page route name to control keys.
    static QHash<QString, QStringList> nestedOpeners()
    {
        return {
            {QStringLiteral("AboutSettingsScreen"), {QStringLiteral("Open source licenses")}},
            {QStringLiteral("InsightsScreen"),
             {QStringLiteral("insightsHero"), QStringLiteral("signalsSeeAll"), QStringLiteral("whaleFlowTracker")}},
            {QStringLiteral("TokenDetailScreen"), {QStringLiteral("Send"), QStringLiteral("Receive")}},
            {QStringLiteral("BuyCryptoScreen"), {QStringLiteral("buyOpenTransak"), QStringLiteral("buySellAction")}},
            {QStringLiteral("UnifiedSendWizardScreen"), {QStringLiteral("Scan QR code")}},
        };
    }

    void closeOverlays()
    {
        // Escape closes a sheet or a dialog that lets itself be closed; with none open it would
        // close the page, so it is pressed only while one is open.
        OverlayHost* host = m_window ? m_window->findChild<OverlayHost*>() : nullptr;
        for (int i = 0; host && i < 3; ++i) {
            const std::vector<Overlay*> open = host->overlays();
            if (std::none_of(open.begin(), open.end(), [](const Overlay* o) { return !o->isHidden() && !o->isClosing(); })) break;
            QTest::keyClick(m_window, Qt::Key_Escape);
        }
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

        // The create page, left again by its back control.
        if (QWidget* create = shown(m_window, QStringLiteral("createWalletButton"))) {
            auto created = openAndReturn(create, QStringLiteral("onboarding create"));
            co_await std::move(created);
            m_reached.insert(ScreenRegistry::instance().createWalletScreen.name());
        }
        auto backAtChooser = need([this] { return shown(m_window, QStringLiteral("importWalletButton")) != nullptr; },
                                  QStringLiteral("the chooser again after the create page"));
        co_await std::move(backAtChooser);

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
        auto homeActions = walkHomeActions();
        co_await std::move(homeActions);
        auto discover = walkDiscover();
        co_await std::move(discover);
        auto settings = walkSettings();
        co_await std::move(settings);
        auto hub = walkHub();
        co_await std::move(hub);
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
            noteShownScreens();
        }
        m_reached.insert(ScreenRegistry::instance().historyScreen.name());
    }

    /// The home screen's actions: the quick actions, the secondary tiles (the browser behind
    /// Bridge and Earn) and the scan button.
    QCoro::Task<void> walkHomeActions()
    {
        for (const QString& action : {QStringLiteral("action_Send"), QStringLiteral("action_Receive"), QStringLiteral("action_Swap"),
                                      QStringLiteral("secondary_Bridge"), QStringLiteral("homeQrButton")}) {
            auto select = selectTab(QStringLiteral("home"));
            co_await std::move(select);
            QWidget* w = shown(shell(), action);
            if (!w) {
                m_unavailable.append(QStringLiteral("no home action ") + action);
                continue;
            }
            auto open = openAndReturn(w, QStringLiteral("home ") + action);
            co_await std::move(open);
            // The swap action changes to the swap tab instead of pushing a page.
            if (shell() && shell()->activeTab() == QLatin1String("swap")) noteShownScreens();
        }
    }

    /// The registry's screens shown inside the shell right now (a tab's own screen).
    void noteShownScreens()
    {
        for (const Target& target : targets()) {
            const QByteArray className = "corvane::" + target.name.toLatin1();
            for (QWidget* w : allShown(m_window)) {
                if (w->inherits(className.constData())) m_reached.insert(target.name);
            }
        }
    }

    /// The settings hub, from the Settings tab's "All Settings" row, and every row of it that
    /// leads to a page (the two outside pages are left out: they open the system's browser).
    QCoro::Task<void> walkHub()
    {
        auto select = selectTab(QStringLiteral("settings"));
        co_await std::move(select);
        Navigator* n = navigator();
        const int depth = n ? n->depth() : 0;
        QWidget* all = control(shell(), QStringLiteral("All Settings"));
        if (!all) throw WalkStopped{QStringLiteral("no All Settings row on the Settings tab")};
        scrollTo(all);
        tap(all);
        auto opened = need([this] { return topName() == ScreenRegistry::instance().settingsScreen.name() && !topIsFallback(); },
                           QStringLiteral("the settings hub"), 10s);
        co_await std::move(opened);
        auto built = settle();
        co_await std::move(built);
        m_reached.insert(topName());
        auto pic = capture(QStringLiteral("settings hub"));
        co_await std::move(pic);
        const QStringList outside{QStringLiteral("Privacy"), QStringLiteral("Terms")};
        QStringList titles;
        for (QAbstractButton* row : allShown<QAbstractButton>(topPage(), QStringLiteral("settingsRow"))) {
            if (!outside.contains(row->accessibleName()) && !titles.contains(row->accessibleName())) titles.append(row->accessibleName());
        }
        for (const QString& title : titles) {
            QAbstractButton* row = nullptr;
            for (QAbstractButton* b : allShown<QAbstractButton>(topPage(), QStringLiteral("settingsRow"))) {
                if (b->accessibleName() == title) row = b;
            }
            if (!row) continue;
            auto open = openAndReturn(row, QStringLiteral("hub ") + title);
            co_await std::move(open);
            if (topName() != ScreenRegistry::instance().settingsScreen.name()) {
                throw WalkStopped{QStringLiteral("the hub row ") + title + QStringLiteral(" did not lead back to the hub")};
            }
        }
        // Escape leaves the hub like its back control.
        QTest::keyClick(m_window, Qt::Key_Escape);
        auto left = until([n, depth] { return n && n->depth() <= depth && !n->isTransitioning(); }, 4s);
        const bool gone = co_await std::move(left);
        if (!gone) {
            m_unavailable.append(QStringLiteral("Escape did not leave the settings hub"));
            auto leaving = leaveTo(depth);
            co_await std::move(leaving);
        }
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
        // Screens no tap reaches in a fresh wallet: they open from a record that only outside
        // data makes (a transaction, an NFT), pushed here as their openers push them.
        const QSet<QString> directOnly{r.transactionDetailScreen.name(), r.nftDetailScreen.name()};
        for (const Target& target : all) {
            if (!target.registered) continue;
            if (m_reached.contains(target.name)) continue;
            if (!directOnly.contains(target.name)) m_unavailable.append(QStringLiteral("never reached by taps ") + target.name);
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
            // Built by taps only: the browser and the embedded purchase page take arguments.
            {r.browserScreen.name(), r.browserScreen.isRegistered()},
            {r.onRampScreen.name(), r.onRampScreen.isRegistered()},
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
    QSet<QString> m_expanded;
    QStringList m_noBack;
    QStringList m_unsettled;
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
