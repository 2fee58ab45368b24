/*
 * Stores token metadata as one JSON document in the preferences store and answers lookups from it.
 * Saves, loads and the sweep first wait for the shared lock, then load the whole document, work on
 * value copies of its nested objects and, when they change it, put those copies back and write the
 * document out. The decoded form of the last text is kept beside that text, so an unchanged store
 * is not parsed again. Staleness is worked out at load time from the save time and is not stored.
 */
#include "core/token_metadata_cache_service.h"

#include "models/json_fields.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"
#include "utils/errors.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <limits>

namespace corvane {

const QString TokenMetadataCacheService::kStorageKey = QStringLiteral("wallet.token_metadata_cache.v1");

namespace {

constexpr const char* kRecord = "TokenMetadataCacheEntry";

// Every instance shares the one stored object, so every instance shares the one line.
AsyncMutex& cacheLine()
{
    // A function-local static is created on first use, so its construction does not depend on the
    // initialisation order of other source files.
    static AsyncMutex mutex;
    return mutex;
}

// The text last read or written and its decoded object. Every read still starts from the
// stored text; only decoding the same text again is skipped, which is most of the cost of a
// save into a large cache.
struct DecodedPayload {
    QString text;
    QJsonObject object;
};

// The memo has no lock of its own: the operations below reach it while they hold cacheLine(), and
// a new caller must do the same.
DecodedPayload& lastPayload()
{
    static DecodedPayload payload;
    return payload;
}

QJsonObject loadCachePayload()
{
    const QString raw = PreferencesStore::instance().getString(TokenMetadataCacheService::kStorageKey).value_or(QString());
    // Nothing stored and an empty stored text both end here, without touching the memo.
    if (raw.isEmpty()) return {};
    DecodedPayload& last = lastPayload();
    if (raw == last.text) return last.object;
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8());
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    // Text that is not a JSON object is remembered too, paired with an empty object, so it is not
    // parsed again on the next read.
    last = DecodedPayload{raw, object};
    return object;
}

void saveCachePayload(const QJsonObject& payload)
{
    const QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    PreferencesStore::instance().setString(TokenMetadataCacheService::kStorageKey, text);
    // This follows setString, so if the store throws, the memo still pairs the earlier text with
    // its own object.
    lastPayload() = DecodedPayload{text, payload};
}

// The second name is read only when the first yields nothing: {"updatedAt": 5} gives 5, and
// {"savedAt": 7, "updatedAt": 5} gives 7.
std::optional<qint64> savedAtOf(const QJsonObject& json)
{
    if (const auto savedAt = jsonfields::optionalInteger(json, "savedAt", kRecord)) return savedAt;
    return jsonfields::optionalInteger(json, "updatedAt", kRecord);
}

} // namespace

// isStale is left out because it depends on the moment of reading; fromJson therefore leaves it
// false until loadEntry sets it.
QJsonObject TokenMetadataCacheEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("address"), address},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("name"), name},
        {QStringLiteral("decimals"), decimals},
        {QStringLiteral("iconUrl"), jsonfields::textOrNull(iconUrl)},
        {QStringLiteral("savedAt"), QJsonValue(savedAt)},
        {QStringLiteral("updatedAt"), QJsonValue(savedAt)},
    };
}

TokenMetadataCacheEntry TokenMetadataCacheEntry::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    TokenMetadataCacheEntry entry;
    entry.address = optionalText(json, "address", kRecord).value_or(QString());
    entry.symbol = optionalText(json, "symbol", kRecord).value_or(QStringLiteral("TKN"));
    entry.name = optionalText(json, "name", kRecord).value_or(QStringLiteral("Unknown Token"));
    // Read as 64 bits and checked before narrowing: 2147483648 throws here, where a plain cast
    // would turn it into a negative int.
    const qint64 decimals = optionalInteger(json, "decimals", kRecord).value_or(18);
    if (decimals < std::numeric_limits<int>::min() || decimals > std::numeric_limits<int>::max()) {
        throw FormatError(QStringLiteral("TokenMetadataCacheEntry: \"decimals\" is out of range"));
    }
    entry.decimals = static_cast<int>(decimals);
    entry.iconUrl = optionalText(json, "iconUrl", kRecord);
    entry.savedAt = savedAtOf(json).value_or(0);
    return entry;
}

// With nowMs = 1,000,000,000 the limit is 395,200,000: an entry saved at exactly that time is
// fresh, one saved a millisecond earlier is not. A save time in the future also counts as fresh.
bool TokenMetadataCacheEntry::isFresh(qint64 nowMs) const
{
    // Compared this way round so that no stored value can overflow the subtraction.
    return savedAt >= nowMs - kFreshForMs;
}

