#include "features/premium/screens/portfolio_brain_screen.h"

#include "features/premium/widgets/insight_blocks.h"
#include "features/premium/widgets/insight_visuals.h"
#include "features/redesign/shell_glyphs.h"
#include "features/redesign/shell_tab_widgets.h"
#include "state/premium_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/tinted_panel.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/line_icons.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

using namespace insight_blocks;

namespace {

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

UiIcon lightbulbIcon()
{
    return line_icons::drawn([](QPainter& p) {
        QPainterPath bulb;
        bulb.moveTo(9, 17);
        bulb.cubicTo(9, 14.5, 5.5, 13, 5.5, 9);
        bulb.cubicTo(5.5, 5.3, 8.4, 2.5, 12, 2.5);
        bulb.cubicTo(15.6, 2.5, 18.5, 5.3, 18.5, 9);
        bulb.cubicTo(18.5, 13, 15, 14.5, 15, 17);
        bulb.closeSubpath();
        p.drawPath(bulb);
        p.drawLine(QPointF(9.5, 20), QPointF(14.5, 20));
        p.drawLine(QPointF(10.5, 22.5), QPointF(13.5, 22.5));
    });
}

UiIcon pulseIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(2, 12), QPointF(6.5, 12), QPointF(9, 5), QPointF(14, 19), QPointF(16.5, 12),
                                  QPointF(22, 12)}));
    });
}

