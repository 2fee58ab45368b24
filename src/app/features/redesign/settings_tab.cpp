/*
 * Builds the scrolling settings page of the home shell and keeps its values current without
 * remaking its widgets. The constructor calls buildContent once, which lays out the cards and rows
 * and stores a closure in m_refreshers for each value that can move; refresh then runs those
 * closures. Change signals from the shell and the providers go through scheduleRebuild, which
 * merges bursts into one refresh and puts it off while the tab is hidden. Row taps look up a
 * screen entry in ScreenRegistry and open it through the nearest Navigator. Clearing caches and
 * removing the wallet are handled here too, the latter as a coroutine that must expect the tab to
 * vanish while it waits.
 */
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
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

// ---- shell caches ---------------------------------------------------------------------------

void CorvaneRedesignShell::clearAppCaches()
{
    // The stored snapshots and balances are emptied before the derived caches and the
    // tracked-assets memo, and rebuild comes last so that it starts from emptied state. Calling it
    // earlier would let it read old entries that are dropped right after.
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
    // The lookup is exact and case-sensitive, and the code doubles as the fallback value: "DE"
    // gives "Germany", while "de" or "PL" comes back unchanged.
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
    // Only exactly one takes the singular, so zero reads "0 wallets".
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

// Order matters here: the session source is settled before buildContent and refresh, because the
// refreshers read m_sources. The closing refresh is called directly and not scheduled, since the
// wallet labels start out empty, the command center slot has no card yet, and conditional rows
// have not been hidden.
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
        // A count supplied by the caller wins; this fallback is used just when none was given and
        // a graph is mounted. Its changed signal is connected here as well. With a caller's own
        // count nothing is watched, so the caller has to call scheduleRebuild when the number
        // moves.
        if (auto* walletConnect = ProviderGraph::mounted()->readAs<WalletConnectProvider>(ProviderGraph::Slot::walletConnect)) {
            QPointer<WalletConnectProvider> source(walletConnect);
            // The closure stays in m_sources for the life of the tab and may outlast the provider,
            // so it holds a QPointer and reports 0 sessions once the provider is gone.
            m_sources.walletConnectSessionCount = [source] { return source ? static_cast<int>(source->sessions().size()) : 0; };
            connect(walletConnect, &WalletConnectProvider::changed, this, &SettingsTab::scheduleRebuild);
        }
    }
    buildContent();
    refresh();
}

void SettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt marks the widget visible before it delivers the show event, so scheduleRebuild gets past
    // its visibility check here and clears m_stale. A tab that missed no change while hidden does
    // no work.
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
    // Several changes in one turn of the event loop share one refresh: if the settings, the admin
    // configuration and the shell each report a change, the first queues the timer and the other
    // two return here.
    if (m_queued) return;
    m_queued = true;
    // Passing this as the context drops the call if the tab is destroyed first. m_queued is
    // cleared before refresh, so a change reported while the refreshers run can queue another pass
    // and is not lost.
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        refresh();
    });
}

// Opens a screen entry with the given arguments. The navigator is looked up at the time of the
// tap, when the tab sits in its final widget tree, and without one the tap does nothing. The
// navigator and shell are handed on as QPointers, so the receiver can tell when either has been
// destroyed.
template <typename Entry, typename... Args>
void SettingsTab::open(const Entry& entry, Args... args)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    openScreen(entry, QPointer<Navigator>(navigator), QPointer<QWidget>(m_shell.data()), std::move(args)...);
}

void SettingsTab::refresh()
{
    // The refreshers use the shell without checking it, so this test is what protects them. A
    // skipped pass is not counted in m_refreshes.
    if (!m_shell) return;
    ++m_refreshes;
    // The closures run in the order they were registered. None of them may add to m_refreshers,
    // because growing the vector would invalidate this loop's iterators.
    for (const auto& refresher : m_refreshers) refresher();
}

