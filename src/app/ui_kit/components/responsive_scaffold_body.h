#pragma once

#include <QWidget>

namespace corvane {

/// A page body that never grows wider than `maxWidth` (860 in every use): the child gets all
/// the height and min(maxWidth, available width), centred across.
class ResponsiveScaffoldBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultMaxWidth = 860;

    explicit ResponsiveScaffoldBody(QWidget* child, int maxWidth = defaultMaxWidth, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    int maxWidth() const { return m_maxWidth; }
    /// Where the child goes in a body of `size`.
    QRect childGeometry(const QSize& size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child;
    int m_maxWidth;
};

} // namespace corvane
