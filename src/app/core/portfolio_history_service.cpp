/*
 * Keeps a capped daily series of portfolio values as a list of JSON texts in the preferences
 * store. recordSnapshot reads the whole list, swaps in today's value, sorts, trims and writes
 * everything back, while getHistory only reads. Both go through readStored, which parses each text
 * with fromStoredText and returns the usable ones in time order.
 */
#include "core/portfolio_history_service.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/iso_date_time.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace corvane {

// Existing histories are found only under this exact key; changing it would leave them unread.
const QString PortfolioHistoryService::kStorageKey = QStringLiteral("portfolio_snapshots_v1");

namespace {

QString localIsoText(const QDateTime& moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QList<PortfolioSnapshot> readStored()
{
    QList<PortfolioSnapshot> snapshots;
    const QStringList stored = PreferencesStore::instance().getStringList(PortfolioHistoryService::kStorageKey)
                                   .value_or(QStringList());
    for (const QString& text : stored) {
        if (auto snapshot = PortfolioSnapshot::fromStoredText(text)) snapshots.append(std::move(*snapshot));
    }
    // Order is by instant, not by position in the store, so a list stored out of order still comes
    // back oldest first.
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const PortfolioSnapshot& a, const PortfolioSnapshot& b) {
        return a.ts.toMSecsSinceEpoch() < b.ts.toMSecsSinceEpoch();
    });
    return snapshots;
}

} // namespace

QString PortfolioSnapshot::toString() const
{
    return QStringLiteral("PortfolioSnapshot(") + localIsoText(ts) + QStringLiteral(", $") +
           QString::number(v, 'g', QLocale::FloatingPointShortest) + u')';
}

QString PortfolioSnapshot::toStoredText() const
{
    QJsonObject json{{QStringLiteral("ts"), localIsoText(ts)}, {QStringLiteral("v"), v}};
    if (currency) json.insert(QStringLiteral("currency"), *currency);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<PortfolioSnapshot> PortfolioSnapshot::fromStoredText(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject json = document.object();
    const QJsonValue ts = json.value(QStringLiteral("ts"));
    const QJsonValue v = json.value(QStringLiteral("v"));
    if (!ts.isString() || !v.isDouble()) return std::nullopt;
    const std::optional<QDateTime> moment = parseIso8601DateTime(ts.toString());
    if (!moment) return std::nullopt;
    PortfolioSnapshot snapshot;
    snapshot.ts = *moment;
    snapshot.v = v.toDouble();
    // A code of another kind names no currency; the value itself is still good.
    const QJsonValue currency = json.value(QStringLiteral("currency"));
    if (currency.isString() && !currency.toString().isEmpty()) snapshot.currency = currency.toString();
    return snapshot;
}

// The day depends on the device's time zone: 23:30 UTC on 1 May is "2024-05-02" at UTC+2.
QString PortfolioHistoryService::dayKey(const QDateTime& moment)
{
    return moment.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QCoro::Task<void> PortfolioHistoryService::recordSnapshot(double value, QString currency) const
{
    // Returning before the store is touched leaves an earlier snapshot of today in place.
    if (!std::isfinite(value)) co_return;
    // A co_await added between this read and the write below would let an overlapping call's
    // snapshot be overwritten.
    QList<PortfolioSnapshot> snapshots = readStored();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toLocalTime();
    const QString today = dayKey(now);
    snapshots.removeIf([&](const PortfolioSnapshot& s) { return dayKey(s.ts) == today; });
    PortfolioSnapshot snapshot;
    snapshot.ts = now;
    snapshot.v = value;
    const QString code = currency.trimmed().toUpper();
    if (!code.isEmpty()) snapshot.currency = code;
    snapshots.append(snapshot);
    // Appending alone is not enough: after the clock is set back, stored entries can be later than
    // now.
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const PortfolioSnapshot& a, const PortfolioSnapshot& b) {
        return a.ts.toMSecsSinceEpoch() < b.ts.toMSecsSinceEpoch();
    });
    // The front holds the oldest entries only because of the sort above; 366 entries lose the
    // first one.
    if (snapshots.size() > kMaxSnapshots) snapshots.remove(0, snapshots.size() - kMaxSnapshots);
    QStringList texts;
    texts.reserve(snapshots.size());
    for (const PortfolioSnapshot& s : snapshots) texts.append(s.toStoredText());
    PreferencesStore::instance().setStringList(kStorageKey, texts);
}

QCoro::Task<QList<PortfolioSnapshot>> PortfolioHistoryService::getHistory() const
{
    co_return readStored();
}

} // namespace corvane
