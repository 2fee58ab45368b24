#pragma once

#include "core/config/admin_config_model.h"
#include "features/home/portfolio_analytics_card.h"
#include "features/redesign/home_format.h"
#include "features/redesign/home_tiles.h"
#include "utils/shared_result.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <tuple>

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AnnouncementBanner;
class CampaignBanner;
class CorvaneRedesignShell;
class DeltaPill;
class HomeAssetSection;
class PortfolioAnalyticsCard;
class PortfolioChart;
class PullToRefresh;
class ShimmerSkeleton;
class StyledLabel;

/// A pressable whose drawing its owner supplies and asks to redraw when what it shows changed.
class DrawnPressable : public ShellPressable {
    Q_OBJECT
public:
    using Drawer = std::function<void(QPainter& painter, const QRectF& box)>;

    DrawnPressable(Drawer drawer, QSize size, std::function<void()> action, QWidget* parent = nullptr);
    void redraw();
    void setHintSize(QSize size);
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return {0, m_size.height()}; }

protected:
    void drawContent(QPainter& painter, const QRectF& box) override;

private:
    Drawer m_drawer;
    QSize m_size;
};

/// One range chip under the home chart: brand-filled with white letters when selected,
/// outlined in grey otherwise; the change of look takes 180 ms.
class ChartRangeChip : public ShellPressable {
    Q_OBJECT
public:
    static constexpr int kChangeMs = 180;

    ChartRangeChip(ChartRange range, std::function<void()> action, QWidget* parent = nullptr);
    ChartRange range() const { return m_range; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {48, 30}; }

protected:
    void drawContent(QPainter& painter, const QRectF& box) override;

private:
    ChartRange m_range;
    bool m_selected = false;
    qreal m_progress = 0;
    QVariantAnimation m_anim;
};

/// The big total of the portfolio card; a change of what kind of figure it shows cross-fades.
class HomeHeadline : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 150;

    explicit HomeHeadline(QWidget* parent = nullptr);
    /// A new text; with `fade` the old one fades out over 150 ms while the new one fades in.
    void setText(const QString& text, bool fade);
    const QString& text() const { return m_text; }
    bool isFading() const { return m_fade.state() == QAbstractAnimation::Running; }
    QFont textFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_previous;
    qreal m_progress = 1;
    QVariantAnimation m_fade;
};

/// Two rows in one place (the home header's wallet row and search row); switching cross-fades
/// them in 250 ms, and only the shown one takes input.
class CrossFadeRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 250;

    CrossFadeRows(QWidget* first, QWidget* second, QWidget* parent = nullptr);
    void showSecond(bool second, bool animate);
    bool showsSecond() const { return m_second; }
    bool isFading() const { return m_fade.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply(qreal t);

    QWidget* m_rows[2];
    bool m_second = false;
    QVariantAnimation m_fade;
};

/// The home tab: the operator's banners, the header (wallet chip and three buttons, or the
/// search field), the portfolio card with its status lines and chart, the analytics card, the
/// actions, the asset section and the secondary actions, in one page that can be pulled down
/// to reload. Built once; every frame update of the shell and every change of the settings or
/// the admin configuration brings it up to date in place.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    enum class ChartState { empty, loading, chart, noData };

    explicit HomeScreen(CorvaneRedesignShell& shell, QWidget* parent = nullptr);

    /// Follows the shell, the settings and the configuration.
    void refresh();

    QScrollArea* scrollArea() const { return m_scroll; }
    PullToRefresh* pullToRefresh() const { return m_pull; }
    AnnouncementBanner* announcementBanner() const { return m_announcement; }
    CampaignBanner* campaignBanner() const { return m_campaign; }
    /// How often the campaign banner was handed a new list.
    int campaignUpdateCount() const { return m_campaignUpdates; }

    CrossFadeRows* header() const { return m_header; }
    DrawnPressable* walletChip() const { return m_walletChip; }
    QString walletChipLabel() const;
    PressableIconButton* searchButton() const { return m_searchButton; }
    PressableIconButton* qrButton() const { return m_qrButton; }
    PressableIconButton* settingsButton() const { return m_settingsButton; }
    QLineEdit* searchField() const { return m_searchField; }
    PressableIconButton* closeSearchButton() const { return m_closeSearch; }

    QWidget* portfolioCard() const { return m_card; }
    PressableIconButton* eyeButton() const { return m_eye; }
    /// Empty while the pill is not shown.
    QString offlinePillText() const;
    DrawnPressable* offlinePill() const { return m_offlinePill; }
    DrawnPressable* refreshLine() const { return m_refreshLine; }
    QString refreshLabel() const { return m_refreshText; }
    QColor refreshLabelColor() const { return m_refreshColor; }
    HomeHeadline* headline() const { return m_headline; }
    ShimmerSkeleton* headlinePlaceholder() const { return m_headlineSkeleton; }
    StyledLabel* priceStatus() const { return m_priceStatus; }
    DrawnPressable* unpricedChip() const { return m_unpricedChip; }
    QString unpricedChipText() const { return m_unpricedText; }

    ChartState chartState() const { return m_chartState; }
    StyledLabel* chartEmptyText() const { return m_chartEmpty; }
    PortfolioChart* chart() const { return m_chart; }
    QWidget* chartBox() const;
    /// The change pill while it is shown, else null.
    DeltaPill* deltaPill() const;
    const QList<ChartRangeChip*>& rangeChips() const { return m_rangeChips; }

    /// The analytics card while it is shown, else null.
    PortfolioAnalyticsCard* analyticsCard() const;
    const QList<ActionTile*>& actionTiles() const { return m_actions; }
    const QList<SecondaryActionTile*>& secondaryTiles() const { return m_secondary; }
    HomeAssetSection* assetSection() const { return m_section; }

