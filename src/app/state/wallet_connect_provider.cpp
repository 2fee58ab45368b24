/*
 * Keeps one WalletConnect service running for the current wallet and steers it by wallet changes,
 * app lifecycle and wallet removal. A wallet change arms a debounce timer whose firing leads
 * through init, runInit and startService, where the service is made and its account registered and
 * announced. The steps are coroutines, so members may change or the provider may die at a
 * co_await; resumed code rechecks its guards before going on. m_running with initFinished keeps
 * starts from overlapping, and m_generation, raised by a removal, makes a start in flight give up.
 * Queries and session actions pass through to the service.
 */
#include "state/wallet_connect_provider.h"

#include "core/config/api_key_repository.h"
#include "core/evm/evm_address_text.h"
#include "platform/clock.h"
#include "state/wallet_connect_wallet_access.h"
#include "state/wallet_provider.h"
#include "utils/errors.h"
#include "utils/public_suffix.h"

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcProvider, "corvane.walletconnect.state")

std::optional<QString> evmAddressOf(const WalletProvider* wallet)
{
    // Serves both as the getter and as the test whether a wallet can use WalletConnect at all: a
    // blank address, or one the checksum code refuses with an AppError, counts as none.
    if (!wallet || !wallet->address() || wallet->address()->trimmed().isEmpty()) return std::nullopt;
    try {
        return evm::checksummedAddress(*wallet->address());
    } catch (const AppError&) {
        return std::nullopt;
    }
}

} // namespace

WalletConnectProvider::WalletConnectProvider(QObject* parent) : WalletConnectSessionSource(parent)
{
    // Both defaults must be in place before the first init, because runInit and startService call
    // them without testing for an empty function.
    m_factory = [](WalletProvider* wallet) {
        return std::make_unique<ReownWalletService>(std::make_shared<WalletConnectWalletAccess>(wallet));
    };
    m_projectIdReader = [] { return ApiKeyRepository::getWalletConnectProjectId(); };
    // The wallet may be deleted during the delay; m_pendingWallet is then null and nothing starts.
    // Dropping the returned task does not stop the coroutine, which runs on by itself.
    connect(&m_initTimer, &ClockTimer::timeout, this, [this] {
        if (m_pendingWallet) static_cast<void>(init(m_pendingWallet.data()));
    });
    connect(&m_healthTimer, &ClockTimer::timeout, this, [this] {
        // The timer is armed again before the work, so the next tick is counted from this one and
        // not from the end of the reconnect.
        m_healthTimer.start(healthInterval);
        static_cast<void>(reconnectAll());
    });
}

WalletConnectProvider::~WalletConnectProvider()
{
    // dispose() clears the flag, so the disconnection happens once whether or not the provider was
    // disposed before it is destroyed.
    if (m_observerRegistered) {
        disconnect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &WalletConnectProvider::onLifecycleStateChanged);
    }
}

void WalletConnectProvider::scheduleInit(WalletProvider* wallet)
{
    if (m_disposed) return;
    // Only the waiting start is cancelled here; a service that already runs is left as it is.
    if (!evmAddressOf(wallet)) {
        m_initTimer.stop();
        m_pendingWallet = nullptr;
        return;
    }
    m_pendingWallet = wallet;
    // Each change restarts the delay: with 700 ms, changes at 0, 300 and 600 ms give a single
    // start at 1300 ms.
    m_initTimer.start(initDelay);
}

