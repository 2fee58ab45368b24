#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class Navigator;
class WalletProvider;

/// How a wallet is erased; empty calls `WalletProvider::removeWalletFromDevice`.
using RemoveWalletStep = std::function<QCoro::Task<void>(WalletProvider&)>;

/// Erases the wallet and starts over, the one way every "Remove Wallet" button does it: runs
/// the erase; on success forgets what the process still remembers of the wallet (the app lock
/// `appLock` — the process-wide one when null —, the clipboard's remembered copies, the mini
/// balances of every home shell under `navigator`) and replaces the whole stack of
/// `navigator` with the onboarding screen. On failure nothing of that happens and the answer
/// is the failure's message for the user; nothing means it succeeded.
QCoro::Task<std::optional<QString>> removeWalletAndStartOver(QPointer<WalletProvider> wallet, QPointer<QObject> appLock,
                                                             QPointer<Navigator> navigator, RemoveWalletStep remove = {});

} // namespace corvane
