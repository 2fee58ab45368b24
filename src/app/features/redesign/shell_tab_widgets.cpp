#include "features/redesign/shell_tab_widgets.h"

#include "ui_kit/components/app_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {
TextStyle pillStyle(const ShellPill::Look& look)
{
    TextStyle style;
    style.size = look.textSize;
    style.weight = look.weight;
    style.color = look.text;
    return style;
}
} // namespace

ShellPill::ShellPill(const QString& label, const Look& look, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), m_label(label), m_look(look)
{
    setAccessibleName(label);
    setInteractive(static_cast<bool>(onTap));
    if (onTap) setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ShellPill::sizeHint() const
{
    const QFontMetrics metrics(Theme::current().font(pillStyle(m_look)));
    return {metrics.horizontalAdvance(m_label) + 2 * m_look.horizontalPadding, m_look.height};
}

void ShellPill::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_look.radius < 0 ? box.height() / 2 : m_look.radius;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, m_look.fill);
    if (m_look.border.alpha() > 0) {
        painter.setPen(QPen(m_look.border, 1));
        painter.drawPath(path);
    }
    paintInk(painter, path);
    painter.setFont(Theme::current().font(pillStyle(m_look)));
    painter.setPen(m_look.text);
    painter.drawText(rect(), Qt::AlignCenter, m_label);
}

namespace shell_tab {

QLabel* label(const QString& text, const TextStyle& style, const QString& objectName, bool wrap)
{
    auto* l = new StyledLabel(text, style);
    if (!objectName.isEmpty()) l->setObjectName(objectName);
    l->setWordWrap(wrap);
    if (!wrap) l->setElide(true);
    return l;
}

QWidget* scrollPage(QWidget* owner, const QString& scrollName)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    scroll->setObjectName(scrollName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    return page;
}

QWidget* divider()
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("shellDivider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Theme::current().divider);
    line->setPalette(palette);
    return line;
}

QWidget* card(QWidget* child, std::function<void()> onTap, QMargins padding)
{
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = padding;
    params.onTap = std::move(onTap);
    return new AppCard(child, params);
}

QWidget* noteBox(const QString& text, const QString& objectName)
{
    auto* l = label(text, Theme::current().bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), objectName, true);
    return card(l);
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

} // namespace shell_tab

} // namespace corvane