QCoro::Task<void> WalletConnectProvider::init(WalletProvider* wallet)
{
    // These guards live in the coroutine frame and turn null when the provider or the wallet is
    // deleted during a suspension; `this` must not be touched before self is tested.
    QPointer<WalletConnectProvider> self(this);
    QPointer<WalletProvider> guarded(wallet);
    if (m_disposed || !evmAddressOf(wallet)) co_return;
    // Two initialisations never overlap: the project id is read before the full path marks
    // itself, so a second caller would otherwise start a second client meanwhile. A start
    // begun before a wallet removal does nothing for the wallet set up after it, so a caller
    // of the later wallet waits for it to end and then starts its own.
    const quint64 generation = m_generation;
    // sameWallet is taken before the wait, as m_runningGeneration may belong to another run
    // afterwards. Example: a removal raises the generation from 0 to 1 while run 0 is going. A
    // caller of generation 1 waits for it and loops; if another waiter has meanwhile started run
    // 1, it waits for that one and returns.
    while (m_running) {
        const bool sameWallet = m_runningGeneration == generation;
        auto waiting = qCoro(this, &WalletConnectProvider::initFinished);
        co_await std::move(waiting);
        if (!self || sameWallet) co_return;
    }
    // A removal during the wait makes this request obsolete. Nothing suspends between the end of
    // the loop and setting m_running, so two waiters released together cannot both pass.
    if (m_disposed || generation != m_generation || !evmAddressOf(guarded.data())) co_return;
    m_running = true;
    m_runningGeneration = generation;
    std::exception_ptr failure;
    try {
        auto running = runInit(guarded);
        co_await std::move(running);
    } catch (...) {
        // The exception is held back so that m_running is cleared and the waiters are released
        // first. Rethrown at once, it would leave every later init waiting for a signal that never
        // comes.
        failure = std::current_exception();
    }
    if (!self) co_return;
    m_running = false;
    // m_running must be false before this signal, since a waiter tests it again on resuming. After
    // the signal only the local failure is used.
    Q_EMIT initFinished();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> WalletConnectProvider::runInit(QPointer<WalletProvider> wallet)
{
    QPointer<WalletConnectProvider> self(this);
    const quint64 generation = m_generation;
    registerLifecycleObserver();
    auto reading = m_projectIdReader();
    const QString projectId = co_await std::move(reading);
    // A removal meanwhile: the removed wallet gets no client, whatever it still holds.
    if (!self || m_disposed || !wallet || generation != m_generation || !evmAddressOf(wallet.data())) co_return;

    // With an unchanged project id the client stays up and only the account is registered again. A
    // changed id falls through to startService, which calls init on the existing service with the
    // new id. An exception on this short path reaches the caller of init, unlike one from
    // startService.
    if (m_initialized && m_service && m_projectId == projectId) {
        auto registering = m_service->registerCurrentAccount();
        co_await std::move(registering);
        if (!self || generation != m_generation) co_return;
        auto announcing = emitWalletEventsIfNeeded(wallet);
        co_await std::move(announcing);
        if (!self) co_return;
        notify();
        co_return;
    }

    m_initializing = true;
    notify();
    // A failed start is logged and goes no further. m_projectId and m_initialized keep their
    // earlier values, so a later init takes the full path again.
    try {
        auto starting = startService(wallet, projectId, generation);
        co_await std::move(starting);
    } catch (const std::exception& error) {
        qCInfo(lcProvider) << "WalletConnect did not start:" << error.what();
    }
    if (!self) co_return;
    m_initializing = false;
    notify();
}

QCoro::Task<void> WalletConnectProvider::startService(QPointer<WalletProvider> wallet, QString projectId, quint64 generation)
{
    QPointer<WalletConnectProvider> self(this);
    // A service left by a start that failed is used again; the factory is called only when there
    // is none.
    if (!m_service) m_service = m_factory(wallet.data());
    ReownWalletService* service = m_service.get();
    // Set before init, so that changes during the opening of the client are passed on too.
    service->onChanged = [this] { notify(); };
    auto starting = service->init(projectId.isEmpty() ? std::nullopt : std::optional<QString>(projectId));
    co_await std::move(starting);
    // A removal while the client opened ended that service; nothing of it is taken up here.
    if (!self || !m_service || generation != m_generation || !wallet) co_return;
    // The presenter is looked up when a request arrives, so one installed after this point still
    // counts.
    m_service->globalApprovalHandler = [this](WalletConnectApprovalRequest request) {
        return globalApprovalDialog(std::move(request));
    };
    auto registering = m_service->registerCurrentAccount();
    co_await std::move(registering);
    if (!self || !m_service || generation != m_generation) co_return;
    auto announcing = emitWalletEventsIfNeeded(wallet);
    co_await std::move(announcing);
    if (!self || !m_service || generation != m_generation) co_return;
    // Set only after the account is registered and announced: a start that throws or gives up
    // earlier must not open the short path in runInit for this project id.
    m_projectId = projectId;
    m_initialized = true;
    auto reconnecting = reconnectAll();
    co_await std::move(reconnecting);
    if (!self || generation != m_generation) co_return;
    // Has to follow m_initialized = true, without which the timer would not be started.
    startSessionHealthTimer();
}

QCoro::Task<void> WalletConnectProvider::emitWalletEventsIfNeeded(QPointer<WalletProvider> wallet)
{
    QPointer<WalletConnectProvider> self(this);
    if (!isReady() || !wallet) co_return;
    const std::optional<QString> address = evmAddressOf(wallet.data());
    if (!address) co_return;
    // Read before the first suspension, so the account and the chain announced belong to the same
    // moment.
    const qint64 chainId = wallet->currentChain().chainId;
    // An empty m_lastAccount differs from any address, so the first call announces both account
    // and chain. Later only what changed goes out: the same account moved from chain 1 to chain
    // 137 gives just a chain event. The new value is stored before the await, so an overlapping
    // call does not announce it twice.
    if (address != m_lastAccount) {
        m_lastAccount = address;
        auto emitting = m_service->emitAccountsChanged(*address);
        co_await std::move(emitting);
        if (!self || !m_service) co_return;
    }
    if (chainId != m_lastChainId) {
        m_lastChainId = chainId;
        auto emitting = m_service->emitChainChanged(chainId);
        co_await std::move(emitting);
    }
}

QCoro::Task<void> WalletConnectProvider::reconnectAll()
{
    if (!m_service) co_return;
    QPointer<WalletConnectProvider> self(this);
    // Session expiry is compared in whole seconds. With a clock of 5500 ms, now is 5, and a
    // session with expiry 5 has ended while one with 6 is live.
    const qint64 now = Clock::instance().nowMs() / 1000;
    // The loop works on its own list, because ending a session can change what the service holds.
    const QList<WcSession> sessions = m_service->getSessions();
    bool anyLive = false;
    int ended = 0;
    for (const WcSession& session : sessions) {
        if (session.expiry > now) {
            anyLive = true;
            continue;
        }
        // One session that cannot be ended does not stop the others, and it still counts towards
        // the notice below.
        try {
            auto ending = m_service->disconnectExpiredSession(session.topic);
            co_await std::move(ending);
        } catch (const std::exception& error) {
            qCInfo(lcProvider) << "expired session not ended:" << error.what();
        }
        if (!self || !m_service) co_return;
        ++ended;
    }
    // Without a live session the relay connection is not asked for.
    if (anyLive) {
        auto ensuring = m_service->ensureTransportReady();
        co_await std::move(ensuring);
        if (!self) co_return;
    }
    if (ended > 0) notify();
}

void WalletConnectProvider::registerLifecycleObserver()
{
    if (m_observerRegistered) return;
    m_observerRegistered = true;
    // The signal tells only of later changes, so the present state has to be read once here.
    m_appResumed = AppLifecycle::instance().state() == AppLifecycleState::resumed;
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &WalletConnectProvider::onLifecycleStateChanged);
}

