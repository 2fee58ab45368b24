#include "state/bitcoin_provider.h"

#include "core/repositories/bitcoin_repository_impl.h"
#include "core/vault_service.h"

#include <QPointer>

namespace corvane {

BitcoinProvider::BitcoinProvider(ChainWalletAccess access, QObject* parent)
    : BitcoinProvider(std::move(access), std::make_shared<BitcoinRepositoryImpl>(std::make_shared<VaultService>()), parent)
{
}

BitcoinProvider::BitcoinProvider(ChainWalletAccess access, std::shared_ptr<BitcoinRepository> repository, QObject* parent)
    : ChainWalletProvider(std::move(access), parent), m_repository(repository), m_initializeUseCase(repository),
      m_updateRpcUseCase(repository), m_refreshUseCase(repository)
{
}

void BitcoinProvider::updateLoading() { m_loading = m_initializing || runningRefreshes() > 0; }

QCoro::Task<void> BitcoinProvider::initialize(std::optional<SecretBytes> phrase)
{
    QPointer<BitcoinProvider> self(this);
    m_initializing = true;
    updateLoading();
    m_error.reset();
    notify();
    const InitializeBitcoinUseCase useCase = m_initializeUseCase;
    std::optional<BitcoinBootstrapResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<BitcoinBootstrapResult> starting = useCase.execute(std::move(phrase));
        result = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) m_error = errorText(failure);
    if (result) {
        m_rpcUrl = result->apiBaseUrl;
        m_address = result->address;
        m_keySource = result->keySource;
        m_accountIndex = result->accountIndex;
    }
    if (m_address) {
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
        if (!self) co_return;
    }
    m_initializing = false;
    m_initialized = true;
    updateLoading();
    notify();
}

QCoro::Task<void> BitcoinProvider::refresh()
{
    if (!m_address || m_rpcUrl.trimmed().isEmpty()) co_return;
    QPointer<BitcoinProvider> self(this);
    const int generation = beginRefresh();
    updateLoading();
    m_error.reset();
    notify();
    const RefreshBitcoinUseCase useCase = m_refreshUseCase;
    std::optional<BitcoinWalletSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        QCoro::Task<BitcoinWalletSnapshot> loading = useCase.execute(*m_address, m_rpcUrl);
        snapshot = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Of overlapping refreshes only the one started last writes; an older answer is stale.
    if (endRefresh(generation)) {
        if (snapshot) {
            m_confirmedSats = snapshot->confirmedSats;
            m_pendingSats = snapshot->pendingSats;
            m_utxos = snapshot->utxos;
            m_history = snapshot->history;
        }
        if (failure) m_error = errorText(failure);
    }
    updateLoading();
    notify();
}

QCoro::Task<QString> BitcoinProvider::saveRpcUrl(QString url)
{
    const UpdateBitcoinRpcUseCase useCase = m_updateRpcUseCase;
    QCoro::Task<QString> saving = useCase.execute(std::move(url));
    QString saved = co_await std::move(saving);
    co_return saved;
}

} // namespace corvane
