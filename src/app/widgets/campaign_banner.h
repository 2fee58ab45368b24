#pragma once

#include "core/config/admin_config_model.h"
#include "ui_kit/pressable.h"
#include "widgets/banner_painting.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace corvane {

/// One campaign's card: the type's icon on a tinted tile, the name and description, the
/// forward arrow when it has a link, the close button and, with several campaigns, the
/// counter ("2/3"). It is a button only when the campaign has a link.
class CampaignCard : public Pressable {
    Q_OBJECT
public:
    CampaignCard(const CampaignConfig& campaign, QWidget* parent = nullptr);

    const CampaignConfig& campaign() const { return m_campaign; }
    QColor accent() const { return m_accent; }
    BannerGlyph icon() const;
    bool showsArrow() const;
    BannerIconButton* closeButton() const { return m_close; }
    /// Empty with one visible campaign.
    QString counterText() const { return m_counter; }
    void setCounter(int index, int count);

    QRectF tileRect() const;
    QRectF nameRect() const;
    QRectF descriptionRect() const;
    QRectF arrowRect() const;
    QRectF counterRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Geometry {
        QRectF tile, name, description, arrow, close, counter;
        int height = 0;
    };
    Geometry geometryFor(int width) const;
    QFont nameFont() const;
    QFont descriptionFont() const;
    QFont counterFont() const;

    CampaignConfig m_campaign;
    QColor m_accent;
    QString m_counter;
    BannerIconButton* m_close;
};

/// The operator's live campaigns under the announcement, one at a time: it rotates every 6 s
/// while two or more are visible, cross-fades between them and slides in when the first ones
/// appear. Each can be dismissed for good (stored under its id); when none is left the strip
/// slides away and takes no space.
class CampaignBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultSlideMs = 320;
    static constexpr int defaultCrossFadeMs = 280;
    static constexpr int defaultRotationMs = 6000;
    static constexpr const char* prefKeyPrefix = "wallet.campaign.dismissed.";

    explicit CampaignBanner(QList<CampaignConfig> campaigns, QWidget* parent = nullptr);

    /// New parameters; the same list element by element changes nothing.
    void setCampaigns(QList<CampaignConfig> campaigns);
    const QList<CampaignConfig>& campaigns() const { return m_campaigns; }

    /// The campaign's colour text as six hexadecimal digits (one leading "#" allowed), fully
    /// opaque; the brand primary for anything else.
    static QColor bannerColor(const CampaignConfig& campaign);

    QList<CampaignConfig> visibleCampaigns() const;
    bool isLoaded() const { return m_loaded; }
    const QSet<QString>& dismissedIds() const { return m_dismissedIds; }
    int index() const { return m_index; }
    bool isRotating() const { return m_cycleTimer.isActive(); }
    /// Whether the strip is drawn (it may still be sliding).
    bool isShown() const;
    /// The card of the shown campaign, and the one fading out, if any.
    CampaignCard* card() const { return m_card; }
    CampaignCard* outgoingCard() const { return m_outgoing; }
    /// 0 one strip height above its place, 1 in place.
    qreal slidePosition() const;

    void setRotationInterval(int ms);
    int rotationInterval() const { return m_rotationMs; }
    void setSlideDuration(int ms) { m_slideMs = ms; }
    void setCrossFadeDuration(int ms) { m_crossFadeMs = ms; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadDismissed();
    void dismiss(const QString& id);
    void openUrl(const CampaignConfig& campaign);
    void restartCycleIfNeeded(int visibleCount);
    void tick();
    void showCurrent();
    void runSlide(qreal to);
    void place();
    void finishCrossFade();

    QList<CampaignConfig> m_campaigns;
    QSet<QString> m_dismissedIds;
    bool m_loaded = false;
    int m_index = 0;
    bool m_leaving = false;
    qreal m_controller = 0;
    int m_slideMs = defaultSlideMs;
    int m_crossFadeMs = defaultCrossFadeMs;
    int m_rotationMs = defaultRotationMs;
    QTimer m_cycleTimer;
    QVariantAnimation m_slide;
    QVariantAnimation m_crossFade;
    QPointer<CampaignCard> m_card;
    QPointer<CampaignCard> m_outgoing;
};

} // namespace corvane
