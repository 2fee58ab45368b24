#include "features/redesign/settings_tab.h"

#include "features/redesign/corvane_redesign_shell.h"
#include "features/redesign/home_format.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/redesign/tracked_market_board.h"
#include "features/settings/wallet_removal.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/string_extension.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QDate>
#include <QHBoxLayout>
#include <QPixmapCache>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

// ---- shell caches ---------------------------------------------------------------------------

void CorvaneRedesignShell::clearAppCaches()
{
    m_trackedSnapshots = {};
    m_miniBalances = {};
    invalidateDerivedCaches();
    TrackedAssetsMemo::of(*this).clear();
    rebuild();
}

namespace {

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

using shell_tab::chevron;
using shell_tab::rowContent;
using shell_tab::sectionHeader;
using shell_tab::tappableRow;

} // namespace

namespace settings_tab {

QString taxCountryName(const QString& code)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("US"), QStringLiteral("United States")}, {QStringLiteral("GB"), QStringLiteral("United Kingdom")},
        {QStringLiteral("DE"), QStringLiteral("Germany")},       {QStringLiteral("FR"), QStringLiteral("France")},
        {QStringLiteral("CZ"), QStringLiteral("Czech Republic")}, {QStringLiteral("SK"), QStringLiteral("Slovakia")},
        {QStringLiteral("AE"), QStringLiteral("United Arab Emirates")}, {QStringLiteral("SG"), QStringLiteral("Singapore")},
    };
    return names.value(code, code);
}

QString walletCountText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" wallet") : QStringLiteral(" wallets"));
}

QString sessionText(int count)
{
    if (count == 0) return QStringLiteral("No active sessions");
    return QString::number(count) + QStringLiteral(" active session") + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace settings_tab

const QString SettingsTab::kCacheCleared = QStringLiteral("Cache cleared successfully.");
const QString SettingsTab::kRemoveTitle = QStringLiteral("Remove Wallet?");
const QString SettingsTab::kRemoveText = QStringLiteral(
    "This will permanently remove this wallet from this device. Make sure your recovery phrase is safely backed up.");

SettingsTab::SettingsTab(CorvaneRedesignShell& shell, SettingsTabSources sources, QWidget* parent)
    : QWidget(parent), m_shell(&shell), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("settingsTab"));
    auto* page = shell_tab::scrollPage(this, QStringLiteral("settingsScroll"));
    m_holder = new QVBoxLayout(page);
    m_holder->setContentsMargins(20, 12, 20, 110);

    connect(&shell, &CorvaneRedesignShell::rebuilt, this, &SettingsTab::scheduleRebuild);
    connect(&shell.settings(), &SettingsProvider::changed, this, &SettingsTab::scheduleRebuild);
    connect(&shell.adminConfig(), &AdminConfigProvider::changed, this, &SettingsTab::scheduleRebuild);
    // The session count is the WalletConnect state's, when the program's graph holds one.
    if (!m_sources.walletConnectSessionCount && ProviderGraph::mounted()) {
        if (auto* walletConnect = ProviderGraph::mounted()->readAs<WalletConnectProvider>(ProviderGraph::Slot::walletConnect)) {
            QPointer<WalletConnectProvider> source(walletConnect);
            m_sources.walletConnectSessionCount = [source] { return source ? static_cast<int>(source->sessions().size()) : 0; };
            connect(walletConnect, &WalletConnectProvider::changed, this, &SettingsTab::scheduleRebuild);
        }
    }
    rebuildContent();
}

void SettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale) scheduleRebuild();
}

void SettingsTab::scheduleRebuild()
{
    // A hidden tab catches up when it is shown again.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    if (m_queued) return;
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        rebuildContent();
    });
}

template <typename Entry, typename... Args>
void SettingsTab::open(const Entry& entry, Args... args)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    openScreen(entry, QPointer<Navigator>(navigator), QPointer<QWidget>(m_shell.data()), std::move(args)...);
}

