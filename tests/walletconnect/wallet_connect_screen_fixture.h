/*
 * SetUp readies the global state first (haptics, theme, clipboard, chain registry, stored keys),
 * then the wallet state, the WalletConnect state and the host, because the later ones depend on
 * the earlier. A test fills initialSessions if it needs sessions, calls open() to push the screen,
 * and then works through find(), tap() and text(), which look at visible widgets inside the host.
 * The scripted client reaches the test through the client pointer once the service has created it.
 * TearDown releases everything from the host downwards.
 */
#pragma once

// The WalletConnect pages over the real WalletConnect and wallet states, the scripted client
// and the memory stores, shown in an overlay host as the program shows them.
#include "core/chain_registry.h"
#include "core/config/api_key_repository.h"
#include "features/wallet_connect/wallet_connect_screen.h"
#include "state/admin_config_provider.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/theme.h"
#include "support/ui_test.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "wc_service_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace corvane::test {

class WalletConnectScreenTest : public WcServiceTest {
protected:
    void SetUp() override
    {
        WcServiceTest::SetUp();
        haptics = std::make_shared<RecordingHaptics>();
        Haptics::install(haptics);
        WalletUiColors::resetForTests();
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
        // A link left in the clipboard would make the screen ask its paste question and hold up
        // its start.
        QApplication::clipboard()->clear();
        ChainRegistry::resetInstanceForTests();
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        walletState = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(spinUntil([&] { return !walletState->isBootstrapping(); }));
        WalletProviderTransfersTestAccess{*walletState}.unlockWith(FakeWcWallet::key());
        ApiKeyRepository::resetCacheForTesting();
        await(ApiKeyRepository::saveWalletConnectProjectId(QStringLiteral("project")));
        provider = std::make_unique<WalletConnectProvider>();
        // This answers the provider alone. The screen's own project id follows the repository, so
        // a test can empty that one while this reader still says "project".
        provider->setProjectIdReader([]() -> QCoro::Task<QString> { co_return QStringLiteral("project"); });
        provider->setServiceFactory([this](WalletProvider*) {
            return std::make_unique<ReownWalletService>(
                wallet, WalletConnectServiceSettings{},
                [this](QString, WcMetadata) -> QCoro::Task<std::unique_ptr<WalletConnectClient>> {
                    auto fake = std::make_unique<FakeWalletConnectClient>();
                    fake->relayUp = true;
                    // Copied when the client is created, so a test must fill initialSessions
                    // before open().
                    fake->sessions = initialSessions;
                    // A borrowed pointer: the client itself moves on to the caller in the next
                    // statement.
                    client = fake.get();
                    co_return std::unique_ptr<WalletConnectClient>(std::move(fake));
                });
        });
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 900);
        host->show();
        // The page below, so the pages under test can be taken back.
        host->navigator()->push(new Route([] { return new QWidget; }));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The screen holds references to provider, walletState and admin, so it has to go before
        // them.
        host.reset();
        drainEvents();
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, so provider may be
        // null here.
        if (provider) provider->dispose();
        provider.reset();
        drainEvents();
        walletState.reset();
        spinFor(std::chrono::milliseconds(5));
        ChainRegistry::resetInstanceForTests();
        ApiKeyRepository::resetCacheForTesting();
        QApplication::clipboard()->clear();
        Haptics::install(nullptr);
        WalletUiColors::resetForTests();
        WcServiceTest::TearDown();
    }

    // Pass waitForStart as false when something, such as the clipboard question, keeps the start
    // from finishing; otherwise the wait below fails. The pointer is good while the page stays on
    // the navigator.
    WalletConnectScreen* open(std::optional<QString> uri = std::nullopt, bool autoConnect = false, bool waitForStart = true)
    {
        auto* screen = new WalletConnectScreen(*provider, *walletState, admin, std::move(uri), autoConnect);
        host->navigator()->push(new Route([screen] { return screen; }));
        QApplication::processEvents();
        if (waitForStart) {
            // EXPECT, since ASSERT cannot be used in a function that returns a value.
            EXPECT_TRUE(spinUntil([&] { return !screen->isInitializing(); }));
        }
        return screen;
    }
    // Returns the first visible match, or nullptr if there is none or all are hidden, so a null
    // result means "not shown" rather than "not created".
    template <typename T = QWidget>
    T* find(const char* name) const
    {
        for (T* w : host->findChildren<T*>(QLatin1String(name))) {
            if (w->isVisible()) return w;
        }
        return nullptr;
    }
    // A failed ASSERT leaves this function but not the calling test. Work that continues after the
    // click's events needs a spinUntil in the test.
    static void tap(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QApplication::processEvents();
    }
    /// NAME_<width>.png at the three window widths; the host keeps 900 afterwards.
    void pictures(const QString& name)
    {
        for (int width : {720, 900, 1280}) {
            host->resize(width, 900);
            // The new size reaches the layouts through events, so they run before the picture is
            // taken.
            QApplication::processEvents();
            savePicture(*host, name + u'_' + QString::number(width));
        }
        host->resize(900, 900);
        QApplication::processEvents();
    }
    static bool drawn(const QWidget* w) { return w && w->isVisible() && w->width() > 0 && w->height() > 0; }
    // An absent label and an empty one both give an empty string.
    QString text(const char* name) const
    {
        auto* label = find<StyledLabel>(name);
        return label ? label->text() : QString();
    }
    QList<QWidget*> cards() const
    {
        QList<QWidget*> shown;
        for (QWidget* card : host->findChildren<QWidget*>(QStringLiteral("wcSessionCard")))
            if (card->isVisible()) shown.append(card);
        return shown;
    }

    std::shared_ptr<RecordingHaptics> haptics;
    std::unique_ptr<WalletProvider> walletState;
    std::unique_ptr<WalletConnectProvider> provider;
    AdminConfigProvider admin;
    std::unique_ptr<OverlayHost> host;
};

} // namespace corvane::test
