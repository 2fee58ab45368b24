#pragma once

#include "models/smart_alert_item.h"
#include "models/token_model.h"
#include "models/whale_activity_item.h"
#include "state/wallet_provider.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace corvane {

class AppCard;
class GradientArcGauge;
class KeyedWidgetList;
class PageAppBar;
class PremiumProvider;
class PullToRefresh;
class StyledLabel;
class WalletScrollArea;

namespace insight_blocks {
class ClampedText;
class Tag;
class TextLink;
} // namespace insight_blocks

/// The rules of the insights dashboard, apart from its widgets.
namespace insights_view {

enum class SignalFilter { all, critical, watch, signal };

/// "All", "Critical", "Watch", "Signal".
QString filterName(SignalFilter filter);
/// The alerts of the filter's severity ("All": every alert), in their order.
QList<SmartAlertItem> filteredAlerts(const QList<SmartAlertItem>& alerts, SignalFilter filter);
/// "No signals" for "All", else "No " + the filter's name + " signals".
QString emptySignalsTitle(SignalFilter filter);
/// "Monitoring is active" for "All", else "Try the All tab to see everything".
QString emptySignalsHint(SignalFilter filter);

/// How many of the hero's ten segments are lit for a score: ⌈score / 10⌉, within 0..10.
int litSegments(int score);

struct AllocationItem {
    QString label;
    double percent = 0;
    bool operator==(const AllocationItem&) const = default;
};
/// The first five rows (symbols in upper case), and "Other" with the rest of 100 when that
/// rest is above 0.5.
QList<AllocationItem> allocationItems(const QList<WalletProvider::TokenAllocationItem>& rows);
/// A segment's flex weight: round(clamp(percent, 1, 100) × 10), so a tiny share still shows.
int segmentWeight(double percent);
/// The allocation palette, by item index (it repeats after six).
QColor paletteColor(int index);

/// The held tokens with a USD price and a balance above zero, in their order, at most nine.
QList<TokenModel> heatmapTokens(const QList<TokenModel>& tokens);
/// The tile fill of a 24-hour change in percent (none: the card colour).
QColor heatColor(std::optional<double> change);
/// "+1.23%", "-4.00%", "+0.00%"; "—" without a change.
QString changeText(std::optional<double> change);
/// Green above zero, red below, grey at zero or without a change.
QColor changeColor(std::optional<double> change);

} // namespace insights_view

/// The insights dashboard: the portfolio health hero, the signal and whale-flow counters, the
/// smart-alert signals with a severity filter, the whale-flow feed, the allocation, a 24-hour
/// heatmap of the held tokens and the tax summary of the selected year. It computes nothing:
/// everything comes from the insights state and wallet state, and it follows both. Its
/// widgets are built once and brought up to date in place; only list rows come and go.
class InsightsScreen : public QWidget {
    Q_OBJECT
public:
    using SignalFilter = insights_view::SignalFilter;
    enum class Section { signals, whaleFlow, heatmap };

    static constexpr int kMaxSignalCards = 3;
    static constexpr int kMaxWhaleCards = 3;
    static constexpr int kMaxHeatmapTiles = 9;

    /// Either may be null: the dashboard then shows what it has.
    InsightsScreen(WalletProvider* wallet, PremiumProvider* premium, QWidget* parent = nullptr);
    ~InsightsScreen() override;

    SignalFilter filter() const { return m_filter; }
    void selectFilter(SignalFilter filter);
    /// Scrolls the page so the section's top meets the viewport's top (animated); nothing
    /// when the section is not built.
    void scrollToSection(Section section);
    /// The pull: a full wallet refresh, then a forced sync of the insights state.
    QCoro::Task<void> refresh();

    /// Durations the tests shorten; the defaults are the design's.
    int crossFadeMs = 200;
    int sectionScrollMs = 400;
    bool isCrossFading() const { return m_fade != nullptr; }
    bool isScrolling() const;
    /// How often the dashboard was brought up to date (one per notification).
    int syncCount() const { return m_syncs; }

