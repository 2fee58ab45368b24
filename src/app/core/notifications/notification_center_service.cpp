#include "core/notifications/notification_center_service.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"
#include "utils/errors.h"
#include "utils/number_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <functional>

namespace corvane {

const QString NotificationCenterService::kStorageKey = QStringLiteral("wallet.notifications.v1");
const QString NotificationCenterService::kUnreadableKey = QStringLiteral("wallet.notifications.v1.unreadable");
const QString NotificationCenterService::kTxPendingKey = QStringLiteral("notify.tx_pending");
const QString NotificationCenterService::kTxConfirmedKey = QStringLiteral("notify.tx_confirmed");
const QString NotificationCenterService::kTxFailedKey = QStringLiteral("notify.tx_failed");
const QString NotificationCenterService::kGasAlertsKey = QStringLiteral("notify.gas_alerts");
const QString NotificationCenterService::kMarketAlertsKey = QStringLiteral("notify.market_alerts");
const QString NotificationCenterService::kLowBalanceAlertsKey = QStringLiteral("notify.low_balance_alerts");
const QString NotificationCenterService::kPromoAnnouncementsKey = QStringLiteral("notify.promo_announcements");

NotificationEventStream& NotificationEventStream::instance()
{
    static NotificationEventStream stream;
    return stream;
}

namespace {

constexpr qint64 kGasBucketMs = 600'000;
constexpr qint64 kDayBucketMs = 86'400'000;
constexpr qint64 kPriceBucketMs = 14'400'000;

// Every center object shares one writer, so entries and read marks of interleaved
// operations are not lost.
AsyncMutex& listWriter()
{
    static AsyncMutex mutex;
    return mutex;
}

struct StoredList {
    QList<AppNotificationModel> entries;  // newest first
    bool lossy = false;                   // the stored text holds something the entries lack
    QString raw;
};

void sortNewestFirst(QList<AppNotificationModel>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AppNotificationModel& a, const AppNotificationModel& b) { return a.createdAt > b.createdAt; });
}

StoredList readStored()
{
    StoredList list;
    list.raw = PreferencesStore::instance().getString(NotificationCenterService::kStorageKey).value_or(QString());
    DecodedNotificationList decoded = decodeNotificationList(list.raw);
    list.lossy = decoded.damaged || decoded.skippedEntries > 0;
    for (auto& entry : decoded.entries) {
        if (!entry.id.isEmpty()) list.entries.append(std::move(entry));
    }
    sortNewestFirst(list.entries);
    return list;
}

void writeStored(const StoredList& list)
{
    auto& prefs = PreferencesStore::instance();
    // A rewrite would drop what could not be read; keep the raw text aside first.
    if (list.lossy) prefs.setString(NotificationCenterService::kUnreadableKey, list.raw);
    QJsonArray array;
    for (const auto& entry : list.entries) array.append(entry.toJson());
    prefs.setString(NotificationCenterService::kStorageKey,
                    QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QDateTime nowLocal()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toLocalTime();
}

AppNotificationModel makeModel(QString id, AppNotificationType type, QString title, QString body, QJsonObject metadata)
{
    AppNotificationModel model;
    model.id = std::move(id);
    model.type = type;
    model.title = std::move(title);
    model.body = std::move(body);
    model.createdAt = nowLocal();
    model.isRead = false;
    model.metadata = std::move(metadata);
    return model;
}

QString bucket(qint64 lengthMs)
{
    return QString::number(Clock::instance().nowMs() / lengthMs);
}

} // namespace

QString NotificationCenterService::shortHash(const QString& hash)
{
    const QString trimmed = hash.trimmed();
    if (trimmed.size() < 16) return trimmed;
    return trimmed.left(10) + QStringLiteral("...") + trimmed.right(6);
}

QCoro::Task<QList<AppNotificationModel>> NotificationCenterService::loadEvents() const
{
    co_return readStored().entries;
}

QCoro::Task<void> NotificationCenterService::push(AppNotificationModel model) const
{
    {
        auto guard = co_await listWriter().lock();
        StoredList list = readStored();
        list.entries.removeIf([&](const AppNotificationModel& entry) { return entry.id == model.id; });
        list.entries.prepend(model);
        if (list.entries.size() > kMaxEntries) list.entries.resize(kMaxEntries);
        writeStored(list);
    }
    Q_EMIT NotificationEventStream::instance().notificationAdded(model);
}

