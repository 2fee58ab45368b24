#pragma once

#include "core/price_service.h"
#include "models/token_model.h"
#include "models/transaction_model.h"
#include "services/goplus_security_service.h"
#include "ui_kit/pressable.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace corvane {

class FilledButton;
class SegmentTabs;
class SettingsProvider;
class StyledLabel;
class WalletProvider;

/// One button of the token detail action bar: an icon above its label, scaling to 0.97 while
/// held (120 ms).
class TokenBottomAction : public Pressable {
    Q_OBJECT
public:
    TokenBottomAction(const QString& label, bool primary, std::function<void()> action, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    bool isPrimary() const { return m_primary; }
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    QString m_label;
    bool m_primary;
};

struct TokenDetailScreenOptions {
    /// Loads the chart of `token` over `days`; default: wallet state's chart loads.
    std::function<QCoro::Task<PriceChart>(TokenModel token, int days)> loadChart{};
};

/// One token or native coin of the selected chain: header with the verification chip and the
/// security badge, balance, a price chart with six ranges, statistics, the price freshness,
/// facts with an explorer link, recent transfers and the action bar.
class TokenDetailScreen : public QWidget {
    Q_OBJECT
public:
    struct ChartRange {
        int days;
        QString label;
        std::optional<std::chrono::seconds> window;
        std::optional<int> fallbackPoints;
    };
    /// "1H", "1D", "1W", "1M", "1Y", "All" in tab order.
    static const QList<ChartRange>& chartRanges();

    enum class ChartState { running, failed, finished };

    using Options = TokenDetailScreenOptions;

    TokenDetailScreen(WalletProvider& wallet, SettingsProvider& settings, TokenModel token, Options options = {},
                      QWidget* parent = nullptr);
    ~TokenDetailScreen() override;

    /// Native, or a (chain, contract) that is a curated row of the built-in popular-token
    /// table with the same symbol.
    static bool isVerifiedToken(const TokenModel& token, qint64 chainId);
    /// The points of a range: with a window, those after now − window when at least 2 are,
    /// else the last `fallback` (12 without one).
    static PriceChart filterChartForRange(const PriceChart& points, std::optional<std::chrono::seconds> window,
                                          std::optional<int> fallback, const QDateTime& now);
    /// First 10, "..." and last 4 characters from 15 characters on.
    static QString shortHash(const QString& hash);

    const TokenModel& token() const { return m_token; }
    int selectedRange() const { return m_range; }
    ChartState chartState() const;
    /// How many chart loads were started (cache misses, refreshes and retries).
    int chartLoadsStarted() const { return m_chartLoadsStarted; }
    const std::optional<TokenSecurityReport>& securityReport() const { return m_securityReport; }
    bool isSecurityLoading() const { return m_securityLoading; }

    void changeRange(int index);
    void retryChart();
    QCoro::Task<void> refresh();
    QCoro::Task<void> openMoreActions();
    QCoro::Task<void> explorerAction();
    QCoro::Task<void> copyAddress();

private:
    struct ChartLoad {
        ChartState state = ChartState::running;
        PriceChart points;
    };

    QString addressHint() const;
    std::shared_ptr<ChartLoad> cachedChart();
    std::shared_ptr<ChartLoad> startChartLoad(int range);
    void showChart(std::shared_ptr<ChartLoad> load);
    QCoro::Task<void> runChartLoad(std::shared_ptr<ChartLoad> load, int range);
    QCoro::Task<void> loadSecurity();
    QCoro::Task<void> openHistory();
    QCoro::Task<void> openSwap();
    QCoro::Task<void> openSend();
    QCoro::Task<void> openReceive();

    void build();
    void sync();
    void syncChart();
    void syncTransfers();

    QPointer<WalletProvider> m_wallet;
    QPointer<SettingsProvider> m_settings;
    TokenModel m_token;
    Options m_options;
    int m_range = 2;
    std::shared_ptr<ChartLoad> m_shownChart;
    QHash<QString, std::shared_ptr<ChartLoad>> m_chartCache;
    int m_chartLoadsStarted = 0;
    std::optional<TokenSecurityReport> m_securityReport;
    bool m_securityLoading = false;
    std::optional<ChartState> m_drawnChartState;
    const ChartLoad* m_drawnChart = nullptr;

    FilledButton* m_favourite = nullptr;
    StyledLabel* m_name = nullptr;
    StyledLabel* m_chip = nullptr;
    QHBoxLayout* m_badgeSlot = nullptr;
    QWidget* m_badge = nullptr;
    StyledLabel* m_subtitle = nullptr;
    StyledLabel* m_balance = nullptr;
    StyledLabel* m_fiat = nullptr;
    StyledLabel* m_change = nullptr;
    QWidget* m_chartArea = nullptr;
    QVBoxLayout* m_chartLayout = nullptr;
    QWidget* m_chartContent = nullptr;
    QGridLayout* m_stats = nullptr;
    StyledLabel* m_freshness = nullptr;
    QVBoxLayout* m_facts = nullptr;
    QWidget* m_factsRows = nullptr;
    QVBoxLayout* m_transfers = nullptr;
    QWidget* m_transferRows = nullptr;
};

} // namespace corvane
