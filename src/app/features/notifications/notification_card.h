#pragma once

#include "core/notifications/app_notification_model.h"
#include "ui_kit/components/app_card.h"

#include <QDateTime>

namespace corvane {

class StyledLabel;

/// One row of the notifications list: the type's glyph in its colour, the title (heavy while
/// unread, medium once read), the body below it and the age at the trailing edge. `setEntry`
/// updates the row in place and touches only what changed, so a list refresh that leaves a
/// record as it was costs no layout or repaint.
class NotificationCard : public AppCard {
    Q_OBJECT
public:
    explicit NotificationCard(QWidget* parent = nullptr);

    /// Shows `entry`, its age counted to `now`.
    void setEntry(const AppNotificationModel& entry, const QDateTime& now);
    const QString& entryId() const { return m_id; }

    StyledLabel* titleLabel() const { return m_title; }
    StyledLabel* bodyLabel() const { return m_body; }
    StyledLabel* ageLabel() const { return m_age; }

private:
    class TypeIcon;

    TypeIcon* m_icon;
    StyledLabel* m_title;
    StyledLabel* m_body;
    StyledLabel* m_age;
    QString m_id;
};

} // namespace corvane
