/*
 * Loads recent transactions of a Bitcoin, Solana, Sui or Tron address and maps them to the shared
 * TransactionModel. Each fetch builds a cache key and a load closure and hands both to
 * cachedFetch, which answers from the cache or runs the load, drops items without a hash and
 * stores the page. A failed load becomes a page with an error text and is not stored, so the next
 * call tries again. The overloads that take an RPC service for Solana, Sui and Tron wrap it in a
 * source of callbacks and pass that to the source overload. The cache is one process-wide table
 * without a lock, so calls must stay on one thread.
 */
#include "core/non_evm/non_evm_transaction_history_service.h"

#include "core/multichain/chain_family.h"
#include "core/solana/solana_pda.h"
#include "core/tron/tron_address_codec.h"
#include "platform/clock.h"
#include "utils/errors.h"

#include <QHash>
#include <cmath>
#include <exception>

namespace corvane {

namespace {

// The time is a monotonic clock reading, so it can only be compared with later readings of that
// same clock, not shown or saved as a date.
struct CacheEntry {
    qint64 fetchedAtMs = 0;
    NonEvmHistoryPage page;
};

// Built on first use and kept until the process ends, so pages outlive the service object that
// fetched them and are shared by all instances.
QHash<QString, CacheEntry>& cache()
{
    static QHash<QString, CacheEntry> entries;
    return entries;
}

// Gives for example "btc:<address>:<url>:null:<limit>". The endpoint is part of the key, so
// switching to another node never shows a page fetched from the previous one, and a different
// limit is a different page.
QString cacheKey(const char* prefix, const QString& address, const QString& url, int limit)
{
    // "null" stands for the paging cursor, which is never passed.
    return QStringList{QString::fromLatin1(prefix), address, url, QStringLiteral("null"), QString::number(limit)}.join(
        QLatin1Char(':'));
}

// Looks a page up and drops it once it is too old. An age of exactly kCacheTtlMs still counts as
// fresh.
std::optional<NonEvmHistoryPage> getCached(const QString& key)
{
    auto it = cache().find(key);
    if (it == cache().end()) return std::nullopt;
    // Age on the monotonic clock: a wall-clock change must not keep a page forever.
    if (Clock::instance().monotonicMs() - it->fetchedAtMs <= NonEvmTransactionHistoryService::kCacheTtlMs) {
        // The page is returned as a copy, since a later insert or erase in the table can
        // invalidate the iterator and what it points to.
        const NonEvmHistoryPage page = it->page;
        return page;
    }
    cache().erase(it);
    return std::nullopt;
}

// Replaces an older page of the same key and restarts its age.
void putCached(const QString& key, const NonEvmHistoryPage& page)
{
    cache().insert(key, CacheEntry{Clock::instance().monotonicMs(), page});
}

// Rethrows the stored exception to tell its type apart, and so needs a non-null pointer. Something
// thrown that is neither an AppError nor a std::exception still gives a text, so a failed page has
// a reason to show.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The mappers leave the hash empty when the entry's id is missing or not text. Such an item could
// not be identified or looked up, so it is removed before the page is cached.
QList<TransactionModel> withHashes(QList<TransactionModel> items)
{
    items.removeIf([](const TransactionModel& tx) { return tx.hash.isEmpty(); });
    return items;
}

// Runs `load` unless a fresh page is cached; a failure becomes an error page, uncached.
QCoro::Task<NonEvmHistoryPage> cachedFetch(QString key, std::function<QCoro::Task<QList<TransactionModel>>()> load)
{
    // The lookup comes before load is called, so a hit makes no request at all.
    const std::optional<NonEvmHistoryPage> cached = getCached(key);
    if (cached) {
        const NonEvmHistoryPage page = *cached;
        co_return page;
    }
    std::exception_ptr failure;
    try {
        // The closure's captures live in `load`, not in the coroutine it starts. Because `load` is
        // a by-value parameter, it stays in this frame until the awaited task is done; taking it
        // by reference could leave the captures dangling.
        QCoro::Task<QList<TransactionModel>> task = load();
        const QList<TransactionModel> items = co_await std::move(task);
        NonEvmHistoryPage page{withHashes(items), std::nullopt};
        // An empty list is a valid result and is cached like any other page.
        putCached(key, page);
        co_return page;
    } catch (...) {
        // A throw from a mapper inside `load` ends here just as a failed request does: the page
        // then has the error text and no items, not the part mapped so far.
        failure = std::current_exception();
    }
    const NonEvmHistoryPage failed{{}, errorText(failure)};
    co_return failed;
}

// Strict readers: missing or null gives the default, a present value of another kind throws.
QJsonObject objectAt(const QJsonObject& o, const char* key)
{
    // An absent object reads as an empty one, so nested calls such as "status" inside "effects"
    // fall through to their defaults without a check at each level.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isObject()) throw FormatError(QStringLiteral("Invalid %1 in history entry").arg(QLatin1String(key)));
    return v.toObject();
}

QJsonArray arrayAt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isArray()) throw FormatError(QStringLiteral("Invalid %1 in history entry").arg(QLatin1String(key)));
    return v.toArray();
}

