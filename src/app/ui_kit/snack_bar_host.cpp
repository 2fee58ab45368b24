#include "ui_kit/snack_bar_host.h"

#include "ui_kit/theme.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>

namespace corvane {

namespace {
constexpr int marginSide = 16;
constexpr int marginBottom = 20;
constexpr int padH = 14;
constexpr int padV = 12;
constexpr int iconSize = 18;
constexpr int iconGap = 10;
constexpr int slideDistance = 12;
constexpr int actionGap = 8;
constexpr int actionPadH = 8;
constexpr int actionMinHeight = 28;

/// The action of a notice: its label in the action's colour, no box of its own.
class SnackBarActionButton : public QAbstractButton {
public:
    SnackBarActionButton(const SnackBarAction& action, QWidget* parent) : QAbstractButton(parent), m_color(action.color)
    {
        setText(action.label);
        setAccessibleName(action.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFont(Theme::current().font(TextStyle{13, 600}));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text()) + 2 * actionPadH, std::max(actionMinHeight, fm.height() + 8)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse()) {
            QColor wash = m_color;
            wash.setAlphaF(isDown() ? 0.18f : 0.10f);
            p.setPen(Qt::NoPen);
            p.setBrush(wash);
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        p.setPen(m_color);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
};
} // namespace

SnackBarView::SnackBarView(const SnackBarSpec& spec, QWidget* parent)
    : QWidget(parent), m_spec(spec), m_label(new QLabel(spec.message, this))
{
    if (!isInteractive()) setAttribute(Qt::WA_TransparentForMouseEvents);
    const AppTheme& theme = Theme::current();
    TextStyle style{13, spec.messageWeight};
    m_label->setFont(theme.font(style));
    m_label->setWordWrap(true);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, spec.messageColor.value_or(QColor(Qt::white)));
    m_label->setPalette(pal);
    m_label->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padH + iconSize + iconGap, padV, padH, padV);
    row->setSpacing(actionGap);
    row->addWidget(m_label, 1);
    if (spec.action) {
        m_action = new SnackBarActionButton(*spec.action, this);
        row->addWidget(m_action, 0, Qt::AlignVCenter);
        connect(m_action, &QAbstractButton::clicked, this, &SnackBarView::actionPressed);
    }
    setAccessibleName(spec.message);
}

int SnackBarView::actionWidth() const { return m_action ? m_action->sizeHint().width() + actionGap : 0; }

int SnackBarView::heightForWidth(int width) const
{
    const int labelWidth = std::max(1, width - 2 * padH - iconSize - iconGap - actionWidth());
    const int actionHeight = m_action ? m_action->sizeHint().height() : 0;
    return std::max({iconSize, actionHeight, m_label->heightForWidth(labelWidth)}) + 2 * padV;
}

QSize SnackBarView::sizeHint() const
{
    const QSize label = m_label->sizeHint();
    const int actionHeight = m_action ? m_action->sizeHint().height() : 0;
    return {label.width() + 2 * padH + iconSize + iconGap + actionWidth(),
            std::max({iconSize, actionHeight, label.height()}) + 2 * padV};
}

void SnackBarView::mousePressEvent(QMouseEvent* event)
{
    // A press on the notice outside its action dismisses it, as a swipe would.
    if (isInteractive()) {
        event->accept();
        Q_EMIT dismissRequested();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SnackBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_spec.borderColor.value_or(QColor(255, 255, 255, 26)), 1));
    p.setBrush(m_spec.background);
    p.drawRoundedRect(box, 12, 12);
    // The icon sits level with the first line of the message.
    const int lineHeight = m_label->fontMetrics().height();
    // The label centres its text when the action makes the row taller than the text.
    const int textHeight = m_label->heightForWidth(m_label->width());
    const qreal textTop = m_label->y() + std::max(0, m_label->height() - textHeight) / 2.0;
    const QRectF iconRect(padH, textTop + (lineHeight - iconSize) / 2.0, iconSize, iconSize);
    m_spec.icon.paint(p, iconRect, m_spec.accent);
}

