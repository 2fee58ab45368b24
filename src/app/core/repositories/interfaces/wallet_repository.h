#pragma once

#include "core/crypto/secret_bytes.h"

#include <QCoro/QCoroTask>

namespace corvane {

/// Creating and importing the wallet. Phrases and keys travel as UTF-8 text in wiping buffers.
class WalletRepository {
public:
    virtual ~WalletRepository() = default;

    /// A new recovery phrase of 24 words when `wordCount` is 24, else of 12; nothing is stored.
    virtual QCoro::Task<SecretBytes> generateMnemonic(int wordCount) = 0;
    /// Stores the new wallet made from `mnemonic` and unlocks it.
    virtual QCoro::Task<void> createFromMnemonic(SecretBytes mnemonic) = 0;
    virtual QCoro::Task<void> importMnemonic(SecretBytes mnemonic) = 0;
    virtual QCoro::Task<void> importPrivateKey(SecretBytes privateKey) = 0;
};

} // namespace corvane
