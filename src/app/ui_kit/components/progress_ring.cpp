#include "ui_kit/components/progress_ring.h"

#include "utils/wallet_ui_colors.h"

#include <QPainter>

namespace corvane {

ProgressRing::ProgressRing(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Loading"));
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(1000);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
}

ProgressRing::ProgressRing(int diameter, qreal stroke, QWidget* parent) : ProgressRing(diameter, parent)
{
    m_stroke = stroke;
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = m_stroke / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const QColor primary = WalletUiColors::primary();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(WalletUiColors::at(primary, 0.14), m_stroke));
    p.drawEllipse(box);
    p.setPen(QPen(primary, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // A quarter-and-a-bit arc, turning clockwise.
    p.drawArc(box, qRound((90 - m_angle) * 16), -100 * 16);
}

void ProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_spin.start();
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin.stop();
}

} // namespace corvane
