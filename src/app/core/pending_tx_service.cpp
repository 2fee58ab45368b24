/*
 * Tracks submitted transactions in one sorted list that is mirrored to the preferences store.
 * Adding or replacing items waits for the first load, then sorts, stores, re-arms the timers and
 * notifies. Each chain type has its own timer, which runs only in the foreground while that type
 * has a pending item. A timer tick starts a detached poll that asks the resolver about a snapshot
 * of the list and writes the changes back at the end. Because polls suspend, the service may be
 * disposed or destroyed in between, which they check after each wait.
 */
#include "core/pending_tx_service.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <algorithm>

namespace corvane {

const QString PendingTxService::kStorageKey = QStringLiteral("wallet.pending_transactions.v1");
const QString PendingTxService::kTimeoutMessage = QStringLiteral("Transaction was not confirmed within 30 minutes.");

namespace {

// The identity of a tracked item. The same hash under two chain ids stays two entries, while a
// different letter case of the hash does not make a new one.
bool sameTransaction(const PendingTransactionModel& a, const PendingTransactionModel& b)
{
    return a.txHash.compare(b.txHash, Qt::CaseInsensitive) == 0 && a.chainType == b.chainType && a.chainId == b.chainId;
}

// The sort is stable, so items submitted in the same millisecond keep their order and a newly
// prepended one stays ahead of its equals.
void sortNewestFirst(QList<PendingTransactionModel>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const PendingTransactionModel& a, const PendingTransactionModel& b) {
        return a.submittedAt.toMSecsSinceEpoch() > b.submittedAt.toMSecsSinceEpoch();
    });
}

bool hasErrorText(const PendingTransactionModel& item)
{
    return item.errorMessage && !item.errorMessage->isEmpty();
}

} // namespace

PendingTxService::PendingTxService(StatusResolver evmStatusResolver, StatusResolver solanaStatusResolver,
                                   QObject* parent)
    : QObject(parent), m_evmStatusResolver(std::move(evmStatusResolver)),
      m_solanaStatusResolver(std::move(solanaStatusResolver))
{
    connect(&m_evmPollTimer, &QTimer::timeout, this, [this] { startPoll(ChainType::evm); });
    connect(&m_solanaPollTimer, &QTimer::timeout, this, [this] { startPoll(ChainType::solana); });
    // Without an application there is nobody to report the lifecycle: poll as if in front.
    if (QCoreApplication::instance()) {
        AppLifecycle& lifecycle = AppLifecycle::instance();
        // Taken from the current state as well as from the signal, so a service created in the
        // background arms no timer until the application is resumed.
        m_isForeground = lifecycle.state() == AppLifecycleState::resumed;
        m_lifecycleConnection = connect(&lifecycle, &AppLifecycle::stateChanged, this,
                                        &PendingTxService::didChangeAppLifecycleState);
        m_observerRegistered = true;
    }
}

PendingTxService::~PendingTxService()
{
    dispose();
}

QCoro::Task<void> PendingTxService::init()
{
    // The load reads the store without waiting, so a second caller always finds it done.
    if (!m_loaded) {
        // Set before loading, because the load emits `changed` and a listener that calls back into
        // `init` must not start a second load.
        m_loaded = true;
        loadPersisted();
    }
    co_return;
}

void PendingTxService::loadPersisted()
{
    // A missing entry, broken JSON or a document that is not an array all end in an empty list,
    // which is still announced.
    const QString raw = PreferencesStore::instance().getString(kStorageKey).value_or(QString());
    QList<PendingTransactionModel> loaded;
    if (!raw.isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8());
        if (document.isArray()) {
            const QJsonArray array = document.array();
            for (const QJsonValue& element : array) {
                if (!element.isObject()) continue;
                try {
                    loaded.append(PendingTransactionModel::fromJson(element.toObject()));
                } catch (const std::exception&) {
                    // One item that cannot be read must not cost the others their tracking.
                }
            }
        }
    }
    sortNewestFirst(loaded);
    m_items = std::move(loaded);
    restartTimers();
    if (!m_disposed) Q_EMIT changed();
}

