#pragma once

#include "ui_kit/linear_gradient.h"
#include "ui_kit/pressable.h"
#include "ui_kit/ui_icon.h"

#include <optional>

class QGraphicsDropShadowEffect;

namespace corvane {

/// The colours of an action button.
struct ActionButtonColors {
    std::optional<LinearGradientSpec> gradient;
    QColor background;
    QColor foreground;
    QColor borderColor;
    QColor iconDiscColor;
};

/// The shared body of the two action buttons: 72 high (58 compact), as wide as it is given,
/// radius 16; an icon disc (30, or 26 compact, holding the icon at 16 or 14) and the label in
/// label-large weight 700, centred. Enabled exactly when it has an action: then it casts a
/// shadow, shrinks to 0.975 while held (140 ms, ease-out-cubic) and on a tap plays a medium
/// impact before the action. Disabled: drawn at 42 % with a fainter border and no shadow, and
/// it takes no input at all.
class WalletActionButtonShell : public Pressable {
    Q_OBJECT
public:
    static constexpr qreal pressedScale = 0.975;
    static constexpr int pressMs = 140;
    static constexpr qreal disabledOpacity = 0.42;

    WalletActionButtonShell(UiIcon icon, const QString& label, std::function<void()> onPressed, bool compact,
                            QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    void setLabel(const QString& label);
    void setIcon(const UiIcon& icon);
    bool isCompact() const { return m_compact; }

    int buttonHeight() const { return m_compact ? 58 : 72; }
    int discDiameter() const { return m_compact ? 26 : 30; }
    int iconSize() const { return m_compact ? 14 : 16; }
    /// The colours in force now (they follow the palette and theme).
    virtual ActionButtonColors colors() const = 0;
    bool hasShadow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    void updateShadow();

    UiIcon m_icon;
    bool m_compact;
    QGraphicsDropShadowEffect* m_shadow;
};

/// The main action: a brand gradient from primary to primary-strong, white text.
class WalletPrimaryButton : public WalletActionButtonShell {
    Q_OBJECT
public:
    WalletPrimaryButton(UiIcon icon, const QString& label, std::function<void()> onPressed, bool compact = false,
                        QWidget* parent = nullptr);
    ActionButtonColors colors() const override;
};

/// The secondary action: a quiet surface fill, text in the on-surface colour.
class WalletTonalButton : public WalletActionButtonShell {
    Q_OBJECT
public:
    WalletTonalButton(UiIcon icon, const QString& label, std::function<void()> onPressed, bool compact = false,
                      QWidget* parent = nullptr);
    ActionButtonColors colors() const override;
};

} // namespace corvane