QCoro::Task<void> TokenMetadataCacheService::saveEntry(QString address, qint64 chainId, int decimals,
                                                       std::optional<QString> iconUrl, QString name,
                                                       QString symbol) const
{
    // The guard lives in the coroutine frame until the function ends, so the read, the change and
    // the write below form one turn.
    auto guard = co_await cacheLine().lock();
    QJsonObject cache = loadCachePayload();
    const QString chainKey = QString::number(chainId);
    const QJsonValue chainValue = cache.value(chainKey);
    // A chain value that is not an object is replaced by a new one holding just this entry.
    QJsonObject chain = chainValue.isObject() ? chainValue.toObject() : QJsonObject();

    TokenMetadataCacheEntry entry;
    entry.address = address.toLower();
    entry.symbol = std::move(symbol);
    entry.name = std::move(name);
    entry.decimals = decimals;
    entry.iconUrl = std::move(iconUrl);
    entry.savedAt = Clock::instance().nowMs();
    // The whole earlier entry is replaced, not merged: saving without an icon drops an icon stored
    // before.
    chain.insert(entry.address, entry.toJson());
    // QJsonObject has value semantics, so the changed chain has to be put back into the cache or
    // the write would miss it.
    cache.insert(chainKey, chain);
    saveCachePayload(cache);
}

QCoro::Task<void> TokenMetadataCacheService::saveEntries(QList<Save> entries) const
{
    if (entries.isEmpty()) co_return;
    auto locking = cacheLine().lock();
    auto guard = co_await std::move(locking);
    QJsonObject cache = loadCachePayload();
    // One stamp serves the whole batch, so its entries expire together.
    const qint64 now = Clock::instance().nowMs();
    // Working copies by chain key. A second entry for a chain finds the copy already holding the
    // first, and each chain goes back into the cache once, after the loop.
    QHash<QString, QJsonObject> chains;
    for (Save& save : entries) {
        const QString chainKey = QString::number(save.chainId);
        auto chain = chains.find(chainKey);
        if (chain == chains.end()) {
            const QJsonValue stored = cache.value(chainKey);
            chain = chains.insert(chainKey, stored.isObject() ? stored.toObject() : QJsonObject());
        }
        TokenMetadataCacheEntry entry;
        entry.address = save.address.toLower();
        entry.symbol = std::move(save.symbol);
        entry.name = std::move(save.name);
        entry.decimals = save.decimals;
        entry.iconUrl = std::move(save.iconUrl);
        entry.savedAt = now;
        chain->insert(entry.address, entry.toJson());
    }
    for (auto chain = chains.cbegin(); chain != chains.cend(); ++chain) cache.insert(chain.key(), chain.value());
    saveCachePayload(cache);
}

QCoro::Task<std::optional<TokenMetadataCacheEntry>> TokenMetadataCacheService::loadEntry(QString address,
                                                                                           qint64 chainId) const
{
    auto guard = co_await cacheLine().lock();
    const QJsonObject cache = loadCachePayload();
    const QJsonValue chainValue = cache.value(QString::number(chainId));
    if (!chainValue.isObject()) co_return std::nullopt;
    const QJsonValue entryValue = chainValue.toObject().value(address.toLower());
    if (!entryValue.isObject()) co_return std::nullopt;
    // A stored field of the wrong kind throws from here to the caller; unwinding releases the
    // lock.
    TokenMetadataCacheEntry entry = TokenMetadataCacheEntry::fromJson(entryValue.toObject());
    // An expired entry is still returned, flagged but not removed, so the caller can use it while
    // it looks for newer data.
    entry.isStale = !entry.isFresh(Clock::instance().nowMs());
    co_return entry;
}

QCoro::Task<void> TokenMetadataCacheService::clearExpired() const
{
    auto guard = co_await cacheLine().lock();
    QJsonObject cache = loadCachePayload();
    const qint64 nowMs = Clock::instance().nowMs();
    // The keys are copied first because the loop removes members from the object they came from.
    const QStringList chainIds = cache.keys();
    for (const QString& chainId : chainIds) {
        const QJsonValue chainValue = cache.value(chainId);
        if (!chainValue.isObject()) {
            cache.remove(chainId);
            continue;
        }
        QJsonObject chain = chainValue.toObject();
        const QStringList addresses = chain.keys();
        for (const QString& address : addresses) {
            const QJsonValue value = chain.value(address);
            if (!value.isObject()) {
                chain.remove(address);
                continue;
            }
            // Age only: an entry whose other fields are damaged is no reason to stop the sweep.
            const QJsonObject entry = value.toObject();
            const QJsonValue savedAt = entry.value(QLatin1String("savedAt"));
            const QJsonValue updatedAt = entry.value(QLatin1String("updatedAt"));
            const std::optional<qint64> stamp = jsonfields::isAbsent(savedAt) ? jsonfields::integerOfNumber(updatedAt)
                                                                                : jsonfields::integerOfNumber(savedAt);
            // The boundary matches isFresh: exactly 7 days stays. An entry without a readable
            // stamp counts as saved at 0 and so goes as expired.
            if (stamp.value_or(0) < nowMs - TokenMetadataCacheEntry::kFreshForMs) chain.remove(address);
        }
        // This covers chains emptied just now and chains that were stored empty.
        if (chain.isEmpty()) {
            cache.remove(chainId);
        } else {
            cache.insert(chainId, chain);
        }
    }
    saveCachePayload(cache);
}

} // namespace corvane
