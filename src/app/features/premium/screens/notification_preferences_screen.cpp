/*
 * Builds the notification settings page, one card with a switch per row, and keeps it in step with
 * a NotificationProvider that holds the values. Rows are computed afresh from the provider each
 * time: the constructor turns them into cards, and sync() later reads them again to correct the
 * switches. A user's toggle goes the other way, through change() into a coroutine that calls the
 * provider's setters, and the provider's changed signal leads back to sync(). Switches are stored
 * by the row type's enum value, not by position on the page. The page can also be made through
 * route(), which builds it lazily and copes with a provider that has been destroyed by then.
 */
#include "features/premium/screens/notification_preferences_screen.h"

#include "features/premium/widgets/premium_state_chip.h"
#include "state/notification_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

// The order of this list is the order of the cards. A row with a badge shows a chip after its
// title, and a locked row gets a disabled switch with no connection to change().
QList<NotificationPreference> notificationPreferenceRows(const NotificationProvider& provider)
{
    using T = NotificationPreferenceType;
    // One switch stands for three stored values and shows on when at least one of them is on:
    // pending off, confirmed on, failed off gives on. Flipping it writes the same value to all
    // three, so a mixed state is lost after that.
    return {
        {T::transactions, QStringLiteral("Transaction notifications"),
         QStringLiteral("Pending, confirmed and failed transaction activity."),
         provider.txPending() || provider.txConfirmed() || provider.txFailed(), false, std::nullopt},
        {T::security, QStringLiteral("Security and system alerts"),
         QStringLiteral("Security warnings, session expiry and critical account events. These cannot be disabled."),
         true, true, QStringLiteral("Always on")},
        {T::gas, QStringLiteral("Gas and execution alerts"),
         QStringLiteral("Execution timing alerts for gas and route quality."), provider.gasAlerts(), false,
         std::nullopt},
        {T::market, QStringLiteral("Price and market alerts"), QStringLiteral("Asset movement and volatility monitoring."),
         provider.priceAlerts(), false, std::nullopt},
        {T::lowBalance, QStringLiteral("Low balance alerts"),
         QStringLiteral("Get notified when a wallet balance drops below a threshold."), provider.lowBalanceAlerts(),
         false, std::nullopt},
        {T::promo, QStringLiteral("Promotional announcements"),
         QStringLiteral("Promotions stay off; only alerts relevant to your wallet remain."),
         provider.promotionalAnnouncements(), true, QStringLiteral("Quiet mode")},
    };
}

namespace {

// Without a badge the line holds just the title and the stretch.
QWidget* titleLine(const QString& title, const std::optional<QString>& badge, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* label = new StyledLabel(title, Theme::current().titleMedium.withWeight(700).withColor(Qt::white), line);
    label->setWordWrap(true);
    // The title takes its whole line when there is room and wraps only when there is not;
    // the chip follows it, the stretch takes what is left.
    h->addWidget(label, 0);
    if (badge) h->addWidget(new PremiumStateChip(*badge, false, line), 0, Qt::AlignVCenter);
    h->addStretch(1);
    return line;
}

StyledLabel* description(const QString& text, QWidget* parent)
{
    TextStyle style = Theme::current().bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted));
    style.lineHeight = 1.45;
    auto* label = new StyledLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

using PreferenceSetter = QCoro::Task<void> (NotificationProvider::*)(bool);

/// The stored settings behind one switch; the locked switches have none.
QList<PreferenceSetter> settersFor(NotificationPreferenceType type)
{
    using T = NotificationPreferenceType;
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added type that has no setters yet.
    switch (type) {
    case T::transactions:
        return {&NotificationProvider::setTxPending, &NotificationProvider::setTxConfirmed, &NotificationProvider::setTxFailed};
    case T::gas: return {&NotificationProvider::setGasAlerts};
    case T::market: return {&NotificationProvider::setPriceAlerts};
    case T::lowBalance: return {&NotificationProvider::setLowBalanceAlerts};
    case T::security:
    case T::promo: return {};
    }
    return {};
}

