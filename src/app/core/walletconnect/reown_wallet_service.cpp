/*
 * Runs the wallet's side of WalletConnect on top of a client that a factory opens. init opens the
 * client, connects its signals and derives the transport state; from then on relay signals, app
 * lifecycle changes and two timers drive that state and the reconnects. Approval requests go
 * straight to a handler while the app is resumed and wait in a queue otherwise, which is drained
 * on resume or when the relay connects. Nearly everything is a coroutine, so a lifetime counter
 * and QPointer checks catch a service that was disposed or deleted during a wait. dispose leaves
 * the object ready for another init.
 */
#include "core/walletconnect/reown_wallet_service.h"

#include "core/notifications/notification_center_service.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcService, "corvane.walletconnect.service")

// The installed stores live for the process; the client only borrows them.
template <typename T>
std::shared_ptr<T> borrowed(T& store)
{
    // The empty deleter makes the shared pointer a plain reference: dropping the last copy leaves
    // the store alone. The store must therefore outlive the client.
    return std::shared_ptr<T>(&store, [](T*) {});
}

// Stores given in the settings win; the installed ones only fill gaps. A failure to open reaches
// the caller, while a failure to connect is only logged, so init must ask the returned client
// whether its relay is connected.
QCoro::Task<std::unique_ptr<WalletConnectClient>> openSignClient(WalletConnectServiceSettings settings, QString projectId,
                                                                 WcMetadata metadata)
{
    WalletConnectRelaySettings relay = settings.relay;
    relay.projectId = projectId;
    SignClientStores stores = settings.stores;
    if (!stores.secure && SecureStore::isInstalled()) stores.secure = borrowed(SecureStore::instance());
    if (!stores.preferences && PreferencesStore::isInstalled()) stores.preferences = borrowed(PreferencesStore::instance());
    auto opening = SignClient::open(std::move(relay), std::move(metadata), std::move(stores));
    std::unique_ptr<SignClient> client = co_await std::move(opening);
    // Like the dApp SDK's own start, the client comes up with its relay connected when it
    // can; a relay that is down is the transport state's business, not a failed start.
    try {
        auto connecting = client->connectRelay();
        co_await std::move(connecting);
    } catch (const std::exception& error) {
        qCInfo(lcService) << "relay not reachable at start:" << error.what();
    }
    co_return std::unique_ptr<WalletConnectClient>(std::move(client));
}

// A free function that owns its arguments and its notification service, so it can run detached
// from the service that started it. A notice that cannot be stored is logged and does not affect
// the approval.
QCoro::Task<void> emitPendingNotice(QString title, QString body, QJsonObject metadata)
{
    try {
        NotificationCenterService notifications;
        auto task = notifications.emitSecurityWarning(std::move(title), std::move(body), std::move(metadata));
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCWarning(lcService) << "approval notice not stored:" << error.what();
    }
}

// Turns a handler's outcome into a settled answer; a handler that throws counts as a refusal.
// Handler and answer are held by value in the coroutine frame, so both last until the handler
// finishes, even when the time-out has already settled the answer and the verdict is ignored.
QCoro::Task<void> runHandler(WalletConnectApprovalHandler handler, WalletConnectApprovalRequest request,
                             std::shared_ptr<detail::WcApprovalAnswer> answer)
{
    try {
        auto task = handler(std::move(request));
        const bool approved = co_await std::move(task);
        answer->settle(approved);
    } catch (...) {
        answer->settle(false);
    }
}

// Exact names only, so a method missing from this list, such as eth_sendTransaction, gets a prompt
// of its own in enqueueApproval.
bool isShareableMethod(const QString& method)
{
    return method == QLatin1String("personal_sign") || method == QLatin1String("eth_signTypedData")
           || method == QLatin1String("eth_signTypedData_v3") || method == QLatin1String("eth_signTypedData_v4");
}

QCoro::Task<bool> waitForAnswer(std::shared_ptr<detail::WcApprovalAnswer> answer)
{
    // done is emitted only once, so waiting on an answer that is already settled would never
    // resume. The shared pointer in this frame keeps the emitting object alive during the wait.
    if (!answer->isSettled()) {
        auto waiting = qCoro(answer.get(), &detail::WcApprovalAnswer::done);
        co_await std::move(waiting);
    }
    co_return answer->value();
}

} // namespace

