#include "ui_kit/components/page_app_bar.h"

#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>

namespace corvane {

IconButton::IconButton(GlyphPainter glyph, const QString& tooltip, std::function<void()> onPressed, QWidget* parent)
    : Pressable(parent), m_glyph(std::move(glyph))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(40, 40);
    setInkRadius(20);
    setHaptic(HapticKind::lightImpact);
    setOnPressed(std::move(onPressed));
}

void IconButton::setOnPressed(std::function<void()> onPressed)
{
    setEnabled(static_cast<bool>(onPressed));
    setOnTap(std::move(onPressed));
}

void IconButton::paintContent(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    paintInk(p, roundedShape(QRectF(rect()), 20));
    const QColor color = isEnabled() ? Theme::current().onSurface : WalletUiColors::at(WalletUiColors::muted, 0.45);
    if (m_glyph) m_glyph(p, QRectF(8, 8, 24, 24), color);
}

namespace {
void paintBackArrow(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(19, 12), QPointF(5, 12));
    p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
    p.restore();
}
} // namespace

PageAppBar::PageAppBar(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(4);
    m_back = new IconButton(paintBackArrow, QStringLiteral("Back"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->maybePop();
    }, this);
    m_back->hide();
    row->addWidget(m_back);
    m_title = new StyledLabel(title, Theme::current().titleLarge.withWeight(700), this);
    m_title->setElide(true);
    row->addSpacing(8);
    row->addWidget(m_title, 1);
    // The same height whether or not the back button shows, so pages do not jump.
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PageAppBar::addAction(QWidget* action) { static_cast<QHBoxLayout*>(layout())->addWidget(action); }

void PageAppBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const Navigator* nav = Navigator::of(this);
    m_back->setVisible(nav && nav->canPop());
    // Placed now, not on a later turn: the first frame already shows the bar laid out.
    layout()->activate();
}

} // namespace corvane
