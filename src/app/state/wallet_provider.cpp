/*
 * Sets up and shuts down the wallet state object, and carries its changes to listeners.
 * Construction installs an RPC client and the pending-transaction tracker before it starts the
 * bootstrap, which runs on as a coroutine. Changes reach listeners through one signal, either
 * queued and merged or emitted at once, and the disposed flag silences both ways. The notification
 * feed listens to that signal and to the admin configuration's, and on each it reads the wallet's
 * chain ids afresh.
 */
#include "state/wallet_provider.h"

#include "core/chains.h"
#include "state/admin_config_provider.h"
#include "state/notification_provider.h"

#include <QMetaMethod>
#include <QPointer>
#include <limits>

namespace corvane {

QString toString(WalletDataState state)
{
    switch (state) {
    case WalletDataState::idle: return QStringLiteral("WalletDataState.idle");
    case WalletDataState::loading: return QStringLiteral("WalletDataState.loading");
    case WalletDataState::loaded: return QStringLiteral("WalletDataState.loaded");
    case WalletDataState::partialError: return QStringLiteral("WalletDataState.partialError");
    case WalletDataState::networkError: return QStringLiteral("WalletDataState.networkError");
    case WalletDataState::vaultCorrupted: return QStringLiteral("WalletDataState.vaultCorrupted");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the result is then
    // a null string.
    return {};
}

WalletProvider::WalletProvider(Options options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_tokenMetadataCache(std::make_unique<TokenMetadataCacheService>()),
      m_currentChain(Chains::builtIn().first())
{
    installStablecoinContractCheck();
    // The client of the built-in Ethereum network; the bootstrap replaces it with the saved
    // chain's.
    installRpcClient(makeRpcClient(m_currentChain));

    // The tracker's callbacks hold a guarded pointer instead of this, so a poll that starts after
    // the wallet is destroyed returns a default result.
    QPointer<WalletProvider> self(this);
    m_pendingTxService = std::make_unique<PendingTxService>(
        [self](PendingTransactionModel item) -> QCoro::Task<PendingTxPollResult> {
            if (!self) co_return PendingTxPollResult{};
            const PendingTxPollResult result = co_await self->resolveEvmPendingStatus(std::move(item));
            co_return result;
        },
        [self](PendingTransactionModel item) -> QCoro::Task<PendingTxPollResult> {
            if (!self) co_return PendingTxPollResult{};
            const PendingTxPollResult result = co_await self->resolveSolanaPendingStatus(std::move(item));
            co_return result;
        });
    m_pendingStatusSubscription = connect(m_pendingTxService.get(), &PendingTxService::updated, this,
                                          &WalletProvider::onPendingTxUpdated);

    // Runs on its own; its result arrives through the notifications.
    bootstrap();
}

WalletProvider::~WalletProvider()
{
    dispose();
}

void WalletProvider::dispose()
{
    if (m_disposed) return;
    // Set before the teardown, so a notification requested during it is dropped and a second call,
    // such as the destructor's after an explicit dispose, returns at once.
    m_disposed = true;
    if (m_autoLockTimer) m_autoLockTimer->stop();
    if (m_pollTimer) m_pollTimer->stop();
    if (m_pendingMonitorTimer) m_pendingMonitorTimer->stop();
    m_pendingMonitorInterval.reset();
    disconnect(m_pendingStatusSubscription);
    if (m_pendingTxService) m_pendingTxService->dispose();
    if (m_rpc) m_rpc->dispose();
    // Null receiver and method match every connection of this signal, so listeners need not
    // disconnect themselves.
    disconnect(this, &WalletProvider::changed, nullptr, nullptr);
}

// ---- notification ------------------------------------------------------------------------

void WalletProvider::scheduleNotify()
{
    if (m_notifyScheduled || m_disposed) return;
    m_notifyScheduled = true;
    QMetaObject::invokeMethod(this, &WalletProvider::runScheduledNotify, Qt::QueuedConnection);
}

void WalletProvider::runScheduledNotify()
{
    // Cleared before the emit: a listener that changes the state while handling the signal can
    // then queue another notification instead of losing it.
    m_notifyScheduled = false;
    if (m_disposed) return;
    Q_EMIT changed();
}

void WalletProvider::setDataState(WalletDataState state)
{
    if (m_dataState == state) return;
    m_dataState = state;
    scheduleNotify();
}

void WalletProvider::notifyNow()
{
    if (m_disposed) return;
    Q_EMIT changed();
}

bool WalletProvider::hasListeners() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&WalletProvider::changed);
    return isSignalConnected(signal);
}

void WalletProvider::advanceSelectionEpoch()
{
    ++m_selectionEpoch;
}

// ---- feeds -------------------------------------------------------------------------------

CurrentEvmAddress WalletProvider::currentEvmAddressAccessor() const
{
    QPointer<const WalletProvider> self(this);
    return [self]() -> std::optional<QByteArray> {
        if (!self || !self->m_address) return std::nullopt;
        // Drops the two-character "0x" prefix; the remaining 40 hex digits give 20 bytes.
        // QByteArray::fromHex skips invalid characters instead of failing, so the length check
        // below is what turns away a malformed text.
        const QByteArray bytes = QByteArray::fromHex(self->m_address->mid(2).toLatin1());
        if (bytes.size() != 20) return std::nullopt;
        return bytes;
    };
}

QList<int> WalletProvider::notificationChainIds() const
{
    constexpr int kRecentTransactions = 24;
    // The selected chain always comes first, so the list is never empty; the feed below relies on
    // this when it calls first().
    QList<int> ids{static_cast<int>(m_currentChain.chainId)};
    for (qsizetype i = 0; i < m_transactions.size() && i < kRecentTransactions; ++i) {
        const qint64 id = m_transactions.at(i).chainId;
        // Skipped ids still use up one of the 24 places, and repeated ids are kept: chain 1 with
        // transactions on 1, 0 and 137 gives 1, 1, 137.
        if (id > 0 && id <= std::numeric_limits<int>::max()) ids.append(static_cast<int>(id));
    }
    return ids;
}

void feedNotificationProvider(WalletProvider& wallet, AdminConfigProvider& admin, NotificationProvider& notifications)
{
    QPointer<WalletProvider> walletRef(&wallet);
    QPointer<AdminConfigProvider> adminRef(&admin);
    QPointer<NotificationProvider> notificationsRef(&notifications);
    auto feed = [walletRef, adminRef, notificationsRef] {
        // Each of the three objects can go first, so all are checked before use; a disposed
        // notification state is left alone too.
        if (!walletRef || !adminRef || !notificationsRef || notificationsRef->isDisposed()) return;
        const QList<int> ids = walletRef->notificationChainIds();
        notificationsRef->update(ids.first(), ids.mid(1), adminRef->config().pushEnabled);
    };
    // Context objects end the connections with the receiving side; the sending side ends them
    // itself when it is destroyed.
    QObject::connect(&wallet, &WalletProvider::changed, &notifications, feed);
    QObject::connect(&admin, &AdminConfigProvider::changed, &notifications, feed);
    // Hands over the present state now, since the connections only report later changes.
    feed();
}

} // namespace corvane
