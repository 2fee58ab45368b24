#include "features/analytics/portfolio_analytics_screen.h"

#include "core/observability/app_zone.h"
#include "features/portfolio/portfolio_pnl_chart.h"
#include "platform/share_service.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

/// One line of a card: the label on the left, the value bold on the right.
class MetricRow : public QWidget {
public:
    explicit MetricRow(const QString& label = {}, QWidget* parent = nullptr) : QWidget(parent)
    {
        const AppTheme& t = Theme::current();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(12);
        m_label = new StyledLabel(label, t.bodyMedium.withColor(t.onSurfaceVariant), this);
        m_label->setObjectName(QStringLiteral("metricLabel"));
        m_label->setElide(true);
        row->addWidget(m_label, 1);
        m_value = new StyledLabel(QString(), t.bodyMedium.withWeight(700), this);
        m_value->setObjectName(QStringLiteral("metricValue"));
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(m_value, 0);
    }
    void set(const QString& label, const QString& value)
    {
        m_label->setText(label);
        m_value->setText(value);
        setAccessibleName(label + QStringLiteral(": ") + value);
    }
    StyledLabel* value() const { return m_value; }

private:
    StyledLabel* m_label;
    StyledLabel* m_value;
};

QWidget* titledCard(const QString& title, QVBoxLayout*& column, QWidget* parent)
{
    auto* body = new QWidget;
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new StyledLabel(title, Theme::current().titleMedium.withWeight(700), body));
    return new AppCard(body, parent);
}

StyledLabel* addMetric(QVBoxLayout* column, const QString& label)
{
    auto* row = new MetricRow(label);
    column->addWidget(row);
    return row->value();
}

} // namespace

PortfolioAnalyticsScreen::PortfolioAnalyticsScreen(WalletProvider& wallet, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet)
{
    const AppTheme& t = Theme::current();
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new PageAppBar(QStringLiteral("Portfolio Analytics"), inner);
    auto* share = new IconButton([](QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::share).paint(p, box, color); },
                                 QStringLiteral("Export CSV"), [this] { AppZone::spawn(exportCsv()); }, bar);
    share->setObjectName(QStringLiteral("analyticsExport"));
    bar->addAction(share);
    page->addWidget(bar);

    auto* scroll = new WalletScrollArea;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    // Summary.
    {
        auto* body = new QWidget;
        auto* summary = new QVBoxLayout(body);
        summary->setContentsMargins(0, 0, 0, 0);
        summary->setSpacing(6);
        m_total = new StyledLabel(QString(), t.headlineMedium.withWeight(700), body);
        m_total->setObjectName(QStringLiteral("analyticsTotal"));
        summary->addWidget(m_total);
        summary->addSpacing(6);
        m_daily = addMetric(summary, QStringLiteral("Daily"));
        m_weekly = addMetric(summary, QStringLiteral("Weekly"));
        m_monthly = addMetric(summary, QStringLiteral("Monthly"));
        m_gainer = addMetric(summary, QStringLiteral("Top gainer"));
        m_loser = addMetric(summary, QStringLiteral("Top loser"));
        column->addWidget(new AppCard(body, content));
    }

    m_chartSlot = new QWidget(content);
    auto* slotLayout = new QVBoxLayout(m_chartSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chartSlot);

    {
        QVBoxLayout* tokens = nullptr;
        column->addWidget(titledCard(QStringLiteral("Allocation by token"), tokens, content));
        m_noTokens = new StyledLabel(QStringLiteral("No token allocations yet"), t.bodyMedium.withColor(t.onSurfaceVariant));
        m_noTokens->setObjectName(QStringLiteral("analyticsNoTokens"));
        tokens->addWidget(m_noTokens);
        m_tokenRows = new KeyedWidgetList([](int) { return new MetricRow; },
                                          [this](QWidget* row, int index) {
                                              const PortfolioTokenAllocation& a = m_snapshot.tokenAllocations.at(index);
                                              static_cast<MetricRow*>(row)->set(a.symbol, percentText(a.percent));
                                          });
        tokens->addWidget(m_tokenRows);
    }
    {
        QVBoxLayout* chains = nullptr;
        column->addWidget(titledCard(QStringLiteral("Allocation by chain"), chains, content));
        m_chainRows = new KeyedWidgetList([](int) { return new MetricRow; },
                                          [this](QWidget* row, int index) {
                                              const PortfolioChainAllocation& a = m_snapshot.chainAllocations.at(index);
                                              static_cast<MetricRow*>(row)->set(a.chainName, percentText(a.percent));
                                          });
        chains->addWidget(m_chainRows);
    }
    column->addStretch();
    scroll->setContent(content);
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    m_pull = new PullToRefresh(scroll, [this] { return refresh(); }, true, this);
    m_pull->addRefreshKey(this);
    connect(&wallet, &WalletProvider::changed, this, [this] { rebuild(); });
    rebuild();
    AppZone::spawn(refreshHistory());
}

