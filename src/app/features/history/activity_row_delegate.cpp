/*
 * Measures, paints and hit-tests the rows of the activity list. The row height comes from
 * sizeHint(), and recordGeometry() divides the resulting rect into the parts of a card. Painting,
 * clicks and the view's pulse all use that one geometry, so what is drawn is also what reacts and
 * what is repainted. Offsets in the geometry and heights in sizeHint() therefore have to change
 * together. Clicks leave as signals that carry the record index, not the model row.
 */
#include "features/history/activity_row_delegate.h"

#include "features/history/activity_blocks.h"
#include "features/history/feed_glyphs.h"
#include "platform/clock.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

constexpr QRgb kRed = 0xFFFF4D6A;
constexpr QRgb kAmber = 0xFFF5A623;
// kPad insets the content from the card's left and right edges, kTop from its upper edge.
constexpr qreal kPad = 14;
constexpr qreal kTop = 12;
/// The rows line up with the header's 16-point margins.
constexpr qreal kSide = 16;

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

qreal textWidth(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

// The sum is left padding 10, icon 14, gap 6 and right padding 10, so a label 60 wide gives a chip
// of 100. The chip painter in paintRecord() uses the same numbers.
qreal chipWidth(const QFont& font, const QString& label) { return textWidth(font, label) + 10 + 14 + 6 + 10; }

FeedGlyph kindGlyph(ActivityFeedModel::RecordKind kind)
{
    switch (kind) {
    case ActivityFeedModel::RecordKind::approval: return FeedGlyph::verified;
    case ActivityFeedModel::RecordKind::bridge: return FeedGlyph::route;
    case ActivityFeedModel::RecordKind::swap: return FeedGlyph::swapArrows;
    case ActivityFeedModel::RecordKind::receive: return FeedGlyph::arrowDown;
    case ActivityFeedModel::RecordKind::send: return FeedGlyph::arrowUp;
    }
    return FeedGlyph::arrowUp;
}

void drawPill(QPainter& p, const QRectF& box, const QColor& fill, const QColor& border)
{
    // A fully transparent border means no pen at all. The box is inset by half a unit because a
    // stroke is centred on its path and would otherwise spill over the edge.
    p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2, box.height() / 2);
}

} // namespace

// The fonts are taken from the current theme once, here, while colours are read at each paint. A
// theme set later changes the colours but not these fonts.
ActivityRowDelegate::ActivityRowDelegate(ActivityFeedModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model)
{
    const AppTheme& t = Theme::current();
    m_title = t.font(t.bodyMedium.withWeight(700));
    m_small = t.font(t.bodySmall);
    m_amount = t.font(t.labelLarge.withWeight(700));
    m_chip = t.font(t.labelMedium.withWeight(600));
    m_letter = t.font(t.titleMedium.withWeight(800));
    m_badge = t.font(t.labelSmall.withWeight(700));
    m_day = t.font(t.labelLarge.withWeight(700));
}

qreal ActivityRowDelegate::pendingDotOpacity(qint64 monotonicMs)
{
    // The remainder in C++ keeps the sign of the dividend, so the period is added and the
    // remainder taken again to keep t at zero or above.
    const qint64 t = ((monotonicMs % (2 * pulseHalfPeriodMs)) + 2 * pulseHalfPeriodMs) % (2 * pulseHalfPeriodMs);
    // The first half period climbs from 0 to 1 and the second falls back, so a quarter and three
    // quarters of the full cycle both give 0.5.
    const qreal leg = t < pulseHalfPeriodMs ? qreal(t) / pulseHalfPeriodMs : 1.0 - qreal(t - pulseHalfPeriodMs) / pulseHalfPeriodMs;
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    // The eased value is mapped to 0.4 up to 1.0, so the dot fades but never vanishes. Halfway, at
    // 0.5, the opacity is 0.7.
    return 0.4 + 0.6 * curve.valueForProgress(leg);
}

