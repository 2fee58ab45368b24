/*
 * Keeps the user's price alerts as a list of JSON texts in the preferences store and fires them
 * against given prices. No copy stays in memory: an operation reads the whole list, changes it and
 * writes all of it back. The writing operations share one mutex, which addAlert, removeAlert and
 * evaluate take before their read and hold until after their write. Evaluation sends a
 * notification for each alert that is reached, through the installed pusher or else the
 * notification center, and saves the triggered flags at the end.
 */
#include "core/price_alert_service.h"

#include "core/notifications/notification_center_service.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"
#include "utils/errors.h"
#include "utils/iso_date_time.h"
#include "utils/number_format.h"

#include <QJsonDocument>
#include <cmath>

namespace corvane {

// Changing this text would leave the alerts already stored under it unread.
const QString PriceAlertService::kStorageKey = QStringLiteral("price_alerts_v1");

namespace {

// One writer for every alert operation: an evaluation waits on notification pushes between
// its read and its write.
AsyncMutex& alertWriter()
{
    static AsyncMutex mutex;
    return mutex;
}

// An empty function here is the normal state and makes push() use the notification center.
PriceAlertService::Pusher& pusherSlot()
{
    static PriceAlertService::Pusher pusher;
    return pusher;
}

QDateTime nowLocal()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toLocalTime();
}

// Decodes each text on its own and keeps the stored order; a store without the key counts as an
// empty list. Text that is not a JSON object is skipped, as is an object that PriceAlert::fromJson
// refuses with FormatError. Other exceptions pass through to the caller.
QList<PriceAlert> readStored()
{
    QList<PriceAlert> alerts;
    const QStringList stored = PreferencesStore::instance().getStringList(PriceAlertService::kStorageKey)
                                   .value_or(QStringList());
    for (const QString& text : stored) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) continue;
        try {
            alerts.append(PriceAlert::fromJson(document.object()));
        } catch (const FormatError&) {
            // One unreadable alert must not stop the others from working.
        }
    }
    return alerts;
}

// Replaces the whole stored list, so an alert missing from `alerts` is gone afterwards. Callers
// hold the alertWriter lock.
void writeStored(const QList<PriceAlert>& alerts)
{
    QStringList texts;
    texts.reserve(alerts.size());
    for (const PriceAlert& alert : alerts) {
        texts.append(QString::fromUtf8(QJsonDocument(alert.toJson()).toJson(QJsonDocument::Compact)));
    }
    PreferencesStore::instance().setStringList(PriceAlertService::kStorageKey, texts);
}

// The target itself counts in both directions: with a target of 2000, "above" fires at 2000 and
// 2100 but not at 1999.99, and "below" fires at 2000 and 1999.99.
bool reached(const PriceAlert& alert, double price)
{
    // NaN compares false either way, so it never reaches.
    return alert.direction == PriceAlertDirection::above ? price >= alert.targetPrice : price <= alert.targetPrice;
}

QCoro::Task<void> push(AppNotificationModel model)
{
    if (const PriceAlertService::Pusher& pusher = pusherSlot()) {
        co_await pusher(std::move(model));
    } else {
        auto pushTask = NotificationCenterService().push(std::move(model));
        co_await std::move(pushTask);
    }
}

} // namespace

// These words are also the stored form and part of each alert's id. fromJson takes whatever
// differs from "above" as below, so renaming "above" would turn stored alerts around.
QString priceAlertDirectionName(PriceAlertDirection direction)
{
    return direction == PriceAlertDirection::above ? QStringLiteral("above") : QStringLiteral("below");
}

PriceAlert PriceAlert::copyWith(std::optional<bool> newTriggered) const
{
    PriceAlert copy = *this;
    // Without a value the flag stays as it was, rather than being cleared.
    if (newTriggered) copy.triggered = *newTriggered;
    return copy;
}

QJsonObject PriceAlert::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("symbol"), symbol},
                       {QStringLiteral("targetPrice"), targetPrice},
                       {QStringLiteral("direction"), priceAlertDirectionName(direction)},
                       {QStringLiteral("triggered"), triggered},
                       {QStringLiteral("createdAt"),
                        createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))}};
}

PriceAlert PriceAlert::fromJson(const QJsonObject& json)
{
    const QJsonValue id = json.value(QStringLiteral("id"));
    const QJsonValue symbol = json.value(QStringLiteral("symbol"));
    const QJsonValue target = json.value(QStringLiteral("targetPrice"));
    const QJsonValue created = json.value(QStringLiteral("createdAt"));
    const QJsonValue triggered = json.value(QStringLiteral("triggered"));
    if (!id.isString()) throw FormatError(QStringLiteral("PriceAlert: \"id\" must be text"));
    if (!symbol.isString()) throw FormatError(QStringLiteral("PriceAlert: \"symbol\" must be text"));
    if (!target.isDouble()) throw FormatError(QStringLiteral("PriceAlert: \"targetPrice\" must be a number"));
    if (!created.isString()) throw FormatError(QStringLiteral("PriceAlert: \"createdAt\" must be text"));
    const std::optional<QDateTime> createdAt = parseIso8601DateTime(created.toString());
    if (!createdAt) throw FormatError(QStringLiteral("PriceAlert: \"createdAt\" is no date-time"));
    // A missing or null flag is accepted and reads as false below; a text such as "true" is
    // refused.
    if (!triggered.isBool() && !triggered.isNull() && !triggered.isUndefined()) {
        throw FormatError(QStringLiteral("PriceAlert: \"triggered\" must be a boolean"));
    }
    PriceAlert alert;
    alert.id = id.toString();
    alert.symbol = symbol.toString();
    alert.targetPrice = target.toDouble();
    alert.direction = json.value(QStringLiteral("direction")).toString() == u"above" ? PriceAlertDirection::above
                                                                                      : PriceAlertDirection::below;
    alert.triggered = triggered.toBool(false);
    alert.createdAt = *createdAt;
    return alert;
}