std::optional<qint64> numberAt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    // Beyond 2^53 a JSON number is no longer exact, and casting a larger double is undefined.
    constexpr double kExactLimit = 9007199254740992.0;
    // A value that is not a number becomes 0.0 only so that the tests below have something to work
    // on; the isDouble test still rejects it.
    const double d = v.isDouble() ? v.toDouble() : 0.0;
    // The negated comparison also rejects NaN. All tests must pass before the cast: 1700000000 is
    // returned, while 1.5, a number written as text and anything beyond the limit throw.
    if (!v.isDouble() || !(std::abs(d) <= kExactLimit) || d != std::trunc(d))
        throw FormatError(QStringLiteral("Invalid %1 in history entry").arg(QLatin1String(key)));
    return static_cast<qint64>(d);
}

// Sums of outside amounts are checked: enough large outputs overflow a 64-bit total.
qint64 checkedSum(qint64 total, qint64 amount)
{
    qint64 sum = 0;
    // The builtin returns true when the exact sum does not fit, so a total never wraps round to a
    // negative amount.
    if (__builtin_add_overflow(total, amount, &sum))
        throw FormatError(QStringLiteral("Invalid amounts in history entry"));
    return sum;
}

// Unlike the strict readers above, this one gives an empty text for a value of another kind.
// Callers treat empty as unknown.
QString textAt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

BigInt bigAt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble()) return BigInt(static_cast<qint64>(v.toDouble()));
    if (v.isString()) {
        // Amounts written as text keep all their digits, also past 2^53, where a JSON number would
        // be rounded. Text that does not parse counts as 0.
        return parseBigIntDecimal(v.toString()).value_or(BigInt(0));
    }
    return BigInt(0);
}

// The owner and mint of a token account as the transaction's token balances record them.
struct TokenAccountRecord {
    QString owner;
    QString mint;
    // Unset when the balance entry has no numeric value, so the caller can tell unknown from a
    // token with 0 decimals.
    std::optional<int> decimals;
};

