/*
 * Draws an amber offline notice and lays it over a page, sliding and fading it in and out. Whether
 * it shows follows from two flags, offline and dismissed; each change of them goes through
 * apply(), which sets the announcement, the mouse handling and the two animation targets. The
 * animations report back through setSlide and setOpacity, which store the current value and move
 * or fade the notice. Because the current values are stored, a change in the middle of a movement
 * continues from where the notice is.
 */
#include "widgets/offline_banner_overlay.h"

#include "state/network_status_provider.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/banner_painting.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <cmath>
#include <mutex>

namespace corvane {

namespace {

constexpr QRgb amber = 0xFFF5A623;
constexpr qreal padLeft = 14;
constexpr qreal padRight = 6;
constexpr qreal padV = 8;
constexpr qreal iconSize = 18;
constexpr qreal gap = 10;
constexpr int closeSide = 32;
constexpr qreal hiddenShift = 1.2;

// The notice is a live region: a notification element, so its name is read out when it
// changes.
QAccessibleInterface* offlineNoticeFactory(const QString& className, QObject* object)
{
    // Returning null for other classes leaves them to Qt's other accessibility factories.
    if (className != QLatin1String("corvane::OfflineNotice")) return nullptr;
    auto* notice = qobject_cast<OfflineNotice*>(object);
    return notice ? new QAccessibleWidget(notice, QAccessible::Notification) : nullptr;
}

} // namespace

OfflineNotice::OfflineNotice(QWidget* parent)
    : QWidget(parent),
      m_close(new BannerIconButton(BannerGlyph::close, QColor::fromRgba(amber), 18, closeSide,
                                   QStringLiteral("Dismiss offline notification"), this))
{
    static std::once_flag factoryOnce;
    std::call_once(factoryOnce, [] { QAccessible::installFactory(offlineNoticeFactory); });
}

QString OfflineNotice::messageText()
{
    return QStringLiteral("Offline \u2014 showing last known data until connection returns.");
}

void OfflineNotice::setAnnounced(bool announced)
{
    const QString name = announced ? messageText() : QString();
    // apply() may run again without a change of state; stopping here keeps the same message from
    // being announced twice. The name is set before the alert is sent, so a screen reader that
    // asks for it on the alert finds the message.
    if (accessibleName() == name) return;
    setAccessibleName(name);
    if (announced) {
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

QFont OfflineNotice::textFont() const { return Theme::current().font(TextStyle{13, 700}); }

qreal OfflineNotice::textWidthFor(int width) const
{
    // At the full width of 680 the text gets 680 - 14 - 18 - 10 - 10 - 32 - 6 = 590. The lower
    // bound of 1 keeps the width usable for text measuring when the notice is narrower than its
    // fixed parts.
    return std::max<qreal>(1, width - padLeft - iconSize - gap - gap - closeSide - padRight);
}

QRectF OfflineNotice::iconRect() const
{
    return QRectF(padLeft, (height() - iconSize) / 2.0, iconSize, iconSize);
}

QRectF OfflineNotice::textRect() const
{
    const qreal w = textWidthFor(width());
    const qreal h = clampedTextHeight(messageText(), textFont(), w, 0);
    return QRectF(padLeft + iconSize + gap, (height() - h) / 2.0, w, h);
}

int OfflineNotice::heightForWidth(int width) const
{
    const int text = clampedTextHeight(messageText(), textFont(), textWidthFor(width), 0);
    // The close button with 4 above and below sets the least height, 40. A text 17 high needs only
    // 17 + 16 = 33 and gets 40; one 34 high gets 50.
    return static_cast<int>(std::ceil(std::max<qreal>(text + 2 * padV, closeSide + 2 * 4)));
}

QSize OfflineNotice::sizeHint() const { return {maxWidth, heightForWidth(maxWidth)}; }

void OfflineNotice::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_close->move(static_cast<int>(width() - padRight - closeSide), (height() - closeSide) / 2);
}

void OfflineNotice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor accent = QColor::fromRgba(amber);
    // Over whatever page is below: a near-opaque dark base keeps the text readable, with the
    // light amber tint on top.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The base is filled without a pen, so the border is drawn once, with the tint.
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(WalletUiColors::pageBackground, 0.92));
    p.drawRoundedRect(box, 12, 12);
    p.setPen(QPen(WalletUiColors::at(accent, 0.45), 1));
    p.setBrush(WalletUiColors::at(accent, 0.14));
    p.drawRoundedRect(box, 12, 12);
    paintBannerGlyph(p, BannerGlyph::wifiOff, iconRect(), accent);
    paintClampedText(p, textRect(), messageText(), textFont(), accent, 0);
}

