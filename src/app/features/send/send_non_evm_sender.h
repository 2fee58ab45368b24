#pragma once

#include "core/non_evm/non_evm_send_path.h"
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

/// The wizard's transfer on the shared sign-once path (`sendNonEvmTransfer`): the family's key
/// is read from the vault (or derived from the recovery phrase of `wallet`) for this send
/// only. Throws the path's texts ("Solana account is not available", "Missing Bitcoin
/// transfer plan", ...), the services' refusals, or RangeError for an amount the wire format
/// cannot hold.
QCoro::Task<NonEvmSendResult> sendNonEvm(NonEvmSendRequest request, WalletProvider* wallet);

} // namespace corvane
