/*
 * Shows campaigns one at a time as a gradient card that slides in from above, rotates on a timer
 * and cross-fades to the next. CampaignCard measures and paints one campaign; CampaignBanner keeps
 * the list, the dismissed ids and both animations. Loading, timer ticks, dismissals and new lists
 * lead to showCurrent, which keeps, replaces or removes the card for m_index. runSlide drives
 * m_controller, and place turns it into card positions. m_leaving marks the slide-out after the
 * last dismissal, when the card stays although no campaign is visible.
 */
#include "widgets/campaign_banner.h"

#include "platform/preferences_store.h"
#include "ui_kit/theme.h"
#include "utils/launch_url_helper.h"
#include "utils/logger.h"
#include "utils/wallet_ui_colors.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb grey = 0xFF8B9BB4;
// Sizes in logical pixels. A card whose text is no taller than its tile is tileSize + 2 * padV =
// 36 + 24 = 60 high.
constexpr qreal padH = 14;
constexpr qreal padV = 12;
constexpr qreal radius = 16;
constexpr qreal tileSize = 36;
constexpr qreal tileIcon = 20;
constexpr qreal gap = 12;
constexpr qreal arrowSize = 18;
constexpr qreal smallGap = 6;
constexpr int closeSide = 28;
constexpr int descriptionLines = 2;

// A link of only whitespace counts as none. The arrow, the card's interactivity and openUrl all
// ask here, so a card never looks tappable without a link to try.
std::optional<QString> actionLink(const CampaignConfig& campaign)
{
    if (!campaign.actionUrl) return std::nullopt;
    const QString link = campaign.actionUrl->trimmed();
    if (link.isEmpty()) return std::nullopt;
    return link;
}

