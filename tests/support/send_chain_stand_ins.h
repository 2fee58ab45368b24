/*
 * Plays the Ethereum, Solana, Bitcoin, Sui and Tron nodes on a loopback HTTP server, so a test can
 * load assets and send without leaving the machine. A test sets the public members, calls
 * `install` to point the process-wide registry, retry pauses and price hosts here, and calls
 * `uninstall` when done. A send runs in order through the build or fee routes, then
 * `broadcastThrough`, which records the payload, applies a scripted fault and notes the id in
 * `landed`, and last the lookup routes, which ask `admits`. The wire helpers write the transaction
 * bytes a Sui or Tron node would build, and read back the ids of signed Bitcoin and Solana
 * transactions. Those ids come from the bytes themselves, so they can match what the sender
 * computes on its own.
 */
#pragma once

#include "core/chain_registry.h"
#include "core/crypto/ed25519.h"
#include "core/crypto/hashes.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/solana/solana_pda.h"
#include "core/sui/sui_rpc_service.h"
#include "core/sui/sui_transaction_data.h"
#include "core/tron/tron_address_codec.h"
#include "core/non_evm/non_evm_broadcast.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/price/price_api_hosts.h"
#include "core/price_service.h"
#include "features/send/send_asset_loader.h"
#include "support/local_http_server.h"

#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <functional>
#include <optional>