// Balance entries name their account by its position in the message's accountKeys, so each
// position is turned into a key and compared with the wanted account. Nothing is returned when no
// entry matches.
std::optional<TokenAccountRecord> tokenAccountRecord(const QJsonObject& result, const QString& tokenAccount)
{
    if (tokenAccount.isEmpty()) return std::nullopt;
    const QJsonArray keys = result.value(QStringLiteral("transaction")).toObject().value(QStringLiteral("message"))
                                .toObject().value(QStringLiteral("accountKeys")).toArray();
    const QJsonObject meta = result.value(QStringLiteral("meta")).toObject();
    // The balances after the transaction are searched first. Those before it still list an account
    // that the transaction closed, which the later list no longer has.
    for (const char* list : {"postTokenBalances", "preTokenBalances"}) {
        for (const QJsonValue& value : meta.value(QLatin1String(list)).toArray()) {
            const QJsonObject balance = value.toObject();
            // A missing position reads as -1 and is skipped below, as is one past the end of the
            // key list.
            const qsizetype index = balance.value(QStringLiteral("accountIndex")).toInt(-1);
            if (index < 0 || index >= keys.size()) continue;
            const QJsonValue key = keys.at(index);
            // jsonParsed lists keys as objects, the plain encodings as texts.
            const QString pubkey = key.isObject() ? key.toObject().value(QStringLiteral("pubkey")).toString() : key.toString();
            if (pubkey != tokenAccount) continue;
            TokenAccountRecord record;
            record.owner = textAt(balance, "owner");
            record.mint = textAt(balance, "mint");
            const QJsonValue d = balance.value(QStringLiteral("uiTokenAmount")).toObject().value(QStringLiteral("decimals"));
            if (d.isDouble()) record.decimals = d.toInt();
            return record;
        }
    }
    return std::nullopt;
}

// Whether `tokenAccount` (of `mint`) belongs to the wallet: by the owner the transaction
// records for it, else by it being the wallet's associated token account of the mint.
bool walletOwnsTokenAccount(const std::optional<TokenAccountRecord>& record, const QString& tokenAccount,
                            const QString& mint, const QString& address)
{
    // A recorded owner decides alone, in both directions. The derived address is only tried
    // without one, as it cannot recognise a token account that is not the associated one.
    if (record && !record->owner.isEmpty()) return record->owner == address;
    if (tokenAccount.isEmpty() || mint.isEmpty()) return false;
    try {
        return SolanaPda::associatedTokenAddress(address, mint) == tokenAccount;
    } catch (const AppError&) {
        // An address or mint from which no account can be derived means "not owned" and does not
        // fail the whole history.
        return false;
    }
}

