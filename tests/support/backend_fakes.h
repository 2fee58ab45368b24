#pragma once

#include "support/platform_fixture.h"

#include "platform/backend_analytics.h"
#include "platform/backend_auth.h"
#include "platform/backend_crash_reporter.h"
#include "platform/backend_document_store.h"
#include "platform/backend_messaging.h"
#include "platform/package_info.h"

#include <QMap>
#include <QStringList>
#include <memory>

#include <ostream>

namespace corvane {
// Readable failure output for the facilities' values.
inline void PrintTo(const ServerTimestamp&, std::ostream* os) { *os << "ServerTimestamp"; }
inline void PrintTo(const AnalyticsParam& p, std::ostream* os)
{
    *os << p.key.toStdString() << '=';
    std::visit([os](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, QString>) {
            *os << '"' << v.toStdString() << '"';
        } else {
            *os << v;
        }
    }, p.value);
}
} // namespace corvane

namespace corvane::test {

/// One log shared by all back-end fakes, so tests see the order of calls across facilities.
/// Entries: "auth.currentUser", "auth.signIn", "auth.idToken <uid>", "docs.replace <coll>/<id>",
/// "docs.merge <coll>/<id>", "docs.delete <coll>/<id>", "docs.get <coll>/<id>", "analytics.log <name>",
/// "crash.enable", "crash.record", "messaging.unsubscribe <topic>", "messaging.deleteToken".
using BackendCallLog = std::shared_ptr<QStringList>;

class FakeBackendAuth : public BackendAuth {
public:
    explicit FakeBackendAuth(BackendCallLog log) : m_log(std::move(log)) {}
    std::optional<BackendUser> user;          ///< the signed-in user
    QString uidOnSignIn = QStringLiteral("anon-uid-1");
    bool failSignIn = false;
    QString token = QStringLiteral("id-token-1");
    bool failToken = false;

    std::optional<BackendUser> currentUser() override;
    QCoro::Task<BackendUser> signInAnonymously() override;
    QCoro::Task<QString> idToken(QString uid) override;

private:
    BackendCallLog m_log;
};

/// Documents in memory, with the store's replace and merge semantics. Writes complete on a
/// later turn of the event loop.
class FakeDocumentStore : public BackendDocumentStore {
public:
    explicit FakeDocumentStore(BackendCallLog log) : m_log(std::move(log)) {}
    QMap<QString, DocumentFields> documents;  ///< by "<collection>/<id>"
    QList<QPair<QString, DocumentFields>> writes;  ///< every set, by path, in call order
    bool failWrites = false;
    bool failReads = false;
    /// Documents a read answers as given, before `documents` (data of a kind the typed fields
    /// cannot hold, such as a text where a flag belongs).
    QMap<QString, QJsonObject> rawDocuments;

    QCoro::Task<void> setDocument(QString collection, QString id, DocumentFields fields, DocumentWrite mode) override;
    QCoro::Task<void> deleteDocument(QString collection, QString id) override;
    /// Logs "docs.get <coll>/<id>"; answers on a later turn of the event loop.
    QCoro::Task<std::optional<QJsonObject>> getDocument(QString collection, QString id) override;

    /// The field's value, or nothing when the document or field is missing.
    std::optional<DocumentValue> field(const QString& path, const QString& name) const;
    QStringList fieldNames(const QString& path) const;

private:
    BackendCallLog m_log;
};

class FakeAnalytics : public BackendAnalytics {
public:
    struct Event {
        QString name;
        std::optional<AnalyticsParams> params;
    };
    explicit FakeAnalytics(BackendCallLog log) : m_log(std::move(log)) {}
    QList<Event> events;
    bool failLog = false;

    QCoro::Task<void> logEvent(QString name, std::optional<AnalyticsParams> params) override;

private:
    BackendCallLog m_log;
};

class FakeCrashReporter : public BackendCrashReporter {
public:
    explicit FakeCrashReporter(BackendCallLog log) : m_log(std::move(log)) {}
    bool collectionEnabled = false;
    bool failEnable = false;
    QList<CrashReport> reports;

    QCoro::Task<void> setCollectionEnabled(bool enabled) override;
    void record(const CrashReport& report) override;

private:
    BackendCallLog m_log;
};

class FakeMessaging : public BackendMessaging {
public:
    explicit FakeMessaging(BackendCallLog log) : m_log(std::move(log)) {}
    bool failUnsubscribe = false;

    QCoro::Task<void> unsubscribeFromTopic(QString topic) override;
    QCoro::Task<void> deleteToken() override;

private:
    BackendCallLog m_log;
};

class FixedPackageInfo : public PackageInfoSource {
public:
    std::optional<PackageInfo> info = PackageInfo{QStringLiteral("1.4.2"), QStringLiteral("42")};
    std::optional<PackageInfo> read() const override { return info; }
};

/// Fresh platform fakes, every back-end service, telemetry and the start-up validator reset,
/// the error hooks cleared and all back-end fakes installed with the gate SHUT: a test of the
/// shut gate proves that nothing reaches an installed facility. `openGate` forces it open.
class BackendTest : public PlatformTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Marks the back end initialised with non-placeholder options.
    void openGate();
    /// Resets every process-wide service of the back end and telemetry.
    static void resetServices();

    BackendCallLog log = std::make_shared<QStringList>();
    std::shared_ptr<FakeBackendAuth> auth;
    std::shared_ptr<FakeDocumentStore> documents;
    std::shared_ptr<FakeAnalytics> analytics;
    std::shared_ptr<FakeCrashReporter> crashReporter;
    std::shared_ptr<FakeMessaging> messaging;
    std::shared_ptr<FixedPackageInfo> packageInfo;
};

} // namespace corvane::test