// The widgets are made once; what a shell rebuild or a provider change can move (names,
// counts, switch states, the command center) is set again by the refreshers, so the tab's
// ~60 widgets are not thrown away and remade on every change.
void SettingsTab::buildContent()
{
    // Must run once per tab: each run appends another full set of refreshers and another content
    // widget, and the earlier ones are not cleared.
    if (!m_shell) return;
    ++m_builds;
    const AppTheme& t = Theme::current();
    QPointer<SettingsTab> self(this);
    // Turns a pointer to a ScreenRegistry data member into a tap handler. The entry is read from
    // the registry when the row is tapped, not when it is built. The extra arguments are copied
    // into the closure and copied again for each call, so a row can be tapped repeatedly.
    auto opener = [self](auto member, auto... args) {
        return [self, member, args...] {
            if (!self) return;
            self->open(ScreenRegistry::instance().*member, args...);
        };
    };
    // Every refresher runs with the shell alive (refresh checks it first).
    auto wallet = [self]() -> WalletProvider& { return self->m_shell->wallet(); };
    auto settings = [self]() -> SettingsProvider& { return self->m_shell->settings(); };
    // Ties a label to a function that yields its text; the label is written at the next refresh
    // and then whenever the text differs. The closure keeps a bare pointer and does not check it,
    // so the label must exist and live as long as the tab.
    auto showText = [this](QLabel* label, std::function<QString()> text) {
        m_refreshers.push_back([label, text = std::move(text)] {
            const QString value = text();
            if (label->text() != value) label->setText(value);
        });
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
        auto* nameLabel = shell_tab::label(QString(), t.titleMedium.withWeight(700), QStringLiteral("settingsWalletName"));
        // The account index counts from zero and the shown name from one: index 0 reads "Wallet
        // 1".
        showText(nameLabel, [wallet] { return QStringLiteral("Wallet ") + QString::number(wallet().currentAccountIndex() + 1); });
        texts->addWidget(nameLabel);
        TextStyle mono = t.bodySmall.withColor(muted());
        auto* addressLabel = shell_tab::label(QString(), mono, QStringLiteral("settingsWalletAddress"));
        showText(addressLabel, [wallet] {
            const auto& address = wallet().address();
            // Without an address the label is emptied, so the text of a former wallet does not
            // linger.
            return address ? StringExtension::truncateMiddle(address->toLower(), 6, 4) : QString();
        });
        // The family is changed on a copy of the label's font, which keeps the size and weight set
        // by the text style. The style hint lets Qt pick another fixed-width font where no family
        // called "monospace" is installed.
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

    // Command center: one card, made again only when the insight it shows changed.
    {
        auto* slot = new QWidget;
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(slot);
        auto onViewTaxReports = opener(&ScreenRegistry::taxReportsScreen);
        // Remembers the insight on display between runs. It is shared because a std::function may
        // be copied and its closure is const when called, so the state has to live outside the
        // closure.
        auto shown = std::make_shared<std::optional<CommandCenterData>>();
        m_refreshers.push_back([this, slotLayout, shown, onViewTaxReports] {
            const CommandCenterData insight = m_sources.commandCenter ? m_sources.commandCenter() : CommandCenterData{};
            // An empty optional equals no value, so the first refresh makes a card even for a
            // default insight. Later runs keep the card until the data compares unequal.
            if (*shown == insight) return;
            *shown = insight;
            shell_tab::clearLayout(slotLayout);
            slotLayout->addWidget(new CommandCenterCard(insight, onViewTaxReports));
        });
    }

    // Preferences.
    column->addWidget(sectionHeader(QStringLiteral("Preferences")));
    {
        // Gives the currency code and its symbol as a pair. The code is trimmed and upper-cased,
        // so " eur " becomes "EUR", and a blank setting counts as "USD".
        auto fiatSymbol = [wallet] {
            const QString currency = wallet().fiatCurrency().trimmed().toUpper();
            const QString code = currency.isEmpty() ? QStringLiteral("USD") : currency;
            return std::pair<QString, QString>(code, HomeFormat::fiatSymbol(code).trimmed());
        };
        // One preference row. An empty result from value means a row without a switch, and a
        // missing onChange means a switch that shows the state but cannot be operated.
        struct Pref {
            ShellGlyph glyph;
            QString title;
            std::function<QString()> subtitle;
            std::function<std::optional<bool>()> value;
            std::function<void(bool)> onChange;
        };
        const QString unavailable = QStringLiteral("Unavailable on this platform");
        // Wraps fixed text as a function, so that rows with fixed and live subtitles share one
        // type and one refresh path. A refresh of fixed text finds it unchanged and writes
        // nothing.
        auto constant = [](QString text) { return [text] { return text; }; };
        // The switch handlers run on user input, outside refresh and its shell check, so they
        // reach the provider through a guarded pointer and do nothing once it is gone.
        QPointer<SettingsProvider> settingsRef(&m_shell->settings());
        const QList<Pref> prefs{
            {ShellGlyph::contrast, QStringLiteral("Appearance"), constant(QStringLiteral("Dark-only theme")),
             [] { return std::optional<bool>(); }, {}},
            {ShellGlyph::eye, QStringLiteral("Show Fiat Value"),
             [settings, fiatSymbol] { return settings().showFiat() ? fiatSymbol().first : QStringLiteral("Hidden"); },
             [settings] { return std::optional<bool>(settings().showFiat()); },
             [settingsRef](bool on) {
                 if (settingsRef) settingsRef->toggleShowFiat(on);
             }},
            {ShellGlyph::face, QStringLiteral("Face ID / Biometrics"), constant(unavailable),
             [wallet] { return std::optional<bool>(wallet().biometricProtectionEnabled()); }, {}},
            {ShellGlyph::lock, QStringLiteral("Lock on Background"), constant(unavailable),
             [wallet] { return std::optional<bool>(wallet().lockOnBackground()); }, {}},
            {ShellGlyph::eyeOff, QStringLiteral("Hide Zero-Balance Tokens"),
             [settings, fiatSymbol] {
                 // With "$" as the symbol this reads "Tokens under $0.01 are hidden". The symbol
                 // is read again on each refresh, so a new wallet currency shows up here too.
                 return settings().hideZeroBalance()
                     ? QStringLiteral("Tokens under ") + fiatSymbol().second + QStringLiteral("0.01 are hidden")
                     : QStringLiteral("All tokens shown");
             },
             [settings] { return std::optional<bool>(settings().hideZeroBalance()); },
             [settingsRef](bool on) {
                 if (settingsRef) settingsRef->setHideZeroBalance(on);
             }},
            {ShellGlyph::face, QStringLiteral("Require Biometrics for Transactions"), constant(unavailable),
             [] { return std::optional<bool>(false); }, {}},
        };
        auto* card = new QWidget;
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (qsizetype i = 0; i < prefs.size(); ++i) {
            const Pref& pref = prefs[i];
            WalletSwitch* toggle = nullptr;
            // Whether a row has a switch is settled here, at build time. A value function that
            // returns nothing now and something later would not gain a switch, and one that stops
            // returning a value would show as off.
            if (const std::optional<bool> value = pref.value()) {
                toggle = new WalletSwitch(*value);
                toggle->setObjectName(QStringLiteral("settingsSwitch"));
                toggle->setAccessibleName(pref.title);
                if (pref.onChange) {
                    // The switch is constructed with its stored state before this connection is
                    // made, so building the page does not write the setting back. The switch
                    // itself is the context object, which ends the connection together with it.
                    connect(toggle, &QAbstractButton::toggled, toggle, pref.onChange);
                } else {
                    toggle->setEnabled(false);
                }
                // The reader is copied into the closure because prefs is a local list that is gone
                // when the refreshers run.
                m_refreshers.push_back([toggle, read = pref.value] {
                    const bool on = read().value_or(false);
                    if (toggle->isChecked() == on) return;
                    // Showing the stored state is not a change by the user.
                    const QSignalBlocker quiet(toggle);
                    toggle->setChecked(on);
                    toggle->update();
                });
            }
            auto* row = rowContent(pref.glyph, pref.title, pref.subtitle(), toggle);
            row->setObjectName(QStringLiteral("settingsPrefRow"));
            row->setContentsMargins(14, 12, 14, 12);
            // Relies on rowContent naming its subtitle label "settingsRowSubtitle". showText uses
            // the pointer unchecked, so a renamed label would crash at the first refresh.
            showText(row->findChild<QLabel*>(QStringLiteral("settingsRowSubtitle")), pref.subtitle);
            rows->addWidget(row);
            // These rows are not hidden at run time, so a divider can simply follow each row but
            // the last, unlike in buildSection.
            if (i + 1 < prefs.size()) rows->addWidget(shell_tab::divider());
        }
        column->addWidget(shell_tab::card(card, {}, QMargins(0, 0, 0, 0)));
    }

    // Sections.
    auto constant = [](QString text) { return [text] { return text; }; };
    column->addWidget(buildSection(
        QStringLiteral("Premium"),
        {SectionRow{ShellGlyph::document, QStringLiteral("Tax Reports"),
                    [this] {
                        // Each missing source has its own default: the current year and "US". A
                        // selected year of 2024 with the code "DE" reads "2024 · Germany".
                        const int year = m_sources.selectedTaxYear ? m_sources.selectedTaxYear() : QDate::currentDate().year();
                        const QString country =
                            m_sources.selectedTaxCountry ? m_sources.selectedTaxCountry() : QStringLiteral("US");
                        return QString::number(year) + QStringLiteral(" · ") + settings_tab::taxCountryName(country);
                    },
                    opener(&ScreenRegistry::taxReportsScreen), {}},
         SectionRow{ShellGlyph::bell, QStringLiteral("Notification Preferences"),
                    constant(QStringLiteral("Manage alerts and promotional announcements")),
                    opener(&ScreenRegistry::notificationPreferencesScreen), {}}}));
    column->addWidget(buildSection(
        QStringLiteral("Security"),
        {SectionRow{ShellGlyph::shield, QStringLiteral("Security Center"), constant(QStringLiteral("Review protections")),
                    opener(&ScreenRegistry::securityCenterScreen), {}},
         SectionRow{ShellGlyph::key, QStringLiteral("Recovery Phrase"),
                    [wallet] { return wallet().backupConfirmed() ? QStringLiteral("Backed up") : QStringLiteral("Backup required"); },
                    opener(&ScreenRegistry::backupRecoveryScreen), {}},
         SectionRow{ShellGlyph::lock, QStringLiteral("App Lock"),
                    [wallet] { return wallet().lockOnBackground() ? QStringLiteral("On background") : QStringLiteral("Manual"); },
                    opener(&ScreenRegistry::securitySettingsScreen), {}}}));
    // "Manage Tokens" and "Add Token" open the same registry entry and differ only in the flag
    // they pass. "Connected DApps" is the one row with a shownWhen condition, so it comes and goes
    // with the admin configuration's walletconnectEnabled.
    column->addWidget(buildSection(
        QStringLiteral("Wallet"),
        {SectionRow{ShellGlyph::wallet, QStringLiteral("Manage Wallets"),
                    [wallet] { return settings_tab::walletCountText(wallet().accounts().size()); },
                    opener(&ScreenRegistry::walletsSettingsScreen), {}},
         SectionRow{ShellGlyph::coins, QStringLiteral("Manage Tokens"),
                    [wallet] { return QString::number(wallet().visibleTokenAssets().size()) + QStringLiteral(" tokens"); },
                    opener(&ScreenRegistry::tokenManagementScreen, false), {}},
         SectionRow{ShellGlyph::plus, QStringLiteral("Add Token"), constant(QStringLiteral("Add by contract")),
                    opener(&ScreenRegistry::tokenManagementScreen, true), {}},
         SectionRow{ShellGlyph::person, QStringLiteral("Contacts"), constant(QStringLiteral("Manage recipients")),
                    opener(&ScreenRegistry::contactsScreen, false, std::optional<qint64>()), {}},
         SectionRow{ShellGlyph::link, QStringLiteral("Connected DApps"),
                    [this] {
                        // A tab without a session source passes 0, which reads "No active
                        // sessions".
                        return settings_tab::sessionText(m_sources.walletConnectSessionCount ? m_sources.walletConnectSessionCount()
                                                                                            : 0);
                    },
                    opener(&ScreenRegistry::walletConnectScreen, std::optional<QString>(), false),
                    [self] { return self->m_shell->adminConfig().config().walletconnectEnabled; }}}));
    column->addWidget(buildSection(
        QStringLiteral("Network"),
        {SectionRow{ShellGlyph::bolt, QStringLiteral("Default Gas Speed"), constant(QStringLiteral("Market")),
                    opener(&ScreenRegistry::networksSettingsScreen), {}},
         SectionRow{ShellGlyph::globe, QStringLiteral("RPC Endpoints"), constant(QStringLiteral("Default")),
                    opener(&ScreenRegistry::networksSettingsScreen), {}}}));

    // The full settings page: the one place that leads to every settings, security, backup and
    // tool screen, several of which this tab has no row for.
    column->addWidget(buildSection(QStringLiteral("More"),
                                   {SectionRow{ShellGlyph::settings, QStringLiteral("All Settings"),
                                               constant(QStringLiteral("Every setting, tool and screen")),
                                               opener(&ScreenRegistry::settingsScreen), {}}}));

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
        // The cast is unchecked, so tappableRow has to go on returning a Pressable.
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
            // The returned task is dropped on purpose: a QCoro task starts running at the call and
            // carries on by itself after its first suspension, so nobody has to await it.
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
    // Takes up the spare height when the page is taller than the content, which keeps the cards at
    // the top and not spread apart.
    column->addStretch(1);

    m_content = content;
    m_holder->addWidget(content);
    content->show();
}

// Builds a header and a card of tappable rows, and registers refreshers for the subtitles and for
// conditional visibility. Each call adds to m_refreshers, so it belongs to buildContent. The
// section has no parent until the caller puts it in a layout.
QWidget* SettingsTab::buildSection(const QString& title, const QList<SectionRow>& rows)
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
        const SectionRow& entry = rows[i];
        // A divider sits above every row but the first, so a hidden row takes its own away.
        QWidget* divider = nullptr;
        // With rows A, B and C, hiding B also hides the divider above it and leaves a single line
        // between A and C. The first row has no divider of its own, so a conditional row belongs
        // further down the list.
        if (i > 0) {
            divider = shell_tab::divider();
            list->addWidget(divider);
        }
        QWidget* content = rowContent(entry.glyph, entry.title, entry.subtitle(), chevron());
        auto* row = tappableRow(content, entry.action, entry.title);
        static_cast<Pressable*>(row)->setHaptic(HapticKind::selectionClick);
        list->addWidget(row);
        auto* subtitle = content->findChild<QLabel*>(QStringLiteral("settingsRowSubtitle"));
        // The text function is copied, since the rows list is a temporary of the caller. A row
        // without a subtitle label is tolerated here.
        m_refreshers.push_back([subtitle, text = entry.subtitle] {
            const QString value = text();
            if (subtitle && subtitle->text() != value) subtitle->setText(value);
        });
        if (entry.shownWhen) {
            // The row is built visible; the condition first takes effect in the refresh that ends
            // the constructor.
            m_refreshers.push_back([row, divider, shownWhen = entry.shownWhen] {
                const bool visible = shownWhen();
                row->setVisible(visible);
                if (divider) divider->setVisible(visible);
            });
        }
    }
    column->addWidget(shell_tab::card(card, {}, QMargins(0, 0, 0, 0)));
    return section;
}

