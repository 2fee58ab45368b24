#include "features/notifications/notifications_screen.h"


#include "features/notifications/notification_card.h"
#include "features/notifications/notification_glyphs.h"
#include "platform/clock.h"
#include "state/notification_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/section_header.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "ui_kit/snack_bar_host.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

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
    : NotificationsScreen(QPointer<NotificationProvider>(&provider), parent)
{
}

NotificationsScreen::NotificationsScreen(QPointer<NotificationProvider> provider, QWidget* parent)
    : QWidget(parent), m_provider(std::move(provider))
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

    m_scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(10);
    column->addWidget(new SectionHeader(QStringLiteral("Alerts & Activity"),
                                        QStringLiteral("Track transaction status, gas alerts and security warnings."),
                                        content));
    column->addSpacing(4);
    m_empty = new EmptyState(UiIcon(emptyBellIcon()), QStringLiteral("No notifications yet"),
                             QStringLiteral("Activity updates will appear here."), {}, {}, content);
    column->addWidget(m_empty);
    m_list = new KeyedWidgetList(
        [this](int) {
            auto* card = new NotificationCard;
            // The card reads its id when tapped: the row is reused for the same id only, but
            // it may have moved.
            card->setOnTap([this, card] {
                const QString id = card->entryId();
                [](QPointer<NotificationProvider> target, QString which) -> QCoro::Task<void> {
                    try {
                        if (target) {
                            auto markReadTask = target->markRead(std::move(which));
                            co_await std::move(markReadTask);
                        }
                    } catch (...) {
                        // Not shown: the list stays as it was.
                    }
                }(m_provider, id);
            });
            return card;
        },
        [this](QWidget* row, int index) {
            if (!m_provider) return;
            static_cast<NotificationCard*>(row)->setEntry(m_provider->notifications().at(index), m_now);
        },
        content);
    m_list->setSpacing(10);
    column->addWidget(m_list);
    column->addStretch();
    m_scroll->setContent(content);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    auto* pull = new PullToRefresh(m_scroll, [this] { return refresh(); }, false, this);
    pull->setGestureGap([this] { return pullGestureGap; });

    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, this, [this] { refresh(); });
    if (m_provider) connect(m_provider, &NotificationProvider::changed, this, &NotificationsScreen::sync);
    sync();
}

WalletPageRoute* NotificationsScreen::route(NotificationProvider& provider)
{
    QPointer<NotificationProvider> source(&provider);
    return new WalletPageRoute([source] { return new NotificationsScreen(source, nullptr); },
                               QStringLiteral("notifications"));
}

void NotificationsScreen::sync()
{
    static const QList<AppNotificationModel> none;
    const QList<AppNotificationModel>& list = m_provider ? m_provider->notifications() : none;
    const bool any = !list.isEmpty();
    if (any != m_any) {
        m_markAllRead->setOnPressed(any ? std::function<void()>([this] { markAllRead(); }) : std::function<void()>());
        m_clearAll->setOnPressed(any ? std::function<void()>([this] { confirmAndClear(); }) : std::function<void()>());
    }
    m_any = any;
    m_empty->setVisible(!any);

    m_now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
    QStringList ids;
    ids.reserve(list.size());
    for (const AppNotificationModel& entry : list) ids.append(entry.id);
    m_list->setKeys(ids);
}

void NotificationsScreen::markAllRead()
{
    [](QPointer<NotificationProvider> provider) -> QCoro::Task<void> {
        try {
            if (provider) {
                auto markAllReadTask = provider->markAllRead();
                co_await std::move(markAllReadTask);
            }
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
    auto answerTask = host->showDialogForResult(buildClearDialog());
    const QVariant answer = co_await std::move(answerTask);
    // An answer that comes after the screen closed is ignored.
    if (!self || !self->isVisible() || answer.toBool() != true || !m_provider) co_return;
    try {
        auto clearing = m_provider->clear();
        co_await std::move(clearing);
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
        auto refreshing = m_provider->refresh();
        co_await std::move(refreshing);
    } catch (...) {
        // The provider keeps its previous list; nothing to report.
    }
    if (self) m_refreshing = false;
}

} // namespace corvane
