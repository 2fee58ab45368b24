/*
 * Fetches an address's transaction history from online explorers and keeps a separate local
 * transaction list in the preferences store. A fetch reads the stored keys, tries the Etherscan
 * endpoint where chain and keys allow, and on failure turns to Alchemy or, where that is not
 * available, to Etherscan once more. Rows from either source become TransactionModel records, are
 * deduplicated through transactionIdentityKey and sorted newest first. Error text has keys removed
 * and its length limited before it leaves a fetch. Local saves and updates hold one shared lock
 * from reading the old text to writing the new one; loading takes no lock.
 */
#include "core/transaction_service.h"

#include "core/config/api_key_repository.h"
#include "models/json_fields.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"
#include "utils/big_int.h"
#include "utils/decimal_amount.h"
#include "utils/iso_date_time.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <vector>

namespace corvane {

const QString TransactionService::kLocalTransactionsKey = QStringLiteral("wallet.local_transactions");
const QString TransactionService::kUnreadableLocalTransactionsKey = QStringLiteral("wallet.local_transactions.unreadable");

// fetchExplorerTransactions does not ask the Etherscan endpoint about a chain missing from this
// list, even when a key is stored; such a chain can still be served by Alchemy.
const QList<qint64>& TransactionService::etherscanChainIds()
{
    static const QList<qint64> ids{1,     56,   137,   42161, 10,   8453,   59144, 534352, 81457, 324, 1101, 100,
                                   250,   43114, 42220, 8217,  25,   1284,   1088,  5000,   34443, 204, 146,  2222};
    return ids;
}

namespace {

const QString kRequestFailed = QStringLiteral("Explorer request failed");
const QString kRequestTimedOut = QStringLiteral("Explorer request timed out");
// A hundred rows of an explorer are far below this; a larger answer is not history.
constexpr qsizetype kMaxExplorerBodySize = qsizetype(4) << 20;
// An explorer's own error text is shown to the user; nothing longer is a message.
constexpr qsizetype kMaxExplorerMessageLength = 300;
// The order is significant: fetchFromEtherscan pairs the outcome at each position with the mapper
// at the same position, so both arrays must change together.
const std::array<const char*, 3> kEtherscanActions{"txlist", "tokentx", "txlistinternal"};

// ---- small readers ----

QString fieldText(const QJsonObject& row, const char* key)
{
    // A member that yields no text becomes an empty string, so the mappers test isEmpty() and need
    // no optional.
    return jsonfields::textFormUnlessNull(row.value(QLatin1String(key))).value_or(QString()).trimmed();
}

std::optional<qint64> fieldInteger(const QJsonObject& row, const char* key)
{
    return jsonfields::parseWholeNumber(fieldText(row, key));
}

std::optional<BigInt> fieldBigInt(const QJsonObject& row, const char* key)
{
    return jsonfields::parseUnsignedBigInt(fieldText(row, key));
}

// The range is checked in 64 bits before narrowing. A value outside 0 to kMaxAmountDecimals gives
// none, which lets the callers fall back to a default instead of scaling by a senseless power.
std::optional<int> asDecimals(std::optional<qint64> value)
{
    if (!value || *value < 0 || *value > kMaxAmountDecimals) return std::nullopt;
    return static_cast<int>(*value);
}

// Matching ignores case and outer spaces, so " btc " gives 8; an unknown or empty symbol gives 18.
// mapTokenRow also uses it to supply decimals for a token row that has none.
int nativeDecimals(const QString& symbol)
{
    const QString upper = symbol.trimmed().toUpper();
    if (upper == QLatin1String("BTC")) return 8;
    if (upper == QLatin1String("SOL") || upper == QLatin1String("SUI")) return 9;
    if (upper == QLatin1String("TRX") || upper == QLatin1String("USDC") || upper == QLatin1String("USDT")) return 6;
    return 18;
}

// The argument must already be lower case, as the phrases are. A phrase may stand anywhere in the
// text, so "no transactions found for this address" matches as well. Empty text does not count as
// "no data".
bool isExplorerNoDataMessage(const QString& lower)
{
    static const std::array<const char*, 7> phrases{
        "no transactions found",         "no records found",           "no internal transactions found",
        "no token transfers found",      "no erc20 token transfers found", "no bep-20 token transfers found",
        "no bep20 token transfers found",
    };
    if (lower.isEmpty()) return false;
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const char* phrase) { return lower.contains(QLatin1String(phrase)); });
}

// The dots come on top of the limit, so a shortened text has 303 characters. Apply this after
// withoutKeys: cutting first could split a key, and the remaining piece would no longer match the
// replacement.
QString boundedMessage(QString text)
{
    if (text.size() > kMaxExplorerMessageLength) text = text.left(kMaxExplorerMessageLength) + QStringLiteral("...");
    return text;
}

