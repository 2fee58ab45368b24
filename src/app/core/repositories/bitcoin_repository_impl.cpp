#include "core/repositories/bitcoin_repository_impl.h"

#include "core/bitcoin/btc_address_balance.h"
#include "core/bitcoin/btc_history_service.h"
#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_utxo_service.h"
#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/vault_service.h"
#include "platform/preferences_store.h"
#include "utils/errors.h"

#include <limits>

namespace corvane {

int accountIndexPreference(const QString& key)
{
    const std::optional<qint64> stored = PreferencesStore::instance().getInt(key);
    if (!stored) return 0;
    if (*stored < 0 || *stored > std::numeric_limits<int>::max())
        throw RangeError(QStringLiteral("Account index is out of range"));
    return int(*stored);
}

BitcoinRepositoryImpl::BitcoinRepositoryImpl(std::shared_ptr<VaultService> vault, BtcWalletService wallet)
    : m_vault(std::move(vault)), m_wallet(wallet)
{
}

QCoro::Task<QString> BitcoinRepositoryImpl::loadRpcBaseUrl()
{
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    co_return ChainRegistry::instance().rpcUrl(ChainFamily::bitcoin);
}

QCoro::Task<int> BitcoinRepositoryImpl::loadAccountIndex()
{
    co_return accountIndexPreference(QString::fromLatin1(accountIndexKey));
}

QCoro::Task<BtcAccountModel> BitcoinRepositoryImpl::deriveFromMnemonic(SecretBytes phrase, int index)
{
    WipedText words(QString::fromUtf8(phrase.view()).trimmed());
    phrase.clear();
    const BtcWalletService wallet = m_wallet;
    QCoro::Task<BtcAccountModel> deriving = wallet.deriveFromMnemonicAsync(words.text, index);
    BtcAccountModel account = co_await std::move(deriving);
    co_return account;
}

QCoro::Task<void> BitcoinRepositoryImpl::storeAccountPrivateKey(SecretBytes keyHex)
{
    std::shared_ptr<VaultService> vault = m_vault;
    QCoro::Task<void> storing = vault->storeBitcoinPrivateKey(std::move(keyHex));
    co_await std::move(storing);
}

QCoro::Task<std::optional<BtcAccountModel>> BitcoinRepositoryImpl::loadStoredAccount()
{
    std::shared_ptr<VaultService> vault = m_vault;
    const BtcWalletService wallet = m_wallet;
    QCoro::Task<std::optional<SecretBytes>> loading = vault->loadBitcoinPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loading);
    const WipedText key(takeTrimmedText(stored));
    if (key.text.isEmpty()) co_return std::nullopt;
    co_return wallet.importFromPrivateKey(key.text);
}

QCoro::Task<void> BitcoinRepositoryImpl::saveRpcBaseUrl(QString url)
{
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    QCoro::Task<void> saving = ChainRegistry::instance().setRpcUrl(ChainFamily::bitcoin, url);
    co_await std::move(saving);
}

QCoro::Task<BitcoinWalletSnapshot> BitcoinRepositoryImpl::loadSnapshot(QString address, QString baseUrl)
{
    const BtcRpcService rpc = BtcRpcService::withFallbacks(baseUrl);
    BtcUtxoService utxos(rpc);
    BtcFeeService fees(rpc);
    BtcHistoryService history(rpc);
    // Started together; each is awaited before this frame (and the services) go away.
    QCoro::Task<BtcAddressBalance> summary = BtcAddressBalance::load(rpc, address);
    QCoro::Task<QList<BtcUtxoModel>> outputs = utxos.loadSpendableUtxos(address);
    QCoro::Task<BtcFeeLevels> rates = fees.loadFeeRates();
    QCoro::Task<QList<BtcTransactionModel>> rows = history.loadHistory(address);

    BitcoinWalletSnapshot snapshot;
    std::exception_ptr failure;
    try {
        const BtcAddressBalance balance = co_await std::move(summary);
        snapshot.confirmedSats = balance.confirmedSats;
        snapshot.pendingSats = balance.pendingSats;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        snapshot.utxos = co_await std::move(outputs);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        snapshot.history = co_await std::move(rows);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        snapshot.feeRates = co_await std::move(rates);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    co_return snapshot;
}

} // namespace corvane