namespace detail {

WcApprovalAnswer::WcApprovalAnswer(std::chrono::milliseconds timeout)
{
    connect(&m_timer, &ClockTimer::timeout, this, [this] {
        if (m_settled) return;
        // Settles first, so waiters get their refusal before timedOut lets the service remove the
        // queue record. timedOut is emitted for an expiry only, not for an ordinary answer.
        settle(false);
        Q_EMIT timedOut();
    });
    m_timer.start(timeout);
}

// The first call wins and later ones do nothing, which lets the handler, the time-out and the
// shutdown paths all settle without coordinating. The value is set before done, because a resumed
// waiter reads it at once.
void WcApprovalAnswer::settle(bool value)
{
    if (m_settled) return;
    m_settled = true;
    m_value = value;
    m_timer.stop();
    Q_EMIT done();
}

} // namespace detail

void ReownWalletService::ClientDeleter::operator()(WalletConnectClient* client) const
{
    // Its own coroutines may still be waiting on the relay; they resume into a living object
    // or find it gone through their QPointer.
    if (client) client->deleteLater();
}

ReownWalletService::ReownWalletService(std::shared_ptr<WalletConnectWallet> wallet, WalletConnectServiceSettings settings,
                                       ClientFactory factory, QObject* parent)
    : QObject(parent), m_wallet(std::move(wallet)), m_settings(std::move(settings)), m_factory(std::move(factory))
{
    if (!m_factory) {
        // Captures a copy of the settings, so the factory does not depend on the service staying
        // alive while a client opens.
        m_factory = [settings = m_settings](QString projectId, WcMetadata metadata) {
            return openSignClient(settings, std::move(projectId), std::move(metadata));
        };
    }
    connect(&m_reconnectTimer, &ClockTimer::timeout, this, [this] { static_cast<void>(runReconnectAttempt()); });
    connect(&m_healthTimer, &ClockTimer::timeout, this, [this] {
        // Started again on each tick, before the pruning, so the next check does not depend on how
        // the pruning ends.
        m_healthTimer.start(m_settings.healthInterval);
        static_cast<void>(pruneExpiredSessions());
    });
}

ReownWalletService::~ReownWalletService()
{
    unsubscribe();
    // Answered on the next turn, once this object is gone: the waiting coroutines then find
    // their QPointer empty instead of resuming into a half-destroyed service.
    for (const QueuedApproval& record : std::as_const(m_queue)) {
        std::shared_ptr<detail::WcApprovalAnswer> answer = record.answer;
        // The lambda's copy of the shared pointer keeps the answer alive until the zero timer
        // fires, when m_queue no longer exists.
        QTimer::singleShot(0, answer.get(), [answer] { answer->settle(false); });
    }
}

WcMetadata ReownWalletService::walletMetadata(const WalletConnectServiceSettings& settings)
{
    WcMetadata metadata;
    metadata.name = QStringLiteral("Corvane");
    metadata.description = QStringLiteral("EVM wallet with multi-chain support");
    metadata.url = settings.siteUrl;
    if (!settings.iconUrl.isEmpty()) metadata.icons << settings.iconUrl;
    metadata.redirectNative = settings.nativeLink;
    metadata.redirectUniversal = settings.universalLink;
    metadata.linkMode = false;
    return metadata;
}

qint64 ReownWalletService::nowSeconds() const
{
    return Clock::instance().nowMs() / 1000;
}

void ReownWalletService::changed()
{
    if (onChanged) onChanged();
}

