#pragma once

#include "state/wallet_provider.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace corvane {

/// The explanation of a speed-up or cancel, with the fee line "Estimated new fee: …" when a
/// preview exists (wei with at most 6 fraction digits, the increase never below zero).
QString replacementConfirmationBody(bool cancel, const std::optional<WalletProvider::PendingReplacementPreview>& preview);

/// The confirmation card both activity screens show before a replacement: title, `body`,
/// "Go back" and the confirming button ("Cancel transaction" in red or "Speed up"). It closes
/// its overlay with true only for the confirming button.
QWidget* buildReplacementConfirmation(bool cancel, const QString& body);

} // namespace corvane
