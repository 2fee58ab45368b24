#pragma once

#include "models/chain_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace corvane {

class WalletProvider;

/// The built-in or operator network with this id (what a custom network of the id would
/// replace), custom networks left out; none when the id is not one of them.
std::optional<ChainModel> builtInNetworkOf(const WalletProvider& wallet, qint64 chainId);

/// "Replace the built-in <name>?": asked before a custom or imported network takes the place
/// of a built-in one of the same chain id. Completes with true only when the user chose
/// "Replace" and `context` is still shown; false without a dialog when `context` has no host.
QCoro::Task<bool> confirmBuiltInReplacement(QPointer<QWidget> context, ChainModel builtIn);

/// The dialog of that question: objects "replaceBuiltInTitle", "replaceBuiltInCancel" and
/// "replaceBuiltInConfirm"; closes its overlay with the answer.
QWidget* buildBuiltInReplacementQuestion(const ChainModel& builtIn);

} // namespace corvane
