/*
 * Lays out the help page and writes the plain-text diagnostics report it can share. The
 * constructor builds all the content once from the fixed lists in faq() and tips() and wires two
 * rows to showSupportEmail and exportDiagnostics. An export takes a snapshot of the providers,
 * lets one turn of the event loop pass, adds the package information, formats the text and hands
 * it to the share service. The providers are held through QPointer, so they are tested for null
 * before they are read. Export failures end in one error snack bar.
 */
#include "features/support/support_screen.h"

#include "core/config/deployment_settings.h"
#include "features/redesign/shell_tab_widgets.h"
#include "platform/clock.h"
#include "platform/share_service.h"
#include "state/notification_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/next_turn.h"
#include "utils/wallet_ui_colors.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// fromRgba keeps the alpha of the QRgb value, which the plain QColor(QRgb) constructor would drop.
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
// Fixed English words, so the report reads the same whatever language the app runs in.
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

/// `_FaqTile`: the question with an arrow; a tap shows or hides the answer below.
class FaqTile : public QWidget {
public:
    // The tile starts closed: m_expanded is false, the answer is hidden and the arrow points down.
    // These three starting values must agree, because setExpanded first runs on a tap and is not
    // called from here.
    FaqTile(const QString& question, const QString& answer)
    {
        setObjectName(QStringLiteral("faqTile"));
        const AppTheme& t = Theme::current();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* head = new QWidget;
        auto* line = new QHBoxLayout(head);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(shell_tab::label(question, t.bodyMedium.withWeight(700).withColor(Qt::white), QStringLiteral("faqQuestion"),
                                         true),
                        1);
        m_arrow = new IconView(Glyph::arrowDown, 18, muted());
        m_arrow->setObjectName(QStringLiteral("faqArrow"));
        line->addWidget(m_arrow);
        // The callback reads m_expanded at the time of the tap, so each tap flips the current
        // state. It may hold a plain `this` because the row becomes a child of the tile just below
        // and goes away with it.
        auto* row = shell_tab::tappableRow(head, [this] { setExpanded(!m_expanded); }, question);
        row->setObjectName(QStringLiteral("faqHeader"));
        column->addWidget(row);
        m_answer = shell_tab::label(answer, t.bodySmall.withColor(muted()), QStringLiteral("faqAnswer"), true);
        m_answer->setContentsMargins(14, 0, 14, 12);
        // An explicit hide() survives the parent being shown. Without it the answer would appear
        // together with the page.
        m_answer->hide();
        column->addWidget(m_answer);
    }

    // Sets flag, answer and arrow together so they cannot disagree. A hidden widget takes no room
    // in the layout, so the tile shrinks to its header when closed.
    void setExpanded(bool expanded)
    {
        m_expanded = expanded;
        m_answer->setVisible(expanded);
        m_arrow->setIcon(expanded ? Glyph::arrowUp : Glyph::arrowDown, muted());
        // The class is private to this file; the dynamic property lets other code read the state
        // through a plain QWidget pointer.
        setProperty("expanded", expanded);
    }

private:
    bool m_expanded = false;
    IconView* m_arrow;
    QLabel* m_answer;
};

} // namespace