void PendingTxService::persist() const
{
    QJsonArray array;
    for (const PendingTransactionModel& item : m_items) array.append(item.toJson());
    PreferencesStore::instance().setString(kStorageKey,
                                           QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> PendingTxService::add(PendingTransactionModel item)
{
    QPointer<PendingTxService> self(this);
    // The load has to come first: it replaces the whole list, so if it ran later it would wipe out
    // the item added here.
    auto loading = init();
    co_await std::move(loading);
    // The service may be gone once the wait is over, and no member may be touched then.
    if (!self) co_return;
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [&](const PendingTransactionModel& tracked) { return sameTransaction(tracked, item); });
    if (found == m_items.end()) {
        m_items.prepend(std::move(item));
    } else {
        *found = std::move(item);
    }
    sortNewestFirst(m_items);
    persist();
    restartTimers();
    if (!m_disposed) Q_EMIT changed();
}

QCoro::Task<void> PendingTxService::replaceAll(QList<PendingTransactionModel> items)
{
    QPointer<PendingTxService> self(this);
    // Loading first marks the store as read, so a later `init` cannot put the stored items back
    // over this list.
    auto loading = init();
    co_await std::move(loading);
    if (!self) co_return;
    sortNewestFirst(items);
    m_items = std::move(items);
    persist();
    restartTimers();
    if (!m_disposed) Q_EMIT changed();
}

QTimer& PendingTxService::timerFor(ChainType chainType)
{
    return chainType == ChainType::evm ? m_evmPollTimer : m_solanaPollTimer;
}

bool PendingTxService::hasPending(ChainType chainType) const
{
    return std::any_of(m_items.begin(), m_items.end(), [&](const PendingTransactionModel& item) {
        return item.chainType == chainType && item.status == PendingTxStatus::pending;
    });
}

void PendingTxService::restartTimer(ChainType chainType)
{
    QTimer& timer = timerFor(chainType);
    // Stopping first makes this the one place that decides whether a timer runs: it stays stopped
    // after disposal, in the background or with nothing pending, and otherwise starts a full new
    // period.
    timer.stop();
    if (m_disposed || !m_isForeground || !hasPending(chainType)) return;
    timer.start(chainType == ChainType::evm ? evmPollInterval : solanaPollInterval);
}

void PendingTxService::restartTimers()
{
    restartTimer(ChainType::evm);
    restartTimer(ChainType::solana);
}

void PendingTxService::didChangeAppLifecycleState(AppLifecycleState state)
{
    const bool foreground = state == AppLifecycleState::resumed;
    // Moves between two states that are not resumed change nothing here, so only a real switch
    // between front and back touches the timers.
    if (m_disposed || foreground == m_isForeground) return;
    m_isForeground = foreground;
    if (foreground) {
        restartTimers();
    } else {
        m_evmPollTimer.stop();
        m_solanaPollTimer.stop();
    }
}

void PendingTxService::startPoll(ChainType chainType)
{
    // Detached: the timer keeps its period; a failure ends only this poll.
    [](QPointer<PendingTxService> self, ChainType type) -> QCoro::Task<void> {
        // The pointer and type are parameters, not captures: parameters are copied into the
        // coroutine's frame, while captures would vanish with the temporary lambda at the first
        // suspension.
        if (!self) co_return;
        try {
            auto polling = self->pollChain(type);
            co_await std::move(polling);
        } catch (...) {
            Logger::error(QStringLiteral("Storing the pending transactions failed"), std::current_exception());
        }
    }(QPointer<PendingTxService>(this), chainType);
}

QCoro::Task<void> PendingTxService::pollChain(ChainType chainType)
{
    QPointer<PendingTxService> self(this);
    // The loop suspends on each resolver call, and `add` or `replaceAll` may alter the list
    // meanwhile, so it walks a copy whose iterators stay valid.
    const QList<PendingTransactionModel> snapshot = m_items;
    QList<PendingTransactionModel> changedItems;
    for (const PendingTransactionModel& item : snapshot) {
        if (item.chainType != chainType || item.status != PendingTxStatus::pending) continue;
        PendingTransactionModel copy = item;
        const qint64 ageMs = Clock::instance().nowMs() - item.submittedAt.toMSecsSinceEpoch();
        // The limit is 30 * 60 * 1000 = 1,800,000 ms. An item aged 1,799,999 ms is still asked
        // about; at 1,800,000 ms it is dropped without asking the resolver.
        if (ageMs < kMaxPendingAgeMs) {
            StatusResolver resolver = chainType == ChainType::evm ? m_evmStatusResolver : m_solanaStatusResolver;
            // Without a resolver the item simply stays pending until the age rule ends it.
            if (!resolver) continue;
            PendingTxPollResult result;
            try {
                auto resolving = resolver(item);
                PendingTxPollResult answer = co_await std::move(resolving);
                result = std::move(answer);
            } catch (...) {
                // A resolver that breaks its promise leaves the item pending; the age rule ends it.
                result = PendingTxPollResult{};
            }
            // The check of `self` must come first, as reading `m_disposed` of a destroyed service
            // would be invalid.
            if (!self || m_disposed) co_return;
            if (result.status == PendingTxStatus::pending) continue;
            copy.status = result.status;
            copy.errorMessage = result.errorMessage;
            copy.blockNumber = result.blockNumber;
            copy.confirmations = result.confirmations;
        } else {
            copy.status = PendingTxStatus::dropped;
            // An error text the item already carries is kept; the timeout message only fills a
            // gap.
            if (!hasErrorText(copy)) copy.errorMessage = kTimeoutMessage;
        }
        changedItems.append(copy);
        // Announced before the list is written, so a listener that reads `items` here still sees
        // the old status.
        Q_EMIT updated(copy);
        // A listener of the signal may have disposed of or deleted the service, so the state is
        // checked again before the next item.
        if (!self || m_disposed) co_return;
    }

    if (changedItems.isEmpty()) {
        // Re-arming counts a full period from the end of the round: with a 10 s period, a round
        // that took 3 s is followed by the next one 13 s after it began.
        restartTimer(chainType);
        co_return;
    }
    // Written into the list as it stands now: items added or replaced meanwhile stay, and an
    // item removed meanwhile is not brought back.
    for (const PendingTransactionModel& copy : changedItems) {
        const auto entry = std::find_if(m_items.begin(), m_items.end(),
                                        [&](const PendingTransactionModel& tracked) { return sameTransaction(tracked, copy); });
        if (entry != m_items.end()) *entry = copy;
    }
    sortNewestFirst(m_items);
    persist();
    // If this round settled the last pending item of the type, the timer stays stopped until an
    // item is added.
    restartTimer(chainType);
    if (!m_disposed) Q_EMIT changed();
}

// May be called by the owner and again by the destructor; the second call does nothing. The flag
// also ends a poll that is waiting on a resolver as soon as it resumes.
void PendingTxService::dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    if (m_observerRegistered) {
        disconnect(m_lifecycleConnection);
        m_observerRegistered = false;
    }
    m_evmPollTimer.stop();
    m_solanaPollTimer.stop();
}

} // namespace corvane
