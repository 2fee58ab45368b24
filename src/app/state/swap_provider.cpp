/*
 * Holds the swap form's state, fetches and times quotes, and runs and follows the chosen swap. The
 * setters supply pair, context and balance; getQuote copies them into a request, picks the best
 * answer and arms its expiry. An execution works on a copy of the quote, and followExecution then
 * collects its status updates. Waits leave room for other calls, so quote requests carry a number
 * that tells whether they were overtaken, and running work holds its own shared pointer to a
 * service that may be replaced meanwhile.
 */
#include "state/swap_provider.h"

#include "core/notifications/notification_center_service.h"
#include "core/observability/telemetry_service.h"
#include "platform/clock.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <cmath>

namespace corvane {

namespace {

const QString kNativeSentinel = QStringLiteral("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE");
// Kept back from a native balance to pay for gas. With a balance of 1.0, 0.999 is available, so an
// amount of 0.9995 is refused; a balance of 0.0005 leaves 0, not a negative number.
constexpr double kGasBufferNative = 0.001;
constexpr qint64 kStaleAfterWholeSeconds = 20;

qint64 monotonicNow() { return Clock::instance().monotonicMs(); }

std::optional<QString> trimmedText(std::optional<QString> text)
{
    if (text) *text = text->trimmed();
    return text;
}

// Rethrows the stored exception to sort it by type. A null pointer, another exception type and an
// HTTP status without its own text, such as 404, all fall through to the general message at the
// end.
QString quoteFailureText(std::exception_ptr error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const SwapHttpError& e) {
        const int status = e.status();
        if (status == 401 || status == 403)
            return QStringLiteral("Swap provider rejected the request. Check your API keys in Settings.");
        if (status == 429) return QStringLiteral("Swap pricing is temporarily rate-limited. Please try again in a minute.");
        if (status >= 500) return QStringLiteral("Swap provider is temporarily unavailable. Please try again shortly.");
    } catch (...) {
    }
    return QStringLiteral("Couldn't fetch a quote. Check your connection and try again.");
}

// The list write can fail; the swap was sent all the same and stays reported as sent.
QCoro::Task<void> postSwapSubmitted(QString pair, QString txHash)
{
    // Catches everything because followExecution drops the returned task: nobody awaits it, so an
    // exception could reach no one. The texts come by value and live in this coroutine's frame.
    try {
        const NotificationCenterService center;
        auto posting = center.emitSwapSubmitted(std::move(pair), std::move(txHash));
        co_await std::move(posting);
    } catch (...) {
    }
}

} // namespace

SwapProvider::SwapProvider(QObject* parent)
    : QObject(parent), m_quoteService(std::make_shared<SwapQuoteService>()),
      m_quoteServiceFactory([] { return SwapQuoteService::create(); }),
      m_executionService(std::make_shared<SwapExecutionService>())
{
    connect(&m_quoteCountdownTimer, &ClockTimer::timeout, this, &SwapProvider::countdownTick);
    connect(&m_quoteExpiryTimer, &ClockTimer::timeout, this, &SwapProvider::expire);
}

SwapProvider::~SwapProvider() = default;

// Ignores null, which keeps m_quoteService set at all times; getQuote and setRuntimePolicy use it
// without a check.
void SwapProvider::setQuoteService(std::shared_ptr<SwapQuoteService> service)
{
    if (service) m_quoteService = std::move(service);
}

// An empty factory is accepted here; calling it in initWithApiKeys throws std::bad_function_call,
// which is handled there like any failed creation.
void SwapProvider::setQuoteServiceFactory(QuoteServiceFactory factory) { m_quoteServiceFactory = std::move(factory); }

bool SwapProvider::isQuoteChainSupported() const
{
    return !m_chainId || SwapQuoteService::isLiveSwapSupportedChain(*m_chainId);
}

// Counts whole seconds since the fetch: 20999 ms gives 20 and is still fresh, 21000 ms gives 21
// and is stale. This is separate from expiry, which follows the end the quote itself states.
bool SwapProvider::isQuoteStale() const
{
    if (!m_quoteFetchedAtMonotonicMs) return false;
    return (monotonicNow() - *m_quoteFetchedAtMonotonicMs) / 1000 > kStaleAfterWholeSeconds;
}

void SwapProvider::setTokens(const QString& fromSymbol, const QString& toSymbol)
{
    m_fromSymbol = fromSymbol.trimmed().toUpper();
    m_toSymbol = toSymbol.trimmed().toUpper();
    Q_EMIT changed();
}