// Keys are secrets: an explorer that echoes one in its error text must not pass it on.
QString withoutKeys(QString text, const QStringList& keys)
{
    for (const QString& key : keys) {
        // Replacing an empty string would insert the marker around every character of the text.
        if (key.isEmpty()) continue;
        text.replace(key, QStringLiteral("[REDACTED]"));
        // A key can also be echoed in its URL form: "a+b" appears there as "a%2Bb", which the
        // plain replacement above does not find.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
        if (encoded != key) text.replace(encoded, QStringLiteral("[REDACTED]"));
    }
    return text;
}

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl withPath(QUrl base, const QString& path)
{
    // Trailing slashes are dropped so that joining gives no double slash: a base path of "/x/" and
    // the path "/v2/api" make "/x/v2/api".
    QString prefix = base.path(QUrl::FullyEncoded);
    while (prefix.endsWith(u'/')) prefix.chop(1);
    // The path is already percent-encoded. The default mode of setPath expects decoded text and
    // would turn each "%" of an encoded key into "%25".
    base.setPath(prefix + path, QUrl::StrictMode);
    return base;
}

// A record without a timestamp counts as 0 and goes to the end. The sort is stable, so records of
// the same second keep the order in which they were appended.
void sortNewestFirst(QList<TransactionModel>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const TransactionModel& a, const TransactionModel& b) {
        return a.timestamp.value_or(0) > b.timestamp.value_or(0);
    });
}

bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// ---- Etherscan rows ----

struct RowContext {
    QString owner;  // trimmed, lower case
    qint64 chainId = 0;
    // Also stands in for a token row's missing symbol.
    QString nativeSymbol;
};

// The fee is set only when both factors could be read, so an unknown fee stays unset instead of
// showing as zero. With 21000 gas at 50000000000 wei it is 1050000000000000 wei.
void applyGas(TransactionModel& tx, const QJsonObject& row)
{
    tx.gasUsed = fieldBigInt(row, "gasUsed");
    tx.gasPriceWei = fieldBigInt(row, "gasPrice");
    if (tx.gasUsed && tx.gasPriceWei) tx.gasFeeWei = *tx.gasUsed * *tx.gasPriceWei;
}

// Failure signs are tested first, so a row with isError "1" is failed even if its receipt status
// is "1". A row without a receipt status but with a readable block number is confirmed; with
// neither it is pending.
QString statusRuleA(const QJsonObject& row)
{
    const QString receipt = fieldText(row, "txreceipt_status");
    if (fieldText(row, "isError") == QLatin1String("1") || receipt == QLatin1String("0")) return QStringLiteral("failed");
    if (receipt == QLatin1String("1") || fieldInteger(row, "blockNumber")) return QStringLiteral("confirmed");
    return QStringLiteral("pending");
}

// Fills what the three row kinds share. An unreadable value becomes 0, while an unreadable
// timestamp or block number stays unset. The hash may be empty here; each mapper rejects such a
// record itself.
TransactionModel baseRecord(const QJsonObject& row, const RowContext& context)
{
    TransactionModel tx;
    tx.hash = fieldText(row, "hash");
    tx.from = fieldText(row, "from");
    tx.to = fieldText(row, "to");
    tx.valueWei = fieldBigInt(row, "value").value_or(BigInt(0));
    tx.timestamp = fieldInteger(row, "timeStamp");
    tx.blockNumber = fieldInteger(row, "blockNumber");
    tx.chainId = context.chainId;
    tx.isDropped = false;
    return tx;
}

std::optional<TransactionModel> mapNativeRow(const QJsonObject& row, const RowContext& context)
{
    TransactionModel tx = baseRecord(row, context);
    if (tx.hash.isEmpty()) return std::nullopt;
    // Both sides are lower case, so checksum capitals in the row do not matter. A transfer from
    // the owner to the owner counts as incoming.
    tx.isIncoming = tx.to.toLower() == context.owner;
    tx.status = statusRuleA(row);
    // Derived from the status text so that the two fields cannot disagree.
    tx.isPending = tx.status == QLatin1String("pending");
    tx.symbol = context.nativeSymbol;
    tx.tokenDecimals = nativeDecimals(context.nativeSymbol);
    tx.transferType = QStringLiteral("native");
    applyGas(tx, row);
    tx.nonce = fieldInteger(row, "nonce");
    return tx;
}

std::optional<TransactionModel> mapTokenRow(const QJsonObject& row, const RowContext& context)
{
    TransactionModel tx = baseRecord(row, context);
    if (tx.hash.isEmpty()) return std::nullopt;
    tx.isIncoming = tx.to.toLower() == context.owner;
    tx.status = statusRuleA(row);
    tx.isPending = tx.status == QLatin1String("pending");
    const QString tokenSymbol = fieldText(row, "tokenSymbol");
    tx.symbol = tokenSymbol.isEmpty() ? context.nativeSymbol : tokenSymbol;
    // This may store an empty text; isBlank treats that like no address, so such a record is
    // identified by its hash alone.
    tx.tokenAddress = fieldText(row, "contractAddress");
    const bool hasSymbol = row.contains(QLatin1String("tokenSymbol")) && !row.value(QLatin1String("tokenSymbol")).isNull();
    // The row's own decimals win; otherwise they are inferred from a symbol. A missing
    // tokenDecimal with the symbol "USDT" gives 6. A missing or null symbol uses the native one,
    // while a symbol present but empty gives 18.
    tx.tokenDecimals = asDecimals(fieldInteger(row, "tokenDecimal"))
                           .value_or(nativeDecimals(hasSymbol ? tokenSymbol : context.nativeSymbol));
    tx.transferType = QStringLiteral("token");
    applyGas(tx, row);
    tx.nonce = fieldInteger(row, "nonce");
    return tx;
}