namespace corvane::test {

/// What a broadcast meets on its way to a node and back.
enum class BroadcastFault {
    // The request reaches the node and its answer comes back unchanged.
    none,
    /// The node took the bytes; the connection closed before its answer.
    takenThenDropped,
    /// The node took the bytes; the gateway in front of it answered 503.
    takenThen503,
    /// The gateway lost the request; the node never saw it.
    lostBeforeNode,
    /// The node took the bytes; the gateway answered 200 with a page that is no answer.
    takenThenGarbage,
    /// The node refused the bytes and kept nothing (expired, inputs spent, preflight failed).
    refusedByNode,
};

namespace stand_in_wire {

/// The byte at `i`, 0 past the end.
inline quint8 byteAt(const QByteArray& data, qsizetype i) { return i >= 0 && i < data.size() ? quint8(data[i]) : 0; }

// Writes BCS TransactionData the way a Sui node's pay builders lay it out.
class BcsWriter {
public:
    QByteArray bytes;
    void u8(quint8 v) { bytes.append(char(v)); }
    void u16(quint16 v) { le(v, 2); }
    void u64(quint64 v) { le(v, 8); }
    // Unsigned LEB128: seven bits per byte, low group first, with the high bit set while more
    // follow. 300 becomes ac 02. The loop tests after writing, so 0 still yields its one byte,
    // which enum tags and empty vectors rely on.
    void uleb(quint64 v)
    {
        do {
            quint8 b = v & 0x7f;
            v >>= 7;
            if (v) b |= 0x80;
            u8(b);
        } while (v);
    }
    // BCS gives a fixed-size address no length prefix, so the bytes go in bare. A hex text of
    // another length than 32 bytes would shift every field after it.
    void address(const QString& hex) { bytes.append(HexCodec::decode(hex)); }
    // An object reference is id, version and digest. The version 7 and the digest of repeated 5a
    // bytes are fixed fillers; the digest does carry a length, because BCS treats it as a byte
    // vector.
    void objectRef(const QString& id)
    {
        address(id);
        u64(7);
        uleb(32);
        bytes.append(QByteArray(32, '\x5a'));
    }
    // A pure input is variant 0 followed by a length-prefixed byte vector. The u64 amount
    // therefore takes ten bytes: 00, 08 and the eight value bytes.
    void pure(const QByteArray& value)
    {
        uleb(0);
        uleb(quint64(value.size()));
        bytes.append(value);
    }

private:
    // Least significant byte first, as BCS requires on any host: `u16(258)` writes 02 01.
    void le(quint64 v, int size)
    {
        for (int i = 0; i < size; ++i) u8(quint8(v >> (8 * i)));
    }
};

/// SplitCoins(source, [amount]) then TransferObjects([result], recipient); the source is the
/// gas coin, or `coinInput` for a coin other than SUI.
inline QByteArray suiPay(const QString& sender, const QString& recipient, quint64 amount, quint64 budget,
                         const QStringList& gasCoins, const QString& coinInput)
{
    // The amount is serialized on its own first, because a pure input wraps the finished bytes of
    // its value behind their length.
    BcsWriter amountBytes;
    amountBytes.u64(amount);
    BcsWriter w;
    // The two zeros choose version 1 of TransactionData and the programmable kind. What follows is
    // positional: inputs, commands, sender, gas data, expiration. BCS has no field names, so a
    // value moved or left out changes the meaning of all that comes after it.
    w.uleb(0);
    w.uleb(0);
    const bool coin = !coinInput.isEmpty();
    // Inputs are later referred to by position. Paying SUI gives amount 0 and recipient 1; paying
    // another coin puts the coin object at 0 and moves these to 1 and 2.
    w.uleb(coin ? 3 : 2);
    if (coin) {
        // Variant 1 is an object input, and the inner 0 marks it as an owned object rather than a
        // shared one.
        w.uleb(1);
        w.uleb(0);
        w.objectRef(coinInput);
    }
    w.pure(amountBytes.bytes);
    w.pure(HexCodec::decode(recipient));
    const quint16 amountInput = coin ? 1 : 0;
    // Two commands follow. The second 2 is the variant of the first command, SplitCoins.
    w.uleb(2);
    w.uleb(2);
    // The source argument of the split is either input 0, written as variant 1 plus its index, or
    // the gas coin, which is variant 0 and has no index.
    if (coin) {
        w.uleb(1);
        w.u16(0);
    } else {
        w.uleb(0);
    }
    // The list of amounts to split off: one element, which is the input at `amountInput`.
    w.uleb(1);
    w.uleb(1);
    w.u16(amountInput);
    // Variant 1 is TransferObjects. Its object list has one element, a nested result (variant 3)
    // with two indexes: command 0, result 0, the coin just split off.
    w.uleb(1);
    w.uleb(1);
    w.uleb(3);
    w.u16(0);
    w.u16(0);
    // The recipient was written directly after the amount, so its input index is one higher in
    // both layouts.
    w.uleb(1);
    w.u16(amountInput + 1);
    // The sender closes the transaction kind and opens the rest. Gas data comes next as payment
    // coins, owner, price and budget; the owner repeats the sender because the sender pays its own
    // gas.
    w.address(sender);
    w.uleb(quint64(gasCoins.size()));
    for (const QString& id : gasCoins) w.objectRef(id);
    w.address(sender);
    // This price equals the "750" that `suix_getReferenceGasPrice` answers; change the two
    // together.
    w.u64(750);
    w.u64(budget);
    // Variant 0 of the expiration: the transaction does not expire.
    w.uleb(0);
    return w.bytes;
}

// Minimal protobuf writer, enough to play a Tron node building a transaction.
inline QByteArray varint(quint64 v)
{
    QByteArray out;
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
    return out;
}
// The tag is the field number shifted left by three, with wire type 0 in the low bits. Field 8
// gives 40; field 18 gives 144, which itself needs two bytes, 90 01.
inline QByteArray fieldVarint(int field, quint64 v) { return varint(static_cast<quint64>(field) << 3) + varint(v); }
// Wire type 2 covers bytes, strings and nested messages alike, so an inner message is built first
// and then passed here as `b`. Field 1 has the tag 0a.
inline QByteArray fieldBytes(int field, const QByteArray& b)
{
    return varint((static_cast<quint64>(field) << 3) | 2) + varint(quint64(b.size())) + b;
}
// Builds the raw data of a Tron transaction from the inside out: the contract value goes into an
// Any with its type URL, that into the contract entry, and that into field 11. The transaction id
// is the hash of these exact bytes, so any change in field order or content gives another id.
inline QByteArray tronRaw(int type, const QByteArray& typeUrl, const QByteArray& value, quint64 timestampMs,
                          quint64 feeLimit)
{
    const QByteArray any = fieldBytes(1, typeUrl) + fieldBytes(2, value);
    const QByteArray contract = fieldVarint(1, static_cast<quint64>(type)) + fieldBytes(2, any);
    // The block reference in fields 1 and 4 is fixed. Expiration, field 8, lies 60000 ms after the
    // timestamp in field 14, so the timestamp is what sets two otherwise equal transactions apart.
    QByteArray raw = fieldBytes(1, QByteArray::fromHex("ab12")) + fieldBytes(4, QByteArray::fromHex("0011223344556677"))
                     + fieldVarint(8, timestampMs + 60000) + fieldBytes(11, contract) + fieldVarint(14, timestampMs);
    // Protobuf leaves out a field at its default, so a zero limit writes nothing, as for a plain
    // TRX transfer.
    if (feeLimit) raw += fieldVarint(18, feeLimit);
    return raw;
}

/// Reads a Bitcoin transaction's outputs; its id is the double SHA-256 of the serialization
/// without witnesses, byte-reversed. Nothing for bytes that are no transaction.
struct BitcoinTransaction {
    // Hex in the byte-reversed order that explorers and lookup paths use.
    QString txid;
    QList<QPair<quint64, QByteArray>> outputs;  // value in sats, output script
};
inline std::optional<BitcoinTransaction> readBitcoinTransaction(const QByteArray& tx)
{
    qsizetype at = 0;
    bool ok = true;
    // Cuts the next `n` bytes and moves on. Once a cut does not fit, `ok` goes false and stays
    // false while later reads yield empty parts. The parser can therefore run on without a check
    // after each field and decide at the end.
    auto take = [&](qsizetype n) {
        if (n < 0 || at + n > tx.size()) {
            ok = false;
            return QByteArray();
        }
        const QByteArray part = tx.mid(at, n);
        at += n;
        return part;
    };
    // Reads from the last byte down: e8 03 gives 3, then 3 * 256 + 232 = 1000. A failed cut has no
    // bytes and gives 0.
    auto little = [&](qsizetype n) {
        const QByteArray part = take(n);
        quint64 v = 0;
        for (qsizetype i = part.size() - 1; i >= 0; --i) v = (v << 8) | quint8(part[i]);
        return v;
    };
    // Bitcoin's compact size: a first byte below fd is the value itself, while fd, fe and ff
    // announce 2, 4 or 8 bytes. The bytes fd e8 03 read as 1000.
    auto compact = [&]() -> quint64 {
        const quint64 first = little(1);
        if (first < 0xfd) return first;
        return little(first == 0xfd ? 2 : first == 0xfe ? 4 : 8);
    };
    // The id covers the version, so these four bytes start the stripped copy. Inputs, outputs and
    // lock time are added once the whole transaction has been read.
    QByteArray stripped = take(4);
    // After the version a witness transaction has marker 00 and flag 01 where a plain one has its
    // input count. Both are skipped before `inputsStart` is taken, which keeps them out of the id.
    const bool segwit = tx.size() > 6 && tx[4] == '\0' && tx[5] == '\1';
    if (segwit) take(2);
    const qsizetype inputsStart = at;
    const quint64 inputs = compact();
    // Each input is a 36-byte outpoint, a script with its length, and a 4-byte sequence. Testing
    // `ok` in the condition ends the loop as soon as the bytes run out, however large the claimed
    // count is.
    for (quint64 i = 0; ok && i < inputs; ++i) {
        take(36);
        take(qsizetype(compact()));
        take(4);
    }
    BitcoinTransaction read;
    const quint64 outputs = compact();
    for (quint64 i = 0; ok && i < outputs; ++i) {
        const quint64 value = little(8);
        const QByteArray script = take(qsizetype(compact()));
        read.outputs.append({value, script});
    }
    // Marks where the witnesses begin, so that the id can leave them out.
    const qsizetype outputsEnd = at;
    if (segwit) {
        // Witness stacks have no count of their own: there is exactly one per input, each with its
        // number of items and then the items.
        for (quint64 i = 0; ok && i < inputs; ++i) {
            const quint64 items = compact();
            for (quint64 j = 0; ok && j < items; ++j) take(qsizetype(compact()));
        }
    }
    const QByteArray lockTime = take(4);
    // Leftover bytes are refused as well as missing ones, so a transaction with something appended
    // does not pass as the original.
    if (!ok || at != tx.size()) return std::nullopt;
    stripped += tx.mid(inputsStart, outputsEnd - inputsStart) + lockTime;
    QByteArray id = sha256(sha256(stripped));
    // The hash is turned round before encoding because Bitcoin shows ids in reversed byte order;
    // without this the id would not match the one in a lookup path.
    std::reverse(id.begin(), id.end());
    read.txid = HexCodec::encode(id);
    return read;
}

/// The instructions of a signed Solana transaction: (program id, data) pairs, and whether
/// the first signature verifies against the first account key.
struct SolanaTransaction {
    QList<QPair<QString, QByteArray>> instructions;
    // Only reports the check. A signature that does not verify still gives a parsed transaction,
    // so a test that cares has to look at this flag.
    bool signedByFeePayer = false;
    QString signature;
};
inline std::optional<SolanaTransaction> readSolanaTransaction(const QByteArray& tx)
{
    qsizetype at = 0;
    bool ok = true;
    auto take = [&](qsizetype n) {
        if (n < 0 || at + n > tx.size()) {
            ok = false;
            return QByteArray();
        }
        const QByteArray part = tx.mid(at, n);
        at += n;
        return part;
    };
    // Solana's compact length: seven bits per byte, low group first, at most three bytes. ac 02
    // gives 44 + 2 * 128 = 300. At the end of the data `byteAt` returns 0, which has no
    // continuation bit, so the loop stops.
    auto shortVec = [&]() -> qsizetype {
        qsizetype value = 0;
        for (int shift = 0; shift < 21 && ok; shift += 7) {
            const quint8 b = byteAt(take(1), 0);
            value |= qsizetype(b & 0x7f) << shift;
            if (!(b & 0x80)) break;
        }
        return value;
    };
    const qsizetype signatures = shortVec();
    const QByteArray firstSignature = take(64);
    // Skips the remaining signatures. A count of 0 asks for -64 bytes here, which `take` rejects,
    // so an unsigned transaction is not parsed.
    take(64 * (signatures - 1));
    // The signature covers everything from here to the end, including the version byte, so the
    // position is kept before that byte is skipped.
    const qsizetype messageStart = at;
    // A set high bit marks a versioned message. In a legacy message this byte is already the first
    // of the three header bytes and must stay unread.
    if (ok && at < tx.size() && (quint8(tx[at]) & 0x80)) take(1);
    take(3);
    QList<QByteArray> keys;
    const qsizetype keyCount = shortVec();
    for (qsizetype i = 0; ok && i < keyCount; ++i) keys.append(take(32));
    // The recent blockhash sits between the account keys and the instructions; it has to be
    // stepped over but is not kept.
    take(32);
    SolanaTransaction read;
    const qsizetype instructionCount = shortVec();
    for (qsizetype i = 0; ok && i < instructionCount; ++i) {
        const quint8 program = byteAt(take(1), 0);
        // The account indexes of the instruction: a length, then one byte each. They are skipped,
        // as only program and data are reported.
        take(shortVec());
        const QByteArray data = take(shortVec());
        // Programs are looked up among the keys listed in the message itself. An index past them
        // makes the whole transaction unreadable rather than leaving out one instruction.
        if (program >= keys.size()) return std::nullopt;
        read.instructions.append({SolanaPda::encodeBase58(keys.at(program)), data});
    }
    if (!ok || keys.isEmpty()) return std::nullopt;
    // The fee payer is the first account key and its signature is the first one, so these two
    // belong together. The message runs to the end of `tx`, which includes any address table
    // lookups that the parser did not step through.
    read.signedByFeePayer = Ed25519::verify(firstSignature, tx.mid(messageStart), keys.first());
    // On Solana the first signature in base58 is the transaction's id; `landed` and the status
    // lookups use this text.
    read.signature = SolanaPda::encodeBase58(firstSignature);
    return read;
}

/// A little-endian u64 at `offset` of `data`.
inline quint64 littleU64(const QByteArray& data, qsizetype offset)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | byteAt(data, offset + i);
    return v;
}

} // namespace stand_in_wire