// Turns the symbols only. Addresses, decimals and the balance arrive through setQuoteContext and
// setBalances, so the caller supplies them again for the new direction before getQuote.
void SwapProvider::swapDirection()
{
    std::swap(m_fromSymbol, m_toSymbol);
    Q_EMIT changed();
}

void SwapProvider::setSlippage(double percent)
{
    m_slippage = percent;
    Q_EMIT changed();
}

void SwapProvider::setQuoteContext(std::optional<qint64> chainId, std::optional<QString> fromAddress,
                                   std::optional<int> fromDecimals, std::optional<QString> walletAddress,
                                   std::optional<QString> toAddress, std::optional<int> toDecimals)
{
    m_chainId = chainId;
    m_fromAddress = trimmedText(std::move(fromAddress));
    m_fromDecimals = fromDecimals;
    m_walletAddress = trimmedText(std::move(walletAddress));
    m_toAddress = trimmedText(std::move(toAddress));
    m_toDecimals = toDecimals;
}

// The second balance is not kept. getQuote skips its balance check when the first is NaN or
// infinite, so such a value lets a quote through without a known balance.
void SwapProvider::setBalances(double fromBalance, double) { m_fromBalance = fromBalance; }

// A missing or blank address counts as the native coin, just like the sentinel; setQuoteContext
// has already trimmed it. The answer decides whether the gas buffer is kept back.
bool SwapProvider::isNativeSold() const
{
    return !m_fromAddress || m_fromAddress->isEmpty() || *m_fromAddress == kNativeSentinel;
}

