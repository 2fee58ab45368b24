#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

namespace corvane {

/// The drag of a bottom sheet whose height is a share (its extent) of the height it is shown
/// in. A vertical drag on the sheet's list first moves the sheet and then scrolls the list
/// (upwards: grow, then scroll; downwards: scroll back to the top, then shrink). The sheet
/// keeps its bottom edge while its extent changes.
class SheetExtentDrag : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qreal initial = 0.5;
        qreal min = 0.25;
        qreal max = 0.9;
    };
    /// Shown alone (outside a host) the extent is a share of a window's usual content height.
    static constexpr int kStandaloneHeight = 780;

    /// Drags `sheet` by presses on `list`'s viewport. Both must outlive this object (make it
    /// the sheet's child).
    SheetExtentDrag(QWidget* sheet, QAbstractScrollArea* list, Limits limits);

    const Limits& limits() const { return m_limits; }
    qreal extent() const { return m_extent; }
    /// Moves the sheet to `extent` (clamped), keeping its bottom edge where it is.
    void setExtent(qreal extent);
    /// The height the extent is a share of: the sheet's parent's, or kStandaloneHeight.
    int availableHeight() const;
    /// The sheet's height at the current extent.
    int sheetHeight() const;
    /// What a vertical drag of `dy` pixels (down positive) does, as the class comment says.
    void dragBy(qreal dy);

Q_SIGNALS:
    void extentChanged(qreal extent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_sheet;
    QPointer<QAbstractScrollArea> m_list;
    Limits m_limits;
    qreal m_extent;
    bool m_dragging = false;
    qreal m_lastDragY = 0;
};

} // namespace corvane