void SettingsTab::rebuildContent()
{
    if (!m_shell) return;
    ++m_builds;
    CorvaneRedesignShell& shell = *m_shell;
    WalletProvider& wallet = shell.wallet();
    SettingsProvider& settings = shell.settings();
    const AppTheme& t = Theme::current();
    QPointer<SettingsTab> self(this);
    auto opener = [self](auto member, auto... args) {
        return [self, member, args...] {
            if (!self) return;
            self->open(ScreenRegistry::instance().*member, args...);
        };
    };

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("Settings"), t.headlineMedium.withWeight(800), QStringLiteral("settingsTitle")));

    // Wallet card.
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        ShellPill::Look glyphLook;
        glyphLook.fill = WalletUiColors::at(WalletUiColors::primary(), 0.16);
        glyphLook.text = WalletUiColors::primary();
        glyphLook.height = 40;
        glyphLook.radius = 12;
        glyphLook.textSize = 18;
        line->addWidget(new ShellPill(ShellGlyph::wallet, glyphLook));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(shell_tab::label(QStringLiteral("Wallet ") + QString::number(wallet.currentAccountIndex() + 1),
                                          t.titleMedium.withWeight(700), QStringLiteral("settingsWalletName")));
        const QString address = wallet.address() ? StringExtension::truncateMiddle(wallet.address()->toLower(), 6, 4) : QString();
        TextStyle mono = t.bodySmall.withColor(muted());
        auto* addressLabel = shell_tab::label(address, mono, QStringLiteral("settingsWalletAddress"));
        QFont font = addressLabel->font();
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        addressLabel->setFont(font);
        texts->addWidget(addressLabel);
        line->addLayout(texts, 1);
        ShellPill::Look manageLook;
        manageLook.fill = WalletUiColors::at(WalletUiColors::primary(), 0.16);
        manageLook.text = WalletUiColors::primary();
        auto* manage = new ShellPill(QStringLiteral("Manage"), manageLook, opener(&ScreenRegistry::walletsSettingsScreen));
        manage->setObjectName(QStringLiteral("settingsManageChip"));
        line->addWidget(manage);
        column->addWidget(shell_tab::card(body));
    }

    // Command center.
    const CommandCenterData insight = m_sources.commandCenter ? m_sources.commandCenter() : CommandCenterData{};
    column->addWidget(new CommandCenterCard(insight, opener(&ScreenRegistry::taxReportsScreen)));

    // Preferences.
    column->addWidget(sectionHeader(QStringLiteral("Preferences")));
    {
        const QString currency = wallet.fiatCurrency().trimmed().toUpper();
        const QString code = currency.isEmpty() ? QStringLiteral("USD") : currency;
        const QString symbol = HomeFormat::fiatSymbol(code).trimmed();
        struct Pref {
            ShellGlyph glyph;
            QString title, subtitle;
            std::optional<bool> value;
            std::function<void(bool)> onChange;
        };
        QPointer<SettingsProvider> settingsRef(&settings);
        const QList<Pref> prefs{
            {ShellGlyph::contrast, QStringLiteral("Appearance"), QStringLiteral("Dark-only theme"), std::nullopt, {}},
            {ShellGlyph::eye, QStringLiteral("Show Fiat Value"), settings.showFiat() ? code : QStringLiteral("Hidden"),
             settings.showFiat(),
             [settingsRef](bool on) {
                 if (settingsRef) settingsRef->toggleShowFiat(on);
             }},
            {ShellGlyph::face, QStringLiteral("Face ID / Biometrics"), QStringLiteral("Unavailable on this platform"),
             wallet.biometricProtectionEnabled(), {}},
            {ShellGlyph::lock, QStringLiteral("Lock on Background"), QStringLiteral("Unavailable on this platform"),
             wallet.lockOnBackground(), {}},
            {ShellGlyph::eyeOff, QStringLiteral("Hide Zero-Balance Tokens"),
             settings.hideZeroBalance() ? QStringLiteral("Tokens under ") + symbol + QStringLiteral("0.01 are hidden")
                                        : QStringLiteral("All tokens shown"),
             settings.hideZeroBalance(),
             [settingsRef](bool on) {
                 if (settingsRef) settingsRef->setHideZeroBalance(on);
             }},
            {ShellGlyph::face, QStringLiteral("Require Biometrics for Transactions"), QStringLiteral("Unavailable on this platform"),
             false, {}},
        };
        auto* card = new QWidget;
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (qsizetype i = 0; i < prefs.size(); ++i) {
            const Pref& pref = prefs[i];
            WalletSwitch* toggle = nullptr;
            if (pref.value) {
                toggle = new WalletSwitch(*pref.value);
                toggle->setObjectName(QStringLiteral("settingsSwitch"));
                toggle->setAccessibleName(pref.title);
                if (pref.onChange) {
                    connect(toggle, &QAbstractButton::toggled, toggle, pref.onChange);
                } else {
                    toggle->setEnabled(false);
                }
            }
            auto* row = rowContent(pref.glyph, pref.title, pref.subtitle, toggle);
            row->setObjectName(QStringLiteral("settingsPrefRow"));
            row->setContentsMargins(14, 12, 14, 12);
            rows->addWidget(row);
            if (i + 1 < prefs.size()) rows->addWidget(shell_tab::divider());
        }
        column->addWidget(shell_tab::card(card, {}, QMargins(0, 0, 0, 0)));
    }

    // Sections.
    const int taxYear = m_sources.selectedTaxYear ? m_sources.selectedTaxYear() : QDate::currentDate().year();
    const QString taxCountry = m_sources.selectedTaxCountry ? m_sources.selectedTaxCountry() : QStringLiteral("US");
    using Row = std::tuple<ShellGlyph, QString, QString, std::function<void()>>;
    column->addWidget(buildSection(
        QStringLiteral("Premium"),
        {Row{ShellGlyph::document, QStringLiteral("Tax Reports"),
             QString::number(taxYear) + QStringLiteral(" · ") + settings_tab::taxCountryName(taxCountry),
             opener(&ScreenRegistry::taxReportsScreen)},
         Row{ShellGlyph::bell, QStringLiteral("Notification Preferences"),
             QStringLiteral("Manage alerts and promotional announcements"),
             opener(&ScreenRegistry::notificationPreferencesScreen)}}));
    column->addWidget(buildSection(
        QStringLiteral("Security"),
        {Row{ShellGlyph::shield, QStringLiteral("Security Center"), QStringLiteral("Review protections"),
             opener(&ScreenRegistry::securityCenterScreen)},
         Row{ShellGlyph::key, QStringLiteral("Recovery Phrase"),
             wallet.backupConfirmed() ? QStringLiteral("Backed up") : QStringLiteral("Backup required"),
             opener(&ScreenRegistry::backupRecoveryScreen)},
         Row{ShellGlyph::lock, QStringLiteral("App Lock"),
             wallet.lockOnBackground() ? QStringLiteral("On background") : QStringLiteral("Manual"),
             opener(&ScreenRegistry::securitySettingsScreen)}}));
    QList<Row> walletRows{
        Row{ShellGlyph::wallet, QStringLiteral("Manage Wallets"), settings_tab::walletCountText(wallet.accounts().size()),
            opener(&ScreenRegistry::walletsSettingsScreen)},
        Row{ShellGlyph::coins, QStringLiteral("Manage Tokens"),
            QString::number(wallet.visibleTokenAssets().size()) + QStringLiteral(" tokens"),
            opener(&ScreenRegistry::tokenManagementScreen, false)},
        Row{ShellGlyph::plus, QStringLiteral("Add Token"), QStringLiteral("Add by contract"),
            opener(&ScreenRegistry::tokenManagementScreen, true)},
        Row{ShellGlyph::person, QStringLiteral("Contacts"), QStringLiteral("Manage recipients"),
            opener(&ScreenRegistry::contactsScreen, false, std::optional<qint64>())},
    };
    if (shell.adminConfig().config().walletconnectEnabled) {
        const int sessions = m_sources.walletConnectSessionCount ? m_sources.walletConnectSessionCount() : 0;
        walletRows.append(Row{ShellGlyph::link, QStringLiteral("Connected DApps"), settings_tab::sessionText(sessions),
                              opener(&ScreenRegistry::walletConnectScreen, std::optional<QString>(), false)});
    }
    column->addWidget(buildSection(QStringLiteral("Wallet"), walletRows));
    column->addWidget(buildSection(
        QStringLiteral("Network"),
        {Row{ShellGlyph::bolt, QStringLiteral("Default Gas Speed"), QStringLiteral("Market"),
             opener(&ScreenRegistry::networksSettingsScreen)},
         Row{ShellGlyph::globe, QStringLiteral("RPC Endpoints"), QStringLiteral("Default"),
             opener(&ScreenRegistry::networksSettingsScreen)}}));

    // The full settings page: the one place that leads to every settings, security, backup and
    // tool screen, several of which this tab has no row for.
    column->addWidget(buildSection(
        QStringLiteral("More"),
        {Row{ShellGlyph::settings, QStringLiteral("All Settings"), QStringLiteral("Every setting, tool and screen"),
             opener(&ScreenRegistry::settingsScreen)}}));

    // Storage.
    column->addWidget(sectionHeader(QStringLiteral("Storage")));
    {
        auto* row = tappableRow(rowContent(ShellGlyph::broom, QStringLiteral("Clear Cache"),
                                           QStringLiteral("Clears price cache and image cache"), chevron()),
                                [self] {
                                    if (self) self->clearAppCache();
                                },
                                QStringLiteral("Clear Cache"));
        row->setObjectName(QStringLiteral("settingsClearCache"));
        static_cast<Pressable*>(row)->setHaptic(HapticKind::none);
        column->addWidget(shell_tab::card(row, {}, QMargins(0, 0, 0, 0)));
    }

    // Remove wallet.
    {
        const QColor red = QColor::fromRgba(WalletUiColors::error);
        ShellPill::Look look;
        look.fill = WalletUiColors::at(red, 0.12);
        look.border = WalletUiColors::at(red, 0.5);
        look.text = red;
        look.height = 48;
        look.radius = 14;
        look.textSize = 14;
        auto* button = new ShellPill(QStringLiteral("Remove Wallet"), look, [self] {
            if (self) self->removeWallet();
        });
        button->setGlyph(ShellGlyph::trash);
        button->setAccessibleName(QStringLiteral("Remove Wallet"));
        button->setObjectName(QStringLiteral("settingsRemoveWallet"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addSpacing(6);
        column->addWidget(button);
    }

    auto* footer = shell_tab::label(QStringLiteral("Corvane v1.0.0"), t.bodySmall.withColor(muted()), QStringLiteral("settingsFooter"));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
    column->addStretch(1);

    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_holder->addWidget(content);
    content->show();
}

QWidget* SettingsTab::buildSection(const QString& title,
                                   const QList<std::tuple<ShellGlyph, QString, QString, std::function<void()>>>& rows)
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("settingsSection_") + title);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(sectionHeader(title));
    auto* card = new QWidget;
    auto* list = new QVBoxLayout(card);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto& [glyph, rowTitle, subtitle, action] = rows[i];
        auto* row = tappableRow(rowContent(glyph, rowTitle, subtitle, chevron()), action, rowTitle);
        static_cast<Pressable*>(row)->setHaptic(HapticKind::selectionClick);
        list->addWidget(row);
        if (i + 1 < rows.size()) list->addWidget(shell_tab::divider());
    }
    column->addWidget(shell_tab::card(card, {}, QMargins(0, 0, 0, 0)));
    return section;
}

