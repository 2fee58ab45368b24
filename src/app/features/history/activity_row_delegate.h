#pragma once

#include "features/history/activity_feed_model.h"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

namespace corvane {

/// Paints the rows of `ActivityFeedModel` with QPainter (no widget per row) and hit-tests what
/// a record row offers: its speed-up and cancel chips, its explorer pill and the row itself;
/// and the "Show more" button. The header row is a widget the view places over its rect; this
/// delegate only gives its height.
class ActivityRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int recordHeight = 118;
    static constexpr int chipsExtra = 30;
    static constexpr int skeletonHeight = 68;
    static constexpr int skeletonGap = 8;
    static constexpr int dayHeaderHeight = 28;
    static constexpr int dayHeaderGap = 8;
    static constexpr int showMoreHeight = 60;
    static constexpr int avatarSize = 42;
    static constexpr int failedBarWidth = 3;
    static constexpr int dotSize = 8;
    static constexpr int pulseHalfPeriodMs = 900;

    /// Where the parts of one record row go inside its row rect.
    struct RecordGeometry {
        QRectF card, avatar, badge;
        QRectF title, chainBadge, subtitle, counterparty;
        QRectF amount, simulatedTag, fiat, dot, status;
        QRectF speedUp, cancel, explorer;
        QRectF failedBar;
    };

    explicit ActivityRowDelegate(ActivityFeedModel* model, QObject* parent = nullptr);

    /// The header widget's height at a given width.
    void setHeaderHeight(std::function<int(int width)> height) { m_headerHeight = std::move(height); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    RecordGeometry recordGeometry(const QRect& rowRect, int record) const;
    /// The outlined button of the "Show more" row.
    QRectF showMoreButton(const QRect& rowRect) const;
    /// The pending dot's opacity at a monotonic time: 0.4 → 1.0 → 0.4, 900 ms each way, eased.
    static qreal pendingDotOpacity(qint64 monotonicMs);
    /// The skeleton sweep's phase, 0..1, at a monotonic time.
    static qreal skeletonPhase(qint64 monotonicMs);

Q_SIGNALS:
    void openRequested(int record);
    void speedUpRequested(int record);
    void cancelRequested(int record);
    void explorerRequested(int record);
    void showMoreRequested();

private:
    void paintRecord(QPainter& p, const QRect& rect, int record) const;
    void paintSkeleton(QPainter& p, const QRect& rect) const;
    void paintDayHeader(QPainter& p, const QRect& rect, const ActivityFeedModel::Row& row) const;
    void paintShowMore(QPainter& p, const QRect& rect) const;

    QPointer<ActivityFeedModel> m_model;
    std::function<int(int)> m_headerHeight;
    QFont m_title, m_small, m_amount, m_chip, m_letter, m_badge, m_day;
    /// Record cards drawn once per size, look and pixel ratio: an antialiased outline costs a
    /// raster pass over the whole card, far more than copying the finished picture.
    mutable QHash<QString, QPixmap> m_cardPictures;
};

} // namespace corvane