qreal ActivityRowDelegate::skeletonPhase(qint64 monotonicMs)
{
    const qint64 period = ShimmerSkeleton::periodMs;
    // The result lies from 0 up to but not including 1. It depends on the clock alone, so all
    // skeleton rows shimmer in step.
    return qreal(((monotonicMs % period) + period) % period) / period;
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows are as wide as the list; the layout asks before any row has a rect.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : std::max(option.rect.width(), 1);
    if (!m_model || !index.isValid()) return {width, 0};
    const ActivityFeedModel::Row& row = m_model->row(index.row());
    switch (row.kind) {
    // The height comes from a callback given the width, because the header wraps. Without a
    // callback the header row has no height.
    case ActivityFeedModel::RowKind::header: return {width, m_headerHeight ? m_headerHeight(width) : 0};
    case ActivityFeedModel::RowKind::skeleton: return {width, skeletonHeight + skeletonGap};
    // The gap lies above the label, and paintDayHeader() keeps to it by measuring from the bottom
    // of the row.
    case ActivityFeedModel::RowKind::dayHeader: return {width, dayHeaderHeight + (row.gapBefore ? dayHeaderGap : 0)};
    case ActivityFeedModel::RowKind::showMore: return {width, showMoreHeight};
    case ActivityFeedModel::RowKind::record:
        // Only hasChips() is asked here, not texts(), so laying out a long list does not build the
        // strings of rows nobody has seen.
        return {width, recordHeight + (m_model->record(row.record).hasChips() ? chipsExtra : 0)};
    }
    return {width, 0};
}

// Works out each part from the row rect and the measured texts, and builds those texts if needed.
// Parts the record lacks keep a null rect, which is how painting and hit-testing know to skip
// them.
ActivityRowDelegate::RecordGeometry ActivityRowDelegate::recordGeometry(const QRect& rowRect, int record) const
{
    RecordGeometry g;
    const ActivityFeedModel::RecordRow& rec = m_model->record(record);
    const ActivityFeedModel::RecordTexts& t = m_model->texts(record);
    // The 4 units above and below each card leave 8 between neighbouring cards.
    g.card = QRectF(rowRect).adjusted(kSide, 4, -kSide, -4);
    const qreal top = g.card.top() + kTop;
    const qreal right = g.card.right() - kPad;
    g.failedBar = QRectF(g.card.left(), g.card.top(), failedBarWidth, g.card.height());
    g.avatar = QRectF(g.card.left() + kPad, top, avatarSize, avatarSize);
    // The badge starts 14 inside the avatar's lower right corner and is 18 wide, so it sticks out
    // by 4.
    g.badge = QRectF(g.avatar.right() - 14, g.avatar.bottom() - 14, 18, 18);

    // Right column: as wide as its widest line, never more than 45 % of the card.
    const qreal simWidth = rec.simulated ? textWidth(m_badge, QStringLiteral("Simulated")) + 12 : 0;
    // A tag needs 12 more for its pill's padding, and a pending record needs room for the dot and
    // a gap of 6.
    const qreal statusWidth =
        (rec.pendingDot ? dotSize + 6 : 0) + textWidth(m_badge, t.status) + (t.statusIsTag ? 12 : 0);
    const qreal explorerWidth = textWidth(m_badge, QStringLiteral("Explorer")) + 12 + 14 + 4;
    // The fiat value and the "Simulated" tag share a line, so their widths are added before the
    // lines are compared.
    qreal column = std::max({textWidth(m_amount, t.amount), textWidth(m_small, t.fiat) + (simWidth ? simWidth + 6 : 0),
                             statusWidth, t.explorerUrl.isEmpty() ? 0.0 : explorerWidth});
    // On a card 360 wide the column stops at 162, and a longer amount is elided when painted.
    column = std::min(column + 2, g.card.width() * 0.45);
    const qreal columnLeft = right - column;
    g.amount = QRectF(columnLeft, top, column, 20);
    // The rect hugs the text instead of filling the column, so that the "Simulated" tag can sit
    // right beside it.
    const qreal fiatWidth = std::min(column, textWidth(m_small, t.fiat) + 2);
    g.fiat = QRectF(right - fiatWidth, top + 22, fiatWidth, 18);
    if (rec.simulated) g.simulatedTag = QRectF(g.fiat.left() - 6 - simWidth, top + 23, simWidth, 16);
    qreal x = right - (textWidth(m_badge, t.status) + (t.statusIsTag ? 12 : 0));
    g.status = QRectF(x, top + 43, right - x, 18);
    // The dot goes left of the status text and is centred in the 18-high line.
    if (rec.pendingDot) g.dot = QRectF(x - 6 - dotSize, top + 43 + (18 - dotSize) / 2.0, dotSize, dotSize);

    // This is the line below the status. Chips take it when there are any, and the explorer pill
    // then moves down by chipsExtra, the same amount sizeHint() adds to the row.
    qreal lineY = top + 66;
    if (rec.hasChips()) {
        // Chips are placed from the right edge leftwards. With the edge at 346 and a cancel chip
        // 100 wide, cancel spans 246 to 346 and speed up ends at 238. Without cancel, speed up
        // takes the edge itself.
        qreal cx = right;
        if (!rec.cancelLabel.isEmpty()) {
            const qreal w = chipWidth(m_chip, rec.cancelLabel);
            g.cancel = QRectF(cx - w, lineY, w, 24);
            cx -= w + 8;
        }
        if (!rec.speedUpLabel.isEmpty()) {
            const qreal w = chipWidth(m_chip, rec.speedUpLabel);
            g.speedUp = QRectF(cx - w, lineY, w, 24);
        }
        lineY += chipsExtra;
    }
    if (!t.explorerUrl.isEmpty()) g.explorer = QRectF(right - explorerWidth, lineY, explorerWidth, 22);

    const qreal middleLeft = g.avatar.right() + 12;
    const qreal middleRight = columnLeft - 12;
    const qreal badgeWidth = textWidth(m_badge, t.chainSymbol) + 16;
    // The chain badge keeps its full width and the title gives way. With 200 units in the middle
    // and a badge of 50, the title may take 144. The floor of zero keeps a very narrow list from
    // producing a negative width.
    const qreal titleRoom = std::max<qreal>(0, middleRight - middleLeft - badgeWidth - 6);
    // The extra unit makes up for the cut to whole pixels in paintRecord(). A title 80.6 wide gets
    // 81.6, which is cut to 81 and still has room.
    const qreal titleWidth = std::min(titleRoom, textWidth(m_title, t.title) + 1);
    g.title = QRectF(middleLeft, top, titleWidth, 20);
    g.chainBadge = QRectF(g.title.right() + 6, top + 1, badgeWidth, 18);
    g.subtitle = QRectF(middleLeft, top + 23, std::max<qreal>(0, middleRight - middleLeft), 18);
    g.counterparty = QRectF(middleLeft, top + 43, std::max<qreal>(0, middleRight - middleLeft), 18);
    return g;
}