QCoro::Task<void> SwapProvider::getQuote()
{
    QPointer<SwapProvider> self(this);
    // Taken before the checks, so even a call refused below overtakes a request that is still
    // waiting. A request compares its number with the member after its waits and drops its answer
    // if a later call or resetQuoteState has raised it.
    const int requestId = ++m_quoteRequestId;

    if (m_chainId && !SwapQuoteService::isLiveSwapSupportedChain(*m_chainId)) {
        cancelQuoteTimers();
        m_estimatedOutput = QStringLiteral("0");
        m_isLoading = false;
        m_error = QStringLiteral("Swaps are not supported on this network yet. Switch to a supported network to continue.");
        m_isQuoteExpired = false;
        m_isIndicativeQuote = false;
        m_quoteNote.clear();
        m_quoteFetchedAt.reset();
        m_quoteFetchedAtMonotonicMs.reset();
        m_quotes.clear();
        m_selectedQuote.reset();
        m_quoteExpiresAtMonotonicMs.reset();
        Q_EMIT changed();
        co_return;
    }

    if (m_amount > 0 && std::isfinite(m_fromBalance)) {
        const bool native = isNativeSold();
        const double available = native ? std::max(0.0, m_fromBalance - kGasBufferNative) : m_fromBalance;
        if (available < m_amount) {
            m_error = QStringLiteral("Insufficient balance. Available: ") + QString::number(available, 'f', 6)
                      + u' ' + m_fromSymbol + (native ? QStringLiteral(" (gas buffer reserved)") : QString());
            m_isLoading = false;
            Q_EMIT changed();
            co_return;
        }
    }

    // The quote still shown must not expire into the request that replaces it.
    cancelQuoteTimers();
    m_isLoading = true;
    m_error.reset();
    m_isQuoteExpired = false;
    m_isIndicativeQuote = false;
    m_quoteNote.clear();
    m_quoteFetchedAt.reset();
    m_quoteFetchedAtMonotonicMs.reset();
    Q_EMIT changed();
    TelemetryService::instance().track(
        TelemetryEvent::swapQuoteRequested,
        {{QStringLiteral("provider"), m_providerLabel.isEmpty() ? QStringLiteral("unknown") : m_providerLabel}});

    // The form can change during the waits. Both attempts, the chain filter and the approval check
    // work from this copy, so they all speak of the same chain and amount.
    SwapQuoteRequest request;
    request.chainId = m_chainId;
    request.amountText = m_amountText;
    request.fromSymbol = m_fromSymbol;
    request.fromAddress = m_fromAddress;
    request.fromDecimals = m_fromDecimals;
    request.amount = m_amount;
    request.slippagePct = m_slippage;
    request.walletAddress = m_walletAddress;
    request.toSymbol = m_toSymbol;
    request.toAddress = m_toAddress;
    request.toDecimals = m_toDecimals;
    const std::shared_ptr<SwapQuoteService> service = m_quoteService;
    const std::array<std::chrono::milliseconds, 2> waits = retryWaits;

    QList<SwapQuoteModel> quotes;
    bool loaded = false;
    std::exception_ptr lastError;
    // Tries at most twice. The wait stands after the catch block because C++ allows no co_await
    // inside a handler. The attempt number indexes waits, which has two entries, so a higher limit
    // here needs a longer array.
    for (int attempt = 0; attempt < 2 && !loaded; ++attempt) {
        try {
            auto loading = service->loadQuotes(request);
            quotes = co_await std::move(loading);
            loaded = true;
        } catch (...) {
            lastError = std::current_exception();
        }
        if (loaded) break;
        if (!self) co_return;
        auto waiting = waitFor(waits[static_cast<size_t>(attempt)]);
        co_await std::move(waiting);
        if (!self || m_quoteRequestId != requestId) co_return;
    }
    if (!self || m_quoteRequestId != requestId) co_return;
    if (!loaded) {
        applyFailure(lastError ? lastError : std::make_exception_ptr(AppError(QStringLiteral("Quote load failed"))));
        co_return;
    }

    // A quote priced for another chain is no quote for this request, whatever its source says.
    const std::optional<qint64> requestedChain = request.chainId;
    // A quote that names no chain is kept, as is every quote when the request has none. For a
    // request on chain 1, a quote for chain 10 is dropped.
    quotes.removeIf([&](const SwapQuoteModel& q) {
        return q.executionChainId && requestedChain && *q.executionChainId != *requestedChain;
    });
    // Chosen after the filter, so a quote for another chain cannot win. Nothing picked means the
    // providers answered without a usable quote, which gets its own message and telemetry reason.
    const std::optional<SwapQuoteModel> picked = m_comparator.pickBest(quotes);
    if (!picked) {
        m_quotes = quotes;
        m_selectedQuote.reset();
        m_estimatedOutput = QStringLiteral("0");
        m_error = QStringLiteral("No quote available for selected pair");
        m_isIndicativeQuote = false;
        m_quoteNote.clear();
        m_quoteFetchedAt.reset();
        m_quoteFetchedAtMonotonicMs.reset();
        m_quoteExpiresAtMonotonicMs.reset();
        TelemetryService::instance().trackSwapQuoteFailed(QStringLiteral("no_quote_available"), QStringLiteral("all"));
        m_isLoading = false;
        Q_EMIT changed();
        co_return;
    }

    const QString symbol = m_fromSymbol;
    auto approval = m_allowance.isApprovalRequired(symbol, request.amount);
    const bool requiresApproval = co_await std::move(approval);
    if (!self || m_quoteRequestId != requestId) co_return;

    // Applied only now, after the last wait, so a superseded request never shows its quote.
    m_quotes = quotes;
    m_selectedQuote = picked;
    const SwapQuoteModel best = *picked;
    // Two stamps of one moment: the wall clock gives a date, while isQuoteStale measures age on
    // the monotonic clock, which a change of the system time does not move.
    m_quoteFetchedAt = Clock::instance().now();
    m_quoteFetchedAtMonotonicMs = monotonicNow();
    m_estimatedOutput = QString::number(best.amountOut, 'f', 6);
    m_networkFeeUsd = best.networkFeeUsd;
    m_priceImpactPct = best.priceImpactPct;
    m_minReceived = best.minReceived;
    m_requiresApproval = requiresApproval;
    m_routeLabel = best.route;
    m_providerLabel = best.provider;
    m_isIndicativeQuote = best.isIndicative;
    m_quoteNote = best.note;
    armExpiry(best);
    m_isLoading = false;
    Q_EMIT changed();
}

void SwapProvider::applyFailure(std::exception_ptr error)
{
    clearQuote();
    m_error = quoteFailureText(error);
    TelemetryService::instance().trackSwapQuoteFailed(errorKindName(error), QStringLiteral("unknown"));
    Q_EMIT changed();
}

QCoro::Task<void> SwapProvider::waitFor(std::chrono::milliseconds wait)
{
    // Owned by this object: gone with it, and the wait with it.
    auto* timer = new ClockTimer(this);
    QPointer<ClockTimer> guard(timer);
    timer->start(wait);
    co_await qCoro(timer, &ClockTimer::timeout);
    // The coroutine is resumed by the timer's own signal, so deletion is left to the event loop.
    // The guard covers a timer that went away with its parent.
    if (guard) guard->deleteLater();
}

void SwapProvider::cancelQuoteTimers()
{
    m_quoteExpiryTimer.stop();
    m_quoteCountdownTimer.stop();
}