    // What is drawn, for the tests.
    AppCard* hero() const { return m_hero; }
    GradientArcGauge* gauge() const { return m_gauge; }
    StyledLabel* scoreLabel() const { return m_score; }
    insight_blocks::Tag* riskChip() const { return m_risk; }
    QWidget* segmentBar() const { return m_segments; }
    int litSegmentCount() const;
    insight_blocks::ClampedText* heroSummary() const { return m_summary; }
    AppCard* signalsTile() const { return m_signalsTile; }
    AppCard* whaleTile() const { return m_whaleTile; }
    StyledLabel* signalsCount() const { return m_signalsCount; }
    StyledLabel* whaleCount() const { return m_whaleCount; }
    QWidget* sectionWidget(Section section) const;
    QWidget* filterChip(SignalFilter filter) const;
    insight_blocks::TextLink* seeAllLink() const { return m_seeAll; }
    KeyedWidgetList* signalList() const { return m_signalList; }
    QWidget* signalsEmpty() const { return m_signalsEmpty; }
    insight_blocks::TextLink* showAllButton() const { return m_showAll; }
    insight_blocks::TextLink* trackerLink() const { return m_tracker; }
    QList<insight_blocks::Tag*> impactChips() const { return m_impacts; }
    KeyedWidgetList* whaleList() const { return m_whaleList; }
    QWidget* scanningCard() const { return m_scanning; }
    QWidget* allocationBar() const { return m_allocationBar; }
    /// The bar's segments: weight and colour each.
    QList<std::pair<int, QColor>> allocationSegments() const;
    KeyedWidgetList* allocationList() const { return m_allocationList; }
    QWidget* allocationEmpty() const { return m_allocationEmpty; }
    StyledLabel* heatmapCount() const { return m_heatCount; }
    QWidget* heatmapGrid() const { return m_heatGrid; }
    QList<QWidget*> heatmapTiles() const;
    QWidget* heatmapEmpty() const { return m_heatEmpty; }
    QWidget* taxSection() const { return m_taxSection; }
    StyledLabel* taxHeading() const { return m_taxHeading; }
    insight_blocks::TextLink* reportsLink() const { return m_reports; }
    StyledLabel* taxEventCount() const { return m_taxEvents; }
    insight_blocks::ClampedText* taxNoEvents() const { return m_taxNoEvents; }
    insight_blocks::ClampedText* taxSummaryText() const { return m_taxSummary; }
    WalletScrollArea* scrollArea() const { return m_scroll; }
    PullToRefresh* pull() const { return m_pull; }
    /// The page's bar with its back button: shown only while the dashboard is a page of its
    /// own on the navigator, not inside the shell's tab.
    PageAppBar* appBar() const { return m_bar; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHero();
    QWidget* buildQuickStats();
    QWidget* buildSignals();
    QWidget* buildWhaleFlow();
    QWidget* buildAllocation();
    QWidget* buildHeatmap();
    QWidget* buildTax();
    void sync();
    void syncSignals();
    void syncFilterChips();
    void openBrain();
    void openAlerts();

    QPointer<WalletProvider> m_wallet;
    QPointer<PremiumProvider> m_premium;
    SignalFilter m_filter = SignalFilter::all;
    QList<SmartAlertItem> m_alerts;
    QList<SmartAlertItem> m_shownAlerts;
    QList<WhaleActivityItem> m_shownWhales;
    QList<insights_view::AllocationItem> m_shownAllocation;
    int m_syncs = 0;

    PageAppBar* m_bar = nullptr;
    WalletScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    PullToRefresh* m_pull = nullptr;
    QVariantAnimation* m_scrollAnimation = nullptr;
    QWidget* m_fade = nullptr;

    AppCard* m_hero = nullptr;
    GradientArcGauge* m_gauge = nullptr;
    StyledLabel* m_score = nullptr;
    insight_blocks::Tag* m_risk = nullptr;
    QWidget* m_segments = nullptr;
    insight_blocks::ClampedText* m_summary = nullptr;
    AppCard* m_signalsTile = nullptr;
    AppCard* m_whaleTile = nullptr;
    StyledLabel* m_signalsCount = nullptr;
    StyledLabel* m_whaleCount = nullptr;

    QWidget* m_signalsSection = nullptr;
    insight_blocks::TextLink* m_seeAll = nullptr;
    QList<QWidget*> m_chips;
    QWidget* m_signalBody = nullptr;
    KeyedWidgetList* m_signalList = nullptr;
    QWidget* m_signalsEmpty = nullptr;
    StyledLabel* m_signalsEmptyTitle = nullptr;
    StyledLabel* m_signalsEmptyHint = nullptr;
    insight_blocks::TextLink* m_showAll = nullptr;

    QWidget* m_whaleSection = nullptr;
    insight_blocks::TextLink* m_tracker = nullptr;
    QList<insight_blocks::Tag*> m_impacts;
    KeyedWidgetList* m_whaleList = nullptr;
    QWidget* m_scanning = nullptr;

    QWidget* m_allocationFilled = nullptr;
    QWidget* m_allocationBar = nullptr;
    KeyedWidgetList* m_allocationList = nullptr;
    QWidget* m_allocationEmpty = nullptr;

    QWidget* m_heatSection = nullptr;
    StyledLabel* m_heatCount = nullptr;
    QWidget* m_heatGrid = nullptr;
    QWidget* m_heatEmpty = nullptr;

    QWidget* m_taxSection = nullptr;
    StyledLabel* m_taxHeading = nullptr;
    insight_blocks::TextLink* m_reports = nullptr;
    StyledLabel* m_taxEvents = nullptr;
    insight_blocks::ClampedText* m_taxNoEvents = nullptr;
    QWidget* m_taxNoEventsBox = nullptr;
    insight_blocks::ClampedText* m_taxSummary = nullptr;
    QWidget* m_taxSummaryBox = nullptr;
};

} // namespace corvane
