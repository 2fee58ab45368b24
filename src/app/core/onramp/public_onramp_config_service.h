#pragma once

#include "core/onramp/fiat_provider_adapter.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <optional>

namespace corvane {

/// The operator's Transak settings in the back end's document "onramp" of "admin_config".
/// It touches the back end only while `FirebaseService::isAvailable` answers true; with the
/// gate shut a load gives the defaults and a watch delivers nothing.
class PublicOnRampConfigService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* collection = "admin_config";
    static constexpr const char* document = "onramp";

    static PublicOnRampConfigService& instance();

    /// One read of the document; the defaults without the back end, for a missing or empty
    /// document, and for any failure or unreadable data.
    QCoro::Task<TransakConfig> loadTransakConfig();

    /// Starts following the document (once; later calls only report). Every readable
    /// snapshot is then emitted as `transakConfigChanged`, in the order the feed delivers
    /// them; unreadable ones are skipped. False while the back end is unavailable or offers
    /// no live documents.
    bool watchTransakConfig();

    /// The settings of a document's data: defaults for absent or empty data; nothing when a
    /// field has the wrong kind (the whole document is then unreadable).
    static std::optional<TransakConfig> parse(const std::optional<QJsonObject>& data);

    /// Test hook: forgets the subscription.
    static void resetForTesting();

Q_SIGNALS:
    void transakConfigChanged(const corvane::TransakConfig& config);

private:
    PublicOnRampConfigService() = default;

    bool m_subscribed = false;
};

} // namespace corvane
