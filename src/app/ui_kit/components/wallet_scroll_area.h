#pragma once

#include <QScrollArea>
#include <QScrollBar>

namespace corvane {

/// The scroll bar of every scrolling block: a thin rounded thumb in the muted grey-blue on a
/// clear track, brighter while hovered or dragged, without arrow buttons. Its look is its
/// own style sheet, so it does not follow the stock style's button colours.
class WalletScrollBar : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int thickness = 8;

    explicit WalletScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    /// The thumb colours: at rest, and hovered or pressed.
    static QColor thumbColor();
    static QColor activeThumbColor();

    /// The style sheet that gives a bar of `orientation` this look.
    static QString styleSheetFor(Qt::Orientation orientation);
    /// Whether `bar` is drawn in this look (a WalletScrollBar, or a bar given its sheet).
    static bool isThemed(const QScrollBar* bar);
    /// Gives every scroll bar of the application this look from its first showing on,
    /// including those of text fields, lists and scroll areas that blocks make themselves.
    /// Once per application; the bars keep their objects and connections.
    static void themeEveryBar();
};

/// The scrolling body of a page: no frame, content as wide as the view (no horizontal
/// scrolling), a clear view and content so that the page tint (WalletAppBackground) shows
/// through behind the content, and a WalletScrollBar laid over the view's trailing edge
/// while the content overflows.
///
/// The bar floats over the content (which keeps 16 units of margin there) instead of taking
/// width from it: a bar that takes width makes the area try several content widths on every
/// change of a long list, each one a full text layout of every row.
class WalletScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit WalletScrollArea(QWidget* parent = nullptr);

    /// The bar shown over the view (verticalScrollBar() is the area's own, hidden one; both
    /// move together).
    WalletScrollBar* scrollBar() const { return m_bar; }

    /// Puts `content` in the area (the area takes it). Use this, not QScrollArea::setWidget,
    /// which makes the content paint an opaque background over the tint.
    void setContent(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBar();

    WalletScrollBar* m_bar;
};

} // namespace corvane
