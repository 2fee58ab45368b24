#pragma once

#include "features/send/send_asset.h"
#include "models/btc_transfer_plan_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace corvane {

class WalletProvider;

/// One Bitcoin, Solana, Sui or Tron transfer of the send wizard.
struct NonEvmSendRequest {
    SendAsset asset{};
    QString recipient{};
    /// The amount in the asset's atomic units (the Bitcoin plan carries its own).
    BigInt atomic{};
    std::optional<ResolvedAccount> account{};
    std::optional<BtcTransferPlanModel> btcPlan{};
};

struct NonEvmSendResult {
    QString hash{};
    /// The transfer was signed and handed to a node whose answer never settled it.
    bool maybeSent = false;
};

/// Signs the transfer once and broadcasts those bytes, a second time when the first attempt
/// fails; never signs a second transfer. The family's key is read from the vault (or derived
/// from the recovery phrase of `wallet`) for this send only and wiped after it. Throws the
/// wizard's texts ("Solana account is not available", "Missing Bitcoin transfer plan", ...),
/// the services' refusals, or RangeError for an amount the wire format cannot hold.
QCoro::Task<NonEvmSendResult> sendNonEvm(NonEvmSendRequest request, WalletProvider* wallet);

} // namespace corvane
