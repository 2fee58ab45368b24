#include "screens/admin_config_gate.h"

#include "core/config/firestore_admin_config_service.h"
#include "core/config/http_admin_config_service.h"
#include "core/config/local_admin_bridge.h"
#include "core/versioning/app_version_checker.h"
#include "features/maintenance/maintenance_screen.h"
#include "screens/splash_screen.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <memory>

namespace corvane {

namespace {

/// The dark page with the centred indicator, shown until a configuration is in force.
class GateLoadingView : public QWidget {
public:
    explicit GateLoadingView(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("adminConfigGateLoading"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* ring = new ProgressRing(ProgressRing::defaultDiameter, 2.0, this);
        ring->setObjectName(QStringLiteral("adminConfigGateIndicator"));
        column->addWidget(ring, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));
    }
};

// Wallet state takes the operator's chains in the background; its outcome is not the gate's concern.
QCoro::Task<void> applyToWallet(QPointer<WalletProvider> wallet, AdminConfigModel config)
{
    if (!wallet) co_return;
    try {
        auto applyAdminRuntimeConfigTask = wallet->applyAdminRuntimeConfig(std::move(config));
        co_await std::move(applyAdminRuntimeConfigTask);
    } catch (const std::exception&) {
    }
}

} // namespace

AdminConfigGate::AdminConfigGate(ProviderGraph& graph, QWidget* parent) : QWidget(parent), m_graph(&graph)
{
    setObjectName(QStringLiteral("adminConfigGate"));
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // Started once the gate sits in its window, so the forced-update dialog finds the window.
    QMetaObject::invokeMethod(
        this, [this] { loadConfig(); }, Qt::QueuedConnection);
}

AdminConfigGate::~AdminConfigGate()
{
    if (m_liveWatch) QObject::disconnect(*m_liveWatch);
}

AdminConfigGate::Shown AdminConfigGate::shown() const
{
    if (!m_loaded) return Shown::loading;
    return m_config.maintenanceMode ? Shown::maintenance : Shown::splash;
}

void AdminConfigGate::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));
}

QCoro::Task<void> AdminConfigGate::loadConfig()
{
    QPointer<AdminConfigGate> self(this);
    auto shown = [&self] { return self && self->isShownStill(); };
    if (!shown()) co_return;
    try {
        auto localLoading = LocalAdminBridge::load();
        const std::optional<AdminConfigModel> local = co_await std::move(localLoading);
        if (local) {
            if (shown()) self->applyAndShow(*local);
            co_return;
        }
        if (!shown()) co_return;
        self->scheduleFirestoreWatch();
        // A late download reaches the gate only while it is still shown; the service has cached
        // it either way, so it is in force at the next start.
        auto onUpdate = [self](const AdminConfigModel& config) {
            if (self && self->isShownStill()) self->applyAndShow(config);
        };
        auto download = HttpAdminConfigService::instance().load(onUpdate);
        const AdminConfigModel config = co_await std::move(download);
        if (shown()) self->applyAndShow(config);
    } catch (const std::exception&) {
        if (shown()) self->applyAndShow(AdminConfigModel());
    }
}

void AdminConfigGate::scheduleFirestoreWatch()
{
    if (m_liveWatch || m_watchScheduled) return;
    m_watchScheduled = true;
    // A zero timer runs once the events already due (the frames among them) are handled.
    QTimer::singleShot(0, this, [this] { startFirestoreWatch(); });
}

void AdminConfigGate::startFirestoreWatch()
{
    m_watchScheduled = false;
    if (!isShownStill() || m_liveWatch) return;
    try {
        auto& service = FirestoreAdminConfigService::instance();
        m_liveWatch = connect(&service, &FirestoreAdminConfigService::documentChanged, this,
                              [this](const std::optional<AdminConfigModel>& config) {
                                  if (config && isShownStill()) applyAndShow(*config);
                              });
        service.watch();
    } catch (const std::exception&) {
        // Without the live document the gate works from the download alone.
    }
}