// Creates the effect on first use and reuses it afterwards. The card owns the effect, and
// finishCrossFade removes it from the current card. A null card is accepted because a fade may
// have no outgoing card.
void setCardOpacity(CampaignCard* card, qreal opacity)
{
    if (!card) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(card);
        card->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

CampaignCard::CampaignCard(const CampaignConfig& campaign, QWidget* parent)
    : Pressable(parent),
      m_campaign(campaign),
      m_accent(CampaignBanner::bannerColor(campaign)),
      m_close(new BannerIconButton(BannerGlyph::close, QColor::fromRgba(grey), 18, closeSide,
                                   QStringLiteral("Dismiss campaign"), this))
{
    setInkRadius(radius);
    // Only a campaign with a link makes the card itself a button; the close button works either
    // way.
    setInteractive(showsArrow());
    setAccessibleName(campaign.name);
    setAccessibleDescription(campaign.description);
}

BannerGlyph CampaignCard::icon() const
{
    // Type names match exactly, and an unknown type gets the megaphone.
    if (m_campaign.type == u"fee_override") return BannerGlyph::localOffer;
    if (m_campaign.type == u"discount") return BannerGlyph::discount;
    return BannerGlyph::megaphone;
}

bool CampaignCard::showsArrow() const { return actionLink(m_campaign).has_value(); }

// The index is zero-based: setCounter(1, 3) shows "2/3". With a single campaign the text is empty
// and geometryFor reserves no room for it.
void CampaignCard::setCounter(int index, int count)
{
    const QString text = count > 1 ? QString::number(index + 1) + u'/' + QString::number(count) : QString();
    if (text == m_counter) return;
    m_counter = text;
    // A counter that appears or goes away shifts the close button, and no resize event follows if
    // the card keeps its size.
    m_close->move(geometryFor(width()).close.topLeft().toPoint());
    update();
}

QFont CampaignCard::nameFont() const { return Theme::current().font(TextStyle{14, 700}); }
QFont CampaignCard::descriptionFont() const { return Theme::current().font(TextStyle{12, 400}); }
QFont CampaignCard::counterFont() const { return Theme::current().font(TextStyle{11, 600}); }

// The single source of layout for painting, height and the close button. At width 480 with an
// arrow and no counter, the close button spans 438 to 466 and the arrow 418 to 436. The text then
// runs from 62 to 412, which is 350 wide. Vertical positions wait until the height is known, so
// the right-hand boxes start at y 0 and are moved later.
CampaignCard::Geometry CampaignCard::geometryFor(int width) const
{
    Geometry g;
    // Laid out from the right: counter, close, arrow; the texts take what is left.
    qreal right = width - padH;
    if (!m_counter.isEmpty()) {
        // The width comes from a fixed sample, so the other parts do not shift as the digits
        // change during rotation.
        const qreal w = std::ceil(QFontMetricsF(counterFont()).horizontalAdvance(QStringLiteral("88/88")));
        g.counter = QRectF(right - w, 0, w, QFontMetricsF(counterFont()).height());
        right = g.counter.left() - 2;
    }
    g.close = QRectF(right - closeSide, 0, closeSide, closeSide);
    right = g.close.left() - 2;
    if (showsArrow()) {
        g.arrow = QRectF(right - arrowSize, 0, arrowSize, arrowSize);
        right = g.arrow.left() - smallGap;
    }
    const qreal textLeft = padH + tileSize + gap;
    // At least 1, because the text layout yields no lines for a width of zero or less.
    const qreal textWidth = std::max<qreal>(1, right - textLeft);
    const qreal nameHeight = QFontMetricsF(nameFont()).height();
    const qreal descriptionHeight =
        m_campaign.description.isEmpty()
            ? 0
            : clampedTextHeight(m_campaign.description, descriptionFont(), textWidth, descriptionLines);
    const qreal textHeight = nameHeight + (descriptionHeight > 0 ? 2 + descriptionHeight : 0);
    // The tallest of text, tile and close button sets the height, and everything is then centred
    // on the same middle line.
    const qreal content = std::max({textHeight, tileSize, qreal(closeSide)});
    g.height = static_cast<int>(std::ceil(content + 2 * padV));
    const qreal mid = g.height / 2.0;
    g.tile = QRectF(padH, mid - tileSize / 2, tileSize, tileSize);
    g.name = QRectF(textLeft, mid - textHeight / 2, textWidth, nameHeight);
    // Stays a null rectangle without a description, which paintContent uses as its test.
    if (descriptionHeight > 0) g.description = QRectF(textLeft, g.name.bottom() + 2, textWidth, descriptionHeight);
    if (showsArrow()) g.arrow.moveTop(mid - arrowSize / 2);
    g.close.moveTop(mid - closeSide / 2.0);
    if (!m_counter.isEmpty()) g.counter.moveTop(mid - g.counter.height() / 2);
    return g;
}

// The accessors lay the card out afresh at its present width, so they follow resizes and counter
// changes without a cache.
QRectF CampaignCard::tileRect() const { return geometryFor(width()).tile; }
QRectF CampaignCard::nameRect() const { return geometryFor(width()).name; }
QRectF CampaignCard::descriptionRect() const { return geometryFor(width()).description; }
QRectF CampaignCard::arrowRect() const { return geometryFor(width()).arrow; }
QRectF CampaignCard::counterRect() const { return geometryFor(width()).counter; }

int CampaignCard::heightForWidth(int width) const { return geometryFor(width).height; }

QSize CampaignCard::sizeHint() const { return {480, heightForWidth(480)}; }

// The close button is a child widget placed by hand, so it must follow each change of size.
void CampaignCard::resizeEvent(QResizeEvent* event)
{
    Pressable::resizeEvent(event);
    m_close->move(geometryFor(width()).close.topLeft().toPoint());
}

void CampaignCard::paintContent(QPainter& painter)
{
    const Geometry g = geometryFor(width());
    // The half-pixel inset centres the one-pixel border on the pixel grid and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, WalletUiColors::at(m_accent, 0.22));
    fill.setColorAt(1, WalletUiColors::at(m_accent, 0.06));
    QLinearGradient border(box.topLeft(), box.bottomRight());
    border.setColorAt(0, WalletUiColors::at(m_accent, 0.50));
    border.setColorAt(1, WalletUiColors::at(m_accent, 0.12));
    // A dark base under the tint, so the card reads the same over any background.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(WalletUiColors::pageBackground));
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(QPen(QBrush(border), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    // Ink lies over the background but under the icon and texts, clipped to the card's rounded
    // outline.
    paintInk(painter, roundedShape(box, radius));

    painter.setPen(Qt::NoPen);
    painter.setBrush(WalletUiColors::at(m_accent, 0.18));
    painter.drawRoundedRect(g.tile, 10, 10);
    const QRectF iconBox(g.tile.center().x() - tileIcon / 2, g.tile.center().y() - tileIcon / 2, tileIcon, tileIcon);
    paintBannerGlyph(painter, icon(), iconBox, m_accent);

    const QFontMetricsF nameMetrics(nameFont());
    painter.setFont(nameFont());
    painter.setPen(Qt::white);
    // simplified() turns line breaks into spaces, as the name has room for one line only.
    painter.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     nameMetrics.elidedText(m_campaign.name.simplified(), Qt::ElideRight, g.name.width()));
    if (!g.description.isNull())
        paintClampedText(painter, g.description, m_campaign.description, descriptionFont(), QColor::fromRgba(grey),
                         descriptionLines);
    if (showsArrow()) paintBannerGlyph(painter, BannerGlyph::arrowForward, g.arrow, m_accent);
    if (!m_counter.isEmpty()) {
        painter.setFont(counterFont());
        painter.setPen(QColor::fromRgba(grey));
        painter.drawText(g.counter, Qt::AlignCenter | Qt::TextSingleLine, m_counter);
    }
}

CampaignBanner::CampaignBanner(QList<CampaignConfig> campaigns, QWidget* parent)
    : QWidget(parent), m_campaigns(std::move(campaigns))
{
    // The height depends on the width through text wrapping, so layouts have to ask
    // heightForWidth.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    connect(&m_cycleTimer, &QTimer::timeout, this, &CampaignBanner::tick);
    // The animation is linear so that m_controller is plain progress. The easing is applied in
    // slidePosition, which lets a slide turn round midway from the same value without a jump.
    m_slide.setEasingCurve(QEasingCurve::Linear);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_controller = v.toReal();
        place();
    });
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        // At the end of a slide-out the value is already 0, so this call takes the immediate
        // branch of runSlide, which clears m_leaving and removes the card.
        if (m_leaving && m_controller <= 0) runSlide(0);
    });
    m_crossFade.setStartValue(0.0);
    m_crossFade.setEndValue(1.0);
    m_crossFade.setEasingCurve(QEasingCurve::Linear);
    connect(&m_crossFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal t = v.toReal();
        setCardOpacity(m_card, bannerEaseOut().valueForProgress(t));
        // Because the two curves mirror each other, this equals one minus the incoming opacity,
        // apart from rounding. The outgoing card loses what the new one gains.
        setCardOpacity(m_outgoing, bannerEaseIn().valueForProgress(1.0 - t));
    });
    connect(&m_crossFade, &QVariantAnimation::finished, this, &CampaignBanner::finishCrossFade);
    // Comes last because it may start the slide and the timer, which need the connections and
    // settings made above.
    loadDismissed();
}