/// One loopback node per chain family, each under its own path, and a price service that
/// knows no prices: everything the send wizard's asset load reads. The balances, token rows
/// and failures are plain members that a test sets before the load.
class SendChainStandIns {
public:
    // A hex quantity as text, the form in which `eth_getBalance` reports wei, because wei amounts
    // can exceed what a JSON number holds exactly.
    QString weiHex = QStringLiteral("0x0");
    qint64 lamports = 0;
    // Feeds only the address totals. Spendable outputs come from `btcUtxoSats`, and nothing keeps
    // the two in step, so a test that sends has to set both.
    qint64 btcFundedSats = 0;
    // Decimal text, as Sui returns its u64 values.
    QString suiMist = QStringLiteral("0");
    qint64 sun = 0;
    /// Parsed SPL token accounts, as getTokenAccountsByOwner lists them.
    QJsonArray splAccounts;
    /// The SPL query answers with a JSON-RPC error.
    bool splFails = false;
    /// TRC-20 maps {contract: raw balance}, and each contract's metadata.
    QJsonArray trc20;
    // Keyed by the contract address exactly as it appears as the last segment of the request path.
    QHash<QString, QJsonObject> trc20Metadata;
    /// The first TRC-20 list answer comes this late (a slow first load).
    int trc20FirstDelayMs = 0;
    /// suix_getAllBalances rows and each coin type's metadata.
    QJsonArray suiBalances;
    QHash<QString, QJsonObject> suiMetadata;