void AdminConfigGate::applyAndShow(const AdminConfigModel& config)
{
    ++m_appliedCount;
    if (m_graph) {
        m_graph->adminConfigProvider().applyConfig(std::make_shared<const AdminConfigModel>(config));
        applyToWallet(&m_graph->walletProvider(), config);
    }
    m_config = config;
    m_loaded = true;
    rebuild();
    if (!config.maintenanceMode && !config.minAppVersion.isEmpty()) checkForceUpdate(config.minAppVersion);
    Q_EMIT configApplied();
}

QCoro::Task<void> AdminConfigGate::checkForceUpdate(QString minimumVersion)
{
    if (m_forcedUpdateShown) co_return;
    QPointer<AdminConfigGate> self(this);
    try {
        const AppVersionChecker checker;
        auto getCurrentVersionTask = checker.getCurrentVersion();
        const QString installed = co_await std::move(getCurrentVersionTask);
        if (!self || !self->isShownStill()) co_return;
        if (checker.isUpdateRequiredSync(installed, minimumVersion) && !self->m_forcedUpdateShown) {
            self->showForceUpdateDialog(installed, minimumVersion);
        }
    } catch (const std::exception&) {
        // An unreadable installed version never stops the user.
    }
}

void AdminConfigGate::showForceUpdateDialog(const QString& installedVersion, const QString& minimumVersion)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    m_forcedUpdateShown = true;
    // One dialog at a time: a retry clears the flag, but a dialog still up is not stacked twice.
    if (m_dialog && !m_dialog->isClosing()) return;
    m_dialog = corvane::showForceUpdateDialog(*host, installedVersion, minimumVersion);
}

void AdminConfigGate::retry()
{
    m_loaded = false;
    m_forcedUpdateShown = false;
    rebuild();
    // One turn later, so the indicator is drawn even when the cache answers at once.
    QTimer::singleShot(0, this, [this] {
        if (isShownStill()) loadConfig();
    });
}

void AdminConfigGate::rebuild()
{
    showCurrentState();
    if (m_lastShown != shown()) {
        m_lastShown = shown();
        Q_EMIT shownChanged(*m_lastShown);
    }
}

void AdminConfigGate::showCurrentState()
{
    if (m_loaded && !m_config.maintenanceMode) {
        if (!m_splash) {
            m_splash = new SplashScreen(*m_graph, this);
            connect(m_splash, &SplashScreen::handingOver, this, &AdminConfigGate::handOverStarted);
        }
        setContent(m_splash);
        return;
    }
    if (m_splash) {
        // A splash that was waiting must not navigate any more; a new one starts from the beginning.
        m_splash->discard();
    }
    if (!m_loaded) {
        if (!m_loadingView) m_loadingView = new GateLoadingView(this);
        setContent(m_loadingView);
        return;
    }
    setContent(new MaintenanceScreen(m_config.maintenanceMessage, [this] { retry(); }, this));
}

void AdminConfigGate::setContent(QWidget* content)
{
    auto* stack = static_cast<QStackedLayout*>(layout());
    if (m_content == content) return;
    if (stack->indexOf(content) < 0) stack->addWidget(content);
    stack->setCurrentWidget(content);
    QWidget* previous = m_content;
    m_content = content;
    if (previous && previous != m_loadingView) {
        stack->removeWidget(previous);
        previous->hide();
        // Later, not now: the previous view may be the one whose button asked for this.
        previous->deleteLater();
    }
    if (m_maintenance && m_maintenance != content) m_maintenance = nullptr;
    if (auto* maintenance = qobject_cast<MaintenanceScreen*>(content)) m_maintenance = maintenance;
    if (m_splash && m_splash != content) m_splash = nullptr;
}

void AdminConfigGate::handOverStarted()
{
    m_handedOver = true;
    if (m_liveWatch) {
        QObject::disconnect(*m_liveWatch);
        m_liveWatch.reset();
    }
}

} // namespace corvane
