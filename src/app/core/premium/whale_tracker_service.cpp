/*
 * Scans recent Solana transactions for large balance changes, and separately keeps a list of
 * watched wallets in the preferences store. A scan asks a JSON-RPC node for a list of signatures,
 * then fetches and values the transactions one after another; a broken answer ends it with an
 * empty result. The wallet list is changed by reading it, editing a copy and writing it back, all
 * under the one lock from `writer()`. The scan and the wallet list share no data.
 */
#include "core/premium/whale_tracker_service.h"

#include "core/prefs/stored_json_list.h"

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"
#include "utils/iso_date_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

/// A scan that cannot go on: its results so far are dropped.
class ScanAborted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString key(const char* name) { return QString::fromLatin1(name); }

using StoredWallets = StoredJsonList<WatchedWallet>;

// Gives the stored list as it is at this moment. Code that means to change it must call this after
// taking `writer()`, or a write by another task in between would be lost.
StoredWallets readStored()
{
    return readStoredJsonList<WatchedWallet>(key(WhaleTrackerService::watchedKey),
                                             [](const QJsonObject& object) { return WatchedWallet::fromJson(object); });
}

// Takes the value that `readStored` returned along with the new list. Both must come from the same
// locked section, so that the write builds on what is really stored.
void persist(const StoredWallets& stored, const QList<WatchedWallet>& wallets)
{
    writeStoredJsonList(key(WhaleTrackerService::watchedKey), key(WhaleTrackerService::unreadableKey), stored, wallets);
}

// Used for comparing only; the stored address keeps its letter case. Two addresses that differ
// just in case or outer spaces count as the same one.
QString normalised(const QString& address) { return address.trimmed().toLower(); }

// Stricter than `listOr`: a missing or null value aborts too. Where null is an acceptable answer,
// the caller has to test for it before calling.
QJsonObject objectOf(const QJsonValue& value)
{
    if (!value.isObject()) throw ScanAborted("not an object");
    return value.toObject();
}

/// A list member: missing or null reads as empty, anything but a list aborts.
QJsonArray listOr(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) throw ScanAborted("not a list");
    return value.toArray();
}

// The last second of the year 9999, in seconds since the epoch.
constexpr double kLatestBlockTime = 253402300799.0;

// Whole numbers pass as well, since Qt reports every JSON number as a double. An index past the
// end reads as undefined and aborts like a wrong type.
double numberAt(const QJsonArray& list, qsizetype index)
{
    const QJsonValue value = list.at(index);
    if (!value.isDouble()) throw ScanAborted("not a number");
    return value.toDouble();
}

} // namespace

const QString WhaleTrackerService::kDefaultSolanaRpcUrl = QStringLiteral("https://api.mainnet-beta.solana.com");

// The unit is chosen before rounding: 2500000 gives "$2.50M", 45600 gives "$46K" and 999 gives
// "$999", while 999999 is still below a million and gives "$1000K". The larger limit has to be
// tested first, because such a value passes the smaller one too.
QString WhaleActivity::valueLabel() const
{
    if (valueUsd >= 1'000'000) return QStringLiteral("$") + QString::number(valueUsd / 1'000'000, 'f', 2) + u'M';
    if (valueUsd >= 1'000) return QStringLiteral("$") + QString::number(valueUsd / 1'000, 'f', 0) + u'K';
    return QStringLiteral("$") + QString::number(valueUsd, 'f', 0);
}

// Ten characters or fewer are returned whole, because the six leading and four trailing ones would
// already cover them. "abcdefghijklmn" becomes "abcdef…klmn".
QString WhaleActivity::shortText(const QString& text)
{
    if (text.size() <= 10) return text;
    return text.left(6) + QStringLiteral("\u2026") + text.right(4);
}

// The written time carries no zone, so it is converted to local time first; otherwise the digits
// of a UTC value would be stored with nothing to mark them as UTC.
QJsonObject WatchedWallet::toJson() const
{
    return QJsonObject{{QStringLiteral("address"), address},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("addedAt"), addedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))}};
}

// All three members must be strings and the date must parse, otherwise the whole entry is refused.
// Empty strings are accepted for the address and the label.
std::optional<WatchedWallet> WatchedWallet::fromJson(const QJsonObject& json)
{
    const QJsonValue address = json.value(QStringLiteral("address"));
    const QJsonValue label = json.value(QStringLiteral("label"));
    const QJsonValue addedAt = json.value(QStringLiteral("addedAt"));
    if (!address.isString() || !label.isString() || !addedAt.isString()) return std::nullopt;
    const std::optional<QDateTime> at = parseIso8601DateTime(addedAt.toString());
    if (!at) return std::nullopt;
    return WatchedWallet{address.toString(), label.toString(), *at};
}

// Null selects the shared `HttpClient`, looked up when a scan starts. A client passed in must
// outlive every scan, since the coroutine keeps the bare pointer while suspended.
WhaleTrackerService::WhaleTrackerService(HttpClient* http) : m_http(http) {}

