#include "core/config/firestore_admin_config_service.h"

#include "core/firebase/firebase_service.h"

#include <QPointer>
#include <exception>

namespace corvane {

namespace {

std::shared_ptr<LiveDocumentFeed>& installedFeed()
{
    static std::shared_ptr<LiveDocumentFeed> feed;
    return feed;
}

} // namespace

std::shared_ptr<LiveDocumentFeed> LiveDocumentFeed::acquire()
{
    return installedFeed();
}

void LiveDocumentFeed::install(std::shared_ptr<LiveDocumentFeed> feed)
{
    installedFeed() = std::move(feed);
}

FirestoreAdminConfigService& FirestoreAdminConfigService::instance()
{
    // Lives as long as the process: the feed keeps calling back into it.
    static auto* service = new FirestoreAdminConfigService();
    return *service;
}

void FirestoreAdminConfigService::resetForTesting()
{
    instance().m_subscribed = false;
}

bool FirestoreAdminConfigService::watch()
{
    if (!FirebaseService::isAvailable()) return false;
    if (m_subscribed) return true;
    const auto feed = LiveDocumentFeed::acquire();
    if (!feed) return false;
    m_subscribed = true;
    QPointer<FirestoreAdminConfigService> self(this);
    feed->subscribe(QStringLiteral("app_config"), QStringLiteral("runtime_admin_config"),
                    [self](const std::optional<QJsonObject>& data) {
                        if (self) Q_EMIT self->documentChanged(parse(data));
                    });
    return true;
}

std::optional<AdminConfigModel> FirestoreAdminConfigService::parse(const std::optional<QJsonObject>& data)
{
    if (!data || data->isEmpty()) return std::nullopt;
    try {
        return AdminConfigModel::fromJson(*data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvane
