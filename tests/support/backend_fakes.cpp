#include "support/backend_fakes.h"

#include "core/config/api_key_repository.h"
#include "core/firebase/admin_ops_service.h"
#include "core/firebase/crashlytics_service.h"
#include "core/firebase/default_firebase_options.h"
#include "core/firebase/fcm_service.h"
#include "core/firebase/firebase_analytics_service.h"
#include "core/firebase/firebase_identity_service.h"
#include "core/firebase/firebase_service.h"
#include "core/firebase/user_presence_service.h"
#include "core/observability/app_error_hooks.h"
#include "core/observability/startup_validator.h"
#include "core/observability/telemetry_service.h"
#include "utils/errors.h"
#include "utils/logger.h"
#include "utils/next_turn.h"

namespace corvane::test {

std::optional<BackendUser> FakeBackendAuth::currentUser()
{
    m_log->append(QStringLiteral("auth.currentUser"));
    return user;
}

QCoro::Task<BackendUser> FakeBackendAuth::signInAnonymously()
{
    m_log->append(QStringLiteral("auth.signIn"));
    co_await nextTurn();
    if (failSignIn) throw SocketException(QStringLiteral("sign-in failed"));
    // Stored before returning, so a later `currentUser` reports the same user. A failed sign-in
    // leaves the previous value in place.
    user = BackendUser{uidOnSignIn};
    // A copy: QCoro moves from any non-const lvalue given to co_return.
    const BackendUser signedIn = *user;
    co_return signedIn;
}

// `uid` only reaches the log; the same `token` is given for any user.
QCoro::Task<QString> FakeBackendAuth::idToken(QString uid)
{
    m_log->append(QStringLiteral("auth.idToken ") + uid);
    co_await nextTurn();
    if (failToken) throw SocketException(QStringLiteral("token refresh failed"));
    // Copied for the same reason as in `signInAnonymously`: returning the member itself would move
    // it out, and a second call would no longer get the configured token.
    const QString current = token;
    co_return current;
}

QCoro::Task<void> FakeDocumentStore::setDocument(QString collection, QString id, DocumentFields fields, DocumentWrite mode)
{
    const QString path = collection + QLatin1Char('/') + id;
    m_log->append((mode == DocumentWrite::merge ? QStringLiteral("docs.merge ") : QStringLiteral("docs.replace ")) + path);
    co_await nextTurn();
    if (failWrites) throw SocketException(QStringLiteral("document write failed"));
    // Holds the fields as passed in, not the merged outcome, and only for sets that did not fail;
    // a failed one shows in the log alone.
    writes.append({path, fields});
    // A merge into a missing document has nothing to keep, so it stores the fields just as a
    // replace does.
    if (mode == DocumentWrite::replace || !documents.contains(path)) {
        documents.insert(path, fields);
        co_return;
    }
    // Fields are matched by name: merging {b: 2} into {a: 1, b: 1} gives {a: 1, b: 2}, and merging
    // {c: 3} after that appends c at the end. Fields that the merge does not name stay as they
    // were.
    DocumentFields& existing = documents[path];
    for (const DocumentField& f : fields) {
        auto it = std::find_if(existing.begin(), existing.end(), [&](const DocumentField& e) { return e.name == f.name; });
        if (it != existing.end()) {
            it->value = f.value;
        } else {
            existing.append(f);
        }
    }
}

QCoro::Task<void> FakeDocumentStore::deleteDocument(QString collection, QString id)
{
    const QString path = collection + QLatin1Char('/') + id;
    m_log->append(QStringLiteral("docs.delete ") + path);
    co_await nextTurn();
    if (failWrites) throw SocketException(QStringLiteral("document delete failed"));
    // Removing a missing path does nothing. `rawDocuments` is not touched, so a path held there is
    // still found by `getDocument`.
    documents.remove(path);
}

QCoro::Task<std::optional<QJsonObject>> FakeDocumentStore::getDocument(QString collection, QString id)
{
    const QString path = collection + QLatin1Char('/') + id;
    m_log->append(QStringLiteral("docs.get ") + path);
    co_await nextTurn();
    if (failReads) throw SocketException(QStringLiteral("document read failed"));
    if (rawDocuments.contains(path)) co_return rawDocuments.value(path);
    const auto doc = documents.constFind(path);
    // A missing document gives no value, while a stored one without fields gives an empty object.
    if (doc == documents.constEnd()) co_return std::nullopt;
    QJsonObject data;
    for (const DocumentField& f : *doc) {
        std::visit([&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The timestamp marker has no JSON form, so a fixed text takes its place and a reader
            // can see that the field is set.
            if constexpr (std::is_same_v<V, ServerTimestamp>) {
                data.insert(f.name, QStringLiteral("server-timestamp"));
            } else {
                data.insert(f.name, QJsonValue(v));
            }
        }, f.value);
    }
    co_return data;
}

// Looks at the stored fields directly, with no log entry and no turn of the loop, so a test's own
// checks don't disturb the call order. It keeps the typed value, which tells a timestamp marker
// from a text, and ignores `rawDocuments`.
std::optional<DocumentValue> FakeDocumentStore::field(const QString& path, const QString& name) const
{
    const auto doc = documents.constFind(path);
    if (doc == documents.constEnd()) return std::nullopt;
    for (const DocumentField& f : *doc) {
        if (f.name == name) return f.value;
    }
    return std::nullopt;
}

QStringList FakeDocumentStore::fieldNames(const QString& path) const
{
    QStringList names;
    // A missing document yields an empty list, just like one without fields.
    for (const DocumentField& f : documents.value(path)) names.append(f.name);
    return names;
}

QCoro::Task<void> FakeAnalytics::logEvent(QString name, std::optional<AnalyticsParams> params)
{
    m_log->append(QStringLiteral("analytics.log ") + name);
    // Thrown inside a coroutine, so the error is kept in the task and reaches the caller when it
    // awaits, not at the call itself.
    if (failLog) throw SocketException(QStringLiteral("analytics unreachable"));
    events.append({name, std::move(params)});
    co_return;
}

QCoro::Task<void> FakeCrashReporter::setCollectionEnabled(bool enabled)
{
    // The entry is the same for on and off; `collectionEnabled` tells which one took effect.
    m_log->append(QStringLiteral("crash.enable"));
    co_await nextTurn();
    if (failEnable) throw StateError(QStringLiteral("crash reporting refused"));
    collectionEnabled = enabled;
}

void FakeCrashReporter::record(const CrashReport& report)
{
    m_log->append(QStringLiteral("crash.record"));
    reports.append(report);
}

QCoro::Task<void> FakeMessaging::unsubscribeFromTopic(QString topic)
{
    m_log->append(QStringLiteral("messaging.unsubscribe ") + topic);
    co_await nextTurn();
    if (failUnsubscribe) throw SocketException(QStringLiteral("unsubscribe failed"));
}

QCoro::Task<void> FakeMessaging::deleteToken()
{
    m_log->append(QStringLiteral("messaging.deleteToken"));
    // Makes the function a coroutine; the task is already finished when the caller gets it.
    co_return;
}

void BackendTest::resetServices()
{
    FirebaseIdentityService::resetForTesting();
    UserPresenceService::resetForTesting();
    AdminOpsService::resetForTesting();
    CrashlyticsService::resetForTesting();
    FcmService::resetForTesting();
    FirebaseAnalyticsService::resetForTesting();
    TelemetryService::resetForTesting();
    StartupValidator::resetForTesting();
    ApiKeyRepository::resetCacheForTesting();
    AppErrorHooks::resetForTesting();
    Logger::setHook({});
}

void BackendTest::SetUp()
{
    PlatformTest::SetUp();
    FirebaseService::setInitializedForTesting(false);
    DefaultFirebaseOptions::setWebApiKeyForTesting(std::nullopt);
    resetServices();
    auth = std::make_shared<FakeBackendAuth>(log);
    documents = std::make_shared<FakeDocumentStore>(log);
    analytics = std::make_shared<FakeAnalytics>(log);
    crashReporter = std::make_shared<FakeCrashReporter>(log);
    messaging = std::make_shared<FakeMessaging>(log);
    packageInfo = std::make_shared<FixedPackageInfo>();
    BackendAuth::install(auth);
    BackendDocumentStore::install(documents);
    BackendAnalytics::install(analytics);
    BackendCrashReporter::install(crashReporter);
    BackendMessaging::install(messaging);
    PackageInfoSource::install(packageInfo);
}

void BackendTest::TearDown()
{
    // Undoes `SetUp` in reverse: the services are reset while the fakes are still installed, and
    // the base fixture goes last.
    resetServices();
    FirebaseService::setInitializedForTesting(false);
    DefaultFirebaseOptions::setWebApiKeyForTesting(std::nullopt);
    BackendAuth::install(nullptr);
    BackendDocumentStore::install(nullptr);
    BackendAnalytics::install(nullptr);
    BackendCrashReporter::install(nullptr);
    BackendMessaging::install(nullptr);
    PackageInfoSource::install(nullptr);
    PlatformTest::TearDown();
}

// Call it after `SetUp`, which clears both settings; `TearDown` clears them again, so the open
// gate does not carry over into the next test.
void BackendTest::openGate()
{
    FirebaseService::setInitializedForTesting(true);
    DefaultFirebaseOptions::setWebApiKeyForTesting(QStringLiteral("corvane-web-key-ProductionKey-000000000"));
}

} // namespace corvane::test
