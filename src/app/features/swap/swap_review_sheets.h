#pragma once

#include "core/multichain/chain_family.h"
#include "core/swap/aggregator_transaction_check.h"
#include "core/swap/swap_execution_service.h"
#include "models/swap_quote_model.h"
#include "utils/big_int.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QProgressBar;
class QVBoxLayout;

namespace corvane {

class FilledButton;
class IconView;
class StyledLabel;
class RuntimeModeBanner;
class WalletPrimaryButton;

namespace swap_review {

inline constexpr const char* kMismatchText = kSwapTransactionMismatchText;
inline constexpr const char* kRequotedText = "The quote was refreshed. Check it and confirm again.";
inline constexpr const char* kApprovalWaitEndedText =
    "The token approval was sent, but the swap was not: the swap screen closed while the approval was confirming. Open Swap to finish it.";
inline constexpr const char* kMaybeSentText = "The swap may have been submitted. Check Activity before trying again.";

/// The native coin's decimals for a chain family.
int nativeDecimals(ChainFamily family);
/// An amount of the native coin in its smallest unit, at most 8 fraction digits.
QString formatNativeFromWei(const BigInt& amount, ChainFamily family);
/// Texts of 15 characters or more as "0x1234…abcd".
QString shortAddress(const QString& text);
/// The reason inside a node's or provider's error text, else the whole text.
QString extractRevertReason(const QString& errorText);
/// What the failure dialog says for an error text.
QString failureMessage(const QString& errorText, const QString& nativeSymbol);
/// "Submitted", "Pending", … for a life-cycle status.
QString lifecycleLabel(SwapExecutionLifecycleStatus status);
/// A hash longer than 20 characters as its first 10, "..." and its last 8.
QString shortHash(const QString& hash);

/// The envelope of a live EVM transaction from a quote, not its call data: it runs on the
/// selected chain, an approval goes to the contract that is called, and it pays the sold
/// amount only when the native coin is sold. An aggregator's call data is decoded on its own
/// (`aggregatorCallMismatch`).
bool liveTransactionEnvelopeMatchesQuote(const SwapQuoteModel& quote, qint64 chainId, bool nativeSold, const BigInt& soldAtomic);

} // namespace swap_review

/// What the review sheet shows; the screen fills it at every rebuild.
struct SwapReviewView {
    enum class Mode { unavailable, estimated, live, simulation };
    Mode mode = Mode::simulation;
    QString nativeSymbol;
    bool insufficientFunds = false;
    QString fundsText;
    bool submitting = false;
    QString statusText;
    bool expired = false;
    QString youPay, receiveLabel, receiveValue, route, provider;
    double slippage = 0;
    QString priceImpact;
    double priceImpactPct = 0;
    QString minReceived;
    bool showApproval = false;
    bool exactApproval = false;
    QString spenderShort;
    QString approvalSubtitle;
    QString networkFee;
    std::optional<QString> platformFee;
    QString speed;
};

/// The review sheet's content: built once, updated in place by `setView`.
class SwapReviewSheet : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> confirm;
        std::function<void(bool)> setExactApproval;
        std::function<void()> receive;
    };
    explicit SwapReviewSheet(Actions actions, QWidget* parent = nullptr);
    void setView(const SwapReviewView& view);
    const SwapReviewView& view() const { return m_view; }
    WalletPrimaryButton* confirmButton() const { return m_confirm; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Row;
    Actions m_actions;
    SwapReviewView m_view;
    bool m_first = true;
    QVBoxLayout* m_bannerSlot = nullptr;
    RuntimeModeBanner* m_banner = nullptr;
    QWidget* m_fundsBox = nullptr;
    StyledLabel* m_fundsText = nullptr;
    FilledButton* m_receive = nullptr;
    QProgressBar* m_progress = nullptr;
    StyledLabel* m_status = nullptr;
    QWidget* m_expiredBox = nullptr;
    Row* m_pay = nullptr;
    Row* m_receiveRow = nullptr;
    Row* m_route = nullptr;
    Row* m_provider = nullptr;
    Row* m_slippage = nullptr;
    StyledLabel* m_slippageWarning = nullptr;
    Row* m_impact = nullptr;
    Row* m_min = nullptr;
    QWidget* m_approval = nullptr;
    QWidget* m_unlimitedBox = nullptr;
    StyledLabel* m_unlimitedText = nullptr;
    QWidget* m_exactCheck = nullptr;
    StyledLabel* m_exactSubtitle = nullptr;
    Row* m_networkFee = nullptr;
    Row* m_platformFee = nullptr;
    Row* m_speed = nullptr;
    WalletPrimaryButton* m_confirm = nullptr;
};

/// What the success sheet shows.
struct SwapSuccessView {
    bool estimatedMode = false;
    QString pairLabel;
    bool simulated = false;
    QString sourceLabel;
    SwapExecutionLifecycleStatus lifecycleStatus = SwapExecutionLifecycleStatus::submitted;
    bool supportsCancel = false;
    bool supportsSpeedUp = false;
    QString txHash;
    QString explorerUrl;
};

class SwapSuccessSheet : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& hash)> copyHash;
        std::function<void(const QString& url)> openExplorer;
    };
    SwapSuccessSheet(const SwapSuccessView& view, Actions actions, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A plain dialog: a title, a message, optional selectable detail, and buttons that close it
/// with their index.
class SwapMessageDialog : public QWidget {
    Q_OBJECT
public:
    SwapMessageDialog(const QString& title, const QString& message, const QString& detail, const QStringList& buttons,
                      QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
