/*
 * Reads and writes the wallet's preferences through the process-wide PrefsService store, with maps
 * kept as one compact JSON object per key and the rest as plain values. Loads take no lock and
 * turn absent or malformed maps into empty results. Each save first waits for the key's AsyncMutex
 * from writerFor and holds it until the write is done, so that a read-modify-write cannot lose
 * another save's change. The repository objects keep no state; the mutexes and the store are what
 * they share.
 */
#include "core/repositories/wallet_preferences_repository.h"

#include "core/prefs/prefs_service.h"
#include "utils/async_mutex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <limits>
#include <map>

namespace corvane {

namespace {

// One writer per key for the whole process: the backup service keeps its own repository
// object, and its saves must queue behind the wallet's.
AsyncMutex& writerFor(const QString& key)
{
    // std::map keeps its nodes in place, so a returned reference stays valid while later keys are
    // added; entries are not removed, because a coroutine may still be waiting on one.
    static std::map<QString, AsyncMutex> writers;
    return writers[key];
}

// Tells two cases apart: an absent or empty text gives an empty object, while text that is not a
// JSON object gives nothing.
std::optional<QJsonObject> storedObject(const QString& key)
{
    const auto text = PrefsService::store().getString(key);
    if (!text || text->isEmpty()) return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

void storeObject(const QString& key, const QJsonObject& object)
{
    PrefsService::store().setString(key, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Decimal integers only: "1", "-3"; not "1.0", " 1", "0x1" or "".
std::optional<qint64> parseIntegerKey(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // toLongLong itself skips surrounding white space and accepts a leading plus sign, so both are
    // ruled out here.
    if (!ok || text.trimmed() != text || text.startsWith(u'+')) return std::nullopt;
    return value;
}

// Numbers are accepted next to texts and written with up to 17 significant digits, so a stored 42
// becomes "42"; entries of other kinds are dropped.
QStringList readTexts(const QJsonArray& array)
{
    QStringList result;
    for (const QJsonValue& entry : array) {
        if (entry.isString()) result.append(entry.toString());
        else if (entry.isDouble()) result.append(QString::number(entry.toDouble(), 'g', 17));
    }
    return result;
}

QString latin(const char* name) { return QString::fromLatin1(name); }

// Takes no lock itself: the caller must already hold the writer of `key`.
void storeTrackedMap(const QString& key, const QMap<qint64, QStringList>& tokens)
{
    QJsonObject object;
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it)
        object.insert(QString::number(it.key()), QJsonArray::fromStringList(it.value()));
    storeObject(key, object);
}

} // namespace

QCoro::Task<QStringList> WalletPreferencesRepository::loadChainStringSet(qint64 chainId, QString key) const
{
    const auto object = storedObject(key);
    if (!object) co_return QStringList();
    const QJsonValue value = object->value(QString::number(chainId));
    if (!value.isArray()) co_return QStringList();
    QStringList result;
    QSet<QString> seen;
    for (const QString& entry : readTexts(value.toArray())) {
        const QString id = entry.trimmed();
        // Ids are compared after trimming, so [" a ", "a", ""] gives just "a"; ids that differ in
        // letter case stay separate.
        if (id.isEmpty() || seen.contains(id)) continue;
        seen.insert(id);
        result.append(id);
    }
    co_return result;
}

QCoro::Task<void> WalletPreferencesRepository::saveChainStringSet(qint64 chainId, QString key, QStringList ids) const
{
    // The lock must come before the read. Two saves for different chains could otherwise start
    // from the same object, and the later write would drop the earlier chain's entry.
    auto guard = co_await writerFor(key).lock();
    QJsonObject object = storedObject(key).value_or(QJsonObject());
    // The ids are stored as given; trimming and removal of repeats happen in loadChainStringSet.
    object.insert(QString::number(chainId), QJsonArray::fromStringList(ids));
    storeObject(key, object);
}

QCoro::Task<QMap<qint64, QStringList>> WalletPreferencesRepository::loadTrackedTokenAddresses() const
{
    QMap<qint64, QStringList> result;
    const auto object = storedObject(latin(trackedTokensKey));
    if (!object) co_return result;
    for (auto it = object->begin(); it != object->end(); ++it) {
        const auto chainId = parseIntegerKey(it.key());
        if (!chainId || !it.value().isArray()) continue;
        result.insert(*chainId, readTexts(it.value().toArray()));
    }
    co_return result;
}

QCoro::Task<void> WalletPreferencesRepository::saveTrackedTokenAddresses(QMap<qint64, QStringList> tokens) const
{
    const QString key = latin(trackedTokensKey);
    auto guard = co_await writerFor(key).lock();
    storeTrackedMap(key, tokens);
}

QCoro::Task<QMap<qint64, QStringList>> WalletPreferencesRepository::updateTrackedTokenAddresses(
    std::function<bool(QMap<qint64, QStringList>&)> change) const
{
    const QString key = latin(trackedTokensKey);
    // The turn is taken before the map is read, so `change` sees the result of every writer that
    // was ahead in the queue.
    auto locking = writerFor(key).lock();
    auto guard = co_await std::move(locking);
    // The load takes no lock, so it can run while the guard is held. The write below goes through
    // storeTrackedMap for the same reason, as saveTrackedTokenAddresses would queue for the mutex
    // held here.
    auto loading = loadTrackedTokenAddresses();
    QMap<qint64, QStringList> tokens = co_await std::move(loading);
    if (change(tokens)) storeTrackedMap(key, tokens);
    co_return tokens;
}

QCoro::Task<QMap<int, QString>> WalletPreferencesRepository::loadAccountLabels() const
{
    QMap<int, QString> result;
    const auto object = storedObject(latin(accountLabelsKey));
    if (!object) co_return result;
    for (auto it = object->begin(); it != object->end(); ++it) {
        const auto index = parseIntegerKey(it.key());
        // The range is checked on the 64-bit value, before the cast to int could change it:
        // "2147483648" is skipped instead of turning into another index.
        if (!index || *index < 0 || *index > std::numeric_limits<int>::max() || !it.value().isString()) continue;
        result.insert(static_cast<int>(*index), it.value().toString());
    }
    co_return result;
}

QCoro::Task<void> WalletPreferencesRepository::saveAccountLabels(QMap<int, QString> labels) const
{
    const QString key = latin(accountLabelsKey);
    auto guard = co_await writerFor(key).lock();
    // Starts from an empty object, so labels missing from `labels` disappear from the store.
    QJsonObject object;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) object.insert(QString::number(it.key()), it.value());
    storeObject(key, object);
}

QCoro::Task<QString> WalletPreferencesRepository::loadFiatCurrency() const
{
    const auto stored = PrefsService::store().getString(latin(fiatCurrencyKey));
    // A blank stored code counts as none, so saving blank text brings back the default on the next
    // load.
    if (!stored || stored->trimmed().isEmpty()) co_return QStringLiteral("USD");
    co_return stored->trimmed().toUpper();
}

QCoro::Task<void> WalletPreferencesRepository::saveFiatCurrency(QString code) const
{
    const QString key = latin(fiatCurrencyKey);
    auto guard = co_await writerFor(key).lock();
    PrefsService::store().setString(key, code.trimmed().toUpper());
}

QCoro::Task<WalletSecurityPreferences> WalletPreferencesRepository::loadSecurityPreferences() const
{
    PreferencesStore& store = PrefsService::store();
    WalletSecurityPreferences result;
    const qint64 minutes = store.getInt(latin(autoLockMinutesKey)).value_or(kDefaultAutoLockMinutes);
    // Clamped as a 64-bit value so that the narrowing to int cannot overflow: a stored 0 gives 1,
    // and 500 gives 120.
    result.autoLockMinutes = static_cast<int>(std::clamp<qint64>(minutes, kMinAutoLockMinutes, kMaxAutoLockMinutes));
    // Both switches count as on when nothing is stored, unlike loadBool, which reads an absent key
    // as false.
    result.biometricProtectionEnabled = store.getBool(latin(biometricProtectionKey)).value_or(true);
    result.lockOnBackground = store.getBool(latin(lockOnBackgroundKey)).value_or(true);
    co_return result;
}

QCoro::Task<bool> WalletPreferencesRepository::loadBool(QString key) const
{
    co_return PrefsService::store().getBool(key).value_or(false);
}

QCoro::Task<void> WalletPreferencesRepository::saveBool(QString key, bool value) const
{
    auto guard = co_await writerFor(key).lock();
    PrefsService::store().setBool(key, value);
}

// Stores the value unchecked; the range of the auto-lock minutes is applied by
// loadSecurityPreferences when it is read.
QCoro::Task<void> WalletPreferencesRepository::saveInt(QString key, qint64 value) const
{
    auto guard = co_await writerFor(key).lock();
    PrefsService::store().setInt(key, value);
}

} // namespace corvane
