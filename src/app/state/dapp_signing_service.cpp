#include "state/dapp_signing_service.h"

#include "core/crypto/secret_bytes.h"
#include "core/evm/evm_message_signer.h"
#include "core/evm/evm_private_key.h"
#include "core/hd_wallet.h"
#include "core/typed_data_signer.h"
#include "core/vault_service.h"
#include "state/wallet_provider.h"
#include "utils/errors.h"

#include <optional>

namespace corvane {

namespace {

bool canSign(const WalletProvider* wallet)
{
    return wallet && !wallet->isLocked() && !wallet->isWatchOnly() && wallet->address() &&
           !wallet->address()->trimmed().isEmpty();
}

void wipe(QString& text)
{
    text.fill(u'\0');
    text.clear();
}

/// The selected account's key, as the unlock derives it; none unless it is that account's.
QCoro::Task<std::optional<EvmPrivateKey>> selectedKey(QPointer<WalletProvider> wallet)
{
    if (!canSign(wallet)) co_return std::nullopt;
    const QString address = *wallet->address();
    const bool hd = wallet->isHdWallet();
    const int index = wallet->currentAccountIndex();
    VaultService vault;
    std::optional<EvmPrivateKey> key;
    if (hd) {
        auto loading = vault.loadMnemonic();
        std::optional<SecretBytes> phrase = co_await std::move(loading);
        if (phrase && !phrase->isEmpty()) {
            QString text = QString::fromUtf8(phrase->view()).trimmed();
            phrase->clear();
            std::exception_ptr failure;
            try {
                auto deriving = HDWallet::deriveAccountAsync(text, index);
                key = co_await std::move(deriving);
            } catch (...) {
                failure = std::current_exception();
            }
            wipe(text);
            if (failure) key.reset();
        }
    } else {
        auto loading = vault.loadPrivateKey();
        std::optional<SecretBytes> stored = co_await std::move(loading);
        if (stored && !stored->isEmpty()) {
            QString text = QString::fromUtf8(stored->view()).trimmed();
            stored->clear();
            try {
                key = HDWallet::importFromPrivateKey(text);
            } catch (...) {
                key.reset();
            }
            wipe(text);
        }
    }
    // The wallet may have been locked, or another account selected, while the vault answered.
    if (!key || !canSign(wallet) || wallet->address()->compare(address, Qt::CaseInsensitive) != 0 ||
        key->address().compare(address, Qt::CaseInsensitive) != 0)
        co_return std::nullopt;
    co_return key;
}

} // namespace

QCoro::Task<QByteArray> DappSigningService::signPersonalMessage(QPointer<WalletProvider> wallet, QByteArray message)
{
    auto reading = selectedKey(wallet);
    const std::optional<EvmPrivateKey> key = co_await std::move(reading);
    if (!key) throw StateError(QStringLiteral("Wallet is locked"));
    co_return EvmMessageSigner::signPersonalMessage(*key, message);
}

QCoro::Task<QString> DappSigningService::signTypedData(QPointer<WalletProvider> wallet, QString payload, TypedDataSignVersion version)
{
    auto reading = selectedKey(wallet);
    const std::optional<EvmPrivateKey> key = co_await std::move(reading);
    if (!key) throw StateError(QStringLiteral("Wallet is locked"));
    QString hex = key->toHex();
    QString signature = TypedDataSigner::sign(hex, payload, version);
    wipe(hex);
    co_return signature;
}

} // namespace corvane
