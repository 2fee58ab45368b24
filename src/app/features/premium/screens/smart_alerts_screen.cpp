#include "features/premium/screens/smart_alerts_screen.h"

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
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

using namespace insight_blocks;

namespace {

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

int severityRank(SmartAlertSeverity severity)
{
    switch (severity) {
    case SmartAlertSeverity::critical: return 0;
    case SmartAlertSeverity::warning: return 1;
    case SmartAlertSeverity::info: break;
    }
    return 2;
}

/// The severity's icon on the severity colour at 12 %, in a 30 × 30 tile.
class SeverityTile : public QWidget {
public:
    explicit SeverityTile(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(30, 30);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSeverity(SmartAlertSeverity severity)
    {
        m_severity = severity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = insight_visuals::severityColor(m_severity);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(colour, 0.12));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        const Glyph glyph = m_severity == SmartAlertSeverity::critical  ? Glyph::warningAmber
                            : m_severity == SmartAlertSeverity::warning ? Glyph::errorOutline
                                                                        : Glyph::infoOutline;
        UiIcon(glyph).paint(p, QRectF(6, 6, 18, 18), colour);
    }

private:
    SmartAlertSeverity m_severity = SmartAlertSeverity::info;
};

class AlertCard : public CardFrame {
public:
    explicit AlertCard(QWidget* parent = nullptr) : CardFrame(parent)
    {
        setObjectName(QStringLiteral("alertCard"));
        setLeftBar(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 14, 12);
        column->setSpacing(8);
        auto* first = new QHBoxLayout;
        first->setSpacing(10);
        m_tile = new SeverityTile(this);
        first->addWidget(m_tile, 0, Qt::AlignTop);
        m_title = new ClampedText(TextStyle{14, 700}, 2, this);
        m_title->setObjectName(QStringLiteral("alertTitle"));
        first->addWidget(m_title, 1);
        m_severity = new Tag(QString(), Qt::white, this);
        m_severity->setObjectName(QStringLiteral("alertSeverity"));
        first->addWidget(m_severity, 0, Qt::AlignTop);
        column->addLayout(first);
        m_body = new ClampedText(TextStyle{12.5, 400, 0, 0, muted()}, 2, this);
        m_body->setObjectName(QStringLiteral("alertBody"));
        column->addWidget(m_body);
        auto* last = new QHBoxLayout;
        last->setSpacing(6);
        m_symbol = new Tag(QString(), WalletUiColors::primary(), this);
        m_symbol->setObjectName(QStringLiteral("alertSymbol"));
        last->addWidget(m_symbol);
        m_category = new Tag(QString(), muted(), this);
        m_category->setObjectName(QStringLiteral("alertCategory"));
        last->addWidget(m_category);
        last->addStretch(1);
        m_time = plainLabel(QString(), TextStyle{11, 500, 0, 0, muted()}, this, QStringLiteral("alertTime"));
        last->addWidget(m_time);
        column->addLayout(last);
    }

    void setAlert(const SmartAlertItem& alert)
    {
        const QColor colour = insight_visuals::severityColor(alert.severity);
        setAccent(colour);
        m_tile->setSeverity(alert.severity);
        m_title->setText(alert.title);
        m_severity->set(insight_visuals::severityLabel(alert.severity), colour);
        m_body->setText(alert.body);
        m_symbol->set(alert.symbol, WalletUiColors::primary());
        m_symbol->setVisible(!alert.symbol.isEmpty());
        m_category->set(alert.category, muted());
        m_category->setVisible(!alert.category.isEmpty());
        m_time->setText(insight_visuals::timeAgo(alert.createdAt));
    }

private:
    SeverityTile* m_tile;
    ClampedText* m_title;
    Tag* m_severity;
    ClampedText* m_body;
    Tag* m_symbol;
    Tag* m_category;
    StyledLabel* m_time;
};

} // namespace

namespace smart_alerts_view {

QList<SmartAlertItem> sortedAlerts(QList<SmartAlertItem> alerts)
{
    std::stable_sort(alerts.begin(), alerts.end(), [](const SmartAlertItem& a, const SmartAlertItem& b) {
        const int ra = severityRank(a.severity);
        const int rb = severityRank(b.severity);
        if (ra != rb) return ra < rb;
        return a.createdAt > b.createdAt;
    });
    return alerts;
}

} // namespace smart_alerts_view