void SettingsTab::clearAppCache()
{
    QPixmapCache::clear();
    if (!m_shell) return;
    m_shell->clearAppCaches();
    SnackBarSpec spec;
    spec.background = QColor::fromRgba(WalletUiColors::sheet);
    spec.duration = std::chrono::milliseconds(2000);
    spec.icon = Glyph::checkCircle;
    spec.accent = QColor::fromRgba(WalletUiColors::success);
    spec.message = kCacheCleared;
    WalletSnackBar::present(this, spec);
}

QCoro::Task<void> SettingsTab::removeWallet()
{
    if (m_isRemovingWallet) co_return;
    QPointer<SettingsTab> self(this);
    QPointer<OverlayHost> host(OverlayHost::of(this));
    QPointer<Navigator> navigator(Navigator::of(this));
    if (!host) co_return;

    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(kRemoveTitle, t.titleLarge.withWeight(700), QStringLiteral("removeWalletTitle")));
    column->addWidget(shell_tab::label(kRemoveText, t.bodyMedium, QStringLiteral("removeWalletText"), true));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto closeWith = [body](bool answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    buttons->addWidget(shell_tab::dialogCancelButton([closeWith] { closeWith(false); }, QStringLiteral("removeWalletCancel")));
    auto* remove = new FilledButton(QStringLiteral("Remove"), [closeWith] { closeWith(true); });
    remove->setObjectName(QStringLiteral("removeWalletConfirm"));
    buttons->addWidget(remove);
    column->addLayout(buttons);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setObjectName(QStringLiteral("removeWalletDialog"));
    dialog->setMinimumWidth(360);

    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.dismissible = false;
    Overlay* overlay = host->showDialog(dialog, options);
    detail::CompletionAwaiter completion(overlay, &Overlay::completed);
    const QVariant answer = co_await completion;
    if (!self || !m_shell || answer.toBool() != true || m_isRemovingWallet) co_return;

    m_isRemovingWallet = true;
    QPointer<WalletProvider> wallet(&m_shell->wallet());
    QPointer<QObject> appLock(m_shell->graph().appLockService());
    auto removal = removeWalletAndStartOver(wallet, appLock, navigator, m_sources.removeWallet);
    const std::optional<QString> failure = co_await std::move(removal);
    if (!failure) co_return;
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::error, *failure);
    spec.background = QColor::fromRgba(WalletUiColors::error);
    if (self) {
        m_isRemovingWallet = false;
        WalletSnackBar::present(this, spec, HapticKind::vibrate);
    } else if (navigator) {
        WalletSnackBar::present(navigator.data(), spec, HapticKind::vibrate);
    }
}

} // namespace corvane