// Shows one movement per transaction, taken from the top-level instructions. The first system
// transfer wins even if a token transfer stands before it; only without one is the first SPL
// transfer used. With neither, the item stays a zero SOL amount with the wallet on both sides, so
// the transaction and its fee still appear.
TransactionModel mapSolana(const QJsonObject& result, const QString& signature, const QString& address)
{
    const QJsonObject meta = objectAt(result, "meta");
    const QJsonObject message = objectAt(objectAt(result, "transaction"), "message");
    const QJsonArray instructions = arrayAt(message, "instructions");
    QString from, to, symbol = QStringLiteral("SOL");
    std::optional<QString> mint;
    BigInt amount = 0;
    int decimals = 9;
    bool found = false;
    // Set only for an SPL transfer. While it is unset, the direction comes from comparing the
    // destination with the wallet address.
    std::optional<bool> splIncoming;
    for (const QJsonValue& value : instructions) {
        const QJsonObject ix = value.toObject();
        const QJsonObject parsed = ix.value(QStringLiteral("parsed")).toObject();
        if (ix.value(QStringLiteral("program")).toString() == QLatin1String("system")
            && parsed.value(QStringLiteral("type")).toString() == QLatin1String("transfer")) {
            const QJsonObject info = parsed.value(QStringLiteral("info")).toObject();
            amount = bigAt(info, "lamports");
            from = textAt(info, "source");
            to = textAt(info, "destination");
            found = true;
            break;
        }
    }
    if (!found) {
        for (const QJsonValue& value : instructions) {
            const QJsonObject ix = value.toObject();
            const QJsonObject parsed = ix.value(QStringLiteral("parsed")).toObject();
            // Matching on "transfer" in lower case accepts both "transfer" and "transferChecked".
            if (ix.value(QStringLiteral("program")).toString() != QLatin1String("spl-token")
                || !parsed.value(QStringLiteral("type")).toString().toLower().contains(QLatin1String("transfer")))
                continue;
            const QJsonObject info = parsed.value(QStringLiteral("info")).toObject();
            const QJsonObject tokenAmount = info.value(QStringLiteral("tokenAmount")).toObject();
            from = textAt(info, "source");
            to = textAt(info, "destination");
            mint = textAt(info, "mint");
            // The checked form carries its amount inside tokenAmount, the plain form directly in
            // info.
            amount = tokenAmount.contains(QStringLiteral("amount")) ? bigAt(tokenAmount, "amount") : bigAt(info, "amount");
            const QJsonValue d = tokenAmount.value(QStringLiteral("decimals"));
            bool ok = false;
            decimals = d.isDouble() ? d.toInt() : d.toString().toInt(&ok);
            // Neither a number nor readable text: 0 decimals for now. A plain transfer always
            // passes here, as it has no tokenAmount, and may get the real value from the token
            // balances below.
            if (!d.isDouble() && !ok) decimals = 0;
            symbol = QStringLiteral("SPL");

            // Source and destination are token accounts, never the wallet address itself:
            // the direction comes from who owns them and who signed for the source.
            const std::optional<TokenAccountRecord> source = tokenAccountRecord(result, from);
            const std::optional<TokenAccountRecord> destination = tokenAccountRecord(result, to);
            // A plain "transfer" names no mint; the token balances do.
            if (mint->isEmpty()) {
                // Either side will do, since both accounts of an SPL transfer hold the same mint;
                // the first record that names one is used.
                for (const std::optional<TokenAccountRecord>& record : {destination, source}) {
                    if (!record || record->mint.isEmpty()) continue;
                    mint = record->mint;
                    // Decimals stated by the instruction itself are kept. For a plain transfer of
                    // 1500000 with a recorded 6, this makes the amount 1.5 and not 1,500,000.
                    if (tokenAmount.isEmpty() && record->decimals) decimals = *record->decimals;
                    break;
                }
            }
            // The wallet's signature for the source is enough to make the transfer outgoing, even
            // when no balance entry records the source's owner.
            const bool signedByWallet = textAt(info, "authority") == address
                                        || textAt(info, "multisigAuthority") == address;
            const bool fromWallet = signedByWallet || walletOwnsTokenAccount(source, from, *mint, address);
            // Outgoing goes first, so a move between two of the wallet's own token accounts is not
            // shown as received. When neither side can be tied to the wallet, the result is also
            // false.
            splIncoming = !fromWallet && walletOwnsTokenAccount(destination, to, *mint, address);
            break;
        }
    }
    // A successful transaction carries "err" as null, so the key being there is not enough: only a
    // non-null value means failure.
    const bool failed = meta.contains(QStringLiteral("err")) && !meta.value(QStringLiteral("err")).isNull();
    TransactionModel tx;
    tx.hash = signature;
    // An unknown side is filled with the wallet address for display. The direction below therefore
    // reads the raw `to`, or an item without a destination would count as incoming.
    tx.from = from.isEmpty() ? address : from;
    tx.to = to.isEmpty() ? address : to;
    tx.valueWei = amount;
    // Already in seconds, unlike the Sui and Tron times, which are divided by 1000. Stays unset
    // when the node gives no block time.
    tx.timestamp = numberAt(result, "blockTime");
    tx.isIncoming = splIncoming ? *splIncoming : !to.isEmpty() && to == address;
    tx.isPending = false;
    tx.chainId = PseudoChainId::solana;
    tx.symbol = symbol;
    tx.tokenAddress = mint;
    tx.tokenDecimals = decimals;
    tx.gasFeeWei = BigInt(numberAt(meta, "fee").value_or(0));
    tx.status = failed ? QStringLiteral("failed") : QStringLiteral("confirmed");
    return tx;
}