QRectF ActivityRowDelegate::showMoreButton(const QRect& rowRect) const
{
    const QString text = m_model ? QStringLiteral("Show more (") + QString::number(m_model->remaining()) +
                                       QStringLiteral(" remaining)")
                                 : QString();
    // The text is joined by an 18-wide icon, a gap of 8 and 16 of padding on each side, so a text
    // of 140 gives a button of 198. The sentence must match the one paintShowMore() draws, or it
    // will not fit.
    const qreal w = textWidth(m_chip, text) + 18 + 8 + 32;
    return QRectF(rowRect.center().x() - w / 2, rowRect.top() + 10, w, 40);
}

void ActivityRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_model || !index.isValid()) return;
    const ActivityFeedModel::Row& row = m_model->row(index.row());
    // One painter serves many rows, so pen, brush, font and render hints are put back after each.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (row.kind) {
    case ActivityFeedModel::RowKind::header: break;
    case ActivityFeedModel::RowKind::skeleton: paintSkeleton(*painter, option.rect); break;
    case ActivityFeedModel::RowKind::dayHeader: paintDayHeader(*painter, option.rect, row); break;
    case ActivityFeedModel::RowKind::showMore: paintShowMore(*painter, option.rect); break;
    case ActivityFeedModel::RowKind::record: paintRecord(*painter, option.rect, row.record); break;
    }
    painter->restore();
}

void ActivityRowDelegate::paintSkeleton(QPainter& p, const QRect& rect) const
{
    const QRectF box(rect.left() + kSide, rect.top(), rect.width() - 2 * kSide, skeletonHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(ShimmerSkeleton::gradientAt(skeletonPhase(Clock::instance().monotonicMs()), box,
                                           Theme::current().surfaceContainerHighest));
    p.drawRoundedRect(box, 12, 12);
}

void ActivityRowDelegate::paintDayHeader(QPainter& p, const QRect& rect, const ActivityFeedModel::Row& row) const
{
    // QRect::bottom() is the last row of pixels inside the rect, hence the 1 added to reach the
    // true lower edge.
    const QRectF box(rect.left() + kSide + 2, rect.bottom() + 1 - dayHeaderHeight, rect.width() - 2 * kSide, dayHeaderHeight);
    p.setFont(m_day);
    p.setPen(muted());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, row.dayLabel);
}