// A missing or unparsable colour falls back to the primary colour, so a card always has an accent.
QColor CampaignBanner::bannerColor(const CampaignConfig& campaign)
{
    if (campaign.bannerColor) {
        if (const std::optional<QColor> parsed = WalletUiColors::parseHexColor(*campaign.bannerColor)) return *parsed;
    }
    return WalletUiColors::primary();
}

// Keeps the order of m_campaigns. m_index counts in this filtered list, not in m_campaigns, so it
// has to be checked again whenever either the list or the dismissals change.
QList<CampaignConfig> CampaignBanner::visibleCampaigns() const
{
    QList<CampaignConfig> visible;
    for (const CampaignConfig& c : m_campaigns)
        if (!m_dismissedIds.contains(c.id)) visible.append(c);
    return visible;
}

bool CampaignBanner::isShown() const { return m_loaded && m_card; }

qreal CampaignBanner::slidePosition() const
{
    // The ends are exact, whatever the curve's arithmetic gives there.
    if (m_controller <= 0) return 0;
    if (m_controller >= 1) return 1;
    return bannerEaseOut().valueForProgress(m_controller);
}

// A running timer restarts with the new interval. A stopped one stays stopped, as there may be
// fewer than two campaigns to rotate.
void CampaignBanner::setRotationInterval(int ms)
{
    m_rotationMs = ms;
    if (m_cycleTimer.isActive()) m_cycleTimer.start(m_rotationMs);
}

void CampaignBanner::loadDismissed()
{
    // Every key under the prefix counts, whatever it holds: a dismissal is never undone here.
    const QString prefix = QLatin1String(prefKeyPrefix);
    QSet<QString> ids;
    if (PreferencesStore::isInstalled()) {
        // The rest of the key after the prefix is the campaign id, the same form that dismiss
        // writes.
        for (const QString& key : PreferencesStore::instance().keys())
            if (key.startsWith(prefix)) ids.insert(key.mid(prefix.size()));
    }
    m_dismissedIds = ids;
    m_loaded = true;
    const qsizetype count = visibleCampaigns().size();
    if (count > 0) {
        // The controller is reset before the card is made, so its first placement is fully above
        // the strip and runSlide has the whole way to go.
        m_controller = 0;
        showCurrent();
        runSlide(1);
    }
    restartCycleIfNeeded(static_cast<int>(count));
}

