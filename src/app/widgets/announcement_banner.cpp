#include "widgets/announcement_banner.h"

#include "platform/preferences_store.h"
#include "ui_kit/theme.h"
#include "utils/launch_url_helper.h"
#include "utils/logger.h"
#include "widgets/banner_painting.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QUrl>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb amber = 0xFFF5A623;
constexpr qreal padH = 16;
constexpr qreal padV = 10;
constexpr qreal megaphoneSize = 20;
constexpr qreal gap = 12;
constexpr qreal linkIconSize = 16;
constexpr qreal linkGap = 8;
constexpr int closeSide = 28;
constexpr int messageLines = 2;

std::optional<QString> present(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace

AnnouncementStrip::AnnouncementStrip(QWidget* parent)
    : Pressable(parent),
      m_close(new BannerIconButton(BannerGlyph::close, contentColor(), 18, closeSide,
                                   QStringLiteral("Dismiss announcement"), this))
{
    setInkRadius(0);
    setInkColors(QColor(0, 0, 0, 26), QColor(0, 0, 0, 10));
    setInteractive(false);
}

QColor AnnouncementStrip::fillColor()
{
    QColor c = QColor::fromRgba(amber);
    c.setAlpha(230);
    return c;
}

QColor AnnouncementStrip::contentColor() { return QColor(0x14, 0x17, 0x1F); }

void AnnouncementStrip::setContent(const QString& message, bool hasLink)
{
    if (m_message == message && m_hasLink == hasLink) return;
    m_message = message;
    m_hasLink = hasLink;
    setAccessibleName(message);
    updateGeometry();
    update();
}

QFont AnnouncementStrip::messageFont() const { return Theme::current().font(TextStyle{13, 600}); }

qreal AnnouncementStrip::messageWidthFor(int width) const
{
    const qreal link = m_hasLink ? linkGap + linkIconSize : 0;
    return std::max<qreal>(1, width - padH - megaphoneSize - gap - link - linkGap - closeSide - padH / 2);
}

int AnnouncementStrip::heightForWidth(int width) const
{
    const int text = clampedTextHeight(m_message, messageFont(), messageWidthFor(width), messageLines);
    return static_cast<int>(std::ceil(std::max<qreal>(text, closeSide) + 2 * padV));
}

QSize AnnouncementStrip::sizeHint() const { return {480, heightForWidth(480)}; }

QRectF AnnouncementStrip::iconRect() const { return QRectF(padH, (height() - megaphoneSize) / 2.0, megaphoneSize, megaphoneSize); }

QRectF AnnouncementStrip::messageRect() const
{
    const qreal w = messageWidthFor(width());
    const qreal h = clampedTextHeight(m_message, messageFont(), w, messageLines);
    return QRectF(padH + megaphoneSize + gap, (height() - h) / 2.0, w, h);
}

QRectF AnnouncementStrip::linkIconRect() const
{
    if (!m_hasLink) return {};
    const QRectF text = messageRect();
    return QRectF(text.right() + linkGap, (height() - linkIconSize) / 2.0, linkIconSize, linkIconSize);
}

void AnnouncementStrip::resizeEvent(QResizeEvent* event)
{
    Pressable::resizeEvent(event);
    m_close->move(static_cast<int>(width() - padH / 2 - closeSide), (height() - closeSide) / 2);
}

void AnnouncementStrip::paintContent(QPainter& painter)
{
    painter.fillRect(rect(), fillColor());
    paintInk(painter, [this] {
        QPainterPath path;
        path.addRect(QRectF(rect()));
        return path;
    }());
    const QColor ink = contentColor();
    paintBannerGlyph(painter, BannerGlyph::megaphone, iconRect(), ink);
    paintClampedText(painter, messageRect(), m_message, messageFont(), ink, messageLines);
    if (m_hasLink) paintBannerGlyph(painter, BannerGlyph::openInNew, linkIconRect(), ink);
}

AnnouncementBanner::AnnouncementBanner(std::optional<QString> message, std::optional<QString> linkUrl,
                                       QWidget* parent)
    : QWidget(parent), m_message(present(message)), m_linkUrl(present(linkUrl)), m_strip(new AnnouncementStrip(this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_slide.setEasingCurve(QEasingCurve::Linear);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_controller = v.toReal();
        place();
    });
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        if (m_dismissing && m_controller <= 0) dismiss();
    });
    connect(m_strip->closeButton(), &Pressable::tapped, this, &AnnouncementBanner::dismiss);
    m_strip->setOnTap([this] { openUrl(); });
    loadDismissedState();
}