void ActivityRowDelegate::paintShowMore(QPainter& p, const QRect& rect) const
{
    const QRectF button = showMoreButton(rect);
    const AppTheme& t = Theme::current();
    p.setPen(QPen(WalletUiColors::at(t.outline, 0.7), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    paintFeedGlyph(p, FeedGlyph::expand, QRectF(button.left() + 16, button.center().y() - 9, 18, 18), Qt::white);
    p.setFont(m_chip);
    p.setPen(Qt::white);
    // The text starts 42 in, after the padding, the icon and the gap counted in showMoreButton().
    p.drawText(button.adjusted(16 + 18 + 8, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Show more (") + QString::number(m_model->remaining()) + QStringLiteral(" remaining)"));
}

void ActivityRowDelegate::paintRecord(QPainter& p, const QRect& rect, int record) const
{
    const AppTheme& t = Theme::current();
    const ActivityFeedModel::RecordRow& rec = m_model->record(record);
    const ActivityFeedModel::RecordTexts& tx = m_model->texts(record);
    const RecordGeometry g = recordGeometry(rect, record);

    // Card.
    const QColor cardBorder = WalletUiColors::at(t.outlineVariant, 0.72);
    const QColor cardFill = WalletUiColors::at(t.surfaceContainerHighest, 0.30);
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize cardSize = g.card.size().toSize();
    // The key names everything the picture depends on: size, pixel ratio and both colours. A theme
    // change thus leads to a new picture, and any further input to the drawing must be added here
    // or old pictures will be reused.
    const QString cardKey = QStringLiteral("%1x%2@%3:%4:%5")
                                .arg(cardSize.width())
                                .arg(cardSize.height())
                                .arg(ratio)
                                .arg(cardBorder.rgba())
                                .arg(cardFill.rgba());
    auto picture = m_cardPictures.constFind(cardKey);
    if (picture == m_cardPictures.constEnd()) {
        // Viewport widths change rarely; a handful of sizes is all a session sees.
        if (m_cardPictures.size() > 32) m_cardPictures.clear();
        // The pixmap is sized in device pixels, so a 360 by 120 card at ratio 2 takes 720 by 240.
        // Once the ratio is set, the drawing below works in logical units again.
        QPixmap drawn(cardSize * ratio);
        drawn.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, which would show at the rounded corners.
        drawn.fill(Qt::transparent);
        QPainter cp(&drawn);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.setPen(QPen(cardBorder, 1));
        cp.setBrush(cardFill);
        cp.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(cardSize)).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // Painting has to end before the pixmap is copied into the cache.
        cp.end();
        picture = m_cardPictures.insert(cardKey, drawn);
    }
    p.drawPixmap(g.card.topLeft(), *picture);
    if (rec.failed) {
        // The bar is a plain rectangle, so it is clipped to the card's rounded outline. The save
        // and restore around it keep the clip off everything drawn later.
        QPainterPath clip;
        clip.addRoundedRect(g.card, 14, 14);
        p.save();
        p.setClipPath(clip);
        p.fillRect(g.failedBar, QColor::fromRgba(kRed));
        p.restore();
    }

    // Avatar with its kind badge.
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(t.primary, 0.2));
    p.drawEllipse(g.avatar);
    p.setFont(m_letter);
    p.setPen(t.onSurface);
    p.drawText(g.avatar, Qt::AlignCenter, tx.letter);
    p.setPen(QPen(QColor::fromRgba(WalletUiColors::pageBackground), 2));
    p.setBrush(QColor::fromRgba(WalletUiColors::sheet));
    p.drawEllipse(g.badge);
    // The glyph's shape tells the kind and its colour the status.
    paintFeedGlyph(p, kindGlyph(rec.kind), g.badge.adjusted(3, 3, -3, -3), tx.statusColor);

    // Middle column.
    p.setFont(m_title);
    p.setPen(t.onSurface);
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(m_title).elidedText(tx.title, Qt::ElideRight, static_cast<int>(g.title.width())));
    const QColor accent = ChainBadge::accentFor(tx.chainSymbol);
    drawPill(p, g.chainBadge, WalletUiColors::at(accent, 0.20), WalletUiColors::at(accent, 0.44));
    p.setFont(m_badge);
    p.setPen(WalletUiColors::at(accent, 0.95));
    p.drawText(g.chainBadge, Qt::AlignCenter, tx.chainSymbol);
    p.setFont(m_small);
    p.setPen(muted());
    p.drawText(g.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(m_small).elidedText(tx.subtitle, Qt::ElideRight, static_cast<int>(g.subtitle.width())));
    p.drawText(g.counterparty, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(m_small).elidedText(tx.counterparty, Qt::ElideRight, static_cast<int>(g.counterparty.width())));

    // Right column.
    p.setFont(m_amount);
    p.setPen(t.onSurface);
    // The amount is cut at its front, unlike the other texts, so its end stays readable.
    p.drawText(g.amount, Qt::AlignRight | Qt::AlignVCenter,
               QFontMetrics(m_amount).elidedText(tx.amount, Qt::ElideLeft, static_cast<int>(g.amount.width())));
    if (rec.simulated) {
        drawPill(p, g.simulatedTag, WalletUiColors::at(kAmber, 0.18), Qt::transparent);
        p.setFont(m_badge);
        p.setPen(QColor::fromRgba(kAmber));
        p.drawText(g.simulatedTag, Qt::AlignCenter, QStringLiteral("Simulated"));
    }
    p.setFont(m_small);
    p.setPen(muted());
    p.drawText(g.fiat, Qt::AlignRight | Qt::AlignVCenter, tx.fiat);
    if (rec.pendingDot) {
        QColor dot = QColor::fromRgba(kAmber);
        // The opacity is computed from the clock at paint time and not stored. A late or skipped
        // tick of the view's timer just jumps ahead in the same cycle.
        dot.setAlphaF(static_cast<float>(pendingDotOpacity(Clock::instance().monotonicMs())));
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(g.dot);
    }
    p.setFont(m_badge);
    // A tag's rect includes its padding, so the text is centred in the pill. Plain text has a rect
    // of its own width and is aligned to the column's right edge.
    if (tx.statusIsTag) {
        drawPill(p, g.status, WalletUiColors::at(tx.statusColor, 0.16), Qt::transparent);
        p.setPen(tx.statusColor);
        p.drawText(g.status, Qt::AlignCenter, tx.status);
    } else {
        p.setPen(tx.statusColor);
        p.drawText(g.status, Qt::AlignRight | Qt::AlignVCenter, tx.status);
    }

    // Chips and explorer pill.
    p.setFont(m_chip);
    // The offsets here are the parts summed in chipWidth(), so both must be edited together.
    auto chip = [&](const QRectF& box, const QColor& colour, ActivityGlyph glyph, const QString& label) {
        drawPill(p, box, WalletUiColors::at(colour, 0.14), WalletUiColors::at(colour, 0.5));
        paintActivityGlyph(p, glyph, QRectF(box.left() + 10, box.center().y() - 7, 14, 14), colour);
        p.setPen(colour);
        p.drawText(box.adjusted(10 + 14 + 6, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    };
    if (!g.speedUp.isNull()) chip(g.speedUp, t.primary, ActivityGlyph::rocket, rec.speedUpLabel);
    if (!g.cancel.isNull()) chip(g.cancel, QColor::fromRgba(kRed), ActivityGlyph::close, rec.cancelLabel);
    if (!g.explorer.isNull()) {
        drawPill(p, g.explorer, WalletUiColors::at(t.primary, 0.12), Qt::transparent);
        p.setFont(m_badge);
        p.setPen(t.primary);
        // The 20 units left free at the right hold the 12-wide icon, its margin of 6 and a gap of
        // 2.
        p.drawText(g.explorer.adjusted(8, 0, -(14 + 6), 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Explorer"));
        paintActivityGlyph(p, ActivityGlyph::openInNew,
                           QRectF(g.explorer.right() - 6 - 12, g.explorer.center().y() - 6, 12, 12), t.primary);
    }
}

// Turns left clicks on painted parts into signals. A press is only claimed, and the action follows
// on release. Returning false leaves the event unhandled, as for headers, skeletons and the space
// around a card.
bool ActivityRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (!m_model || !index.isValid()) return false;
    // The type has to be checked before the cast below, since other kinds of event arrive here
    // too.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const ActivityFeedModel::Row& row = m_model->row(index.row());
    const QPointF at = mouse->position();
    if (row.kind == ActivityFeedModel::RowKind::showMore) {
        if (!showMoreButton(option.rect).contains(at)) return false;
        if (event->type() == QEvent::MouseButtonRelease) Q_EMIT showMoreRequested();
        return true;
    }
    if (row.kind != ActivityFeedModel::RowKind::record) return false;
    // The geometry is worked out again from the row's present rect, so the click areas follow a
    // resize without any stored state.
    const RecordGeometry g = recordGeometry(option.rect, row.record);
    if (!g.card.contains(at)) return false;
    if (event->type() == QEvent::MouseButtonPress) return true;
    // `row` refers into the model's storage. The index is copied out first because a handler of
    // these signals may rebuild the model.
    const int record = row.record;
    // The small targets are tested before the card as a whole, otherwise a click on a chip would
    // open the record. The null test comes first because a record without that part has no area to
    // hit.
    if (!g.speedUp.isNull() && g.speedUp.contains(at)) {
        Q_EMIT speedUpRequested(record);
    } else if (!g.cancel.isNull() && g.cancel.contains(at)) {
        Q_EMIT cancelRequested(record);
    } else if (!g.explorer.isNull() && g.explorer.contains(at)) {
        Q_EMIT explorerRequested(record);
    } else {
        Q_EMIT openRequested(record);
    }
    return true;
}

} // namespace corvane