// The direction comes from the entry's "in" and "out" marks. With both, the wallet took part as
// sender and the item is outgoing; with none it is outgoing too. Only the wallet's own side is
// filled in, and the other stays empty.
TransactionModel mapSui(const SuiHistoryEntry& entry, const QString& address)
{
    const bool incoming = entry.directions.contains(QStringLiteral("in")) && !entry.directions.contains(QStringLiteral("out"));
    const QString status = objectAt(objectAt(entry.block, "effects"), "status").value(QStringLiteral("status")).toString();
    const QJsonValue ms = entry.block.value(QStringLiteral("timestampMs"));
    // The time may come as text or as a number. Missing or unreadable gives 0, which the check
    // below turns into no timestamp instead of 1970.
    const qint64 timestampMs = ms.isString() ? ms.toString().toLongLong() : static_cast<qint64>(ms.toDouble());
    TransactionModel tx;
    tx.hash = textAt(entry.block, "digest");
    tx.from = incoming ? QString() : address;
    tx.to = incoming ? address : QString();
    tx.valueWei = 0;
    if (timestampMs > 0) tx.timestamp = timestampMs / 1000;
    tx.isIncoming = incoming;
    tx.chainId = PseudoChainId::sui;
    tx.symbol = QStringLiteral("SUI");
    tx.tokenDecimals = 9;
    // A block without a readable effects status is neither confirmed nor failed, so it is shown as
    // pending, and isPending follows from that text.
    tx.status = status == QLatin1String("success")   ? QStringLiteral("confirmed")
                : status == QLatin1String("failure") ? QStringLiteral("failed")
                                                     : QStringLiteral("pending");
    tx.isPending = tx.status == QLatin1String("pending");
    return tx;
}

// A Tron address in its Base58Check form; text that is no Tron address stays as it is.
QString tronShown(const QString& text)
{
    const std::optional<QByteArray> bytes = TronAddressCodec::tryDecode(text);
    return bytes ? TronAddressCodec::toBase58(*bytes) : text;
}

// Maps by the first contract of the transaction; with none, the type is empty or "Unknown" and the
// wallet stands on both sides. The strict readers throw on a malformed entry, which fails the
// whole load.
TransactionModel mapTron(const QJsonObject& entry, const QString& address)
{
    const QJsonObject raw = objectAt(entry, "raw_data");
    const QJsonArray contracts = arrayAt(raw, "contract");
    const QJsonObject contract = contracts.isEmpty() ? QJsonObject() : contracts.at(0).toObject();
    const QString type = contract.contains(QStringLiteral("type")) ? textAt(contract, "type") : QStringLiteral("Unknown");
    const QJsonObject value = objectAt(objectAt(contract, "parameter"), "value");
    const QJsonArray ret = arrayAt(entry, "ret");
    // Success is assumed unless the entry states a result; any stated result other than SUCCESS,
    // in either case, becomes "failed".
    QString contractRet = QStringLiteral("SUCCESS");
    if (!ret.isEmpty() && ret.at(0).toObject().contains(QStringLiteral("contractRet")))
        contractRet = ret.at(0).toObject().value(QStringLiteral("contractRet")).toString();
    const bool trx = type == QLatin1String("TransferContract");
    // The indexer may write addresses in the "41…" hex form; the wallet's is Base58.
    const QString owner = tronShown(textAt(value, "owner_address"));
    const QString to = tronShown(textAt(value, "to_address"));
    TransactionModel tx;
    tx.hash = textAt(entry, "txID");
    tx.from = owner.isEmpty() ? address : owner;
    tx.to = to.isEmpty() ? address : to;
    // Only a TransferContract has its amount read, in sun: 2500000 with 6 decimals is 2.5 TRX.
    tx.valueWei = trx ? BigInt(numberAt(value, "amount").value_or(0)) : BigInt(0);
    if (const std::optional<qint64> ms = numberAt(entry, "block_timestamp")) tx.timestamp = *ms / 1000;
    // Tests the address found in the entry, not tx.to, which may be the wallet filled in as a
    // fallback. sameAddress covers two spellings of one address that differ as text.
    tx.isIncoming = !to.isEmpty() && (to == address || TronAddressCodec::sameAddress(to, address));
    tx.chainId = PseudoChainId::tron;
    tx.symbol = trx ? QStringLiteral("TRX") : QStringLiteral("TRC20");
    if (trx) tx.tokenDecimals = 6;
    if (!trx) tx.tokenAddress = tronShown(textAt(value, "contract_address"));
    tx.status = contractRet.compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0 ? QStringLiteral("confirmed")
                                                                                         : QStringLiteral("failed");
    return tx;
}

} // namespace

