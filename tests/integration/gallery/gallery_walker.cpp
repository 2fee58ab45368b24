/*
 * Drives the running application through its own widgets as one long coroutine on the event loop,
 * and writes what it saw as pictures and text lists. A zero timer creates a Walker, whose run()
 * awaits walkAll(); that goes from onboarding through the home shell's tabs to the registered
 * screens that no tap has opened. Opening a page, picturing it at four window sizes and leaving it
 * again pass through openPage(), capture() and leave(), which compare the navigator's depth to
 * tell where the walk stands. Results collect in the Walker's lists, and run() writes them out at
 * the end, also when a step has thrown WalkStopped. The order matters: the main window must be
 * found first, and the registry pass comes last because it skips the names the earlier passes
 * recorded.
 */
#include "gallery_walker.h"

#include "features/browser/browser_screen.h"
#include "features/redesign/corvane_redesign_shell.h"
#include "features/settings/settings_screen.h"
#include "screens/import_wallet_screen.h"
#include "screens/onboarding_widgets.h"
#include "screens/screen_registry.h"
#include "screens/unavailable_screen_page.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "support/drawn_layout_check.h"
#include "ui/small_window_reach.h"
#include "ui_kit/components/page_app_bar.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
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

// The public BIP-39 test phrase of twelve words. Its last word makes the checksum come out right,
// so a check of the word list and the checksum passes, while the wallet behind it is known to
// everybody.
const QString kPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

/// A failed step: the walk cannot go on.
struct WalkStopped {
    // Becomes the single line of done.txt, so it should read well alone, as "gave up waiting for
    // the import screen" does.
    QString reason;
};

// Suspends the coroutine on a timer instead of blocking the thread, so the program goes on
// painting, running its timers and delivering events meanwhile. A blocking sleep here would freeze
// the very pages the walk waits for.
QCoro::Task<void> pause(std::chrono::milliseconds duration)
{
    auto sleep = QCoro::sleepFor(duration);
    co_await std::move(sleep);
}

// Polls about every 20 ms and reports whether the condition came true. A condition that already
// holds returns at once, and one that turns true during the last pause still counts, since it is
// tested again before the clock is. The condition is taken by value because it has to live in the
// coroutine frame across the pauses.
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

// `isVisible()` asks that the widget and its parents are really on screen, `isVisibleTo()` that
// nothing between it and `root` is hidden. Being scrolled out of view or covered does not make a
// widget count as hidden in Qt, which is why callers scroll a row into view themselves. A null
// widget is not shown.
bool shownIn(const QWidget* w, const QWidget* root) { return w && w->isVisibleTo(root) && w->isVisible(); }

// Finds the first shown descendant of type T, with that object name if one is given; `root` itself
// is not among the candidates. A null root gives null, so lookups can be nested, as in
// `shown(topPage(), ...)` when there is no top page.
template <typename T = QWidget>
T* shown(QWidget* root, const QString& name = {})
{
    if (!root) return nullptr;
    for (T* w : root->findChildren<T*>(name)) {
        if (shownIn(w, root)) return w;
    }
    return nullptr;
}

// The same search for all matches, in the order of the object tree. The pointers are good for the
// moment of the call: a page may rebuild its widgets during an await, so long loops keep the
// titles and look the widgets up again.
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

// Turns a page name into the stem of a picture's file name: "import wallet filled" becomes
// "import_wallet_filled". Names that differ just in case or punctuation would share a file, so
// page names have to differ in a letter or a digit.
QString fileName(QString text)
{
    text = text.toLower();
    QString out;
    for (QChar c : text) out.append(c.isLetterOrNumber() ? c : u'_');
    return out;
}

// Holds the state of one walk. The methods are coroutines on the GUI thread that await one another
// in turn, so the lists need no locking, but widgets can come and go at any co_await between two
// lines.
class Walker {
public:
    // `mkpath` creates missing parent directories too and accepts one that already exists.
    Walker() : m_dir(qEnvironmentVariable("CORVANE_GALLERY_DIR")) { QDir().mkpath(m_dir); }

    // Keeps whatever was collected up to a stop: the exception ends walkAll(), its reason becomes
    // the outcome, and the lists are written either way.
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
        write(QStringLiteral("pushed.txt"), m_pushed);
        // A QSet has no stable order, so the names are sorted to make the files of two runs
        // comparable.
        QStringList tapped(m_tapped.begin(), m_tapped.end());
        tapped.sort();
        write(QStringLiteral("tapped.txt"), tapped);
        // Written after the other lists, so that a reader who finds this file finds them complete.
        // It holds "ok" or the reason of the stop.
        write(QStringLiteral("done.txt"), {outcome});
        // The exit code is 0 for a stopped walk as well; whoever judges the run has to read
        // done.txt.
        QCoreApplication::exit(0);
    }

