/*
 * Holds one coin's balance entry, turns it into JSON and back, and keeps such entries in a small
 * insertion-ordered map. Times are microseconds in memory but milliseconds in JSON, so a round
 * trip drops the finer part. Reading is strict about the types of numbers and texts and throws
 * FormatError through shared helpers, while absent values and nulls become empty optionals. The
 * map searches a list from the front, which keeps the order of first insertion.
 */
#include "core/portfolio/home_mini_balance.h"

#include "platform/clock.h"
#include "utils/errors.h"

#include <QJsonValue>
#include <cmath>

namespace corvane {

namespace {

// C++ division cuts toward zero, which would round times before 1970 up. -1500 / 1000 gives -1
// with remainder -500, so one is taken off and the result is -2. Expects a positive divisor.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

QJsonValue optionalNumber(const std::optional<double>& value)
{
    // JSON has no NaN or infinity, so such a number is written as null, just like an absent one.
    if (!value || !std::isfinite(*value)) return QJsonValue::Null;
    return *value;
}

QJsonValue optionalText(const std::optional<QString>& value)
{
    if (!value) return QJsonValue::Null;
    return *value;
}

FormatError badField(const char* name)
{
    return FormatError(QStringLiteral("Invalid mini balance field \"%1\"").arg(QLatin1String(name)));
}

std::optional<double> readNumber(const QJsonObject& json, const char* name)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) throw badField(name);
    return value.toDouble();
}

std::optional<QString> readText(const QJsonObject& json, const char* name)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    if (!value.isString()) throw badField(name);
    return value.toString();
}

} // namespace

QDateTime HomeMiniBalance::updatedAt() const { return QDateTime::fromMSecsSinceEpoch(updatedAtMs()); }

qint64 HomeMiniBalance::updatedAtMs() const { return floorDiv(updatedAtUs, 1000); }

HomeMiniBalance HomeMiniBalance::unavailable(QString symbol, QString error, std::optional<qint64> updatedAtUs)
{
    HomeMiniBalance balance;
    balance.symbol = std::move(symbol);
    balance.isAvailable = false;
    // Tests whether a time was given, not its value, so an explicit 0 stays the epoch.
    balance.updatedAtUs = updatedAtUs ? *updatedAtUs : Clock::instance().nowUs();
    balance.error = std::move(error);
    return balance;
}

QJsonObject HomeMiniBalance::toJson() const
{
    QJsonObject json{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("amount"), optionalNumber(amount)},
        {QStringLiteral("fiatValue"), optionalNumber(fiatValue)},
        {QStringLiteral("isAvailable"), isAvailable},
        {QStringLiteral("updatedAtMs"), updatedAtMs()},
        {QStringLiteral("error"), optionalText(error)},
    };
    if (fiatValue && fiatCurrency) json.insert(QStringLiteral("fiatCurrency"), *fiatCurrency);
    return json;
}

HomeMiniBalance HomeMiniBalance::fromJson(const QJsonObject& json)
{
    HomeMiniBalance balance;
    balance.symbol = readText(json, "symbol").value_or(QString());
    balance.amount = readNumber(json, "amount");
    balance.fiatValue = readNumber(json, "fiatValue");
    // Only a JSON `true` counts; a missing field, 1 or "true" reads as unavailable without
    // throwing.
    balance.isAvailable = json.value(QLatin1String("isAvailable")) == QJsonValue(true);
    const std::optional<double> updatedAtMs = readNumber(json, "updatedAtMs");
    if (updatedAtMs) {
        const double whole = std::trunc(*updatedAtMs);
        // Checked before the cast, since converting a double outside the qint64 range is
        // undefined. The limit also leaves room for the next step: 8.64e15 * 1000 = 8.64e18 is
        // below the qint64 maximum of about 9.22e18. A missing time leaves `updatedAtUs` at 0.
        if (std::fabs(whole) > static_cast<double>(kMaxAbsUpdatedAtMs)) throw badField("updatedAtMs");
        balance.updatedAtUs = static_cast<qint64>(whole) * 1000;
    }
    balance.error = readText(json, "error");
    // A fiat value without its currency (an older entry) stays, but no list priced in a
    // named currency takes it over.
    balance.fiatCurrency = readText(json, "fiatCurrency");
    // Keeps the rule that a currency never stands without a value, which `toJson` follows too.
    if (!balance.fiatValue) balance.fiatCurrency.reset();
    return balance;
}

const HomeMiniBalance* HomeMiniBalanceMap::find(const QString& key) const
{
    for (const Entry& entry : m_entries) {
        // The pointer leads into the list, so a later `insert` may invalidate it; `value` returns
        // a copy that outlives such changes.
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

std::optional<HomeMiniBalance> HomeMiniBalanceMap::value(const QString& key) const
{
    const HomeMiniBalance* balance = find(key);
    if (!balance) return std::nullopt;
    return *balance;
}

void HomeMiniBalanceMap::insert(const QString& key, HomeMiniBalance balance)
{
    for (Entry& entry : m_entries) {
        if (entry.first == key) {
            // The key keeps its old position; only the balance changes.
            entry.second = std::move(balance);
            return;
        }
    }
    m_entries.append(Entry{key, std::move(balance)});
}

QStringList HomeMiniBalanceMap::keys() const
{
    QStringList keys;
    keys.reserve(m_entries.size());
    for (const Entry& entry : m_entries) keys.append(entry.first);
    return keys;
}

} // namespace corvane