std::optional<TransactionModel> mapInternalRow(const QJsonObject& row, const RowContext& context)
{
    TransactionModel tx = baseRecord(row, context);
    // baseRecord turns an unreadable value into 0, so this drops those rows along with internal
    // calls that moved nothing.
    if (tx.hash.isEmpty() || tx.valueWei <= 0) return std::nullopt;
    // A contract creation has no recipient, so the created contract takes that place. This must
    // come before the direction is worked out from tx.to.
    if (tx.to.isEmpty()) tx.to = fieldText(row, "contractAddress");
    tx.isIncoming = tx.to.toLower() == context.owner;
    // Unlike statusRuleA, this does not consult a receipt status: the error flag decides first,
    // then the presence of a block number.
    if (fieldText(row, "isError") == QLatin1String("1")) {
        tx.status = QStringLiteral("failed");
    } else if (!tx.blockNumber) {
        tx.status = QStringLiteral("pending");
    } else {
        tx.status = QStringLiteral("confirmed");
    }
    tx.isPending = tx.status == QLatin1String("pending");
    tx.symbol = context.nativeSymbol;
    tx.tokenDecimals = nativeDecimals(context.nativeSymbol);
    tx.transferType = QStringLiteral("internal");
    const QString traceId = fieldText(row, "traceId");
    // One transaction can contain several internal transfers; the trace id tells them apart in
    // transactionIdentityKey. Left unset, the key is built from sender, recipient and value.
    if (!traceId.isEmpty()) tx.traceId = traceId;
    applyGas(tx, row);
    return tx;
}

// A contract call that moved tokens shows up once more as a zero-value native call from the
// owner; the token record says what happened.
QList<TransactionModel> pruneRedundantNativeContractCalls(QList<TransactionModel> records)
{
    // The hashes are gathered in a first pass because a token record may stand after the native
    // call it explains.
    QSet<QString> tokenHashes;
    for (const TransactionModel& tx : records) {
        if (!isBlank(tx.tokenAddress)) tokenHashes.insert(tx.hash.toLower());
    }
    if (tokenHashes.isEmpty()) return records;
    // Each condition protects real history: a call that also sent 1 wei stays, as does an incoming
    // record or one whose hash has no token record. Internal records stay too, since their mapper
    // admits only positive values.
    records.removeIf([&](const TransactionModel& tx) {
        return isBlank(tx.tokenAddress) && tx.valueWei == 0 && !tx.isIncoming && tokenHashes.contains(tx.hash.toLower());
    });
    return records;
}

// ---- Etherscan requests ----

struct ExplorerRequest {
    QUrl endpoint;
    std::chrono::milliseconds timeout{15000};
    qint64 chainId = 0;
    QString address;  // as the caller gave it
    QString key;      // trimmed; empty sends no "apikey"
};

// Fetches the newest 100 rows of one action; older history is not requested. Parameters are taken
// by value because the coroutine outlives the expression that starts it. Expected failures leave
// as exceptions, which safeFetch collects.
QCoro::Task<QList<QJsonObject>> fetchV2Items(ExplorerRequest request, QString action)
{
    // The action, address and key are percent-encoded one by one, so a "&" inside a value becomes
    // "%26" and cannot begin another parameter. Strict mode below takes the finished text as it
    // stands.
    QString query = QStringLiteral("chainid=") + QString::number(request.chainId) +
                    QStringLiteral("&module=account&action=") + encoded(action) + QStringLiteral("&address=") +
                    encoded(request.address) + QStringLiteral("&page=1&offset=100&sort=desc");
    if (!request.key.isEmpty()) query += QStringLiteral("&apikey=") + encoded(request.key);
    QUrl url = withPath(request.endpoint, QStringLiteral("/v2/api"));
    url.setQuery(query, QUrl::StrictMode);

    HttpRequest http;
    http.url = url;
    http.timeout = request.timeout;
    http.maxBodySize = kMaxExplorerBodySize;
    const HttpResponse response = co_await HttpClient::instance().send(std::move(http));
    // The transport's own text names the URL, and with it the key: none of it is passed on.
    if (response.failure == HttpFailure::timeout) throw TimeoutException(kRequestTimedOut);
    if (response.failure != HttpFailure::none) throw SocketException(kRequestFailed);
    if (response.status == 200) {
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        // An answer that is not a JSON object counts as no rows, not as a failure.
        if (!document.isObject()) co_return QList<QJsonObject>{};
        try {
            co_return TransactionService::extractExplorerResultItems(document.object());
        } catch (const ExplorerFetchException& error) {
            // The key is removed before the text is shortened, for the reason given at
            // boundedMessage.
            throw ExplorerFetchException(boundedMessage(withoutKeys(error.message(), {request.key})));
        }
    }
    // Rate limiting, refusal and server errors must count as failures so that the caller can try
    // another source. Other statuses, such as 404, give an empty result.
    if (response.status == 429 || response.status == 403 || response.status >= 500) {
        throw ExplorerFetchException(QStringLiteral("HTTP ") + QString::number(response.status));
    }
    co_return QList<QJsonObject>{};
}

