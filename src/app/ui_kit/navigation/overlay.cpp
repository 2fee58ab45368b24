/*
 * Lays a dimmed, modal layer over its host with one content widget on it. open and close run an
 * animation through setProgress, and that single value from 0 to 1 drives the scrim's alpha, the
 * sheet's position and the dialog's opacity. The result is separate from the picture: close sends
 * it before the exit animation starts, and complete lets only the first one through. After the
 * exit the overlay hides and deletes itself.
 */
#include "ui_kit/navigation/overlay.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace corvane {

Overlay::Options Overlay::defaults(Kind kind)
{
    // Fields not assigned here keep their initialisers. An Options built by hand has zero
    // durations, which open and close treat as no animation.
    Options o;
    if (kind == Kind::sheet) {
        o.maxWidth = 640;
        o.enterMs = 250;
        o.exitMs = 200;
    } else {
        o.maxWidth = 560;
        o.enterMs = 150;
        o.exitMs = 150;
    }
    return o;
}

Overlay::Overlay(Kind kind, QWidget* content, const Options& options, QWidget* host)
    : QWidget(host), m_kind(kind), m_content(content), m_options(options)
{
    m_content->setParent(this);
    // Lets the overlay hold focus itself when its content cannot, so that Escape still reaches
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toReal()); });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // The same animation serves entry and exit, and m_closing tells which one has ended.
        if (m_closing) {
            hide();
            deleteLater();
        } else if (m_content->graphicsEffect()) {
            m_content->setGraphicsEffect(nullptr);
        }
    });
    hide();
}

// Gives null to whoever waits on completed when the overlay is destroyed without close; after a
// close it does nothing.
Overlay::~Overlay() { complete(QVariant()); }

void Overlay::open(bool animate)
{
    m_animate = animate;
    // Remembered before the overlay takes focus, so close can hand it back.
    m_previousFocus = QApplication::focusWidget();
    if (parentWidget()) setGeometry(parentWidget()->rect());
    show();
    raise();
    m_content->show();
    // Content that has already chosen its focus widget, such as a first input field, keeps it.
    if (!m_content->focusWidget() && !m_content->hasFocus()) {
        if (m_content->focusPolicy() != Qt::NoFocus) m_content->setFocus(Qt::PopupFocusReason);
        else setFocus(Qt::PopupFocusReason);
    }
    if (animate && m_options.enterMs > 0) {
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(1.0);
        m_animation.setDuration(m_options.enterMs);
        // Applied before the start so that the first paint shows the beginning, not the finished
        // state.
        setProgress(0);
        m_animation.start();
    } else {
        setProgress(1);
    }
}

void Overlay::close(const QVariant& result)
{
    if (m_closing) return;
    // Set before complete, so a handler of completed that calls close again returns at once and
    // the first result stands.
    m_closing = true;
    complete(result);
    if (m_previousFocus && m_previousFocus->isVisible()) m_previousFocus->setFocus(Qt::PopupFocusReason);
    const bool animate = m_animate && isVisible() && m_options.exitMs > 0 && m_progress > 0;
    m_animation.stop();
    if (animate) {
        m_animation.setEasingCurve(QEasingCurve::InCubic);
        m_animation.setStartValue(m_progress);
        m_animation.setEndValue(0.0);
        // An entry cut short goes back from where it is, in proportionate time: at progress 0.5 an
        // exit of 200 ms takes 100 ms. The minimum of 1 keeps a tiny progress from rounding to a
        // zero duration.
        m_animation.setDuration(std::max(1, qRound(m_options.exitMs * m_progress)));
        m_animation.start();
    } else {
        hide();
        deleteLater();
    }
}

Overlay* Overlay::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* o = qobject_cast<Overlay*>(const_cast<QWidget*>(w))) return o;
    }
    return nullptr;
}

void Overlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor scrim = m_options.scrim;
    // The default scrim alpha of 138 is about 0.54, so at half progress it is painted at about
    // 0.27.
    scrim.setAlphaF(static_cast<float>(scrim.alphaF() * m_progress));
    p.fillRect(rect(), scrim);
}

void Overlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void Overlay::mousePressEvent(QMouseEvent* event)
{
    // A press the content left unhandled (the margin of a row, the blank beside a check box's
    // label) propagates here too; only a press outside the content is a tap on the scrim.
    const bool onContent = m_content && m_content->isVisible() && m_content->geometry().contains(event->position().toPoint());
    if (!onContent && m_options.dismissible && !m_closing) close();
    // Accepted in every case, so a press does not travel on to the host.
    event->accept();
}

void Overlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // A non-dismissible overlay still swallows Escape, as the accept is outside the condition.
        if (m_options.dismissible) close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Overlay::focusNextPrevChild(bool next)
{
    // Keyboard focus stays inside the modal content.
    QWidget* start = QApplication::focusWidget();
    QWidget* w = start;
    // Walks the window's focus chain until it finds a usable widget inside the content. It ends on
    // coming back to the start, and the guard bounds the walk. True is returned even when none is
    // found, which keeps Qt from moving focus elsewhere.
    for (int guard = 0; guard < 512 && w; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == start) break;
        if (w && m_content->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

void Overlay::layoutContent()
{
    const QRect area = rect();
    const int maxW = m_options.maxWidth > 0 ? std::min(m_options.maxWidth, area.width()) : area.width();
    const int maxH = std::max(0, qRound(area.height() * m_options.maxHeightFraction));
    int w = maxW;
    if (m_kind == Kind::dialog) {
        // With maxWidth 560 in a window 720 wide, a hint of 200 is widened to 280 and a hint of
        // 600 is cut to 512.
        w = std::min(maxW - 48, std::max(m_content->sizeHint().width(), 280));
        w = std::max(0, std::min(w, area.width() - 48));
    }
    // Needs the final width, because wrapped text changes its height with it.
    int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : m_content->sizeHint().height();
    h = std::clamp(h, 0, m_kind == Kind::dialog ? std::min(maxH, area.height() - 48) : maxH);
    const int x = area.x() + (area.width() - w) / 2;
    if (m_kind == Kind::sheet) {
        // QRect::bottom() is the last row inside, hence the + 1. In an area 560 high, a sheet of
        // 300 starts at y 560, out of sight, is at 410 at half progress and rests at 260.
        const int y = area.bottom() + 1 - qRound(h * m_progress);
        m_content->setGeometry(x, y, w, h);
    } else {
        m_content->setGeometry(x, area.y() + (area.height() - h) / 2, w, h);
    }
}

void Overlay::setProgress(qreal progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    if (m_kind == Kind::dialog) {
        // The opacity effect exists only below full progress. Setting a null effect deletes the
        // old one, so the exit creates a new one.
        if (m_progress < 1.0) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_content->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(m_content);
                m_content->setGraphicsEffect(effect);
            }
            effect->setOpacity(m_progress);
        } else if (m_content->graphicsEffect()) {
            m_content->setGraphicsEffect(nullptr);
        }
    }
    layoutContent();
    update();
}

void Overlay::complete(const QVariant& result)
{
    if (m_completed) return;
    // Flag and result are stored before the signal, so a handler that reads isCompleted() or
    // result() sees the final values.
    m_completed = true;
    m_result = result;
    Q_EMIT completed(result);
}

} // namespace corvane
