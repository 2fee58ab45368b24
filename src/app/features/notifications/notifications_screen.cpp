#include "features/notifications/notifications_screen.h"

#include "features/notifications/notification_glyphs.h"
#include "platform/clock.h"
#include "state/notification_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/section_header.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "ui_kit/snack_bar_host.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvane {

QString notificationAgeLabel(const QDateTime& createdAt, const QDateTime& now)
{
    const qint64 ms = createdAt.msecsTo(now);
    if (ms < 60'000) return QStringLiteral("now");
    const qint64 minutes = ms / 60'000;
    if (minutes < 60) return QString::number(minutes) + u'm';
    const qint64 days = ms / 86'400'000;
    if (days >= 1) return QString::number(days) + u'd';
    return QString::number(ms / 3'600'000) + u'h';
}

namespace {

const QString kClearedTitle = QStringLiteral("Clear all notifications?");

/// The type's glyph in its colour, on a faint disc of that colour.
class TypeIcon : public QWidget {
public:
    explicit TypeIcon(AppNotificationType type, QWidget* parent) : QWidget(parent), m_look(notificationLook(type))
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_look.color, 0.14));
        p.drawEllipse(QRectF(rect()));
        m_look.glyph(p, QRectF(8, 8, 20, 20), m_look.color);
    }

private:
    NotificationLook m_look;
};

QIcon emptyBellIcon()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintEmptyBellGlyph(p, QRectF(0, 0, 48, 48), Qt::white);
    return QIcon(pixmap);
}

/// A filled red button for the destructive choice of a dialog.
class DangerButton : public Pressable {
public:
    DangerButton(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(label);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setInkRadius(12);
        setHaptic(HapticKind::lightImpact);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().labelLarge.font());
        return {fm.horizontalAdvance(text()) + 32, fm.height() + 24};
    }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedShape(QRectF(rect()), 12);
        p.fillPath(shape, QColor::fromRgba(WalletUiColors::error));
        paintInk(p, shape);
        p.setFont(Theme::current().labelLarge.font());
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

/// The confirmation before clearing: closes its overlay with true only for "Clear all".
QWidget* buildClearDialog()
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new StyledLabel(kClearedTitle, t.titleLarge.withWeight(700), body);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* text = new StyledLabel(
        QStringLiteral("This will permanently delete all notifications. This cannot be undone."), t.bodyMedium, body);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto closeWith = [body](bool answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    buttons->addWidget(new FilledButton(QStringLiteral("Cancel"), [closeWith] { closeWith(false); },
                                        FilledButton::Variant::outlined, body));
    buttons->addWidget(new DangerButton(QStringLiteral("Clear all"), [closeWith] { closeWith(true); }, body));
    column->addLayout(buttons);
    AppCard::Params params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    return new AppCard(body, params);
}

} // namespace

NotificationsScreen::NotificationsScreen(NotificationProvider& provider, QWidget* parent)
    : QWidget(parent), m_provider(&provider)
{
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new PageAppBar(QStringLiteral("Notifications"), inner);
    m_markAllRead = new IconButton(paintDoubleCheckGlyph, QStringLiteral("Mark all read"), {}, bar);
    m_clearAll = new IconButton(paintSweepDeleteGlyph, QStringLiteral("Clear all"), {}, bar);
    bar->addAction(m_markAllRead);
    bar->addAction(m_clearAll);
    page->addWidget(bar);

    m_scroll = new QScrollArea(inner);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(10);
    column->addWidget(new SectionHeader(QStringLiteral("Alerts & Activity"),
                                        QStringLiteral("Track transaction status, gas alerts and security warnings."),
                                        list));
    column->addSpacing(4);
    m_items = new QVBoxLayout;
    m_items->setSpacing(10);
    column->addLayout(m_items);
    column->addStretch();
    m_scroll->setWidget(list);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, this, [this] { refresh(); });
    connect(&provider, &NotificationProvider::changed, this, &NotificationsScreen::rebuild);
    rebuild();
}

