/*
 * Turns a snapshot of insight figures into a card of labelled statistic rows above a button. The
 * rules in command_center map a score or a count to a text and a colour, statRow lays one of them
 * out as a line, with a small StatBar where a fraction is given, and the card's constructor stacks
 * the lines. The data is read once during construction and nothing listens for changes, so new
 * figures need a new card.
 */
#include "features/redesign/command_center.h"

#include "features/redesign/shell_tab_widgets.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

/// 80 by 6, rounded: the fill on a track of the divider colour at half opacity.
class StatBar : public QWidget {
public:
    // The value is clamped to 0..1 so that the fill can't grow past the track: a score of 120
    // arrives as 1.2 and paints the full 80 pixels.
    StatBar(double value, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), m_value(std::clamp(value, 0.0, 1.0)), m_color(std::move(color))
    {
        setFixedSize(80, 6);
        setObjectName(QStringLiteral("statBar"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(track, WalletUiColors::at(Theme::current().divider, 0.5));
        // At zero the track stands alone. Above it the fill is a share of the width, so 0.5 paints
        // 40 of the 80 pixels.
        if (m_value <= 0) return;
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, width() * m_value, height()), 3, 3);
        painter.fillPath(fill, m_color);
    }

private:
    double m_value;
    QColor m_color;
};

// The label takes the stretch, which pushes the bar and the value to the right end. The row is
// made without a parent and gets one when the caller adds it to a layout.
QWidget* statRow(const QString& label, const QString& value, QColor valueColor, const QString& name,
                 std::optional<std::pair<double, QColor>> bar = std::nullopt)
{
    const AppTheme& t = Theme::current();
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(shell_tab::label(label, t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted))), 1);
    if (bar) {
        line->addWidget(new StatBar(bar->first, bar->second));
        line->addSpacing(8);
    }
    auto* valueLabel = shell_tab::label(value, t.bodyMedium.withWeight(700).withColor(valueColor), QStringLiteral("statValue"));
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(valueLabel);
    return row;
}

} // namespace

namespace command_center {

// The tests run from the lowest band up, so the second one can rely on at least 40. A score
// outside 0 to 100 gets the colour of the nearest band.
QColor healthColor(int score)
{
    if (score < 40) return QColor::fromRgba(WalletUiColors::error);
    if (score < 70) return QColor::fromRgba(WalletUiColors::warning);
    return QColor::fromRgba(WalletUiColors::success);
}

// Zero and negative counts give the idle text in place of a number; 3 gives "3 live" in the
// primary colour.
StatValue whaleValue(int count)
{
    if (count <= 0) return {QStringLiteral("Monitoring"), QColor::fromRgba(WalletUiColors::muted)};
    return {QString::number(count) + QStringLiteral(" live"), WalletUiColors::primary()};
}

StatValue smartSignalValue(int count)
{
    if (count <= 0) return {QStringLiteral("All clear"), QColor::fromRgba(WalletUiColors::success)};
    return {QString::number(count) + QStringLiteral(" this session"), QColor::fromRgba(WalletUiColors::warning)};
}

} // namespace command_center

CommandCenterCard::CommandCenterCard(const CommandCenterData& data, std::function<void()> onViewTaxReports, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("commandCenter"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Without a score the row is left out, so an absent insight can't be mistaken for 0/100.
    if (data.healthScore) {
        const int score = *data.healthScore;
        // The text takes the score as it is and the bar takes it as a fraction: 72 gives "72/100",
        // a fill of 0.72 and the success colour.
        column->addWidget(statRow(QStringLiteral("Portfolio Health"), QString::number(score) + QStringLiteral("/100"),
                                  Qt::white, QStringLiteral("statHealth"),
                                  std::pair<double, QColor>(score / 100.0, command_center::healthColor(score))));
    }
    const auto whale = command_center::whaleValue(data.whaleActivityCount);
    column->addWidget(statRow(QStringLiteral("Whale Alerts"), whale.text, whale.color, QStringLiteral("statWhale")));
    const auto signal = command_center::smartSignalValue(data.smartAlertCount);
    column->addWidget(statRow(QStringLiteral("Smart Signals"), signal.text, signal.color, QStringLiteral("statSignals")));
    column->addWidget(shell_tab::divider());
    ShellPill::Look look;
    look.fill = WalletUiColors::at(WalletUiColors::primary(), 0.16);
    look.border = WalletUiColors::at(WalletUiColors::primary(), 0.4);
    look.text = WalletUiColors::primary();
    look.height = 40;
    look.radius = 12;
    auto* button = new ShellPill(QStringLiteral("View Tax Reports"), look, std::move(onViewTaxReports));
    button->setObjectName(QStringLiteral("viewTaxReports"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(button);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell_tab::card(content));
}

} // namespace corvane
