#pragma once

#include "ui_kit/pressable.h"

#include <QScrollArea>
#include <QStringList>
#include <QVariantAnimation>
#include <functional>
#include <vector>

namespace corvane {

/// One pill of SegmentTabs.
class SegmentTab : public Pressable {
    Q_OBJECT
public:
    static constexpr int fillMs = 180;

    SegmentTab(const QString& label, bool selected, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    /// Animates the fill (180 ms, ease-out-cubic); the text changes at once.
    void setSelected(bool selected);
    /// The fill drawn now.
    QColor currentFill() const { return m_fill; }
    static QColor fillFor(bool selected);

    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    QFont labelFont() const;

    bool m_selected;
    QColor m_fill;
    QVariantAnimation m_fillAnimation;
};

/// A pill switcher between views of one subject. Tapping any tab, the selected one too, calls
/// `onChanged` with its index; the block does not move the selection itself: the screen sets
/// it with `setSelectedIndex`. An index outside the list selects nothing. The track scrolls
/// sideways when the tabs do not fit.
class SegmentTabs : public QScrollArea {
    Q_OBJECT
public:
    SegmentTabs(const QStringList& labels, int selectedIndex, std::function<void(int)> onChanged,
                QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    const std::vector<SegmentTab*>& tabs() const { return m_tabs; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    std::vector<SegmentTab*> m_tabs;
    int m_selected;
    std::function<void(int)> m_onChanged;
};

} // namespace corvane