// A missing or blank project id returns quietly, as does a call while a start is running or done.
// An opening failure clears m_initializing before it is rethrown, so the caller can try again.
QCoro::Task<void> ReownWalletService::init(std::optional<QString> projectId)
{
    const QString id = projectId.value_or(QString()).trimmed();
    if (id.isEmpty() || m_started || m_initializing) co_return;
    QPointer<ReownWalletService> self(this);
    m_initializing = true;
    if (!m_lifecycleObserved) {
        m_lifecycleObserved = true;
        m_lifecycle = AppLifecycle::instance().state();
        connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &ReownWalletService::onLifecycleStateChanged);
    }
    loadSnapshots();

    // Both are copied before the wait. If dispose runs during the opening, m_lifetime no longer
    // matches and the late client is discarded; the shared removal flag can be read even when the
    // service itself is gone.
    const quint64 lifetime = m_lifetime;
    const std::shared_ptr<bool> removed = m_removed;
    std::unique_ptr<WalletConnectClient> client;
    try {
        auto opening = m_factory(id, walletMetadata(m_settings));
        client = co_await std::move(opening);
    } catch (...) {
        if (self) self->m_initializing = false;
        throw;
    }
    if (!self || lifetime != m_lifetime) {
        if (self) m_initializing = false;
        if (!client) co_return;
        // Opened after the wallet was removed: it read the old keys and records before the
        // stores were cleared, so it ends their sessions and forgets them before it goes.
        if (*removed) {
            auto ending = client->shutDownAndForget(6000, QStringLiteral("User disconnected"));
            try {
                co_await std::move(ending);
            } catch (const std::exception& error) {
                qCWarning(lcService) << "a late client did not shut down:" << error.what();
            }
        }
        client.release()->deleteLater();
        co_return;
    }
    m_initializing = false;
    if (!client) throw StateError(QStringLiteral("WalletConnect client could not start"));
    // Ownership moves to a pointer whose deleter uses deleteLater, so a later reset does not
    // destroy the client in the middle of one of its own calls.
    m_client.reset(client.release());

    subscribe();
    m_started = true;
    loadApprovedMethods();
    syncSnapshotsFromLiveSessions();
    // Not persisted, since this only records the state found at start. The client may come up
    // without a relay, which is why its state is asked for and not assumed.
    setTransportState(m_client->isRelayConnected() ? WalletConnectTransportState::connected
                                                   : WalletConnectTransportState::disconnected,
                      false);
    auto registering = registerCurrentAccount();
    co_await std::move(registering);
    if (!self || !self->isStarted()) co_return;
    startHealthTimer();
    // A start without a relay schedules a reconnect only when sessions exist that need one.
    if (m_transportState == WalletConnectTransportState::disconnected && hasLiveSession()) scheduleReconnect();
}

// The handles are kept so that unsubscribe can cut these connections before the client goes; it is
// deleted later and could still emit in between. Calling this twice without unsubscribe would run
// the handlers twice per signal.
void ReownWalletService::subscribe()
{
    WalletConnectClient* client = m_client.get();
    m_connections << connect(client, &WalletConnectClient::sessionProposal, this,
                             [this](const WcSessionProposal& proposal) { static_cast<void>(onSessionProposal(proposal)); });
    m_connections << connect(client, &WalletConnectClient::sessionRequest, this,
                             [this](const WcSessionRequest& request) { static_cast<void>(onSessionRequest(request)); });
    const auto resync = [this] {
        syncSnapshotsFromLiveSessions();
        changed();
    };
    m_connections << connect(client, &WalletConnectClient::sessionConnect, this, resync);
    m_connections << connect(client, &WalletConnectClient::sessionDelete, this, resync);
    m_connections << connect(client, &WalletConnectClient::sessionExpire, this, resync);
    m_connections << connect(client, &WalletConnectClient::relayConnected, this, &ReownWalletService::onRelayConnected);
    m_connections << connect(client, &WalletConnectClient::relayDisconnected, this, &ReownWalletService::onRelayDisconnected);
}

void ReownWalletService::unsubscribe()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections)) disconnect(connection);
    m_connections.clear();
}

// For chain 1 this registers the account "eip155:1:<address>" and two events under "eip155:1".
// Without a wallet or an address nothing is registered.
QCoro::Task<void> ReownWalletService::registerCurrentAccount()
{
    if (!isStarted() || !m_wallet) co_return;
    const std::optional<QString> address = m_wallet->evmAddress();
    if (!address || address->isEmpty()) co_return;
    for (const ChainModel& network : m_wallet->networks()) {
        const QString chain = QStringLiteral("eip155:") + QString::number(network.chainId);
        m_client->registerAccount(chain + u':' + *address);
        m_client->registerEventEmitter(chain, QStringLiteral("accountsChanged"));
        m_client->registerEventEmitter(chain, QStringLiteral("chainChanged"));
    }
    co_return;
}

// Errors from the client pass through to the caller; runReconnectAttempt relies on that to notice
// a failed attempt.
QCoro::Task<void> ReownWalletService::connectRelay()
{
    if (!isStarted()) co_return;
    auto connecting = m_client->connectRelay();
    co_await std::move(connecting);
}

// Only schedules a reconnect and finishes at once, so a caller cannot take its completion as a
// sign that the relay is connected.
QCoro::Task<void> ReownWalletService::ensureTransportReady()
{
    if (isStarted() && hasLiveSession() && m_transportState != WalletConnectTransportState::connected) scheduleReconnect();
    co_return;
}

// Throws when the service is not started, unlike the session calls below, which then return
// without doing anything.
QCoro::Task<void> ReownWalletService::pairUri(QString uri)
{
    if (!isStarted()) throw StateError(QStringLiteral("WalletConnect not initialized"));
    auto pairing = m_client->pair(uri.trimmed());
    co_await std::move(pairing);
}