struct ActionOutcome {
    // Filled only when the fetch succeeded; when error is set, this list is empty.
    QList<QJsonObject> rows;
    std::exception_ptr error;
};

// Turns an exception into a value. Without this, the first failed action would end the loops in
// fetchFromEtherscan and the rows of the other actions would be lost.
QCoro::Task<ActionOutcome> safeFetch(ExplorerRequest request, QString action)
{
    ActionOutcome outcome;
    try {
        auto fetching = fetchV2Items(std::move(request), std::move(action));
        QList<QJsonObject> rows = co_await std::move(fetching);
        outcome.rows = std::move(rows);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// A time-out wins wherever it stands: for "HTTP 429", success and time-out the result is the
// time-out text. Otherwise the first non-blank explorer message is used, then the general text.
// Rethrowing is how the stored exception's type is recovered.
QString failureMessage(const std::vector<ActionOutcome>& outcomes)
{
    std::optional<QString> firstExplorerMessage;
    for (const ActionOutcome& outcome : outcomes) {
        if (!outcome.error) continue;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const TimeoutException&) {
            return kRequestTimedOut;
        } catch (const ExplorerFetchException& error) {
            if (!firstExplorerMessage && !error.message().trimmed().isEmpty()) firstExplorerMessage = error.message();
        } catch (...) {
        }
    }
    return firstExplorerMessage.value_or(kRequestFailed);
}

QCoro::Task<QList<TransactionModel>> fetchFromEtherscan(ExplorerRequest base, RowContext context, QString chainKey,
                                                        QString etherscanKey)
{
    // The chain's own key has priority. A caller that passes a blank chain key thereby selects the
    // Etherscan key, which is how the second attempt works.
    base.key = chainKey.trimmed().isEmpty() ? etherscanKey.trimmed() : chainKey.trimmed();
    std::vector<ActionOutcome> outcomes;
    outcomes.reserve(kEtherscanActions.size());
    if (!base.key.isEmpty()) {
        // Keyed requests run together; the explorer's rate limit allows it.
        std::vector<QCoro::Task<ActionOutcome>> running;
        running.reserve(kEtherscanActions.size());
        // A QCoro task starts running when it is created, so the requests overlap although they
        // are awaited one after another. Awaiting them in this order keeps the outcomes aligned
        // with the actions.
        for (const char* action : kEtherscanActions) running.push_back(safeFetch(base, QLatin1String(action)));
        for (auto& task : running) {
            ActionOutcome outcome = co_await std::move(task);
            outcomes.push_back(std::move(outcome));
        }
    } else {
        // With both keys blank the requests go one at a time. The second attempt of
        // fetchExplorerTransactions gets here when only a chain key is stored.
        for (const char* action : kEtherscanActions) {
            auto fetching = safeFetch(base, QLatin1String(action));
            ActionOutcome outcome = co_await std::move(fetching);
            outcomes.push_back(std::move(outcome));
        }
    }

    using Mapper = std::optional<TransactionModel> (*)(const QJsonObject&, const RowContext&);
    // Same order as kEtherscanActions: plain transactions, token transfers, internal transfers.
    const std::array<Mapper, 3> mappers{mapNativeRow, mapTokenRow, mapInternalRow};
    QList<TransactionModel> records;
    // Maps an identity key to a position in records. The positions hold because records is only
    // appended to or overwritten until the loops end; sorting comes afterwards.
    QHash<QString, qsizetype> indexByKey;
    bool anyRows = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Raw rows are counted before mapping. An answer whose rows are rejected by the mapper is
        // still an answer, and must not be reported as a failure below.
        anyRows = anyRows || !outcomes[i].rows.isEmpty();
        for (const QJsonObject& row : outcomes[i].rows) {
            std::optional<TransactionModel> record = mappers[i](row, context);
            if (!record) continue;
            const QString key = transactionIdentityKey(*record);
            const auto existing = indexByKey.constFind(key);
            if (existing != indexByKey.constEnd()) {
                // The later duplicate replaces the earlier one and keeps its position.
                records[*existing] = std::move(*record);
            } else {
                indexByKey.insert(key, records.size());
                records.append(std::move(*record));
            }
        }
    }
    sortNewestFirst(records);
    QList<TransactionModel> pruned = pruneRedundantNativeContractCalls(std::move(records));
    const bool anyError = std::any_of(outcomes.begin(), outcomes.end(), [](const ActionOutcome& o) { return bool(o.error); });
    // Partial failure is tolerated: rows from one action are returned even if the other two
    // failed. If one action failed and the others found nothing, this throws, because an empty
    // list would claim that there is no history.
    if (pruned.isEmpty() && !anyRows && anyError) throw ExplorerFetchException(failureMessage(outcomes));
    co_return pruned;
}