private:
    void buildHeader(QVBoxLayout* column);
    void buildCard(QVBoxLayout* column);
    void buildActions(QVBoxLayout* column);
    void refreshBanners();
    void refreshHeader();
    void refreshCard();
    void refreshChart();
    void refreshAnalytics();
    void openSearch();
    QCoro::Task<void> waitForChart(SharedResult<QList<double>> future);

    QPointer<CorvaneRedesignShell> m_shell;
    QScrollArea* m_scroll = nullptr;
    PullToRefresh* m_pull = nullptr;

    AnnouncementBanner* m_announcement = nullptr;
    CampaignBanner* m_campaign = nullptr;
    QList<CampaignConfig> m_promos;
    int m_campaignUpdates = 0;

    CrossFadeRows* m_header = nullptr;
    DrawnPressable* m_walletChip = nullptr;
    QString m_walletLabel;
    bool m_watchOnly = false;
    PressableIconButton* m_searchButton = nullptr;
    PressableIconButton* m_qrButton = nullptr;
    PressableIconButton* m_settingsButton = nullptr;
    QLineEdit* m_searchField = nullptr;
    PressableIconButton* m_closeSearch = nullptr;
    std::optional<bool> m_searchShown;

    QWidget* m_card = nullptr;
    PressableIconButton* m_eye = nullptr;
    std::optional<bool> m_eyeHidden;
    DrawnPressable* m_offlinePill = nullptr;
    QString m_offlineText;
    DrawnPressable* m_refreshLine = nullptr;
    QString m_refreshText;
    QColor m_refreshColor;
    HomeHeadline* m_headline = nullptr;
    ShimmerSkeleton* m_headlineSkeleton = nullptr;
    std::optional<bool> m_headlineMasked;
    StyledLabel* m_priceStatus = nullptr;
    DrawnPressable* m_unpricedChip = nullptr;
    QString m_unpricedText;

    ChartState m_chartState = ChartState::empty;
    StyledLabel* m_chartEmpty = nullptr;
    QWidget* m_chartColumn = nullptr;
    QWidget* m_pillHolder = nullptr;
    DeltaPill* m_pill = nullptr;
    std::optional<std::tuple<QString, double, double>> m_pillShown;
    QStackedWidget* m_chartBox = nullptr;
    ShimmerSkeleton* m_chartLoading = nullptr;
    PortfolioChart* m_chart = nullptr;
    QWidget* m_noData = nullptr;
    QList<ChartRangeChip*> m_rangeChips;
    int m_chartWait = 0;
    std::optional<SharedResult<QList<double>>> m_waitingFor;

    QWidget* m_analyticsHolder = nullptr;
    PortfolioAnalyticsCard* m_analytics = nullptr;
    std::optional<std::tuple<QList<PortfolioAssetSnapshot>, QString, bool>> m_analyticsShown;

    QList<ActionTile*> m_actions;
    QList<SecondaryActionTile*> m_secondary;
    HomeAssetSection* m_section = nullptr;
};

} // namespace corvane
