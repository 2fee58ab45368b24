#pragma once

#include "core/multichain/chain_family.h"
#include "core/swap/jupiter_transaction_check.h"
#include "core/swap/swap_execution_service.h"
#include "models/gas_speed.h"
#include "models/token_model.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clock_timer.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class AppConfigProvider;
class FilledButton;
class Pressable;
class ProgressRing;
class RuntimeModeBanner;
class SecureScreenStateMixin;
class SettingsProvider;
class StyledLabel;
class SwapProvider;
class SwapReviewSheet;
struct SwapReviewView;
struct SwapSuccessView;
class WalletPrimaryButton;
class WalletProvider;
class WalletTonalButton;

namespace swap_screen_detail {
class WarningBox;
class InfoRow;
class SpeedChip;
class RiskCheck;
class TokenPill;
class ImpactChip;
class IndicativeBanner;
} // namespace swap_screen_detail

/// How fast the swap should settle; the review maps it to a gas speed.
enum class SwapExecutionSpeed { eco, standard, fast };
/// "Eco", "Standard" or "Fast".
QString swapExecutionSpeedLabel(SwapExecutionSpeed speed);
/// eco is slow, standard is market, fast is fast.
GasSpeed gasSpeedFor(SwapExecutionSpeed speed);

/// The screen where the user trades one asset of the selected chain for another: the two
/// amount fields, the best quote of the swap state with its fee breakdown and warnings, and
/// the actions "Get Quote" and "Review Swap". Built once; every change of wallet state, the
/// swap state, the operator's configuration or the settings updates it in place.
class SwapScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTickerInterval{1000};
    static constexpr int kQuoteRefreshSeconds = 30;
    static constexpr qint64 kAddressCacheMs = 30000;
    static constexpr int kMaxAmountDigits = 78;
    static constexpr qint64 kApprovalGasLimit = 65000;
    static constexpr qint64 kDefaultSwapGasLimit = 150000;

    /// How long a confirmation waits for its approval to be mined, and how often it looks.
    std::chrono::milliseconds approvalReceiptTimeout{120000};
    std::chrono::milliseconds approvalReceiptPoll{1000};
    /// The full wallet refresh after a swap.
    std::chrono::milliseconds fullRefreshDelay{3000};

    /// `settings` and `appConfig` may be null (fiat shown; live flags on).
    SwapScreen(WalletProvider& wallet, SwapProvider& swap, AdminConfigProvider& admin, SettingsProvider* settings,
               AppConfigProvider* appConfig, std::optional<TokenModel> initialToken = std::nullopt, QWidget* parent = nullptr);
    ~SwapScreen() override;

    // What the screen holds, for its tests.
    SwapProvider* swapProvider() const { return m_swap; }
    const std::optional<TokenModel>& selectedFromToken() const { return m_selectedFrom; }
    const std::optional<TokenModel>& selectedToToken() const { return m_selectedTo; }
    bool isTickerRunning() const { return m_ticker.isActive(); }
    int quoteRefreshRemaining() const { return m_quoteRefreshRemaining; }
    bool isRequestingQuote() const { return m_requestingQuote; }
    bool isSilentRefreshRunning() const { return m_silentRefreshRunning; }
    SwapExecutionSpeed speed() const { return m_speed; }
    /// The options the pickers offer now.
    QList<TokenModel> tokenOptions() const;
    /// Address resolutions the quote requests and the pre-warming started.
    int addressResolutions() const { return m_addressResolutions; }
    /// The review sheet while it is open.
    SwapReviewSheet* reviewSheet() const;
    /// Sets the execution speed as its chip does.
    void setSpeed(SwapExecutionSpeed speed);