QCoro::Task<void> NotificationCenterService::markRead(QString id) const
{
    auto guard = co_await listWriter().lock();
    StoredList list = readStored();
    for (auto& entry : list.entries) {
        if (entry.id == id) entry.isRead = true;
    }
    writeStored(list);
}

QCoro::Task<void> NotificationCenterService::markAllRead() const
{
    auto guard = co_await listWriter().lock();
    StoredList list = readStored();
    for (auto& entry : list.entries) entry.isRead = true;
    writeStored(list);
}

QCoro::Task<void> NotificationCenterService::clear() const
{
    auto guard = co_await listWriter().lock();
    PreferencesStore::instance().remove(kStorageKey);
}

QCoro::Task<NotificationPreferences> NotificationCenterService::loadPreferences() const
{
    const auto& prefs = PreferencesStore::instance();
    auto read = [&](const QString& key) { return prefs.getBool(key).value_or(true); };
    NotificationPreferences result;
    result.txPending = read(kTxPendingKey);
    result.txConfirmed = read(kTxConfirmedKey);
    result.txFailed = read(kTxFailedKey);
    result.gasAlerts = read(kGasAlertsKey);
    result.marketAlerts = read(kMarketAlertsKey);
    result.lowBalanceAlerts = read(kLowBalanceAlertsKey);
    result.promoAnnouncements = read(kPromoAnnouncementsKey);
    co_return result;
}

QCoro::Task<void> NotificationCenterService::setPreference(QString key, bool value) const
{
    static const QStringList known = {kTxPendingKey,    kTxConfirmedKey,     kTxFailedKey,          kGasAlertsKey,
                                      kMarketAlertsKey, kLowBalanceAlertsKey, kPromoAnnouncementsKey};
    if (!known.contains(key)) throw InvalidArgumentError(QStringLiteral("Unknown notification switch: %1").arg(key));
    PreferencesStore::instance().setBool(key, value);
    co_return;
}

QCoro::Task<void> NotificationCenterService::emitTxPending(QString chainName, QString symbol, QString txHash) const
{
    const NotificationPreferences prefs = co_await loadPreferences();
    if (!prefs.txPending) co_return;
    QJsonObject metadata{{"txHash", txHash}, {"symbol", symbol}, {"chainName", chainName}};
    AppNotificationModel model = makeModel(QStringLiteral("tx_pending:") + txHash, AppNotificationType::txPending,
                            QStringLiteral("Transaction submitted"),
                            symbol + QStringLiteral(" transfer is pending on ") + chainName + QStringLiteral(" (") +
                                shortHash(txHash) + QStringLiteral(")"),
                            metadata);
    co_await push(std::move(model));
}

QCoro::Task<void> NotificationCenterService::emitTxResult(QString chainName, bool success, QString symbol,
                                                          QString txHash, std::optional<QString> transferType) const
{
    const NotificationPreferences prefs = co_await loadPreferences();
    if (success ? !prefs.txConfirmed : !prefs.txFailed) co_return;
    QJsonObject metadata{{"txHash", txHash}, {"success", success}, {"chainName", chainName}, {"symbol", symbol}};
    if (transferType) metadata.insert(QStringLiteral("transferType"), *transferType);
    AppNotificationModel model = makeModel(QStringLiteral("tx_result:") + txHash + (success ? QStringLiteral(":ok") : QStringLiteral(":fail")),
                            success ? AppNotificationType::txConfirmed : AppNotificationType::txFailed,
                            success ? QStringLiteral("Transaction confirmed") : QStringLiteral("Transaction failed"),
                            chainName + QStringLiteral(" • ") + shortHash(txHash), metadata);
    co_await push(std::move(model));
}

QCoro::Task<void> NotificationCenterService::emitTxUnknown(QString chainName, QString txHash) const
{
    AppNotificationModel model = makeModel(QStringLiteral("tx_unknown:") + txHash, AppNotificationType::securityWarning,
                            QStringLiteral("Transaction status unknown"),
                            chainName + QStringLiteral(" • ") + shortHash(txHash),
                            QJsonObject{{"txHash", txHash}, {"chainName", chainName}});
    co_await push(std::move(model));
}