private:
    // Writes one UTF-8 line per entry and replaces an older file. An empty list still leaves an
    // empty file, which tells "nothing to report" from "never written".
    void write(const QString& name, const QStringList& lines) const
    {
        QFile f(m_dir + u'/' + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        for (const QString& line : lines) f.write(line.toUtf8() + '\n');
    }

    Navigator* navigator() const { return Navigator::root(); }
    // Gives an empty name when there is no navigator or no route, so callers can compare and
    // insert it without a null check of their own.
    QString topName() const
    {
        Navigator* n = navigator();
        return n && n->currentRoute() ? n->currentRoute()->name() : QString();
    }

    // The strict form of until(): a timeout throws and ends the whole walk. It is for steps that
    // the rest depends on; where a missing page is itself a result to report, the methods call
    // until() and go on.
    QCoro::Task<void> need(std::function<bool()> condition, QString what, std::chrono::milliseconds timeout = 20s)
    {
        auto wait = until(std::move(condition), timeout);
        const bool held = co_await std::move(wait);
        if (!held) throw WalkStopped{QStringLiteral("gave up waiting for ") + what};
    }

    // Accepts null so that a lookup can be passed straight in. A missing widget then shows as an
    // effect that never comes, which the following wait notices.
    void tap(QWidget* w)
    {
        if (!w) return;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    /// Where every shown widget of the window stands and what it says, as one number: two equal
    /// readings in a row mean no layout, deletion or data delivery moved anything between them.
    size_t layoutReading() const
    {
        // Each value is hashed with the result so far as the seed, so the order of the widgets
        // counts as well as their geometry. The window's own size goes in first.
        size_t h = qHashMulti(0, m_window->width(), m_window->height());
        const auto widgets = m_window->findChildren<QWidget*>();
        for (const QWidget* w : widgets) {
            if (!w->isVisible()) continue;
            const QRect g = w->geometry();
            // The address is part of the reading, so a widget replaced by another one of the same
            // size in the same place also counts as a change. The geometry is relative to the
            // parent; a moved parent is noticed by its own entry.
            h = qHashMulti(h, quintptr(w), g.x(), g.y(), g.width(), g.height());
            // Text is read from buttons and labels because new data can change what they say
            // without moving anything.
            if (const auto* b = qobject_cast<const QAbstractButton*>(w)) h = qHashMulti(h, b->text());
            else if (const auto* l = qobject_cast<const QLabel*>(w)) h = qHashMulti(h, l->text());
        }
        return h;
    }

    /// Waits until the page has settled: no transition running, and the layout reading unchanged
    /// over consecutive turns, each after queued layouts and deferred deletions have run. A busy
    /// machine makes this take longer; it never changes what is judged.
    QCoro::Task<void> settle()
    {
        // Three unchanged comparisons in a row are needed. With four equal readings the counter
        // goes 0, 1, 2, 3, so a page at rest takes about four turns of 40 ms, and one change
        // starts the count again. After 15 seconds the method returns without complaint, so a page
        // that keeps moving is judged as it then stands.
        QElapsedTimer clock;
        clock.start();
        size_t last = 0;
        int steady = 0;
        while (steady < 3 && clock.elapsed() < 15000) {
            // A running transition is brought to its end rather than waited for; otherwise the
            // picture could show two pages halfway across each other.
            if (Navigator* n = navigator(); n && n->isTransitioning()) n->finishTransition();
            // Removes widgets handed to `deleteLater()`, such as those of a page just left, before
            // the reading is taken.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Laying out one widget can ask its parent or its children for another layout, so the
            // pass is repeated to let nested layouts come to rest.
            for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            auto step = pause(40ms);
            co_await std::move(step);
            const size_t now = layoutReading();
            steady = now == last ? steady + 1 : 0;
            last = now;
        }
    }

    /// The page as it is now at every window size: a picture each, and what is wrong with it.
    QCoro::Task<void> capture(QString page)
    {
        // The page is listed once, however many pictures follow. The minimum size stands last in
        // `sizes`, and the window is not resized back, so the taps after a capture happen at the
        // minimum size until the next capture.
        m_visited.append(page);
        const QList<QSize> sizes{{1280, 780}, {960, 780}, {720, 780}, m_window->minimumSize()};
        for (const QSize& size : sizes) {
            m_window->resize(size);
            // The result is not looked at: if the window system does not grant the size within 3
            // seconds, the page is still judged, and `sizeName` goes on naming the size that was
            // asked for.
            auto resized = until([this, size] { return m_window->size() == size; }, 3s);
            co_await std::move(resized);
            auto quiet = settle();
            co_await std::move(quiet);
            // A change that landed during the last pause (the connectivity notice, say) has its
            // layout pass still queued; the window runs it before it paints, so the judge does too.
            for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QString sizeName = QString::number(size.width()) + u'x' + QString::number(size.height());
            QImage picture;
            // The screen's grab shows the window as the platform has it. Where that gives no
            // image, the widget tree is rendered into one instead, so there is a picture to save
            // in either case.
            if (QScreen* screen = m_window->screen()) picture = screen->grabWindow(m_window->winId()).toImage();
            if (picture.isNull()) picture = m_window->grab().toImage();
            // PNG is lossless, so the quality value trades file size against time and leaves the
            // pixels alone. The page "import wallet" at 960 by 780 is saved as
            // import_wallet_960x780.png.
            picture.save(m_dir + u'/' + fileName(page) + u'_' + sizeName + QStringLiteral(".png"), "PNG", 60);
            for (const test::DrawnFinding& f : test::drawnLayoutFindings(m_window)) {
                m_findings.append(page + u' ' + sizeName + QStringLiteral(": ") + f.toString());
            }
            // At the smallest size a new user's pages must still be usable whole: every button
            // and field in view or scrolled to. (Last, as it scrolls the page.)
            if (size == m_window->minimumSize()) {
                // Null for pages outside the onboarding and the send wizard, which are then not
                // checked for reach.
                if (QWidget* judged = pageUsedWhole()) {
                    for (const QString& missing : test::unreachableControls(judged, m_window)) {
                        m_findings.append(page + u' ' + sizeName + QStringLiteral(": out of reach: ") + missing);
                    }
                }
            }
        }
    }

    /// The shown page of the onboarding or of the send wizard, which must be usable whole at
    /// the minimum size (the one the top page is or holds), else null.
    QWidget* pageUsedWhole() const
    {
        // `inherits()` compares these names as text at run time, so the compiler does not notice
        // when a class is renamed and this list is not.
        static const char* const kinds[] = {"OnboardingTourScreen", "OnboardScreen", "CreateWalletScreen", "ImportWalletScreen",
                                            "UnifiedSendWizardScreen"};
        QWidget* page = topPage();
        if (!page) return nullptr;
        QList<QWidget*> candidates{page};
        candidates.append(page->findChildren<QWidget*>());
        // The top page is tried before its descendants, since a route's page may be the screen
        // itself or a frame around it. Hidden candidates are passed over, so a step that is built
        // but not shown is not judged.
        for (QWidget* w : std::as_const(candidates)) {
            if (!shownIn(w, m_window)) continue;
            for (const char* kind : kinds) {
                if (w->inherits(kind)) return w;
            }
        }
        return nullptr;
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

    /// Taps `w` and, when that pushed a page, pictures it and leaves it on top (true); a sheet,
    /// a dialog or a snack bar instead is pictured and closed (false).
    QCoro::Task<bool> openPage(QWidget* w, QString page)
    {
        // Whether a page was pushed is told from the navigator's depth, taken before the tap; the
        // kind of widget tapped does not matter. A null widget gives false with nothing pictured
        // or recorded.
        Navigator* n = navigator();
        if (!w || !n) co_return false;
        const int depth = n->depth();
        tap(w);
        auto opened = until([n, depth] { return n->depth() > depth; }, 4s);
        const bool pushed = co_await std::move(opened);
        if (!pushed) {
            // No page came within 4 seconds, so what is on screen is a sheet, a dialog, a snack
            // bar or no change. The extra pause gives it time to finish appearing before the
            // picture.
            auto wait = pause(300ms);
            co_await std::move(wait);
            auto pic = capture(page);
            co_await std::move(pic);
            closeOverlays();
            // The hub's questions ask to be answered.
            for (const QString& cancel : {QStringLiteral("watchCancel"), QStringLiteral("removeWalletCancel")}) {
                // closeOverlays() skips overlays that do not let themselves be dismissed, so these
                // questions are closed by their own Cancel button, which also leaves the wallet
                // list as it was.
                if (QWidget* button = shown(m_window, cancel)) tap(button);
            }
            co_return false;
        }
        auto built = settle();
        co_await std::move(built);
        // Marks the screen as seen, which keeps walkRegistry() from pushing it again.
        m_reached.insert(topName());
        m_tapped.insert(topName());
        // Only a screen of this build counts: the others show the fallback by design.
        if (topIsFallback()) {
            // The prefix tells the two cases apart: "screen X from home action_Receive" is a
            // registered screen that did not appear, "not built X from home action_Receive" one
            // that is not registered.
            m_unavailable.append((m_registered.contains(topName()) ? QStringLiteral("screen ") : QStringLiteral("not built ")) +
                                 topName() + QStringLiteral(" from ") + page);
        }
        // The route's name joins the page name, so the picture shows which screen the control led
        // to.
        auto pic = capture(page + QStringLiteral(" (") + topName() + u')');
        co_await std::move(pic);
        co_return true;
    }

    /// Taps `w`, pictures what it opened and goes back by the page's own back control.
    QCoro::Task<void> openAndReturn(QWidget* w, QString page)
    {
        // The depth from before the tap is the level to come back to. When no page was pushed
        // there is nothing to leave, as openPage() has already dealt with any overlay.
        Navigator* n = navigator();
        if (!n) co_return;
        const int depth = n->depth();
        auto open = openPage(w, page);
        const bool pushed = co_await std::move(open);
        if (!pushed) co_return;
        auto leaving = leave(depth, page);
        co_await std::move(leaving);
    }

    /// The control a user leaves the top page by: its bar's back button, the browser's close
    /// button, or another shown "Back".
    QAbstractButton* backControlOfTop() const
    {
        Navigator* n = navigator();
        QWidget* page = n && n->currentRoute() ? n->currentRoute()->page() : nullptr;
        if (!page) return nullptr;
        // The first "Back" outside an app bar is remembered but used only if the search ends
        // without a better match, so a button inside the page does not win over the one in its
        // bar.
        QAbstractButton* other = nullptr;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || !b->isEnabled()) continue;
            const QString name = b->accessibleName();
            if (name == QLatin1String("Close browser")) return b;
            if (name != QLatin1String("Back")) continue;
            // Climbs from the button towards the page to see whether it sits in a PageAppBar. The
            // page itself is where the climb ends.
            for (QWidget* up = b->parentWidget(); up && up != page; up = up->parentWidget()) {
                if (qobject_cast<PageAppBar*>(up)) return b;
            }
            if (!other) other = b;
        }
        return other;
    }

    /// Leaves every page above `depth` the way a user does: by each page's back control, or
    /// (`byEscape`) by the Escape key. A page that offers neither is reported.
    QCoro::Task<void> leave(int depth, QString page, bool byEscape = false)
    {
        // Up to eight tries are made, each with a wait of at most 3 seconds. A wizard on its third
        // step may need three taps: the first two leave the depth as it is, their waits run out,
        // and the loop simply taps again.
        Navigator* n = navigator();
        if (!n) co_return;
        bool reported = false;
        // A page with steps of its own goes one step back per tap; a few taps leave it.
        for (int attempt = 0; attempt < 8 && n->depth() > depth; ++attempt) {
            closeOverlays();
            const int before = n->depth();
            if (byEscape) {
                // The key goes to the window, not to a widget of the page, and no back control is
                // needed on this path.
                QTest::keyClick(m_window, Qt::Key_Escape);
            } else {
                QAbstractButton* back = backControlOfTop();
                // Without a back control another try would find the same, so the loop ends at
                // once. `reported` keeps the page from being listed a second time as stuck.
                if (!back) {
                    m_unavailable.append(QStringLiteral("no way back ") + topName() + QStringLiteral(" from ") + page);
                    reported = true;
                    break;
                }
                tap(back);
            }
            auto left = until([n, before] { return n->depth() < before && !n->isTransitioning(); }, 3s);
            co_await std::move(left);
        }
        if (n->depth() > depth) {
            if (!reported) m_unavailable.append(QStringLiteral("stuck on ") + topName() + QStringLiteral(" from ") + page);
            // Pops the remaining pages directly, so that a page that cannot be left costs one
            // report and not the rest of the walk. A refused pop ends the loop.
            while (n->depth() > depth && n->pop()) {
            }
        }
        // The callers look for widgets of the page below right after this, so the method returns
        // once the depth is reached, the transition is over and the layout is quiet, or the waits
        // have run out.
        auto back = until([n, depth] { return n->depth() <= depth && !n->isTransitioning(); }, 4s);
        co_await std::move(back);
        auto quiet = settle();
        co_await std::move(quiet);
    }

    /// Escape closes a sheet or a dialog that lets itself be closed; only while one is open, so
    /// that the key never closes the page under it.
    void closeOverlays()
    {
        // Sends one Escape per round and at most three, enough for a few stacked overlays. The
        // check is repeated before each key, since an Escape with nothing open would reach the
        // page.
        Navigator* n = navigator();
        OverlayHost* host = n ? OverlayHost::of(n) : nullptr;
        for (int i = 0; i < 3 && host; ++i) {
            bool open = false;
            for (Overlay* o : host->overlays()) {
                if (!o->isHidden() && o->isDismissible()) open = true;
            }
            if (!open) break;
            QTest::keyClick(m_window, Qt::Key_Escape);
            // This is a plain function and cannot await, so pending events are run here to let the
            // key take effect before the overlays are counted again.
            QCoreApplication::processEvents();
        }
    }

    QCoro::Task<void> walkAll()
    {
        // The wait also does work: the condition stores the first visible QMainWindow in
        // `m_window`, which the later lookups and captures use. It must therefore come before
        // everything else.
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
        // The gate is not opened by a tap, so it is counted as reached once the main window is
        // there.
        m_reached.insert(ScreenRegistry::instance().adminConfigGate.name());
        // Just the names and flags are used here, to let openPage() choose between "screen" and
        // "not built". walkRegistry() builds the list again later, when the imported wallet can
        // supply real arguments.
        for (const Target& target : targets()) {
            if (target.registered) m_registered.insert(target.name);
        }

        // Onboarding, as a first run meets it: the tour, the chooser, the import.
        auto start = need([this] { return shown(m_window, QStringLiteral("tourSkip")) || shown(m_window, QStringLiteral("importWalletButton")); },
                          QStringLiteral("the tour or the chooser"), 60s);
        co_await std::move(start);
        // The tour is optional: if the program starts at the chooser, this block is skipped and
        // the tour stays unmarked.
        if (QWidget* skip = shown(m_window, QStringLiteral("tourSkip"))) {
            m_reached.insert(ScreenRegistry::instance().onboardingTourScreen.name());
            auto pic = capture(QStringLiteral("onboarding tour"));
            co_await std::move(pic);
            // Looked up again because capture() has suspended and resized the window several times
            // since, and the first pointer may no longer be the button on screen.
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

        // The create page, left again by its back control: the walk imports.
        auto create = openAndReturn(shown(m_window, QStringLiteral("createWalletButton")), QStringLiteral("onboarding create"));
        co_await std::move(create);
        auto chooserAgain = need([this] { return shown(m_window, QStringLiteral("importWalletButton")) != nullptr; },
                                 QStringLiteral("the chooser after the create page"));
        co_await std::move(chooserAgain);

        tap(shown(m_window, QStringLiteral("importWalletButton")));
        auto importShown = need([this] { return shown<ImportWalletScreen>(m_window) != nullptr; }, QStringLiteral("the import screen"));
        co_await std::move(importShown);
        auto importSettled = settle();
        co_await std::move(importSettled);
        m_reached.insert(ScreenRegistry::instance().importWalletScreen.name());
        auto importPic = capture(QStringLiteral("import wallet"));
        co_await std::move(importPic);
        // Fetched after the capture and used up to the tap on submit.
        ImportWalletScreen* import = shown<ImportWalletScreen>(m_window);
        import->seedField()->setFocus();
        // The phrase is typed as key events, so it passes through the field's own handling and
        // validation as a user's typing does; setting the text directly would step around that.
        QTest::keyClicks(import->seedField(), kPhrase);
        auto typed = pause(100ms);
        co_await std::move(typed);
        auto filledPic = capture(QStringLiteral("import wallet filled"));
        co_await std::move(filledPic);
        tap(import->submitButton());
        auto home = need([this] { return shown<CorvaneRedesignShell>(m_window) != nullptr; }, QStringLiteral("the home shell"), 60s);
        co_await std::move(home);
        // The shells come with the finished import and not through openPage(), so they are marked
        // by hand. The same holds for the onboarding screens above.
        m_reached.insert(ScreenRegistry::instance().appShell.name());
        m_reached.insert(ScreenRegistry::instance().homeShell.name());
        auto homeSettled = pause(1500ms);
        co_await std::move(homeSettled);

        auto tabs = walkTabs();
        co_await std::move(tabs);
        auto homeActions = walkHome();
        co_await std::move(homeActions);
        auto discover = walkDiscover();
        co_await std::move(discover);
        auto settings = walkSettings();
        co_await std::move(settings);
        // Last on purpose: what it pushes is decided by the names that all the walks before it
        // have put into `m_reached`.
        auto screens = walkRegistry();
        co_await std::move(screens);
    }

    // Null whenever the shell is not shown. The walks ask for it afresh instead of keeping a
    // pointer over an await.
    CorvaneRedesignShell* shell() const { return shown<CorvaneRedesignShell>(m_window); }
    QWidget* topPage() const
    {
        Navigator* n = navigator();
        return n && n->currentRoute() ? n->currentRoute()->page() : nullptr;
    }
    /// The shown widget under the top page whose accessible name is `name`.
    QWidget* shownNamed(const QString& name) const
    {
        // Goes by the accessible name, the text a screen reader speaks, unlike shown(), which goes
        // by the object name.
        for (QWidget* w : allShown<QWidget>(topPage())) {
            if (w->accessibleName() == name) return w;
        }
        return nullptr;
    }

    /// The home tab's actions, each opened and left again; the swap page leads on to the
    /// settings hub by its settings button.
    QCoro::Task<void> walkHome()
    {
        // walkTabs() has left another tab open, and the lookups below find only what is shown, so
        // the home tab is chosen first.
        auto select = selectTab(QStringLiteral("home"));
        co_await std::move(select);
        for (const QString& action : {QStringLiteral("action_Receive"), QStringLiteral("homeQrButton"), QStringLiteral("secondary_Bridge")}) {
            auto open = openAndReturn(shown(shell(), action), QStringLiteral("home ") + action);
            co_await std::move(open);
        }

        // Send asks about the backup first while it is not confirmed.
        Navigator* n = navigator();
        // The shell's level, used twice: to notice that Send opened a page directly, and at the
        // end to leave the swap page.
        const int depth = n->depth();
        tap(shown(shell(), QStringLiteral("action_Send")));
        // Waits for either outcome, the question or the page, and the branches below sort out
        // which one came. If neither does, the walk goes on to Swap.
        auto asked = until([this, n, depth] { return n->depth() > depth || shown(m_window, QStringLiteral("sendAnyway")); }, 4s);
        co_await std::move(asked);
        if (QWidget* anyway = shown(m_window, QStringLiteral("sendAnyway"))) {
            auto question = capture(QStringLiteral("home send backup question"));
            co_await std::move(question);
            // The button in the question is what pushes the send page, so it is opened and left
            // like any other control.
            auto open = openAndReturn(anyway, QStringLiteral("home action_Send"));
            co_await std::move(open);
        } else if (n->depth() > depth) {
            // The page is already open here, so openPage() cannot be used; its bookkeeping is done
            // by hand: settle, mark the name, report a fallback, take the picture.
            auto built = settle();
            co_await std::move(built);
            m_reached.insert(topName());
            m_tapped.insert(topName());
            if (topIsFallback()) m_unavailable.append(QStringLiteral("screen ") + topName() + QStringLiteral(" from home action_Send"));
            auto pic = capture(QStringLiteral("home action_Send (") + topName() + u')');
            co_await std::move(pic);
            auto leaving = leave(depth, QStringLiteral("home action_Send"));
            co_await std::move(leaving);
        }

        // openPage() and not openAndReturn(), because the walk continues from the swap page to its
        // settings button before leaving.
        auto swap = openPage(shown(shell(), QStringLiteral("action_Swap")), QStringLiteral("home action_Swap"));
        const bool swapShown = co_await std::move(swap);
        if (swapShown) {
            auto gear = until([this] { return shown(topPage(), QStringLiteral("swapSettings")) != nullptr; }, 10s);
            const bool hasGear = co_await std::move(gear);
            if (!hasGear) m_unavailable.append(QStringLiteral("no settings button on the swap page"));
            // `rows` is false because walkSettings() goes through the hub's rows; here it matters
            // just that this button leads to the hub. A missing button arrives as null and is
            // reported by walkHub() as "no page from".
            auto hub = walkHub(shown(topPage(), QStringLiteral("swapSettings")), QStringLiteral("swap settings button"), false);
            co_await std::move(hub);
            auto leaving = leave(depth, QStringLiteral("home action_Swap"));
            co_await std::move(leaving);
        }
    }

    /// A hub row's name without the count some rows carry ("Notification Center (2)"): the
    /// count changes while the walk goes on (a notice raised by a page it visited), the row
    /// stays the same.
    static QString rowTitle(const QWidget* row)
    {
        // Matches a count in brackets at the very end and nothing else: "Alerts (12)" becomes
        // "Alerts", while "Alerts (beta)" stays as it is.
        static const QRegularExpression count(QStringLiteral(" \\(\\d+\\)$"));
        return row->accessibleName().remove(count);
    }

    /// The settings hub opened by `opener`: pictured, and with `rows` every row that opens a
    /// page of this program opened and left by its back control; then left itself.
    QCoro::Task<void> walkHub(QWidget* opener, QString from, bool rows)
    {
        Navigator* n = navigator();
        const int depth = n->depth();
        auto open = openPage(opener, from);
        const bool pushed = co_await std::move(open);
        if (!pushed) {
            m_unavailable.append(QStringLiteral("no page from ") + from);
            co_return;
        }
        if (!qobject_cast<SettingsScreen*>(topPage())) m_unavailable.append(QStringLiteral("not the settings hub from ") + from);
        // Titles are kept instead of pointers, since the hub may rebuild its rows while a page
        // opened from it is on top.
        QStringList titles;
        if (rows && qobject_cast<SettingsScreen*>(topPage())) {
            for (QWidget* row : allShown<QWidget>(topPage(), QStringLiteral("settingsRow"))) titles.append(rowTitle(row));
        }
        // Counts how often a title has come up so far, so that the second time round the second
        // row of that name is chosen.
        QHash<QString, int> seen;
        for (const QString& title : titles) {
            // These two hand an outside page to the system's browser.
            if (title == QLatin1String("Privacy") || title == QLatin1String("Terms")) continue;
            auto* hub = qobject_cast<SettingsScreen*>(topPage());
            // If the hub is no longer on top, its rows cannot be tapped, so the remaining titles
            // are dropped and the hub's level is left below.
            if (!hub) break;
            // A title the hub shows twice is tapped in each place.
            const int occurrence = seen[title]++;
            QWidget* row = nullptr;
            int index = 0;
            // `index` moves on only for rows with a matching title, because `&&` stops at the
            // first false. For a title shown twice, the second round has occurrence 1: the first
            // match compares 0 with 1 and is passed, the second compares 1 with 1 and is taken.
            for (QWidget* r : allShown<QWidget>(hub, QStringLiteral("settingsRow"))) {
                if (rowTitle(r) == title && index++ == occurrence) row = r;
            }
            // A row can disappear while the walk is on another page; it is then skipped.
            if (!row) continue;
            if (auto* scroll = hub->findChild<QScrollArea*>(QStringLiteral("settingsHubScroll"))) scroll->ensureWidgetVisible(row, 0, 80);
            // The added "again" keeps the second row's pictures from replacing those of the first.
            const QString page = QStringLiteral("hub ") + title + (occurrence > 0 ? QStringLiteral(" again") : QString());
            if (title == QLatin1String("About App") || title == QLatin1String("Buy Crypto")) {
                auto nested = walkNested(row, page);
                co_await std::move(nested);
                continue;
            }
            auto rowOpen = openAndReturn(row, page);
            co_await std::move(rowOpen);
        }
        auto leaving = leave(depth, from);
        co_await std::move(leaving);
    }

    /// A page whose own controls lead one level further: About's licences, Buy's Sell.
    QCoro::Task<void> walkNested(QWidget* row, QString page)
    {
        Navigator* n = navigator();
        const int depth = n->depth();
        auto open = openPage(row, page);
        const bool pushed = co_await std::move(open);
        if (!pushed) co_return;
        // Both special pages come through here, and the blocks below find out by their controls
        // which one it is. Absent controls skip their block.
        if (QWidget* licences = shownNamed(QStringLiteral("Open source licenses"))) {
            if (auto* scroll = topPage()->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(licences, 0, 80);
            auto further = openAndReturn(licences, page + QStringLiteral(" licences"));
            co_await std::move(further);
        }
        if (QWidget* transak = shown(topPage(), QStringLiteral("buyOpenTransak"))) {
            // The direct purchase: its sheet, an amount, and the provider's page it opens.
            tap(transak);
            // The tap opens a sheet over the page, so the depth does not change and the sheet
            // itself is what to wait for.
            auto sheetShown = until([this] { return shown(m_window, QStringLiteral("buyCryptoSheet")) != nullptr; }, 4s);
            const bool hasSheet = co_await std::move(sheetShown);
            QWidget* sheet = hasSheet ? shown(m_window, QStringLiteral("buyCryptoSheet")) : nullptr;
            if (auto* amount = sheet ? shown<QLineEdit>(sheet, QStringLiteral("buyAmountEdit")) : nullptr) {
                amount->setFocus();
                // Selects what the field holds, so the typed 100 replaces it instead of being
                // added to it.
                amount->selectAll();
                QTest::keyClicks(amount, QStringLiteral("100"));
                auto typed = pause(100ms);
                co_await std::move(typed);
                auto sheetPic = capture(page + QStringLiteral(" transak sheet"));
                co_await std::move(sheetPic);
                // The capture has suspended in between, so the sheet is looked up again; if it has
                // gone, a null button makes openAndReturn() do nothing.
                sheet = shown(m_window, QStringLiteral("buyCryptoSheet"));
                auto purchase = openAndReturn(sheet ? shown(sheet, QStringLiteral("buyContinue")) : nullptr, page + QStringLiteral(" transak"));
                co_await std::move(purchase);
            }
            // The sheet may still lie over the buy page after the purchase page is left. It has to
            // be closed before Sell is looked for and tapped.
            closeOverlays();
            auto closed = until([this] { return shown(m_window, QStringLiteral("buyCryptoSheet")) == nullptr; }, 3s);
            co_await std::move(closed);
        }
        if (QWidget* sell = shown(topPage(), QStringLiteral("buySellAction"))) {
            // Sell takes the buy page's place.
            const QString buyName = topName();
            tap(sell);
            // A replaced page leaves the depth unchanged, so openPage() would not notice it; the
            // change of the top route's name is the sign here.
            auto replaced = until([this, buyName] { return topName() != buyName; }, 4s);
            const bool sellShown = co_await std::move(replaced);
            if (sellShown) {
                auto built = settle();
                co_await std::move(built);
                m_reached.insert(topName());
                m_tapped.insert(topName());
                if (topIsFallback()) m_unavailable.append(QStringLiteral("screen ") + topName() + QStringLiteral(" from ") + page);
                auto pic = capture(page + QStringLiteral(" sell (") + topName() + u')');
                co_await std::move(pic);
            }
        }
        // The sell page stands at the buy page's level, so the depth taken at the start is right
        // for leaving either of them.
        auto leaving = leave(depth, page);
        co_await std::move(leaving);
    }

    QCoro::Task<void> selectTab(QString id)
    {
        // A missing shell or bar item stops the walk, because the steps after it would look for
        // controls on the wrong tab. The object name is built from the id: "home" gives
        // "bottomItem_home".
        CorvaneRedesignShell* s = shell();
        if (!s) throw WalkStopped{QStringLiteral("the home shell went away")};
        QWidget* item = shown(s, QStringLiteral("bottomItem_") + id);
        if (!item) throw WalkStopped{QStringLiteral("no bottom-bar item ") + id};
        tap(item);
        // Asks the shell which tab is active instead of trusting the tap, and stops the walk if
        // that does not change within 5 seconds.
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
        // A tab is not a route, so its screen's name never passes through openPage(). The history
        // screen is marked here, once the tabs have been shown, and is then not pushed by
        // walkRegistry().
        m_reached.insert(ScreenRegistry::instance().historyScreen.name());
    }

    QCoro::Task<void> walkDiscover()
    {
        auto select = selectTab(QStringLiteral("discover"));
        co_await std::move(select);
        for (const QString& segment :
             {QStringLiteral("tokens"), QStringLiteral("nfts"), QStringLiteral("dapps"), QStringLiteral("watchlist")}) {
            // A segment switches content inside the tab, so no page is pushed; settling and a
            // capture are enough.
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
                    // The overlay belongs to the shell and not to the navigator, so leave() could
                    // not close it; the shell is told to go back to its tab.
                    shell()->backToTab();
                }
            }
            if (segment == QLatin1String("nfts")) {
                auto full = openAndReturn(shown(shell(), QStringLiteral("discoverOpenFull")), QStringLiteral("discover nfts full"));
                co_await std::move(full);
            }
        }
        // Returns to the first segment, so the links below are looked for with the same content
        // each time.
        tap(shown(shell(), QStringLiteral("discoverSegment_tokens")));
        auto quiet = settle();
        co_await std::move(quiet);
        {
            // The dashboard as a page of its own, and the pages its links lead to.
            Navigator* n = navigator();
            const int depth = n->depth();
            auto insights = openPage(shown(shell(), QStringLiteral("discoverInsightsCard")), QStringLiteral("discover insights"));
            const bool insightsShown = co_await std::move(insights);
            if (insightsShown) {
                for (const QString& link : {QStringLiteral("insightsHero"), QStringLiteral("signalsSeeAll"),
                                            QStringLiteral("whaleFlowTracker"), QStringLiteral("taxReportsLink")}) {
                    QWidget* target = shown(topPage(), link);
                    // The links can lie below the visible part of the dashboard. A missing link
                    // stays null and is passed over by openAndReturn().
                    if (auto* scroll = topPage()->findChild<QScrollArea*>(QStringLiteral("insightsScroll")); scroll && target)
                        scroll->ensureWidgetVisible(target, 0, 80);
                    auto further = openAndReturn(target, QStringLiteral("discover insights ") + link);
                    co_await std::move(further);
                }
                auto leaving = leave(depth, QStringLiteral("discover insights"));
                co_await std::move(leaving);
            }
        }
        // Covers the case where the card switched the shell's own screen instead of pushing a
        // page, so that the tab is back before the hero links are looked for.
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
        // As in the hub, titles are collected first and each row is looked up again just before
        // its tap.
        QStringList titles;
        for (QAbstractButton* row : allShown<QAbstractButton>(shell(), QStringLiteral("settingsRow"))) {
            titles.append(row->accessibleName());
        }
        // An empty list would let the loop below pass without opening anything, so it ends the
        // walk with a reason instead.
        if (titles.isEmpty()) throw WalkStopped{QStringLiteral("no Settings rows")};
        for (const QString& title : titles) {
            QAbstractButton* row = nullptr;
            for (QAbstractButton* b : allShown<QAbstractButton>(shell(), QStringLiteral("settingsRow"))) {
                if (b->accessibleName() == title) row = b;
            }
            if (!row) continue;
            // The row is brought into the view first, as a user scrolls to it.
            if (auto* scroll = shell()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"))) scroll->ensureWidgetVisible(row, 0, 80);
            // The one place where the hub's rows are walked as well; the row opens a page that
            // leads to many others.
            if (title == QLatin1String("All Settings")) {
                auto hub = walkHub(row, QStringLiteral("settings ") + title, true);
                co_await std::move(hub);
                continue;
            }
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
            // A question that does not come within 4 seconds is let go, and the walk continues.
            auto dialog = until([this] { return shown(m_window, QStringLiteral("removeWalletCancel")) != nullptr; }, 4s);
            const bool asked = co_await std::move(dialog);
            if (asked) {
                auto pic = capture(QStringLiteral("settings remove wallet question"));
                co_await std::move(pic);
                // Cancelling keeps the imported wallet, which walkRegistry() needs next for the
                // token and the address it passes to the screens.
                tap(shown(m_window, QStringLiteral("removeWalletCancel")));
                auto closed = until([this] { return shown(m_window, QStringLiteral("removeWalletCancel")) == nullptr; }, 4s);
                co_await std::move(closed);
            }
        }
    }

    // One screen as walkRegistry() pushes it. The flag is read when the list is built, and the
    // builder already carries its arguments.
    struct Target {
        QString name;
        bool registered;
        Route::Builder page;
    };

    /// The registry's screens that a page route can show, each with arguments to show.
    static QList<Target> targets()
    {
        const ScreenRegistry& r = ScreenRegistry::instance();
        // Null until the provider graph is mounted, which the code below allows for: walkAll()
        // calls this before any wallet has been imported.
        WalletProvider* wallet = ProviderGraph::mounted() ? &ProviderGraph::mounted()->walletProvider() : nullptr;
        TokenModel token;
        // The wallet's own first token is preferred, so the detail page has something real to
        // show; the made-up ETH entry serves when there is no wallet or it lists nothing.
        if (wallet && !wallet->visibleTokenAssets().isEmpty()) token = wallet->visibleTokenAssets().first();
        else token = TokenModel{.address = QStringLiteral("0x0000000000000000000000000000000000000000"), .symbol = QStringLiteral("ETH"),
                                .name = QStringLiteral("Ethereum"), .decimals = 18};
        TransactionModel transaction;
        // "0x" and 64 hexadecimal digits, the length of a 32-byte transaction hash, so the detail
        // page gets a value of the right shape.
        transaction.hash = QStringLiteral("0x") + QString(64, u'a');
        transaction.from = wallet && wallet->address() ? *wallet->address() : QString();
        transaction.to = QStringLiteral("0x000000000000000000000000000000000000dEaD");
        transaction.status = QStringLiteral("confirmed");
        NftModel nft;
        nft.tokenAddress = QStringLiteral("0x0000000000000000000000000000000000000b0b");
        nft.tokenId = QStringLiteral("1");
        nft.name = QStringLiteral("Gallery Piece #1");
        nft.collectionName = QStringLiteral("Gallery");

        // A screen added to the registry is pushed and checked only if it gets an entry here as
        // well. The start-up screens that need no page route are not in this list and are checked
        // at the end of walkRegistry().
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
        // Built anew, now that the wallet is there, so that the token and the sender's address
        // come from it.
        const QList<Target> all = targets();
        Navigator* n = navigator();
        if (!n) throw WalkStopped{QStringLiteral("no navigator")};
        // Screens of their own modules are loaded first, as their openers do.
        if (r.networksSettingsScreen.isRegistered()) {
            // Awaited here because a page builder runs at once when its route is pushed and has no
            // way to wait for a module.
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
        // What no tap reached is pushed as an outside opener (a link, a scanned code) would, and
        // left by Escape; the test holds the list of screens that may be reached only so.
        for (const Target& target : all) {
            if (!target.registered) continue;
            // Pages opened by a tap were pictured then and are not shown twice. What is left
            // depends on the earlier walks, so a control that disappears from a page moves its
            // screen into pushed.txt.
            if (m_reached.contains(target.name)) continue;
            const int depth = n->depth();
            // The route carries the registry's name, so topName() and the reports of leave() speak
            // of the screen by the same name as the lists do.
            n->push(new WalletPageRoute(target.page, target.name));
            auto built = settle();
            co_await std::move(built);
            m_reached.insert(target.name);
            m_pushed.append(target.name);
            if (topIsFallback()) m_unavailable.append(QStringLiteral("screen ") + target.name);
            auto pic = capture(QStringLiteral("screen ") + target.name);
            co_await std::move(pic);
            // `true` chooses Escape, so a pushed page without a back control is not reported for
            // lacking one, but it is reported as stuck if Escape does not close it.
            auto leaving = leave(depth, QStringLiteral("screen ") + target.name, true);
            co_await std::move(leaving);
        }

        // Every registered target, reached somewhere on the walk.
        const QList<std::pair<QString, bool>> started{
            {r.adminConfigGate.name(), r.adminConfigGate.isRegistered()}, {r.appShell.name(), r.appShell.isRegistered()},
            {r.homeShell.name(), r.homeShell.isRegistered()}, {r.onboardScreen.name(), r.onboardScreen.isRegistered()},
            {r.onboardingTourScreen.name(), r.onboardingTourScreen.isRegistered()},
            {r.importWalletScreen.name(), r.importWalletScreen.isRegistered()},
        };
        // These screens are shown by the program's start and not through targets(), so the loop
        // above never pushes them. One that is registered but was not met, such as a tour that did
        // not appear, is reported as "never reached".
        for (const auto& [name, registered] : started) {
            if (registered && !m_reached.contains(name)) m_unavailable.append(QStringLiteral("never reached ") + name);
        }
        // Adds the registered names to visited.txt beside the page names; the prefix "registered "
        // keeps the two kinds apart for a reader of the file.
        for (const Target& target : all) {
            if (target.registered) m_visited.append(QStringLiteral("registered ") + target.name);
        }
    }

    QString m_dir;
    // Set by the first wait of walkAll() and not changed afterwards. The program owns the window;
    // the walk only borrows it.
    QMainWindow* m_window = nullptr;
    // Layout faults and controls out of reach, each with the page and the window size, as in
    // "import wallet 960x780: ...".
    QStringList m_findings;
    QStringList m_visited;
    // Where the navigation did not go as expected: fallback views, pages without a way back or
    // stuck, missing controls, and screens never reached. Layout problems go to `m_findings`
    // instead.
    QStringList m_unavailable;
    // Names seen in any way, by a tap, by a push or at the start. It therefore contains
    // `m_tapped`, and the registry walk relies on it.
    QSet<QString> m_reached;
    QSet<QString> m_registered;
    /// Screens reached by a tap from the shell, and the ones pushed directly.
    QSet<QString> m_tapped;
    QStringList m_pushed;
};

} // namespace

// May be called while the application object is still being constructed. The zero timer fires once
// the event loop runs, so no widget is touched before that.
void scheduleWalk()
{
    QTimer::singleShot(0, [] {
        // On the heap, because the walk lasts far longer than this callback, which returns at the
        // first suspension.
        auto* walker = new Walker;
        // The walker is passed as a parameter and not captured: parameters are copied into the
        // coroutine's frame, while captures would live in the lambda object, which is gone when
        // this statement ends. The returned task is dropped; a QCoro task starts at once and runs
        // on without it.
        [](Walker* w) -> QCoro::Task<void> {
            auto run = w->run();
            co_await std::move(run);
            // Runs after run() has asked the application to exit; that request takes effect once
            // control is back in the event loop, so the walker is deleted first.
            delete w;
        }(walker);
    });
}

} // namespace corvane::gallery
