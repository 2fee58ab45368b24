#include "core/firebase/user_presence_service.h"

#include "core/firebase/firebase_identity_service.h"
#include "core/firebase/firebase_service.h"
#include "platform/package_info.h"
#include "platform/preferences_store.h"

namespace corvane {

namespace {

const QString kFirstSyncKey = QStringLiteral("presence_first_sync_done_v1");
const QString kPlatform = QStringLiteral("macos");

std::unique_ptr<UserPresenceService>& slot()
{
    static std::unique_ptr<UserPresenceService> s;
    return s;
}

DocumentFields deviceFields()
{
    const std::optional<PackageInfo> info = PackageInfoSource::current();
    if (!info) return {};
    return {
        {QStringLiteral("app_version"), info->version},
        {QStringLiteral("build_number"), info->buildNumber},
        {QStringLiteral("device_model"), QStringLiteral("unknown")},
        {QStringLiteral("os_version"), QStringLiteral("unknown")},
    };
}

void appendMarks(DocumentFields& fields, const PresenceMarks& marks)
{
    if (marks.walletCreated) fields.append({QStringLiteral("wallet_created"), *marks.walletCreated});
    if (marks.walletImported) fields.append({QStringLiteral("wallet_imported"), *marks.walletImported});
}

} // namespace

UserPresenceService& UserPresenceService::instance()
{
    auto& s = slot();
    if (!s) s.reset(new UserPresenceService());
    return *s;
}

void UserPresenceService::resetForTesting() { slot().reset(); }

UserPresenceService::~UserPresenceService() { cancelHeartbeat(); }

std::shared_ptr<BackendDocumentStore> UserPresenceService::store()
{
    if (!m_store) m_store = BackendDocumentStore::acquire();
    return m_store;
}

bool UserPresenceService::isHeartbeatRunning() const { return m_heartbeat && m_heartbeat->isActive(); }

void UserPresenceService::cancelHeartbeat()
{
    if (!m_heartbeat) return;
    m_heartbeat->stop();
    delete m_heartbeat.data();
    m_heartbeat.clear();
}

QCoro::Task<void> UserPresenceService::recordPresence(PresenceMarks marks)
{
    if (!FirebaseService::isAvailable()) co_return;
    try {
        const std::weak_ptr<int> life = m_life;
        auto getUidTask = FirebaseIdentityService::instance().getUid();
        const std::optional<QString> uid = co_await std::move(getUidTask);
        if (life.expired() || !uid || uid->isEmpty()) co_return;
        const bool firstSyncDone = PreferencesStore::instance().getBool(kFirstSyncKey).value_or(false);
        const DocumentFields device = deviceFields();
        const std::shared_ptr<BackendDocumentStore> documents = store();
        if (!documents) co_return;

        DocumentFields fields;
        if (firstSyncDone) {
            fields = {{QStringLiteral("lastSeen"), ServerTimestamp{}}, {QStringLiteral("platform"), kPlatform}};
            appendMarks(fields, marks);
            fields.append(device);
            auto setDocumentTask = documents->setDocument(QStringLiteral("users"), *uid, fields, DocumentWrite::merge);
            co_await std::move(setDocumentTask);
            co_return;
        }
        fields = {
            {QStringLiteral("uid"), *uid},
            {QStringLiteral("created_at"), ServerTimestamp{}},
            {QStringLiteral("lastSeen"), ServerTimestamp{}},
            {QStringLiteral("platform"), kPlatform},
        };
        appendMarks(fields, marks);
        fields.append(device);
        auto setDocumentTask = documents->setDocument(QStringLiteral("users"), *uid, fields, DocumentWrite::replace);
        co_await std::move(setDocumentTask);
        PreferencesStore::instance().setBool(kFirstSyncKey, true);
    } catch (...) {
        // Presence is best effort: whatever was written stays, nothing reaches the caller.
    }
}

QCoro::Task<void> UserPresenceService::startPresenceHeartbeat()
{
    if (!FirebaseService::isAvailable()) co_return;
    // The service can be replaced during the first ping; its timer must not outlive it.
    const std::weak_ptr<int> life = m_life;
    auto firstPing = pingPresence(true);
    co_await std::move(firstPing);
    if (life.expired()) co_return;
    cancelHeartbeat();
    auto* timer = new QTimer();
    timer->setInterval(heartbeatInterval);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { pingPresence(true); });
    m_heartbeat = timer;
    timer->start();
}

QCoro::Task<void> UserPresenceService::stopPresence()
{
    cancelHeartbeat();
    co_await pingPresence(false);
}

QCoro::Task<void> UserPresenceService::pingPresence(bool online)
{
    if (!FirebaseService::isAvailable()) co_return;
    try {
        const std::weak_ptr<int> life = m_life;
        auto getUidTask = FirebaseIdentityService::instance().getUid();
        const std::optional<QString> uid = co_await std::move(getUidTask);
        if (life.expired() || !uid || uid->isEmpty()) co_return;
        const std::shared_ptr<BackendDocumentStore> documents = store();
        if (!documents) co_return;
        DocumentFields fields = {
            {QStringLiteral("online"), online},
            {QStringLiteral("last_ping"), ServerTimestamp{}},
            {QStringLiteral("platform"), kPlatform},
        };
        auto setDocumentTask = documents->setDocument(QStringLiteral("_presence"), *uid, std::move(fields), DocumentWrite::replace);
        co_await std::move(setDocumentTask);
    } catch (...) {
        // A lost ping is corrected by the next one.
    }
}

} // namespace corvane
