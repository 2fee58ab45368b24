#include "core/non_evm/non_evm_key_loader.h"

#include "core/bitcoin/btc_wallet_service.h"
#include "core/crypto/secret_text.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "utils/errors.h"

namespace corvane {

namespace {

// GCC 12 mishandles locals held across a co_await inside switch cases and tasks chosen by a
// conditional expression, so plain functions choose the task and each coroutine awaits once.

QCoro::Task<std::optional<SecretBytes>> storedKeyRead(VaultService& vault, ChainFamily family, NonEvmKeySource source)
{
    if (source == NonEvmKeySource::evmVaultKey) return vault.loadPrivateKey();
    switch (family) {
    case ChainFamily::bitcoin: return vault.loadBitcoinPrivateKey();
    case ChainFamily::solana: return vault.loadSolanaPrivateKey();
    case ChainFamily::sui: return vault.loadSuiPrivateKey();
    default: break;
    }
    return vault.loadTronPrivateKey();
}

template <typename Service, typename Model, typename Index>
QCoro::Task<SecretBytes> deriveKey(QString words, Index accountIndex, QString Model::*field)
{
    Service service;
    QCoro::Task<Model> deriving = service.deriveFromMnemonicAsync(std::move(words), accountIndex);
    Model derived = co_await std::move(deriving);
    const WipedText key(std::move(derived.*field));
    co_return SecretBytes::adopt(key.text.toUtf8());
}

QCoro::Task<SecretBytes> derivedKey(ChainFamily family, const QString& words, int accountIndex)
{
    switch (family) {
    case ChainFamily::bitcoin:
        return deriveKey<BtcWalletService, BtcAccountModel, int>(words, accountIndex, &BtcAccountModel::privateKeyHex);
    case ChainFamily::solana:
        return deriveKey<SolanaWalletService, SolanaAccountModel, qint64>(words, accountIndex,
                                                                         &SolanaAccountModel::privateKeyBase58);
    case ChainFamily::sui:
        return deriveKey<SuiWalletService, SuiAccountModel, qint64>(words, accountIndex, &SuiAccountModel::privateKeyBase64);
    default:
        return deriveKey<TronWalletService, TronAccountModel, int>(words, accountIndex, &TronAccountModel::privateKeyHex);
    }
}

} // namespace

QCoro::Task<SecretBytes> loadStoredNonEvmKey(ChainFamily family, NonEvmKeySource source)
{
    VaultService vault;
    QCoro::Task<std::optional<SecretBytes>> loading = storedKeyRead(vault, family, source);
    std::optional<SecretBytes> stored = co_await std::move(loading);
    WipedText key(takeTrimmedText(stored));
    if (source == NonEvmKeySource::evmVaultKey && key.text.startsWith(QLatin1String("0X")))
        key.text.replace(0, 2, QStringLiteral("0x"));
    co_return SecretBytes::adopt(key.text.toUtf8());
}

QCoro::Task<SecretBytes> deriveNonEvmKey(ChainFamily family, QString words, int accountIndex)
{
    QCoro::Task<SecretBytes> deriving = derivedKey(family, words, accountIndex);
    SecretBytes key = co_await std::move(deriving);
    co_return key;
}

QCoro::Task<SecretBytes> loadNonEvmKey(ChainFamily family, NonEvmKeySource source, int accountIndex, PhraseReader readPhrase)
{
    if (source == NonEvmKeySource::vaultKey || source == NonEvmKeySource::evmVaultKey) {
        QCoro::Task<SecretBytes> loading = loadStoredNonEvmKey(family, source);
        SecretBytes key = co_await std::move(loading);
        co_return key;
    }
    if (!readPhrase) throw StateError(QStringLiteral("Wallet is gone"));
    QCoro::Task<std::optional<SecretBytes>> loadingPhrase = readPhrase();
    std::optional<SecretBytes> phrase = co_await std::move(loadingPhrase);
    const WipedText words(takeTrimmedText(phrase));
    if (words.text.isEmpty()) co_return SecretBytes();
    QCoro::Task<SecretBytes> deriving = deriveNonEvmKey(family, words.text, accountIndex);
    SecretBytes key = co_await std::move(deriving);
    co_return key;
}

} // namespace corvane