OfflineBannerOverlay::OfflineBannerOverlay(QWidget* child, bool offline, QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_notice(new OfflineNotice(this)),
      m_effect(new QGraphicsOpacityEffect(m_notice)),
      m_offline(offline)
{
    if (m_child) m_child->setParent(this);
    m_notice->setGraphicsEffect(m_effect);
    connect(m_notice->closeButton(), &Pressable::tapped, this, &OfflineBannerOverlay::dismiss);
    // The starting state is drawn as it is; only later changes move.
    const bool shown = isNoticeShown();
    m_slide = shown ? 0.0 : 1.0;
    m_opacity = shown ? 1.0 : 0.0;
    m_effect->setOpacity(m_opacity);
    m_notice->setAnnounced(shown);
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    m_notice->closeButton()->setVisible(shown);

    m_slideAnimation.setEasingCurve(QEasingCurve::Linear);
    m_fadeAnimation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_slideAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setSlide(v.toReal()); });
    connect(&m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOpacity(v.toReal()); });
    // The child was given this parent after the notice was created and so lies above it in the
    // stacking order; raising the notice puts it back on top.
    m_notice->raise();
}

void OfflineBannerOverlay::listenTo(NetworkStatusProvider* status)
{
    // Drops the former provider's connections first, so that only one provider drives the flag. A
    // null status ends the following and leaves the last offline state as it is.
    if (m_status) disconnect(m_status, nullptr, this, nullptr);
    m_status = status;
    if (!status) return;
    connect(status, &NetworkStatusProvider::changed, this, [this] {
        if (m_status) setOffline(m_status->isOffline());
    });
    setOffline(status->isOffline());
}

void OfflineBannerOverlay::setOffline(bool offline)
{
    // Only the start of a new offline period brings back a dismissed notice.
    if (!m_offline && offline) m_dismissed = false;
    m_offline = offline;
    apply();
}

void OfflineBannerOverlay::setAnimationDurations(int slideMs, int fadeMs)
{
    // Read by the next apply(); an animation already running keeps its duration. Zero or less
    // makes the notice jump to its target without animating.
    m_slideMs = slideMs;
    m_fadeMs = fadeMs;
}

void OfflineBannerOverlay::dismiss()
{
    if (m_dismissed) return;
    m_dismissed = true;
    apply();
}

void OfflineBannerOverlay::apply()
{
    const bool shown = isNoticeShown();
    m_notice->setAnnounced(shown);
    // Hidden, its last sliver may still overlap the top of the page: clicks go through it.
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // The close button leaves the focus chain and the accessibility tree once the notice has
    // faded out, not before (it would vanish from a notice still on screen).
    if (shown) m_notice->closeButton()->show();
    const qreal slideTarget = shown ? 0.0 : 1.0;
    const qreal opacityTarget = shown ? 1.0 : 0.0;
    // Starts from the present value, not from the opposite end: a notice hidden again at slide 0.4
    // moves from 0.4 to 1, and takes the full duration for the shorter way. Stopping first matters
    // even when the target is already reached or is set at once, since a running animation would
    // go on writing its own values.
    const auto animateTo = [](QVariantAnimation& animation, qreal from, qreal to, int ms, auto set) {
        animation.stop();
        // qFuzzyCompare works relative to the size of its arguments and is of no use near 0, so
        // both sides are moved up by 1.
        if (qFuzzyCompare(from + 1, to + 1)) return;
        if (ms <= 0) {
            set(to);
            return;
        }
        animation.setStartValue(from);
        animation.setEndValue(to);
        animation.setDuration(ms);
        animation.start();
    };
    animateTo(m_slideAnimation, m_slide, slideTarget, m_slideMs, [this](qreal v) { setSlide(v); });
    animateTo(m_fadeAnimation, m_opacity, opacityTarget, m_fadeMs, [this](qreal v) { setOpacity(v); });
}

void OfflineBannerOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_child) m_child->setGeometry(rect());
    place();
}

void OfflineBannerOverlay::place()
{
    // An overlay 1000 wide gives the notice its greatest width of 680 at x 160; one 500 wide gives
    // it 500 - 24 = 476 at x 12.
    const int w = std::max(0, std::min(OfflineNotice::maxWidth, width() - 2 * edgeMargin));
    const int h = m_notice->heightForWidth(w);
    const int x = (width() - w) / 2;
    // For a notice 40 high, slide 0 gives y 12 and slide 1 gives 12 - 48 = -36, which leaves its
    // last 4 rows inside the overlay. The height is worked out anew for each step, so the shift
    // also fits after the text has wrapped differently.
    const int y = edgeMargin - static_cast<int>(std::lround(hiddenShift * h * m_slide));
    m_notice->setGeometry(x, y, w, h);
}

void OfflineBannerOverlay::setSlide(qreal value)
{
    m_slide = value;
    place();
}

void OfflineBannerOverlay::setOpacity(qreal value)
{
    m_opacity = value;
    m_effect->setOpacity(value);
    // Opacity 0 is also the first value of a fade-in, so the notice's state is checked too;
    // otherwise the button that apply() has just shown would be hidden again.
    if (value <= 0 && !isNoticeShown()) m_notice->closeButton()->hide();
}

} // namespace corvane
