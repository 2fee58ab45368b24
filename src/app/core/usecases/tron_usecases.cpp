/*
 * Drives the Tron screen: picks the account to show, refreshes it, saves the endpoint, imports a
 * key and sends. The repository does the network, vault and derivation work; the code here sets
 * the order of the steps and limits how long key text stays in memory. Each coroutine copies the
 * repository pointer before it awaits, so it does not depend on the use case living on.
 */
#include "core/usecases/tron_usecases.h"

#include "core/crypto/secret_text.h"
#include "core/usecases/bitcoin_usecases.h"

namespace corvane {

// Three sources are tried in order and the first hit ends the search. With none, the address stays
// empty and `keySource` keeps its default, so a caller has to test the address first. A failing
// load ends the call with its exception and does not fall through to the next source.
QCoro::Task<TronBootstrapResult> InitializeTronUseCase::execute(std::optional<SecretBytes> phrase) const
{
    std::shared_ptr<TronRepository> repository = m_repository;
    TronBootstrapResult result;
    QCoro::Task<QString> loadingUrl = repository->loadRpcUrl();
    result.rpcUrl = co_await std::move(loadingUrl);
    QCoro::Task<int> loadingIndex = repository->loadAccountIndex();
    result.accountIndex = co_await std::move(loadingIndex);

    QCoro::Task<std::optional<TronAccountModel>> loadingStored = repository->loadStoredAccount();
    std::optional<TronAccountModel> stored = co_await std::move(loadingStored);
    if (stored) {
        // Only the address is needed for the screen, so the key text is wiped as soon as the
        // account arrives.
        wipeText(stored->privateKeyHex);
        result.address = stored->address;
        co_return result;
    }
    // Reached only when no stored account was found, so deriving never replaces an existing key.
    // The check also guards the dereference of `phrase` below. The saved account index picks the
    // account: with index 2 the repository is asked for account 2.
    if (hasPhrase(phrase)) {
        QCoro::Task<TronAccountModel> deriving = repository->deriveFromMnemonic(std::move(*phrase), result.accountIndex);
        TronAccountModel derived = co_await std::move(deriving);
        // The bytes are taken before the text is wiped; the other way round, an erased key would
        // be stored.
        SecretBytes key = SecretBytes::adopt(derived.privateKeyHex.toUtf8());
        wipeText(derived.privateKeyHex);
        QCoro::Task<void> storing = repository->storeAccountPrivateKey(std::move(key));
        // Awaited before the address is set, so an address from the phrase is returned only once
        // its key has been stored.
        co_await std::move(storing);
        result.address = derived.address;
        co_return result;
    }
    // The fallback writes nothing to the vault. The changed `keySource` is what tells a later send
    // to read the EVM key instead of a Tron entry.
    QCoro::Task<std::optional<TronAccountModel>> loadingEvm = repository->loadEvmKeyAccount();
    std::optional<TronAccountModel> evm = co_await std::move(loadingEvm);
    if (evm) {
        wipeText(evm->privateKeyHex);
        result.address = evm->address;
        result.keySource = NonEvmKeySource::evmVaultKey;
    }
    co_return result;
}

QCoro::Task<TronWalletSnapshot> RefreshTronUseCase::execute(QString address, QString rpcUrl) const
{
    std::shared_ptr<TronRepository> repository = m_repository;
    QCoro::Task<TronWalletSnapshot> loading = repository->loadSnapshot(std::move(address), std::move(rpcUrl));
    TronWalletSnapshot snapshot = co_await std::move(loading);
    co_return snapshot;
}

QCoro::Task<QString> UpdateTronRpcUseCase::execute(QString url) const
{
    std::shared_ptr<TronRepository> repository = m_repository;
    // `url` is copied, not moved, because it is returned afterwards. If saving throws, the caller
    // gets no URL back.
    QCoro::Task<void> saving = repository->saveRpcUrl(url);
    co_await std::move(saving);
    co_return url;
}

QCoro::Task<QString> ImportTronAccountUseCase::execute(SecretBytes keyText) const
{
    std::shared_ptr<TronRepository> repository = m_repository;
    TronAccountModel account;
    {
        const WipedText text(QString::fromUtf8(keyText.view()).trimmed());
        keyText.clear();
        // A plain call, not awaited. If it throws, the store below is not reached and the present
        // vault entry stays.
        account = repository->importFromPrivateKeyHex(text.text);
    }
    SecretBytes key = SecretBytes::adopt(account.privateKeyHex.toUtf8());
    wipeText(account.privateKeyHex);
    QCoro::Task<void> storing = repository->storeAccountPrivateKey(std::move(key));
    co_await std::move(storing);
    co_return account.address;
}

// The amount is in sun, with 1 TRX = 1,000,000 sun, so 1.5 TRX has to arrive as 1500000. No
// scaling is done here.
QCoro::Task<NonEvmSendResult> SendTronUseCase::sendTrx(BigInt amountSun, NonEvmSender sender, QString rpcUrl,
                                                       QString recipient) const
{
    std::shared_ptr<TronRepository> repository = m_repository;
    QCoro::Task<NonEvmSendResult> sending =
        repository->sendTrx(std::move(amountSun), std::move(sender), std::move(rpcUrl), std::move(recipient));
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<NonEvmSendResult> SendTronUseCase::sendTrc20(BigInt amount, QString contract, NonEvmSender sender,
                                                         QString rpcUrl, QString recipient) const
{
    std::shared_ptr<TronRepository> repository = m_repository;
    QCoro::Task<NonEvmSendResult> sending = repository->sendTrc20(std::move(amount), std::move(contract), std::move(sender),
                                                                  std::move(rpcUrl), std::move(recipient));
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

// Both durations are handed on unchanged; polling and giving up happen in the repository.
QCoro::Task<TronConfirmation> SendTronUseCase::waitForConfirmation(QString rpcUrl, QString txid,
                                                                   std::chrono::milliseconds pollInterval,
                                                                   std::chrono::milliseconds timeout) const
{
    std::shared_ptr<TronRepository> repository = m_repository;
    QCoro::Task<TronConfirmation> waiting =
        repository->waitForConfirmation(std::move(rpcUrl), std::move(txid), pollInterval, timeout);
    const TronConfirmation confirmation = co_await std::move(waiting);
    co_return confirmation;
}

} // namespace corvane
