#include "my_app.h"

#include "core/observability/app_zone.h"
#include "core/observability/telemetry_service.h"
#include "core/security/secure_clipboard_service.h"
#include "engine/engine.h"
#include "features/redesign/corvane_redesign_shell.h"
#include "features/security/app_lock_service.h"
#include "features/wallet_connect/widgets/wallet_connect_approval_dialog.h"
#include "l10n/app_localizations.h"
#include "platform/clock.h"
#include "screens/deep_link_handling.h"
#include "screens/screen_registry.h"
#include "screens/unavailable_screen_page.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/network_status_provider.h"
#include "state/notification_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/theme_provider.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"
#include "tx_result_snack_bar_listener.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "utils/errors.h"
#include "utils/logger.h"
#include "widgets/offline_banner_overlay.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

/// The old look of the window, fading out over the new theme.
class ThemeFadeCover : public QWidget {
public:
    ThemeFadeCover(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1.0;
};

/// The text field that holds `focus` (a spin box's own editor counts as the spin box), or null.
QWidget* textFieldOf(QWidget* focus)
{
    if (!focus) return nullptr;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus->parentWidget())) return spin;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        || qobject_cast<QAbstractSpinBox*>(focus)) {
        return focus;
    }
    // The viewport of a text edit takes the presses, the edit holds the focus.
    if (auto* edit = qobject_cast<QAbstractScrollArea*>(focus->parentWidget())) {
        if (qobject_cast<QTextEdit*>(edit) || qobject_cast<QPlainTextEdit*>(edit)) return edit;
    }
    return nullptr;
}

bool matches(const QKeyEvent& key, QKeyCombination combination)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return key.key() == combination.key() && modifiers == combination.keyboardModifiers();
}

/// A WalletConnect link opened while the state is ready pairs through it at once.
QCoro::Task<void> pairThrough(QPointer<WalletConnectProvider> walletConnect, QString uri)
{
    if (!walletConnect) throw StateError(QStringLiteral("WalletConnect not initialised"));
    auto pairing = walletConnect->pairUri(std::move(uri));
    co_await std::move(pairing);
}

} // namespace

MyApp::MyApp(ProviderGraph& graph, Engine& engine, Route::Builder firstPage, QWidget* parent)
    : QWidget(parent), m_graph(graph), m_engine(engine), m_host(new OverlayHost), m_offlineBanner(nullptr),
      m_txNotices(nullptr)
{
    setObjectName(QStringLiteral("myApp"));
    // The root view's first build reads these five; wallet state is read, not listened to.
    ThemeProvider& theme = graph.themeProvider();
    SettingsProvider& settings = graph.settingsProvider();
    AdminConfigProvider& admin = graph.adminConfigProvider();
    NetworkStatusProvider& network = graph.networkStatusProvider();
    m_walletProvider = &graph.walletProvider();

    // 1. Lifecycle changes go to wallet state.
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &MyApp::onLifecycleChanged);
    // 2. Sensitive clipboard contents go when the application does.
    SecureClipboardService::attachLifecycleObserver();

    m_host->makeRoot();

    // The layers around every page, inside out: the host with its pages, overlays and snack
    // bars; the offline notice over all of it. Notices and key and press handling are held
    // by this view.
    m_offlineBanner = new OfflineBannerOverlay(m_host, network.isOffline());
    m_offlineBanner->listenTo(&network);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_offlineBanner);

    QPointer<ProviderGraph> graphRef(&graph);
    m_txNotices = new TxResultSnackBarListener(
        *m_host, [graphRef]() -> WalletProvider* { return graphRef ? &graphRef->walletProvider() : nullptr; }, this);

    // Ctrl+comma reaches the home shell when one is shown; nothing happens before that.
    m_openSettingsTab = [] { CorvaneRedesignShell::openSettingsTab(); };

    DeepLinkHandlingOptions links;
    QPointer<OverlayHost> host(m_host);
    links.navigator = [host]() -> Navigator* { return host ? host->navigator() : nullptr; };
    // The WalletConnect state holds no widget: its approvals without a screen handler are
    // this dialog on the root host, and links pair through it once it runs.
    if (auto* walletConnect = graph.readAs<WalletConnectProvider>(ProviderGraph::Slot::walletConnect)) {
        walletConnect->setApprovalPresenter([](WalletConnectApprovalRequest request) {
            return WalletConnectApprovalDialog::ask(QPointer<OverlayHost>(OverlayHost::root()), std::move(request));
        });
        QPointer<WalletConnectProvider> walletConnectRef(walletConnect);
        links.walletConnectReady = [walletConnectRef] { return walletConnectRef && walletConnectRef->isReady(); };
        links.pairWalletConnect = [walletConnectRef](QString uri) { return pairThrough(walletConnectRef, std::move(uri)); };
    }
    (new DeepLinkHandling(graph, std::move(links), this))->start();

    m_fade.setStartValue(1.0);
    m_fade.setEndValue(0.0);
    m_fade.setDuration(themeCrossFadeMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (auto* cover = static_cast<ThemeFadeCover*>(m_fadeCover)) cover->setOpacity(value.toReal());
    });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        delete m_fadeCover;
        m_fadeCover = nullptr;
    });

    connect(&theme, &ThemeProvider::changed, this, &MyApp::rebuild);
    connect(&settings, &SettingsProvider::changed, this, &MyApp::rebuild);
    connect(&admin, &AdminConfigProvider::changed, this, &MyApp::rebuild);
    connect(&network, &NetworkStatusProvider::changed, this, &MyApp::rebuild);
    rebuild();

    if (!firstPage) {
        const ScreenEntry<>& gate = ScreenRegistry::instance().adminConfigGate;
        if (gate.isReady()) {
            firstPage = gate.pageBuilder();
        } else {
            const QString name = gate.name();
            firstPage = [name]() -> QWidget* { return new UnavailableScreenPage(name); };
        }
    }
    m_host->navigator()->push(new Route(std::move(firstPage), QStringLiteral("/")));

    qApp->installEventFilter(this);
}