// A function-local static gives all instances the same mutex, created on first use. One mutex per
// instance would not do, because they all write the same preferences key.
AsyncMutex& WhaleTrackerService::writer()
{
    static AsyncMutex mutex;
    return mutex;
}

// Returns the matches in the order the node listed their signatures. An empty list can mean that
// nothing was large enough or that the scan failed; the caller cannot tell which.
QCoro::Task<QList<WhaleActivity>> WhaleTrackerService::getSolanaWhaleActivity() const
{
    HttpClient* http = m_http ? m_http : &HttpClient::instance();
    // The address and both timeouts are copied once, so that every request of a scan uses the same
    // ones.
    const QUrl endpoint(solanaRpcUrl);
    const std::chrono::milliseconds listTimeout = signaturesTimeout;
    const std::chrono::milliseconds itemTimeout = transactionTimeout;
    // Each POST carries a single call, so the constant id is enough to pair it with its answer.
    // The timeout is a parameter because the listing and the single transactions have their own
    // limits.
    auto call = [http, endpoint](QString method, QJsonArray params, std::chrono::milliseconds timeout) {
        HttpRequest request;
        request.method = "POST";
        request.url = endpoint;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                 {QStringLiteral("id"), 1},
                                                 {QStringLiteral("method"), method},
                                                 {QStringLiteral("params"), params}})
                           .toJson(QJsonDocument::Compact);
        request.timeout = timeout;
        request.maxBodySize = maxAnswerBytes;
        return http->send(std::move(request));
    };
    // Checks only that the body is a JSON object. A JSON-RPC error sent with status 200 passes and
    // simply has no "result": the listing then reads as empty, and a transaction is skipped.
    auto answerOf = [](const HttpResponse& response) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) throw ScanAborted("malformed answer");
        return document.object();
    };

    QList<WhaleActivity> found;
    try {
        // The node is asked for at most 20 signatures and the loop below stops at
        // `scannedSignatures`, so the smaller number decides how many are fetched.
        auto listing = call(QStringLiteral("getSignaturesForAddress"),
                            QJsonArray{QString::fromLatin1(stakeProgram), QJsonObject{{QStringLiteral("limit"), 20}}},
                            listTimeout);
        const HttpResponse listed = co_await std::move(listing);
        if (!listed.answered()) throw ScanAborted("no answer");
        if (listed.status != 200) co_return QList<WhaleActivity>{};
        const QJsonArray signatures = listOr(answerOf(listed), QStringLiteral("result"));

        for (qsizetype n = 0; n < signatures.size() && n < scannedSignatures; ++n) {
            const QJsonObject entry = objectOf(signatures.at(n));
            const QJsonValue signatureValue = entry.value(QStringLiteral("signature"));
            // A missing or null signature reads as an empty string and the scan goes on; any other
            // type that is not a string aborts it.
            if (!signatureValue.isUndefined() && !signatureValue.isNull() && !signatureValue.isString())
                throw ScanAborted("signature");
            const QString signature = signatureValue.toString();
            const QJsonValue blockTimeValue = entry.value(QStringLiteral("blockTime"));
            if (!blockTimeValue.isUndefined() && !blockTimeValue.isNull() && !blockTimeValue.isDouble())
                throw ScanAborted("blockTime");
            // A missing or null time becomes 0, so such an entry carries the epoch as its
            // timestamp.
            const double blockSeconds = blockTimeValue.toDouble(0);
            // A time the date cannot hold (or a cast from it could not) is no block time.
            if (!(blockSeconds >= 0 && blockSeconds <= kLatestBlockTime)) throw ScanAborted("blockTime");
            const auto blockTime = static_cast<qint64>(blockSeconds);

            // The version option matters: without it the node answers versioned transactions with
            // an error, and they would be passed over here. Each request is awaited before the
            // next one starts, so the waiting times add up.
            auto fetching = call(QStringLiteral("getTransaction"),
                                 QJsonArray{signature, QJsonObject{{QStringLiteral("encoding"), QStringLiteral("json")},
                                                                   {QStringLiteral("maxSupportedTransactionVersion"), 0}}},
                                 itemTimeout);
            const HttpResponse fetched = co_await std::move(fetching);
            // No answer at all aborts the scan and drops earlier finds, while a status other than
            // 200 costs just this one transaction.
            if (!fetched.answered()) throw ScanAborted("no answer");
            if (fetched.status != 200) continue;
            const QJsonObject answer = answerOf(fetched);
            const QJsonValue resultValue = answer.value(QStringLiteral("result"));
            // A transaction the node no longer has comes back as null: nothing to value.
            if (resultValue.isUndefined() || resultValue.isNull()) continue;
            const QJsonObject result = objectOf(resultValue);
            const QJsonValue metaValue = result.value(QStringLiteral("meta"));
            if (metaValue.isUndefined() || metaValue.isNull()) continue;
            const QJsonObject meta = objectOf(metaValue);
            const QJsonArray pre = listOr(meta, QStringLiteral("preBalances"));
            const QJsonArray post = listOr(meta, QStringLiteral("postBalances"));
            if (pre.isEmpty() || post.isEmpty()) continue;

            double largest = 0;
            qsizetype sender = 0;
            qsizetype receiver = 0;
            // The two lists are parallel, one balance per account, and only indexes present in
            // both are compared. Balances are in lamports, a billion to one SOL: from 5000000000
            // to 2000000000 is a change of 3.
            for (qsizetype i = 0; i < pre.size() && i < post.size(); ++i) {
                const double before = numberAt(pre, i);
                const double after = numberAt(post, i);
                const double change = std::abs(after - before) / 1'000'000'000.0;
                // An equal change does not replace the one found before, and an unchanged balance
                // never passes, as `largest` starts at 0.
                if (!(change > largest)) continue;
                largest = change;
                if (after > before) {
                    receiver = i;
                } else {
                    sender = i;
                }
            }
            // The same price applies to every transaction, whatever its block time: a change of 3
            // at a price of 150 is worth 450. A value exactly at the minimum is kept.
            const double value = largest * solPriceUsd;
            if (value < minimumValueUsd) continue;

            QJsonArray keys;
            const QJsonValue transactionValue = result.value(QStringLiteral("transaction"));
            // Without a message the keys stay empty and the activity is still reported, with empty
            // addresses. Account keys that are present but not a list abort the scan.
            if (transactionValue.isObject()) {
                const QJsonValue message = transactionValue.toObject().value(QStringLiteral("message"));
                if (message.isObject()) keys = listOr(message.toObject(), QStringLiteral("accountKeys"));
            }
            // The bounds check is needed because versioned transactions can load accounts from
            // lookup tables: those have balances but are missing from "accountKeys". Their address
            // reads as empty.
            auto keyAt = [&keys](qsizetype index) { return index < keys.size() ? keys.at(index).toString() : QString(); };

            WhaleActivity activity;
            activity.hash = signature;
            activity.from = keyAt(sender);
            activity.to = keyAt(receiver);
            activity.valueUsd = value;
            activity.symbol = QStringLiteral("SOL");
            activity.chain = QStringLiteral("solana");
            activity.timestamp = QDateTime::fromSecsSinceEpoch(blockTime).toLocalTime();
            activity.isWatched = false;
            found.append(std::move(activity));
        }
    } catch (...) {
        // Covers exceptions from the HTTP client as well as `ScanAborted`, so a scan gives no
        // partial list.
        co_return QList<WhaleActivity>{};
    }
    co_return found;
}