// Reads everything in one go without suspending, so the values describe a single moment. The
// package is left unset here; exportDiagnostics fills it in later, as that lookup may fail on its
// own.
DiagnosticsFacts DiagnosticsFacts::read(WalletProvider& wallet, const SettingsProvider& settings,
                                        const NotificationProvider& notifications)
{
    DiagnosticsFacts f;
    f.timestampUs = Clock::instance().nowUs();
    f.chainName = wallet.currentChain().name;
    f.chainId = wallet.currentChain().chainId;
    // Watch-only wins over HD: a watch-only wallet gives false here whatever isHdWallet() answers,
    // and diagnosticsText then prints "Single-key" next to "Is watch-only: true".
    f.hdWallet = wallet.isHdWallet() && !wallet.isWatchOnly();
    f.watchOnly = wallet.isWatchOnly();
    f.accounts = wallet.accounts().size();
    f.backupReminderDue = wallet.shouldShowBackupReminder();
    f.biometrics = wallet.biometricProtectionEnabled();
    f.lockOnBackground = wallet.lockOnBackground();
    f.autoLockMinutes = wallet.autoLockMinutes();
    f.visibleAssets = wallet.visibleTokenAssets().size();
    f.transactions = wallet.transactions().size();
    f.showFiat = settings.showFiat();
    f.currency = wallet.fiatCurrency();
    f.language = settings.languageCode();
    f.unread = notifications.unreadCount();
    f.pushEnabled = notifications.isPushEnabled();
    return f;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its order is the order of the tiles on the page.
const QList<std::pair<QString, QString>>& SupportScreen::faq()
{
    static const QList<std::pair<QString, QString>> items{
        {QStringLiteral("How do I back up my wallet?"),
         QStringLiteral("Go to Settings → Backup & Recovery. Write down your 12-word recovery phrase and store it offline in a "
                        "secure location. Never share it with anyone.")},
        {QStringLiteral("What is a recovery phrase?"),
         QStringLiteral("A 12 or 24-word phrase that is the master key to your wallet. Anyone who has it can access your funds. "
                        "Keep it offline and secret.")},
        {QStringLiteral("How do I add a custom network / RPC?"),
         QStringLiteral("Go to Settings → Networks → Add Network. Enter the network name, chain ID, and RPC URL. Use HTTPS "
                        "endpoints for maximum security.")},
        {QStringLiteral("Why is my transaction pending?"),
         QStringLiteral("Network congestion can delay transactions. You can speed up or cancel a pending transaction using the "
                        "Activity tab → tap the transaction → Speed Up / Cancel.")},
        {QStringLiteral("How do I connect to a dApp?"),
         QStringLiteral("Tap the WalletConnect icon or scan a WalletConnect QR code from any compatible dApp. Review permissions "
                        "carefully before approving.")},
        {QStringLiteral("Is my private key stored on Ormelin servers?"),
         QStringLiteral("No. Your private key and recovery phrase are stored only on your device, encrypted in secure storage. "
                        "We never have access to them.")},
    };
    return items;
}

// Built once like faq(); each entry becomes one shield line in the tips card.
const QStringList& SupportScreen::tips()
{
    static const QStringList list{
        QStringLiteral("Never share your 12-word recovery phrase with anyone."),
        QStringLiteral("Enable biometric lock in Settings → Security."),
        QStringLiteral("Review dApp permissions before approving."),
        QStringLiteral("Use HTTPS RPC endpoints — avoid http:// providers."),
        QStringLiteral("Check the Security Center regularly for risk signals."),
        QStringLiteral("Disconnect inactive dApp sessions when done."),
        QStringLiteral("Verify token contract addresses before approving swaps."),
    };
    return list;
}

// Splits the count into milliseconds, which QDateTime can hold, and the remaining 0 to 999
// microseconds, which it cannot. For example 1500042 gives ms 1500 and micros 42, and the text
// ends in "00:00:01.500042Z"; 1500000 ends in "00:00:01.500Z". Expects a count of zero or more,
// since / and % round toward zero.
QString SupportScreen::isoTimestamp(qint64 microsecondsSinceEpoch)
{
    const qint64 ms = microsecondsSinceEpoch / 1000;
    const qint64 micros = microsecondsSinceEpoch % 1000;
    QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The padding to three digits matters: without it 42 microseconds after .500 would read
    // .50042, which is 420 microseconds.
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text + u'Z';
}

// Depends on nothing but the facts passed in, so the same facts give the same text and no provider
// is touched while formatting.
QString SupportScreen::diagnosticsText(const DiagnosticsFacts& f)
{
    // Version and build fall back separately. A package with version "2.1" and no build number
    // prints "Version: 2.1 (build ?)", and a missing package prints "Version: unknown (build ?)".
    const QString version = f.package && !f.package->version.isEmpty() ? f.package->version : QStringLiteral("unknown");
    const QString build = f.package && !f.package->buildNumber.isEmpty() ? f.package->buildNumber : QStringLiteral("?");
    // Each entry is one line and an empty QString gives a blank line between sections, so adding
    // or dropping an entry changes the line count stated in the header. "Backup reminded" is the
    // inverse of backupReminderDue: a reminder that is still due prints false. The text leaves the
    // app, so new entries must stay within counts, flags and settings.
    const QStringList lines{
        QStringLiteral("=== Corvane Diagnostics (non-sensitive) ==="),
        QStringLiteral("Timestamp: ") + isoTimestamp(f.timestampUs),
        QString(),
        QStringLiteral("-- App --"),
        QStringLiteral("Version: ") + version + QStringLiteral(" (build ") + build + u')',
        QString(),
        QStringLiteral("-- Network --"),
        QStringLiteral("Chain: ") + f.chainName + QStringLiteral(" (id=") + QString::number(f.chainId) + u')',
        QStringLiteral("Custom RPCs: N/A"),
        QString(),
        QStringLiteral("-- Wallet state (no keys or addresses) --"),
        QStringLiteral("Wallet type: ") + (f.hdWallet ? QStringLiteral("HD") : QStringLiteral("Single-key")),
        QStringLiteral("Is watch-only: ") + flag(f.watchOnly),
        QStringLiteral("Accounts count: ") + QString::number(f.accounts),
        QStringLiteral("Backup reminded: ") + flag(!f.backupReminderDue),
        QStringLiteral("Biometrics enabled: ") + flag(f.biometrics),
        QStringLiteral("Lock on background: ") + flag(f.lockOnBackground),
        QStringLiteral("Auto-lock (min): ") + QString::number(f.autoLockMinutes),
        QString(),
        QStringLiteral("-- Assets --"),
        QStringLiteral("Visible assets: ") + QString::number(f.visibleAssets),
        QStringLiteral("Transactions cached: ") + QString::number(f.transactions),
        QString(),
        QStringLiteral("-- Settings --"),
        QStringLiteral("Show fiat: ") + flag(f.showFiat),
        QStringLiteral("Currency: ") + f.currency,
        QStringLiteral("Language: ") + f.language,
        QString(),
        QStringLiteral("-- Notifications --"),
        QStringLiteral("Unread: ") + QString::number(f.unread),
        QStringLiteral("Push enabled: ") + flag(f.pushEnabled),
    };
    return lines.join(u'\n');
}

// Takes the three providers out of the graph and does not keep the graph itself. The QPointer
// members turn null if a provider is destroyed before the screen.
SupportScreen::SupportScreen(ProviderGraph& graph, QWidget* parent)
    : QWidget(parent), m_wallet(&graph.walletProvider()), m_settings(&graph.settingsProvider()),
      m_notifications(&graph.notificationProvider())
{
    setObjectName(QStringLiteral("supportScreen"));
    const AppTheme& t = Theme::current();
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Help & Support"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("supportScroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(10);
    // The row callbacks hold this guard instead of a plain `this`; a tap delivered after the
    // screen is gone then does nothing.
    QPointer<SupportScreen> self(this);

    // Contact.
    column->addWidget(shell_tab::sectionHeader(QStringLiteral("Contact")));
    {
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        const QColor primary = WalletUiColors::primary();
        auto* email = shell_tab::tappableRow(shell_tab::rowContent(ShellGlyph::person, QStringLiteral("Email Support"),
                                                                   QStringLiteral("Send us a message"), shell_tab::chevron(),
                                                                   true, primary),
                                             [self] {
                                                 if (self) self->showSupportEmail();
                                             },
                                             QStringLiteral("Email Support"));
        email->setObjectName(QStringLiteral("supportEmail"));
        rows->addWidget(email);
        rows->addWidget(shell_tab::divider());
        auto* exporting = shell_tab::tappableRow(shell_tab::rowContent(ShellGlyph::document, QStringLiteral("Export Diagnostics"),
                                                                       QStringLiteral("Share non-sensitive debug info"),
                                                                       shell_tab::chevron(), true, primary),
                                                 [self] {
                                                     // The returned task is dropped on purpose: a QCoro
                                                     // task starts at once and runs on without its Task
                                                     // object. Its lifetime checks therefore have to sit
                                                     // inside exportDiagnostics.
                                                     if (self) self->exportDiagnostics();
                                                 },
                                                 QStringLiteral("Export Diagnostics"));
        exporting->setObjectName(QStringLiteral("supportExport"));
        rows->addWidget(exporting);
        // Zero margins let the rows and the divider reach the edges of the card.
        column->addWidget(shell_tab::card(body, {}, QMargins(0, 0, 0, 0)));
    }

    // Security tips.
    column->addWidget(shell_tab::sectionHeader(QStringLiteral("Security Tips")));
    {
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        for (const QString& tip : tips()) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            // Top alignment keeps the shield beside the first line when a tip wraps.
            line->addWidget(shell_tab::glyphLabel(ShellGlyph::shield, QColor::fromRgba(WalletUiColors::success), 16), 0, Qt::AlignTop);
            line->addWidget(shell_tab::label(tip, t.bodySmall, QStringLiteral("supportTip"), true), 1);
            rows->addLayout(line);
        }
        QWidget* card = shell_tab::card(body);
        card->setObjectName(QStringLiteral("supportTips"));
        column->addWidget(card);
    }

    // Questions.
    column->addWidget(shell_tab::sectionHeader(QStringLiteral("FAQ")));
    // The references point into the static list, so nothing is copied here. Each tile has its own
    // flag, so opening one answer leaves the others as they are.
    for (const auto& [question, answer] : faq()) {
        column->addWidget(shell_tab::card(new FaqTile(question, answer), {}, QMargins(0, 0, 0, 0)));
    }

    auto* footer = shell_tab::label(QStringLiteral("Your private keys never leave your device."), t.bodySmall.withColor(muted()),
                                    QStringLiteral("supportFooter"), true);
    footer->setAlignment(Qt::AlignCenter);
    column->addSpacing(8);
    column->addWidget(footer);
    // Takes up spare height, so short content stays at the top of a tall window.
    column->addStretch(1);
    scroll->setContent(content);
    // The stretch gives the scroll area all the height the app bar leaves, and the bar stays in
    // place while the content scrolls.
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
}

