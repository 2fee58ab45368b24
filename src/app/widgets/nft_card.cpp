/*
 * Builds one tappable tile from an NFT model: an artwork view on top when the model has image
 * text, and two elided labels below it. The constructor creates the children once, and each resize
 * places them again. artworkArea splits the tile by the labels' size hints, and both the layout
 * and the painting ask it, so the painted underlay lies exactly behind the artwork view.
 */
#include "widgets/nft_card.h"

#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "widgets/ipfs_fallback_image.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

constexpr int kPadding = 12;
constexpr int kTextGap = 4;

} // namespace

NftCard::NftCard(NftModel nft, std::function<void()> onTap, QWidget* parent) : Pressable(parent), m_nft(std::move(nft))
{
    const AppTheme& theme = Theme::current();
    setInkRadius(kCornerRadius);
    // Tested before the next line moves onTap away; a tile without a callback is not interactive.
    setInteractive(static_cast<bool>(onTap));
    setOnTap(std::move(onTap));
    setAccessibleName(m_nft.name);

    // The image text is taken as given: blank-looking text is still a reference to try.
    if (!m_nft.image.isEmpty()) {
        IpfsFallbackImage::Params params;
        params.url = m_nft.image;
        params.width = kArtworkDecodeSize;
        params.height = kArtworkDecodeSize;
        m_artwork = new IpfsFallbackImage(std::move(params), this);
        // Mouse events pass through the artwork, so a press on the picture reaches the card
        // itself.
        m_artwork->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_name = new StyledLabel(m_nft.name, theme.titleMedium.withWeight(700).withColor(theme.onSurface), this);
    m_name->setElide(true);
    const QString collection = m_nft.collectionName.value_or(QString());
    const QString subtitle = collection.isEmpty() ? m_nft.contractType.toUpper() : collection;
    m_subtitle = new StyledLabel(subtitle, theme.bodySmall.withColor(theme.onSurfaceVariant), this);
    m_subtitle->setElide(true);
    for (QWidget* label : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_subtitle)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layoutChildren();
}

QRect NftCard::artworkArea() const
{
    // With label heights of 24 and 16 the texts take 12 + 24 + 4 + 16 + 12 = 68, which leaves 172
    // of a tile 240 high. A tile shorter than its texts gets an empty area, not a negative height.
    const int textHeight = kPadding + m_name->sizeHint().height() + kTextGap + m_subtitle->sizeHint().height() + kPadding;
    return QRect(0, 0, width(), std::max(0, height() - textHeight));
}

void NftCard::layoutChildren()
{
    const QRect art = artworkArea();
    if (m_artwork) {
        m_artwork->setGeometry(art);
        // The artwork's top corners follow the tile's.
        QPainterPath shape;
        // The outline is one corner radius taller than the artwork, so its rounded lower corners
        // fall below the view and the bottom edge stays square.
        shape.addRoundedRect(QRectF(0, 0, art.width(), art.height() + kCornerRadius), kCornerRadius, kCornerRadius);
        m_artwork->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    const int textWidth = std::max(0, width() - 2 * kPadding);
    int y = art.bottom() + 1 + kPadding;
    m_name->setGeometry(kPadding, y, textWidth, m_name->sizeHint().height());
    y += m_name->height() + kTextGap;
    m_subtitle->setGeometry(kPadding, y, textWidth, m_subtitle->sizeHint().height());
}

void NftCard::resizeEvent(QResizeEvent* event)
{
    Pressable::resizeEvent(event);
    layoutChildren();
}

void NftCard::paintContent(QPainter& painter)
{
    const AppTheme& theme = Theme::current();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedShape(tile, kCornerRadius);
    painter.fillPath(shape, theme.cardColor);

    const QRect art = artworkArea();
    painter.save();
    // The clip keeps the underlay inside the rounded corners; restore() lifts it before the ink
    // and the border are drawn.
    painter.setClipPath(shape);
    // A faint white underlay behind transparent artwork.
    painter.fillRect(art, QColor(255, 255, 255, 10));
    if (!m_artwork) {
        const QRectF icon(QPointF(art.center()) - QPointF(18, 18), QSizeF(36, 36));
        IpfsFallbackImage::paintImageNotSupported(painter, icon, theme.onSurfaceVariant);
    }
    painter.restore();

    paintInk(painter, shape);
    painter.setPen(QPen(theme.outlineVariant, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace corvane