void WalletConnectProvider::onLifecycleStateChanged(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) {
        m_appResumed = true;
        // The interval starts afresh on the return, and the reconnect below makes up for the time
        // the timer stood still.
        startSessionHealthTimer();
        static_cast<void>(reconnectAll());
        return;
    }
    m_appResumed = false;
    m_healthTimer.stop();
}

void WalletConnectProvider::startSessionHealthTimer()
{
    // Stopping first means that a call whose conditions are not met leaves no timer running.
    m_healthTimer.stop();
    if (m_appResumed && m_service && m_initialized) m_healthTimer.start(healthInterval);
}

void WalletConnectProvider::setApprovalHandler(WalletConnectApprovalHandler handler)
{
    // The handler goes straight to the present service and is not remembered without one, so a
    // screen has to set it once the service exists.
    if (m_service) m_service->approvalHandler = std::move(handler);
}

QList<WcSession> WalletConnectProvider::sessions() const
{
    return m_service ? m_service->getSessions() : QList<WcSession>{};
}

QList<WalletConnectSessionSnapshot> WalletConnectProvider::sessionSnapshots() const
{
    return m_service ? m_service->sessionSnapshots() : QList<WalletConnectSessionSnapshot>{};
}

WalletConnectTransportState WalletConnectProvider::transportState() const
{
    return m_service ? m_service->transportState() : WalletConnectTransportState::disconnected;
}