SnackBarHost::SnackBarHost(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_dismissTimer.setSingleShot(true);
    connect(&m_dismissTimer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toReal()); });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_leaving) finishExit();
        else if (m_current && !m_current->spec().persistent) m_dismissTimer.start();
    });
}

void SnackBarHost::setTransitionDurations(int enterMs, int exitMs)
{
    m_enterMs = enterMs;
    m_exitMs = exitMs;
}

void SnackBarHost::enqueue(const SnackBarSpec& spec)
{
    m_queue.push_back(spec);
    if (!m_current) showNext();
}

void SnackBarHost::hideCurrent()
{
    if (!m_current || m_leaving) return;
    m_dismissTimer.stop();
    m_leaving = true;
    updateInputRegion();
    m_animation.stop();
    if (m_animationsEnabled && m_exitMs > 0 && isVisible()) {
        m_animation.setEasingCurve(QEasingCurve::InCubic);
        m_animation.setStartValue(m_progress);
        m_animation.setEndValue(0.0);
        m_animation.setDuration(m_exitMs);
        m_animation.start();
    } else {
        finishExit();
    }
}

void SnackBarHost::clear()
{
    m_queue.clear();
    hideCurrent();
}

void SnackBarHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void SnackBarHost::showNext()
{
    if (m_current || m_queue.empty()) return;
    const SnackBarSpec spec = m_queue.front();
    m_queue.pop_front();
    m_current = new SnackBarView(spec, this);
    m_leaving = false;
    SnackBarView* view = m_current;
    connect(view, &SnackBarView::dismissRequested, this, [this, view] {
        if (m_current == view) hideCurrent();
    });
    connect(view, &SnackBarView::actionPressed, this, [this, view] {
        if (m_current != view || m_leaving) return;
        // Copied first: the notice goes while the action runs.
        const std::function<void()> run = view->spec().action ? view->spec().action->onPressed : std::function<void()>{};
        hideCurrent();
        if (run) run();
    });
    m_current->show();
    updateInputRegion();
    Q_EMIT shown(spec.message);
    if (m_animationsEnabled && m_enterMs > 0 && isVisible()) {
        m_animation.setEasingCurve(QEasingCurve::OutCubic);
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(1.0);
        m_animation.setDuration(m_enterMs);
        setProgress(0);
        m_animation.start();
    } else {
        setProgress(1);
        // Its time on screen starts once it is fully in.
        m_dismissTimer.setInterval(spec.duration);
        if (!spec.persistent) m_dismissTimer.start();
        return;
    }
    m_dismissTimer.setInterval(spec.duration);
}

void SnackBarHost::updateInputRegion()
{
    // Transparent to the pointer except over an interactive notice that is not leaving.
    const bool takesInput = m_current && m_current->isInteractive() && !m_leaving;
    if (!takesInput) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        clearMask();
        return;
    }
    setMask(QRegion(m_current->geometry()));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void SnackBarHost::place()
{
    if (!m_current) return;
    const int w = std::max(0, width() - 2 * marginSide);
    const int h = m_current->heightForWidth(w);
    const int y = height() - marginBottom - h + qRound((1.0 - m_progress) * slideDistance);
    m_current->setGeometry(marginSide, y, w, h);
    updateInputRegion();
}

void SnackBarHost::setProgress(qreal progress)
{
    m_progress = progress;
    if (!m_current) return;
    if (progress < 1.0) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_current->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_current);
            m_current->setGraphicsEffect(effect);
        }
        effect->setOpacity(progress);
    } else if (m_current->graphicsEffect()) {
        m_current->setGraphicsEffect(nullptr);
    }
    place();
}

void SnackBarHost::finishExit()
{
    const QString message = m_current ? m_current->message() : QString();
    if (m_current) {
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = nullptr;
    m_leaving = false;
    m_progress = 0;
    updateInputRegion();
    Q_EMIT dismissed(message);
    showNext();
}

} // namespace corvane