void NonEvmTransactionHistoryService::clearCacheForTests()
{
    // The cache is static, so without this a page from one test could answer a fetch in the next.
    cache().clear();
}

// Nets a transaction's inputs and outputs into one movement. Any value spent from the address
// makes it outgoing, and the amount is then what went to others, without change and fee. Example:
// an input of 100,000 sats, 60,000 to someone else and 39,000 back gives an outgoing 60,000; the
// missing 1,000 is the fee. Otherwise the amount is the sum of the outputs to the address.
TransactionModel NonEvmTransactionHistoryService::mapBitcoin(const QJsonObject& entry, const QString& address)
{
    qint64 sent = 0;
    QString firstInputAddress;
    bool firstInput = true;
    for (const QJsonValue& value : arrayAt(entry, "vin")) {
        const QJsonObject prevout = objectAt(value.toObject(), "prevout");
        const QString from = textAt(prevout, "scriptpubkey_address");
        // Taken from the first input even when it has no address, as with a coinbase input, whose
        // prevout is null. It is the sender shown for an incoming transfer.
        if (firstInput) firstInputAddress = from;
        firstInput = false;
        if (from == address) sent = checkedSum(sent, numberAt(prevout, "value").value_or(0));
    }
    qint64 received = 0;
    qint64 others = 0;
    QString counterparty;
    for (const QJsonValue& value : arrayAt(entry, "vout")) {
        const QJsonObject out = value.toObject();
        const QString to = textAt(out, "scriptpubkey_address");
        const qint64 amount = numberAt(out, "value").value_or(0);
        if (to == address) {
            received = checkedSum(received, amount);
        } else {
            others = checkedSum(others, amount);
            // The first output with an address stands for the recipient, though the amount covers
            // all outputs to others. An output without an address still counts in that sum.
            if (counterparty.isEmpty() && !to.isEmpty()) counterparty = to;
        }
    }
    const bool outgoing = sent > 0;
    const QJsonObject status = objectAt(entry, "status");
    const bool confirmed = status.value(QStringLiteral("confirmed")).toBool(false);
    TransactionModel tx;
    tx.hash = textAt(entry, "txid");
    tx.from = outgoing ? address : firstInputAddress;
    // When every output returns to the wallet there is no counterparty, so `to` stays empty and
    // the amount is 0.
    tx.to = outgoing ? counterparty : address;
    tx.valueWei = BigInt(outgoing ? others : received);
    // Stays unset while the transaction waits for a block, since its status then has no block
    // time.
    tx.timestamp = numberAt(status, "block_time");
    tx.isIncoming = !outgoing;
    tx.isPending = !confirmed;
    tx.chainId = PseudoChainId::bitcoin;
    tx.symbol = QStringLiteral("BTC");
    tx.tokenDecimals = 8;
    if (const std::optional<qint64> fee = numberAt(entry, "fee")) tx.gasFeeWei = BigInt(*fee);
    tx.status = confirmed ? QStringLiteral("confirmed") : QStringLiteral("pending");
    return tx;
}

