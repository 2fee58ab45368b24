#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/multichain/chain_family.h"
#include "models/btc_transfer_plan_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

/// Where a non-EVM send reads its signing key, for that send only.
enum class NonEvmKeySource {
    /// The family's own vault entry.
    vaultKey,
    /// Derived from the recovery phrase at the transfer's account index.
    mnemonic,
    /// The vault's EVM key used as the family's key (Tron of an EVM-key wallet).
    evmVaultKey,
};

/// One Bitcoin, Solana, Sui or Tron transfer, as the sender confirmed it.
struct NonEvmTransfer {
    ChainFamily family = ChainFamily::tron;
    /// The sending account's address; the key read must be this account's.
    QString from{};
    QString to{};
    /// The amount in atomic units (a Bitcoin plan carries its own).
    BigInt atomic{};
    /// The TRC-20 contract, SPL mint or Sui coin type; none for the native coin.
    std::optional<QString> token{};
    /// The sender's SPL token account (SPL transfers only).
    std::optional<QString> splTokenAccount{};
    std::optional<BtcTransferPlanModel> btcPlan{};
    NonEvmKeySource keySource = NonEvmKeySource::vaultKey;
    int accountIndex = 0;
    /// The endpoint to broadcast through; the chain registry's for the family when blank.
    QString rpcUrl{};
};

struct NonEvmSendResult {
    QString hash{};
    /// The transfer was signed and handed to a node whose answer never settled it.
    bool maybeSent = false;
};

/// Reads the recovery phrase for a send whose key is derived (nothing: the wallet has none).
using PhraseReader = std::function<QCoro::Task<std::optional<SecretBytes>>()>;
/// Runs before the key is read and again right before signing; throws to stop the send with
/// nothing signed (a locked wallet).
using SendGuard = std::function<void()>;

/// The sending account of a chain screen's send: its address and where its key is read.
struct NonEvmSender {
    QString address{};
    NonEvmKeySource keySource = NonEvmKeySource::vaultKey;
    int accountIndex = 0;
    PhraseReader readPhrase{};
    SendGuard guard{};
};

/// The one sign-once send path of the non-EVM families, shared by the send wizard and the
/// chain wallet screens. Reads the key from `transfer.keySource` into a wiping buffer for this
/// send only, signs the transfer once and broadcasts those bytes, a second time when the first
/// attempt fails; it never signs a second transfer. A last failure that leaves open whether a
/// node took the bytes gives `maybeSent` with the transfer's own id, never a failure.
///
/// Throws "<Family> account is not available" (no sender, or no key), "Missing Bitcoin
/// transfer plan", "Sui coin type is missing", "TRC20 contract address is missing", "SPL
/// token account is missing", RangeError for an amount the wire format cannot hold, what
/// `guard` throws, and the services' refusals.
QCoro::Task<NonEvmSendResult> sendNonEvmTransfer(NonEvmTransfer transfer, PhraseReader readPhrase, SendGuard guard = {});

/// "Bitcoin", "Solana", "Sui" or "Tron".
QString nonEvmFamilyName(ChainFamily family);

} // namespace corvane
