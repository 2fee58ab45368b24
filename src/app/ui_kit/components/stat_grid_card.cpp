#include "ui_kit/components/stat_grid_card.h"

#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

StatGridCard::StatGridCard(const QString& label, const QString& value, std::optional<QString> caption, bool positive,
                           QWidget* parent)
    : QWidget(parent)
{
    using C = WalletUiColors;
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    column->addStretch(1);
    m_label = new StyledLabel(label, t.bodySmall.withColor(C::at(C::muted, 0.95)), this);
    m_label->setElide(true);
    column->addWidget(m_label);
    column->addSpacing(6);
    m_value = new StyledLabel(value, t.titleMedium.withWeight(700).withColor(Qt::white), this);
    m_value->setElide(true);
    column->addWidget(m_value);
    if (caption) {
        column->addSpacing(4);
        m_caption = new StyledLabel(*caption, t.labelSmall.withWeight(700).withColor(QColor::fromRgba(positive ? C::success : C::error)),
                                    this);
        column->addWidget(m_caption);
    }
    column->addStretch(1);
}

void StatGridCard::setValue(const QString& value) { m_value->setText(value); }

void StatGridCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 15), 1));
    p.setBrush(WalletUiColors::at(WalletUiColors::statTile, 0.62));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace corvane
