#pragma once

#include "ui_kit/pressable.h"

#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

namespace corvane {

class BannerIconButton;

/// The amber strip itself: megaphone, message (two lines at most), the link icon when there
/// is a link, and the close button. It is a button only when there is a link.
class AnnouncementStrip : public Pressable {
    Q_OBJECT
public:
    explicit AnnouncementStrip(QWidget* parent = nullptr);

    void setContent(const QString& message, bool hasLink);
    QString message() const { return m_message; }
    bool showsLinkIcon() const { return m_hasLink; }
    BannerIconButton* closeButton() const { return m_close; }

    QRectF iconRect() const;
    QRectF messageRect() const;
    QRectF linkIconRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static QColor fillColor();
    static QColor contentColor();

protected:
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont messageFont() const;
    qreal messageWidthFor(int width) const;

    QString m_message;
    bool m_hasLink = false;
    BannerIconButton* m_close;
};

/// The operator's announcement at the top of the home screen. It slides in when its text has
/// not been dismissed before; the user can dismiss it (stored under a key made from the text,
/// so a new text shows again) and, when there is a link, open the link with a tap.
///
/// Takes no space when there is no text, or it was dismissed.
class AnnouncementBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultSlideMs = 350;
    static constexpr const char* prefKeyPrefix = "wallet.announcement.dismissed.";

    AnnouncementBanner(std::optional<QString> message, std::optional<QString> linkUrl, QWidget* parent = nullptr);

    /// New parameters. A different text reads its own dismissal and slides in when it is not
    /// dismissed; a different link alone only changes what a tap opens.
    void setParameters(std::optional<QString> message, std::optional<QString> linkUrl);

    /// "wallet.announcement.dismissed." and the 32-bit FNV-1a hash of the text's UTF-8 bytes
    /// in decimal: the same in every run, unlike Qt's per-process seeded hash.
    static QString prefKey(const QString& message);

    std::optional<QString> message() const { return m_message; }
    std::optional<QString> linkUrl() const { return m_linkUrl; }
    bool isLoaded() const { return m_loaded; }
    bool isDismissed() const { return m_dismissed; }
    /// Whether the strip is drawn (it may still be sliding).
    bool isShown() const;
    AnnouncementStrip* strip() const { return m_strip; }
    /// 0 one strip height above its place, 1 in place.
    qreal slidePosition() const;

    void setSlideDuration(int ms) { m_slideMs = ms; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// The slide-out of a dismissal has ended and the dismissal is written.
    void dismissedByUser();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadDismissedState();
    void dismiss();
    void openUrl();
    void runSlide(qreal to);
    void refresh();
    void place();

    std::optional<QString> m_message;
    std::optional<QString> m_linkUrl;
    bool m_loaded = false;
    bool m_dismissed = false;
    bool m_dismissing = false;
    qreal m_controller = 0;
    int m_slideMs = defaultSlideMs;
    QVariantAnimation m_slide;
    AnnouncementStrip* m_strip;
};

} // namespace corvane
