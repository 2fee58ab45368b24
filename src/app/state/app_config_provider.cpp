#include "state/app_config_provider.h"

#include "core/observability/telemetry_service.h"
#include "platform/preferences_store.h"
#include "utils/errors.h"

#include <QPointer>

namespace corvane {

const QString AppConfigProvider::kOverridePrefix = QStringLiteral("wallet.feature_flag.override.");

BuildTimeFlagValues buildTimeFlagValues()
{
    BuildTimeFlagValues values;
    for (AppFeatureFlag flag : allFeatureFlags()) values.insert(flag, QString());
#ifdef CORVANE_BUILD_FEATURE_FLAGS
    const QStringList entries = QStringLiteral(CORVANE_BUILD_FEATURE_FLAGS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const QString key = entry.section(QLatin1Char('='), 0, 0).trimmed();
        for (AppFeatureFlag flag : allFeatureFlags()) {
            if (featureFlagKey(flag) == key) values.insert(flag, entry.section(QLatin1Char('='), 1));
        }
    }
#endif
    return values;
}

AppConfigProvider::AppConfigProvider(QObject* parent) : AppConfigProvider(Options{}, parent) {}

AppConfigProvider::AppConfigProvider(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.reporter) {
        m_options.reporter = [](bool success, std::optional<int> schemaVersion, std::optional<QString> errorClass) {
            TelemetryService::instance().trackRemoteConfigResult(success, schemaVersion, errorClass);
        };
    }
    if (m_options.refreshOnConstruction) initialRefresh();
}

QCoro::Task<void> AppConfigProvider::initialRefresh()
{
    try {
        auto refreshTask = refresh(false);
        co_await std::move(refreshTask);
    } catch (...) {
        // Already reported by refresh; nobody awaits this one, and the state keeps its
        // built-in values, which are usable.
    }
}

FeatureFlagMap AppConfigProvider::readOverrides() const
{
    const auto& prefs = PreferencesStore::instance();
    FeatureFlagMap overrides;
    for (AppFeatureFlag flag : allFeatureFlags()) {
        const QString key = kOverridePrefix + featureFlagKey(flag);
        if (!prefs.contains(key)) continue;
        const std::optional<bool> value = prefs.getBool(key);
        if (!value) throw FormatError(QStringLiteral("Feature flag override \"%1\" is not a boolean").arg(key));
        overrides.insert(featureFlagKey(flag), *value);
    }
    for (auto it = m_options.buildTimeValues.constBegin(); it != m_options.buildTimeValues.constEnd(); ++it) {
        const QString text = it.value().trimmed().toLower();
        if (text == QLatin1String("true")) overrides.insert(featureFlagKey(it.key()), true);
        else if (text == QLatin1String("false")) overrides.insert(featureFlagKey(it.key()), false);
    }
    return overrides;
}

QCoro::Task<void> AppConfigProvider::refresh(bool force)
{
    QPointer<AppConfigProvider> self(this);
    Q_EMIT changed();
    try {
        const FeatureFlagMap overrides = readOverrides();
        const RemoteConfigService service = m_options.remoteConfigService;
        auto hydrateTask = service.hydrate(force);
        RemoteConfigModel model = co_await std::move(hydrateTask);
        if (!self) co_return;
        m_flags = m_flagsService.resolveFlags(model, overrides);
        m_remoteConfig = std::move(model);
        m_options.reporter(true, m_remoteConfig.schemaVersion, std::nullopt);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self) {
            m_options.reporter(false, std::nullopt, errorKindName(error));
            Q_EMIT changed();
        }
        std::rethrow_exception(error);
    }
    Q_EMIT changed();
}

bool AppConfigProvider::isFeatureEnabled(AppFeatureFlag flag) const
{
    return m_flagsService.isEnabled(flag, m_flags);
}

} // namespace corvane
