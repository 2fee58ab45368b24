#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace corvane {

class WalletProvider;

/// The question a screen asks before it stores a new wallet over whatever the vault holds.
/// When the vault holds a wallet, or cannot tell, it shows "Replace the wallet on this
/// device?" (naming a missing phrase backup when wallet state has one) and answers true only
/// for "Replace Wallet"; "Cancel", dismissing the dialog or `context` going away answer false.
/// A vault that answers "no wallet" answers true at once, without a dialog.
QCoro::Task<bool> confirmWalletReplacement(QPointer<QWidget> context, QPointer<WalletProvider> wallet);

/// The dialog's content; it closes its overlay with true ("Replace Wallet") or false.
QWidget* buildWalletReplaceQuestion(bool backupMissing);

} // namespace corvane