// Expects the quote's fields to be applied already and sets the expiry state from its end. An end
// 30500 ms ahead shows 30 seconds, and the expiry timer runs the full 30500 ms. An end in the past
// marks the quote expired at once and starts no timer.
void SwapProvider::armExpiry(const SwapQuoteModel& quote)
{
    cancelQuoteTimers();
    // The quote's end is read once against the wall clock that dated it; from here on it is
    // followed on the monotonic clock, so a change of the system time moves nothing.
    const qint64 remainingMs = quote.expiresAt.toMSecsSinceEpoch() - Clock::instance().nowMs();
    m_quoteExpiresAtMonotonicMs = monotonicNow() + remainingMs;
    if (remainingMs < 0) {
        m_isQuoteExpired = true;
        m_quoteSecondsRemaining = 0;
        return;
    }
    m_isQuoteExpired = false;
    m_quoteSecondsRemaining = static_cast<int>(remainingMs / 1000);
    m_quoteCountdownTimer.start(countdownInterval);
    m_quoteExpiryTimer.start(std::chrono::milliseconds(remainingMs));
}

// Works out the seconds from the clock instead of counting down, so late ticks add up to no error.
// Listeners hear of each tick from 15 seconds down, and above that when a step of five is crossed:
// 21 to 20 is silent, 20 to 19 is announced. At 0 the timer is not started again.
void SwapProvider::countdownTick()
{
    if (!m_quoteExpiresAtMonotonicMs) return;
    const int previous = m_quoteSecondsRemaining;
    const int seconds = static_cast<int>(std::max<qint64>(0, (*m_quoteExpiresAtMonotonicMs - monotonicNow()) / 1000));
    m_quoteSecondsRemaining = seconds;
    if (seconds == 0) {
        Q_EMIT changed();
        return;
    }
    m_quoteCountdownTimer.start(countdownInterval);
    if (seconds <= 15 || seconds / 5 != previous / 5) Q_EMIT changed();
}

// The quote stays selected; an execution hands its end to the service along with it.
void SwapProvider::expire()
{
    m_quoteCountdownTimer.stop();
    m_isQuoteExpired = true;
    m_quoteSecondsRemaining = 0;
    Q_EMIT changed();
}

QCoro::Task<SwapExecutionResult> SwapProvider::executeSwap()
{
    if (!m_selectedQuote) throw AppError(QStringLiteral("No active quote"));
    QPointer<SwapProvider> self(this);
    // One snapshot: the quote and the service as they are now are what runs.
    const SwapQuoteModel quote = *m_selectedQuote;
    const std::shared_ptr<SwapExecutionService> service = m_executionService;
    auto executing = service->executeSwap(quote, m_quoteExpiresAtMonotonicMs);
    const SwapExecutionResult result = co_await std::move(executing);
    // With the provider gone the caller still gets the result of a swap that may have been sent;
    // just the following is skipped.
    if (!self) co_return result;
    followExecution(service, quote, result);
    co_return result;
}

// Runs the quote passed in, not the selected one, which may have been refreshed during the review.
// In that case no monotonic end is known and the service gets none. Without live, the quote is
// simulated and no end is passed.
QCoro::Task<SwapExecutionResult> SwapProvider::executeReviewedSwap(SwapQuoteModel quote, bool live)
{
    QPointer<SwapProvider> self(this);
    const std::shared_ptr<SwapExecutionService> service = m_executionService;
    // The selected quote's monotonic end holds only while it is still the reviewed one.
    const std::optional<qint64> expiresAt =
        m_selectedQuote && *m_selectedQuote == quote ? m_quoteExpiresAtMonotonicMs : std::optional<qint64>();
    SwapExecutionResult result;
    if (live) {
        auto executing = service->executeSwap(quote, expiresAt);
        result = co_await std::move(executing);
    } else {
        auto simulating = service->simulateSwap(quote);
        result = co_await std::move(simulating);
    }
    if (!self) co_return result;
    followExecution(service, quote, result);
    co_return result;
}

void SwapProvider::followExecution(const std::shared_ptr<SwapExecutionService>& service, const SwapQuoteModel& quote,
                                   const SwapExecutionResult& result)
{
    // The earlier watch goes first, so its updates cannot land in the list started for this swap.
    m_lifecycleWatch.reset();
    m_executionUpdates = {SwapExecutionStatusUpdate{result.txHash, result.lifecycleStatus}};
    m_lifecycleWatch = service->watchLifecycle(result);
    const QString followed = result.txHash;
    connect(m_lifecycleWatch.get(), &SwapLifecycleWatch::update, this, [this, followed](const SwapExecutionStatusUpdate& u) {
        if (u.txHash != followed) return;
        QList<SwapExecutionStatusUpdate> updates = m_executionUpdates;
        updates.append(u);
        m_executionUpdates = std::move(updates);
        Q_EMIT changed();
    });
    Q_EMIT changed();
    const bool live = result.mode == SwapExecutionMode::live;
    TelemetryService::instance().trackSwapExecuted(live ? QStringLiteral("live") : QStringLiteral("simulated"), quote.provider);
    // A simulation sent nothing: no notice of a submitted swap.
    if (live) postSwapSubmitted(quote.fromSymbol + u'/' + quote.toSymbol, result.txHash);
    // Started after the connection above, so an early update is not missed. Tested again because a
    // listener of changed() may have called dispose().
    if (m_lifecycleWatch) m_lifecycleWatch->start();
}

