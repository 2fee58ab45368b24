// The home shell with every screen it opens registered as a recording stand-in.
#pragma once

#include "features/redesign/home_screen.h"

#include "ui_kit/snack_bar_host.h"

#include "ui/home_shell_fixture.h"

#include <QAction>
#include <QLabel>
#include <QTest>

namespace corvane::test {

/// A module whose loading waits until the test releases it.
struct HeldModule {
    // Counted when a load starts and not when it completes, so a test can see that loading began
    // while the gate is still closed.
    int loads = 0;
    // Used for its triggered signal alone; it is not attached to any widget.
    std::shared_ptr<QAction> gate = std::make_shared<QAction>();
    // The returned function keeps a pointer to this object, so the module must outlive each call
    // of the loader.
    DeferredModule::Loader loader()
    {
        return [this]() -> QCoro::Task<void> {
            ++loads;
            // The copy lives in the coroutine's frame and keeps the action alive while the load is
            // suspended, even if gate is replaced meanwhile.
            std::shared_ptr<QAction> g = gate;
            co_await qCoro(g.get(), &QAction::triggered);
        };
    }
    // Wakes the loads waiting at this moment. A trigger is not remembered, so a load started
    // afterwards waits for the next one.
    void release() { gate->trigger(); }
};

// The name serves as both text and object name, and the object name is what topPage() and find()
// go by. The widget has no parent yet, so whoever receives it must take it over.
inline QWidget* standInPage(const QString& name)
{
    auto* w = new QLabel(name);
    w->setObjectName(name);
    return w;
}

class HomeFlowTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        HomeShellTest::SetUp();
        registerStandIns();
    }

    /// Every screen the home shell opens, as a recording stand-in linked into App.
    void registerStandIns()
    {
        // Drops earlier registrations first. Those below capture the fixture, and each test has
        // its own, so none may remain from a test that has ended.
        ScreenRegistry::resetForTesting();
        ScreenRegistry& r = ScreenRegistry::instance();
        r.unifiedSendWizardScreen.registerScreen([this](std::optional<PaymentUriParseResult> request, bool) {
            // Recorded when the page is built; an empty optional means that the wizard was opened
            // without a payment request.
            sends.append(request);
            return standInPage(QStringLiteral("sendStandIn"));
        });
        r.receiveScreen.registerScreen([] { return standInPage(QStringLiteral("receiveStandIn")); });
        r.swapScreen.registerScreen([](std::optional<TokenModel>) { return standInPage(QStringLiteral("swapStandIn")); });
        r.qrScannerScreen.registerScreen([] { return standInPage(QStringLiteral("qrStandIn")); });
        r.historyScreen.registerScreen([] { return standInPage(QStringLiteral("historyStandIn")); });
        r.walletConnectScreen.registerScreen([this](std::optional<QString> uri, bool pairAtOnce) {
            pairings.append({uri, pairAtOnce});
            return standInPage(QStringLiteral("walletConnectStandIn"));
        });
        r.browserScreen.registerScreen([this](QString url, std::optional<QString> account, qint64 chainId) {
            browsers.append({url, account, chainId});
            return standInPage(QStringLiteral("browserStandIn"));
        });
        r.createWalletScreen.registerScreen([] { return standInPage(QStringLiteral("createStandIn")); });
        r.importWalletScreen.registerScreen([] { return standInPage(QStringLiteral("importStandIn")); });
    }

    /// A shell whose rows the test sets, past its start-up.
    CorvaneRedesignShell& makeFlowShell(QSize size = {900, 860})
    {
        CorvaneRedesignShell::Options options;
        // The version is part of the key, so each setRows() gives a new key even when the number
        // of rows is unchanged.
        options.buildAssets = [this](CorvaneRedesignShell&) {
            return ShellAssetRows{QStringLiteral("rows") + QString::number(rowsVersion), rows};
        };
        CorvaneRedesignShell& s = makeShell(options, size);
        settleStartup();
        // Forgets the refreshes of the start-up, so a test counts those it causes itself.
        refreshes.clear();
        return s;
    }
    void setRows(QList<ShellAsset> next)
    {
        // Rows and version both change before the rebuild, which reads them through the function
        // given to the shell.
        rows = std::move(next);
        ++rowsVersion;
        shell().rebuild();
        spinFor(5ms);
    }
    // Dereferenced without a check, so the shell must exist and contain its home screen when this
    // is called.
    HomeScreen& home() { return *shell().findChild<HomeScreen*>(); }
    WalletProviderTestAccess access() { return WalletProviderTestAccess{*wallet}; }

    // A failed ASSERT returns from this helper alone; the calling test goes on after it. Clicks
    // land in the middle of the widget, and the event loop then runs briefly so that their effects
    // can show.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(10ms);
    }
    /// The shown widget of that name (one that is going away may still linger), else any.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        const QList<T*> all = host->findChildren<T*>(name);
        for (T* w : all)
            if (w->isVisible()) return w;
        // The fallback may be hidden, so a result that is not null does not prove that the widget
        // is on screen. It is null when no widget has that name.
        return all.isEmpty() ? nullptr : all.first();
    }
    QString topPage() const
    {
        Route* route = host->navigator()->currentRoute();
        // Empty when there is no route or its page has not been built, so a comparison with an
        // expected name fails cleanly instead of crashing.
        return route && route->page() ? route->page()->objectName() : QString();
    }
    void popTop(const QVariant& result = {})
    {
        host->navigator()->pop(result);
        spinFor(10ms);
    }
    QString snack() const
    {
        SnackBarView* view = host->snackBars()->current();
        // No message bar and one with an empty text both give an empty string.
        return view ? view->message() : QString();
    }
    /// The open sheets and dialogs, as their content's object names.
    QStringList openOverlays() const
    {
        QStringList names;
        for (Overlay* overlay : host->overlays()) {
            QWidget* content = overlay->content();
            QWidget* named = content;
            // Sheets wrap their body in a card; name the body.
            for (QWidget* child : content->findChildren<QWidget*>()) {
                // Goes by the ending of the object name and stops at the first match in the
                // content's tree. If nothing matches, the content's own name is reported.
                if (child->objectName().endsWith(QLatin1String("Sheet")) ||
                    child->objectName().endsWith(QLatin1String("Dialog"))) {
                    named = child;
                    break;
                }
            }
            names.append(named->objectName());
        }
        return names;
    }

    struct Pairing {
        std::optional<QString> uri;
        bool pairAtOnce;
    };
    struct Browser {
        QString url;
        std::optional<QString> account;
        qint64 chainId;
    };
    // This list and the two below grow by one entry for each page built, in order, and are not
    // cleared by makeFlowShell().
    QList<std::optional<PaymentUriParseResult>> sends;
    QList<Pairing> pairings;
    QList<Browser> browsers;
    QList<ShellAsset> rows;
    int rowsVersion = 0;
};

} // namespace corvane::test
