// Refresh passes and polling.
#include "state/wallet_provider.h"

#include "platform/clock.h"
#include "utils/errors.h"
#include "utils/logger.h"

#include <QPointer>
#include <array>

namespace corvane {

namespace {

// A task that is finished at once. It gives the discovery callback something to return when the
// provider is already gone.
QCoro::Task<void> noLoad()
{
    co_return;
}

} // namespace

QCoro::Task<void> WalletProvider::refreshWalletData(bool quick)
{
    if (m_isLocked || !m_address) co_return;
    // The local shared pointer keeps the task alive while this caller waits, since the loop clears
    // m_refreshInFlight before it ends.
    std::shared_ptr<QCoro::Task<void>> flight = m_refreshInFlight;
    if (flight) {
        // A quick request simply joins the running pass. A full one sets a flag, because the
        // running pass may be quick or past the data it wants; five full requests during one pass
        // add one more pass, not five.
        if (!quick) m_fullRefreshQueued = true;
    } else {
        flight = std::make_shared<QCoro::Task<void>>(refreshWalletDataLoop(quick));
        // A loop that had nothing to wait for has already ended; nothing is in flight then.
        if (!flight->isReady()) m_refreshInFlight = flight;
    }
    // Every caller waits on the one loop task, so each sees its end (and its failure).
    co_await *flight;
}

QCoro::Task<void> WalletProvider::refreshWalletDataLoop(bool quick)
{
    QPointer<WalletProvider> self(this);
    std::exception_ptr failure;
    try {
        auto refreshWalletDataOnceTask2 = refreshWalletDataOnce(quick);
        co_await std::move(refreshWalletDataOnceTask2);
        while (self && m_fullRefreshQueued) {
            // Cleared before the pass starts, so a full request that arrives during it sets the
            // flag again and gets a pass of its own.
            m_fullRefreshQueued = false;
            auto refreshWalletDataOnceTask = refreshWalletDataOnce(false);
            co_await std::move(refreshWalletDataOnceTask);
        }
    } catch (...) {
        // The failure is held back until m_refreshInFlight is cleared. Thrown directly, it would
        // leave a finished task there, and later callers would join it and never start a new pass.
        failure = std::current_exception();
    }
    if (self) m_refreshInFlight.reset();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> WalletProvider::refreshWalletDataOnce(bool quick)
{
    // Checked again although the entry point did so, since the wallet can be locked or disposed
    // between two passes of the loop.
    if (m_isLocked || !m_address || m_disposed) co_return;
    // Offline passes load nothing and leave m_lastFullRefreshAt alone, so the first quick pass
    // back online can still become a full one.
    if (m_isNetworkOffline) {
        setDataState(WalletDataState::networkError);
        co_return;
    }
    QPointer<WalletProvider> self(this);
    m_refreshHadError = false;
    m_refreshHadNetworkError = false;
    // Only the very first load shows as loading; later passes keep the previous state visible
    // until they end.
    if (m_dataState == WalletDataState::idle) setDataState(WalletDataState::loading);
    m_isRefreshingData = true;
    scheduleNotify();

    const qint64 now = Clock::instance().monotonicMs();
    // A quick pass is promoted to full when none has run yet or the last is too old. With an
    // interval of 60000 ms, exactly 60000 ms later is still quick and 60001 is full. The monotonic
    // clock keeps changes of the system time out of this.
    const bool full = !quick || !m_lastFullRefreshAt || now - *m_lastFullRefreshAt > m_options.fullRefreshInterval.count();
    try {
        // Stamped before loading, so a failing full pass also counts and the polls do not repeat
        // it at once.
        if (full) m_lastFullRefreshAt = now;
        std::function<QCoro::Task<void>()> balances = [this] { return loadBalances(); };
        QCoro::Task<void> balancesLoad = guardedLoad(QStringLiteral("balances"), std::move(balances));
        // Balances are awaited, so their failure is already in the error flags when the final
        // state is chosen below.
        co_await std::move(balancesLoad);
        if (!self) co_return;
        if (full) {
            // Started one after the other and not awaited: their failures arrive later, through
            // recordRefreshError, in whichever pass is running then.
            startGuardedLoad(QStringLiteral("nfts"), [this] { return loadNfts(); });
            startGuardedLoad(QStringLiteral("transaction history"), [this] { return loadTransactionHistory(); });
            startGuardedLoad(QStringLiteral("token approvals"), [this] { return loadTokenApprovals(); });
        }
    } catch (...) {
        if (self) m_isRefreshingData = false;
        throw;
    }
    m_isRefreshingData = false;

    // Lock and address are read again because the balance load suspended in between.
    if (full && !m_isLocked && m_address) {
        const qint64 chainId = m_currentChain.chainId;
        // Discovery runs on a full pass when it was requested or the chain differs from the last
        // one seen. Both marks are set before the family check, so a chain outside EVM uses up the
        // request as well.
        if (m_tokenDiscoveryRequested || m_lastDiscoveryChainId != chainId) {
            m_tokenDiscoveryRequested = false;
            m_lastDiscoveryChainId = chainId;
            if (m_currentChain.chainFamily == ChainFamily::evm) {
                // Discovery reports its own failures; one that escapes is only logged.
                [](QPointer<WalletProvider> wallet) -> QCoro::Task<void> {
                    try {
                        std::function<QCoro::Task<void>()> discover = [wallet]() -> QCoro::Task<void> {
                            return wallet ? wallet->autoDiscoverAndTrackTokens() : noLoad();
                        };
                        QCoro::Task<void> run = wallet->runPassLoad(QStringLiteral("token discovery"), std::move(discover));
                        co_await std::move(run);
                    } catch (...) {
                        Logger::error(QStringLiteral("token discovery load failed"), std::current_exception());
                    }
                }(self);
            }
        }
    }

    // A network error outranks other failures, as recordRefreshError sets both flags for it.
    if (m_isNetworkOffline || m_refreshHadNetworkError) {
        m_dataState = WalletDataState::networkError;
    } else if (m_refreshHadError) {
        m_dataState = WalletDataState::partialError;
    } else {
        m_dataState = WalletDataState::loaded;
    }
    scheduleNotify();
}

QCoro::Task<void> WalletProvider::guardedLoad(QString label, std::function<QCoro::Task<void>()> load)
{
    QPointer<WalletProvider> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> run = runPassLoad(label, std::move(load));
        co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the provider gone there are no flags left to set, and the failure is dropped without a
    // log entry.
    if (!failure || !self) co_return;
    Logger::error(label + QStringLiteral(" load failed"), failure);
    recordRefreshError(failure);
}

QCoro::Task<void> WalletProvider::runPassLoad(QString label, std::function<QCoro::Task<void>()> load)
{
    // A hook from the options takes the place of the direct call and decides itself whether and
    // when the load runs.
    QCoro::Task<void> run = m_options.guardedLoadHook ? m_options.guardedLoadHook(std::move(label), std::move(load)) : load();
    co_await std::move(run);
}

void WalletProvider::startGuardedLoad(QString label, std::function<QCoro::Task<void>()> load)
{
    // guardedLoad passes nothing on, so the detached task never ends in a failure.
    guardedLoad(std::move(label), std::move(load));
}

void WalletProvider::setNetworkOffline(bool offline)
{
    if (offline == m_isNetworkOffline) return;
    m_isNetworkOffline = offline;
    // Going offline shows at once. Coming back only clears the flag; the error state stays until
    // the next pass sets a new one.
    if (offline) setDataState(WalletDataState::networkError);
}

void WalletProvider::recordRefreshError(std::exception_ptr error)
{
    m_refreshHadError = true;
    if (isLikelyNetworkError(error)) m_refreshHadNetworkError = true;
}

bool WalletProvider::isLikelyNetworkError(std::exception_ptr error)
{
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        return true;
    } catch (...) {
    }
    // The words must be lowercase, as the error text is lowercased before the search. "Connection
    // refused" matches through "connection"; an error without any of these words counts as an
    // ordinary failure.
    static const std::array<QLatin1String, 7> kWords{
        QLatin1String("socketexception"), QLatin1String("failed host lookup"), QLatin1String("connection"),
        QLatin1String("network"),         QLatin1String("timed out"),          QLatin1String("handshake"),
        QLatin1String("ssl"),
    };
    const QString text = errorTextForm(error).toLower();
    for (const QLatin1String& word : kWords)
        if (text.contains(word)) return true;
    return false;
}

void WalletProvider::startPolling()
{
    if (m_disposed) return;
    // The timer and its connection are made once, so starting again does not double the ticks. A
    // repeated call only begins a new interval, with the current option value.
    if (!m_pollTimer) {
        m_pollTimer = std::make_unique<QTimer>();
        QPointer<WalletProvider> self(this);
        QObject::connect(m_pollTimer.get(), &QTimer::timeout, this, [self] {
            if (self) self->refreshWalletData(true);
        });
    }
    m_pollTimer->stop();
    m_pollTimer->setInterval(m_options.pollInterval);
    m_pollTimer->start();
}

} // namespace corvane