    // ---- what a send needs: building, signing inputs and the broadcast ----
    /// Off, the nodes answer only the reads of the asset load (fee and build requests fail
    /// as on a node that lacks them); on, they also take sends.
    bool takesSends = false;
    /// The Bitcoin address's spendable outputs, one of this many sats each.
    QList<qint64> btcUtxoSats;
    /// Added to every recommended Bitcoin fee rate: fees that move between two refreshes.
    int btcFeeBump = 0;
    /// Faults the broadcasts of a family ("btc", "sol", "sui", "tron") meet in turn; later
    /// broadcasts pass. `unansweredBroadcasts` loses every broadcast before its node.
    QHash<QString, QList<BroadcastFault>> broadcastFaults;
    // Takes precedence over both fault settings and uses up nothing from `broadcastFaults`.
    bool unansweredBroadcasts = false;
    /// A fault every broadcast of the family meets, once `broadcastFaults` are used up.
    QHash<QString, BroadcastFault> everyBroadcast;
    /// The family's id lookups that answer "unknown" before the node admits what it holds
    /// (a node that indexes a taken transaction late).
    QHash<QString, int> blindLookups;
    /// The signed payloads each family's node was handed, in arrival order: the Bitcoin
    /// transaction's hex text, the Solana transaction's bytes, Sui's "txBytes|signature",
    /// Tron's signed transaction JSON.
    QHash<QString, QList<QByteArray>> broadcasts;
    /// What the Tron node was asked to build, and the Sui builders' parameters.
    QList<QJsonObject> tronBuildRequests;
    // The params array of `unsafe_paySui` and `unsafe_pay` calls alike. The position of the gas
    // budget differs between them: 4 in the first, 5 in the second.
    QList<QJsonArray> suiBuildRequests;
    /// Transaction ids each family's node holds.
    QHash<QString, QSet<QString>> landed;

    /// Asked first for every call to the Solana and Sui nodes (family "sol" or "sui"); an
    /// answer replaces the stand-in's own.
    std::function<std::optional<ScriptedResponse>(const QString& family, const QJsonObject& call)> answerFirst;

    LocalHttpServer nodes;
    LocalHttpServer prices;