QCoro::Task<void> ReownWalletService::disconnectSession(QString topic)
{
    if (!isStarted()) co_return;
    QPointer<ReownWalletService> self(this);
    bool told = true;
    try {
        auto disconnecting = m_client->disconnectSession(topic, 6000, QStringLiteral("User disconnected"));
        co_await std::move(disconnecting);
    } catch (const std::exception& error) {
        // The failure is remembered, not thrown here, so that the session is forgotten locally in
        // any case. The caller learns only after that clean-up that the other side was not told.
        told = false;
        qCInfo(lcService) << "disconnect not delivered:" << error.what();
    }
    if (!self) co_return;
    forgetTopic(topic);
    syncSnapshotsFromLiveSessions();
    changed();
    if (!told) throw WalletConnectPeerNotToldError();
}

// Ends the sessions before erasing their records, as the client needs its keys to tell the peers.
// The removal flag is set before the first wait, so a client that init is still opening will also
// shut down and forget once it arrives.
QCoro::Task<void> ReownWalletService::endForWalletRemoval()
{
    QPointer<ReownWalletService> self(this);
    *m_removed = true;
    m_healthTimer.stop();
    m_reconnectTimer.stop();
    unsubscribe();
    // The queue is emptied before settling, because a settled answer can resume coroutines that
    // look at m_queue.
    const QList<QueuedApproval> queue = std::exchange(m_queue, {});
    for (const QueuedApproval& record : queue) record.answer->settle(false);
    if (m_client) {
        auto ending = m_client->shutDownAndForget(6000, QStringLiteral("User disconnected"));
        co_await std::move(ending);
        if (!self) co_return;
    }
    m_grants.clear();
    m_snapshots.clear();
    m_expiringSoon.clear();
    m_waitingPrompts.clear();
    m_recentRequests.clear();
    m_waitingProposals.clear();
    m_recentProposals.clear();
    m_store.clear();
    // dispose also raises m_lifetime, which is how an init still waiting for its client finds out
    // that it is too late.
    auto disposing = dispose();
    co_await std::move(disposing);
}

QCoro::Task<void> ReownWalletService::extendSession(QString topic)
{
    if (!isStarted()) co_return;
    auto extending = m_client->extendSession(topic);
    co_await std::move(extending);
}

QList<WcSession> ReownWalletService::getSessions() const
{
    if (!isStarted()) return {};
    return m_client->getActiveSessions();
}

bool ReownWalletService::hasLiveSession() const
{
    return isStarted() && !m_client->getActiveSessions().isEmpty();
}

void ReownWalletService::onLifecycleStateChanged(AppLifecycleState state)
{
    m_lifecycle = state;
    switch (state) {
    case AppLifecycleState::resumed:
        if (isStarted()) startHealthTimer();
        // Stopping the timer in the background leaves the state at reconnecting with nothing
        // scheduled, so resuming has to schedule the attempt again. The attempt count is not reset
        // by the pause.
        if (m_transportState != WalletConnectTransportState::connected && hasLiveSession()) scheduleReconnect();
        static_cast<void>(processQueuedApprovals());
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        m_healthTimer.stop();
        m_reconnectTimer.stop();
        break;
    case AppLifecycleState::detached:
        break;
    }
}

QCoro::Task<void> ReownWalletService::dispose()
{
    // Invalidates an init that is still waiting; that init then disposes of its client itself and
    // clears m_initializing.
    ++m_lifetime;
    m_healthTimer.stop();
    m_reconnectTimer.stop();
    if (m_lifecycleObserved) {
        disconnect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &ReownWalletService::onLifecycleStateChanged);
        m_lifecycleObserved = false;
    }
    unsubscribe();
    const QList<QueuedApproval> queue = std::exchange(m_queue, {});
    for (const QueuedApproval& record : queue) record.answer->settle(false);
    m_client.reset();
    m_started = false;
    co_return;
}

// Transport state and reconnects.

void ReownWalletService::setTransportState(WalletConnectTransportState state, bool persist)
{
    // An unchanged state does nothing, so repeated calls neither write the snapshots again nor
    // notify. On a change the snapshots take the new state before changed() lets listeners read
    // them.
    if (state == m_transportState) return;
    m_transportState = state;
    if (!m_snapshots.isEmpty()) {
        for (WalletConnectSessionSnapshot& snapshot : m_snapshots) snapshot = snapshot.copyWith(state);
        if (persist) persistSnapshots();
    }
    changed();
}

