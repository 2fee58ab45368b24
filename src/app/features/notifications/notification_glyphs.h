#pragma once

#include "core/notifications/app_notification_model.h"
#include "ui_kit/components/page_app_bar.h"

#include <QColor>

namespace corvane {

/// The glyph and colour that mark each kind of notification.
struct NotificationLook {
    GlyphPainter glyph;
    QColor color;
};
NotificationLook notificationLook(AppNotificationType type);

/// Glyphs of the notifications screen, on the 24-unit grid of the design system.
void paintDoubleCheckGlyph(QPainter& p, const QRectF& box, const QColor& color);
void paintSweepDeleteGlyph(QPainter& p, const QRectF& box, const QColor& color);
void paintEmptyBellGlyph(QPainter& p, const QRectF& box, const QColor& color);

} // namespace corvane
