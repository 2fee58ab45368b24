#pragma once

#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

/// A modal layer of the overlay host: a scrim over the whole window with a sheet (at the
/// bottom, sliding up) or a dialog (centred, fading in) on it. It completes once, like a
/// route: with the result given to `close`, or null when dismissed or destroyed.
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind { sheet, dialog };

    struct Options {
        /// A tap on the scrim or Escape closes it (with a null result).
        bool dismissible = true;
        /// Widest content; the window width when smaller.
        int maxWidth = 0;
        /// Tallest content, as a fraction of the window height.
        qreal maxHeightFraction = 0.9;
        int enterMs = 0;
        int exitMs = 0;
        QColor scrim = QColor(0, 0, 0, 138);
    };
    /// The usual settings of each kind (sheet: 640 wide at most, 250 ms in, 200 ms out;
    /// dialog: 560 wide at most, 150 ms each way).
    static Options defaults(Kind kind);

    Overlay(Kind kind, QWidget* content, const Options& options, QWidget* host);
    ~Overlay() override;

    Kind kind() const { return m_kind; }
    QWidget* content() const { return m_content; }
    bool isDismissible() const { return m_options.dismissible; }
    bool isCompleted() const { return m_completed; }
    QVariant result() const { return m_result; }
    bool isClosing() const { return m_closing; }

    /// Completes with `result` at once and animates out; the overlay deletes itself after.
    void close(const QVariant& result = {});
    /// Shows it (animated when `animate`).
    void open(bool animate);

    /// The overlay that holds `widget`, or null.
    static Overlay* of(const QWidget* widget);

Q_SIGNALS:
    void completed(const QVariant& result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void layoutContent();
    void setProgress(qreal progress);
    void complete(const QVariant& result);

    Kind m_kind;
    QWidget* m_content;
    Options m_options;
    qreal m_progress = 0;
    bool m_completed = false;
    bool m_closing = false;
    bool m_animate = false;
    QVariant m_result;
    QPointer<QWidget> m_previousFocus;
    QVariantAnimation m_animation;
};

} // namespace corvane