// Shows the address as text and does not open a mail program. The settings are read at each tap.
void SupportScreen::showSupportEmail()
{
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral, DeploymentSettings::current().supportEmail);
    spec.duration = std::chrono::milliseconds(4000);
    WalletSnackBar::present(this, spec);
}

// Runs in steps around two suspensions. Problems set `failed` or throw into the outer catch, so
// the error is shown in one place at the end. After each co_await the screen may have been
// destroyed, so `self` is tested before any member is used.
QCoro::Task<void> SupportScreen::exportDiagnostics()
{
    QPointer<SupportScreen> self(this);
    // A missing provider is noted rather than reported at once, so that it takes the same path as
    // later failures.
    bool failed = !m_wallet || !m_settings || !m_notifications;
    DiagnosticsFacts facts;
    // Read before the first suspension: the report shows the state at the tap, and the provider
    // pointers tested just above cannot change in between.
    if (!failed) facts = DiagnosticsFacts::read(*m_wallet, *m_settings, *m_notifications);
    // The package information is asked for on a later turn: a screen closed meanwhile shares
    // nothing.
    auto turn = nextTurn();
    co_await turn;
    // Must go through `self`, as `this` may already dangle. A screen that is merely hidden ends
    // the export too, without a message.
    if (!self || !self->isVisible()) co_return;
    try {
        if (failed) throw std::runtime_error("state unavailable");
        // A failed package lookup does not stop the export; the report then carries the "unknown"
        // and "?" placeholders.
        try {
            facts.package = PackageInfoSource::current();
        } catch (...) {
            facts.package.reset();
        }
        if (!ShareService::isInstalled()) throw std::runtime_error("no share sheet");
        ShareService& share = ShareService::instance();
        // Asked before sharing starts, because the answer decides the message after the await.
        const bool copies = share.copiesTextInstead();
        auto sharing = share.shareText(diagnosticsText(facts), QStringLiteral("Corvane Diagnostics"));
        const bool done = co_await std::move(sharing);
        if (!self) co_return;
        // A confirmation appears only when the text went to the clipboard. If shareText reports
        // false without throwing, the export ends silently.
        if (copies && done) WalletSnackBar::show(this, QStringLiteral("Diagnostics copied to clipboard."));
    } catch (...) {
        failed = true;
    }
    // An exception can come out of the await after the screen has gone, so the guard is tested
    // again here.
    if (failed && self) {
        SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::error, QStringLiteral("Could not export diagnostics"));
        spec.duration = std::chrono::milliseconds(4000);
        WalletSnackBar::present(this, spec, WalletSnackBar::hapticFor(WalletSnackBar::Style::error));
    }
}

} // namespace corvane