QCoro::Task<void> NotificationCenterService::emitSwapSubmitted(QString pair, QString txHash) const
{
    AppNotificationModel model = makeModel(QStringLiteral("swap:") + txHash, AppNotificationType::swapSubmitted,
                            QStringLiteral("Swap submitted"), pair + QStringLiteral(" • ") + shortHash(txHash),
                            QJsonObject{{"txHash", txHash}, {"pair", pair}});
    co_await push(std::move(model));
}

QCoro::Task<void> NotificationCenterService::emitBridgeStatus(QString route, QString transferId) const
{
    AppNotificationModel model = makeModel(QStringLiteral("bridge:") + transferId + QStringLiteral(":done"),
                            AppNotificationType::bridgeCompleted, QStringLiteral("Bridge completed"), route,
                            QJsonObject{{"transferId", transferId}, {"completed", true}, {"route", route}});
    co_await push(std::move(model));
}

QCoro::Task<void> NotificationCenterService::emitSecurityWarning(QString title, QString body, QJsonObject metadata) const
{
    // The clock reads milliseconds; two warnings within one millisecond must not share an id,
    // or the second would replace the first.
    static qint64 lastMicros = 0;
    lastMicros = std::max(Clock::instance().nowMs() * 1000, lastMicros + 1);
    const QString id = QStringLiteral("security:") + QString::number(lastMicros);
    AppNotificationModel model = makeModel(id, AppNotificationType::securityWarning, title, body, metadata);
    co_await push(std::move(model));
}

QCoro::Task<void> NotificationCenterService::emitGasAlert(QString chainName, QString congestion) const
{
    const NotificationPreferences prefs = co_await loadPreferences();
    if (!prefs.gasAlerts) co_return;
    AppNotificationModel model = makeModel(QStringLiteral("gas:") + chainName + QStringLiteral(":") + bucket(kGasBucketMs),
                            AppNotificationType::gasAlert, QStringLiteral("Gas alert"),
                            chainName + QStringLiteral(" congestion is ") + congestion + QStringLiteral(" right now"),
                            QJsonObject{{"chainName", chainName}, {"congestion", congestion}});
    co_await push(std::move(model));
}

QCoro::Task<void> NotificationCenterService::emitLowBalanceWarning(QString chainName, QString symbol, double balance) const
{
    const NotificationPreferences prefs = co_await loadPreferences();
    if (!prefs.lowBalanceAlerts) co_return;
    AppNotificationModel model = makeModel(QStringLiteral("low_balance:") + chainName + QStringLiteral(":") + bucket(kDayBucketMs),
                            AppNotificationType::lowBalance, QStringLiteral("Low ") + symbol + QStringLiteral(" balance"),
                            QStringLiteral("Low ") + symbol +
                                QStringLiteral(" balance — you may not be able to pay transaction fees. Add funds to continue."),
                            QJsonObject{{"symbol", symbol}, {"chainName", chainName}, {"balance", balance}});
    co_await push(std::move(model));
}

QCoro::Task<void> NotificationCenterService::emitPriceMovementAlert(QString symbol, double percentChange24h,
                                                                    double priceUsd) const
{
    const NotificationPreferences prefs = co_await loadPreferences();
    if (!prefs.marketAlerts) co_return;
    // NaN compares false, so a change that is not a number reads as a drop.
    const QString direction = percentChange24h >= 0 ? QStringLiteral("surged") : QStringLiteral("dropped");
    const QString percent = formatFixed(std::abs(percentChange24h), 1);
    const QString price = formatFixed(priceUsd, priceUsd >= 1000 ? 0 : 2);
    const QString headline = symbol + QStringLiteral(" price ") + direction + QStringLiteral(" ") + percent + QStringLiteral("% in 24h");
    AppNotificationModel model = makeModel(QStringLiteral("price_alert:") + symbol + QStringLiteral(":") + bucket(kPriceBucketMs),
                            AppNotificationType::priceAlert, headline, headline + QStringLiteral(" — now $") + price,
                            QJsonObject{{"symbol", symbol}, {"percentChange24h", percentChange24h}, {"priceUsd", priceUsd}});
    co_await push(std::move(model));
}

} // namespace corvane
