#pragma once

#include "core/swap/swap_execution_service.h"
#include "core/swap/swap_quote_service.h"
#include "core/swap/swap_route_comparator.h"
#include "core/swap/token_allowance_service.h"
#include "platform/clock_timer.h"
#include "state/swap_live_execution.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace corvane {

/// The swap feature's state: the pair, the amount and the quote context the swap screen fills
/// in, the best quote of the last request with its figures and expiry countdown, the texts of
/// failures, and the execution of the selected quote with its life-cycle updates. One
/// instance for the process (graph slot 8). UI thread only.
class SwapProvider : public QObject, public SwapLiveExecutionTarget {
    Q_OBJECT
public:
    /// Waits after the first and the second failed quote attempt.
    std::array<std::chrono::milliseconds, 2> retryWaits{std::chrono::milliseconds(180), std::chrono::milliseconds(360)};
    std::chrono::milliseconds countdownInterval{1000};

    /// Builds the quote service that replaces the default one in `initWithApiKeys`.
    using QuoteServiceFactory = std::function<QCoro::Task<std::shared_ptr<SwapQuoteService>>()>;

    explicit SwapProvider(QObject* parent = nullptr);
    ~SwapProvider() override;

    /// Test seams: the quote service in use, and how `initWithApiKeys` builds its successor
    /// (`SwapQuoteService::create` unless set).
    void setQuoteService(std::shared_ptr<SwapQuoteService> service);
    void setQuoteServiceFactory(QuoteServiceFactory factory);
    SwapQuoteService& quoteService() { return *m_quoteService; }
    const SwapExecutionService& executionService() const { return *m_executionService; }

