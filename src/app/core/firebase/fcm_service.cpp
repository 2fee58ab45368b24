#include "core/firebase/fcm_service.h"

#include "core/firebase/firebase_identity_service.h"
#include "core/firebase/firebase_service.h"
#include "platform/backend_document_store.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/next_turn.h"

#include <QTimer>

namespace corvane {

namespace {

const QString kEnabledKey = QStringLiteral("push.notifications.enabled");
const QString kDiagnosticPrefix = QStringLiteral("push.diagnostic.");
const QString kDiagnosticTimeKey = QStringLiteral("push.diagnostic.updated_at");
const QString kTopicsKey = QStringLiteral("push.device_topics.v1");
const QString kTokenDocKey = QStringLiteral("push.device_token.doc_id");
const QString kRegistrationKey = QStringLiteral("push.registration_state.v1");

std::unique_ptr<FcmService>& slot()
{
    static std::unique_ptr<FcmService> s;
    return s;
}

} // namespace

struct FcmService::RunAwaiter {
    std::shared_ptr<Run> run;
    bool await_ready() const noexcept { return run->done; }
    void await_suspend(std::coroutine_handle<> handle) { run->waiters.push_back(handle); }
    void await_resume() const
    {
        if (run->error) std::rethrow_exception(run->error);
    }
};

FcmService& FcmService::instance()
{
    auto& s = slot();
    if (!s) s.reset(new FcmService());
    return *s;
}

void FcmService::resetForTesting() { slot().reset(); }

void FcmService::handleBackgroundMessage(const QString&) {}

QCoro::Task<void> FcmService::initialize()
{
    std::shared_ptr<Run> run = m_current;
    if (!run) {
        run = std::make_shared<Run>();
        m_current = run;
        runInitialize(run);
    }
    // A named awaiter: GCC 12 destroys a temporary awaiter holding a shared_ptr twice.
    RunAwaiter awaiter{run};
    co_await awaiter;
}

QCoro::Task<void> FcmService::runInitialize(std::shared_ptr<Run> run)
{
    co_await nextTurn();
    // The service can be replaced while the run waits for its turn (a reset): the run then
    // ends for its waiters, who hold it, without touching the service that is gone.
    const bool serviceAlive = slot().get() == this;
    if (serviceAlive) {
        try {
            doInitialize();
        } catch (...) {
            run->error = std::current_exception();
        }
    }
    run->done = true;
    if (serviceAlive && m_current == run) m_current.reset();
    // Waiters resume on a later turn, after this run has fully ended.
    for (const std::coroutine_handle<> waiter : std::exchange(run->waiters, {})) {
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }
}

void FcmService::doInitialize()
{
    setDiagnostic(QStringLiteral("initialize_status"), QStringLiteral("started"));
    // No messaging client on this platform: no token, no topics, no back-end writes.
    setDiagnostic(QStringLiteral("initialize_status"), QStringLiteral("unsupported_platform"));
}

void FcmService::setDiagnostic(const QString& name, const QString& value)
{
    try {
        PreferencesStore& prefs = PreferencesStore::instance();
        prefs.setString(kDiagnosticPrefix + name, value);
        prefs.setString(kDiagnosticTimeKey, Clock::instance().now().toString(Qt::ISODateWithMs));
    } catch (...) {
        // Diagnostics never fail the caller.
    }
}

bool FcmService::isPushEnabled() const
{
    try {
        return PreferencesStore::instance().getBool(kEnabledKey).value_or(false);
    } catch (...) {
        return false;
    }
}

std::shared_ptr<BackendMessaging> FcmService::messaging()
{
    if (!FirebaseService::isAvailable()) return nullptr;
    if (!m_messaging) m_messaging = BackendMessaging::acquire();
    return m_messaging;
}

QCoro::Task<void> FcmService::setPushEnabled(bool enabled)
{
    PreferencesStore::instance().setBool(kEnabledKey, false);
    if (enabled) co_return;
    co_await tearDownRemoteRegistration();
    const std::shared_ptr<BackendMessaging> client = messaging();
    if (!client) co_return;
    try {
        auto deleteTokenTask = client->deleteToken();
        co_await std::move(deleteTokenTask);
    } catch (...) {
        // A token left behind is invalidated by the back end when it goes unused.
    }
}

QCoro::Task<void> FcmService::tearDownRemoteRegistration()
{
    PreferencesStore& prefs = PreferencesStore::instance();
    const QStringList topics = prefs.getStringList(kTopicsKey).value_or(QStringList());
    const std::shared_ptr<BackendMessaging> client = messaging();
    if (client) {
        for (const QString& topic : topics) {
            try {
                auto unsubscribeFromTopicTask = client->unsubscribeFromTopic(topic);
                co_await std::move(unsubscribeFromTopicTask);
            } catch (...) {
                // The stored registration is cleared below whatever the client says.
            }
        }
    }

    const std::optional<QString> uid = co_await FirebaseIdentityService::instance().getUid();
    const QString docId = prefs.getString(kTokenDocKey).value_or(QString());
    if (uid && !uid->isEmpty() && !docId.isEmpty() && FirebaseService::isAvailable()) {
        try {
            const std::shared_ptr<BackendDocumentStore> store = BackendDocumentStore::acquire();
            if (store) {
                auto deleteDocumentTask = store->deleteDocument(QStringLiteral("device_tokens"), docId);
                co_await std::move(deleteDocumentTask);
            }
        } catch (...) {
            // Swallowed: the keys below are removed either way.
        }
    }

    prefs.remove(kTopicsKey);
    prefs.remove(kTokenDocKey);
    prefs.remove(kRegistrationKey);
}

} // namespace corvane
