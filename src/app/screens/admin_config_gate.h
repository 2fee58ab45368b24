#pragma once

#include "core/config/admin_config_model.h"
#include "features/maintenance/maintenance_screen.h"
#include "screens/splash_screen.h"
#include "ui_kit/navigation/overlay.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace corvane {

class ProviderGraph;

/// The root view's first page: obtains the operator's admin configuration, applies it to the
/// admin configuration provider and to wallet state, and shows a progress indicator until one
/// is applied, then the maintenance screen while maintenance is on, otherwise one splash
/// screen, which hands over to the first real screen. A configuration naming a minimum
/// version above the installed one raises the forced-update dialog (once between retries).
///
/// Configurations come from the first load, its late download and the live document, in any
/// order; each is applied whole while the gate is shown. Once the splash has handed over,
/// nothing is applied any more: a later download is only cached and takes effect at the next
/// start.
class AdminConfigGate : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, maintenance, splash };
    Q_ENUM(Shown)

    explicit AdminConfigGate(ProviderGraph& graph, QWidget* parent = nullptr);
    ~AdminConfigGate() override;

    Shown shown() const;
    /// The configuration last applied (the built-in default before the first).
    const AdminConfigModel& currentConfig() const { return m_config; }
    bool isLoaded() const { return m_loaded; }
    bool forcedUpdateShown() const { return m_forcedUpdateShown; }
    /// How many configurations were applied so far.
    int appliedCount() const { return m_appliedCount; }
    /// Whether the splash has handed over (the gate applies nothing from then on).
    bool hasHandedOver() const { return m_handedOver; }
    /// Whether the live watch is subscribed.
    bool isWatching() const { return static_cast<bool>(m_liveWatch); }

    SplashScreen* splash() const { return m_splash; }
    MaintenanceScreen* maintenanceScreen() const { return m_maintenance; }
    QWidget* loadingIndicator() const { return m_loadingView; }
    /// The forced-update dialog while it is open.
    Overlay* forceUpdateDialog() const { return m_dialog; }

Q_SIGNALS:
    /// After each configuration has been applied and shown.
    void configApplied();
    /// Whenever another of the three states is shown.
    void shownChanged(corvane::AdminConfigGate::Shown shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isShownStill() const { return !m_handedOver; }
    QCoro::Task<void> loadConfig();
    void scheduleFirestoreWatch();
    void startFirestoreWatch();
    void applyAndShow(const AdminConfigModel& config);
    QCoro::Task<void> checkForceUpdate(QString minimumVersion);
    void showForceUpdateDialog(const QString& installedVersion, const QString& minimumVersion);
    void retry();
    void rebuild();
    void showCurrentState();
    void setContent(QWidget* content);
    void handOverStarted();

    QPointer<ProviderGraph> m_graph;
    AdminConfigModel m_config;
    bool m_loaded = false;
    bool m_forcedUpdateShown = false;
    std::optional<QMetaObject::Connection> m_liveWatch;
    bool m_watchScheduled = false;
    bool m_handedOver = false;
    int m_appliedCount = 0;
    std::optional<Shown> m_lastShown;

    QPointer<QWidget> m_loadingView;
    QPointer<MaintenanceScreen> m_maintenance;
    QPointer<SplashScreen> m_splash;
    QPointer<QWidget> m_content;
    QPointer<Overlay> m_dialog;
};

} // namespace corvane