// ---- Alchemy ----

std::optional<qint64> integerOfHexOrDecimal(const QString& text)
{
    // "0x12" gives 18 and "12" gives 12. A hex number above the qint64 maximum gives none, checked
    // before the cast so that it cannot wrap.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const std::optional<BigInt> value = parseBigIntHex(text);
        if (!value || *value > std::numeric_limits<qint64>::max()) return std::nullopt;
        return static_cast<qint64>(*value);
    }
    return jsonfields::parseWholeNumber(text);
}

// `value` × 10^decimals, rounded to the nearest integer, computed from the number's shortest
// decimal text: through a double, 1.1 × 10^18 would come out as 1100000000000000128.
std::optional<BigInt> scaledAmount(double value, int decimals)
{
    // The number is split into whole digits and a power of ten. For 1.1 with 18 decimals, the text
    // "1.1" becomes digits "11" and exponent -1; the shift is 17, and 11 × 10^17 is exactly
    // 1100000000000000000.
    const QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    const qsizetype e = text.indexOf(u'e');
    QString digits = e < 0 ? text : text.left(e);
    int exponent = e < 0 ? 0 : text.mid(e + 1).toInt();
    const qsizetype point = digits.indexOf(u'.');
    if (point >= 0) {
        exponent -= static_cast<int>(digits.size() - point - 1);
        digits.remove(point, 1);
    }
    const std::optional<BigInt> mantissa = parseBigIntDecimal(digits);
    if (!mantissa || *mantissa < 0) return std::nullopt;
    const int shift = exponent + decimals;
    if (shift >= 0) {
        // The length of the result is checked before the power is computed, so an extreme exponent
        // cannot demand a huge number.
        if (digits.size() + shift > kMaxDecimalDigits) return std::nullopt;
        return *mantissa * pow10(shift);
    }
    // The mantissa is then less than a hundredth of the divisor and would round to 0 anyway;
    // returning early avoids computing a large power.
    if (-shift > digits.size() + 1) return BigInt(0);
    const BigInt divisor = pow10(-shift);
    BigInt quotient = *mantissa / divisor;
    // Rounds half up without fractions. 0.0000015 with 6 decimals has digits 15 and shift -1:
    // quotient 1, remainder 5, and 5 × 2 reaches 10, so the result is 2.
    if ((*mantissa % divisor) * 2 >= divisor) ++quotient;
    return quotient;
}

std::optional<TransactionModel> mapAlchemyTransfer(const QJsonObject& row, const RowContext& context)
{
    TransactionModel tx;
    tx.hash = fieldText(row, "hash");
    if (tx.hash.isEmpty()) return std::nullopt;
    tx.from = fieldText(row, "from");
    tx.to = fieldText(row, "to");
    tx.isIncoming = tx.to.toLower() == context.owner;

    const QJsonObject metadata = row.value(QLatin1String("metadata")).toObject();
    const QString blockTimestamp = fieldText(metadata, "blockTimestamp");
    if (!blockTimestamp.isEmpty()) {
        // Stored in seconds, as explorer rows give it. Text that cannot be parsed leaves the
        // timestamp unset, which sorts the record to the end.
        if (const auto moment = parseIso8601DateTime(blockTimestamp)) tx.timestamp = moment->toSecsSinceEpoch();
    }

    const QJsonObject rawContract = row.value(QLatin1String("rawContract")).toObject();
    const QString contractAddress = fieldText(rawContract, "address");
    const QString category = row.contains(QLatin1String("category")) ? fieldText(row, "category") : QStringLiteral("external");
    // Either sign is enough: the erc20 category, or a contract address under another category. A
    // row without a category is read as "external" above.
    const bool isToken = category == QLatin1String("erc20") || !contractAddress.isEmpty();

    const QString decimalText = fieldText(rawContract, "decimal");
    // "0x6" gives 6; missing or out-of-range decimals give 18. For a native transfer the next line
    // replaces this with the decimals of the chain's symbol.
    int decimals = asDecimals(integerOfHexOrDecimal(decimalText)).value_or(18);
    if (!isToken) decimals = nativeDecimals(context.nativeSymbol);

    const QString rawValue = fieldText(rawContract, "value");
    BigInt amount = 0;
    // The raw contract value is preferred because it is an exact integer in the smallest unit. A
    // bare "0x" has no digits and leaves the amount at 0.
    if (rawValue.startsWith(QLatin1String("0x")) && rawValue.size() > 2) {
        amount = parseBigIntHex(rawValue).value_or(BigInt(0));
    }
    const QJsonValue value = row.value(QLatin1String("value"));
    // The fallback is a JSON number in whole units, used when the raw value was missing,
    // unreadable or zero. For a token with 6 decimals, 2.5 becomes 2500000.
    if (amount == 0 && value.isDouble() && value.toDouble() > 0) {
        amount = scaledAmount(value.toDouble(), isToken ? decimals : 18).value_or(BigInt(0));
    }
    tx.valueWei = amount;
    tx.blockNumber = integerOfHexOrDecimal(fieldText(row, "blockNum"));

    const QString asset = fieldText(row, "asset");
    tx.symbol = asset.isEmpty() ? context.nativeSymbol : asset;
    if (isToken) tx.tokenAddress = contractAddress;
    tx.tokenDecimals = decimals;
    tx.transferType = isToken ? QStringLiteral("token") : QStringLiteral("native");
    // The status is fixed because no status field is read from these rows.
    tx.status = QStringLiteral("confirmed");
    tx.isPending = false;
    tx.isDropped = false;
    tx.chainId = context.chainId;
    return tx;
}