PortfolioAnalyticsScreen::~PortfolioAnalyticsScreen() = default;

PortfolioPnlChart* PortfolioAnalyticsScreen::chart() const
{
    return m_chart && !m_chartSlot->isHidden() ? m_chart : nullptr;
}

QString PortfolioAnalyticsScreen::percentText(double value)
{
    if (!std::isfinite(value)) return QStringLiteral("\u2014");
    return formatFixed(value, 2) + u'%';
}

void PortfolioAnalyticsScreen::rebuild()
{
    if (!m_wallet) return;
    WalletProvider& wallet = *m_wallet;
    const QString currency = wallet.fiatCurrency();
    const double total = wallet.portfolioValue();
    m_snapshot = m_analytics.buildSnapshot(wallet.currentChain().name, wallet.visibleTokenAssets(), total,
                                           wallet.nativePriceChange24h(), wallet.nativePriceChange7d(),
                                           wallet.nativePriceChange30d(), currency);
    m_total->setText(formatFiat(currency, m_snapshot.totalValueUsd));
    m_daily->setText(percentText(m_snapshot.dailyChangePct));
    m_weekly->setText(percentText(m_snapshot.weeklyChangePct));
    m_monthly->setText(percentText(m_snapshot.monthlyChangePct));
    m_gainer->setText(m_snapshot.topGainer.value_or(QStringLiteral("\u2014")));
    m_loser->setText(m_snapshot.topLoser.value_or(QStringLiteral("\u2014")));

    // While the read is pending or after it failed the history counts as empty.
    const QList<PortfolioSnapshot> history = m_historyPending ? QList<PortfolioSnapshot>() : m_history;
    // Only days stored in the wallet's currency can be drawn, so only they count here.
    const QString code = currency.trimmed().toUpper();
    const auto drawable = std::count_if(history.begin(), history.end(), [&code](const PortfolioSnapshot& s) {
        return s.currency && s.currency->trimmed().toUpper() == code;
    });
    const bool showChart = drawable >= 2 || total > 0;
    if (showChart) {
        if (!m_chart) {
            m_chart = new PortfolioPnlChart(history, total, currency, m_chartSlot);
            m_chartSlot->layout()->addWidget(m_chart);
            m_chart->show();
        } else {
            m_chart->setData(history, total, currency);
        }
    }
    m_chartSlot->setVisible(showChart);

    QStringList tokenKeys;
    const qsizetype shown = std::min<qsizetype>(m_snapshot.tokenAllocations.size(), maxTokenRows);
    for (qsizetype i = 0; i < shown; ++i) tokenKeys.append(m_snapshot.tokenAllocations.at(i).symbol + u'#' + QString::number(i));
    m_tokenRows->setKeys(tokenKeys);
    m_tokenRows->setVisible(!tokenKeys.isEmpty());
    m_noTokens->setVisible(tokenKeys.isEmpty());
    QStringList chainKeys;
    for (qsizetype i = 0; i < m_snapshot.chainAllocations.size(); ++i)
        chainKeys.append(m_snapshot.chainAllocations.at(i).chainName + u'#' + QString::number(i));
    m_chainRows->setKeys(chainKeys);
}

QCoro::Task<void> PortfolioAnalyticsScreen::refreshHistory()
{
    QPointer<PortfolioAnalyticsScreen> self(this);
    const int generation = ++m_historyGeneration;
    m_historyPending = true;
    rebuild();
    QList<PortfolioSnapshot> read;
    try {
        auto reading = m_historyService.getHistory();
        read = co_await std::move(reading);
    } catch (...) {
        // A failed read shows as an empty history.
    }
    if (!self || generation != m_historyGeneration) co_return;
    m_history = std::move(read);
    m_historyPending = false;
    rebuild();
    Q_EMIT historyLoaded();
}

QCoro::Task<void> PortfolioAnalyticsScreen::refresh()
{
    QPointer<PortfolioAnalyticsScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    if (wallet) {
        try {
            auto refreshing = wallet->refreshWalletData(false);
            co_await std::move(refreshing);
        } catch (...) {
            // The history is read again whatever the refresh did.
        }
    }
    if (!self) co_return;
    auto reading = refreshHistory();
    co_await std::move(reading);
}

QCoro::Task<void> PortfolioAnalyticsScreen::exportCsv()
{
    QPointer<PortfolioAnalyticsScreen> self(this);
    const QString csv = m_analytics.toCsv(m_snapshot);
    ShareService& share = ShareService::instance();
    bool done = false;
    try {
        auto sharing = share.shareText(csv, QStringLiteral("Portfolio analytics export"));
        done = co_await std::move(sharing);
    } catch (...) {
        done = false;
    }
    if (!self) co_return;
    if (done && share.copiesTextInstead())
        WalletSnackBar::info(this, QStringLiteral("There is no share sheet here: the CSV was copied to the clipboard."));
    Q_EMIT exported();
}

} // namespace corvane