void SettingsTab::clearAppCache()
{
    // Empties Qt's pixmap cache, which the whole application shares. It needs no shell, so it
    // happens even when the shell is gone; in that case no success message follows.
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

// Asks for confirmation, then runs the removal and reports a failure. Each co_await returns to the
// event loop, during which the tab, the shell or the navigator may be destroyed, so they are held
// as QPointers and checked again before use. With no overlay host there is no way to ask, and
// nothing is removed.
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
    // The overlay is created further down, after the buttons, so it cannot be captured here. It is
    // found from the dialog body at the time of the press, and the boolean passed to close becomes
    // the result awaited below.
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
    // An invalid QVariant converts to false, so a dialog that closes without an answer counts as a
    // refusal.
    const QVariant answer = co_await completion;
    // self is tested first because m_shell and m_isRemovingWallet are members and may not be read
    // once the tab is gone. The flag is tested again because it is not set while the dialog is
    // open, so another call may have started a removal in the meantime.
    if (!self || !m_shell || answer.toBool() != true || m_isRemovingWallet) co_return;

    // Set only after the user has confirmed, so cancelling leaves nothing to undo. It is reset on
    // failure to allow another try; after success it stays set, and further calls return at once.
    m_isRemovingWallet = true;
    QPointer<WalletProvider> wallet(&m_shell->wallet());
    QPointer<QObject> appLock(m_shell->graph().appLockService());
    auto removal = removeWalletAndStartOver(wallet, appLock, navigator, m_sources.removeWallet);
    const std::optional<QString> failure = co_await std::move(removal);
    // An empty result means success. The flow ends without a message and without touching members,
    // as the tab may no longer exist.
    if (!failure) co_return;
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::error, *failure);
    spec.background = QColor::fromRgba(WalletUiColors::error);
    // The tab may have been destroyed during the removal, in which case its flag must not be
    // written. The error is then shown from the navigator, so the user still learns of the
    // failure.
    if (self) {
        m_isRemovingWallet = false;
        WalletSnackBar::present(this, spec, HapticKind::vibrate);
    } else if (navigator) {
        WalletSnackBar::present(navigator.data(), spec, HapticKind::vibrate);
    }
}

} // namespace corvane
