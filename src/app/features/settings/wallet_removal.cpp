#include "features/settings/wallet_removal.h"

#include "core/portfolio/home_multichain_balance_aggregator.h"
#include "core/security/secure_clipboard_service.h"
#include "features/redesign/corvane_redesign_shell.h"
#include "features/security/app_lock_service.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "state/wallet_removal_steps.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "utils/user_facing_error.h"

namespace corvane {

QCoro::Task<std::optional<QString>> removeWalletAndStartOver(QPointer<WalletProvider> wallet, QPointer<QObject> appLock,
                                                             QPointer<Navigator> navigator, RemoveWalletStep remove)
{
    if (!wallet) co_return QStringLiteral("The wallet is not available.");
    std::optional<QString> failure;
    try {
        // A removal of its own still ends what would write the wallet back (the default
        // removal runs these steps itself).
        if (remove) {
            auto ending = WalletRemovalSteps::instance().run();
            co_await std::move(ending);
            if (!wallet) co_return QStringLiteral("The wallet is not available.");
        }
        QCoro::Task<void> removal = remove ? remove(*wallet) : wallet->removeWalletFromDevice();
        co_await std::move(removal);
    } catch (...) {
        failure = UserFacingError::from(std::current_exception(), UserFacingContext::wallet);
    }
    if (failure) co_return failure;

    // The stores are empty now; what the process still remembers of the wallet goes too.
    if (auto* lock = qobject_cast<AppLockService*>(appLock.data())) lock->resetAfterWalletRemoval();
    else AppLockService::instance().resetAfterWalletRemoval();
    SecureClipboardService::forgetRemembered();
    if (navigator) {
        for (CorvaneRedesignShell* shell : navigator->findChildren<CorvaneRedesignShell*>()) {
            shell->miniBalanceAggregator().clearMemoryCache();
        }
        // The app-shell gate drops the home shell as soon as wallet state holds no key
        // material, which the removal itself causes: the navigator captured before the erase
        // finishes the job even when the page that asked has gone meanwhile.
        ScreenRegistry& registry = ScreenRegistry::instance();
        navigator->pushAndRemoveUntil(new WalletPageRoute(registry.onboardScreen.pageBuilder(), registry.onboardScreen.name()));
    }
    co_return std::nullopt;
}

} // namespace corvane
