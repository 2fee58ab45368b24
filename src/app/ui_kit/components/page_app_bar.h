#pragma once

#include "ui_kit/pressable.h"

#include <QWidget>
#include <functional>

namespace corvane {

class StyledLabel;

/// How an icon button draws its glyph: into `box` (a 24-unit square) in `color`.
using GlyphPainter = std::function<void(QPainter& painter, const QRectF& box, const QColor& color)>;

/// A round 40 × 40 icon button with a tooltip (also its accessible name). Enabled exactly when
/// it has an action; a tap plays a light impact.
class IconButton : public Pressable {
    Q_OBJECT
public:
    IconButton(GlyphPainter glyph, const QString& tooltip, std::function<void()> onPressed, QWidget* parent = nullptr);
    void setOnPressed(std::function<void()> onPressed);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintContent(QPainter& painter) override;

private:
    GlyphPainter m_glyph;
};

/// The bar at the top of a page: a back button when the page's navigator can go back, the
/// title, and trailing action buttons.
class PageAppBar : public QWidget {
    Q_OBJECT
public:
    /// The bar's one height: a 40-unit button with 8 above and below.
    static constexpr int barHeight = 56;

    explicit PageAppBar(const QString& title, QWidget* parent = nullptr);
    void addAction(QWidget* action);
    StyledLabel* titleLabel() const { return m_title; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    StyledLabel* m_title;
    IconButton* m_back;
};

} // namespace corvane