    // The routes capture `this`, so the object has to stay where it was built; its atomic member
    // already rules out copying and moving. Because the handlers read the members at request time,
    // a test may change balances and faults between two requests.
    SendChainStandIns()
    {
        nodes.route("POST", QStringLiteral("/eth"), [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            if (call.value(QLatin1String("method")).toString() != QLatin1String("eth_getBalance")) {
                return rpcError(call.value(QLatin1String("id")), -32601, QStringLiteral("Method not found"));
            }
            return rpcResult(call.value(QLatin1String("id")), weiHex);
        });
        nodes.route("POST", QStringLiteral("/sol"), [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            // Asked before the method is even looked at. When it answers, nothing is recorded in
            // `broadcasts` and nothing lands, so a test that replaces a broadcast this way has to
            // update those itself if it needs them.
            if (answerFirst) {
                if (std::optional<ScriptedResponse> answer = answerFirst(QStringLiteral("sol"), call)) return *answer;
            }
            const QString method = call.value(QLatin1String("method")).toString();
            const QJsonValue id = call.value(QLatin1String("id"));
            const QJsonObject context{{QStringLiteral("slot"), 1}};
            if (method == QLatin1String("getBalance")) {
                return rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), lamports}});
            }
            if (method == QLatin1String("getTokenAccountsByOwner")) {
                if (splFails) return rpcError(id, -32005, QStringLiteral("Node is behind"));
                return rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), splAccounts}});
            }
            // Whatever is not one of the two balance reads counts as part of a send, and is
            // refused there while `takesSends` is off.
            return solanaSend(call);
        });
        nodes.route("GET", QStringLiteral("/btc/address/*"), [this](const RecordedRequest& r) {
            // One pattern serves both the address and its `/utxo` list, so the ending decides. The
            // index in `btcUtxoSats` becomes the `vout`, and the funding transaction lists its
            // outputs in the same order.
            if (takesSends && r.path.endsWith(QLatin1String("/utxo"))) {
                QJsonArray outputs;
                for (qsizetype i = 0; i < btcUtxoSats.size(); ++i) {
                    outputs.append(QJsonObject{{QStringLiteral("txid"), btcFundingTxid()},
                                               {QStringLiteral("vout"), int(i)},
                                               {QStringLiteral("value"), btcUtxoSats.at(i)},
                                               {QStringLiteral("status"), QJsonObject{{QStringLiteral("confirmed"), true}}}});
                }
                return json(outputs);
            }
            // The balance is funded minus spent; with spent fixed at 0 it equals `btcFundedSats`.
            const QJsonObject stats{{QStringLiteral("funded_txo_sum"), btcFundedSats}, {QStringLiteral("spent_txo_sum"), 0}};
            return json(QJsonObject{{QStringLiteral("chain_stats"), stats},
                                    {QStringLiteral("mempool_stats"), QJsonObject{}}});
        });
        nodes.route("POST", QStringLiteral("/sui"), [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            if (answerFirst) {
                if (std::optional<ScriptedResponse> answer = answerFirst(QStringLiteral("sui"), call)) return *answer;
            }
            const QString method = call.value(QLatin1String("method")).toString();
            const QJsonValue id = call.value(QLatin1String("id"));
            if (method == QLatin1String("suix_getBalance")) {
                const QString type = call.value(QLatin1String("params")).toArray().at(1).toString();
                // Token rows are searched only when sends are on. A type without a row, or a call
                // without a type, falls through to the SUI balance in `suiMist`; a row for SUI
                // itself in `suiBalances` would win over `suiMist`.
                for (const QJsonValue& row : takesSends ? suiBalances : QJsonArray()) {
                    if (!type.isEmpty() && row.toObject().value(QLatin1String("coinType")).toString() == type)
                        return rpcResult(id, row);
                }
                return rpcResult(id, QJsonObject{{QStringLiteral("coinType"), QStringLiteral("0x2::sui::SUI")},
                                                 {QStringLiteral("totalBalance"), suiMist}});
            }
            if (method == QLatin1String("suix_getAllBalances")) return rpcResult(id, suiBalances);
            if (method == QLatin1String("suix_getCoinMetadata")) {
                const QString type = call.value(QLatin1String("params")).toArray().at(0).toString();
                // A coin type that has no entry answers with an empty object, not with null.
                return rpcResult(id, suiMetadata.value(type));
            }
            return suiSend(call);
        });
        nodes.route("POST", QStringLiteral("/tron/wallet/getaccount"),
                    [this](const RecordedRequest&) { return json(QJsonObject{{QStringLiteral("balance"), sun}}); });
        nodes.route("GET", QStringLiteral("/tron/v1/accounts/*"), [this](const RecordedRequest&) {
            ScriptedResponse response = json(QJsonObject{
                {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("trc20"), trc20}}}}});
            // `fetch_add` returns the count before the increment, so just the first list request
            // sees 0 and is delayed. A refresh sent while that one still waits can overtake it.
            if (trc20Lists.fetch_add(1) == 0) response.delayMs = trc20FirstDelayMs;
            return response;
        });
        nodes.route("GET", QStringLiteral("/tron/v1/contracts/*"), [this](const RecordedRequest& r) {
            const QString contract = r.path.section(u'/', -1);
            return json(QJsonObject{{QStringLiteral("data"), QJsonArray{trc20Metadata.value(contract)}}});
        });
        // An empty object answers every GET, so each price source is reachable but has no price to
        // give.
        prices.route("GET", QStringLiteral("/*"), ScriptedResponse::json("{}"));
        routeSends();
    }

    /// Whether the family's node admits holding `id` to this lookup.
    bool admits(const QString& family, const QString& id)
    {
        if (!landed[family].contains(id)) return false;
        if (blindLookups.value(family) > 0) {
            --blindLookups[family];
            return false;
        }
        return true;
    }

    /// Points the chain registry, the retry pauses and the price hosts here.
    void install()
    {
        // The reset has to come before the endpoints are set, since they are stored in the
        // instance it would discard. Ethereum gets no entry here; its address is handed over in
        // `loaderOptions`.
        ChainRegistry::resetInstanceForTests();
        ChainRegistry& registry = ChainRegistry::instance();
        registry.setBuiltInEndpoints(ChainFamily::solana, {url("/sol"), {}});
        registry.setBuiltInEndpoints(ChainFamily::bitcoin, {url("/btc"), {}});
        registry.setBuiltInEndpoints(ChainFamily::sui, {url("/sui"), {}});
        registry.setBuiltInEndpoints(ChainFamily::tron, {url("/tron"), {}});
        // Replaces the wait between retries with a coroutine that finishes at once, so tests of
        // repeated failures take no real time.
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        NonEvmBroadcastSettler& settler = NonEvmBroadcastSettler::instance();
        settler.retryPause = std::chrono::milliseconds(0);
        // Lookups stay on but are shortened: one per millisecond within a window of 8 ms. A larger
        // `blindLookups` count may outlast the window, which is how a test reaches the case where
        // the transaction's fate stays unknown.
        settler.lookupInterval = std::chrono::milliseconds(1);
        settler.lookupWindow = std::chrono::milliseconds(8);
        SuiRpcService::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        // The price state is shared across the process, so prices from an earlier test are cleared
        // before the hosts change.
        PriceService::resetSharedStateForTests();
        PriceApiHosts hosts;
        hosts.coinGeckoPublic = prices.url();
        hosts.coinGeckoPaid = prices.url();
        hosts.jupiter = prices.url();
        hosts.dexScreener = prices.url();
        hosts.birdeye = prices.url();
        hosts.binance = prices.url();
        PriceApiHosts::setCurrent(hosts);
    }

    // Everything `install` touches is process-wide, so leaving this out would let the next test
    // talk to a server that is gone.
    void uninstall()
    {
        PriceApiHosts::reset();
        PriceService::resetSharedStateForTests();
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        NonEvmBroadcastSettler::resetForTests();
        SuiRpcService::setPauseForTests(nullptr);
        ChainRegistry::resetInstanceForTests();
    }

    SendAssetLoader::Options loaderOptions() const
    {
        SendAssetLoader::Options options;
        // One list of endpoints for each family, told apart by position alone: Ethereum, Solana,
        // Bitcoin, Sui, Tron.
        options.balanceEndpoints = {{url("/eth")}, {url("/sol")}, {url("/btc")}, {url("/sui")}, {url("/tron")}};
        options.nodeTimeout = std::chrono::milliseconds(3000);
        return options;
    }

    QString url(const char* path) const { return nodes.url(QString::fromLatin1(path)).toString(); }

    static ScriptedResponse json(const QJsonObject& object)
    {
        return ScriptedResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static ScriptedResponse json(const QJsonArray& array)
    {
        return ScriptedResponse::json(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
    // Echoes the caller's `id`, which JSON-RPC uses to match an answer to its request.
    static ScriptedResponse rpcResult(const QJsonValue& id, const QJsonValue& value)
    {
        return json(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                                {QStringLiteral("result"), value}});
    }
    static ScriptedResponse rpcError(const QJsonValue& id, int code, const QString& message)
    {
        return json(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                                {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                      {QStringLiteral("message"), message}}}});
    }

    /// One parsed SPL token account of `mint` holding `amount` atomic units.
    static QJsonObject splAccount(const QString& pubkey, const QString& mint, const QString& amount, int decimals)
    {
        // The amount is text because a u64 above 2^53 would lose digits as a JSON number.
        const QJsonObject tokenAmount{{QStringLiteral("amount"), amount}, {QStringLiteral("decimals"), decimals},
                                      {QStringLiteral("uiAmountString"), amount}};
        const QJsonObject info{{QStringLiteral("mint"), mint}, {QStringLiteral("tokenAmount"), tokenAmount}};
        const QJsonObject parsed{{QStringLiteral("info"), info}, {QStringLiteral("type"), QStringLiteral("account")}};
        return QJsonObject{
            {QStringLiteral("pubkey"), pubkey},
            {QStringLiteral("account"), QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("parsed"), parsed}}}}}};
    }