MyApp::~MyApp()
{
    qApp->removeEventFilter(this);
    if (OverlayHost::root() == m_host) Navigator::setRoot(nullptr);
}

Navigator& MyApp::navigator() { return *m_host->navigator(); }

void MyApp::setOpenSettingsTab(std::function<void()> openSettingsTab) { m_openSettingsTab = std::move(openSettingsTab); }

const AppLocalizations& MyApp::localizations() const { return AppLocalizations::delegate().load(m_locale); }

bool MyApp::isThemeCrossFading() const { return m_fadeCover != nullptr; }

void MyApp::setAnimationsEnabled(bool enabled)
{
    m_animationsEnabled = enabled;
    m_host->setAnimationsEnabled(enabled);
    m_offlineBanner->setAnimationDurations(enabled ? OfflineBannerOverlay::defaultSlideMs : 0,
                                           enabled ? OfflineBannerOverlay::defaultFadeMs : 0);
    if (!enabled && m_fadeCover) {
        m_fade.stop();
        delete m_fadeCover;
        m_fadeCover = nullptr;
    }
}

void MyApp::rebuild()
{
    observeNetwork();

    const AdminConfigModel& config = m_graph.adminConfigProvider().config();
    const QString title = config.appName.trimmed();
    m_engine.setWindowTitle(title.isEmpty() ? QStringLiteral("Corvane") : title);

    applyTheme(config.primaryColor);
    applyLocale();
}

void MyApp::observeNetwork()
{
    const NetworkStatusProvider& network = m_graph.networkStatusProvider();
    if (!network.hasChecked()) return;
    const bool offline = network.isOffline();
    WalletProvider* wallet = m_walletProvider.data();
    if ((!m_hasNetworkBaseline || offline != m_lastOffline) && wallet) wallet->setNetworkOffline(offline);

    if (m_hasNetworkBaseline && !m_lastOffline && offline) {
        m_offlineSinceMs = Clock::instance().monotonicMs();
        TelemetryService::instance().track(TelemetryEvent::offlineDetected);
    }
    if (m_hasNetworkBaseline && m_lastOffline && !offline) {
        const qint64 seconds =
            m_offlineSinceMs ? std::max<qint64>(0, (Clock::instance().monotonicMs() - *m_offlineSinceMs) / 1000) : 0;
        m_offlineSinceMs.reset();
        TelemetryService::instance().trackOfflineRecovered(seconds);
        // After this turn, never inside a notification.
        QTimer::singleShot(0, this, [self = QPointer<MyApp>(this)] { AppZone::spawn(refreshAfterReconnect(self)); });
    }
    m_hasNetworkBaseline = true;
    m_lastOffline = offline;
}

