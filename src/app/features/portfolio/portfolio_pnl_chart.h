#pragma once

#include "core/portfolio_history_service.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

namespace corvane {

class StyledLabel;

/// The ranges of the P&L chart, in tab order.
enum class PnlRange { oneDay, oneWeek, oneMonth, threeMonths, oneYear };

/// The chart card of the portfolio analytics screen: the value (or the touched point's) with
/// the gain or loss over the chosen range, five range tabs and a line chart over the stored
/// daily values plus the live one. Values are in the wallet's currency: only snapshots stored
/// in that currency are drawn, so two currencies never share a line.
class PortfolioPnlChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int chartHeight = 180;
    static constexpr int axisHeight = 22;
    static constexpr qreal smoothness = 0.35;
    static constexpr qreal lineWidth = 2.5;
    static constexpr int changeMs = 300;
    static constexpr int tabMs = 160;
    static constexpr QRgb gainColor = 0xFF00D98B;
    static constexpr QRgb lossColor = 0xFFFF4D6A;

    struct Pnl {
        double change = 0;
        double percent = 0;
        bool positive() const { return change >= 0; }
    };

    PortfolioPnlChart(QList<PortfolioSnapshot> history, double currentValue, QString currency, QWidget* parent = nullptr);

    /// New figures; the range and the touched point stay (a touched point past the new
    /// points is cleared).
    void setData(QList<PortfolioSnapshot> history, double currentValue, QString currency);

    PnlRange range() const { return m_range; }
    void setRange(PnlRange range);
    /// −1 when nothing is touched.
    int touchedIndex() const { return m_touched; }
    void setTouchedIndex(int index);
    /// The points drawn now (oldest first, ending with the live value).
    const QList<PortfolioSnapshot>& points() const { return m_points; }
    QString headerValueText() const;
    QString headerDetailText() const;
    QColor accentColor() const;
    /// The line is still moving to its new points.
    bool isAnimating() const;

    static QString rangeLabel(PnlRange range);
    static qint64 rangeWindowSeconds(PnlRange range);
    /// The snapshots of `currency` within the range's window before `now`, oldest first,
    /// then the live value at `now`: it replaces the newest kept snapshot when that one is
    /// under 6 minutes old, else it is appended.
    static QList<PortfolioSnapshot> filtered(const QList<PortfolioSnapshot>& history, double currentValue,
                                             const QString& currency, PnlRange range, const QDateTime& now);
    static Pnl pnl(const QList<PortfolioSnapshot>& points);
    /// The symbol and the value: "1.25M" from a million on, grouped from 1000 on, two decimals;
    /// the symbol and "0.00" for a value that is not finite.
    static QString formatValue(const QString& symbol, double value);
    /// "," between groups of three digits from the right.
    static QString groupDigits(const QString& digits);
    /// "+$12.30  (+1.50%)", or "$12.30  (1.50%)" for a loss.
    static QString pnlText(const QString& symbol, const Pnl& pnl);
    /// Every how many points the bottom axis has a label.
    static int labelStep(int pointCount);
    /// The axis label of a point's time in the range's format.
    static QString axisLabel(const QDateTime& time, PnlRange range);

Q_SIGNALS:
    void touchedChanged(int index);

private:
    class Canvas;
    class RangeTabs;

    void rebuild(bool animate);
    void syncHeader();
    QString symbol() const;

    QList<PortfolioSnapshot> m_history;
    double m_currentValue = 0;
    QString m_currency;
    PnlRange m_range = PnlRange::oneMonth;
    int m_touched = -1;
    QList<PortfolioSnapshot> m_points;
    StyledLabel* m_value;
    StyledLabel* m_detail;
    RangeTabs* m_tabs;
    Canvas* m_canvas;
};

} // namespace corvane
