#pragma once

#include "ui_kit/linear_gradient.h"
#include "ui_kit/pressable.h"

#include <QMargins>
#include <optional>

namespace corvane {

/// The parameters of an AppCard.
struct AppCardParams {
    QMargins padding{16, 16, 16, 16};
    std::optional<LinearGradientSpec> gradient;
    std::optional<QColor> color;
    std::function<void()> onTap;
    bool outlined = true;
};

/// The card container of every screen: a rounded box (radius 16, no shadow) around one child.
/// Fill: the gradient when given, else the colour, else the theme's highest surface container
/// at 30 %; outline (default on): 1 unit in the theme's outline variant at 72 %. With an
/// action the whole card is a button with an ink ripple and the pointing hand; without one it
/// is inert and lets pointer events through to what is around it.
class AppCard : public Pressable {
    Q_OBJECT
public:
    using Params = AppCardParams;

    explicit AppCard(QWidget* child, const Params& params = {}, QWidget* parent = nullptr);
    AppCard(QWidget* child, QWidget* parent) : AppCard(child, Params{}, parent) {}

    QWidget* child() const { return m_child; }
    const Params& params() const { return m_params; }
    /// Replaces the action; none makes the card inert.
    void setOnTap(std::function<void()> onTap);
    void setFillColor(std::optional<QColor> color);

    /// The brush the card is filled with in `box` (the gradient, the colour or the default).
    QBrush fillBrush(const QRectF& box) const;
    QColor borderColor() const;

protected:
    void paintContent(QPainter& painter) override;

private:
    QWidget* m_child;
    Params m_params;
};

} // namespace corvane