QCoro::Task<void> MyApp::refreshAfterReconnect(QPointer<MyApp> self)
{
    if (!self) co_return;
    QPointer<WalletProvider> wallet = &self->m_graph.walletProvider();
    QCoro::Task<void> walletRefresh = wallet->refreshWalletData(false);
    co_await std::move(walletRefresh);
    if (!self) co_return;
    QPointer<AppConfigProvider> appConfig = &self->m_graph.appConfigProvider();
    QCoro::Task<void> configRefresh = appConfig->refresh(true);
    co_await std::move(configRefresh);
    if (!self) co_return;
    QCoro::Task<void> notificationsRefresh = self->m_graph.notificationProvider().refresh();
    co_await std::move(notificationsRefresh);
}

void MyApp::applyTheme(const QString& brandColor)
{
    if (m_hasTheme && brandColor == m_brandColor) return;
    const bool fade = m_hasTheme && m_animationsEnabled && isVisible() && width() > 0 && height() > 0;
    QPixmap before;
    if (fade) before = grab();
    m_hasTheme = true;
    m_brandColor = brandColor;
    Theme::apply(ThemeProvider::getTheme(brandColor));
    update();
    if (!fade) return;

    m_fade.stop();
    delete m_fadeCover;
    auto* cover = new ThemeFadeCover(before, this);
    cover->setGeometry(rect());
    cover->show();
    cover->raise();
    m_fadeCover = cover;
    m_fade.start();
}

void MyApp::applyLocale()
{
    const QLocale wanted = m_graph.settingsProvider().locale();
    const AppLocalizationsDelegate& delegate = AppLocalizations::delegate();
    // Like the toolkit's own resolution: an unsupported locale falls back to the first
    // supported one, English.
    const QLocale resolved = delegate.isSupported(wanted) ? wanted : QLocale(QLocale::English);
    delegate.load(resolved);
    if (resolved == m_locale && locale() == resolved) return;
    m_locale = resolved;
    setLocale(resolved);
}

void MyApp::onLifecycleChanged(AppLifecycleState state)
{
    if (WalletProvider* wallet = m_walletProvider.data()) wallet->onAppLifecycleChanged(state);
}

void MyApp::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_fadeCover) m_fadeCover->setGeometry(rect());
}

bool MyApp::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        AppLockService::instance().noteActivity();
        unfocusTextFieldOnPress(watched);
        break;
    case QEvent::KeyPress:
        AppLockService::instance().noteActivity();
        // A key that no page, overlay or focused control took ends at the window; a window
        // without a focused widget gets its keys directly.
        if (watched == window() && watched->isWidgetType()) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (handleShortcut(*key)) {
                key->accept();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MyApp::unfocusTextFieldOnPress(QObject* watched)
{
    if (!watched->isWidgetType()) return;
    auto* target = static_cast<QWidget*>(watched);
    if (target != this && !isAncestorOf(target)) return;
    QWidget* field = textFieldOf(QApplication::focusWidget());
    if (!field || !isAncestorOf(field)) return;
    if (field == target || field->isAncestorOf(target)) return;
    // The press still reaches what it was aimed at.
    QApplication::focusWidget()->clearFocus();
}

bool MyApp::handleShortcut(const QKeyEvent& key)
{
    if (matches(key, QKeyCombination(Qt::NoModifier, Qt::Key_Escape))) {
        try {
            m_host->popTop();
        } catch (...) {
        }
        return true;
    }
    if (matches(key, QKeyCombination(Qt::ControlModifier, Qt::Key_R))) {
        try {
            if (WalletProvider* wallet = m_walletProvider.data()) AppZone::spawn(wallet->refreshWalletData(false));
        } catch (...) {
        }
        return true;
    }
    if (matches(key, QKeyCombination(Qt::ControlModifier, Qt::Key_L))) {
        try {
            // The shortcut empties a sensitive clipboard also when there is no PIN to lock with.
            SecureClipboardService::clearSensitiveNow();
            AppLockService::instance().lock();
        } catch (...) {
            Logger::error(QStringLiteral("MyApp: the lock shortcut failed"), std::current_exception());
        }
        return true;
    }
    if (matches(key, QKeyCombination(Qt::ControlModifier, Qt::Key_Comma))) {
        try {
            if (m_openSettingsTab) m_openSettingsTab();
        } catch (...) {
        }
        return true;
    }
    return false;
}

} // namespace corvane
