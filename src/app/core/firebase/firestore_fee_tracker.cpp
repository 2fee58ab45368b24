#include "core/firebase/firestore_fee_tracker.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"

#include <QDateTime>
#include <memory>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace corvane {

namespace {

const QString kTotalKey = QStringLiteral("fee_tracker_total_usd");
const QString kTodayKey = QStringLiteral("fee_tracker_today_usd");
const QString kDateKey = QStringLiteral("fee_tracker_today_date");
const QString kCountKey = QStringLiteral("fee_tracker_event_count");
const QString kRecentKey = QStringLiteral("fee_tracker_recent_events");
constexpr int kRecentLimit = 50;

bool writeText(rapidjson::Writer<rapidjson::StringBuffer>& w, const char* key, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    return w.Key(key) && w.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// Keys in a fixed order ("ts" first), which QJsonObject would sort away.
std::optional<QString> encodeFeeRecord(const QString& localTime, const SwapFeeEvent& fee)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    bool ok = w.StartObject();
    ok = ok && writeText(w, "ts", localTime);
    ok = ok && writeText(w, "chain", fee.chainName);
    ok = ok && writeText(w, "dex", fee.dex);
    ok = ok && writeText(w, "symbol", fee.fromToken);
    ok = ok && w.Key("fee_usd") && w.Double(fee.feeUsd);
    ok = ok && w.Key("swap_usd") && w.Double(fee.swapUsd);
    ok = ok && w.EndObject();
    if (!ok) return std::nullopt;
    return QString::fromUtf8(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

// The day sum belongs to one local date; on a new day it restarts at 0. The restart is
// written before the caller adds the new fee, so the new fee can never be overwritten by it.
double todayFees(PreferencesStore& prefs, const QString& today)
{
    if (prefs.getString(kDateKey) == today) return prefs.getDouble(kTodayKey).value_or(0.0);
    prefs.setDouble(kTodayKey, 0.0);
    prefs.setString(kDateKey, today);
    return 0.0;
}

} // namespace

FirestoreFeeTracker& FirestoreFeeTracker::instance()
{
    static FirestoreFeeTracker tracker;
    return tracker;
}

QCoro::Task<void> FirestoreFeeTracker::recordSwapFee(SwapFeeEvent fee)
{
    co_await recordLocal(fee);
    try {
        auto recordFeeEventTask = AdminOpsService::instance().recordFeeEvent(std::move(fee));
        co_await std::move(recordFeeEventTask);
    } catch (...) {
        // Whether the operator heard of it does not concern the swap.
    }
}

QCoro::Task<void> FirestoreFeeTracker::recordLocal(SwapFeeEvent fee)
{
    // One serial writer: each record reads the totals, adds to them and writes them back.
    const auto guard = co_await m_writer.lock();
    try {
        PreferencesStore& prefs = PreferencesStore::instance();
        const QDateTime now = Clock::instance().now().toLocalTime();
        const QString today = now.date().toString(Qt::ISODate);

        const double total = prefs.getDouble(kTotalKey).value_or(0.0);
        const double todaySum = todayFees(prefs, today);
        const qint64 count = prefs.getInt(kCountKey).value_or(0);

        const std::optional<QString> record = encodeFeeRecord(now.toString(Qt::ISODateWithMs), fee);
        if (!record) co_return;
        QStringList recent = prefs.getStringList(kRecentKey).value_or(QStringList());
        recent.prepend(*record);
        while (recent.size() > kRecentLimit) recent.removeLast();

        prefs.setDouble(kTotalKey, total + fee.feeUsd);
        prefs.setDouble(kTodayKey, todaySum + fee.feeUsd);
        prefs.setString(kDateKey, today);
        prefs.setInt(kCountKey, count + 1);
        prefs.setStringList(kRecentKey, recent);
    } catch (...) {
        // Bookkeeping is best effort; values already written stay.
    }
}

} // namespace corvane
