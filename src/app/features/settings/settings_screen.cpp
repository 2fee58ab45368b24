/*
 * Builds the settings hub, a scrolling page of cards drawn from a snapshot of provider state.
 * Change signals from four providers meet in selectionMayHaveChanged, which compares a fresh
 * select() with m_shown and queues a single rebuildContent when they differ. A rebuild makes a
 * complete new content widget and swaps it for the old one, so handlers must not hold on to
 * widgets of an earlier build. Tapped rows open screens through the navigator, and controls write
 * to the settings provider. The watch and remove dialogs are coroutines that share m_dialogOpen
 * and check after a wait that the screen still exists.
 */
#include "features/settings/settings_screen.h"

#include "core/config/deployment_settings.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/settings/wallet_removal.h"
#include "screens/screen_registry.h"
#include "screens/wallet_replace_question.h"
#include "state/app_config_provider.h"
#include "state/notification_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/launch_url_helper.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Longest text the watch field takes; an address is 42 characters.
constexpr int kWatchFieldMaxLength = 256;

// The order matters: select() stores one answer per entry in this order, and rebuildContent reads
// them by position, 0 for bitcoin up to 6 for tron. Add a new flag at the end, or renumber the
// reads there as well.
const QList<AppFeatureFlag>& watchedFlags()
{
    static const QList<AppFeatureFlag> flags{AppFeatureFlag::bitcoin, AppFeatureFlag::bridge,   AppFeatureFlag::browser,
                                             AppFeatureFlag::buyCrypto, AppFeatureFlag::nftModule, AppFeatureFlag::sui,
                                             AppFeatureFlag::tron};
    return flags;
}

// fromRgba keeps the alpha of the packed colour, which the plain QColor(QRgb) constructor would
// drop.
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }
QColor red() { return QColor::fromRgba(WalletUiColors::error); }

// Fill and text both come from the one colour, so a caller picks a single colour and gets a
// matching pill. Section headings and the badges share this look.
ShellPill::Look pillLook(const QColor& color)
{
    ShellPill::Look look;
    look.fill = WalletUiColors::at(color, 0.16);
    look.text = color;
    look.textSize = 11;
    look.weight = 700;
    look.height = 24;
    look.horizontalPadding = 10;
    return look;
}

/// `_WarningDot`: an amber pill with a warning mark and "Back up".
QWidget* warningDot()
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("hubWarningDot"));
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(new IconView(Glyph::warningAmber, 14, amber()));
    line->addWidget(new ShellPill(QStringLiteral("Back up"), pillLook(amber())));
    return body;
}

/// A drop-down in the text field's colours; the stock button look would glare.
QComboBox* dropDown(const QString& name, const QStringList& items, int current, int minimumChars)
{
    const AppTheme& t = Theme::current();
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(name);
    box->addItems(items);
    // An index of -1 leaves the box without a selection, and then it shows its placeholder text if
    // it has one. The callers connect their handlers after this, so setting the start value stores
    // nothing.
    box->setCurrentIndex(current);
    box->setFont(t.font(t.bodyMedium));
    box->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                      " padding: 6px 10px; } QComboBox::drop-down { border: none; width: 20px; }")
                           .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                t.textFieldEnabledBorder.name(QColor::HexArgb)));
    // The width follows the minimum number of characters given by the caller instead of the
    // longest item, so a long language name does not widen the row.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(minimumChars);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

/// One switch or drop-down row: not tappable itself, its control is.
QWidget* controlRow(ShellGlyph glyph, const QString& title, const QString& subtitle, QWidget* control)
{
    auto* row = shell_tab::rowContent(glyph, title, subtitle, control, true);
    row->setObjectName(QStringLiteral("hubControlRow"));
    row->setAccessibleName(title);
    row->setContentsMargins(14, 12, 14, 12);
    return row;
}

// One decimal and a point whatever the system locale: 2.0 gives "2.0" and 1.26 gives "1.3". The
// choices and the placeholder both use it, so they read alike.
QString thresholdText(double value) { return QString::number(value, 'f', 1); }

} // namespace

// The order here is the order in the drop-down, and a chosen index is turned back into a code
// through this same list. USD has to stay in it, because rebuildContent selects USD when the
// stored currency is not listed.
const QStringList SettingsScreen::kCurrencies{
    QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP"), QStringLiteral("JPY"), QStringLiteral("CHF"),
    QStringLiteral("CAD"), QStringLiteral("AUD"), QStringLiteral("NZD"), QStringLiteral("CNY"), QStringLiteral("KRW"),
    QStringLiteral("INR"), QStringLiteral("RUB"), QStringLiteral("BRL"), QStringLiteral("MXN"), QStringLiteral("SGD"),
    QStringLiteral("HKD"), QStringLiteral("NOK"), QStringLiteral("SEK"), QStringLiteral("DKK"), QStringLiteral("PLN"),
    QStringLiteral("CZK"), QStringLiteral("HUF"), QStringLiteral("RON"), QStringLiteral("TRY"), QStringLiteral("AED"),
    QStringLiteral("SAR"), QStringLiteral("ZAR"), QStringLiteral("IDR"), QStringLiteral("THB"), QStringLiteral("MYR"),
    QStringLiteral("PHP"), QStringLiteral("TWD"), QStringLiteral("VND"), QStringLiteral("NGN"), QStringLiteral("CLP"),
    QStringLiteral("ARS"), QStringLiteral("COP"), QStringLiteral("PEN"), QStringLiteral("UAH"),
};

