/*
 * Runs the buy flow: it loads quotes, stores orders, rechecks pending ones on a timer and replaces
 * the quote service when the Transak settings change. The constructor launches initialize(), which
 * builds a first service, applies and then watches the public settings when Firebase is available,
 * reads the stored orders and starts the polling. The work runs in coroutines, so state can change
 * during a co_await. After a wait a QPointer tells whether the provider still exists, and counters
 * for service builds, quote loads and order clearing tell whether the result is still wanted.
 */
#include "state/onramp_provider.h"

#include "core/firebase/firebase_service.h"
#include "core/observability/telemetry_service.h"
#include "core/onramp/public_onramp_config_service.h"
#include "utils/errors.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <exception>

namespace corvane {

namespace {

// Decides whether a reconciled order is worth storing: a result that differs from the order only
// in some other field counts as unchanged.
bool statusDiffers(const OnRampOrderModel& a, const OnRampOrderModel& b)
{
    return a.status != b.status || a.providerReference != b.providerReference || a.failureReason != b.failureReason ||
           a.statusSource != b.statusSource;
}

QString failureText(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromUtf8(e.what());
}

} // namespace

// The resolver is read from m_options because `options` has already been moved from; this relies
// on m_options being declared before m_settlementService. The default quote service keeps
// m_quoteService non-null for the accessors that dereference it, and later builds only ever
// replace it with another non-null one.
OnRampProvider::OnRampProvider(Options options, QObject* parent)
    : OnRampOrderSource(parent), m_options(std::move(options)), m_quoteService(std::make_shared<FiatOnRampService>()),
      m_orderService(std::make_shared<OnRampOrderService>()),
      m_settlementService(std::make_shared<OnRampSettlementService>(m_options.chainResolver))
{
    // Must be filled before initialize() runs, since the first build calls it: an empty
    // std::function would throw there and that build would be dropped.
    if (!m_options.quoteServiceFactory) {
        m_options.quoteServiceFactory = [](TransakConfig config) { return FiatOnRampService::create(std::move(config)); };
    }
    connect(&m_pollTimer, &ClockTimer::timeout, this, &OnRampProvider::pollFired);
    // Not awaited: the state is usable at once and fills in as the steps finish.
    static_cast<void>(initialize());
}

OnRampProvider::~OnRampProvider() { dispose(); }

std::chrono::milliseconds OnRampProvider::pollDelayForTick(int tick)
{
    // Polling starts at tick 0, so ticks 0 to 11 give twelve waits of 5 s (one minute) and ticks
    // 12 to 31 twenty waits of 15 s (five minutes). The 30 s pace thus begins about six minutes
    // after the start.
    if (tick < 12) return std::chrono::seconds(5);
    if (tick < 32) return std::chrono::seconds(15);
    return std::chrono::seconds(30);
}

bool OnRampProvider::hasLiveQuoteProviders() const
{
    return std::any_of(m_quotes.cbegin(), m_quotes.cend(), [](const FiatQuoteModel& q) { return !q.isEstimated; });
}

void OnRampProvider::dispose()
{
    // Stopping the timer is not enough, as initialize() may still be waiting: the flag keeps it
    // from starting the polling afterwards and silences a settings subscription made later.
    // Repeating the call is harmless, which the destructor relies on.
    m_disposed = true;
    m_pollTimer.stop();
    QObject::disconnect(m_settingsSubscription);
}

QCoro::Task<void> OnRampProvider::initialize()
{
    QPointer<OnRampProvider> self(this);
    // False because no settings have arrived yet: the new service keeps its own live-quote state
    // unless setRuntimePolicy() has been called by the time it is ready.
    auto building = rebuildQuoteService(m_transakConfig, false);
    co_await std::move(building);
    if (!self) co_return;
    // The one-off read is finished before the watch begins, so an older read cannot be applied
    // over a newer pushed change.
    if (FirebaseService::isAvailable()) {
        auto loading = loadPublicOnRampConfig();
        co_await std::move(loading);
        if (!self) co_return;
        watchPublicOnRampConfig();
    }
    auto reading = loadStoredOrders();
    co_await std::move(reading);
    if (!self) co_return;
    if (!m_disposed) startSettlementPolling();
    m_isInitialized = true;
    Q_EMIT changed();
}

QCoro::Task<void> OnRampProvider::loadPublicOnRampConfig()
{
    QPointer<OnRampProvider> self(this);
    auto loading = PublicOnRampConfigService::instance().loadTransakConfig();
    const TransakConfig config = co_await std::move(loading);
    if (!self) co_return;
    auto applying = applyPublicOnRampConfig(config);
    co_await std::move(applying);
}

void OnRampProvider::watchPublicOnRampConfig()
{
    // Dropping the previous connection first keeps a single subscription; with two, each change
    // would be applied twice.
    QObject::disconnect(m_settingsSubscription);
    PublicOnRampConfigService& service = PublicOnRampConfigService::instance();
    if (!service.watchTransakConfig()) return;
    m_settingsSubscription = connect(&service, &PublicOnRampConfigService::transakConfigChanged, this,
                                     [this](const TransakConfig& config) {
                                         if (!m_disposed) static_cast<void>(applyPublicOnRampConfig(config));
                                     });
}

QCoro::Task<void> OnRampProvider::loadStoredOrders()
{
    QPointer<OnRampProvider> self(this);
    m_isLoadingOrders = true;
    Q_EMIT changed();
    auto orderService = m_orderService;
    auto reading = orderService->loadOrders();
    const QList<OnRampOrderModel> orders = co_await std::move(reading);
    if (!self) co_return;
    // List and flag change together before the signal, so a listener never sees a finished load
    // with the old list.
    m_orders = orders;
    m_isLoadingOrders = false;
    Q_EMIT changed();
}

QCoro::Task<void> OnRampProvider::rebuildQuoteService(TransakConfig config, bool fromSettings)
{
    QPointer<OnRampProvider> self(this);
    // Numbers this build so that overlapping ones can be told apart. If build 2 is installed while
    // build 1 still waits, build 1 later finds the counter at 2 and discards its service.
    const quint64 build = ++m_quoteServiceBuild;
    // The copy lives in the coroutine frame, so the callable outlasts a provider destroyed during
    // the wait.
    const QuoteServiceFactory factory = m_options.quoteServiceFactory;
    std::shared_ptr<FiatOnRampService> created;
    try {
        auto creating = factory(config);
        FiatOnRampService service = co_await std::move(creating);
        created = std::make_shared<FiatOnRampService>(std::move(service));
    } catch (const std::exception&) {
        // A key store that cannot be read leaves the service in use (estimates at worst).
    }
    // A build that started later owns the slot, whichever finishes last.
    if (!self || !created || build != m_quoteServiceBuild) co_return;
    // The operator's switch outlives the service it was applied to; before the first switch
    // the keys decide, except for settings, which always carry the state's switch.
    if (fromSettings || m_policyGiven) created->setLiveQuotesEnabled(m_liveQuotesEnabled);
    // Only the pointer is swapped: a loadQuotes() under way holds its own reference to the old
    // service and finishes on it.
    m_quoteService = std::move(created);
    Q_EMIT changed();
}

QCoro::Task<void> OnRampProvider::applyPublicOnRampConfig(TransakConfig config)
{
    if (config == m_transakConfig) co_return;
    // Stored before the build, so the same settings arriving again during the wait return at the
    // check above instead of starting another build.
    m_transakConfig = config;
    auto building = rebuildQuoteService(config, true);
    co_await std::move(building);
}

void OnRampProvider::setRuntimePolicy(bool liveQuotes, bool liveSettlement)
{
    m_policyGiven = true;
    m_liveQuotesEnabled = liveQuotes;
    // Compared before either value is overwritten, and against the service rather than
    // m_liveQuotesEnabled, because the service may have begun with its own state. If it is live
    // while the member is still false, a call with false is a real change and notifies.
    const bool differs = m_quoteService->liveQuotesEnabled() != liveQuotes || m_liveSettlementEnabled != liveSettlement;
    m_quoteService->setLiveQuotesEnabled(liveQuotes);
    // The timer keeps running while settlement is off; its ticks then return at once from
    // refreshOrderStatuses(), so switching it on takes effect with the next tick.
    m_liveSettlementEnabled = liveSettlement;
    if (differs) Q_EMIT changed();
}

QCoro::Task<void> OnRampProvider::applyAdminRuntimeConfig(std::optional<AdminOnRampConfig> section)
{
    if (!section) co_return;
    TransakConfig config;
    config.apiKey = section->transakApiKey;
    config.environment = section->transakEnvironment;
    config.fiatCurrency = section->transakDefaultFiat;
    config.enabled = section->transakEnabled;
    // Admin and public settings share m_transakConfig, so whichever arrives last applies, and a
    // section equal to the current settings builds nothing.
    auto applying = applyPublicOnRampConfig(config);
    co_await std::move(applying);
}

// The arguments are taken by value because the coroutine may outlive the caller's variables.
QCoro::Task<void> OnRampProvider::loadQuotes(QString assetSymbol, int chainId, QSet<QString> enabledProviderIds,
                                             QString fiatCurrency, QString regionCode, double fiatAmount,
                                             std::optional<double> fiatPerUsd)
{
    QPointer<OnRampProvider> self(this);
    const quint64 load = ++m_quoteLoad;
    m_isLoadingQuotes = true;
    m_quoteError.reset();
    Q_EMIT changed();
    const std::shared_ptr<FiatOnRampService> service = m_quoteService;
    QList<FiatQuoteModel> quotes;
    std::optional<QString> error;
    try {
        auto loading = service->loadQuotes(assetSymbol, chainId, enabledProviderIds, fiatCurrency, regionCode, fiatAmount, fiatPerUsd);
        quotes = co_await std::move(loading);
        // Estimates in another currency need its rate; without one say so, not "no providers".
        const bool rateMissing = fiatCurrency.toUpper() != QLatin1String("USD") &&
                                 (!fiatPerUsd || !std::isfinite(*fiatPerUsd) || !(*fiatPerUsd > 0));
        // A missing rate is reported only when the list is empty. With EUR, a rate of 0 and no
        // quotes the message names the EUR rate; with any quote in the list there is no error.
        if (quotes.isEmpty())
            error = rateMissing ? QStringLiteral("Exchange rate for ") + fiatCurrency.toUpper() +
                                      QStringLiteral(" unavailable — try again or use USD")
                                : QStringLiteral("No providers available for selected pair/region.");
    } catch (const std::exception& e) {
        quotes.clear();
        error = failureText(e);
    }
    // A load that started later speaks for the form as it is now.
    if (!self || load != m_quoteLoad) co_return;
    // A failed load is committed too: its empty list replaces the earlier quotes. An outdated load
    // returns before this point and leaves the loading flag raised for the newer one still
    // running.
    m_quotes = quotes;
    m_quoteError = error;
    m_isLoadingQuotes = false;
    Q_EMIT changed();
}

QCoro::Task<OnRampOrderModel> OnRampProvider::startCheckout(FiatQuoteModel quote, std::optional<QString> walletAddress,
                                                            double expectedMinReceive, std::optional<double> preOrderBalance)
{
    QPointer<OnRampProvider> self(this);
    const std::shared_ptr<OnRampOrderService> orderService = m_orderService;
    auto creating = orderService->createPendingOrder(quote, walletAddress, expectedMinReceive, preOrderBalance);
    const OnRampOrderModel order = co_await std::move(creating);
    TelemetryService::instance().track(TelemetryEvent::buyRedirectInitiated, {{QStringLiteral("provider"), quote.provider}});
    auto reading = orderService->loadOrders();
    const QList<OnRampOrderModel> orders = co_await std::move(reading);
    // The order is already stored, so the caller gets it even when the provider is gone; only the
    // update of the list is skipped.
    if (self) {
        m_orders = orders;
        Q_EMIT changed();
    }
    co_return order;
}

QCoro::Task<void> OnRampProvider::refreshOrderStatuses(bool force)
{
    // A forced call is turned away here as well. Checking and raising the flag happen without a
    // wait in between, so two refreshes cannot both get through.
    if (!m_liveSettlementEnabled || m_isRefreshingStatuses) co_return;
    m_isRefreshingStatuses = true;
    QPointer<OnRampProvider> self(this);
    const quint64 epoch = m_ordersEpoch;
    // The user cleared the list while this refresh waited: it writes nothing back.
    const auto cleared = [&self, epoch] { return !self || self->m_ordersEpoch != epoch; };
    const std::shared_ptr<OnRampOrderService> orderService = m_orderService;
    const std::shared_ptr<OnRampSettlementService> settlement = m_settlementService;
    // The exception is held until the running flag has been lowered; leaving directly would keep
    // the flag raised and block the refreshes that follow.
    std::exception_ptr failure;
    try {
        // Iterates over a copy because a checkout or a clear may replace m_orders during the waits
        // below.
        QList<OnRampOrderModel> working = m_orders;
        if (working.isEmpty()) {
            auto reading = orderService->loadOrders();
            working = co_await std::move(reading);
            if (!self) co_return;
        }
        const bool anyPending = std::any_of(working.cbegin(), working.cend(),
                                            [](const OnRampOrderModel& o) { return o.status == OnRampOrderStatus::pending; });
        bool changedAny = false;
        if (anyPending) {
            for (const OnRampOrderModel& order : std::as_const(working)) {
                if (order.status != OnRampOrderStatus::pending) continue;
                auto reconciling = settlement->reconcileOrder(order);
                const OnRampOrderModel result = co_await std::move(reconciling);
                if (!self) co_return;
                // Checked after the chain answered and before storing, so that an order the user
                // has just cleared is not written back.
                if (cleared()) break;
                if (!statusDiffers(result, order)) continue;
                auto storing = orderService->upsertOrder(result);
                co_await std::move(storing);
                if (!self) co_return;
                changedAny = true;
            }
        }
        // With nothing changed and no force, the tick ends without reading the store or
        // signalling. `force` reloads and notifies even if no order was pending.
        if ((changedAny || force) && !cleared()) {
            // The store's list, not the working copy: a checkout that landed during the
            // refresh is in it, so it is listed and checked from the next tick on.
            auto reading = orderService->loadOrders();
            const QList<OnRampOrderModel> latest = co_await std::move(reading);
            if (!self) co_return;
            // Asked again after the read, since the list may have been cleared while it was being
            // fetched.
            if (!cleared()) {
                m_orders = latest;
                Q_EMIT changed();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) m_isRefreshingStatuses = false;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> OnRampProvider::clearOrders()
{
    QPointer<OnRampProvider> self(this);
    // Raised before the first wait, so a refresh that resumes while the store is being cleared
    // already sees the new epoch.
    ++m_ordersEpoch;
    const std::shared_ptr<OnRampOrderService> orderService = m_orderService;
    auto clearing = orderService->clearAll();
    co_await std::move(clearing);
    if (!self) co_return;
    // Emptied only once the store has been cleared; if clearAll() throws, the orders stay listed.
    m_orders.clear();
    Q_EMIT changed();
}

void OnRampProvider::startSettlementPolling()
{
    m_pollTimer.stop();
    m_pollTick = 0;
    schedulePoll();
}

void OnRampProvider::schedulePoll()
{
    m_pollTimer.stop();
    if (m_disposed) return;
    m_pollTimer.start(pollDelayForTick(m_pollTick));
}

void OnRampProvider::pollFired()
{
    // Counted before the next wait is chosen: the twelfth firing sets the tick to 12, so the wait
    // after it is 15 s. That wait does not depend on the refresh, and a tick that finds one still
    // running is skipped by its flag.
    ++m_pollTick;
    // Not awaited; a refresh that fails leaves the orders as they were and the next tick
    // tries again.
    static_cast<void>(refreshOrderStatuses(false));
    schedulePoll();
}

} // namespace corvane