WalletPageRoute* NotificationsScreen::route(NotificationProvider& provider)
{
    QPointer<NotificationProvider> source(&provider);
    return new WalletPageRoute([source] { return new NotificationsScreen(*source); },
                               QStringLiteral("notifications"));
}

void NotificationsScreen::rebuild()
{
    if (!m_provider) return;
    const QList<AppNotificationModel>& list = m_provider->notifications();
    const bool any = !list.isEmpty();
    m_markAllRead->setOnPressed(any ? std::function<void()>([this] { markAllRead(); }) : std::function<void()>());
    m_clearAll->setOnPressed(any ? std::function<void()>([this] { confirmAndClear(); }) : std::function<void()>());

    while (QLayoutItem* item = m_items->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!any) {
        m_items->addWidget(new EmptyState(UiIcon(emptyBellIcon()), QStringLiteral("No notifications yet"),
                                          QStringLiteral("Activity updates will appear here.")));
        return;
    }
    const AppTheme& t = Theme::current();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
    for (const AppNotificationModel& entry : list) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        h->addWidget(new TypeIcon(entry.type, row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = new StyledLabel(entry.title, t.titleMedium.withWeight(entry.isRead ? 500 : 800), row);
        title->setObjectName(QStringLiteral("notificationTitle"));
        title->setWordWrap(true);
        texts->addWidget(title);
        auto* body = new StyledLabel(entry.body, t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), row);
        body->setWordWrap(true);
        texts->addWidget(body);
        h->addLayout(texts, 1);
        auto* age = new StyledLabel(notificationAgeLabel(entry.createdAt, now),
                                    t.labelMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), row);
        age->setObjectName(QStringLiteral("notificationAge"));
        h->addWidget(age, 0, Qt::AlignTop);

        AppCard::Params params;
        params.padding = QMargins(14, 14, 14, 14);
        const QString id = entry.id;
        params.onTap = [self = QPointer<NotificationsScreen>(this), id] {
            if (!self || !self->m_provider) return;
            [](QPointer<NotificationProvider> provider, QString target) -> QCoro::Task<void> {
                try {
                    if (provider) co_await provider->markRead(std::move(target));
                } catch (...) {
                    // Not shown: the list stays as it was.
                }
            }(self->m_provider, id);
        };
        auto* card = new AppCard(row, params);
        card->setAccessibleName(entry.title);
        m_items->addWidget(card);
    }
}

void NotificationsScreen::markAllRead()
{
    [](QPointer<NotificationProvider> provider) -> QCoro::Task<void> {
        try {
            if (provider) co_await provider->markAllRead();
        } catch (...) {
            // Not shown: the list stays as it was.
        }
    }(m_provider);
    SnackBarSpec spec =
        WalletSnackBar::specFor(WalletSnackBar::Style::neutral, QStringLiteral("All notifications marked as read"));
    spec.duration = std::chrono::milliseconds(2000);
    WalletSnackBar::present(this, spec);
}

QCoro::Task<void> NotificationsScreen::confirmAndClear()
{
    QPointer<NotificationsScreen> self(this);
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    const QVariant answer = co_await host->showDialogForResult(buildClearDialog());
    // An answer that comes after the screen closed is ignored.
    if (!self || !self->isVisible() || answer.toBool() != true || !m_provider) co_return;
    try {
        co_await m_provider->clear();
    } catch (...) {
        // Not shown: the list stays as it was.
    }
}

QCoro::Task<void> NotificationsScreen::refresh()
{
    QPointer<NotificationsScreen> self(this);
    if (m_refreshing || !m_provider) co_return;
    m_refreshing = true;
    try {
        co_await m_provider->refresh();
    } catch (...) {
        // The provider keeps its previous list; nothing to report.
    }
    if (self) m_refreshing = false;
}

bool NotificationsScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A desktop has no drag to pull with: scrolling up while already at the top asks for it.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->angleDelta().y() > 0 && m_scroll->verticalScrollBar()->value() == 0) refresh();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