    const QString& fromSymbol() const { return m_fromSymbol; }
    const QString& toSymbol() const { return m_toSymbol; }
    double amount() const { return m_amount; }
    const QString& amountText() const { return m_amountText; }
    double fromBalance() const { return m_fromBalance; }
    std::optional<qint64> chainId() const { return m_chainId; }
    const std::optional<QString>& walletAddress() const { return m_walletAddress; }
    const std::optional<QString>& fromAddress() const { return m_fromAddress; }
    const std::optional<QString>& toAddress() const { return m_toAddress; }
    std::optional<int> fromDecimals() const { return m_fromDecimals; }
    std::optional<int> toDecimals() const { return m_toDecimals; }
    double slippage() const { return m_slippage; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& error() const { return m_error; }
    const QString& estimatedOutput() const { return m_estimatedOutput; }
    double networkFeeUsd() const { return m_networkFeeUsd; }
    double priceImpactPct() const { return m_priceImpactPct; }
    double minReceived() const { return m_minReceived; }
    bool requiresApproval() const { return m_requiresApproval; }
    bool isQuoteExpired() const { return m_isQuoteExpired; }
    int quoteSecondsRemaining() const { return m_quoteSecondsRemaining; }
    const QString& routeLabel() const { return m_routeLabel; }
    const QString& providerLabel() const { return m_providerLabel; }
    bool isIndicativeQuote() const { return m_isIndicativeQuote; }
    const QString& quoteNote() const { return m_quoteNote; }
    const QList<SwapQuoteModel>& quotes() const { return m_quotes; }
    const std::optional<SwapQuoteModel>& selectedQuote() const { return m_selectedQuote; }
    /// When the selected quote was applied, for display; its age is kept on the monotonic clock.
    const std::optional<QDateTime>& quoteFetchedAt() const { return m_quoteFetchedAt; }
    const QList<SwapExecutionStatusUpdate>& executionUpdates() const { return m_executionUpdates; }
    bool isInitialized() const { return m_isInitialized; }
    bool isInitializing() const { return m_isInitializing; }

    /// True without a chain, else whether live swaps are supported on it.
    bool isQuoteChainSupported() const;
    bool isLiveExecutionEnabled() const { return m_executionService->isLiveBroadcastEnabled(); }
    bool liveQuotesRequested() const { return m_quoteService->liveQuotesEnabled(); }
    bool liveExecutionRequested() const { return m_executionService->liveExecutionRequested(); }
    /// More than 20 whole seconds since the selected quote was applied (monotonic clock).
    bool isQuoteStale() const;

    /// Both trimmed and upper-cased; notifies.
    void setTokens(const QString& fromSymbol, const QString& toSymbol);
    /// Exchanges the symbols only; notifies.
    void swapDirection();
    void setSlippage(double percent);
    /// The texts trimmed; does not notify.
    void setQuoteContext(std::optional<qint64> chainId, std::optional<QString> fromAddress, std::optional<int> fromDecimals,
                         std::optional<QString> walletAddress, std::optional<QString> toAddress,
                         std::optional<int> toDecimals);
    /// Keeps the sold asset's balance (+infinity: unknown); the native balance is not used.
    void setBalances(double fromBalance, double nativeBalance);
    /// Written by the swap screen before a request; do not notify.
    void setAmount(double amount) { m_amount = amount; }
    void setAmountText(const QString& text) { m_amountText = text; }

    /// Asks for quotes (two attempts) and applies the best one; only the newest request
    /// applies its outcome. Never throws: failures end in `error`.
    QCoro::Task<void> getQuote();
    /// Executes the selected quote and follows its life cycle in `executionUpdates`. Throws
    /// "No active quote" without one, and what the execution throws.
    QCoro::Task<SwapExecutionResult> executeSwap();
    /// Executes `quote`, the one the user reviewed, whatever is selected now: live only when
    /// `live`, else as a simulation that sends nothing. Follows its life cycle as above.
    QCoro::Task<SwapExecutionResult> executeReviewedSwap(SwapQuoteModel quote, bool live);
    /// The monotonic clock's reading at the selected quote's end, when one is selected.
    std::optional<qint64> quoteExpiresAtMonotonicMs() const { return m_quoteExpiresAtMonotonicMs; }
    /// Clears the quote and its figures and timers; keeps amount, pair, context and the
    /// execution being followed. Notifies.
    void resetQuoteState();
    /// Once: replaces the quote service by one made with the stored API keys. A failure is
    /// passed on and a later call tries again.
    QCoro::Task<void> initWithApiKeys();
    /// The operator's switches; notifies only when one of them changed. They also hold for an
    /// execution service or quote service wired later.
    void setRuntimePolicy(bool liveExecution, bool liveQuotes);
    /// Executes live through the given callbacks from now on.
    void configureLiveExecution(SwapLiveExecution execution) override;
    /// Stops the timers and the life-cycle watch.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    bool isNativeSold() const;
    void cancelQuoteTimers();
    void armExpiry(const SwapQuoteModel& quote);
    void countdownTick();
    void expire();
    void applyFailure(std::exception_ptr error);
    /// The selected quote, its figures and timers gone; amount, pair and context stay.
    void clearQuote();
    void followExecution(const std::shared_ptr<SwapExecutionService>& service, const SwapQuoteModel& quote,
                         const SwapExecutionResult& result);
    QCoro::Task<void> waitFor(std::chrono::milliseconds wait);

    std::shared_ptr<SwapQuoteService> m_quoteService;
    QuoteServiceFactory m_quoteServiceFactory;
    SwapRouteComparator m_comparator;
    TokenAllowanceService m_allowance;
    std::shared_ptr<SwapExecutionService> m_executionService;
    std::optional<bool> m_liveExecutionPolicy;
    std::optional<bool> m_liveQuotesPolicy;

    QString m_fromSymbol = QStringLiteral("ETH");
    QString m_toSymbol = QStringLiteral("USDC");
    double m_amount = 0;
    QString m_amountText;
    double m_fromBalance = std::numeric_limits<double>::infinity();
    std::optional<qint64> m_chainId;
    std::optional<QString> m_walletAddress;
    std::optional<QString> m_fromAddress;
    std::optional<QString> m_toAddress;
    std::optional<int> m_fromDecimals;
    std::optional<int> m_toDecimals;
    double m_slippage = 0.5;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    QString m_estimatedOutput = QStringLiteral("0");
    double m_networkFeeUsd = 0;
    double m_priceImpactPct = 0;
    double m_minReceived = 0;
    bool m_requiresApproval = false;
    bool m_isQuoteExpired = false;
    int m_quoteSecondsRemaining = 0;
    QString m_routeLabel = QStringLiteral("Best route");
    QString m_providerLabel;
    bool m_isIndicativeQuote = false;
    QString m_quoteNote;
    QList<SwapQuoteModel> m_quotes;
    std::optional<SwapQuoteModel> m_selectedQuote;
    std::optional<QDateTime> m_quoteFetchedAt;
    std::optional<qint64> m_quoteFetchedAtMonotonicMs;
    /// The monotonic reading at which the selected quote ends; past already when it came in so.
    std::optional<qint64> m_quoteExpiresAtMonotonicMs;
    QList<SwapExecutionStatusUpdate> m_executionUpdates;
    bool m_isInitialized = false;
    bool m_isInitializing = false;
    int m_quoteRequestId = 0;

    ClockTimer m_quoteExpiryTimer;
    ClockTimer m_quoteCountdownTimer;
    std::unique_ptr<SwapLifecycleWatch> m_lifecycleWatch;
};

} // namespace corvane