QCoro::Task<QList<WhaleActivity>> WhaleTrackerService::getRecentWhaleActivity(double) const
{
    co_return QList<WhaleActivity>{};
}

// Reads without the lock: it is a single step with no suspension and writes nothing back.
QCoro::Task<QList<WatchedWallet>> WhaleTrackerService::getWatchedWallets() const { co_return readStored().readable; }

// Both texts are taken by value, since the caller's strings may be gone by the time the lock is
// free. An address already on the list leaves everything as it was, including the old label and
// date, and nothing is written.
QCoro::Task<void> WhaleTrackerService::addWatchedAddress(QString address, QString label)
{
    auto locking = writer().lock();
    const auto guard = co_await std::move(locking);
    // Read only once the lock is held, so the duplicate check sees what an earlier waiting call
    // has added.
    const StoredWallets stored = readStored();
    const QString wanted = normalised(address);
    for (const WatchedWallet& wallet : stored.readable) {
        if (wallet.address.toLower() == wanted) co_return;
    }
    QList<WatchedWallet> wallets = stored.readable;
    wallets.append(WatchedWallet{address.trimmed(), label.trimmed(), Clock::instance().now().toLocalTime()});
    persist(stored, wallets);
}

// Drops every entry that matches, ignoring case, and keeps the order of the rest. An unknown
// address is no error; the same wallets are written back.
QCoro::Task<void> WhaleTrackerService::removeWatchedAddress(QString address)
{
    auto locking = writer().lock();
    const auto guard = co_await std::move(locking);
    const StoredWallets stored = readStored();
    const QString unwanted = normalised(address);
    QList<WatchedWallet> wallets;
    for (const WatchedWallet& wallet : stored.readable) {
        if (wallet.address.toLower() != unwanted) wallets.append(wallet);
    }
    persist(stored, wallets);
}

QCoro::Task<QList<WhaleActivity>> WhaleTrackerService::getWatchedWalletActivity() const
{
    // Without an explorer key every watched address answers nothing, so nothing is asked.
    co_return QList<WhaleActivity>{};
}

} // namespace corvane