bool WalletConnectProvider::isReady() const
{
    // Not the same as m_initialized: this can be true while startService is still at work, and
    // emitWalletEventsIfNeeded relies on that to announce the account before the start is
    // complete.
    return m_service && m_service->isStarted();
}

QCoro::Task<void> WalletConnectProvider::pairUri(QString uri)
{
    // In a coroutine this error reaches the caller when the task is awaited, not at the call
    // itself.
    if (!m_service) throw StateError(QStringLiteral("WalletConnect not initialised"));
    QPointer<WalletConnectProvider> self(this);
    auto pairing = m_service->pairUri(std::move(uri));
    co_await std::move(pairing);
    if (self) notify();
}

QCoro::Task<void> WalletConnectProvider::disconnectSession(QString topic)
{
    QPointer<WalletConnectProvider> self(this);
    // The failure is kept until listeners have been notified, as the session list may have changed
    // even so.
    std::exception_ptr failure;
    if (m_service) {
        try {
            auto ending = m_service->disconnectSession(std::move(topic));
            co_await std::move(ending);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self) notify();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> WalletConnectProvider::disconnectAll()
{
    QPointer<WalletConnectProvider> self(this);
    const QList<WcSession> copy = sessions();
    int notTold = 0;
    for (const WcSession& session : copy) {
        // Tested at the top of each round, as the previous await may have outlived the provider or
        // seen the service released by a removal.
        if (!self || !m_service) break;
        // One dApp that cannot be reached keeps no other session alive.
        try {
            auto ending = m_service->disconnectSession(session.topic);
            co_await std::move(ending);
        } catch (const std::exception& error) {
            ++notTold;
            qCInfo(lcProvider) << "a dApp was not told of its disconnection:" << error.what();
        }
    }
    if (!self) co_return;
    notify();
    // A lone session gets the error's default text; otherwise the counts are given, for example 2
    // of 3 dApps. Listeners were notified before either is thrown.
    if (notTold == 1 && copy.size() == 1) throw WalletConnectPeerNotToldError();
    if (notTold > 0) {
        throw WalletConnectPeerNotToldError(QStringLiteral("Disconnected here, but %1 of %2 dApps could not be told. They may still show the wallet as connected.")
                                                .arg(notTold)
                                                .arg(copy.size()));
    }
}

QCoro::Task<void> WalletConnectProvider::endForWalletRemoval()
{
    QPointer<WalletConnectProvider> self(this);
    // First of all: a start under way for this wallet stops at its next step.
    ++m_generation;
    m_initTimer.stop();
    m_pendingWallet = nullptr;
    m_healthTimer.stop();
    if (m_service) {
        ReownWalletService* service = m_service.get();
        auto ending = service->endForWalletRemoval();
        co_await std::move(ending);
        if (!self) co_return;
        // Deleted on the next turn: a coroutine of the service may still be unwinding.
        if (m_service) m_service.release()->deleteLater();
    }
    // The next wallet starts a client of its own: a new relay identity, no old dApp.
    m_initialized = false;
    m_projectId.reset();
    // Emptied so that the next start announces its account and chain even when they equal the old
    // ones.
    m_lastAccount.reset();
    m_lastChainId.reset();
    notify();
}

QCoro::Task<void> WalletConnectProvider::extendSession(QString topic)
{
    QPointer<WalletConnectProvider> self(this);
    if (m_service) {
        auto extending = m_service->extendSession(std::move(topic));
        co_await std::move(extending);
    }
    if (self) notify();
}

std::optional<WalletConnectSessionSnapshot> WalletConnectProvider::sessionSnapshotForTopic(const QString& topic) const
{
    for (const WalletConnectSessionSnapshot& snapshot : sessionSnapshots()) {
        if (snapshot.topic == topic) return snapshot;
    }
    return std::nullopt;
}

QString WalletConnectProvider::normalizeDomain(const QString& domain)
{
    QString text = domain.trimmed().toLower();
    if (text.isEmpty()) return {};
    const QUrl url(text);
    if (!url.host().isEmpty()) {
        text = url.host();
    } else {
        static const QRegularExpression scheme(QStringLiteral("^[a-z]+://"));
        text.remove(scheme);
        const qsizetype slash = text.indexOf(u'/');
        if (slash >= 0) text.truncate(slash);
    }
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) text.truncate(colon);
    if (text.startsWith(QLatin1String("www."))) text.remove(0, 4);
    return text;
}

bool WalletConnectProvider::sessionMatchesDomain(const QString& sessionUrl, const QString& normalizedDomain)
{
    const QUrl url(sessionUrl.trimmed());
    // Only the session's side is normalised here; the caller must pass normalizedDomain already
    // through normalizeDomain.
    const QString host = normalizeDomain(url.host().isEmpty() ? sessionUrl : url.host());
    if (host.isEmpty() || normalizedDomain.isEmpty()) return false;
    // A public suffix ("com", "github.io") is no site: a dApp stating one matches no page, and
    // a parent name only covers its subdomains when it is itself inside one registrable domain.
    if (host == normalizedDomain) return !public_suffix::isPublicSuffix(host);
    // The added dot keeps whole labels together: "example.com" covers "app.example.com" but not
    // "myexample.com". "github.io" does not cover "alice.github.io", being a public suffix.
    const auto covers = [](const QString& parent, const QString& child) {
        return child.endsWith(u'.' + parent) && !public_suffix::isPublicSuffix(parent) && public_suffix::hasRegistrableDomain(parent);
    };
    // Either side may be the parent, but siblings such as "a.example.com" and "b.example.com" do
    // not match.
    return covers(normalizedDomain, host) || covers(host, normalizedDomain);
}

std::optional<WcSession> WalletConnectProvider::sessionForDomain(const QString& domain) const
{
    const QString normalized = normalizeDomain(domain);
    if (normalized.isEmpty()) return std::nullopt;
    for (const WcSession& session : sessions()) {
        if (sessionMatchesDomain(session.peer.url, normalized)) return session;
    }
    return std::nullopt;
}

QCoro::Task<bool> WalletConnectProvider::globalApprovalDialog(WalletConnectApprovalRequest request)
{
    if (!m_presenter) co_return false;
    // The copy stays in this frame while the dialog is open, so replacing m_presenter meanwhile
    // does not destroy the callable whose coroutine is still running.
    const ApprovalPresenter presenter = m_presenter;
    auto asking = presenter(std::move(request));
    const bool approved = co_await std::move(asking);
    co_return approved;
}

void WalletConnectProvider::dispose()
{
    // Set before the rest, so that init and scheduleInit refuse from here on and a start still
    // reading the project id stops when it resumes.
    m_disposed = true;
    m_initTimer.stop();
    m_pendingWallet = nullptr;
    m_healthTimer.stop();
    if (m_observerRegistered) {
        disconnect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &WalletConnectProvider::onLifecycleStateChanged);
        m_observerRegistered = false;
    }
    // The service's own disposal waits for nothing: it stops, answers queued approvals no and
    // drops its client before this returns.
    if (m_service) static_cast<void>(m_service->dispose());
}

} // namespace corvane