QCoro::Task<NonEvmHistoryPage> NonEvmTransactionHistoryService::fetchBitcoin(QString address, BtcRpcService rpc) const
{
    const QString key = cacheKey("btc", address, rpc.primaryBaseUrl(), kBitcoinLimit);
    std::function<QCoro::Task<QList<TransactionModel>>()> load = [rpc, address]() mutable -> QCoro::Task<QList<TransactionModel>> {
        // The client is a local of this coroutine, so it lives until the awaited request is done.
        BtcRpcService client = rpc;
        const QJsonArray entries = co_await client.getAddressTransactions(address, kBitcoinLimit);
        QList<TransactionModel> items;
        for (const QJsonValue& entry : entries)
            if (entry.isObject()) items.append(mapBitcoin(entry.toObject(), address));
        co_return items;
    };
    // cachedFetch turns what the load throws into an error page, so a node failure reaches the
    // caller as page content and not as an exception.
    QCoro::Task<NonEvmHistoryPage> task = cachedFetch(key, load);
    const NonEvmHistoryPage page = co_await std::move(task);
    co_return page;
}

QCoro::Task<NonEvmHistoryPage> NonEvmTransactionHistoryService::fetchSolana(QString address,
                                                                           SolanaHistorySource source) const
{
    const QString key = cacheKey("sol", address, source.primaryRpcUrl, kOtherLimit);
    std::function<QCoro::Task<QList<TransactionModel>>()> load = [source, address]() -> QCoro::Task<QList<TransactionModel>> {
        const QJsonArray signatures = co_await source.getSignaturesForAddress(address, kOtherLimit);
        QList<TransactionModel> items;
        // The bound on kOtherLimit also holds when a source returns more signatures than asked
        // for. That matters as each one costs a further request, made one after another, so
        // results keep the order of the signature list.
        for (qsizetype i = 0; i < signatures.size() && i < kOtherLimit; ++i) {
            const QString signature = signatures.at(i).toObject().value(QStringLiteral("signature")).toString();
            if (signature.isEmpty()) continue;
            std::optional<QJsonObject> parsed;
            try {
                auto fetching = source.getTransactionParsed(signature);
                parsed = co_await std::move(fetching);
            } catch (...) {
                continue;  // one unreadable transaction loses only itself
            }
            // A transaction the node does not return, or returns empty, is left out, and the rest
            // of the page is still shown.
            if (!parsed || parsed->isEmpty()) continue;
            items.append(mapSolana(*parsed, signature, address));
        }
        co_return items;
    };
    QCoro::Task<NonEvmHistoryPage> task = cachedFetch(key, load);
    const NonEvmHistoryPage page = co_await std::move(task);
    co_return page;
}

QCoro::Task<NonEvmHistoryPage> NonEvmTransactionHistoryService::fetchSolana(QString address, SolanaRpcService rpc) const
{
    // One client for the whole fetch, so a rotation in one request carries to the next.
    auto client = std::make_shared<SolanaRpcService>(std::move(rpc));
    SolanaHistorySource source;
    // Read once before the first request, so the cache key keeps the starting endpoint even if the
    // client rotates to another during the fetch.
    source.primaryRpcUrl = client->rpcUrl();
    // Both callbacks hold the shared client. They are copied with the source into the load
    // closure, which keeps the client alive until the last request has ended.
    source.getSignaturesForAddress = [client](QString wallet, int limit) -> QCoro::Task<QJsonArray> {
        const QList<QJsonObject> signatures = co_await client->getSignaturesForAddress(wallet, limit);
        QJsonArray list;
        for (const QJsonObject& entry : signatures) list.append(entry);
        co_return list;
    };
    source.getTransactionParsed = [client](QString signature) -> QCoro::Task<std::optional<QJsonObject>> {
        const std::optional<QJsonObject> tx = co_await client->getTransactionParsed(signature);
        co_return tx;
    };
    // Picks the overload that takes a source; caching and mapping happen there, so this one must
    // not cache as well.
    QCoro::Task<NonEvmHistoryPage> task = fetchSolana(address, source);
    const NonEvmHistoryPage page = co_await std::move(task);
    co_return page;
}