// One direction of transfers; every expected failure (status, error member, time-out,
// transport) gives no rows, so the other direction still counts.
QCoro::Task<QList<QJsonObject>> fetchAlchemyDirection(QUrl url, std::chrono::milliseconds timeout, QString filterKey,
                                                      QString address)
{
    // Requests up to 0xc8, that is 200, transfers in this direction, newest first. Zero-value
    // transfers are excluded at the source, so this path does without the pruning of redundant
    // native calls.
    const QJsonObject params{
        {QStringLiteral("fromBlock"), QStringLiteral("0x0")},
        {QStringLiteral("toBlock"), QStringLiteral("latest")},
        {filterKey, address},
        {QStringLiteral("category"),
         QJsonArray{QStringLiteral("external"), QStringLiteral("internal"), QStringLiteral("erc20")}},
        {QStringLiteral("withMetadata"), true},
        {QStringLiteral("excludeZeroValue"), true},
        {QStringLiteral("maxCount"), QStringLiteral("0xc8")},
        {QStringLiteral("order"), QStringLiteral("desc")},
    };
    const QJsonObject body{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("alchemy_getAssetTransfers")},
        {QStringLiteral("params"), QJsonArray{params}},
    };
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    request.maxBodySize = kMaxExplorerBodySize;
    const HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    if (!response.answered() || response.status != 200) co_return QList<QJsonObject>{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) co_return QList<QJsonObject>{};
    const QJsonObject answer = document.object();
    // An error member decides even if a result is present beside it.
    if (answer.contains(QLatin1String("error"))) co_return QList<QJsonObject>{};
    const QJsonValue result = answer.value(QLatin1String("result"));
    if (!result.isObject()) co_return QList<QJsonObject>{};
    const QJsonValue transfers = result.toObject().value(QLatin1String("transfers"));
    if (!transfers.isArray()) co_return QList<QJsonObject>{};
    QList<QJsonObject> rows;
    const QJsonArray array = transfers.toArray();
    for (const QJsonValue& element : array) {
        if (element.isObject()) rows.append(element.toObject());
    }
    co_return rows;
}

QCoro::Task<QList<TransactionModel>> fetchFromAlchemy(QUrl endpoint, std::chrono::milliseconds timeout,
                                                      RowContext context, QString address, QString key)
{
    // The key is part of the path here, not of the query, so it is encoded before joining: a "/"
    // in it would otherwise add a path segment.
    const QUrl url = withPath(endpoint, QStringLiteral("/v2/") + encoded(key));
    // Both directions are started before either is awaited, so the two requests overlap.
    auto incomingTask = fetchAlchemyDirection(url, timeout, QStringLiteral("toAddress"), address);
    auto outgoingTask = fetchAlchemyDirection(url, timeout, QStringLiteral("fromAddress"), address);
    const QList<QJsonObject> incoming = co_await std::move(incomingTask);
    const QList<QJsonObject> outgoing = co_await std::move(outgoingTask);

    QList<TransactionModel> records;
    QSet<QString> seen;
    // Incoming rows go first because here the first record of an identity is kept, whereas
    // fetchFromEtherscan keeps the last.
    for (const QList<QJsonObject>* rows : {&incoming, &outgoing}) {
        for (const QJsonObject& row : *rows) {
            std::optional<TransactionModel> record = mapAlchemyTransfer(row, context);
            if (!record) continue;
            const QString identity = transactionIdentityKey(*record);
            if (seen.contains(identity)) continue;  // a self-transfer stays as the incoming one
            seen.insert(identity);
            records.append(std::move(*record));
        }
    }
    sortNewestFirst(records);
    co_return records;
}

QString safeErrorText(std::exception_ptr error, const QStringList& keys)
{
    return boundedMessage(withoutKeys(errorTextForm(error), keys));
}

// ---- the local list ----

struct DecodedLocalList {
    QList<TransactionModel> records;
    bool lossy = false;  // the text holds something the records lack
};

DecodedLocalList decodeLocalTransactions(const QString& raw)
{
    DecodedLocalList decoded;
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8());
    // Text that is not a JSON array yields no records and is marked lossy, so the next write sets
    // it aside before replacing it.
    if (!document.isArray()) {
        decoded.lossy = true;
        return decoded;
    }
    const QJsonArray array = document.array();
    decoded.records.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            decoded.lossy = true;
            continue;
        }
        try {
            decoded.records.append(TransactionModel::fromJson(element.toObject()));
        } catch (const std::exception&) {
            // One damaged record loses only itself.
            decoded.lossy = true;
        }
    }
    return decoded;
}

