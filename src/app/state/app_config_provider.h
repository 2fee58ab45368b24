#pragma once

#include "core/config/feature_flags_service.h"
#include "core/config/remote_config_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

namespace corvane {

/// Build-time flag values: one text per flag; "true" / "false" (trimmed, any case) force the
/// flag, anything else leaves it alone.
using BuildTimeFlagValues = QHash<AppFeatureFlag, QString>;

/// The values this build carries: CORVANE_BUILD_FEATURE_FLAGS ("bridge_enabled=false,...");
/// every flag empty when it is not set.
BuildTimeFlagValues buildTimeFlagValues();

/// The current remote configuration and the resolved feature flags. Precedence, lowest
/// first: built-in (on), remote document or its cache, per-device override
/// ("wallet.feature_flag.override." + key), build-time value.
class AppConfigProvider : public QObject {
    Q_OBJECT
public:
    static const QString kOverridePrefix;

    /// Where refresh outcomes go: (success, schema version, error class); telemetry's
    /// `trackRemoteConfigResult` when not set.
    using ResultReporter = std::function<void(bool success, std::optional<int> schemaVersion,
                                              std::optional<QString> errorClass)>;

    struct Options {
        RemoteConfigService remoteConfigService;
        BuildTimeFlagValues buildTimeValues = buildTimeFlagValues();
        ResultReporter reporter;
        /// Construction starts a refresh without force; off in tests that drive it themselves.
        bool refreshOnConstruction = true;
    };

    explicit AppConfigProvider(QObject* parent = nullptr);
    explicit AppConfigProvider(Options options, QObject* parent = nullptr);

    /// Reloads overrides and the remote configuration (fetching when `force` or stale) and
    /// resolves the flags. Notifies at the start and at the end. On failure (a per-device
    /// override that is not a boolean, a preferences error) the model and flags stay as they
    /// were, the failure is reported and rethrown.
    QCoro::Task<void> refresh(bool force = false);

    bool isFeatureEnabled(AppFeatureFlag flag) const;
    const RemoteConfigModel& remoteConfig() const { return m_remoteConfig; }
    const FeatureFlagMap& flags() const { return m_flags; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> initialRefresh();
    FeatureFlagMap readOverrides() const;

    Options m_options;
    FeatureFlagsService m_flagsService;
    RemoteConfigModel m_remoteConfig = RemoteConfigModel::defaults();
    FeatureFlagMap m_flags = FeatureFlagsService::allOn();
};

} // namespace corvane
