#pragma once

#include "models/portfolio_insight.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace corvane {

class KeyedWidgetList;
class PremiumProvider;
class StyledLabel;

namespace insight_blocks {
class ClampedText;
class FillBar;
class StatBox;
class Tag;
} // namespace insight_blocks

namespace portfolio_brain_view {

/// The first five entries by share, largest first (equal shares keep their order), each
/// share clamped to 0..100.
QList<std::pair<QString, double>> concentrationRows(const QList<std::pair<QString, double>>& concentration);

} // namespace portfolio_brain_view

/// The full-circle score ring of the brain page: the track in the colour at 12 %, the
/// progress clockwise from the top with round caps, the score and "/100" at its centre.
class ScoreRing : public QWidget {
    Q_OBJECT
public:
    explicit ScoreRing(QWidget* parent = nullptr);
    void setScore(int score, const QColor& color);
    QColor color() const { return m_color; }
    double progress() const { return m_progress; }
    StyledLabel* scoreLabel() const { return m_score; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyledLabel* m_score;
    double m_progress = 0;
    QColor m_color;
};

/// "Portfolio Brain": the current portfolio insight spelled out: score, risk, stable share,
/// warnings, recommendations, watch points and concentration. Before the first insight it
/// shows a placeholder. Changes no data; follows the insights state.
class PortfolioBrainScreen : public QWidget {
    Q_OBJECT
public:
    explicit PortfolioBrainScreen(PremiumProvider* premium, QWidget* parent = nullptr);

    QWidget* placeholder() const { return m_placeholder; }
    QWidget* details() const { return m_details; }
    ScoreRing* ring() const { return m_ring; }
    insight_blocks::Tag* riskChip() const { return m_risk; }
    insight_blocks::FillBar* scoreBar() const { return m_bar; }
    /// "Stable", "Warnings", "Assets".
    QList<insight_blocks::StatBox*> statBoxes() const { return m_stats; }
    QWidget* recommendationsSection() const { return m_recommendationsSection; }
    KeyedWidgetList* recommendationList() const { return m_recommendations; }
    QWidget* watchPointsSection() const { return m_watchSection; }
    KeyedWidgetList* watchPointList() const { return m_watchPoints; }
    QWidget* concentrationSection() const { return m_concentrationSection; }
    KeyedWidgetList* concentrationList() const { return m_concentration; }

private:
    void sync();

    QPointer<PremiumProvider> m_premium;
    QStringList m_shownRecommendations;
    QStringList m_shownWatchPoints;
    QList<std::pair<QString, double>> m_shownConcentration;

    QWidget* m_placeholder = nullptr;
    QWidget* m_details = nullptr;
    ScoreRing* m_ring = nullptr;
    insight_blocks::ClampedText* m_detail = nullptr;
    insight_blocks::Tag* m_risk = nullptr;
    StyledLabel* m_updated = nullptr;
    insight_blocks::FillBar* m_bar = nullptr;
    QList<insight_blocks::StatBox*> m_stats;
    QWidget* m_recommendationsSection = nullptr;
    KeyedWidgetList* m_recommendations = nullptr;
    QWidget* m_watchSection = nullptr;
    KeyedWidgetList* m_watchPoints = nullptr;
    QWidget* m_concentrationSection = nullptr;
    StyledLabel* m_concentrationCount = nullptr;
    KeyedWidgetList* m_concentration = nullptr;
};

} // namespace corvane
