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

/// A signed transfer whose outcome was left open. Re-broadcasting it sends exactly these
/// bytes again, never a new signature.
struct NonEvmSignedTransfer {
    ChainFamily family = ChainFamily::tron;
    /// The transaction's id (Bitcoin txid, Solana signature, Sui digest, Tron txID).
    QString id{};
    /// The family's signed form: Bitcoin's raw hex, Solana's Base64 wire bytes, Sui's
    /// "<txBytes Base64>|<signature Base64>", Tron's signed transaction JSON.
    QString payload{};
    /// The endpoint it was broadcast through.
    QString rpcUrl{};

    bool operator==(const NonEvmSignedTransfer&) const = default;
};

struct NonEvmSendResult {
    QString hash{};
    /// The transfer was signed and may have reached a node, but no lookup found it in time:
    /// it may still land and is never reported as failed.
    bool maybeSent = false;
    /// With `maybeSent`: the signed bytes, for a re-broadcast of the same transfer.
    std::optional<NonEvmSignedTransfer> signedTransfer{};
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
/// send only, checks that it is the sending account's key, signs the transfer once and hands
/// those bytes to the broadcast rule (`NonEvmBroadcastSettler`): once an attempt may have
/// reached a node the outcome is sent (a node took it or a lookup found it) or `maybeSent`
/// with the id and the signed bytes; it never signs a second transfer. Only a definite
/// refusal before any attempt can have arrived is a failure.
///
/// Throws "<Family> account is not available" (no sender, or no key), "Missing Bitcoin
/// transfer plan", "Sui coin type is missing", "TRC20 contract address is missing", "SPL
/// token account is missing", RangeError for an amount the wire format cannot hold,
/// StateError with the account-changed text when the key read is another account's, what
/// `guard` throws, the services' refusals while building, and the node's refusal.
QCoro::Task<NonEvmSendResult> sendNonEvmTransfer(NonEvmTransfer transfer, PhraseReader readPhrase, SendGuard guard = {});

/// Broadcasts a transfer signed earlier again, exactly those bytes, under the same rule.
/// Throws the node's refusal when it refuses before any attempt can have arrived, or
/// FormatError for a payload that is not the family's signed form.
QCoro::Task<NonEvmSendResult> rebroadcastNonEvmTransfer(NonEvmSignedTransfer signedTransfer);

/// The refusal of a send whose key is not the shown account's: nothing was signed.
QString nonEvmAccountChangedText();

/// "Bitcoin", "Solana", "Sui" or "Tron".
QString nonEvmFamilyName(ChainFamily family);

} // namespace corvane