Q_SIGNALS:
    /// "Review Swap" was tapped with a reviewable quote (the review sheet takes it from here).
    void reviewRequested();
    /// The slippage settings were asked for.
    void slippageSettingsRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Resolved {
        QList<TokenModel> options;
        TokenModel pay;
        TokenModel receive;
    };
    struct Derived;

    void buildDisabledPage();
    void buildSkeletonPage();
    void buildMainPage();
    QWidget* buildAmountCard();
    QWidget* buildQuoteCard();

    void scheduleRefresh();
    void refresh();
    void refreshMain();
    Derived derive(const Resolved& tokens) const;
    Resolved resolveTokens() const;
    ChainFamily family() const;

    void applyInitialTokens();
    QCoro::Task<void> prewarmQuoteContext();
    QCoro::Task<void> startUp();
    void wireLiveExecution();
    void handleChainOrAccountChange();

    QCoro::Task<void> openTokenPicker(bool pay);
    QCoro::Task<QList<TokenModel>> searchRemoteSwapTokens(QString query);
    QCoro::Task<void> requestQuote(bool silent);
    void startUserQuote();
    void ensureQuoteRefreshTicker();
    QCoro::Task<void> handleQuoteRefreshTick();
    void takeOverQuote();
    int quoteRefreshRemainingSeconds() const;
    void onLifecycle(AppLifecycleState state);

    void flipDirection();
    void applyMax();
    void openReviewSheet();
    void openSlippageSheet();
    /// The settings hub, as a page over this screen.
    void openSettingsHub();

    // The review, its approvals and the execution (swap_screen_review.cpp).
    struct ReviewSession;
    struct SwapSnapshot;
    struct AllowanceOutcome {
        bool stop = false;
        std::optional<BigInt> swapNonce;
    };
    /// An approval sent by an earlier confirmation that may not be mined yet.
    struct PendingApproval {
        qint64 chainId = 0;
        QString owner, token, spender;
        QString hash;
        BigInt swapNonce;
    };
    QCoro::Task<void> runReviewSheet(TokenModel from, TokenModel to, std::optional<double> networkFeeUsd, double fromBalance);
    void rebuildReview();
    SwapReviewView reviewView(const ReviewSession& session) const;
    bool reviewIsLive() const;
    bool hasSufficientFunds(const SwapQuoteModel& quote, const TokenModel& from, BigInt* required) const;
    QCoro::Task<void> confirmSwap(std::shared_ptr<ReviewSession> session);
    /// Asks for a new quote in place of one that aged or expired, and leaves it on the sheet
    /// for a new confirmation: a quote is never signed before the user has seen it.
    QCoro::Task<void> refreshQuoteForReview(std::shared_ptr<ReviewSession> session);
    bool snapshotExpired(const SwapSnapshot& snapshot) const;
    /// The selected quote's end has passed, even when its timer has not fired yet.
    bool snapshotExpiresNow() const;
    /// The selected quote was asked for the amount, slippage and chain shown now.
    bool shownQuoteMatchesInputs() const;
    /// Whether a live EVM transaction is the one reviewed; an aggregator's call data is decoded.
    static bool liveCallIsTheReviewedSwap(const SwapSnapshot& snapshot);
    QCoro::Task<AllowanceOutcome> runAllowanceStep(std::shared_ptr<ReviewSession> session, SwapSnapshot snapshot);
    QCoro::Task<bool> waitForApprovalReceipt(QString hash, SwapSnapshot snapshot);
    QCoro::Task<void> showFundsDialog(std::shared_ptr<ReviewSession> session, BigInt required, BigInt available);
    bool canExecuteLiveSwap(const SwapQuoteModel& quote) const;
    BigInt estimateNetworkFeeWei(const SwapQuoteModel& quote) const;
    BigInt feePerGasWeiForSpeed(GasSpeed speed) const;
    QCoro::Task<bool> authenticateSwapExecution(TokenModel from, SwapQuoteModel quote);
    std::optional<double> estimateSwapUsdValue(const TokenModel& from, const SwapQuoteModel& quote) const;
    QCoro::Task<SwapExecutionResult> executeLiveSwap(std::optional<BigInt> nonce, SwapSnapshot snapshot);
    QCoro::Task<void> showSwapSuccessSheet(SwapSuccessView view);
    QCoro::Task<void> showSwapFailureDialog(QString errorText);
    QCoro::Task<void> showMaybeSentDialog(QString hash);
    static QCoro::Task<void> maybeTrackDiscoveredOutputToken(QPointer<SwapScreen> screen, QPointer<WalletProvider> wallet,
                                                             TokenModel to);
    void navigateToActivityTab();
    QCoro::Task<void> openReceiveScreen();

    QString displayedSwapError(const Resolved& tokens) const;
    QStringList solanaMemeWarnings(const Resolved& tokens) const;
    std::optional<QString> validationError(const Resolved& tokens, const QString& amountText) const;
    bool hasSelectedPumpFunToken(const Resolved& tokens) const;
    bool shouldShowIndicativeBanner() const;
    QString formatNetworkFee(std::optional<double> usd) const;
    /// The network fee the screen shows for the selected quote at the chosen speed.
    std::optional<double> shownNetworkFeeUsd() const;
    QColor quoteRefreshCountdownColor() const;
    BigInt feePerGasWeiForMarket() const;
    bool showFiat() const;
    bool tickerAllowedToRun() const;

    QPointer<WalletProvider> m_wallet;
    QPointer<SwapProvider> m_swap;
    QPointer<AdminConfigProvider> m_admin;
    QPointer<SettingsProvider> m_settings;
    QPointer<AppConfigProvider> m_appConfig;
    std::optional<TokenModel> m_initialToken;
    std::unique_ptr<SecureScreenStateMixin> m_secure;

    // View state shared by the quote, review and slippage flows.
    qreal m_directionTurns = 0;
    bool m_detailsExpanded = false;
    SwapExecutionSpeed m_speed = SwapExecutionSpeed::standard;
    bool m_liveExecutionWired = false;
    bool m_rateInverted = false;
    bool m_silentRefreshRunning = false;
    ClockTimer m_ticker;
    std::optional<QDateTime> m_quoteSeenAt;
    /// Monotonic reading when `m_quoteSeenAt` was taken over; the countdown runs from it.
    std::optional<qint64> m_quoteSeenAtMonotonicMs;
    int m_quoteRefreshRemaining = 0;
    std::optional<qint64> m_lastChainId;
    std::optional<QString> m_lastEvmAddress;
    bool m_riskAcknowledged = false;
    std::optional<TokenModel> m_selectedFrom;
    std::optional<TokenModel> m_selectedTo;
    bool m_initialTokensScheduled = false;
    bool m_requestingQuote = false;
    std::optional<QString> m_cachedWalletAddress;
    std::optional<qint64> m_cachedWalletChainId;
    std::optional<ChainFamily> m_cachedWalletFamily;
    std::optional<qint64> m_cachedWalletAtMs;
    bool m_tickerPausedByLifecycle = false;
    bool m_refreshQueued = false;
    bool m_startedUp = false;
    int m_addressResolutions = 0;
    std::shared_ptr<ReviewSession> m_reviewSession;
    /// A confirmation is running (its sheet may be closed): no other starts until it settles.
    bool m_confirmInFlight = false;
    /// What the confirmation in flight reviewed, for the Solana route it signs; nothing else is signed.
    std::optional<SolanaSwapBounds> m_reviewedSolanaBounds;
    // The inputs the shown quote was asked for; an edit of any of them voids it for review.
    QString m_quotedAmountText;
    double m_quotedSlippage = -1;
    std::optional<qint64> m_quotedChainId;
    std::optional<PendingApproval> m_pendingApproval;

    // Widgets, made once.
    QStackedWidget* m_pages = nullptr;
    QWidget* m_disabledPage = nullptr;
    QWidget* m_skeletonPage = nullptr;
    QWidget* m_mainPage = nullptr;
    QVBoxLayout* m_bannerSlot = nullptr;
    RuntimeModeBanner* m_banner = nullptr;
    QVBoxLayout* m_memeSlot = nullptr;
    QList<swap_screen_detail::WarningBox*> m_memeBoxes;
    FilledButton* m_manageNetworks = nullptr;
    QLineEdit* m_amountEdit = nullptr;
    swap_screen_detail::TokenPill* m_payPill = nullptr;
    StyledLabel* m_payBalance = nullptr;
    FilledButton* m_max = nullptr;
    Pressable* m_direction = nullptr;
    StyledLabel* m_receiveValue = nullptr;
    swap_screen_detail::TokenPill* m_receivePill = nullptr;
    Pressable* m_rateLine = nullptr;
    StyledLabel* m_rateText = nullptr;
    StyledLabel* m_providerChip = nullptr;
    StyledLabel* m_slippageBadge = nullptr;
    ProgressRing* m_refreshSpinner = nullptr;
    StyledLabel* m_countdown = nullptr;
    swap_screen_detail::IndicativeBanner* m_indicative = nullptr;
    swap_screen_detail::ImpactChip* m_impactChip = nullptr;
    Pressable* m_slippageEdit = nullptr;
    StyledLabel* m_slippageEditText = nullptr;
    QList<swap_screen_detail::SpeedChip*> m_speedChips;
    StyledLabel* m_speedHint = nullptr;
    swap_screen_detail::InfoRow* m_rowBestExecution = nullptr;
    swap_screen_detail::InfoRow* m_rowQuoteMode = nullptr;
    swap_screen_detail::InfoRow* m_rowNetworkFee = nullptr;
    swap_screen_detail::InfoRow* m_rowWalletFee = nullptr;
    swap_screen_detail::InfoRow* m_rowRouting = nullptr;
    swap_screen_detail::InfoRow* m_rowPriceImpact = nullptr;
    swap_screen_detail::InfoRow* m_rowMinReceived = nullptr;
    Pressable* m_detailsPill = nullptr;
    StyledLabel* m_detailsPillText = nullptr;
    swap_screen_detail::InfoRow* m_rowApproval = nullptr;
    swap_screen_detail::WarningBox* m_approvalBox = nullptr;
    StyledLabel* m_slippageWarning = nullptr;
    QWidget* m_expiredRow = nullptr;
    QWidget* m_errorRow = nullptr;
    StyledLabel* m_errorText = nullptr;
    FilledButton* m_retry = nullptr;
    swap_screen_detail::WarningBox* m_impactBox = nullptr;
    swap_screen_detail::RiskCheck* m_riskCheck = nullptr;
    swap_screen_detail::WarningBox* m_validationBox = nullptr;
    StyledLabel* m_hint = nullptr;
    QWidget* m_fuelBox = nullptr;
    StyledLabel* m_fuelText = nullptr;
    FilledButton* m_fuelReceive = nullptr;
    WalletTonalButton* m_getQuote = nullptr;
    WalletPrimaryButton* m_review = nullptr;
};

} // namespace corvane