QCoro::Task<NonEvmHistoryPage> NonEvmTransactionHistoryService::fetchSui(QString address, SuiHistorySource source) const
{
    const QString key = cacheKey("sui", address, source.primaryRpcUrl, kOtherLimit);
    std::function<QCoro::Task<QList<TransactionModel>>()> load = [source, address]() -> QCoro::Task<QList<TransactionModel>> {
        const QList<SuiHistoryEntry> entries = co_await source.queryTransactionsByAddress(address, kOtherLimit);
        QList<TransactionModel> items;
        // One query brings complete blocks, so no request per transaction follows as on Solana.
        for (const SuiHistoryEntry& entry : entries) items.append(mapSui(entry, address));
        co_return items;
    };
    QCoro::Task<NonEvmHistoryPage> task = cachedFetch(key, load);
    const NonEvmHistoryPage page = co_await std::move(task);
    co_return page;
}

QCoro::Task<NonEvmHistoryPage> NonEvmTransactionHistoryService::fetchTron(QString address, TronHistorySource source) const
{
    const QString key = cacheKey("trx", address, source.primaryRpcUrl, kOtherLimit);
    std::function<QCoro::Task<QList<TransactionModel>>()> load = [source, address]() -> QCoro::Task<QList<TransactionModel>> {
        const QJsonArray entries = co_await source.getTransactions(address, kOtherLimit);
        QList<TransactionModel> items;
        // Entries that are not objects are skipped, whereas an object with a malformed field
        // throws in mapTron and fails the page.
        for (const QJsonValue& entry : entries)
            if (entry.isObject()) items.append(mapTron(entry.toObject(), address));
        co_return items;
    };
    QCoro::Task<NonEvmHistoryPage> task = cachedFetch(key, load);
    const NonEvmHistoryPage page = co_await std::move(task);
    co_return page;
}

QCoro::Task<NonEvmHistoryPage> NonEvmTransactionHistoryService::fetchSui(QString address, SuiRpcService rpc) const
{
    // Shared by the callback and this frame, so the client outlasts each request made through the
    // source.
    auto client = std::make_shared<SuiRpcService>(std::move(rpc));
    SuiHistorySource source;
    source.primaryRpcUrl = client->rpcUrl();
    source.queryTransactionsByAddress = [client](QString wallet, int limit) -> QCoro::Task<QList<SuiHistoryEntry>> {
        const QList<QJsonObject> blocks = co_await client->queryTransactionsByAddress(wallet, limit);
        QList<SuiHistoryEntry> entries;
        for (const QJsonObject& block : blocks) {
            QStringList directions;
            // The direction marks travel inside each block under "__directions" and are lifted out
            // for mapSui. A block without them gets an empty list and so counts as outgoing.
            for (const QJsonValue& d : block.value(QStringLiteral("__directions")).toArray()) directions << d.toString();
            entries.append(SuiHistoryEntry{block, directions});
        }
        co_return entries;
    };
    QCoro::Task<NonEvmHistoryPage> task = fetchSui(address, source);
    const NonEvmHistoryPage page = co_await std::move(task);
    co_return page;
}

QCoro::Task<NonEvmHistoryPage> NonEvmTransactionHistoryService::fetchTron(QString address, TronRpcService rpc) const
{
    // The client must outlive its requests: the fetch owns it.
    auto client = std::make_shared<TronRpcService>(std::move(rpc));
    TronHistorySource source;
    // With no endpoint configured the key simply has an empty URL part; calling first() on an
    // empty list would be invalid.
    source.primaryRpcUrl = client->rpcUrls().isEmpty() ? QString() : client->rpcUrls().first();
    source.getTransactions = [client](QString wallet, int limit) -> QCoro::Task<QJsonArray> {
        const QList<QJsonObject> entries = co_await client->getTransactions(wallet, limit);
        QJsonArray list;
        for (const QJsonObject& entry : entries) list.append(entry);
        co_return list;
    };
    QCoro::Task<NonEvmHistoryPage> task = fetchTron(address, source);
    const NonEvmHistoryPage page = co_await std::move(task);
    co_return page;
}

} // namespace corvane
