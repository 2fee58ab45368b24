#include "ui_kit/components/qr_code_view.h"

#include "ui_kit/theme.h"

#include <QPainter>
#include <cmath>

namespace corvane {

QrCodeView::QrCodeView(const QString& text, int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    m_spinner.setStartValue(0.0);
    m_spinner.setEndValue(360.0);
    m_spinner.setDuration(1000);
    m_spinner.setLoopCount(-1);
    connect(&m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_spin = v.toReal();
        update();
    });
    setText(text);
}

void QrCodeView::setText(const QString& text)
{
    m_text = text;
    m_matrix = showsProgress() ? std::nullopt : encodeQrMatrix(text);
    setAccessibleName(showsProgress() ? QStringLiteral("Loading") : text);
    if (showsProgress() && isVisible()) m_spinner.start();
    else m_spinner.stop();
    update();
}

QRectF QrCodeView::moduleRect(int x, int y) const
{
    if (!m_matrix) return {};
    const int total = m_matrix->size + 2 * quietZone;
    // Whole pixels per module where the size allows, so that module edges stay sharp.
    const qreal exact = static_cast<qreal>(m_size) / total;
    const qreal module = exact >= 1 ? std::floor(exact) : exact;
    const qreal origin = (m_size - module * m_matrix->size) / 2;
    return {origin + x * module, origin + y * module, module, module};
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (showsProgress()) {
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = std::min<qreal>(36, m_size * 0.4);
        const QRectF ring(QRectF(rect()).center() - QPointF(d / 2, d / 2), QSizeF(d, d));
        p.setPen(QPen(Theme::current().primary, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, qRound(-m_spin * 16), 270 * 16);
        return;
    }
    if (!m_matrix) return;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < m_matrix->size; ++y) {
        for (int x = 0; x < m_matrix->size; ++x) {
            if (m_matrix->dark(x, y)) p.drawRect(moduleRect(x, y));
        }
    }
}

void QrCodeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (showsProgress()) m_spinner.start();
}

void QrCodeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spinner.stop();
}

QrCodeView* buildQrCode(const QString& text, int size, QWidget* parent) { return new QrCodeView(text, size, parent); }

} // namespace corvane
