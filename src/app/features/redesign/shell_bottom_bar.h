#pragma once

#include "features/redesign/shell_glyphs.h"
#include "ui_kit/pressable.h"

#include <QList>
#include <QSequentialAnimationGroup>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace corvane {

/// One item of the shell's bottom bar.
struct BottomItem {
    QString id;     ///< tab or overlay name handed to the shell's tab switch
    QString label;  ///< also the accessibility label
    ShellGlyph icon = ShellGlyph::home;
    bool highlighted = false;

    bool operator==(const BottomItem&) const = default;
};

/// The six items, left to right: Home, Activity, Swap, Discover, Insights, Settings.
const QList<BottomItem>& shellBottomItems();

/// One item: an icon box, the label and the selection indicator, scaled by a spring when
/// tapped. One accessible button with the label, selected while its tab is.
class BottomBarTabItem : public Pressable {
    Q_OBJECT
public:
    static constexpr qreal kPressedScale = 0.82;
    static constexpr int kSelectionMs = 200;
    static constexpr int kPressDownMs = 60;
    static constexpr int kPressUpMs = 220;
    static constexpr int kTopPadding = 8;
    static constexpr int kIconBox = 36;

    BottomBarTabItem(BottomItem item, std::function<void()> onTap, QWidget* parent = nullptr);

    const BottomItem& item() const { return m_item; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    /// The accent and idle colours of this item.
    QColor accentColor() const;
    QColor idleColor() const;
    /// The column's scale now (1 at rest, 0.82 at the bottom of the press).
    qreal springScale() const { return scaleForSpringValue(m_springValue); }
    /// The scale for a spring controller value: 0 gives 0.82, 1 gives 1.0, elastic between.
    static qreal scaleForSpringValue(qreal value);
    bool isSpringRunning() const { return m_press.state() == QAbstractAnimation::Running; }
    /// Where the selection's look stands: 0 unselected, 1 selected.
    qreal selectionProgress() const { return m_selection; }
    /// The icon box in this item's coordinates (at rest).
    QRectF iconBoxRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    void handleTap();
    void setSpringValue(qreal value);
    int labelHeight() const;

    BottomItem m_item;
    std::function<void()> m_onTap;
    bool m_selected = false;
    qreal m_selection = 0;
    qreal m_springValue = 1.0;
    QVariantAnimation m_selectionAnim;
    QSequentialAnimationGroup m_press;
    QVariantAnimation* m_pressDown = nullptr;
    QVariantAnimation* m_pressUp = nullptr;
};

/// The row of the six items on the surface colour, under a one-pixel line.
class ShellBottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBottomMargin = 8;
    static constexpr QRgb kBorderColor = 0xFF2E4268;

    ShellBottomBar(std::function<void(const QString& id)> onSelect, QWidget* parent = nullptr);

    /// Selects the item whose id equals `activeTab` (none for other names).
    void setActiveTab(const QString& activeTab);
    const QString& activeTab() const { return m_activeTab; }
    BottomBarTabItem* item(const QString& id) const;
    const QList<BottomBarTabItem*>& items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const QString&)> m_onSelect;
    QList<BottomBarTabItem*> m_items;
    QString m_activeTab;
};

} // namespace corvane