std::chrono::milliseconds ReownWalletService::reconnectDelay(int attempt) const
{
    // With a base of 2 s and a cap of 60 s, attempts 1, 2 and 3 wait 2, 4 and 8 s, and attempt 6
    // would wait 64 s but is held to 60. The exponent limit keeps the shift in range. The cap must
    // not be below the base, as std::clamp requires ordered bounds.
    const int exponent = std::clamp(attempt - 1, 0, 30);
    const qint64 delay = m_settings.reconnectBaseDelay.count() * (qint64(1) << exponent);
    return std::chrono::milliseconds(std::clamp<qint64>(delay, m_settings.reconnectBaseDelay.count(),
                                                        m_settings.reconnectDelayCap.count()));
}

// The order of the checks decides the state: no session means disconnected, an app in the
// background means reconnecting without a timer, and a spent attempt budget means disconnected. A
// timer already running is left alone, so repeated calls do not push the attempt further away.
void ReownWalletService::scheduleReconnect()
{
    if (!hasLiveSession()) {
        setTransportState(WalletConnectTransportState::disconnected);
        return;
    }
    if (m_lifecycle != AppLifecycleState::resumed) {
        setTransportState(WalletConnectTransportState::reconnecting);
        return;
    }
    if (m_reconnectAttempts >= m_settings.maxReconnectAttempts) {
        setTransportState(WalletConnectTransportState::disconnected);
        return;
    }
    if (m_reconnectTimer.isActive()) return;
    setTransportState(WalletConnectTransportState::reconnecting);
    m_reconnectTimer.start(reconnectDelay(m_reconnectAttempts + 1));
}

QCoro::Task<void> ReownWalletService::runReconnectAttempt()
{
    m_reconnectTimer.stop();
    if (!hasLiveSession() || m_reconnectAttempts >= m_settings.maxReconnectAttempts) {
        setTransportState(WalletConnectTransportState::disconnected);
        co_return;
    }
    QPointer<ReownWalletService> self(this);
    // Counted before the wait, so a failure is judged with this attempt included: with a maximum
    // of 5, the fifth failure ends in disconnected and schedules nothing more.
    ++m_reconnectAttempts;
    bool failed = false;
    try {
        auto connecting = connectRelay();
        co_await std::move(connecting);
    } catch (const std::exception& error) {
        failed = true;
        qCInfo(lcService) << "relay reconnect failed:" << error.what();
    }
    // Success needs no work here, because the client's relayConnected signal leads to
    // onRelayConnected, which resets the count and sets the state.
    if (!self || !failed) co_return;
    if (m_reconnectAttempts >= m_settings.maxReconnectAttempts) {
        setTransportState(WalletConnectTransportState::disconnected);
    } else {
        scheduleReconnect();
    }
}

void ReownWalletService::onRelayConnected()
{
    m_reconnectTimer.stop();
    m_reconnectAttempts = 0;
    setTransportState(WalletConnectTransportState::connected);
    syncSnapshotsFromLiveSessions();
    static_cast<void>(processQueuedApprovals());
}

void ReownWalletService::onRelayDisconnected()
{
    if (hasLiveSession()) {
        setTransportState(WalletConnectTransportState::reconnecting);
        // May replace the state just set with disconnected when the attempts are used up.
        scheduleReconnect();
    } else {
        setTransportState(WalletConnectTransportState::disconnected);
    }
}

// The approval gateway.

int ReownWalletService::queuedApprovalCount() const
{
    // A settled record can remain in the queue until it is removed or drained, so only open ones
    // are counted.
    return static_cast<int>(std::count_if(m_queue.begin(), m_queue.end(),
                                          [](const QueuedApproval& record) { return !record.answer->isSettled(); }));
}

QCoro::Task<bool> ReownWalletService::requestApproval(WalletConnectApprovalRequest request)
{
    // The service's own handler takes precedence over the global one. With neither, the request is
    // refused at once and not queued.
    const WalletConnectApprovalHandler handler = approvalHandler ? approvalHandler : globalApprovalHandler;
    if (!handler) co_return false;
    if (m_lifecycle != AppLifecycleState::resumed) {
        auto queued = enqueueApproval(std::move(request));
        const bool answer = co_await std::move(queued);
        co_return answer;
    }
    auto asking = askHandler(handler, std::move(request));
    const bool answer = co_await std::move(asking);
    co_return answer;
}