/// One recommendation or watch point: its icon beside the text, in a card.
class NoteCard : public CardFrame {
public:
    NoteCard(UiIcon icon, QColor colour, QWidget* parent = nullptr) : CardFrame(parent)
    {
        setObjectName(QStringLiteral("brainNoteCard"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(new IconView(std::move(icon), 18, colour, this), 0, Qt::AlignTop);
        m_text = plainLabel(QString(), TextStyle{13, 500}, this, QStringLiteral("brainNoteText"));
        m_text->setWordWrap(true);
        row->addWidget(m_text, 1);
    }
    void setText(const QString& text) { m_text->setText(text); }

private:
    StyledLabel* m_text;
};

/// One concentration entry: symbol and share over a thin bar, a divider below unless last.
class ConcentrationRow : public QWidget {
public:
    explicit ConcentrationRow(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("concentrationRow"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(6);
        auto* line = new QHBoxLayout;
        m_symbol = plainLabel(QString(), TextStyle{13.5, 700}, this, QStringLiteral("concentrationSymbol"));
        m_symbol->setElide(true);
        line->addWidget(m_symbol, 1);
        m_share = plainLabel(QString(), TextStyle{13.5, 800, 0, 0, WalletUiColors::primary()}, this,
                             QStringLiteral("concentrationShare"));
        line->addWidget(m_share);
        column->addLayout(line);
        m_bar = new FillBar(3, QColor::fromRgba(WalletUiColors::statTile), this);
        m_bar->setObjectName(QStringLiteral("concentrationBar"));
        column->addWidget(m_bar);
        m_divider = new TintedPanel(WalletUiColors::at(Qt::white, 0.08), 0, this);
        m_divider->setFixedHeight(1);
        column->addSpacing(2);
        column->addWidget(m_divider);
    }
    void set(const std::pair<QString, double>& entry, bool last)
    {
        m_symbol->setText(entry.first);
        m_share->setText(formatFixed(entry.second, 1) + u'%');
        m_bar->set(entry.second / 100.0, WalletUiColors::primary());
        m_divider->setVisible(!last);
    }

private:
    StyledLabel* m_symbol;
    StyledLabel* m_share;
    FillBar* m_bar;
    QWidget* m_divider;
};

QWidget* section(QWidget* parent, const QString& name, const QString& title, KeyedWidgetList* list, StyledLabel* trailing = nullptr)
{
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->addWidget(heading(title, box));
    row->addStretch(1);
    if (trailing) {
        trailing->setParent(box);
        row->addWidget(trailing);
    }
    column->addLayout(row);
    list->setParent(box);
    column->addWidget(list);
    return box;
}

} // namespace

namespace portfolio_brain_view {

QList<std::pair<QString, double>> concentrationRows(const QList<std::pair<QString, double>>& concentration)
{
    QList<std::pair<QString, double>> rows = concentration;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (rows.size() > 5) rows.resize(5);
    for (auto& row : rows) row.second = std::isfinite(row.second) ? std::clamp(row.second, 0.0, 100.0) : 0.0;
    return rows;
}

} // namespace portfolio_brain_view

// ---- ring --------------------------------------------------------------------------------

ScoreRing::ScoreRing(QWidget* parent) : QWidget(parent), m_color(QColor::fromRgba(insight_visuals::kAmber))
{
    setFixedSize(90, 90);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    m_score = plainLabel(QString(), TextStyle{24, 800}, this, QStringLiteral("brainScore"));
    m_score->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_score);
    auto* of = plainLabel(QStringLiteral("/100"), TextStyle{10.5, 600, 0, 0, muted()}, this, QStringLiteral("brainScoreOf"));
    of->setAlignment(Qt::AlignHCenter);
    column->addWidget(of);
    column->addStretch(1);
}

void ScoreRing::setScore(int score, const QColor& color)
{
    m_score->setText(QString::number(score));
    m_score->setTextStyle(TextStyle{24, 800, 0, 0, color});
    const double progress = std::clamp(score / 100.0, 0.0, 1.0);
    if (progress == m_progress && color == m_color) return;
    m_progress = progress;
    m_color = color;
    update();
}

void ScoreRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 8;
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setPen(QPen(WalletUiColors::at(m_color, 0.12), stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(box);
    if (m_progress <= 0) return;
    p.setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise from three o'clock: start at twelve, sweep clockwise.
    p.drawArc(box, 90 * 16, -int(std::lround(m_progress * 360 * 16)));
}

// ---- screen ------------------------------------------------------------------------------

PortfolioBrainScreen::PortfolioBrainScreen(PremiumProvider* premium, QWidget* parent) : QWidget(parent), m_premium(premium)
{
    setObjectName(QStringLiteral("portfolioBrainScreen"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Portfolio Brain"), inner));

    auto* scroll = new WalletScrollArea(inner);
    scroll->setObjectName(QStringLiteral("portfolioBrainScroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(14);

    {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 20, 0, 20);
        v->setSpacing(10);
        v->addWidget(new IconView(pulseIcon(), 40, QColor::fromRgba(insight_visuals::kAmber), body), 0, Qt::AlignHCenter);
        auto* title = plainLabel(QStringLiteral("Awaiting data"), TextStyle{16, 800}, body, QStringLiteral("brainAwaiting"));
        title->setAlignment(Qt::AlignHCenter);
        v->addWidget(title);
        auto* text = plainLabel(QStringLiteral("Add assets to activate live portfolio analysis"), TextStyle{13, 500, 0, 0, muted()},
                                body, QStringLiteral("brainAwaitingText"));
        text->setAlignment(Qt::AlignHCenter);
        text->setWordWrap(true);
        v->addWidget(text);
        m_placeholder = new AppCard(body, AppCardParams{}, content);
        m_placeholder->setObjectName(QStringLiteral("brainPlaceholder"));
        column->addWidget(m_placeholder);
    }

    m_details = new QWidget(content);
    m_details->setObjectName(QStringLiteral("brainDetails"));
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(14);
    {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(14);
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        m_ring = new ScoreRing(body);
        row->addWidget(m_ring, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        texts->addWidget(plainLabel(QStringLiteral("Portfolio Brain"), TextStyle{12.5, 700, 0, 0, muted()}, body,
                                    QStringLiteral("brainCaption")));
        m_detail = new ClampedText(TextStyle{14.5, 700}, 2, body);
        m_detail->setObjectName(QStringLiteral("brainDetail"));
        texts->addWidget(m_detail);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        m_risk = new Tag(QString(), Qt::white, body);
        m_risk->setObjectName(QStringLiteral("brainRisk"));
        chips->addWidget(m_risk);
        m_updated = plainLabel(QString(), TextStyle{11.5, 500, 0, 0, muted()}, body, QStringLiteral("brainUpdated"));
        chips->addWidget(m_updated);
        chips->addStretch(1);
        texts->addLayout(chips);
        texts->addStretch(1);
        row->addLayout(texts, 1);
        v->addLayout(row);
        m_bar = new FillBar(5, QColor::fromRgba(WalletUiColors::statTile), body);
        m_bar->setObjectName(QStringLiteral("brainScoreBar"));
        v->addWidget(m_bar);
        auto* card = new AppCard(body, AppCardParams{}, m_details);
        card->setObjectName(QStringLiteral("brainScoreCard"));
        details->addWidget(card);
    }
    {
        auto* stats = new QHBoxLayout;
        stats->setSpacing(10);
        for (const QString& label : {QStringLiteral("Stable"), QStringLiteral("Warnings"), QStringLiteral("Assets")}) {
            auto* box = new StatBox(label, m_details);
            box->setObjectName(QStringLiteral("brainStat_") + label);
            m_stats.append(box);
            stats->addWidget(box, 1);
        }
        details->addLayout(stats);
    }
    m_recommendations = new KeyedWidgetList(
        [](int) -> QWidget* { return new NoteCard(lightbulbIcon(), WalletUiColors::primary()); },
        [this](QWidget* row, int index) { static_cast<NoteCard*>(row)->setText(m_shownRecommendations.at(index)); });
    m_recommendations->setSpacing(8);
    m_recommendations->setObjectName(QStringLiteral("brainRecommendations"));
    m_recommendationsSection = section(m_details, QStringLiteral("brainRecommendationsSection"), QStringLiteral("Recommendations"),
                                       m_recommendations);
    details->addWidget(m_recommendationsSection);
    m_watchPoints = new KeyedWidgetList(
        [](int) -> QWidget* { return new NoteCard(Glyph::warningAmber, QColor::fromRgba(insight_visuals::kAmber)); },
        [this](QWidget* row, int index) { static_cast<NoteCard*>(row)->setText(m_shownWatchPoints.at(index)); });
    m_watchPoints->setSpacing(8);
    m_watchPoints->setObjectName(QStringLiteral("brainWatchPoints"));
    m_watchSection = section(m_details, QStringLiteral("brainWatchSection"), QStringLiteral("Watch points"), m_watchPoints);
    details->addWidget(m_watchSection);
    {
        m_concentration = new KeyedWidgetList([](int) -> QWidget* { return new ConcentrationRow; },
                                              [this](QWidget* row, int index) {
                                                  static_cast<ConcentrationRow*>(row)->set(
                                                      m_shownConcentration.at(index), index == m_shownConcentration.size() - 1);
                                              });
        m_concentration->setObjectName(QStringLiteral("brainConcentration"));
        m_concentration->setSpacing(4);
        auto* holder = new QWidget;
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 0, 0, 0);
        m_concentration->setParent(holder);
        v->addWidget(m_concentration);
        AppCardParams cardParams;
        cardParams.padding = QMargins(16, 6, 16, 14);
        auto* card = new AppCard(holder, cardParams);
        card->setObjectName(QStringLiteral("brainConcentrationCard"));
        m_concentrationSection = new QWidget(m_details);
        m_concentrationSection->setObjectName(QStringLiteral("brainConcentrationSection"));
        auto* sv = new QVBoxLayout(m_concentrationSection);
        sv->setContentsMargins(0, 4, 0, 0);
        sv->setSpacing(10);
        auto* row = new QHBoxLayout;
        row->addWidget(heading(QStringLiteral("Concentration"), m_concentrationSection));
        row->addStretch(1);
        m_concentrationCount = plainLabel(QString(), TextStyle{12, 600, 0, 0, muted()}, m_concentrationSection,
                                          QStringLiteral("brainConcentrationCount"));
        row->addWidget(m_concentrationCount);
        sv->addLayout(row);
        card->setParent(m_concentrationSection);
        sv->addWidget(card);
        details->addWidget(m_concentrationSection);
    }
    column->addWidget(m_details);
    column->addStretch(1);
    scroll->setContent(content);
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    if (m_premium) connect(m_premium, &PremiumProvider::changed, this, [this] { sync(); });
    sync();
}

void PortfolioBrainScreen::sync()
{
    const std::optional<PortfolioInsight> insight = m_premium ? m_premium->insight() : std::nullopt;
    m_placeholder->setVisible(!insight);
    m_details->setVisible(insight.has_value());
    if (!insight) return;

    const int score = insight->healthScore.value;
    const QColor band = insight_visuals::scoreColor(score);
    m_ring->setScore(score, band);
    m_detail->setText(insight->healthScore.detail.isEmpty() ? QStringLiteral("Health score") : insight->healthScore.detail);
    m_risk->set(insight_visuals::riskWord(insight->riskLevel), band);
    m_updated->setText(QStringLiteral("Updated ") + insight_visuals::timeAgo(insight->generatedAt));
    m_bar->set(score / 100.0, band);

    const QColor green = QColor::fromRgba(insight_visuals::kGreen);
    m_stats[0]->set(formatFixed(insight->stableSharePercent, 0) + u'%', green);
    m_stats[1]->set(QString::number(insight->watchPoints.size()),
                    insight->watchPoints.isEmpty() ? green : QColor::fromRgba(insight_visuals::kAmber));
    m_stats[2]->set(QString::number(insight->concentration.size()), WalletUiColors::primary());

    const auto indexKeys = [](qsizetype n) {
        QStringList keys;
        for (qsizetype i = 0; i < n; ++i) keys.append(QString::number(i));
        return keys;
    };
    m_shownRecommendations = insight->recommendations;
    m_recommendations->setKeys(indexKeys(m_shownRecommendations.size()));
    m_recommendationsSection->setVisible(!m_shownRecommendations.isEmpty());
    m_shownWatchPoints = insight->watchPoints;
    m_watchPoints->setKeys(indexKeys(m_shownWatchPoints.size()));
    m_watchSection->setVisible(!m_shownWatchPoints.isEmpty());

    m_shownConcentration = portfolio_brain_view::concentrationRows(insight->concentration);
    QStringList symbols;
    for (const auto& entry : m_shownConcentration) symbols.append(entry.first);
    m_concentration->setKeys(symbols);
    m_concentrationCount->setText(QString::number(insight->concentration.size()) + QStringLiteral(" assets"));
    m_concentrationSection->setVisible(!insight->concentration.isEmpty());
}

} // namespace corvane
