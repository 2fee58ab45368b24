#pragma once

#include "platform/clock_timer.h"
#include "core/chain_registry.h"
#include "core/ens/ens_service.h"
#include "core/hd_wallet.h"
#include "core/security/secure_clipboard_service.h"
#include "core/vault_service.h"
#include "platform/share_service.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/wallet_provider_test_access.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <memory>

namespace corvane::test {

/// The share sheet of a test: records what it was handed.
class RecordingShare : public ShareService {
public:
    bool copies = false;
    QList<QPair<QString, QString>> shared;
    QCoro::Task<bool> shareText(QString text, QString subject) override
    {
        shared.append({text, subject});
        co_return true;
    }
    QCoro::Task<bool> shareFiles(QStringList, QString, QString) override { co_return false; }
    bool copiesTextInstead() const override { return copies; }
};

inline SecretBytes secretOf(const QString& text) { return SecretBytes(QByteArrayView(text.toUtf8())); }

/// Wallet state over the platform fakes, shown screens in a real overlay host, the notices
/// shown, and an ENS service that knows no names (no test reaches a public node).
class WalletScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Self-clearing copies wait on the fake clock.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(5));
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so unlocking probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        EnsService::installForTesting(
            std::make_unique<EnsService>([](QString, QString) -> QCoro::Task<QString> { co_return QStringLiteral("0x"); }));
        share = std::make_shared<RecordingShare>();
        ShareService::install(share);
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 1400);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
    }
    void TearDown() override
    {
        host.reset();
        wallet.reset();
        spinFor(std::chrono::milliseconds(5));
        ChainRegistry::resetInstanceForTests();
        HDWallet::clearSeedCache();
        EnsService::installForTesting(nullptr);
        ShareService::install(nullptr);
        SecureClipboardService::resetForTests();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    /// Builds wallet state (unlocking when the vault holds key material) and waits for its
    /// bootstrap.
    void startWallet()
    {
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        spinFor(std::chrono::milliseconds(20));
    }

    /// Pushes `page` on the host's navigator and lets it lay out.
    template <typename Screen>
    Screen* show(Screen* page)
    {
        host->navigator()->push(new Route([page] { return page; }));
        QApplication::processEvents();
        return page;
    }

    static QStringList visibleTexts(const QWidget* root)
    {
        QStringList all;
        for (const QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root)) all.append(label->text());
        return all;
    }

    std::unique_ptr<WalletProvider> wallet;
    std::shared_ptr<RecordingShare> share;
    std::unique_ptr<OverlayHost> host;
    QStringList notices;
};

} // namespace corvane::test