QString PriceAlertService::formatPrice(double price)
{
    // The limit is tested on the unrounded price: 1234.56 is written without decimals, 999.5 as
    // "999.50".
    return formatFixed(price, price >= 1000 ? 0 : 2);
}

void PriceAlertService::setPusherForTests(Pusher pusher)
{
    pusherSlot() = std::move(pusher);
}

QCoro::Task<QList<PriceAlert>> PriceAlertService::loadAlerts()
{
    // A read alone needs no lock: the store is read in one step.
    co_return readStored();
}

QCoro::Task<void> PriceAlertService::saveAlerts(QList<PriceAlert> alerts)
{
    // The lock spans this write alone, not the caller's earlier read. addAlert and removeAlert
    // read under the lock too, which makes them the way to change a single alert.
    auto guard = co_await alertWriter().lock();
    writeStored(alerts);
}

QCoro::Task<PriceAlert> PriceAlertService::addAlert(PriceAlertDirection direction, QString symbol, double targetPrice)
{
    // JSON cannot hold it: the stored alert would never read back.
    if (!std::isfinite(targetPrice)) throw InvalidArgumentError(QStringLiteral("The target price must be a number"));
    auto guard = co_await alertWriter().lock();
    QList<PriceAlert> alerts = readStored();
    // One clock reading serves both the id and createdAt, so the two agree. "eth" above at 5000 ms
    // gets the id "eth_above_5000" and the symbol "ETH".
    const qint64 nowMs = Clock::instance().nowMs();
    PriceAlert alert;
    alert.id = symbol + u'_' + priceAlertDirectionName(direction) + u'_' + QString::number(nowMs);
    alert.symbol = symbol.toUpper();
    alert.targetPrice = targetPrice;
    alert.direction = direction;
    alert.triggered = false;
    alert.createdAt = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime();
    alerts.append(alert);
    writeStored(alerts);
    co_return alert;
}

QCoro::Task<void> PriceAlertService::removeAlert(QString id)
{
    auto guard = co_await alertWriter().lock();
    QList<PriceAlert> alerts = readStored();
    // An unknown id removes nothing and is no error; the list is written back either way.
    alerts.removeIf([&](const PriceAlert& alert) { return alert.id == id; });
    writeStored(alerts);
}

QCoro::Task<void> PriceAlertService::evaluate(QMap<QString, double> usdPrices)
{
    // Held across every push below. The list read here is therefore still the stored one when it
    // is written at the end.
    auto guard = co_await alertWriter().lock();
    QList<PriceAlert> alerts = readStored();
    bool anyFired = false;
    for (qsizetype i = 0; i < alerts.size(); ++i) {
        const PriceAlert alert = alerts.at(i);
        if (alert.triggered) continue;
        const auto found = usdPrices.constFind(alert.symbol.toUpper());
        // An alert without a current price stays untriggered and is looked at again in the next
        // evaluation.
        if (found == usdPrices.constEnd()) continue;
        const double price = found.value();
        if (!reached(alert, price)) continue;

        const QString direction = priceAlertDirectionName(alert.direction);
        const QString target = formatPrice(alert.targetPrice);
        AppNotificationModel model;
        // Derived from the alert's id alone, so a repeated push for the same alert carries the
        // same notification id.
        model.id = QStringLiteral("price_alert_hit:") + alert.id;
        model.type = AppNotificationType::priceAlert;
        model.title = alert.symbol + QStringLiteral(" hit $") + target;
        model.body = alert.symbol + QStringLiteral(" is now $") + formatPrice(price) + QStringLiteral(" \u2014 ") +
                     direction + QStringLiteral(" your target of $") + target;
        model.createdAt = nowLocal();
        model.isRead = false;
        model.metadata = QJsonObject{{QStringLiteral("symbol"), alert.symbol},
                                     {QStringLiteral("targetPrice"), alert.targetPrice},
                                     {QStringLiteral("currentPrice"), price},
                                     {QStringLiteral("direction"), direction}};
        co_await push(std::move(model));
        // The flag changes only in this list until the final write. An exception from a push
        // leaves the loop before that write, so the stored flags stay as they were.
        alerts[i] = alert.copyWith(true);
        anyFired = true;
    }
    // Without a fired alert the list is unchanged, and an evaluation costs no write to the store.
    if (anyFired) writeStored(alerts);
}

} // namespace corvane