SmartAlertsScreen::SmartAlertsScreen(PremiumProvider* premium, QWidget* parent) : QWidget(parent), m_premium(premium)
{
    setObjectName(QStringLiteral("smartAlertsScreen"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Smart Alerts"), inner));

    auto* scroll = new WalletScrollArea(inner);
    scroll->setObjectName(QStringLiteral("smartAlertsScroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(heading(QStringLiteral("Portfolio Signals"), content, QStringLiteral("alertsHeading")));
        row->addStretch(1);
        auto* live = new Dot(QColor::fromRgba(insight_visuals::kGreen), 16, true, content);
        live->setObjectName(QStringLiteral("alertsLiveDot"));
        row->addWidget(live);
        column->addLayout(row);
        column->addWidget(plainLabel(QStringLiteral("Risk and market intelligence · updated live"),
                                     TextStyle{12.5, 500, 0, 0, muted()}, content, QStringLiteral("alertsSubheading")));
    }
    {
        auto* stats = new QHBoxLayout;
        stats->setSpacing(10);
        for (const QString& label : {QStringLiteral("Critical"), QStringLiteral("Watch"), QStringLiteral("Signal")}) {
            auto* box = new StatBox(label, content);
            box->setObjectName(QStringLiteral("alertsStat_") + label);
            m_stats.append(box);
            stats->addWidget(box, 1);
        }
        column->addLayout(stats);
    }
    m_list = new KeyedWidgetList([](int) -> QWidget* { return new AlertCard; },
                                 [this](QWidget* row, int index) { static_cast<AlertCard*>(row)->setAlert(m_shown.at(index)); },
                                 content);
    m_list->setObjectName(QStringLiteral("alertsList"));
    m_list->setSpacing(10);
    column->addWidget(m_list);
    {
        auto* body = new QWidget;
        auto* empty = new QVBoxLayout(body);
        empty->setContentsMargins(0, 20, 0, 20);
        empty->setSpacing(10);
        empty->addWidget(new IconView(UiIcon(shell_tab::glyphIcon(ShellGlyph::bell)), 36, muted(), body), 0, Qt::AlignHCenter);
        auto* text = plainLabel(QStringLiteral("No active signals"), TextStyle{14, 600, 0, 0, muted()}, body,
                                QStringLiteral("alertsEmptyText"));
        text->setAlignment(Qt::AlignHCenter);
        empty->addWidget(text);
        m_empty = new AppCard(body, AppCardParams{}, content);
        m_empty->setObjectName(QStringLiteral("alertsEmptyState"));
        column->addWidget(m_empty);
    }
    column->addStretch(1);
    scroll->setContent(content);
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    if (m_premium) connect(m_premium, &PremiumProvider::changed, this, [this] { sync(); });
    sync();
}

void SmartAlertsScreen::sync()
{
    m_shown = smart_alerts_view::sortedAlerts(m_premium ? m_premium->smartAlerts() : QList<SmartAlertItem>{});
    const auto count = [this](SmartAlertSeverity severity) {
        return QString::number(std::count_if(m_shown.cbegin(), m_shown.cend(),
                                             [severity](const SmartAlertItem& a) { return a.severity == severity; }));
    };
    m_stats[0]->set(count(SmartAlertSeverity::critical), QColor::fromRgba(insight_visuals::kRed));
    m_stats[1]->set(count(SmartAlertSeverity::warning), QColor::fromRgba(insight_visuals::kAmber));
    m_stats[2]->set(count(SmartAlertSeverity::info), QColor::fromRgba(insight_visuals::kBlue));
    // Alerts carry no id; their place in the sorted list keys the rows, which update in place.
    QStringList keys;
    for (int i = 0; i < m_shown.size(); ++i) keys.append(QString::number(i));
    m_list->setKeys(keys);
    m_list->setVisible(!m_shown.isEmpty());
    m_empty->setVisible(m_shown.isEmpty());
}

} // namespace corvane
