#pragma once

#include "ui_kit/pressable.h"
#include "ui_kit/ui_icon.h"

namespace corvane {

/// The theme's small text button: filled in the brand colour with a white label-large text,
/// radius 12, padding 16 by 12. The tonal variant (a quieter action, as in the empty state) is
/// filled with the brand colour at 18 % under a label in a lighter brand tone; the outlined
/// variant has a white label and a border in the theme's outline at 70 %. Enabled exactly
/// when it has an action.
class FilledButton : public Pressable {
    Q_OBJECT
public:
    enum class Variant { filled, tonal, outlined };

    FilledButton(const QString& label, std::function<void()> onPressed, Variant variant = Variant::filled,
                 QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    Variant variant() const { return m_variant; }
    /// An 18-point icon before the label, in the label's colour (none by default).
    void setIcon(const UiIcon& icon);
    const UiIcon& icon() const { return m_icon; }

    QSize sizeHint() const override;

    /// The tonal variant's fill and label colours (from the current theme).
    static QColor tonalFill();
    static QColor tonalText();

protected:
    void paintContent(QPainter& painter) override;

private:
    static constexpr int kIconSize = 18;
    static constexpr int kIconGap = 8;

    Variant m_variant;
    UiIcon m_icon;
};

} // namespace corvane
