// The shell's openers of the home actions: send (with the backup question), receive, swap,
// the QR route, and the browser for Bridge and Earn.
#include "features/redesign/corvane_redesign_shell.h"

#include "core/multichain/payment_uri_parser.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A QRgb literal puts alpha in the top byte, so 0xFF here makes the surface fully opaque.
constexpr QRgb kDialogSurface = 0xFF111B2E;

/// Waits until the route's page has closed and hands back its result (null when the route
/// was never pushed or went without one).
QCoro::Task<QVariant> closedResult(QPointer<Route> route)
{
    // QPointer clears itself when its object is deleted, so this also covers a route destroyed
    // before the call.
    if (!route) co_return QVariant();
    // A page may already be closed when the coroutine gets here; its stored result is then
    // returned at once, without waiting for a completion that has already taken place.
    if (route->isCompleted()) co_return route->result();
    detail::CompletionAwaiter completion(route.data(), &Route::completed);
    const QVariant result = co_await completion;
    co_return result;
}

/// The dialog's surface: a filled box with round corners.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(QColor color, qreal radius) : m_color(color), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Only the rounded shape is filled, so the four corner areas outside it keep whatever lies
        // behind the panel. With the pen off, no outline is drawn around the fill.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_color;
    qreal m_radius;
};

/// A text-only dialog action.
class DialogTextButton : public Pressable {
public:
    // The weight is only stored here; font() applies it each time the label is measured or drawn.
    DialogTextButton(const QString& label, QColor color, int weight, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent), m_color(color), m_weight(weight)
    {
        setText(label);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setInkRadius(10);
        setHaptic(HapticKind::lightImpact);
    }
    QSize sizeHint() const override
    {
        // The padding is 14 pixels on the left and right and 10 above and below: a label 80 wide
        // and 16 high asks for 108 by 36. The text is measured with the same font() that
        // paintContent draws with, otherwise a bold label could be clipped.
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text()) + 28, fm.height() + 20};
    }

protected:
    // Hides QWidget::font() inside this class, so a font set on the widget does not affect the
    // label. It is read from the current theme on every call.
    QFont font() const { return Theme::current().labelLarge.withWeight(m_weight).font(); }
    void paintContent(QPainter& p) override
    {
        // The ink goes down first so that the label stays on top of it. Its radius of 10 matches
        // the one given to setInkRadius in the constructor.
        paintInk(p, roundedShape(QRectF(rect()), 10));
        p.setFont(font());
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
    int m_weight;
};

// Builds the question as a panel without a parent, which the caller has to hand over to a host.
// The two buttons close the overlay with a bool: true for sending anyway, false for backing up
// first. That value travels through the overlay's result to showBackupBeforeSendDialog.
QWidget* buildBackupBeforeSendQuestion()
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("backupBeforeSendDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* shield = new QWidget(body);
    shield->setFixedSize(24, 24);
    shield->setObjectName(QStringLiteral("backupShield"));
    // Paints the icon from an event filter, so a plain QWidget is enough and needs no subclass of
    // its own. Returning true for the paint event keeps the widget's own paint handler from
    // running; every other event passes through untouched.
    struct ShieldPainter : QObject {
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Paint) return false;
            auto* w = static_cast<QWidget*>(watched);
            QPainter p(w);
            p.setRenderHint(QPainter::Antialiasing);
            UiIcon(Glyph::shield).paint(p, QRectF(w->rect()), QColor::fromRgba(WalletUiColors::warning));
            return true;
        }
    };
    // The filter is a child of the widget it paints, so both are destroyed together.
    shield->installEventFilter(new ShieldPainter(shield));
    titleRow->addWidget(shield);
    auto* title = new StyledLabel(QStringLiteral("Back Up First"), t.titleLarge.withWeight(700), body);
    title->setObjectName(QStringLiteral("backupDialogTitle"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* text = new StyledLabel(QStringLiteral("Your seed phrase isn't backed up yet. If you lose your device before backing "
                                                "up, your funds will be unrecoverable.\n\nYou can still send, but we strongly "
                                                "recommend backing up first."),
                                 t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), body);
    text->setObjectName(QStringLiteral("backupDialogText"));
    text->setWordWrap(true);
    column->addWidget(text);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    // The overlay is looked up at the tap, because the panel is not yet inside one while it is
    // being built. Capturing the plain body pointer works because the buttons are children of body
    // and cannot outlive it.
    auto closeWith = [body](bool answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    auto* backUp = new DialogTextButton(QStringLiteral("Back Up Now"), WalletUiColors::primary(), 600,
                                        [closeWith] { closeWith(false); }, body);
    backUp->setObjectName(QStringLiteral("backupNow"));
    buttons->addWidget(backUp);
    auto* sendAnyway = new DialogTextButton(QStringLiteral("Send Anyway"), QColor::fromRgba(WalletUiColors::muted), 500,
                                            [closeWith] { closeWith(true); }, body);
    sendAnyway->setObjectName(QStringLiteral("sendAnyway"));
    buttons->addWidget(sendAnyway);
    column->addLayout(buttons);

    auto* panel = new RoundedPanel(QColor::fromRgba(kDialogSurface), 20);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(22, 22, 22, 16);
    // The body was created without a parent; from here the panel owns it and everything in it.
    body->setParent(panel);
    panelLayout->addWidget(body);
    return panel;
}

// Takes the look and text from specFor and replaces only the duration, given in milliseconds.
void showTimedSnack(QWidget* context, WalletSnackBar::Style style, const QString& message, int ms)
{
    SnackBarSpec spec = WalletSnackBar::specFor(style, message);
    spec.duration = std::chrono::milliseconds(ms);
    WalletSnackBar::present(context, spec);
}

} // namespace

