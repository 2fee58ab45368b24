#include "core/firebase/firebase_analytics_service.h"

#include "core/firebase/firebase_service.h"
#include "utils/log_redactor.h"

#include <QMetaType>
#include <array>
#include <limits>

namespace corvane {

namespace {

std::unique_ptr<FirebaseAnalyticsService>& slot()
{
    static std::unique_ptr<FirebaseAnalyticsService> s;
    return s;
}

bool isSecretLikeKey(const QString& key)
{
    static const std::array<QString, 8> fragments = {
        QStringLiteral("mnemonic"), QStringLiteral("private"),    QStringLiteral("privatekey"),
        QStringLiteral("seed"),     QStringLiteral("secret"),     QStringLiteral("password"),
        QStringLiteral("passphrase"), QStringLiteral("keystore"),
    };
    const QString lower = key.toLower();
    for (const QString& fragment : fragments) {
        if (lower.contains(fragment)) return true;
    }
    return false;
}

AnalyticsValue toAnalyticsValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return AnalyticsValue(value.toString());
    case QMetaType::Bool:
        return AnalyticsValue(qint64(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return AnalyticsValue(value.toLongLong());
    case QMetaType::ULongLong:
        // Beyond the signed range the number travels as its digits rather than wrapping.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return AnalyticsValue(value.toString());
        return AnalyticsValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return AnalyticsValue(value.toDouble());
    default:
        // Text forms are redacted like text; the sink may be called by something other than
        // the telemetry service, which redacts before it gets here.
        return AnalyticsValue(LogRedactor::sanitize(value.toString(), 100));
    }
}

} // namespace

FirebaseAnalyticsService& FirebaseAnalyticsService::instance()
{
    auto& s = slot();
    if (!s) s.reset(new FirebaseAnalyticsService());
    return *s;
}

void FirebaseAnalyticsService::resetForTesting() { slot().reset(); }

std::optional<AnalyticsParams> FirebaseAnalyticsService::cleanParams(const TelemetryParams& params)
{
    if (params.isEmpty()) return std::nullopt;
    AnalyticsParams cleaned;
    for (const TelemetryParam& param : params) {
        if (isSecretLikeKey(param.key)) continue;
        cleaned.append({param.key, toAnalyticsValue(param.value)});
    }
    if (cleaned.isEmpty()) return std::nullopt;
    return cleaned;
}

QCoro::Task<void> FirebaseAnalyticsService::track(TelemetryEvent event, TelemetryParams params)
{
    if (!FirebaseService::isAvailable()) co_return;
    try {
        const std::optional<AnalyticsParams> cleaned = cleanParams(params);
        if (!m_client) m_client = BackendAnalytics::acquire();
        const std::shared_ptr<BackendAnalytics> client = m_client;
        if (!client) co_return;
        auto logEventTask = client->logEvent(telemetryEventName(event), cleaned);
        co_await std::move(logEventTask);
    } catch (...) {
        // A lost event is not worth a failure anywhere else.
    }
}

} // namespace corvane
