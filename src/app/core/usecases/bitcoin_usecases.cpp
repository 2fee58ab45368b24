#include "core/usecases/bitcoin_usecases.h"

#include "core/crypto/secret_text.h"

namespace corvane {

bool hasPhrase(const std::optional<SecretBytes>& phrase) { return !isBlankSecret(phrase); }

QCoro::Task<BitcoinBootstrapResult> InitializeBitcoinUseCase::execute(std::optional<SecretBytes> phrase) const
{
    std::shared_ptr<BitcoinRepository> repository = m_repository;
    BitcoinBootstrapResult result;
    QCoro::Task<QString> loadingUrl = repository->loadRpcBaseUrl();
    result.apiBaseUrl = co_await std::move(loadingUrl);
    QCoro::Task<int> loadingIndex = repository->loadAccountIndex();
    result.accountIndex = co_await std::move(loadingIndex);

    QCoro::Task<std::optional<BtcAccountModel>> loadingStored = repository->loadStoredAccount();
    std::optional<BtcAccountModel> stored = co_await std::move(loadingStored);
    if (stored) {
        wipeText(stored->privateKeyHex);
        result.address = stored->address;
        co_return result;
    }
    if (!hasPhrase(phrase)) co_return result;
    QCoro::Task<BtcAccountModel> deriving = repository->deriveFromMnemonic(std::move(*phrase), result.accountIndex);
    BtcAccountModel derived = co_await std::move(deriving);
    SecretBytes key = SecretBytes::adopt(derived.privateKeyHex.toUtf8());
    wipeText(derived.privateKeyHex);
    QCoro::Task<void> storing = repository->storeAccountPrivateKey(std::move(key));
    co_await std::move(storing);
    result.address = derived.address;
    co_return result;
}

QCoro::Task<BitcoinWalletSnapshot> RefreshBitcoinUseCase::execute(QString address, QString apiBaseUrl) const
{
    std::shared_ptr<BitcoinRepository> repository = m_repository;
    QCoro::Task<BitcoinWalletSnapshot> loading = repository->loadSnapshot(std::move(address), std::move(apiBaseUrl));
    BitcoinWalletSnapshot snapshot = co_await std::move(loading);
    co_return snapshot;
}

QCoro::Task<QString> UpdateBitcoinRpcUseCase::execute(QString url) const
{
    std::shared_ptr<BitcoinRepository> repository = m_repository;
    QCoro::Task<void> saving = repository->saveRpcBaseUrl(url);
    co_await std::move(saving);
    co_return url;
}

} // namespace corvane