QCoro::Task<DecodedLocalList> decodeOffThread(QString raw)
{
    // Empty text must not reach the decoder: it is not an array, so it would be marked lossy and
    // an empty text would be set aside on the next write.
    if (raw.isEmpty()) co_return DecodedLocalList{};
    // Hundreds of records would stall the screens: decoding runs on a worker.
    QFuture<DecodedLocalList> decoding = QtConcurrent::run([raw = std::move(raw)] { return decodeLocalTransactions(raw); });
    DecodedLocalList decoded = co_await decoding;
    co_return decoded;
}

QString storedLocalText()
{
    return PreferencesStore::instance().getString(TransactionService::kLocalTransactionsKey).value_or(QString());
}

// Callers hold localListWriter(), which keeps the replaced text the one still stored. The old text
// is set aside before the list is written: if that first write throws, the stored list is
// untouched. There is one slot for it, so a later lossy text overwrites an earlier one.
void writeLocalTransactions(const QList<TransactionModel>& transactions, const QString& replaced, bool replacedIsLossy)
{
    auto& prefs = PreferencesStore::instance();
    // The text about to be replaced holds history the decoded list lacks: set it aside first.
    if (replacedIsLossy) prefs.setString(TransactionService::kUnreadableLocalTransactionsKey, replaced);
    QJsonArray array;
    for (const TransactionModel& tx : transactions) array.append(tx.toJson());
    prefs.setString(TransactionService::kLocalTransactionsKey,
                    QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// Every instance writes the one stored list, so every instance shares the one writer.
AsyncMutex& localListWriter()
{
    static AsyncMutex mutex;
    return mutex;
}

} // namespace

// A native record is identified by its hash; a token record also by contract, sender, recipient
// and value; an internal one by its trace id or, lacking that, by sender, recipient and value. A
// transaction that sends one token to two recipients thus gives two token keys beside the native
// one. Addresses and hashes are lower-cased, so spelling does not split a record in two.
QString transactionIdentityKey(const TransactionModel& tx)
{
    const QString hash = tx.hash.toLower();
    const QString tail = tx.from.toLower() + u':' + tx.to.toLower() + u':' + toDecimalString(tx.valueWei);
    // Tested before the token address, so an internal record keeps its own key form even if it
    // carries one.
    if (tx.transferType && tx.transferType->toLower() == QLatin1String("internal")) {
        if (!isBlank(tx.traceId)) return hash + QStringLiteral(":internal:") + tx.traceId->trimmed();
        return hash + QStringLiteral(":internal:") + tail;
    }
    if (!isBlank(tx.tokenAddress)) return hash + u':' + tx.tokenAddress->trimmed().toLower() + u':' + tail;
    return hash;
}

// Tells "nothing found" from a failure, since an explorer can answer either with HTTP 200. The
// first gives an empty list, the second throws ExplorerFetchException with the explorer's text,
// which fetchV2Items then cleans.
QList<QJsonObject> TransactionService::extractExplorerResultItems(const QJsonObject& body)
{
    const QString status = jsonfields::textFormUnlessNull(body.value(QLatin1String("status")))
                               .value_or(QString())
                               .trimmed()
                               .toLower();
    const QString message =
        jsonfields::textFormUnlessNull(body.value(QLatin1String("message"))).value_or(QString()).trimmed();
    const QString lowerMessage = message.toLower();
    const QJsonValue result = body.value(QLatin1String("result"));

    // A text result is a message, not rows. "No records found" gives an empty list; status "0"
    // with message "NOTOK" and result "Max rate limit reached" throws that result text.
    if (result.isString()) {
        const QString text = result.toString().trimmed();
        if (isExplorerNoDataMessage(text.toLower()) || isExplorerNoDataMessage(lowerMessage)) return {};
        if (status != QLatin1String("0") && lowerMessage != QLatin1String("notok") && text.isEmpty()) return {};
        // The result text is preferred as the more specific one, then the message, then the
        // general text.
        throw ExplorerFetchException(!text.isEmpty() ? text : !message.isEmpty() ? message : kRequestFailed);
    }
    // Status "0" alone is not a failure: with an empty array as the result it gives an empty list
    // here. Only status "0" without a result goes on to the message test below.
    if (status != QLatin1String("0") || !jsonfields::isAbsent(result)) {
        if (!result.isArray()) return {};
        QList<QJsonObject> rows;
        const QJsonArray array = result.toArray();
        for (const QJsonValue& element : array) {
            if (element.isObject()) rows.append(element.toObject());
        }
        return rows;
    }
    if (isExplorerNoDataMessage(lowerMessage)) return {};
    throw ExplorerFetchException(message.isEmpty() ? kRequestFailed : message);
}

QCoro::Task<QList<TransactionModel>> TransactionService::fetchExplorerTransactions(QString address,
                                                                                   ChainModel chain) const
{
    // The settings are copied before the first suspension, and no member is read after that, so
    // changing them during a fetch does not affect it.
    const ExplorerEndpoints endpoints = m_endpoints;
    const std::chrono::milliseconds timeout = requestTimeout;
    RowContext context;
    context.owner = address.trimmed().toLower();
    context.chainId = chain.chainId;
    context.nativeSymbol = chain.symbol;

    // Chain ids beyond int are pseudo ids of other families: no explorer key belongs to them.
    const bool fitsInt = chain.chainId >= std::numeric_limits<int>::min() && chain.chainId <= std::numeric_limits<int>::max();
    QString chainKey;
    if (fitsInt) {
        auto reading = ApiKeyRepository::getKeyForChain(static_cast<int>(chain.chainId));
        const QString stored = co_await std::move(reading);
        chainKey = stored.trimmed();
    }
    auto etherscanRead = ApiKeyRepository::getEtherscanKey();
    const QString storedEtherscanKey = co_await std::move(etherscanRead);
    auto alchemyRead = ApiKeyRepository::getAlchemyApiKey();
    const QString storedAlchemyKey = co_await std::move(alchemyRead);
    const QString etherscanKey = storedEtherscanKey.trimmed();
    const QString alchemyKey = storedAlchemyKey.trimmed();
    // Gathered for removal from error texts. Keys that are not set are empty entries, which
    // withoutKeys skips.
    const QStringList keys{chainKey, etherscanKey, alchemyKey};
    const bool hasExplorerKey = !chainKey.isEmpty() || !etherscanKey.isEmpty();
    const bool onEtherscan = etherscanChainIds().contains(chain.chainId) && !endpoints.etherscan.isEmpty();
    const bool onAlchemy = endpoints.alchemy.contains(chain.chainId);

    ExplorerRequest request;
    request.endpoint = endpoints.etherscan;
    request.timeout = timeout;
    request.chainId = chain.chainId;
    request.address = address;

    // A successful answer ends the search even when it is empty; the other sources are for the
    // case where this attempt throws or is not possible.
    if (onEtherscan && hasExplorerKey) {
        try {
            auto fetching = fetchFromEtherscan(request, context, chainKey, etherscanKey);
            QList<TransactionModel> records = co_await std::move(fetching);
            co_return records;
        } catch (...) {
            // The first attempt never surfaces: Alchemy or the retry with the Etherscan key follows.
        }
    }
    // Once Alchemy is asked, its outcome is final and the second Etherscan attempt is not made.
    // Its ordinary request failures arrive as an empty list, not as an exception.
    if (!alchemyKey.isEmpty() && onAlchemy) {
        std::exception_ptr failure;
        try {
            auto fetching = fetchFromAlchemy(endpoints.alchemy.value(chain.chainId), timeout, context, address, alchemyKey);
            QList<TransactionModel> records = co_await std::move(fetching);
            co_return records;
        } catch (...) {
            failure = std::current_exception();
        }
        throw ExplorerFetchException(safeErrorText(failure, keys));
    }
    // With no usable source left, the result is an empty history, not an error.
    if (!onEtherscan || !hasExplorerKey) co_return QList<TransactionModel>{};

    std::exception_ptr failure;
    try {
        // The blank chain key makes this attempt use the Etherscan key, so a rejected chain key
        // does not spoil it. If no Etherscan key is stored, it runs without one.
        auto fetching = fetchFromEtherscan(request, context, QString(), etherscanKey);
        QList<TransactionModel> records = co_await std::move(fetching);
        co_return records;
    } catch (const ExplorerFetchException&) {
        // This message was already cleaned and shortened in fetchV2Items, so it passes unchanged.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    throw ExplorerFetchException(safeErrorText(failure, keys));
}

QCoro::Task<void> TransactionService::saveLocalTransactions(QList<TransactionModel> transactions) const
{
    // The lock comes before the read and is held while the worker decodes. Otherwise another
    // writer could store a list during that suspension, and this call would replace it without
    // having seen it.
    auto waiting = localListWriter().lock();
    auto guard = co_await waiting;
    const QString replaced = storedLocalText();
    auto decoding = decodeOffThread(replaced);
    // The old list is decoded only to learn whether it is lossy; its records are not merged into
    // the new list.
    const DecodedLocalList current = co_await std::move(decoding);
    writeLocalTransactions(transactions, replaced, current.lossy);
}

QCoro::Task<QList<TransactionModel>> TransactionService::loadLocalTransactions() const
{
    // The text is taken in one read, so no lock is needed for a consistent list. A change still in
    // progress is not seen, and damaged records are left out without notice.
    auto decoding = decodeOffThread(storedLocalText());
    DecodedLocalList decoded = co_await std::move(decoding);
    co_return std::move(decoded.records);
}

QCoro::Task<QList<TransactionModel>> TransactionService::updateLocalTransactions(LocalTransactionsChange change) const
{
    auto waiting = localListWriter().lock();
    auto guard = co_await waiting;
    const QString replaced = storedLocalText();
    auto decoding = decodeOffThread(replaced);
    DecodedLocalList current = co_await std::move(decoding);
    // The change runs under the lock on the list just read, so two concurrent updates build on
    // each other. If it throws, nothing is written and the stored text stays as it was.
    QList<TransactionModel> next = change(std::move(current.records));
    writeLocalTransactions(next, replaced, current.lossy);
    co_return next;
}

} // namespace corvane