void SwapProvider::resetQuoteState()
{
    // A request still waiting for its answer belongs to the state that was reset.
    ++m_quoteRequestId;
    clearQuote();
    m_amountText.clear();
    m_error.reset();
    Q_EMIT changed();
}

// Puts the quote fields back to their defaults but leaves the error, the amount text and the
// request number alone, and emits nothing; applyFailure and resetQuoteState add what they need and
// then emit once.
void SwapProvider::clearQuote()
{
    cancelQuoteTimers();
    m_estimatedOutput = QStringLiteral("0");
    m_isLoading = false;
    m_networkFeeUsd = 0;
    m_priceImpactPct = 0;
    m_minReceived = 0;
    m_requiresApproval = false;
    m_isQuoteExpired = false;
    m_quoteSecondsRemaining = 0;
    m_routeLabel = QStringLiteral("Best route");
    m_providerLabel.clear();
    m_isIndicativeQuote = false;
    m_quoteNote.clear();
    m_quotes.clear();
    m_selectedQuote.reset();
    m_quoteFetchedAt.reset();
    m_quoteFetchedAtMonotonicMs.reset();
    m_quoteExpiresAtMonotonicMs.reset();
}

// Does nothing while another call is running or after one has succeeded. A failure clears the
// running flag before it is thrown on, so a later call can try again.
QCoro::Task<void> SwapProvider::initWithApiKeys()
{
    if (m_isInitializing || m_isInitialized) co_return;
    QPointer<SwapProvider> self(this);
    m_isInitializing = true;
    Q_EMIT changed();
    const QuoteServiceFactory factory = m_quoteServiceFactory;
    std::shared_ptr<SwapQuoteService> created;
    std::exception_ptr failure;
    try {
        auto creating = factory();
        created = co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !created) failure = std::make_exception_ptr(StateError(QStringLiteral("No quote service was made")));
    if (!self) {
        // The awaiting caller still learns of the failure, though no member can be updated any
        // more.
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    if (failure) {
        m_isInitializing = false;
        Q_EMIT changed();
        std::rethrow_exception(failure);
    }
    // The operator's switch outlives the service it was applied to.
    created->setLiveQuotesEnabled(m_liveQuotesPolicy.value_or(true));
    m_quoteService = std::move(created);
    m_isInitialized = true;
    m_isInitializing = false;
    Q_EMIT changed();
}

// Remembers both switches besides applying them, because initWithApiKeys and
// configureLiveExecution later put in new services that must obey them. The comparison comes
// before the setters, which would otherwise hide a difference.
void SwapProvider::setRuntimePolicy(bool liveExecution, bool liveQuotes)
{
    m_liveExecutionPolicy = liveExecution;
    m_liveQuotesPolicy = liveQuotes;
    const bool differs =
        m_executionService->liveExecutionRequested() != liveExecution || m_quoteService->liveQuotesEnabled() != liveQuotes;
    m_executionService->setLiveExecutionRequested(liveExecution);
    m_quoteService->setLiveQuotesEnabled(liveQuotes);
    if (differs) Q_EMIT changed();
}

void SwapProvider::configureLiveExecution(SwapLiveExecution execution)
{
    auto source = std::make_shared<LiveSwapExecutionSource>(std::move(execution.broadcaster), std::move(execution.statusProbe),
                                                            std::move(execution.replacementLookup),
                                                            std::move(execution.sendSerializedTransactionBase64));
    auto service = std::make_shared<SwapExecutionService>(SwapExecutionService::withLiveSource(std::move(source)));
    // Wiring gives the means to execute live, not the permission: an operator's "off" holds.
    service->setLiveExecutionRequested(m_liveExecutionPolicy.value_or(true));
    // An execution already running keeps the earlier service through its own shared pointer; the
    // new one serves later calls.
    m_executionService = std::move(service);
    Q_EMIT changed();
}

void SwapProvider::dispose()
{
    cancelQuoteTimers();
    m_lifecycleWatch.reset();
}

} // namespace corvane
