// Slots of the optional back end's facilities and of the package information source.
// The back-end slots stay empty in this system: the back end is never initialised.
#include "platform/backend_analytics.h"
#include "platform/backend_auth.h"
#include "platform/backend_crash_reporter.h"
#include "platform/backend_document_store.h"
#include "platform/backend_messaging.h"
#include "platform/package_info.h"
#include "utils/errors.h"

namespace corvane {

namespace {
template <typename T>
std::shared_ptr<T>& slot()
{
    static std::shared_ptr<T> s;
    return s;
}
} // namespace

std::shared_ptr<BackendAuth> BackendAuth::acquire() { return slot<BackendAuth>(); }
void BackendAuth::install(std::shared_ptr<BackendAuth> auth) { slot<BackendAuth>() = std::move(auth); }

std::shared_ptr<BackendDocumentStore> BackendDocumentStore::acquire() { return slot<BackendDocumentStore>(); }
void BackendDocumentStore::install(std::shared_ptr<BackendDocumentStore> store)
{
    slot<BackendDocumentStore>() = std::move(store);
}

QCoro::Task<std::optional<QJsonObject>> BackendDocumentStore::getDocument(QString, QString)
{
    throw StateError(QStringLiteral("The document store offers no reads"));
    co_return std::nullopt;
}

std::shared_ptr<BackendAnalytics> BackendAnalytics::acquire() { return slot<BackendAnalytics>(); }
void BackendAnalytics::install(std::shared_ptr<BackendAnalytics> analytics)
{
    slot<BackendAnalytics>() = std::move(analytics);
}

std::shared_ptr<BackendCrashReporter> BackendCrashReporter::acquire() { return slot<BackendCrashReporter>(); }
void BackendCrashReporter::install(std::shared_ptr<BackendCrashReporter> reporter)
{
    slot<BackendCrashReporter>() = std::move(reporter);
}

std::shared_ptr<BackendMessaging> BackendMessaging::acquire() { return slot<BackendMessaging>(); }
void BackendMessaging::install(std::shared_ptr<BackendMessaging> messaging)
{
    slot<BackendMessaging>() = std::move(messaging);
}

std::optional<PackageInfo> PackageInfoSource::current()
{
    const auto& source = slot<PackageInfoSource>();
    if (!source) return std::nullopt;
    return source->read();
}
void PackageInfoSource::install(std::shared_ptr<PackageInfoSource> source)
{
    slot<PackageInfoSource>() = std::move(source);
}

} // namespace corvane
