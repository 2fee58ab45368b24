#pragma once

#include <QObject>

namespace corvane {

class AppLockService;
class WalletProvider;

/// Ties the application lock to wallet state for as long as `context` lives: when the lock
/// engages, wallet state is held locked (every key and the seed cache dropped and wiped, the
/// vault sealed, so every signer refuses with "Wallet is locked") and a sensitive text on the
/// clipboard is wiped; when it opens, wallet state unlocks again. It also hands wallet state's
/// auto-lock minutes to the lock as its idle time. A lock already engaged when this is called
/// holds wallet state at once.
void bindAppLockToWallet(AppLockService& lock, WalletProvider& wallet, QObject* context);

} // namespace corvane