// A bridge aggregator's web application and the lending application; both fixed here.
const QString CorvaneRedesignShell::kBridgeUrl = QStringLiteral("https://jumper.exchange");
const QString CorvaneRedesignShell::kEarnUrl = QStringLiteral("https://app.aave.com");
const QString CorvaneRedesignShell::kWatchOnlyBlockedText =
    QStringLiteral("Watch-only wallet — import your private key to send or swap.");
const QString CorvaneRedesignShell::kSwapUnavailableText =
    QStringLiteral("Swap is currently unavailable. Please try again later.");
const QString CorvaneRedesignShell::kUnsupportedQrText =
    QStringLiteral("Unsupported QR code. Scan a payment address, payment URI, or WalletConnect code.");

// The flows below ask this after a wait, before they touch the interface again: the shell may
// still exist but be hidden, or no longer sit under a navigator.
bool CorvaneRedesignShell::isStillShown() const { return isVisible() && Navigator::of(this) != nullptr; }

// Reads the configuration on every call, so a changed switch counts from the next question on.
bool CorvaneRedesignShell::isSwapSwitchedOff() const { return !adminConfig().config().swapEnabled; }

void CorvaneRedesignShell::showWatchOnlyBlockedSnack()
{
    showTimedSnack(this, WalletSnackBar::Style::warning, kWatchOnlyBlockedText, 3000);
}

void CorvaneRedesignShell::showFeatureDisabledSnack()
{
    showTimedSnack(this, WalletSnackBar::Style::neutral, kSwapUnavailableText, 3000);
}

// Has three outcomes: true for Send Anyway, false for Back Up Now, and nullopt when there is no
// overlay host or the dialog went away without an answer.
QCoro::Task<std::optional<bool>> CorvaneRedesignShell::showBackupBeforeSendDialog()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return std::nullopt;
    auto answerTask = host->showDialogForResult(buildBackupBeforeSendQuestion());
    const QVariant answer = co_await std::move(answerTask);
    // Tested before toBool, which would turn a missing answer into false and make it look like
    // Back Up Now.
    if (!answer.isValid() || answer.isNull()) co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<void> CorvaneRedesignShell::openSendFlow()
{
    // The shell can be destroyed while the coroutine is suspended. This pointer then becomes null,
    // so it has to be checked after each wait before any member is used.
    QPointer<CorvaneRedesignShell> self(this);
    if (wallet().shouldShowBackupReminder()) {
        const std::optional<bool> answer = co_await showBackupBeforeSendDialog();
        if (!self || !self->isStillShown()) co_return;
        // Comparing the optional with true stops on both false and nullopt, so dismissing the
        // dialog never leads on to the wizard.
        if (answer != true) co_return;
    }
    ScreenRegistry& registry = ScreenRegistry::instance();
    auto routeTask = openScreen(registry.unifiedSendWizardScreen, QPointer<Navigator>(Navigator::of(this)),
                                                QPointer<QWidget>(this), std::optional<PaymentUriParseResult>(), false);
    QPointer<Route> route = co_await std::move(routeTask);
    // A null route means no page was opened, so there is nothing to wait for and no reload.
    if (!self || !route) co_return;
    // Only the moment of closing matters here; the page's result is dropped. The reload below
    // therefore runs after the wizard is gone, not while it is open.
    co_await closedResult(route);
    if (!self || !self->isStillShown()) co_return;
    co_await self->loadLiveWalletData(true);
}

