#include "vault_test_support.h"

#include "utils/errors.h"

namespace corvane::test {

QCoro::Task<void> SelectiveWriteFailureStore::write(QString key, QString value)
{
    const bool exhausted = refuseAfterWrites >= 0 && m_writes >= refuseAfterWrites;
    if (refuseWritesOf.contains(key) || exhausted) {
        co_await MemorySecureStore::keys();  // complete on a later turn, as the store does
        throw StorageError(QStringLiteral("Secure storage is unavailable"));
    }
    ++m_writes;
    co_await MemorySecureStore::write(key, value);
}

const std::vector<SecretAccess>& allSecrets()
{
    static const std::vector<SecretAccess> all = {
        {"mnemonic", VaultService::kMnemonicKey, &VaultService::loadMnemonic, &VaultService::storeMnemonic},
        {"evm", VaultService::kPrivateKeyKey, &VaultService::loadPrivateKey, &VaultService::storePrivateKey},
        {"solana", VaultService::kSolanaPrivateKeyKey, &VaultService::loadSolanaPrivateKey,
         &VaultService::storeSolanaPrivateKey},
        {"bitcoin", VaultService::kBitcoinPrivateKeyKey, &VaultService::loadBitcoinPrivateKey,
         &VaultService::storeBitcoinPrivateKey},
        {"tron", VaultService::kTronPrivateKeyKey, &VaultService::loadTronPrivateKey, &VaultService::storeTronPrivateKey},
        {"sui", VaultService::kSuiPrivateKeyKey, &VaultService::loadSuiPrivateKey, &VaultService::storeSuiPrivateKey},
    };
    return all;
}

} // namespace corvane::test