void CampaignBanner::setCampaigns(QList<CampaignConfig> campaigns)
{
    // An equal list returns early, so repeated updates do not restart the rotation timer.
    if (campaigns == m_campaigns) return;
    // A card that is already in, or sliding in, keeps its motion. One that is sliding out counts
    // as not in and is brought back from where it stands.
    const bool wasIn = m_card && !m_leaving;
    m_campaigns = std::move(campaigns);
    if (!m_loaded) return;
    const int count = static_cast<int>(visibleCampaigns().size());
    // The index is checked against the new visible list. If it no longer fits, rotation starts
    // again at the first campaign.
    if (m_index >= count) m_index = 0;
    restartCycleIfNeeded(count);
    if (count == 0) {
        // Nothing to show any more: the strip goes at once, as the campaigns have.
        m_slide.stop();
        // Must be cleared before showCurrent, which would otherwise keep the card for a slide-out
        // that was just stopped.
        m_leaving = false;
        m_controller = 0;
        showCurrent();
        return;
    }
    // Cancels a slide-out in progress, since there is something to show again.
    m_leaving = false;
    if (!m_card) m_controller = 0;
    showCurrent();
    // Campaigns that first become visible now slide in like those shown at creation.
    if (!wasIn) runSlide(1);
}

// Stores the dismissal, then either moves on to another campaign or slides the strip out. During a
// slide-out further calls are ignored.
void CampaignBanner::dismiss(const QString& id)
{
    if (m_leaving) return;
    try {
        PreferencesStore::instance().setBool(QLatin1String(prefKeyPrefix) + id, true);
    } catch (...) {
        // Hidden for this run all the same: the user asked for it.
        Logger::error(QStringLiteral("Storing a campaign dismissal failed"), std::current_exception());
    }
    QSet<QString> ids = m_dismissedIds;
    ids.insert(id);
    m_dismissedIds = ids;
    const int count = static_cast<int>(visibleCampaigns().size());
    if (count > 0) {
        // The index stays, so the next campaign moves into the free place: dismissing B at index 1
        // of A, B, C shows C. Dismissing C at index 2 clamps to 1 and shows B.
        m_index = std::clamp(m_index, 0, count - 1);
        restartCycleIfNeeded(count);
        showCurrent();
        return;
    }
    restartCycleIfNeeded(0);
    // The last card stays drawn while the strip slides away.
    m_leaving = true;
    // A disabled card takes no more taps or closes while it slides away.
    if (m_card) m_card->setEnabled(false);
    runSlide(0);
}

// The link is trimmed and parsed strictly, and one that does not parse is dropped silently. The
// lambda captures nothing and takes the URL by value, so the coroutine holds its own copy after
// this function returns.
void CampaignBanner::openUrl(const CampaignConfig& campaign)
{
    const std::optional<QString> link = actionLink(campaign);
    if (!link) return;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid()) return;
    // launchUrlSmart lets only web links through; a refused link is not reported.
    [](QUrl target) -> QCoro::Task<void> { co_await launchUrlSmart(std::move(target)); }(url);
}

// Stopping first gives a newly shown campaign a full interval. Fewer than two campaigns need no
// rotation.
void CampaignBanner::restartCycleIfNeeded(int visibleCount)
{
    m_cycleTimer.stop();
    if (visibleCount >= 2) m_cycleTimer.start(m_rotationMs);
}

void CampaignBanner::tick()
{
    const int count = static_cast<int>(visibleCampaigns().size());
    if (count == 0) return;
    // Wraps round: with three campaigns, index 2 is followed by 0.
    m_index = (m_index + 1) % count;
    showCurrent();
}

