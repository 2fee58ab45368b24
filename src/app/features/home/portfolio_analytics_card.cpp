/*
 * Turns a list of priced holdings into a card with the day's profit or loss, its percentage and
 * the strongest and weakest holding. The factory method refuses an empty list, and the private
 * constructor then derives the figures through the total and performer methods and writes them
 * into labels once. Nothing refreshes those labels later, so new prices or a changed visibility
 * setting need a new card. When values are hidden the figures are replaced by masks, while the
 * asset count and the performers' symbols stay readable. The helper widgets paint just their boxes
 * and leave the text to child labels.
 */
#include "features/home/portfolio_analytics_card.h"

#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

const QColor kRise = QColor::fromRgba(WalletUiColors::success);
const QColor kFall = QColor::fromRgba(WalletUiColors::error);
const QColor kMuted = QColor::fromRgba(WalletUiColors::muted);
const QString kMaskedAmount = QStringLiteral("••••");
const QString kMaskedPercent = QStringLiteral("••%%");

// Reads the theme at each call, so the card's outline and the divider take a changed theme colour
// at their next paint, unlike the label styles, which are fixed at construction.
QColor thinBorder()
{
    return WalletUiColors::at(Theme::current().outlineVariant, 0.72);
}

/// A small rounded box behind one label.
class Chip : public QWidget {
public:
    // The label arrives as a child of the card and ends up owned by the chip, so it moves with the
    // chip and is deleted with it. The chip has no size of its own: the layout derives it from the
    // label plus the padding.
    Chip(StyledLabel* label, QColor fill, QColor border, qreal radius, QMargins padding, QWidget* parent)
        : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border)), m_radius(radius)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(padding);
        layout->addWidget(label);
        label->setParent(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(m_fill);
        // A fully transparent border means no outline at all, which is what both chips on this
        // card ask for.
        p.setPen(m_border.alpha() ? QPen(m_border, 1) : Qt::NoPen);
        // A one pixel pen is centred on its path, so the path is inset by half a pixel to keep the
        // stroke inside the widget: at width 100 it runs from 0.5 to 99.5 and the stroke covers 0
        // to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

/// One of the two performer boxes, tinted with its own colour whatever the sign shown.
class PerformerCell : public QWidget {
public:
    // The role picks the colour and the object name, while the text comes from the snapshot.
    // Without a snapshot the cell shows "--" and a change of zero.
    PerformerCell(const QString& title, const std::optional<PortfolioAssetSnapshot>& snapshot, bool showValues,
                  bool isGainer, QWidget* parent)
        : QWidget(parent), m_colour(isGainer ? kRise : kFall)
    {
        const AppTheme& t = Theme::current();
        setObjectName(isGainer ? QStringLiteral("topGainer") : QStringLiteral("topLoser"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(4);
        column->addWidget(new StyledLabel(title, t.labelSmall.withColor(kMuted), this));
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* symbol = new StyledLabel(snapshot ? snapshot->symbol : QStringLiteral("--"),
                                       t.titleMedium.withWeight(700).withColor(Qt::white), this);
        symbol->setObjectName(QStringLiteral("performerSymbol"));
        symbol->setElide(true);
        // The symbol takes the spare width and may be elided, so a long one gives way before the
        // percentage does.
        row->addWidget(symbol, 1);
        const double change = snapshot ? snapshot->changePct24h : 0.0;
        const QString changeText = showValues ? (change >= 0 ? QStringLiteral("+") : QString()) + formatFixedExact(change, 2) +
                                                    QLatin1Char('%')
                                              : kMaskedPercent;
        auto* changeLabel = new StyledLabel(changeText, t.labelMedium.withWeight(700).withColor(m_colour), this);
        changeLabel->setObjectName(QStringLiteral("performerChange"));
        row->addWidget(changeLabel, 0);
        column->addLayout(row);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(WalletUiColors::at(m_colour, 0.07));
        p.setPen(QPen(WalletUiColors::at(m_colour, 0.20), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QColor m_colour;
};

// Paints itself rather than using a style sheet, so its colour is looked up again at each repaint.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), thinBorder()); }
};

} // namespace

// Undoes the percentage move: 110 now after +10% gives 110 / 1.10 = 100 a day ago. At -100 the
// divisor would be zero, so the value now stands in for the old one and the row adds nothing to
// the profit or loss. The braces fill the struct in declaration order, and three of its fields are
// doubles, so reordering them would swap values without a compile error.
PortfolioAssetSnapshot PortfolioAssetSnapshot::fromRow(const QString& symbol, double valueNow, double changePct24h)
{
    const bool usable = std::isfinite(changePct24h) && changePct24h != -100.0;
    return {symbol, valueNow, changePct24h, usable ? valueNow / (1 + changePct24h / 100) : valueNow};
}

// Callers must handle a null result. The constructor is private, so outside code cannot create a
// card without passing this check.
PortfolioAnalyticsCard* PortfolioAnalyticsCard::tryBuild(QList<PortfolioAssetSnapshot> snapshots,
                                                         const QString& currencySymbol, bool showValues,
                                                         QWidget* parent)
{
    if (snapshots.isEmpty()) return nullptr;
    return new PortfolioAnalyticsCard(std::move(snapshots), currencySymbol, showValues, parent);
}

PortfolioAnalyticsCard::PortfolioAnalyticsCard(QList<PortfolioAssetSnapshot> snapshots, QString currencySymbol,
                                               bool showValues, QWidget* parent)
    : QWidget(parent), m_snapshots(std::move(snapshots)), m_currencySymbol(std::move(currencySymbol)),
      m_showValues(showValues)
{
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    TextStyle caption = t.labelSmall.withWeight(700).withColor(kMuted);
    caption.letterSpacing = 1.2;
    top->addWidget(new StyledLabel(QStringLiteral("TODAY'S P&L"), caption, this));
    top->addStretch();
    auto* count = new StyledLabel(QString::number(m_snapshots.size()) + QStringLiteral(" assets"),
                                  t.labelSmall.withColor(kMuted), this);
    count->setObjectName(QStringLiteral("assetCount"));
    top->addWidget(new Chip(count, WalletUiColors::at(Qt::white, 0.06), QColor(Qt::transparent), 10,
                            QMargins(8, 3, 8, 3), this));
    column->addLayout(top);
    column->addSpacing(10);

    const double pnl = totalPnlUsd();
    // Hidden values also get the neutral colour, because green or red would still reveal whether
    // the day was a gain or a loss. The performer cells can keep their colours, since those depend
    // on the role and not on the sign.
    const QColor tone = m_showValues ? (pnl >= 0 ? kRise : kFall) : kMuted;
    auto* headline = new QHBoxLayout;
    headline->setSpacing(8);
    TextStyle amountStyle = t.headlineMedium.withWeight(800).withColor(tone);
    amountStyle.size = 22;
    m_amount = new StyledLabel(m_showValues ? formatUsd(pnl) : kMaskedAmount, amountStyle, this);
    m_amount->setObjectName(QStringLiteral("pnlAmount"));
    headline->addWidget(m_amount, 0, Qt::AlignBottom);
    m_percent = new StyledLabel(m_showValues ? formatPct(totalPnlPct()) : kMaskedPercent,
                                t.labelMedium.withWeight(700).withColor(tone), this);
    m_percent->setObjectName(QStringLiteral("pnlPercent"));
    headline->addWidget(new Chip(m_percent, WalletUiColors::at(tone, 0.14), QColor(Qt::transparent), 8,
                                 QMargins(8, 3, 8, 3), this),
                        0, Qt::AlignBottom);
    headline->addStretch();
    column->addLayout(headline);
    column->addSpacing(12);
    column->addWidget(new Divider(this));
    column->addSpacing(12);

    auto* cells = new QHBoxLayout;
    cells->setSpacing(10);
    // Equal stretch gives both cells the same share of the width. With a single holding they show
    // the same asset.
    cells->addWidget(new PerformerCell(QStringLiteral("Top Gainer"), bestPerformer(), m_showValues, true, this), 1);
    cells->addWidget(new PerformerCell(QStringLiteral("Top Loser"), worstPerformer(), m_showValues, false, this), 1);
    column->addLayout(cells);
}

double PortfolioAnalyticsCard::totalUsdNow() const
{
    double total = 0;
    for (const auto& s : m_snapshots) total += s.usdNow;
    return total;
}

// Sums the difference per holding: 110 from 100 and 45 from 50 give 10 - 5 = +5.
double PortfolioAnalyticsCard::totalPnlUsd() const
{
    double total = 0;
    for (const auto& s : m_snapshots) total += s.usdNow - s.usd24hAgo;
    return total;
}

// Recovers yesterday's total by subtracting the gain from today's total: 155 now with +5 gives a
// base of 150 and 5 / 150 = 3.33%. The guard on the base avoids dividing by zero.
double PortfolioAnalyticsCard::totalPnlPct() const
{
    const double pnl = totalPnlUsd();
    const double base = totalUsdNow() - pnl;
    return base <= 0 ? 0.0 : pnl / base * 100;
}

// The strict comparison keeps the earlier holding on a tie. The pointer refers into the member
// list, and the result is a copy that does not depend on the card.
std::optional<PortfolioAssetSnapshot> PortfolioAnalyticsCard::bestPerformer() const
{
    if (m_snapshots.isEmpty()) return std::nullopt;
    const PortfolioAssetSnapshot* best = &m_snapshots.front();
    for (const auto& s : m_snapshots) {
        if (s.changePct24h > best->changePct24h) best = &s;
    }
    return *best;
}

// Mirrors the search for the best performer. If the changes are equal, both searches return the
// first holding.
std::optional<PortfolioAssetSnapshot> PortfolioAnalyticsCard::worstPerformer() const
{
    if (m_snapshots.isEmpty()) return std::nullopt;
    const PortfolioAssetSnapshot* worst = &m_snapshots.front();
    for (const auto& s : m_snapshots) {
        if (s.changePct24h < worst->changePct24h) worst = &s;
    }
    return *worst;
}

// The sign goes before the currency symbol, so the magnitude is formatted separately. 2350000
// becomes 2.35 with an M, -1234.56 loses its decimals, and smaller amounts keep two. Zero counts
// as a gain and gets a plus.
QString PortfolioAnalyticsCard::formatUsd(double value) const
{
    if (!std::isfinite(value)) return QStringLiteral("--");
    const QString sign = value >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    const double a = std::fabs(value);
    if (a >= 1e6) return sign + m_currencySymbol + formatFixedExact(a / 1e6, 2) + QLatin1Char('M');
    if (a >= 1e3) return sign + m_currencySymbol + formatFixedExact(a, 0, true);
    return sign + m_currencySymbol + formatFixedExact(a, 2);
}

// The number is passed on with its own minus, so just the plus has to be added; zero also gets
// one.
QString PortfolioAnalyticsCard::formatPct(double value)
{
    if (!std::isfinite(value)) return QStringLiteral("--");
    return (value >= 0 ? QStringLiteral("+") : QString()) + formatFixedExact(value, 2) + QLatin1Char('%');
}

// A parent paints before its children, so this background lies beneath the labels, chips and
// cells.
void PortfolioAnalyticsCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(WalletUiColors::sheet));
    p.setPen(QPen(thinBorder(), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

} // namespace corvane
