#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/multichain/chain_family.h"
#include "core/non_evm/non_evm_send_path.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

/// The one way the non-EVM signers read a family's key, for one operation only, into a wiping
/// buffer: the family's vault entry (or the vault's EVM key for `evmVaultKey`), or the key
/// derived from the recovery phrase at `accountIndex`. Empty when the source holds none.
/// Failures of the vault, the phrase reader and the derivation reach the caller.
QCoro::Task<SecretBytes> loadNonEvmKey(ChainFamily family, NonEvmKeySource source, int accountIndex, PhraseReader readPhrase);

/// The family's stored key (`vaultKey` or `evmVaultKey`), trimmed; empty when none is stored.
QCoro::Task<SecretBytes> loadStoredNonEvmKey(ChainFamily family, NonEvmKeySource source);

/// The family's key derived from `words` at `accountIndex`.
QCoro::Task<SecretBytes> deriveNonEvmKey(ChainFamily family, QString words, int accountIndex);

} // namespace corvane