private:
    /// The transaction that funded every listed Bitcoin output.
    static QString btcFundingTxid() { return QString(64, u'f'); }

    /// One broadcast of `payload` (naming transaction `id`) through the family's gateway:
    /// recorded, then lost, taken, or taken with its answer lost. `answer` is the node's
    /// reply, told whether it held the transaction already.
    ScriptedResponse broadcastThrough(const QString& family, const QByteArray& payload, const QString& id,
                                      const std::function<ScriptedResponse(bool held)>& answer,
                                      const QJsonValue& rpcId = QJsonValue())
    {
        // Recorded before the fault is chosen, so the list counts attempts, including those that
        // never reached the node.
        broadcasts[family].append(payload);
        BroadcastFault fault = BroadcastFault::none;
        // The order of precedence: the blanket loss, then the next queued fault, then the family's
        // standing fault. With one queued and one standing fault, the first broadcast meets the
        // queued one and all later ones the standing one.
        if (unansweredBroadcasts) fault = BroadcastFault::lostBeforeNode;
        else if (!broadcastFaults[family].isEmpty()) fault = broadcastFaults[family].takeFirst();
        else if (everyBroadcast.contains(family)) fault = everyBroadcast.value(family);
        ScriptedResponse lost;
        lost.dropConnection = true;
        // Loss and refusal return before `landed` is touched, so later lookups do not find the id.
        if (fault == BroadcastFault::lostBeforeNode) return lost;
        if (fault == BroadcastFault::refusedByNode) return refusal(family, rpcId);
        // Has to be read before the insert, or the first broadcast would already look like a
        // repeat. If the first is taken and its answer dropped, a second one with the same bytes
        // arrives with `held` true and gets the family's duplicate answer.
        const bool held = landed[family].contains(id);
        landed[family].insert(id);
        ScriptedResponse reply = answer(held);
        // From here on the node has the transaction and just the reply is replaced. That is the
        // case a sender must not mistake for a failure, since sending anew could pay twice.
        if (fault == BroadcastFault::takenThenDropped) return lost;
        if (fault == BroadcastFault::takenThen503) return ScriptedResponse::text("Service Unavailable", 503);
        if (fault == BroadcastFault::takenThenGarbage) return ScriptedResponse::text("<html><body>upstream</body></html>");
        return reply;
    }

    /// The node's refusal of bytes it does not take.
    static ScriptedResponse refusal(const QString& family, const QJsonValue& rpcId)
    {
        if (family == QLatin1String("sol"))
            return rpcError(rpcId, -32002, QStringLiteral("Transaction simulation failed: Blockhash not found"));
        if (family == QLatin1String("sui"))
            return rpcError(rpcId, -32002, QStringLiteral("Transaction validator signing failed: object is not available "
                                                          "for consumption, its current version is newer"));
        if (family == QLatin1String("btc"))
            return ScriptedResponse::text(
                "sendrawtransaction RPC error: {\"code\":-25,\"message\":\"bad-txns-inputs-missingorspent\"}", 400);
        return json(QJsonObject{{QStringLiteral("code"), QStringLiteral("TRANSACTION_EXPIRATION_ERROR")},
                                {QStringLiteral("message"), QStringLiteral("5472616e73616374696f6e2065787069726564")}});
    }

    ScriptedResponse solanaSend(const QJsonObject& call)
    {
        const QString method = call.value(QLatin1String("method")).toString();
        const QJsonValue id = call.value(QLatin1String("id"));
        if (!takesSends) return rpcError(id, -32601, QStringLiteral("Method not found"));
        const QJsonArray params = call.value(QLatin1String("params")).toArray();
        const QJsonObject context{{QStringLiteral("slot"), 5000}};
        if (method == QLatin1String("getLatestBlockhash")) {
            // Hashing a growing counter gives a new 32-byte blockhash on each call, the same ones
            // in every run. Rebuilding an equal transfer therefore yields other bytes and another
            // signature, while resending the old bytes keeps the old one.
            const QString blockhash = SolanaPda::encodeBase58(sha256(QByteArray::number(++solBlockhashes)));
            const QJsonObject value{{QStringLiteral("blockhash"), blockhash}, {QStringLiteral("lastValidBlockHeight"), 1150}};
            return rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), value}});
        }
        if (method == QLatin1String("getRecentPrioritizationFees")) return rpcResult(id, QJsonArray{});
        // The height never moves and stays 150 below the `lastValidBlockHeight` of 1150, so no
        // blockhash here expires by height.
        if (method == QLatin1String("getBlockHeight")) return rpcResult(id, 1000);
        if (method == QLatin1String("isBlockhashValid"))
            return rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), true}});
        if (method == QLatin1String("getSignatureStatuses")) {
            // Looks at the first signature only and answers with a list of one, so callers need to
            // ask for one at a time.
            const QString signature = params.at(0).toArray().at(0).toString();
            // Starts as JSON null, which is how Solana reports a signature it does not know.
            QJsonValue status;
            if (admits(QStringLiteral("sol"), signature)) {
                status = QJsonObject{{QStringLiteral("slot"), 5000}, {QStringLiteral("confirmations"), QJsonValue()},
                                     {QStringLiteral("err"), QJsonValue()},
                                     {QStringLiteral("confirmationStatus"), QStringLiteral("confirmed")}};
            }
            return rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), QJsonArray{status}}});
        }
        if (method == QLatin1String("sendTransaction")) {
            const QByteArray tx = Base64Codec::decode(params.at(0).toString());
            const std::optional<stand_in_wire::SolanaTransaction> read = stand_in_wire::readSolanaTransaction(tx);
            // Bytes that cannot be parsed are turned away before `broadcastThrough`, so they are
            // not recorded and use up no fault.
            if (!read) return rpcError(id, -32602, QStringLiteral("failed to deserialize transaction"));
            return broadcastThrough(QStringLiteral("sol"), tx, read->signature, [id, read](bool held) {
                // A repeat gets an error, not the signature, though the transaction did land. The
                // sender has to recognise this as success.
                if (held) {
                    return rpcError(id, -32002,
                                    QStringLiteral("Transaction simulation failed: This transaction has already been processed"));
                }
                return rpcResult(id, read->signature);
            }, id);
        }
        return rpcError(id, -32601, QStringLiteral("Method not found"));
    }

    // Derives the id from the coin type, so the same type always owns the same coin object and a
    // SHA-256 hash supplies the 32 bytes an object id needs.
    static QString suiCoinIdFor(const QString& coinType) { return HexCodec::encodePrefixed(sha256(coinType.toUtf8())); }

    ScriptedResponse suiSend(const QJsonObject& call)
    {
        const QString method = call.value(QLatin1String("method")).toString();
        const QJsonValue id = call.value(QLatin1String("id"));
        if (!takesSends) return rpcError(id, -32601, QStringLiteral("Method not found"));
        const QJsonArray params = call.value(QLatin1String("params")).toArray();
        if (method == QLatin1String("suix_getReferenceGasPrice")) return rpcResult(id, QStringLiteral("750"));
        if (method == QLatin1String("suix_getCoins")) {
            const QJsonObject coin{{QStringLiteral("coinObjectId"), suiCoinIdFor(params.at(1).toString())}};
            return rpcResult(id, QJsonObject{{QStringLiteral("data"), QJsonArray{coin}}, {QStringLiteral("hasNextPage"), false}});
        }
        const bool paySui = method == QLatin1String("unsafe_paySui");
        if (paySui || method == QLatin1String("unsafe_pay")) {
            suiBuildRequests.append(params);
            QStringList coins;
            // The meaning of the coin list depends on the method. For `unsafe_paySui` the coins
            // pay the gas and the amount is split from them; for `unsafe_pay` the first is the
            // source of the split and param 4 names the gas coin.
            for (const QJsonValue& coin : params.at(1).toArray()) coins.append(coin.toString());
            // Only the first recipient and the first amount go into the transaction. Amounts are
            // decimal text, and text that is no number becomes 0.
            const QString recipient = params.at(2).toArray().at(0).toString();
            const quint64 amount = params.at(3).toArray().at(0).toString().toULongLong();
            const quint64 budget = params.at(paySui ? 4 : 5).toString().toULongLong();
            const QByteArray bytes =
                paySui ? stand_in_wire::suiPay(params.at(0).toString(), recipient, amount, budget, coins, QString())
                       : stand_in_wire::suiPay(params.at(0).toString(), recipient, amount, budget,
                                               {params.at(4).toString()}, coins.value(0));
            return rpcResult(id, QJsonObject{{QStringLiteral("txBytes"), Base64Codec::encode(bytes)}});
        }
        if (method == QLatin1String("sui_executeTransactionBlock")) {
            const QString txBytes = params.at(0).toString();
            const QString signature = params.at(1).toArray().at(0).toString();
            // The digest is computed from the transaction bytes without the signature, so lookups
            // find the id a sender can work out before broadcasting.
            const QString digest = SuiTransactionData::digestOf(Base64Codec::decode(txBytes));
            const QJsonObject effects{{QStringLiteral("status"), QJsonObject{{QStringLiteral("status"), QStringLiteral("success")}}}};
            return broadcastThrough(QStringLiteral("sui"), (txBytes + u'|' + signature).toUtf8(), digest, [id, digest, effects](bool) {
                // Executing the same signed bytes again answers with the same effects.
                return rpcResult(id, QJsonObject{{QStringLiteral("digest"), digest}, {QStringLiteral("effects"), effects}});
            }, id);
        }
        if (method == QLatin1String("sui_getTransactionBlock")) {
            const QString digest = params.at(0).toString();
            if (!admits(QStringLiteral("sui"), digest))
                return rpcError(id, -32602, QStringLiteral("Could not find the referenced transaction"));
            const QJsonObject effects{{QStringLiteral("status"), QJsonObject{{QStringLiteral("status"), QStringLiteral("success")}}}};
            return rpcResult(id, QJsonObject{{QStringLiteral("digest"), digest}, {QStringLiteral("effects"), effects}});
        }
        return rpcError(id, -32601, QStringLiteral("Method not found"));
    }

    // The id is the SHA-256 of the same bytes that go out as `raw_data_hex`, so a client can
    // recompute it before signing. Of the decoded form only the expiration is given.
    static QJsonObject tronNodeTransaction(const QByteArray& raw)
    {
        return QJsonObject{{QStringLiteral("txID"), HexCodec::encode(sha256(raw))},
                           {QStringLiteral("raw_data"), QJsonObject{{QStringLiteral("expiration"), 1750000060000.0}}},
                           {QStringLiteral("raw_data_hex"), HexCodec::encode(raw)},
                           {QStringLiteral("visible"), true}};
    }

    /// What the loopback server answers for a path nobody routed.
    static ScriptedResponse missing() { return ScriptedResponse::text("Not Found", 404); }

    void routeSends()
    {
        nodes.route("GET", QStringLiteral("/btc/v1/fees/recommended"), [this](const RecordedRequest&) {
            if (!takesSends) return missing();
            // The bump moves four of the five rates and leaves the minimum at 1: a bump of 3 gives
            // 23, 13, 8, 5 and 1.
            const int b = btcFeeBump;
            return ScriptedResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("fastestFee"), 20 + b},
                                                                    {QStringLiteral("halfHourFee"), 10 + b},
                                                                    {QStringLiteral("hourFee"), 5 + b},
                                                                    {QStringLiteral("economyFee"), 2 + b},
                                                                    {QStringLiteral("minimumFee"), 1}})
                                              .toJson(QJsonDocument::Compact));
        });
        nodes.route("GET", QStringLiteral("/btc/tx/*"), [this](const RecordedRequest& r) {
            if (!takesSends) return missing();
            const QString txid = r.path.section(u'/', -1);
            if (txid == btcFundingTxid()) {
                QJsonArray outputs;
                // As many outputs as `btcUtxoSats` has entries, so each `vout` from the address
                // list finds its entry here. They carry just the script type, which marks them as
                // native segwit inputs.
                for (qsizetype i = 0; i < btcUtxoSats.size(); ++i)
                    outputs.append(QJsonObject{{QStringLiteral("scriptpubkey_type"), QStringLiteral("v0_p2wpkh")}});
                return json(QJsonObject{{QStringLiteral("txid"), txid}, {QStringLiteral("vout"), outputs}});
            }
            if (admits(QStringLiteral("btc"), txid))
                return json(QJsonObject{{QStringLiteral("txid"), txid}, {QStringLiteral("status"), QJsonObject{{QStringLiteral("confirmed"), false}}}});
            return ScriptedResponse::text("Transaction not found", 404);
        });
        nodes.route("POST", QStringLiteral("/btc/tx"), [this](const RecordedRequest& r) {
            if (!takesSends) return missing();
            const QByteArray hex = r.body.trimmed();
            const std::optional<QByteArray> bytes = HexCodec::tryDecode(QString::fromLatin1(hex));
            // Text that is no hex and bytes that are no transaction end in the same decode error,
            // ahead of `broadcastThrough`, so neither is recorded or meets a fault.
            const std::optional<stand_in_wire::BitcoinTransaction> read =
                bytes ? stand_in_wire::readBitcoinTransaction(*bytes) : std::nullopt;
            if (!read) return ScriptedResponse::text("sendrawtransaction RPC error: {\"code\":-22,\"message\":\"TX decode failed\"}", 400);
            return broadcastThrough(QStringLiteral("btc"), hex, read->txid, [txid = read->txid](bool held) {
                if (held) {
                    return ScriptedResponse::text(
                        "sendrawtransaction RPC error: {\"code\":-27,\"message\":\"Transaction already in block chain\"}", 400);
                }
                return ScriptedResponse::text(txid.toLatin1());
            });
        });
        nodes.route("POST", QStringLiteral("/tron/wallet/getaccountresource"), [this](const RecordedRequest&) {
            if (!takesSends) return missing();
            return json(QJsonObject{{QStringLiteral("freeNetLimit"), 600}, {QStringLiteral("freeNetUsed"), 0}});
        });
        nodes.route("POST", QStringLiteral("/tron/wallet/createtransaction"), [this](const RecordedRequest& r) {
            if (!takesSends) return missing();
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            tronBuildRequests.append(body);
            using namespace stand_in_wire;
            // The transfer message has owner in field 1, recipient in field 2 and amount in field
            // 3, all taken from the request, so a client that decodes the answer finds what it
            // asked for.
            const QByteArray value =
                fieldBytes(1, TronAddressCodec::decode(body.value(QLatin1String("owner_address")).toString()))
                + fieldBytes(2, TronAddressCodec::decode(body.value(QLatin1String("to_address")).toString()))
                + fieldVarint(3, quint64(body.value(QLatin1String("amount")).toInteger()));
            // The counter is raised first and added to a fixed base, giving timestamps ending in
            // 001, 002 and so on. Two equal transfers thus get different ids, and each run repeats
            // the same ones.
            const QByteArray raw = tronRaw(1, "type.googleapis.com/protocol.TransferContract", value, ++tronBuilds + 1750000000000ULL, 0);
            return json(tronNodeTransaction(raw));
        });
        nodes.route("POST", QStringLiteral("/tron/wallet/triggersmartcontract"), [this](const RecordedRequest& r) {
            if (!takesSends) return missing();
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            tronBuildRequests.append(body);
            using namespace stand_in_wire;
            // The call data is the four-byte selector of the ERC-20 style
            // `transfer(address,uint256)` followed by the encoded arguments. The selector is
            // fixed, so whatever function the request names, a transfer is built.
            const QByteArray data =
                QByteArray::fromHex("a9059cbb") + QByteArray::fromHex(body.value(QLatin1String("parameter")).toString().toLatin1());
            const QByteArray value =
                fieldBytes(1, TronAddressCodec::decode(body.value(QLatin1String("owner_address")).toString()))
                + fieldBytes(2, TronAddressCodec::decode(body.value(QLatin1String("contract_address")).toString()))
                + fieldBytes(4, data);
            // Shares the build counter with plain transfers, so ids differ across both kinds. The
            // fee limit is carried into the raw data here because a contract call can burn energy.
            const QByteArray raw = tronRaw(31, "type.googleapis.com/protocol.TriggerSmartContract", value,
                                           ++tronBuilds + 1750000000000ULL,
                                           quint64(body.value(QLatin1String("fee_limit")).toInteger()));
            return json(QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("result"), true}}},
                                    {QStringLiteral("transaction"), tronNodeTransaction(raw)}});
        });
        nodes.route("POST", QStringLiteral("/tron/wallet/broadcasttransaction"), [this](const RecordedRequest& r) {
            if (!takesSends) return missing();
            // The transaction is known by the `txID` in the body, as the client sent it back after
            // signing; lookups have to ask for the same text.
            const QString txid = QJsonDocument::fromJson(r.body).object().value(QLatin1String("txID")).toString();
            return broadcastThrough(QStringLiteral("tron"), r.body, txid, [txid](bool held) {
                if (held) {
                    return json(QJsonObject{{QStringLiteral("code"), QStringLiteral("DUP_TRANSACTION_ERROR")},
                                            {QStringLiteral("txid"), txid},
                                            {QStringLiteral("message"), QStringLiteral("4475702074727820")}});
                }
                return json(QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("txid"), txid}});
            });
        });
        nodes.route("POST", QStringLiteral("/tron/wallet/gettransactioninfobyid"), [this](const RecordedRequest& r) {
            if (!takesSends) return missing();
            const QString txid = QJsonDocument::fromJson(r.body).object().value(QLatin1String("value")).toString();
            // Tron reports an unknown transaction as an empty object with a normal status, so a
            // client has to test for the `id`.
            if (!admits(QStringLiteral("tron"), txid)) return json(QJsonObject{});
            return json(QJsonObject{{QStringLiteral("id"), txid}});
        });
    }

    int solBlockhashes = 0;
    quint64 tronBuilds = 0;
    // Counts TRC-20 list requests so that the first can be told from the rest; the atomic add
    // keeps two overlapping requests from both being taken for the first.
    std::atomic<int> trc20Lists{0};
};

} // namespace corvane::test
