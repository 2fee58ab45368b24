#pragma once

#include "features/redesign/home_tiles.h"
#include "features/redesign/shell_asset.h"
#include "utils/shared_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class CorvaneRedesignShell;
class PortfolioChart;
class StyledLabel;

/// One statistic of the asset overlay.
struct StatItemData {
    QString title;
    QString value;
    QString caption;

    bool operator==(const StatItemData&) const = default;
};

/// A statistic card: the title small and grey, the value bold and white, the caption in the
/// rise colour when `positive`, else the fall colour.
class StatCard : public QWidget {
    Q_OBJECT
public:
    StatCard(StatItemData item, bool positive, QWidget* parent = nullptr);
    const StatItemData& item() const { return m_item; }
    bool isPositive() const { return m_positive; }
    QColor captionColor() const;
    /// Where the title, the value and the caption are drawn, in that order.
    QList<QRectF> lineRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatItemData m_item;
    bool m_positive;
};

/// A title in grey on the left and its value, white and semi-bold, at the right end.
class MetaRow : public QWidget {
    Q_OBJECT
public:
    MetaRow(QString title, QString value, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    const QString& value() const { return m_value; }
    QSize sizeHint() const override { return {240, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_value;
};

/// A period chip of the asset chart: brand-filled with white text when selected, else
/// transparent with grey text.
class PeriodChip : public WebPressable {
    Q_OBJECT
public:
    PeriodChip(QString period, std::function<void()> onTap, QWidget* parent = nullptr);
    const QString& period() const { return m_period; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

private:
    QString m_period;
    bool m_selected = false;
    bool m_drawn = false;
};

/// The asset overlay's own bar in the bottom bar's place: four equal buttons (receive, send as
/// the primary one, swap, more) on the window colour at 95 % with a thin top line.
class AssetDetailBottomBar : public QWidget {
    Q_OBJECT
public:
    struct Button {
        QString label;
        std::function<void()> onTap;
        bool primary = false;
    };

    AssetDetailBottomBar(std::function<void()> onReceive, std::function<void()> onSend, std::function<void()> onSwap,
                         std::function<void()> onMore, QWidget* parent = nullptr);

    const QList<WebPressable*>& buttons() const { return m_buttons; }
    QSize sizeHint() const override { return {360, 8 + 44 + 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<WebPressable*> m_buttons;
};

/// The shell's page for one asset row: value, amount, change, the market card with its chart
/// and period chips, four statistics and the information card with the explorer button. It
/// reads wallet state once and follows the show-fiat setting and the shell's frame updates
/// (for the chart).
class AssetDetailOverlay : public QWidget {
    Q_OBJECT
public:
    static const QStringList& periods();

    AssetDetailOverlay(CorvaneRedesignShell& shell, ShellAsset asset, QWidget* parent = nullptr);

    const ShellAsset& asset() const { return m_asset; }
    QString valueText() const;
    QString amountText() const;
    /// Empty while the row has no price (no chip).
    QString changeChipText() const;
    QString marketPriceText() const;
    /// Empty while the row has no price.
    QString marketChangeText() const;
    QList<StatItemData> statItems() const;
    const QList<StatCard*>& statCards() const { return m_stats; }
    const QList<MetaRow*>& metaRows() const { return m_metaRows; }
    /// Whether the chart (not the "Chart data unavailable" text) shows.
    bool showsChart() const;
    PortfolioChart* chart() const { return m_chart; }
    QWidget* chartArea() const;
    const QList<PeriodChip*>& periodChips() const { return m_chips; }
    WebPressable* explorerButton() const { return m_explorer; }
    QWidget* headerBackButton() const;

private:
    void refreshTexts();
    void refreshChart();
    QCoro::Task<void> waitForChart(SharedResult<QList<double>> future);
    bool showFiat() const;
    QString fiat(double value) const;
    double unitPrice() const;
    bool rising() const { return m_asset.change24h >= 0; }

    QPointer<CorvaneRedesignShell> m_shell;
    ShellAsset m_asset;
    QString m_fiatSymbol;
    QWidget* m_header = nullptr;
    StyledLabel* m_value = nullptr;
    StyledLabel* m_amount = nullptr;
    QWidget* m_chipHolder = nullptr;
    StyledLabel* m_chip = nullptr;
    StyledLabel* m_price = nullptr;
    StyledLabel* m_priceChange = nullptr;
    QStackedWidget* m_chartBox = nullptr;
    StyledLabel* m_chartUnavailable = nullptr;
    PortfolioChart* m_chart = nullptr;
    QList<PeriodChip*> m_chips;
    QList<StatCard*> m_stats;
    QList<MetaRow*> m_metaRows;
    WebPressable* m_explorer = nullptr;
    std::optional<SharedResult<QList<double>>> m_waitingFor;
};

} // namespace corvane