QString AnnouncementBanner::prefKey(const QString& message)
{
    quint32 hash = 2166136261u;
    for (const char byte : message.toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return QLatin1String(prefKeyPrefix) + QString::number(hash);
}

bool AnnouncementBanner::isShown() const { return m_loaded && !m_dismissed && m_message.has_value(); }

qreal AnnouncementBanner::slidePosition() const
{
    // The ends are exact, whatever the curve's arithmetic gives there.
    if (m_controller <= 0) return 0;
    if (m_controller >= 1) return 1;
    return bannerEaseOut().valueForProgress(m_controller);
}

void AnnouncementBanner::setParameters(std::optional<QString> message, std::optional<QString> linkUrl)
{
    message = present(message);
    linkUrl = present(linkUrl);
    m_linkUrl = linkUrl;
    if (message == m_message) {
        refresh();
        return;
    }
    if (m_dismissing && m_message) {
        // The user closed the old text while it was leaving: that dismissal still counts.
        try {
            PreferencesStore::instance().setBool(prefKey(*m_message), true);
        } catch (...) {
            Logger::error(QStringLiteral("Storing the announcement dismissal failed"), std::current_exception());
        }
    }
    m_slide.stop();
    m_dismissing = false;
    m_message = message;
    loadDismissedState();
}

void AnnouncementBanner::loadDismissedState()
{
    m_loaded = false;
    m_dismissed = false;
    m_controller = 0;
    if (m_message) {
        const bool stored = PreferencesStore::isInstalled() &&
                            PreferencesStore::instance().getBool(prefKey(*m_message)).value_or(false);
        m_dismissed = stored;
    }
    m_loaded = true;
    refresh();
    if (isShown()) runSlide(1);
}

void AnnouncementBanner::dismiss()
{
    if (!isShown()) return;
    if (!m_dismissing) {
        m_dismissing = true;
        if (m_controller > 0 && m_slideMs > 0) {
            runSlide(0);
            return;
        }
        m_controller = 0;
    }
    if (m_controller > 0) return; // still leaving
    // The slide-out has ended.
    try {
        PreferencesStore::instance().setBool(prefKey(*m_message), true);
    } catch (...) {
        // Hidden for this run all the same: the user asked for it.
        Logger::error(QStringLiteral("Storing the announcement dismissal failed"), std::current_exception());
    }
    m_dismissing = false;
    m_dismissed = true;
    refresh();
    Q_EMIT dismissedByUser();
}

void AnnouncementBanner::openUrl()
{
    if (!m_linkUrl) return;
    const QUrl url(*m_linkUrl, QUrl::StrictMode);
    if (!url.isValid()) return;
    // launchUrlSmart lets only web links through and answers false for anything refused;
    // neither case is shown to the user.
    [](QUrl target) -> QCoro::Task<void> { co_await launchUrlSmart(std::move(target)); }(url);
}

void AnnouncementBanner::runSlide(qreal to)
{
    m_slide.stop();
    if (m_slideMs <= 0) {
        m_controller = to;
        place();
        if (m_dismissing && to <= 0) dismiss();
        return;
    }
    // A reversal takes the share of the duration that is left to go.
    const int ms = std::max(1, static_cast<int>(std::lround(m_slideMs * std::abs(to - m_controller))));
    m_slide.setStartValue(m_controller);
    m_slide.setEndValue(to);
    m_slide.setDuration(ms);
    m_slide.start();
}

void AnnouncementBanner::refresh()
{
    m_strip->setContent(m_message.value_or(QString()), m_linkUrl.has_value());
    m_strip->setInteractive(m_linkUrl.has_value());
    m_strip->setVisible(isShown());
    updateGeometry();
    place();
    update();
}

int AnnouncementBanner::heightForWidth(int width) const { return isShown() ? m_strip->heightForWidth(width) : 0; }

QSize AnnouncementBanner::sizeHint() const
{
    if (!isShown()) return {0, 0};
    // Box layouts take a fixed-height item's hint as its greatest height, so the hint follows
    // the width the strip has been given.
    const int w = m_strip->sizeHint().width();
    return {w, m_strip->heightForWidth(testAttribute(Qt::WA_Resized) ? width() : w)};
}

QSize AnnouncementBanner::minimumSizeHint() const { return {0, 0}; }

void AnnouncementBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != width()) updateGeometry();
    place();
}

void AnnouncementBanner::place()
{
    const int h = m_strip->heightForWidth(width());
    const int y = -static_cast<int>(std::lround(h * (1.0 - slidePosition())));
    m_strip->setGeometry(0, y, width(), h);
}

} // namespace corvane