// Brings the card in line with m_index and the visible list. Safe to repeat: when the right card
// is already there, only its counter and placement are refreshed.
void CampaignBanner::showCurrent()
{
    const QList<CampaignConfig> visible = visibleCampaigns();
    if (visible.isEmpty()) {
        // The last card must survive until its slide-out ends. runSlide clears the flag and calls
        // this again to delete it.
        if (m_leaving) return;
        m_crossFade.stop();
        delete m_outgoing;
        delete m_card;
        updateGeometry();
        update();
        return;
    }
    m_index = std::clamp(m_index, 0, static_cast<int>(visible.size()) - 1);
    const CampaignConfig& shown = visible.at(m_index);
    // The whole campaign is compared, not just its id, so edited fields also lead to a new card.
    if (!m_card || m_card->campaign() != shown) {
        auto* card = new CampaignCard(shown, this);
        // Copied because shown refers into the local list, which is gone when the button is
        // pressed.
        const QString id = shown.id;
        connect(card->closeButton(), &Pressable::tapped, this, [this, id] { dismiss(id); });
        // The tap handler checks that the card still exists before it reads the campaign from it.
        const QPointer<CampaignCard> guard(card);
        card->setOnTap([this, guard] {
            if (guard) openUrl(guard->campaign());
        });
        // The content is keyed by the campaign id: a new id cross-fades, the same id with new
        // fields is replaced in place.
        const bool fade = m_card && m_card->campaign().id != shown.id && m_crossFadeMs > 0;
        // Stopping a fade midway does not emit finished, so the card that was fading out is
        // deleted here by hand.
        m_crossFade.stop();
        delete m_outgoing;
        if (fade) {
            m_outgoing = m_card;
            // The outgoing card stays visible during the fade but must not react, or a click could
            // open or dismiss the campaign that is leaving.
            m_outgoing->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_outgoing->closeButton()->setEnabled(false);
        } else {
            delete m_card;
        }
        m_card = card;
        card->setCounter(m_index, static_cast<int>(visible.size()));
        card->show();
        // Children made later already lie on top; raising states the order explicitly, so the new
        // card covers the outgoing one.
        card->raise();
        if (fade) {
            // Both opacities are set before the start so that the new card is not painted at full
            // strength first.
            setCardOpacity(m_card, 0);
            setCardOpacity(m_outgoing, 1);
            m_crossFade.setDuration(m_crossFadeMs);
            m_crossFade.start();
        }
    } else {
        m_card->setCounter(m_index, static_cast<int>(visible.size()));
    }
    updateGeometry();
    place();
}

void CampaignBanner::finishCrossFade()
{
    delete m_outgoing;
    // Removing the effect deletes it and lets the card paint directly again, without the detour
    // through an offscreen image.
    if (m_card) m_card->setGraphicsEffect(nullptr);
}

// Moves m_controller from its present value to the target, which is 1 for in and 0 for out. A
// slide in progress is stopped and continued from where it was.
void CampaignBanner::runSlide(qreal to)
{
    m_slide.stop();
    // Adding 1 to both sides matters because qFuzzyCompare is unreliable when a value is 0. With
    // no duration or no distance the end state is applied at once.
    if (m_slideMs <= 0 || qFuzzyCompare(m_controller + 1, to + 1)) {
        m_controller = to;
        place();
        if (m_leaving && to <= 0) {
            // Cleared before showCurrent, which then deletes the card instead of keeping it.
            m_leaving = false;
            showCurrent();
        }
        return;
    }
    // Time is proportional to the distance left, so the speed stays even: a full slide of 400 ms
    // takes 300 ms from 0.25 to 1. At least 1 ms keeps the animation from having no length.
    const int ms = std::max(1, static_cast<int>(std::lround(m_slideMs * std::abs(to - m_controller))));
    m_slide.setStartValue(m_controller);
    m_slide.setEndValue(to);
    m_slide.setDuration(ms);
    m_slide.start();
}

// Without a card the strip takes no height, so the layout closes the gap.
int CampaignBanner::heightForWidth(int width) const { return isShown() ? m_card->heightForWidth(width) : 0; }

QSize CampaignBanner::sizeHint() const
{
    if (!isShown()) return {0, 0};
    // Box layouts take a fixed-height item's hint as its greatest height, so the hint follows
    // the width the strip has been given.
    const int w = m_card->sizeHint().width();
    // WA_Resized tells whether a width has been set yet; before that the card's own preferred
    // width is used.
    return {w, m_card->heightForWidth(testAttribute(Qt::WA_Resized) ? width() : w)};
}

QSize CampaignBanner::minimumSizeHint() const { return {0, 0}; }

void CampaignBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The hint depends on the width, so the layout has to ask again when it changes. A change of
    // height alone is left out, as it would not alter the hint.
    if (event->oldSize().width() != width()) updateGeometry();
    place();
}

// Each card is measured by itself, since two campaigns may differ in height during a cross-fade.
void CampaignBanner::place()
{
    const auto put = [this](CampaignCard* card) {
        if (!card) return;
        const int h = card->heightForWidth(width());
        // A card 60 high sits at y -60 at position 0, -30 at 0.5 and 0 at 1. The parent clips
        // whatever lies above its top edge.
        card->setGeometry(0, -static_cast<int>(std::lround(h * (1.0 - slidePosition()))), width(), h);
    };
    put(m_outgoing);
    put(m_card);
}

} // namespace corvane
