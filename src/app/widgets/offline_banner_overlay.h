#pragma once

#include "ui_kit/pressable.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace corvane {

class NetworkStatusProvider;

/// The offline notice itself: a wifi-off icon, the message and a close button in a light
/// amber box. Assistive technologies see a live region (a notification) whose name is the
/// message while the notice shows and empty while it is hidden, plus the close button.
class OfflineNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 680;

    explicit OfflineNotice(QWidget* parent = nullptr);

    static QString messageText();
    Pressable* closeButton() const { return m_close; }
    /// Names the live region: the message, or empty.
    void setAnnounced(bool announced);

    QRectF iconRect() const;
    QRectF textRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont textFont() const;
    qreal textWidthFor(int width) const;

    Pressable* m_close;
};

/// Lays a dismissible offline notice over `child`, which fills the overlay. The notice shows
/// while `offline` is set and the user has not dismissed it; a dismissal lasts until the
/// next offline period (offline going from false to true). Showing and hiding slide the
/// notice up by 1.2 times its height (220 ms) and fade it (180 ms), both linear.
class OfflineBannerOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultSlideMs = 220;
    static constexpr int defaultFadeMs = 180;
    /// Space around the notice at the top, left and right.
    static constexpr int edgeMargin = 12;

    OfflineBannerOverlay(QWidget* child, bool offline, QWidget* parent = nullptr);

    /// Follows `status`: takes its offline flag now and on every notification.
    void listenTo(NetworkStatusProvider* status);

    /// New parameters: a false → true change clears a dismissal; nothing else does.
    void setOffline(bool offline);
    bool isOffline() const { return m_offline; }
    bool isDismissed() const { return m_dismissed; }
    /// Whether the notice is (or is moving to being) shown.
    bool isNoticeShown() const { return m_offline && !m_dismissed; }

    QWidget* child() const { return m_child; }
    OfflineNotice* notice() const { return m_notice; }
    /// 0 in place, 1 shifted fully up; and the notice's opacity.
    qreal slideFraction() const { return m_slide; }
    qreal noticeOpacity() const { return m_opacity; }

    void setAnimationDurations(int slideMs, int fadeMs);
    int slideDuration() const { return m_slideMs; }
    int fadeDuration() const { return m_fadeMs; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void dismiss();
    void apply();
    void place();
    void setSlide(qreal value);
    void setOpacity(qreal value);

    QWidget* m_child;
    OfflineNotice* m_notice;
    QGraphicsOpacityEffect* m_effect;
    QPointer<NetworkStatusProvider> m_status;
    bool m_offline;
    bool m_dismissed = false;
    qreal m_slide;
    qreal m_opacity;
    int m_slideMs = defaultSlideMs;
    int m_fadeMs = defaultFadeMs;
    QVariantAnimation m_slideAnimation;
    QVariantAnimation m_fadeAnimation;
};

} // namespace corvane