const QString SettingsScreen::kReportsHeading = QStringLiteral("Reports & Alerts");

// Names are written in the language itself, so users can find their own. A code without an entry
// comes back unchanged, for example "nl" gives "nl", so a newly supported language still gets a
// readable row before its name is added here.
QString SettingsScreen::languageName(const QString& code)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("en"), QStringLiteral("English")},   {QStringLiteral("sk"), QStringLiteral("Slovenčina")},
        {QStringLiteral("cs"), QStringLiteral("Čeština")},   {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},  {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},  {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},   {QStringLiteral("uk"), QStringLiteral("Українська")},
        {QStringLiteral("pl"), QStringLiteral("Polski")},    {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("zh"), QStringLiteral("中文")},      {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
    };
    return names.value(code, code);
}

// Lays out the fixed frame once: app bar on top, scroll area below. What changes goes under
// m_holder and is made by rebuildContent, so a rebuild leaves the frame and the scroll area in
// place.
SettingsScreen::SettingsScreen(ProviderGraph& graph, QWidget* parent)
    : QWidget(parent), m_graph(&graph), m_wallet(&graph.walletProvider()), m_settings(&graph.settingsProvider()),
      m_notifications(&graph.notificationProvider()), m_appConfig(&graph.appConfigProvider())
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Settings"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("settingsHubScroll"));
    auto* holder = new QWidget;
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(16, 8, 16, 24);
    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    QPointer<WalletProvider> wallet = m_wallet;
    m_pull = new PullToRefresh(
        scroll,
        [wallet]() -> QCoro::Task<void> {
            // A lambda coroutine keeps its captures in the lambda object and not in its own frame.
            // The captured pointer is therefore read before the wait and not after it; keep it
            // that way when adding steps here.
            if (!wallet) co_return;
            try {
                // The named local holds the task in the coroutine frame until the wait is over.
                auto refreshing = wallet->refreshWalletData();
                co_await std::move(refreshing);
            } catch (...) {
                // Wallet state reports its own refresh failures.
            }
        },
        true, this);
    m_pull->addRefreshKey(this);

    // All four providers lead to the same slot, which works out for itself whether something shown
    // has changed. With this screen as the receiver, the connections end when it is destroyed.
    connect(m_wallet, &WalletProvider::changed, this, &SettingsScreen::selectionMayHaveChanged);
    connect(m_settings, &SettingsProvider::changed, this, &SettingsScreen::selectionMayHaveChanged);
    connect(m_notifications, &NotificationProvider::changed, this, &SettingsScreen::selectionMayHaveChanged);
    connect(m_appConfig, &AppConfigProvider::changed, this, &SettingsScreen::selectionMayHaveChanged);
    // The first build runs directly, not through the queue, so the page has content as soon as the
    // constructor returns and m_shown holds a real snapshot for later comparisons.
    rebuildContent();
}

// Collects the values that decide whether the page is redrawn. Something the page shows but this
// method does not read will not cause a rebuild when it changes, so a new row that depends on
// state needs its value added to Selection too. A provider that no longer exists leaves its fields
// at their defaults.
SettingsScreen::Selection SettingsScreen::select() const
{
    Selection s;
    if (m_wallet) {
        // Lower case makes two spellings of one address compare equal, so a mere change of letter
        // case does not rebuild the page. The rows and the browser screen get this lower-case form
        // too.
        if (m_wallet->address()) s.address = m_wallet->address()->toLower();
        s.watchOnly = m_wallet->isWatchOnly();
        s.backupDue = m_wallet->shouldShowBackupReminder();
        s.chainId = m_wallet->currentChain().chainId;
    }
    if (m_settings) {
        s.currency = m_settings->currency();
        s.language = m_settings->languageCode();
        s.threshold = m_settings->largeSendThresholdNative();
        s.trustedOnly = m_settings->requireTrustedForLargeSends();
        s.showFiat = m_settings->showFiat();
    }
    if (m_notifications) {
        s.pushEnabled = m_notifications->isPushEnabled();
        s.unread = m_notifications->unreadCount();
    }
    // One entry is appended per flag, in the order of watchedFlags(). Without an app config every
    // feature counts as enabled.
    for (AppFeatureFlag flag : watchedFlags()) s.flags.append(!m_appConfig || m_appConfig->isFeatureEnabled(flag));
    return s;
}

void SettingsScreen::selectionMayHaveChanged()
{
    // The pending mark is tested first, so while a rebuild is queued further notices return
    // without reading the providers again. A notice about something this page does not show ends
    // here as well.
    if (m_queued || select() == m_shown) return;
    // Waiting for the event loop also keeps the rebuild out of the signal that caused it. A switch
    // that stores its value may be the very widget the rebuild replaces, and it should finish its
    // own handler first.
    m_queued = true;
    // A burst of notices rebuilds once.
    QTimer::singleShot(0, this, [this] {
        // Lowered before the rebuild, so that a change raised while the page is being built can
        // queue another round.
        m_queued = false;
        // Compared again because the values may have moved back in the meantime: a switch turned
        // on and off within one turn of the event loop needs no rebuild.
        if (select() != m_shown) rebuildContent();
    });
}

