/*
 * Gives settings rows a wrapper that lets a wallet operation fail without a word, and a fixed-size
 * circle that paints its own text.
 */
#include "features/settings/settings_blocks.h"

#include "ui_kit/theme.h"

#include <QPainter>

namespace corvane::settings_blocks {

// Taking the task by value moves it into this coroutine's frame, which keeps it until it ends.
QCoro::Task<void> runQuietly(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Wallet state reports what it must; these rows show nothing.
    }
}

LetterCircle::LetterCircle(QString text, QColor fill, int radius, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_fill(std::move(fill)), m_radius(radius)
{
    setObjectName(QStringLiteral("letterCircle"));
    setAccessibleName(m_text);
    setFixedSize(sizeHint());
}

void LetterCircle::paintEvent(QPaintEvent*)
{
    const AppTheme& t = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawEllipse(QRectF(rect()));
    QFont font = t.font(t.bodyMedium.withWeight(700));
    // Four fifths of the radius, but at least 9 pixels: radius 20 gives 16, radius 10 gives 9.
    font.setPixelSize(std::max(9, m_radius * 4 / 5));
    p.setFont(font);
    p.setPen(t.onSurface);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace corvane::settings_blocks
