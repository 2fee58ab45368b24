#include "ui_kit/components/app_card.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr qreal radius = 16;
}

AppCard::AppCard(QWidget* child, const Params& params, QWidget* parent)
    : Pressable(parent), m_child(child), m_params(params)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(params.padding);
    layout->setSpacing(0);
    if (m_child) layout->addWidget(m_child);
    setInkRadius(radius);
    // As wide as its place, not at least its content's preferred width as a button would
    // be: a card in a column then wraps its texts instead of pushing the column wider.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setOnTap(params.onTap);
}

void AppCard::setOnTap(std::function<void()> onTap)
{
    m_params.onTap = onTap;
    Pressable::setOnTap(std::move(onTap));
    setInteractive(static_cast<bool>(m_params.onTap));
}

void AppCard::setFillColor(std::optional<QColor> color)
{
    m_params.color = color;
    update();
}

QBrush AppCard::fillBrush(const QRectF& box) const
{
    if (m_params.gradient) return QBrush(m_params.gradient->in(box));
    if (m_params.color) return QBrush(*m_params.color);
    return QBrush(WalletUiColors::at(Theme::current().surfaceContainerHighest, 0.30));
}

QColor AppCard::borderColor() const { return WalletUiColors::at(Theme::current().outlineVariant, 0.72); }

void AppCard::paintContent(QPainter& p)
{
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedShape(box, radius);
    p.fillPath(shape, fillBrush(box));
    paintInk(p, shape);
    if (m_params.outlined) {
        p.setPen(QPen(borderColor(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

} // namespace corvane