// Builds the whole page anew from one snapshot and swaps it in at the very end. The local helpers
// make the parts: open() gives a tap handler for a registered screen, row() a tappable line,
// section() a titled card. The old content stays in place until the new one is complete.
void SettingsScreen::rebuildContent()
{
    ++m_builds;
    m_shown = select();
    // A reference to the member, which the next rebuild overwrites. Handlers that run later must
    // copy what they need from it, as open() does with its arguments, and not capture the
    // reference.
    const Selection& s = m_shown;
    const AppTheme& t = Theme::current();
    QPointer<SettingsScreen> self(this);

    // Takes a pointer to a ScreenRegistry member and the arguments for that screen, and returns a
    // handler that holds copies of both. The registry entry is read on the tap, not now, so the
    // handler uses whatever is registered at that moment.
    auto open = [self](auto member, auto... args) {
        return [self, member, args...] {
            if (!self) return;
            // Looked up on the tap because the first build runs inside the constructor, when the
            // screen may not be placed under a navigator yet. Without one the tap does nothing.
            Navigator* navigator = Navigator::of(self);
            if (!navigator) return;
            openScreen(ScreenRegistry::instance().*member, QPointer<Navigator>(navigator), QPointer<QWidget>(self.data()),
                       args...);
        };
    };
    auto row = [](ShellGlyph glyph, const QString& title, const QString& subtitle, std::function<void()> onTap,
                  QWidget* trailing = nullptr) {
        // A row without its own trailing widget gets the chevron, so callers can pass a null
        // pointer for the usual look. The watch row relies on this.
        return shell_tab::tappableRow(shell_tab::rowContent(glyph, title, subtitle, trailing ? trailing : shell_tab::chevron(), true),
                                      std::move(onTap), title);
    };
    auto section = [](const QString& title, const QList<QWidget*>& rows) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 12, 0, 4);
        column->setSpacing(0);
        ShellPill::Look look = pillLook(WalletUiColors::primary());
        auto* heading = new ShellPill(title.toUpper(), look);
        heading->setObjectName(QStringLiteral("hubSectionTitle"));
        auto* headingLine = new QHBoxLayout;
        headingLine->setContentsMargins(14, 0, 14, 6);
        headingLine->addWidget(heading);
        headingLine->addStretch(1);
        column->addLayout(headingLine);
        // Dividers go between rows, not around them: three rows get two dividers, and a single row
        // gets none.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (i > 0) column->addWidget(shell_tab::divider());
            column->addWidget(rows[i]);
        }
        QWidget* card = shell_tab::card(body, {}, QMargins(0, 0, 0, 0));
        // The name uses the title as written, not the upper-case form on the pill, for example
        // "hubSection_Wallet Actions". Changing a section title therefore changes its object name
        // too.
        card->setObjectName(QStringLiteral("hubSection_") + title);
        return card;
    };
    // These positions must match watchedFlags(): index 3, for example, is buyCrypto. The fallback
    // of true shows the feature if the list is shorter than expected.
    const bool flagBitcoin = s.flags.value(0, true);
    const bool flagBridge = s.flags.value(1, true);
    const bool flagBrowser = s.flags.value(2, true);
    const bool flagBuy = s.flags.value(3, true);
    const bool flagNft = s.flags.value(4, true);
    const bool flagSui = s.flags.value(5, true);
    const bool flagTron = s.flags.value(6, true);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settingsHubContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. Security status.
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // backupDue steers this whole card: the shield's colour, the sentence beside it, and
        // whether a Backup button or a check mark stands at the end. The wallet card below reads
        // the same snapshot value, so the two agree.
        line->addWidget(shell_tab::glyphLabel(ShellGlyph::shield, s.backupDue ? amber() : green(), 28));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(shell_tab::label(QStringLiteral("Security Status"), t.titleMedium.withWeight(700),
                                          QStringLiteral("hubSecurityTitle")));
        texts->addWidget(shell_tab::label(s.backupDue ? QStringLiteral("Backup not confirmed. Complete backup now.")
                                                      : QStringLiteral("Backup confirmed and wallet protection active."),
                                          t.bodySmall.withColor(muted()), QStringLiteral("hubSecurityText"), true));
        line->addLayout(texts, 1);
        if (s.backupDue) {
            auto* backup = new FilledButton(QStringLiteral("Backup"), open(&ScreenRegistry::backupRecoveryScreen),
                                            FilledButton::Variant::tonal);
            backup->setObjectName(QStringLiteral("hubBackupButton"));
            line->addWidget(backup);
        } else {
            auto* check = shell_tab::glyphLabel(ShellGlyph::check, green(), 24);
            check->setObjectName(QStringLiteral("hubSecurityCheck"));
            line->addWidget(check);
        }
        column->addWidget(shell_tab::card(body));
    }

    // 2. Reports and alerts.
    column->addWidget(section(kReportsHeading,
                              {row(ShellGlyph::document, QStringLiteral("Tax Reports"),
                                   QStringLiteral("Generate, review and export yearly summaries"),
                                   open(&ScreenRegistry::taxReportsScreen)),
                               row(ShellGlyph::bell, QStringLiteral("Notification Preferences"), {},
                                   open(&ScreenRegistry::notificationPreferencesScreen))}));

    // 3. Wallet.
    {
        // Stays null for an ordinary wallet, and row() then puts the chevron there.
        QWidget* watchTrailing = nullptr;
        if (s.watchOnly) {
            watchTrailing = new ShellPill(QStringLiteral("Watch Only"), pillLook(amber()));
            watchTrailing->setObjectName(QStringLiteral("hubWatchOnlyBadge"));
        }
        // The first ten characters of the lower-case address, so 0xABCD1234 followed by more
        // becomes "0xabcd1234…". If there is no address, only the ellipsis follows the label.
        const QString watchSubtitle = s.watchOnly ? QStringLiteral("Currently viewing: ") + s.address.value_or(QString()).left(10) +
                                                        QStringLiteral("…")
                                                  : QStringLiteral("Track any wallet without private key");
        // Set in both branches, so this row shows its backup state where others have a chevron.
        QWidget* backupTrailing = nullptr;
        if (s.backupDue) {
            backupTrailing = warningDot();
        } else {
            backupTrailing = shell_tab::glyphLabel(ShellGlyph::check, green(), 22);
            backupTrailing->setObjectName(QStringLiteral("hubBackupCheck"));
        }
        column->addWidget(section(
            QStringLiteral("Wallet"),
            {row(ShellGlyph::wallet, QStringLiteral("Manage Wallets"), {}, open(&ScreenRegistry::walletsSettingsScreen)),
             row(ShellGlyph::eye, QStringLiteral("Watch Address"), watchSubtitle,
                 [self] {
                     // The returned task is dropped on purpose: a QCoro coroutine starts at once
                     // and runs to its end even when nobody keeps its Task. The other button
                     // handlers here start their coroutines the same way.
                     if (self) self->importWatchOnly();
                 },
                 watchTrailing),
             row(ShellGlyph::key, QStringLiteral("Backup & Recovery"),
                 s.backupDue ? QStringLiteral("Recovery phrase not confirmed — action required")
                             : QStringLiteral("Recovery phrase saved and confirmed"),
                 open(&ScreenRegistry::backupRecoveryScreen), backupTrailing),
             row(ShellGlyph::rocket, QStringLiteral("Backup & Sync"), QStringLiteral("Export or import encrypted contact and token backup"),
                 open(&ScreenRegistry::backupSyncScreen)),
             row(ShellGlyph::person, QStringLiteral("Address Book"), QStringLiteral("Save and manage trusted addresses"),
                 open(&ScreenRegistry::contactsScreen, false, std::optional<qint64>())),
             row(ShellGlyph::rosette, QStringLiteral("Referral Program"), QStringLiteral("Invite friends and earn rewards"),
                 open(&ScreenRegistry::referralScreen)),
             row(ShellGlyph::link, QStringLiteral("Connected dApps"), QStringLiteral("Manage active dApp sessions and permissions"),
                 open(&ScreenRegistry::connectedDappsScreen)),
             row(ShellGlyph::shield, QStringLiteral("Security Center"), QStringLiteral("Review security checks and active alerts"),
                 open(&ScreenRegistry::securityCenterScreen))}));
    }

    // 4. Assets.
    column->addWidget(section(
        QStringLiteral("Assets"),
        {row(ShellGlyph::tune, QStringLiteral("Manage Tokens"), {}, open(&ScreenRegistry::tokenManagementScreen, false)),
         row(ShellGlyph::sparkle, QStringLiteral("Home Spotlight Assets"), QStringLiteral("Choose default tracked assets shown on Home"),
             open(&ScreenRegistry::homeAssetsSettingsScreen)),
         row(ShellGlyph::eyeOff, QStringLiteral("Hidden Assets"), QStringLiteral("Show or hide tokens from your portfolio view"),
             open(&ScreenRegistry::tokenManagementScreen, false)),
         row(ShellGlyph::check, QStringLiteral("Token Approvals"), {}, open(&ScreenRegistry::tokenApprovalManagerScreen)),
         row(ShellGlyph::trending, QStringLiteral("Portfolio Analytics"), {}, open(&ScreenRegistry::portfolioAnalyticsScreen))}));

    // 5. Wallet actions.
    {
        // The list is filled in display order and the flagged rows are left out when their feature
        // is off. Add Custom Token depends on no flag, so this section has at least one row.
        QList<QWidget*> rows;
        if (flagBuy) {
            rows.append(row(ShellGlyph::coins, QStringLiteral("Buy Crypto"), QStringLiteral("Purchase crypto with fiat via a provider"),
                            open(&ScreenRegistry::buyCryptoScreen)));
        }
        if (flagBridge) {
            rows.append(row(ShellGlyph::swapHorizontal, QStringLiteral("Bridge"), QStringLiteral("Move assets between networks"),
                            open(&ScreenRegistry::bridgeScreen)));
        }
        rows.append(row(ShellGlyph::plus, QStringLiteral("Add Custom Token"), QStringLiteral("Import any token by contract address"),
                        open(&ScreenRegistry::tokenManagementScreen, false)));
        column->addWidget(section(QStringLiteral("Wallet Actions"), rows));
    }

    // 6. Explore.
    {
        QList<QWidget*> rows;
        if (flagNft) rows.append(row(ShellGlyph::compass, QStringLiteral("NFT Gallery"), {}, open(&ScreenRegistry::nftScreen)));
        if (flagBrowser) {
            // Address and chain are copied into the handler now. Both belong to the snapshot, so
            // switching wallet or network rebuilds this row and the browser does not open with the
            // earlier values.
            rows.append(row(ShellGlyph::globe, QStringLiteral("DApp Browser"), {}, open(&ScreenRegistry::browserScreen,
                                                                                         DeploymentSettings::current().dappBrowserStartUrl,
                                                                                         s.address, s.chainId)));
        }
        column->addWidget(section(QStringLiteral("Explore"), rows));
    }

    // 7. Notifications.
    {
        auto* push = new WalletSwitch(s.pushEnabled);
        push->setObjectName(QStringLiteral("hubPushSwitch"));
        push->setAccessibleName(QStringLiteral("Push Notifications"));
        // Remote push needs a push service, which the desktop has not.
        push->setEnabled(m_notifications && m_notifications->supportsRemotePush());
        // The count is part of the row title only when something is unread: 3 gives "Notification
        // Center (3)", 0 gives the bare title. As the count is in the snapshot, a new notice
        // refreshes it.
        column->addWidget(section(
            QStringLiteral("Notifications"),
            {row(ShellGlyph::bell,
                 s.unread >= 1 ? QStringLiteral("Notification Center (") + QString::number(s.unread) + QStringLiteral(")")
                               : QStringLiteral("Notification Center"),
                 {}, open(&ScreenRegistry::notificationsScreen)),
             row(ShellGlyph::tune, QStringLiteral("Notification Preferences"), QStringLiteral("Control which alerts the wallet sends you"),
                 open(&ScreenRegistry::notificationPreferencesScreen)),
             controlRow(ShellGlyph::bolt, QStringLiteral("Push Notifications"),
                        QStringLiteral("Remote push is not available on desktop. In-app alerts still appear here."), push),
             row(ShellGlyph::bell, QStringLiteral("Price Alerts"), QStringLiteral("Set target price levels for any token"),
                 open(&ScreenRegistry::priceAlertsScreen))}));
    }

    // 8. App.
    {
        // The handlers below hold a guarded pointer to the provider instead of going through the
        // screen, so a late signal after the provider is gone does nothing.
        QPointer<SettingsProvider> settings = m_settings;
        // The stored value goes in through the constructor, before the handler is connected. Were
        // it set afterwards, a rebuild would write the value back to the settings, and that could
        // set off the next rebuild.
        auto* showFiat = new WalletSwitch(s.showFiat);
        showFiat->setObjectName(QStringLiteral("hubShowFiatSwitch"));
        showFiat->setAccessibleName(QStringLiteral("Show fiat values"));
        // The switch is both sender and receiver context, so the connection goes away with it when
        // the page is rebuilt.
        connect(showFiat, &QAbstractButton::toggled, showFiat, [settings](bool on) {
            if (settings) settings->toggleShowFiat(on);
        });

        // The handler keeps its own copy of the codes, and names are made in the same order. An
        // index in the drop-down is therefore an index into codes; sorting the names alone would
        // store the wrong language.
        const QStringList codes = SettingsProvider::supportedLanguageCodes();
        QStringList names;
        for (const QString& code : codes) names.append(languageName(code));
        // A stored language that is not supported gives index -1, and the box starts without a
        // selection.
        auto* language = dropDown(QStringLiteral("hubLanguage"), names, static_cast<int>(codes.indexOf(s.language)), 8);
        // activated fires when the user picks an item, not when code sets the index, so filling
        // the box does not count as a choice.
        connect(language, &QComboBox::activated, language, [settings, codes](int index) {
            if (settings && index >= 0 && index < codes.size()) settings->setLanguage(codes.at(index));
        });

        const int currencyIndex = static_cast<int>(kCurrencies.indexOf(s.currency));
        // An unknown stored currency is shown as USD. This affects the display alone; the stored
        // code stays as it is until the user picks another.
        auto* currency = dropDown(QStringLiteral("hubCurrency"), kCurrencies,
                                  currencyIndex >= 0 ? currencyIndex : static_cast<int>(kCurrencies.indexOf(QStringLiteral("USD"))), 4);
        // Goes through the screen and not straight to the settings, because a new currency has to
        // reach the wallet as well as the stored preference.
        connect(currency, &QComboBox::activated, currency, [self](int index) {
            if (self && index >= 0 && index < kCurrencies.size()) self->chooseCurrency(kCurrencies.at(index));
        });

        auto* trusted = new WalletSwitch(s.trustedOnly);
        trusted->setObjectName(QStringLiteral("hubTrustedSwitch"));
        trusted->setAccessibleName(QStringLiteral("Trusted-only mode for large sends"));
        connect(trusted, &QAbstractButton::toggled, trusted, [settings](bool on) {
            if (settings) settings->setRequireTrustedForLargeSends(on);
        });

        // Static, so the handler further down can use the list without capturing it and the list
        // outlives this call. The index in the drop-down is the index in this list.
        static const QList<double> thresholds{0.5, 1.0, 2.0, 5.0};
        QStringList thresholdTexts;
        for (double value : thresholds) thresholdTexts.append(thresholdText(value));
        int thresholdIndex = -1;
        for (qsizetype i = 0; i < thresholds.size(); ++i) {
            // Compared with a tolerance, as the stored number may differ from the literal in its
            // last bits. A stored 2.0 gives index 2; a stored 3.0 matches none and leaves -1, so
            // the box shows "3.0" as its placeholder.
            if (qFuzzyCompare(thresholds[i], s.threshold)) thresholdIndex = static_cast<int>(i);
        }
        auto* threshold = dropDown(QStringLiteral("hubThreshold"), thresholdTexts, thresholdIndex, 4);
        // A stored value outside the choices is shown as it is, not as one of them.
        if (thresholdIndex < 0) threshold->setPlaceholderText(thresholdText(s.threshold));
        connect(threshold, &QComboBox::activated, threshold, [settings](int index) {
            if (settings && index >= 0 && index < thresholds.size()) settings->setLargeSendThresholdNative(thresholds.at(index));
        });

        // Made with rowContent directly, as row() would add a chevron and a tap handler. The
        // margins are those of controlRow, which lines it up with its neighbours.
        auto* appearance = shell_tab::rowContent(ShellGlyph::contrast, QStringLiteral("Appearance"),
                                                 QStringLiteral("Dark mode · always on"), nullptr, true);
        appearance->setContentsMargins(14, 12, 14, 12);
        column->addWidget(section(
            QStringLiteral("App"),
            {appearance, controlRow(ShellGlyph::coins, QStringLiteral("Show fiat values"), {}, showFiat),
             controlRow(ShellGlyph::globe, QStringLiteral("Language"), {}, language),
             controlRow(ShellGlyph::coins, QStringLiteral("Currency"), {}, currency),
             row(ShellGlyph::globe, QStringLiteral("Network Preferences"), {}, open(&ScreenRegistry::networksSettingsScreen)),
             row(ShellGlyph::lock, QStringLiteral("Security Preferences"), {}, open(&ScreenRegistry::securitySettingsScreen)),
             controlRow(ShellGlyph::shield, QStringLiteral("Trusted-only mode for large sends"), {}, trusted),
             controlRow(ShellGlyph::tune, QStringLiteral("Large send alert threshold"), {}, threshold)}));
    }

    // 9. Networks.
    {
        // The two Solana rows depend on no flag. Bitcoin, Tron and Sui follow in this order when
        // their features are on.
        QList<QWidget*> rows{
            row(ShellGlyph::bolt, QStringLiteral("Solana Wallet"), {}, open(&ScreenRegistry::solanaWalletScreen)),
            row(ShellGlyph::coins, QStringLiteral("Solana Staking"), QStringLiteral("Preview validators and staking routes"),
                open(&ScreenRegistry::solanaStakingScreen)),
        };
        if (flagBitcoin) rows.append(row(ShellGlyph::coins, QStringLiteral("Bitcoin Wallet"), {}, open(&ScreenRegistry::bitcoinWalletScreen)));
        if (flagTron) rows.append(row(ShellGlyph::bolt, QStringLiteral("Tron Wallet"), {}, open(&ScreenRegistry::tronWalletScreen)));
        if (flagSui) rows.append(row(ShellGlyph::trending, QStringLiteral("Sui Wallet"), {}, open(&ScreenRegistry::suiWalletScreen)));
        column->addWidget(section(QStringLiteral("Networks"), rows));
    }

    // 10. Support and about.
    {
        // The address is copied into the handler, so it does not depend on the deployment settings
        // object still holding the same text when the row is tapped.
        auto external = [self](QString url) {
            return [self, url] {
                if (self) self->openExternalUrl(url);
            };
        };
        const DeploymentSettings& deployment = DeploymentSettings::current();
        column->addWidget(section(
            QStringLiteral("Support & About"),
            {row(ShellGlyph::document, QStringLiteral("About App"), {}, open(&ScreenRegistry::aboutSettingsScreen)),
             row(ShellGlyph::shield, QStringLiteral("Privacy"), {}, external(deployment.privacyUrl)),
             row(ShellGlyph::document, QStringLiteral("Terms"), {}, external(deployment.termsUrl)),
             row(ShellGlyph::person, QStringLiteral("Help & Support"), {}, open(&ScreenRegistry::supportScreen))}));
    }

    // 11. Remove wallet.
    {
        ShellPill::Look look;
        look.fill = Qt::transparent;
        look.border = WalletUiColors::at(red(), 0.7);
        look.text = red();
        look.height = 46;
        look.radius = 12;
        look.textSize = 14;
        // An outlined pill instead of a filled one: transparent fill, with border and text in the
        // error colour. The tap opens the question; nothing is removed before that is answered.
        auto* button = new ShellPill(QStringLiteral("Remove Wallet"), look, [self] {
            if (self) self->confirmRemoveWallet();
        });
        button->setGlyph(ShellGlyph::trash);
        button->setObjectName(QStringLiteral("hubRemoveWallet"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(shell_tab::card(button));
    }

    // 12. Footer.
    auto* footer = shell_tab::label(QStringLiteral("Corvane v1.0.0 (build 1)"), t.bodySmall.withColor(muted()),
                                    QStringLiteral("hubFooter"));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
    // Takes up the spare height, so on a tall window the cards stay together at the top.
    column->addStretch(1);

    if (m_content) {
        // deleteLater leaves the old widget alive until the event loop runs again, since one of
        // its controls may still be handling a signal. Hiding it first keeps two copies of the
        // page from showing in the meantime.
        m_content->hide();
        m_content->deleteLater();
    }
    // Assigned only after the old widget has been dealt with; the other way round the new page
    // would be hidden and deleted.
    m_content = content;
    m_holder->addWidget(content);
    // A child added to a parent that is already visible does not appear at once by itself, which
    // matters for each rebuild after the first.
    content->show();
}

// Stores the preference first and then switches the wallet to the same currency. If storing
// throws, the exception leaves through the task and the wallet is not asked to switch. The code is
// taken by value because the coroutine may outlive the caller's string.
QCoro::Task<void> SettingsScreen::chooseCurrency(QString code)
{
    // Guarded copies on the coroutine frame. The screen may be destroyed during a wait, and after
    // that reading its members would touch freed memory.
    QPointer<SettingsScreen> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    QPointer<WalletProvider> wallet = m_wallet;
    if (!settings) co_return;
    auto storing = settings->setCurrency(code);
    co_await std::move(storing);
    if (!self || !wallet) co_return;
    try {
        auto switching = wallet->setFiatCurrency(code);
        co_await std::move(switching);
    } catch (...) {
        // The refresh that follows the switch reports its own failures.
    }
}

// Runs in stages: ask for an address, ask about replacing the current wallet, import, then report
// in a snack bar. Each wait can outlast the screen, so self is checked after each one before a
// member is used. Declining at either question ends it without a message.
QCoro::Task<void> SettingsScreen::importWatchOnly()
{
    // The flag is shared with confirmRemoveWallet, so neither dialog opens on top of the other,
    // and a double tap does not open two.
    if (m_dialogOpen) co_return;
    QPointer<SettingsScreen> self(this);
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    const AppTheme& t = Theme::current();

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("watchAddressDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("Watch Address"), t.titleLarge.withWeight(700), QStringLiteral("watchTitle")));
    column->addWidget(shell_tab::label(QStringLiteral("Enter any EVM address to track its portfolio without a private key. "
                                                      "You won't be able to send or swap."),
                                       t.bodyMedium.withColor(muted()), QStringLiteral("watchText"), true));
    auto* field = new WalletTextField(QStringLiteral("EVM Address (0x…)"), QStringLiteral("0x1234…abcd"));
    field->setMaxLength(kWatchFieldMaxLength);
    field->edit()->setObjectName(QStringLiteral("watchField"));
    column->addWidget(field);
    auto* error = shell_tab::label(QString(), t.bodySmall.withColor(red()), QStringLiteral("watchError"), true);
    error->hide();
    column->addWidget(error);
    // textEdited reacts to the user's typing and not to text set by code. The first keystroke
    // after a refused address clears the message, and it stays away until the next submit.
    QObject::connect(field->edit(), &QLineEdit::textEdited, error, [error] {
        error->clear();
        error->hide();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The overlay is looked up when a button is pressed, as body gets its place inside one only
    // once the dialog is shown. The answer given here is what the waiting coroutine receives.
    auto closeWith = [body](const QVariant& answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    buttons->addWidget(shell_tab::dialogCancelButton([closeWith] { closeWith(false); }, QStringLiteral("watchCancel")));
    QLineEdit* edit = field->edit();
    auto submit = [closeWith, edit, error] {
        // Spaces around a pasted address are dropped before the check. The form is "0x" plus 40
        // characters, 42 in all; a text of 40 characters without the prefix leaves the dialog open
        // with the error shown.
        const QString text = edit->text().trimmed();
        if (text.size() == 42 && text.startsWith(QLatin1String("0x"))) {
            closeWith(text);
            return;
        }
        error->setText(QStringLiteral("Enter a valid 0x… address (42 chars)"));
        error->show();
    };
    auto* watch = new FilledButton(QStringLiteral("Watch"), submit);
    watch->setObjectName(QStringLiteral("watchConfirm"));
    buttons->addWidget(watch);
    column->addLayout(buttons);
    // Return in the field runs the same submit as the button, so both paths go through the same
    // check.
    QObject::connect(edit, &QLineEdit::returnPressed, watch, submit);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(380);

    // Raised before the wait, since the user can reach other handlers while the coroutine is
    // suspended. It is lowered right after the answer, once the screen is known to exist.
    m_dialogOpen = true;
    auto asking = host->showDialogForResult(dialog);
    const QVariant answer = co_await std::move(asking);
    if (!self) co_return;
    m_dialogOpen = false;
    // Cancel, a tap outside or Escape all answer something that is not an address.
    if (answer.typeId() != QMetaType::QString) co_return;
    // Only submit closes the dialog with a string, so from here on the address is trimmed, 42
    // characters long and starts with "0x". The message at the end relies on that length.
    const QString address = answer.toString();

    // Watching replaces the wallet the user sees; key material on the device is asked about.
    auto confirming = confirmWalletReplacement(QPointer<QWidget>(this), m_wallet);
    const bool replace = co_await std::move(confirming);
    // self is tested first because m_wallet belongs to the screen. The wallet is tested again too,
    // as it may have gone while the question was open.
    if (!self || !replace || !m_wallet) co_return;

    // The catch block only turns the exception into text, since current_exception is valid there.
    // Showing it waits until after the check of self, which success and failure both need.
    std::optional<QString> failure;
    try {
        auto importing = m_wallet->importWatchOnlyAddress(address);
        co_await std::move(importing);
    } catch (...) {
        failure = UserFacingError::from(std::current_exception(), UserFacingContext::import_);
    }
    if (!self) co_return;
    if (failure) {
        WalletSnackBar::error(this, *failure);
        co_return;
    }
    // Shows the first six characters and everything from position 38, which in 42 characters is
    // the last four: 0x1234…cdef. The address is the one typed, in its own letter case.
    WalletSnackBar::success(this, QStringLiteral("Now watching ") + address.left(6) + QStringLiteral("…") + address.mid(38));
}

// Asks for confirmation, then hands the removal to removeWalletAndStartOver. The question and the
// label of its button depend on whether the recovery phrase still has to be backed up. Failures
// are reported on this screen, or on the navigator if the screen is gone by then.
QCoro::Task<void> SettingsScreen::confirmRemoveWallet()
{
    // m_removing covers the time of the removal itself, m_dialogOpen the time a question is on
    // screen. Either one turns a further tap away.
    if (m_removing || m_dialogOpen || !m_wallet) co_return;
    QPointer<SettingsScreen> self(this);
    OverlayHost* host = OverlayHost::of(this);
    // Taken before the first wait, while the screen certainly exists. It is needed for the
    // removal, and later as the place for an error message if the screen has gone.
    QPointer<Navigator> navigator(Navigator::of(this));
    if (!host) co_return;
    // Read once, so the warning text and the "Remove Anyway" label match even if the backup state
    // changes while the question is open.
    const bool backupDue = m_wallet->shouldShowBackupReminder();
    const AppTheme& t = Theme::current();

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("removeWalletQuestion"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("Remove Wallet"), t.titleLarge.withWeight(700), QStringLiteral("removeWalletTitle")));
    const QString text = backupDue ? QStringLiteral("⚠️ Your recovery phrase has NOT been backed up.\n\n"
                                                    "If you remove this wallet now, you will permanently lose access to your "
                                                    "funds with no way to recover them.\n\n"
                                                    "Back up your recovery phrase before removing.")
                                   : QStringLiteral("This will permanently remove this wallet from this device. Make sure your "
                                                    "recovery phrase is backed up.");
    column->addWidget(shell_tab::label(text, t.bodyMedium, QStringLiteral("removeWalletText"), true));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Answers with a bool: true from the remove button, false from Cancel.
    auto closeWith = [body](bool answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    buttons->addWidget(shell_tab::dialogCancelButton([closeWith] { closeWith(false); }, QStringLiteral("removeWalletCancel")));
    ShellPill::Look removeLook;
    removeLook.fill = red();
    removeLook.text = Qt::white;
    removeLook.height = 40;
    removeLook.radius = 12;
    removeLook.textSize = 14;
    removeLook.horizontalPadding = 16;
    auto* remove = new ShellPill(backupDue ? QStringLiteral("Remove Anyway") : QStringLiteral("Remove"), removeLook,
                                 [closeWith] { closeWith(true); });
    remove->setObjectName(QStringLiteral("removeWalletConfirm"));
    buttons->addWidget(remove);
    column->addLayout(buttons);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(380);

    m_dialogOpen = true;
    auto asking = host->showDialogForResult(dialog);
    const QVariant answer = co_await std::move(asking);
    if (!self) co_return;
    m_dialogOpen = false;
    // An empty answer converts to false, so a dialog closed without a choice counts as a refusal.
    // Only the remove button answers true.
    if (answer.toBool() != true || m_removing) co_return;

    // Set before the removal starts, because the coroutine gives up control while it runs and the
    // button would otherwise accept another tap.
    m_removing = true;
    // A guarded pointer, null when the graph is missing, so it does not dangle if the lock service
    // is destroyed during the removal.
    QPointer<QObject> appLock(m_graph ? m_graph->appLockService() : nullptr);
    auto removal = removeWalletAndStartOver(m_wallet, appLock, navigator);
    const std::optional<QString> failure = co_await std::move(removal);
    // An empty optional means success. m_removing then stays raised on purpose, and nothing of the
    // screen is touched, as it may already have been replaced.
    if (!failure) co_return;
    // The erase failed: the stack stays as it was and the hub stays usable.
    if (self) {
        // Lowered on failure alone, so the user can try again.
        m_removing = false;
        WalletSnackBar::error(this, *failure);
    } else if (navigator) {
        // The screen closed during the removal, but the user still has to learn that it failed, so
        // the message goes to the navigator kept from the start.
        WalletSnackBar::error(navigator.data(), *failure);
    }
}

// An address that cannot be parsed and a launch that fails end in the same message. The text is
// taken by value, as the message after the wait still needs it.
QCoro::Task<void> SettingsScreen::openExternalUrl(QString url)
{
    QPointer<SettingsScreen> self(this);
    // Strict mode refuses a malformed address, where the default tolerant mode would try to
    // correct it. Surrounding spaces are cut off first, so they do not make it invalid.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    bool opened = false;
    // An empty setting stops here and is not handed to the launcher; opened stays false and the
    // user sees the message.
    if (parsed.isValid() && !parsed.isEmpty()) {
        auto launching = launchUrlSmart(parsed);
        opened = co_await std::move(launching);
    }
    // self is checked because the launch may outlast the screen; without it there is nowhere to
    // show the message. A successful launch says nothing.
    if (!opened && self) WalletSnackBar::error(this, QStringLiteral("Unable to open ") + url);
}

} // namespace corvane