QCoro::Task<bool> ReownWalletService::askHandler(WalletConnectApprovalHandler handler, WalletConnectApprovalRequest request)
{
    auto answer = std::make_shared<detail::WcApprovalAnswer>(m_settings.approvalTimeout);
    // Gives the handler a view of the answer, so it can tell when the request has been settled
    // elsewhere, for instance by the time-out. The pointer does not own the answer; runHandler's
    // frame keeps it alive while the handler runs.
    request.settledBy = answer.get();
    // Started without being awaited, so this coroutine waits on the answer and not on the handler.
    // A handler that never returns thus ends as a refusal after approvalTimeout.
    static_cast<void>(runHandler(std::move(handler), std::move(request), answer));
    auto waiting = waitForAnswer(answer);
    const bool result = co_await std::move(waiting);
    co_return result;
}

QCoro::Task<bool> ReownWalletService::enqueueApproval(WalletConnectApprovalRequest request)
{
    // Only a repeated signature of the same bytes may share an answer: it yields the same
    // signature again. A transaction, a warning about one, a proposal or a network change
    // acts every time it is approved, so each gets its own prompt and its own answer.
    const bool shareable = request.method && isShareableMethod(*request.method);
    for (const QueuedApproval& record : std::as_const(m_queue)) {
        // One dApp's answer never serves another's request: the session is part of the key.
        if (shareable && !record.answer->isSettled() && record.request.topic == request.topic
            && record.request.title == request.title && record.request.message == request.message
            && record.request.method == request.method) {
            // A shared request adds no record and no notice of its own. The queue may change
            // during the wait, so neither the loop nor the record is touched after it.
            auto sharing = waitForAnswer(record.answer);
            const bool shared = co_await std::move(sharing);
            co_return shared;
        }
    }
    auto answer = std::make_shared<detail::WcApprovalAnswer>(m_settings.approvalTimeout);
    detail::WcApprovalAnswer* raw = answer.get();
    // The raw pointer serves only to find the record. Capturing the shared pointer would store it
    // in the answer's own connection, and the answer would then keep itself alive.
    connect(raw, &detail::WcApprovalAnswer::timedOut, this, [this, raw] { onQueuedApprovalTimedOut(raw); });
    m_queue.append(QueuedApproval{request, answer});
    static_cast<void>(emitPendingNotice(kApprovalPendingTitle, kApprovalPendingBody,
                                        QJsonObject{{QStringLiteral("approvalTitle"), request.title},
                                                    {QStringLiteral("topic"), request.topic},
                                                    {QStringLiteral("dappHost"), request.dappHost}}));
    changed();
    auto waiting = waitForAnswer(answer);
    const bool result = co_await std::move(waiting);
    co_return result;
}

void ReownWalletService::onQueuedApprovalTimedOut(detail::WcApprovalAnswer* answer)
{
    const auto before = m_queue.size();
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [answer](const QueuedApproval& record) { return record.answer.get() == answer; }),
                  m_queue.end());
    // Listeners are notified only when a record was really removed; one already taken for
    // processing is no longer in the queue.
    if (m_queue.size() != before) changed();
}

QCoro::Task<void> ReownWalletService::processQueuedApprovals()
{
    // m_draining allows one drain at a time, so a resume and a relay connect close together do not
    // open two prompts at once.
    if (m_draining || m_queue.isEmpty() || m_lifecycle != AppLifecycleState::resumed) co_return;
    const WalletConnectApprovalHandler handler = approvalHandler ? approvalHandler : globalApprovalHandler;
    if (!handler) co_return;
    QPointer<ReownWalletService> self(this);
    m_draining = true;
    // Both conditions are tested again after each prompt: requests queued meanwhile are handled
    // too, and leaving the foreground stops the loop with the rest still queued and their timers
    // running.
    while (!m_queue.isEmpty() && m_lifecycle == AppLifecycleState::resumed) {
        const QueuedApproval record = m_queue.takeFirst();
        if (record.answer->isSettled()) continue;
        // The waiting time ends here and askHandler starts a full time-out for the prompt. With a
        // limit of 5 minutes, a request that waited 4 still gets 5 on screen.
        record.answer->stopTimer();
        auto asking = askHandler(handler, record.request);
        const bool approved = co_await std::move(asking);
        // Settled before the check on self: the record is a local copy, so the original requester
        // gets its answer even if the service was deleted during the prompt.
        record.answer->settle(approved);
        if (!self) co_return;
    }
    m_draining = false;
    changed();
}

} // namespace corvane
