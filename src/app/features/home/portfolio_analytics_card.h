#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

namespace corvane {

class StyledLabel;

/// One priced holding of the home list, valued in the user's currency.
struct PortfolioAssetSnapshot {
    QString symbol;
    double usdNow = 0;        ///< the holding's value now
    double changePct24h = 0;  ///< the price change over 24 hours, in percent
    double usd24hAgo = 0;     ///< the value 24 hours ago at today's amount

    /// The snapshot of a row worth `valueNow` whose price moved `changePct24h`: the value a day
    /// ago is `valueNow` / (1 + change / 100), or `valueNow` itself when the change is not
    /// finite or exactly -100.
    static PortfolioAssetSnapshot fromRow(const QString& symbol, double valueNow, double changePct24h);

    bool operator==(const PortfolioAssetSnapshot&) const = default;
};

/// The "TODAY'S P&L" card: the portfolio's change over 24 hours in money and percent, and the
/// holdings that rose most and fell most. Computed from its input alone.
class PortfolioAnalyticsCard : public QWidget {
    Q_OBJECT
public:
    /// Nothing for an empty list; else the card (owned by `parent`).
    static PortfolioAnalyticsCard* tryBuild(QList<PortfolioAssetSnapshot> snapshots, const QString& currencySymbol,
                                            bool showValues, QWidget* parent = nullptr);

    const QList<PortfolioAssetSnapshot>& snapshots() const { return m_snapshots; }
    double totalUsdNow() const;
    double totalPnlUsd() const;
    /// 0 when the value a day ago is 0 or less.
    double totalPnlPct() const;
    /// The first snapshot with the greatest (smallest) change; ties go to the earlier one.
    std::optional<PortfolioAssetSnapshot> bestPerformer() const;
    std::optional<PortfolioAssetSnapshot> worstPerformer() const;

    /// "+$12.50", "-$1,235", "+€2.35M"; "--" for a value that is not finite.
    QString formatUsd(double value) const;
    /// "+1.50%", "-0.25%"; "--" for a value that is not finite.
    static QString formatPct(double value);

    StyledLabel* amountLabel() const { return m_amount; }
    StyledLabel* percentLabel() const { return m_percent; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PortfolioAnalyticsCard(QList<PortfolioAssetSnapshot> snapshots, QString currencySymbol, bool showValues,
                           QWidget* parent);

    QList<PortfolioAssetSnapshot> m_snapshots;
    QString m_currencySymbol;
    bool m_showValues;
    StyledLabel* m_amount = nullptr;
    StyledLabel* m_percent = nullptr;
};

} // namespace corvane
