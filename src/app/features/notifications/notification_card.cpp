#include "features/notifications/notification_card.h"

#include "features/notifications/notification_glyphs.h"
#include "features/notifications/notifications_screen.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>

namespace corvane {

/// The type's glyph in its colour, on a faint disc of that colour.
class NotificationCard::TypeIcon : public QWidget {
public:
    explicit TypeIcon(QWidget* parent) : QWidget(parent) { setFixedSize(36, 36); }

    void setType(AppNotificationType type)
    {
        if (m_type == type) return;
        m_type = type;
        m_look = notificationLook(type);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_type) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_look.color, 0.14));
        p.drawEllipse(QRectF(rect()));
        if (m_look.glyph) m_look.glyph(p, QRectF(8, 8, 20, 20), m_look.color);
    }

private:
    std::optional<AppNotificationType> m_type;
    NotificationLook m_look;
};

namespace {
AppCard::Params cardParams()
{
    AppCard::Params params;
    params.padding = QMargins(14, 14, 14, 14);
    return params;
}
} // namespace

NotificationCard::NotificationCard(QWidget* parent) : AppCard(new QWidget, cardParams(), parent)
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    QWidget* row = child();
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    m_icon = new TypeIcon(row);
    h->addWidget(m_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new StyledLabel(QString(), t.titleMedium.withWeight(800), row);
    m_title->setObjectName(QStringLiteral("notificationTitle"));
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_body = new StyledLabel(QString(), t.bodySmall.withColor(muted), row);
    m_body->setObjectName(QStringLiteral("notificationBody"));
    m_body->setWordWrap(true);
    texts->addWidget(m_body);
    h->addLayout(texts, 1);
    m_age = new StyledLabel(QString(), t.labelMedium.withColor(muted), row);
    m_age->setObjectName(QStringLiteral("notificationAge"));
    h->addWidget(m_age, 0, Qt::AlignTop);
}

void NotificationCard::setEntry(const AppNotificationModel& entry, const QDateTime& now)
{
    m_id = entry.id;
    m_icon->setType(entry.type);
    // QLabel ignores a text it already shows; the style is compared before it is applied.
    m_title->setText(entry.title);
    m_title->setTextStyle(Theme::current().titleMedium.withWeight(entry.isRead ? 500 : 800));
    m_body->setText(entry.body);
    m_age->setText(notificationAgeLabel(entry.createdAt, now));
    if (accessibleName() != entry.title) setAccessibleName(entry.title);
}

} // namespace corvane
