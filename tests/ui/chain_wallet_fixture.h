// The chain wallet screens over real wallet state, the program's vault on the memory secure
// store, and the loopback nodes of the send stand-ins (sends on).
#pragma once

#include "features/chain_wallet/chain_wallet_frame.h"
#include "platform/clock_timer.h"
#include "state/chain_wallet_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/send_chain_stand_ins.h"
#include "support/send_wallet_fixture.h"
#include "support/wallet_provider_assets_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"
#include "widgets/design_system/mnemonic_gated_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {

inline const QString kAbandonPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

class ChainWalletTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        chains.takesSends = true;
        chains.install();
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(900, 1000);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
    }
    void TearDown() override
    {
        host.reset();
        settleNetwork();
        keepUntilExit(wallet);
        chains.uninstall();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    /// An HD wallet with `phrase` in the vault, or a wallet without one; unlocked.
    void seedWallet(std::optional<QString> phrase)
    {
        SendWalletSeed seed;
        seed.address = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
        seed.mnemonic = std::move(phrase);
        seedSendWallet(*wallet, seed);
        WalletProviderAssetsTestAccess{*wallet}.setLocked(false);
    }

    /// Pushes a screen `make` builds and waits until its gate has built the view.
    template <typename View>
    View* open(std::function<QWidget*()> make, QSize size = {900, 1000})
    {
        host->resize(size);
        host->navigator()->push(new Route(std::move(make), QStringLiteral("chainScreen")));
        View* view = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            auto* screen = host->findChild<ChainWalletScreen*>();
            view = screen ? qobject_cast<View*>(screen->view()) : nullptr;
            return view != nullptr;
        }));
        return view;
    }
    /// Waits until the view's state object has no initialisation, refresh or send running.
    void settle(ChainWalletProvider* state)
    {
        ASSERT_NE(state, nullptr);
        spinFor(std::chrono::milliseconds(5));
        EXPECT_TRUE(spinUntil([&] { return state->isInitialized() && state->runningRefreshes() == 0 && !state->isSending() && initialised(state); },
                              std::chrono::milliseconds(15000)));
        spinFor(std::chrono::milliseconds(5));
    }
    virtual bool initialised(ChainWalletProvider*) { return true; }

    void closeScreen()
    {
        while (host->navigator()->canPop()) host->navigator()->pop();
        spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return host->findChild<ChainWalletScreen*>() == nullptr;
        });
    }

    /// The text of the label `name` under `root` when it is drawn (shown, with a size); else empty.
    static QString drawn(const QWidget* root, const QString& name)
    {
        for (const QLabel* l : root->findChildren<QLabel*>(name))
            if (l->isVisible() && l->width() > 0 && l->height() > 0) return l->text();
        return QString();
    }
    static QStringList drawnTexts(const QWidget* root, const QString& name)
    {
        QStringList out;
        for (const QLabel* l : root->findChildren<QLabel*>(name))
            if (l->isVisible() && l->width() > 0 && l->height() > 0) out.append(l->text());
        return out;
    }
    static bool drawsText(const QWidget* root, const QString& text)
    {
        for (const QLabel* l : root->findChildren<QLabel*>())
            if (l->text() == text && l->isVisible() && l->width() > 0 && l->height() > 0) return true;
        return false;
    }

    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(std::chrono::milliseconds(5));
    }
    void type(QLineEdit* edit, const QString& text)
    {
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    /// The open prompt dialog's body, once shown.
    QWidget* promptDialog(const QString& name)
    {
        QWidget* found = nullptr;
        spinUntil([&] {
            found = host->findChild<QWidget*>(name + QStringLiteral("Dialog"));
            return found && found->isVisible();
        });
        return found;
    }

    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OverlayHost> host;
    QStringList notices;
};

/// What a family's node and its gateway do with a screen's broadcast: the node takes the
/// bytes and then its answer goes wrong in one way, or it refuses them and keeps nothing.
struct TakenBroadcastCase {
    const char* name;
    std::function<void(SendChainStandIns&, const QString& node)> arrange;
    bool taken;
};

inline QList<TakenBroadcastCase> takenBroadcastCases()
{
    return {
        {"every answer 503", [](SendChainStandIns& c, const QString& n) { c.everyBroadcast[n] = BroadcastFault::takenThen503; }, true},
        {"first answer lost, the repeat refused",
         [](SendChainStandIns& c, const QString& n) {
             c.broadcastFaults[n] = {BroadcastFault::takenThenDropped};
             c.everyBroadcast[n] = BroadcastFault::refusedByNode;
         },
         true},
        {"garbage answers", [](SendChainStandIns& c, const QString& n) { c.everyBroadcast[n] = BroadcastFault::takenThenGarbage; }, true},
        {"the lookup learns the id after two polls",
         [](SendChainStandIns& c, const QString& n) {
             c.everyBroadcast[n] = BroadcastFault::takenThen503;
             c.blindLookups[n] = 2;
         },
         true},
        {"refused before the node took anything",
         [](SendChainStandIns& c, const QString& n) { c.everyBroadcast[n] = BroadcastFault::refusedByNode; }, false},
    };
}

/// Clears what one case left on the stand-ins' broadcast side.
inline void resetBroadcasts(SendChainStandIns& c)
{
    c.broadcastFaults.clear();
    c.everyBroadcast.clear();
    c.blindLookups.clear();
    c.broadcasts.clear();
    c.landed.clear();
}

} // namespace corvane::test