QCoro::Task<void> CorvaneRedesignShell::openReceiveFlow()
{
    // An opener supplied in the options replaces the whole flow, including the wait for the page
    // and the reload after it.
    if (m_options.openReceiveFlow) {
        m_options.openReceiveFlow(*this);
        co_return;
    }
    QPointer<CorvaneRedesignShell> self(this);
    auto routeTask = openScreen(ScreenRegistry::instance().receiveScreen,
                                                QPointer<Navigator>(Navigator::of(this)), QPointer<QWidget>(this));
    QPointer<Route> route = co_await std::move(routeTask);
    if (!self || !route) co_return;
    co_await closedResult(route);
    if (!self || !self->isStillShown()) co_return;
    co_await self->loadLiveWalletData(true);
}

QCoro::Task<void> CorvaneRedesignShell::openSwapFlow()
{
    QPointer<CorvaneRedesignShell> self(this);
    auto routeTask = openScreen(ScreenRegistry::instance().swapScreen,
                                                QPointer<Navigator>(Navigator::of(this)), QPointer<QWidget>(this),
                                                std::optional<TokenModel>());
    QPointer<Route> route = co_await std::move(routeTask);
    if (!self || !route) co_return;
    co_await closedResult(route);
    if (!self || !self->isStillShown()) co_return;
    co_await self->loadLiveWalletData(true);
}

// Runs in two stages: the scanner page closes with the scanned text, then that text decides which
// page opens next. A WalletConnect code is tried first, then a payment with a recipient, and
// anything else gets a warning.
QCoro::Task<void> CorvaneRedesignShell::openQrScanner()
{
    QPointer<CorvaneRedesignShell> self(this);
    ScreenRegistry& registry = ScreenRegistry::instance();
    auto scannerTask = openScreen(registry.qrScannerScreen, QPointer<Navigator>(Navigator::of(this)),
                                                  QPointer<QWidget>(this));
    QPointer<Route> scanner = co_await std::move(scannerTask);
    if (!self || !scanner) co_return;
    const QVariant result = co_await closedResult(scanner);
    if (!self || !self->isStillShown()) co_return;
    // Leaving the scanner without a string result ends the flow silently; the warning below is
    // kept for text that was scanned but not recognised.
    if (result.typeId() != QMetaType::QString) co_return;
    const QString text = result.toString().trimmed();
    if (text.isEmpty()) co_return;

    const std::optional<PaymentUriParseResult> parsed = PaymentUriParser::tryParse(text);
    QPointer<Route> opened;
    // Both the parser's flag and the prefix are required, and the prefix may be in any case, so
    // "WC:" passes as well. The page receives the trimmed text itself, not the parsed form.
    if (parsed && parsed->isWalletConnect && text.startsWith(QLatin1String("wc:"), Qt::CaseInsensitive)) {
        auto openedTask2 = openScreen(registry.walletConnectScreen, QPointer<Navigator>(Navigator::of(this)),
                                     QPointer<QWidget>(this), std::optional<QString>(text), true);
        opened = co_await std::move(openedTask2);
    } else if (parsed && parsed->to && !parsed->to->trimmed().isEmpty()) {
        // Reached only with a recipient that is more than spaces. The wizard gets the full parse
        // result, where openSendFlow passes an empty optional.
        auto openedTask = openScreen(registry.unifiedSendWizardScreen, QPointer<Navigator>(Navigator::of(this)),
                                     QPointer<QWidget>(this), std::optional<PaymentUriParseResult>(*parsed), false);
        opened = co_await std::move(openedTask);
    } else {
        // Covers text the parser rejects as well as text it accepts without a usable recipient,
        // such as one flagged as WalletConnect but lacking the prefix.
        showTimedSnack(this, WalletSnackBar::Style::warning, kUnsupportedQrText, 4000);
        co_return;
    }
    if (!self || !opened) co_return;
    // Keeps the task unfinished until the opened page closes, so a caller awaiting it resumes only
    // then.
    co_await closedResult(opened);
}

// The address is taken by value, so the coroutine holds its own copy and can move it into the
// browser page.
QCoro::Task<void> CorvaneRedesignShell::openBrowserAt(QString url)
{
    auto openScreenTask = openScreen(ScreenRegistry::instance().browserScreen, QPointer<Navigator>(Navigator::of(this)),
                        QPointer<QWidget>(this), std::move(url), std::optional<QString>(), qint64(1));
    // Waits for the opening only and drops the route, so unlike the send, receive and swap flows
    // it neither waits for the page to close nor reloads afterwards.
    co_await std::move(openScreenTask);
}

} // namespace corvane