// One write after the other, so each stored write sees the previous one done. A failure
// ends the run: the switch keeps the value already set in memory; nothing is reported.
QCoro::Task<void> storePreference(QPointer<NotificationProvider> provider, NotificationPreferenceType which, bool on)
{
    for (const PreferenceSetter setter : settersFor(which)) {
        // Checked again before each write, because the coroutine may be suspended in the previous
        // one while the provider is destroyed. The QPointer is a by-value parameter and so lives
        // in the coroutine frame.
        if (!provider) co_return;
        try {
            auto writing = (provider.data()->*setter)(on);
            co_await std::move(writing);
        } catch (...) {
            co_return;
        }
    }
}

} // namespace

NotificationPreferencesScreen::NotificationPreferencesScreen(NotificationProvider& provider, QWidget* parent)
    : QWidget(parent), m_provider(&provider)
{
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Notification Preferences"), inner));

    auto* scroll = new WalletScrollArea(inner);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(10);

    auto* policy = new QWidget;
    auto* policyColumn = new QVBoxLayout(policy);
    policyColumn->setContentsMargins(0, 0, 0, 0);
    policyColumn->setSpacing(8);
    policyColumn->addWidget(titleLine(QStringLiteral("Notification policy"), QStringLiteral("Quiet mode"), policy));
    policyColumn->addWidget(description(
        QStringLiteral("Your notification stream stays focused on security, execution and transaction alerts."), policy));
    column->addWidget(new AppCard(policy));

    // One slot per preference type, indexed by the enum value. A new type needs a larger size
    // here, or the assignment in the loop would go out of range.
    m_switches.resize(6);
    for (const NotificationPreference& row : notificationPreferenceRows(provider)) {
        auto* body = new QWidget;
        auto* h = new QHBoxLayout(body);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(14);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        texts->addWidget(titleLine(row.title, row.badge, body));
        texts->addWidget(description(row.description, body));
        // The texts take the spare width, which pushes the switch to the card's right edge.
        h->addLayout(texts, 1);
        // The initial value is given before toggled is connected, so building the page writes
        // nothing back to the provider.
        auto* toggle = new WalletSwitch(row.value, body);
        toggle->setAccessibleName(row.title);
        toggle->setEnabled(!row.locked);
        if (!row.locked) {
            const NotificationPreferenceType type = row.type;
            connect(toggle, &QAbstractButton::toggled, this, [this, type](bool on) { change(type, on); });
        }
        h->addWidget(toggle, 0, Qt::AlignVCenter);
        m_switches[static_cast<int>(row.type)] = toggle;
        column->addWidget(new AppCard(body));
    }
    // Takes the spare height, so the cards stay packed at the top of a tall window.
    column->addStretch();
    scroll->setContent(list);
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    connect(&provider, &NotificationProvider::changed, this, &NotificationPreferencesScreen::sync);
}

WalletPageRoute* NotificationPreferencesScreen::route(NotificationProvider& provider)
{
    // The builder may run long after this call, so it captures a QPointer, which turns null with
    // the provider, where a captured reference would dangle.
    QPointer<NotificationProvider> source(&provider);
    return new WalletPageRoute(
        [source]() -> QWidget* {
            if (source) return new NotificationPreferencesScreen(*source);
            // The provider is gone (the graph was torn down): a page with its title only.
            auto* inner = new QWidget;
            auto* column = new QVBoxLayout(inner);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new PageAppBar(QStringLiteral("Notification Preferences"), inner));
            column->addStretch();
            return new WalletAppBackground(new ResponsiveScaffoldBody(inner));
        },
        QStringLiteral("notification_preferences"));
}

WalletSwitch* NotificationPreferencesScreen::switchFor(NotificationPreferenceType type) const
{
    // QList::value() gives null for an index outside the list, so callers have to check the
    // result.
    return m_switches.value(static_cast<int>(type));
}

void NotificationPreferencesScreen::sync()
{
    if (!m_provider) return;
    for (const NotificationPreference& row : notificationPreferenceRows(*m_provider)) {
        WalletSwitch* toggle = switchFor(row.type);
        // Switches that already show the right value are left alone, which includes the one the
        // user has just flipped once its new value is in the provider.
        if (!toggle || toggle->isChecked() == row.value) continue;
        // Without the blocker, setChecked() would emit toggled, and change() would store a value
        // that has just come from the provider. It holds until the end of this iteration.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(row.value);
        toggle->update();
    }
}

void NotificationPreferencesScreen::change(NotificationPreferenceType type, bool value)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited. It uses nothing of this screen, so closing the page does not cut the
    // remaining writes short.
    storePreference(m_provider, type, value);
}

} // namespace corvane
