#include "features/security/app_lock_binding.h"

#include "core/observability/app_zone.h"
#include "core/security/secure_clipboard_service.h"
#include "core/security/secure_clipboard_wipe.h"
#include "core/vault_seal.h"
#include "features/security/app_lock_service.h"
#include "state/app_lock_hold.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

namespace {

/// The lock opened: wallet state unlocks, restoring its key material first when its lock
/// dropped it (a private-key wallet's account goes with its key).
QCoro::Task<void> release(QPointer<WalletProvider> wallet)
{
    if (!wallet || wallet->isBootstrapping()) co_return;
    if (!wallet->hasWalletMaterial()) {
        auto restoring = wallet->restorePrivateKeyFromVault();
        co_await std::move(restoring);
        if (!wallet || isWalletHeldByAppLock()) co_return;
    }
    if (!wallet->hasWalletMaterial() || !wallet->isLocked()) co_return;
    auto unlocking = wallet->unlock();
    co_await std::move(unlocking);
}

} // namespace

void bindAppLockToWallet(AppLockService& lock, WalletProvider& wallet, QObject* context)
{
    QPointer<WalletProvider> target(&wallet);
    QPointer<AppLockService> service(&lock);
    const auto follow = [target](bool locked) {
        if (locked) {
            wipeSensitiveClipboardNow();
            setWalletHeldByAppLock(true);
            // A bootstrap still running reads the phrase for the addresses only (its unlock
            // is refused now) and seals the vault when it ends.
            if (target && !target->isBootstrapping()) {
                setVaultSealed(true);
                target->lock();
            }
            return;
        }
        setWalletHeldByAppLock(false);
        setVaultSealed(false);
        AppZone::spawn(release(target));
    };
    QObject::connect(&lock, &AppLockService::lockedChanged, context, follow);
    const auto feedMinutes = [target, service] {
        if (target && service) service->setIdleLockMinutes(target->autoLockMinutes());
    };
    QObject::connect(&wallet, &WalletProvider::changed, context, feedMinutes);
    feedMinutes();
    if (lock.isLocked()) follow(true);
}

} // namespace corvane
