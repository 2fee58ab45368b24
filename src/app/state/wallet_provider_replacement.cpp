// Speed-up and cancel: EVM nonce replacement and Bitcoin replace-by-fee.
#include "core/bitcoin/btc_fee_service.h"
#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_transaction_service.h"
#include "core/chain_registry.h"
#include "core/crypto/keccak.h"
#include "core/crypto/secret_text.h"
#include "core/encoding/hex_codec.h"
#include "core/encoding/rlp.h"
#include "core/evm/evm_transaction_signer.h"
#include "platform/clock.h"
#include "state/wallet_provider.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// One gwei in wei, the unit in which the smallest price raise is set.
const BigInt kGwei = BigInt(1'000'000'000);
// The gas of a plain coin transfer without call data, which is what a cancellation sends. The
// preview also falls back to it when the node gives no gas limit.
constexpr qint64 kCancelGasLimit = 21000;

// Every failed comparison in readBackOriginal throws this same text, so the message does not tell
// which field differed.
const QString kNodeCopyMismatch = QStringLiteral("The node's copy of this transaction does not match the record.");

BigInt maxBigInt(const BigInt& a, const BigInt& b)
{
    return a > b ? a : b;
}

std::optional<QByteArray> addressBytes(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) hex = hex.mid(2);
    // Exactly 40 hex digits after an optional 0x are accepted. An empty text fails, so a contract
    // creation, which has no destination, cannot be rebuilt by signedEncodingOf.
    if (hex.size() != 40) return std::nullopt;
    const std::optional<QByteArray> bytes = HexCodec::tryDecode(hex);
    if (!bytes || bytes->size() != 20) return std::nullopt;
    return bytes;
}

std::optional<QByteArray> wordBytes(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) hex = hex.mid(2);
    // 64 digits are 32 bytes, the size of a storage key in an access list; shorter keys are
    // refused, not padded.
    if (hex.size() != 64) return std::nullopt;
    return HexCodec::tryDecode(hex);
}

/// The transaction's signed encoding rebuilt from the node's fields; nothing when a field
/// needed for it is missing or malformed.
std::optional<QByteArray> signedEncodingOf(const EvmRawTransactionPayload& payload)
{
    const std::optional<QByteArray> to = addressBytes(payload.to);
    if (!to || !payload.gasLimit || !payload.v || !payload.r || !payload.s) return std::nullopt;
    // A node may leave the type out for old transactions, so an absent type is read as legacy.
    const qint64 type = payload.type.value_or(0);
    const RlpItem data = RlpItem::fromBytes(payload.input.value_or(QByteArray()));
    std::vector<RlpItem> accessList;
    // The access list is part of what was signed. One malformed entry gives up the whole encoding,
    // since leaving it out would produce another hash.
    for (const QJsonValue& entry : payload.accessList) {
        const std::optional<QByteArray> address = addressBytes(entry.toObject().value(QStringLiteral("address")).toString());
        if (!address) return std::nullopt;
        std::vector<RlpItem> keys;
        for (const QJsonValue& key : entry.toObject().value(QStringLiteral("storageKeys")).toArray()) {
            const std::optional<QByteArray> word = wordBytes(key.toString());
            if (!word) return std::nullopt;
            keys.push_back(RlpItem::fromBytes(*word));
        }
        accessList.push_back(RlpItem::fromList({RlpItem::fromBytes(*address), RlpItem::fromList(std::move(keys))}));
    }
    const BigInt nonce(payload.nonce);
    if (type == 2) {
        if (!payload.chainId || !payload.maxFeePerGas || !payload.maxPriorityFeePerGas) return std::nullopt;
        // Typed transactions put their type byte before the RLP list, not inside it. The field
        // order is fixed by the format, with the priority fee before the maximum fee; swapping
        // them would change the hash and every readback would be refused.
        return QByteArray(1, '\x02') +
               Rlp::encode(RlpItem::fromList({RlpItem::fromUint(BigInt(*payload.chainId)), RlpItem::fromUint(nonce),
                                              RlpItem::fromUint(*payload.maxPriorityFeePerGas),
                                              RlpItem::fromUint(*payload.maxFeePerGas),
                                              RlpItem::fromUint(BigInt(*payload.gasLimit)), RlpItem::fromBytes(*to),
                                              RlpItem::fromUint(payload.value), data,
                                              RlpItem::fromList(std::move(accessList)), RlpItem::fromUint(*payload.v),
                                              RlpItem::fromUint(*payload.r), RlpItem::fromUint(*payload.s)}));
    }
    // Types 0 and 1 both carry a single gas price, so this check stands before either is built.
    if (!payload.gasPrice) return std::nullopt;
    if (type == 1) {
        if (!payload.chainId) return std::nullopt;
        return QByteArray(1, '\x01') +
               Rlp::encode(RlpItem::fromList({RlpItem::fromUint(BigInt(*payload.chainId)), RlpItem::fromUint(nonce),
                                              RlpItem::fromUint(*payload.gasPrice),
                                              RlpItem::fromUint(BigInt(*payload.gasLimit)), RlpItem::fromBytes(*to),
                                              RlpItem::fromUint(payload.value), data,
                                              RlpItem::fromList(std::move(accessList)), RlpItem::fromUint(*payload.v),
                                              RlpItem::fromUint(*payload.r), RlpItem::fromUint(*payload.s)}));
    }
    // The field list of any other type is not known here. Returning nothing makes readBackOriginal
    // refuse the transaction instead of signing something incomplete.
    if (type != 0) return std::nullopt;
    // The legacy form has neither a type byte nor a chain id field; where a chain id was signed,
    // it is contained in v.
    return Rlp::encode(RlpItem::fromList({RlpItem::fromUint(nonce), RlpItem::fromUint(*payload.gasPrice),
                                          RlpItem::fromUint(BigInt(*payload.gasLimit)), RlpItem::fromBytes(*to),
                                          RlpItem::fromUint(payload.value), data, RlpItem::fromUint(*payload.v),
                                          RlpItem::fromUint(*payload.r), RlpItem::fromUint(*payload.s)}));
}

std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // JSON numbers are doubles, which hold whole numbers exactly only up to about 9.007e15.
        // Fractions such as 12.5 and anything beyond 9.0e15 are refused rather than rounded.
        if (std::floor(number) != number || std::abs(number) > 9.0e15) return std::nullopt;
        return static_cast<qint64>(number);
    }
    // Whole numbers written as text are accepted too: "42" gives 42. Null, booleans and other
    // kinds give nothing.
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

/// Virtual size of a P2WPKH spend with `inputs` inputs and the given output scripts, as the
/// builder bounds it.
qint64 estimatedVsize(qsizetype inputs, const QList<BtcTransferOutput>& outputs)
{
    // An output costs 9 bytes plus its script, 31 for a 22-byte P2WPKH script. One input and two
    // such outputs give 11 + 68 + 62 = 141.
    qint64 size = 11 + 68 * qint64(inputs);
    for (const BtcTransferOutput& output : outputs)
        size += 9 + BtcTransactionBuilder::scriptPubKeyFromAddress(output.address).size();
    return size;
}

} // namespace

// Raises a price by 12.5 percent or by 1 gwei, whichever is more: 20 gwei becomes 22.5, but 2 gwei
// becomes 3, because 2.25 would be the smaller step. The two meet at 8 gwei. Zero or a negative
// price gives 2 gwei.
BigInt WalletProvider::bumpGasPriceWei(const BigInt& price)
{
    if (price <= 0) return 2 * kGwei;
    return maxBigInt(price + price * 1250 / 10000, price + kGwei);
}

// ---- capabilities -------------------------------------------------------------------------

WalletProvider::PendingTransactionCapabilities
WalletProvider::pendingTransactionCapabilities(const TransactionModel& transaction) const
{
    const PendingTransactionCapabilities none{false, false, QStringLiteral("Speed up"), QStringLiteral("Cancel tx"), QString()};
    // Incoming or settled transactions cannot be replaced, whatever their chain.
    if (transaction.isIncoming || !transaction.isPending) return none;
    const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(transaction.chainId);
    // No default branch, so a compiler with switch warnings enabled can point out a new chain
    // family that has not been sorted in here.
    switch (family) {
    case ChainFamily::evm:
        return {true, true, QStringLiteral("Speed up"), QStringLiteral("Cancel tx"),
                QStringLiteral("Replacement transaction policy (nonce replacement).")};
    case ChainFamily::bitcoin:
        return {true, true, QStringLiteral("Speed up (RBF)"), QStringLiteral("Cancel (RBF)"),
                QStringLiteral("Bitcoin RBF replacement (requires RBF-signaled tx).")};
    case ChainFamily::solana:
    case ChainFamily::tron:
    case ChainFamily::sui:
    case ChainFamily::monero: break;
    }
    // Unsupported families keep both flags off but get a note with the family's name, which tells
    // them apart from a transaction that is merely no longer pending.
    PendingTransactionCapabilities unsupported = none;
    unsupported.policyNote =
        chainFamilyName(family).toUpper() + QStringLiteral(" does not support mempool replacement in this wallet.");
    return unsupported;
}

QCoro::Task<QString> WalletProvider::speedUpPendingTransaction(TransactionModel transaction)
{
    // The capability is checked here too and not just by whoever offers the action, since the
    // transaction may have settled in the meantime. The family then picks the EVM or the Bitcoin
    // path; false stands for speed-up.
    if (!pendingTransactionCapabilities(transaction).canSpeedUp)
        throw StateError(QStringLiteral("Speed-up is not supported for this pending transaction on the selected chain."));
    if (ChainAdapterRegistry::resolveFamilyByChainId(transaction.chainId) == ChainFamily::bitcoin) {
        auto replacing = speedUpPendingBitcoinTransaction(false, std::move(transaction));
        QString hash = co_await std::move(replacing);
        co_return hash;
    }
    auto replacing = replacePendingEvmTransaction(false, std::move(transaction));
    QString hash = co_await std::move(replacing);
    co_return hash;
}

QCoro::Task<QString> WalletProvider::cancelPendingTransaction(TransactionModel transaction)
{
    // The same route as the speed-up, with true for cancel: both family methods build either kind
    // of replacement and differ only in destination, amount and data.
    if (!pendingTransactionCapabilities(transaction).canCancel)
        throw StateError(QStringLiteral("Cancel is not supported for this pending transaction on the selected chain."));
    if (ChainAdapterRegistry::resolveFamilyByChainId(transaction.chainId) == ChainFamily::bitcoin) {
        auto replacing = speedUpPendingBitcoinTransaction(true, std::move(transaction));
        QString hash = co_await std::move(replacing);
        co_return hash;
    }
    auto replacing = replacePendingEvmTransaction(true, std::move(transaction));
    QString hash = co_await std::move(replacing);
    co_return hash;
}

// ---- EVM ----------------------------------------------------------------------------------

QCoro::Task<std::optional<EvmRawTransactionPayload>> WalletProvider::readBackOriginal(std::shared_ptr<RpcService> client,
                                                                                    TransactionModel transaction)
{
    const TransactionModel record = std::move(transaction);
    auto reading = client->getTransactionPayloadByHash(record.hash);
    std::optional<EvmRawTransactionPayload> payload = co_await std::move(reading);
    // Nothing means the node does not know the hash, which the caller can partly work around. A
    // copy that is known but differs throws instead, so the two cases stay apart.
    if (!payload) co_return std::nullopt;

    // What is signed again must be what this wallet sent: the node's copy has to hash to the
    // record's hash and agree with the record's sender, nonce and destination.
    const std::optional<QByteArray> encoding = signedEncodingOf(*payload);
    if (!encoding || EvmTransactionSigner::transactionHash(*encoding).compare(record.hash.trimmed(), Qt::CaseInsensitive) != 0)
        throw AppError(kNodeCopyMismatch);
    // The sender is not a field of the signed encoding, so the matching hash does not cover what
    // the node reports here.
    if (payload->from.compare(record.from.trimmed(), Qt::CaseInsensitive) != 0) throw AppError(kNodeCopyMismatch);
    // A record without a nonce skips this comparison, and the caller then takes the nonce from the
    // copy.
    if (record.nonce && *record.nonce != payload->nonce) throw AppError(kNodeCopyMismatch);
    // For a token the transaction goes to the token contract, so the copy's destination is
    // compared with tokenAddress. Only a record without a token has its own destination and value
    // compared directly.
    if (record.tokenAddress && !record.tokenAddress->trimmed().isEmpty()) {
        if (payload->to.compare(record.tokenAddress->trimmed(), Qt::CaseInsensitive) != 0) throw AppError(kNodeCopyMismatch);
    } else if (payload->to.compare(record.to.trimmed(), Qt::CaseInsensitive) != 0 || payload->value != record.valueWei) {
        throw AppError(kNodeCopyMismatch);
    }
    co_return payload;
}

WalletProvider::ReplacementGasParams WalletProvider::replacementGasParamsFor(const TransactionModel& transaction,
                                                                             bool eip1559, const EvmGasParams& suggested,
                                                                             const std::optional<GasFeeSuggestion>& held)
{
    ReplacementGasParams params;
    // The single-price form needs both a chain without EIP-1559 and a record without either of its
    // fee fields. One recorded fee field is enough to choose the two-fee form.
    if (!eip1559 && !transaction.maxFeePerGasWei && !transaction.maxPriorityFeePerGasWei) {
        BigInt base = 2 * kGwei;
        // What the original paid comes first, because the replacement has to beat that; the
        // suggestions only fill in when the record holds no price, and 2 gwei is the last resort.
        if (transaction.gasPriceWei) base = *transaction.gasPriceWei;
        else if (suggested.gasPrice) base = *suggested.gasPrice;
        else if (held) base = held->fallbackGasPrice;
        params.gasPrice = bumpGasPriceWei(base);
        return params;
    }
    // With no source at all the priority starts at 1.5 gwei, and the bump lifts it to 2.5, as 12.5
    // percent would add less than 1 gwei.
    BigInt priorityBase = BigInt(1'500'000'000);
    if (transaction.maxPriorityFeePerGasWei) priorityBase = *transaction.maxPriorityFeePerGasWei;
    else if (suggested.maxPriorityFeePerGas) priorityBase = *suggested.maxPriorityFeePerGas;
    else if (held) priorityBase = held->market.maxPriorityFee;
    const BigInt priority = bumpGasPriceWei(priorityBase);
    // The default of twice the raised priority matters only when the record, the fresh parameters
    // and the held suggestion all lack a maximum fee.
    BigInt maxBase = 2 * priority;
    if (transaction.maxFeePerGasWei) maxBase = *transaction.maxFeePerGasWei;
    else if (suggested.maxFeePerGas) maxBase = *suggested.maxFeePerGas;
    else if (held) maxBase = held->market.maxFee;
    params.maxPriorityFeePerGas = priority;
    // The maximum is kept at twice the priority or more. With a recorded maximum of 30 gwei and
    // priority of 2, the priority becomes 3 and the maximum 33.75; with a maximum of 4, the raise
    // gives 5 and the floor of 6 wins.
    params.maxFeePerGas = maxBigInt(bumpGasPriceWei(maxBase), 2 * priority);
    return params;
}

QCoro::Task<WalletProvider::ReplacementGasParams>
WalletProvider::resolveReplacementGasParams(std::shared_ptr<RpcService> client, ChainModel chain,
                                            TransactionModel transaction)
{
    QPointer<WalletProvider> self(this);
    // The fast speed is asked for, since a replacement is meant to be mined ahead of its stuck
    // original.
    auto resolving = resolveGasParams({GasSpeed::fast, std::nullopt, std::nullopt, std::nullopt});
    const EvmGasParams suggested = co_await std::move(resolving);
    // A result is owed to the caller, so a vanished provider is an exception here and not a silent
    // return.
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    auto probing = client->supportsEip1559Capability(chain.supportsEip1559);
    const bool eip1559 = co_await std::move(probing);
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    // A held suggestion of another chain says nothing about this one's fees.
    const std::optional<GasFeeSuggestion> held =
        m_currentChain.chainId == chain.chainId ? m_gasSuggestion : std::optional<GasFeeSuggestion>();
    co_return replacementGasParamsFor(transaction, eip1559, suggested, held);
}

QCoro::Task<QString> WalletProvider::replacePendingEvmTransaction(bool cancel, TransactionModel transaction)
{
    QPointer<WalletProvider> self(this);
    // Used after the waits before the broadcast, where stopping costs nothing. Once the
    // transaction is sent, a vanished provider leads to returning the hash instead.
    const auto requireSelf = [&self] {
        if (!self || self->m_disposed) throw StateError(QStringLiteral("Wallet state is gone"));
    };
    if (!signingKey()) throw StateError(QStringLiteral("Wallet is locked"));
    if (transaction.chainId != m_currentChain.chainId)
        throw StateError(cancel ? QStringLiteral("Switch to the transaction network before submitting cancellation.")
                                : QStringLiteral("Switch to the transaction network before submitting replacement."));
    // The record's chain is the selected one: its client, its id and the account are taken
    // now and used for every read, the signature and the record; a switch before the signature
    // stops the replacement with nothing signed.
    const EvmSelectionStamp stamp = selectionStamp();
    const std::shared_ptr<RpcService> client = m_rpc;
    const ChainModel chain = m_currentChain;
    const QString sender = *m_address;
    // The node itself is asked before anything is read from it, so that an endpoint serving
    // another chain does not supply the original or its nonce.
    auto chainCheck = ensureRpcChainMatchesSelection(client, chain.chainId);
    co_await std::move(chainCheck);
    requireSelf();
    // The returned key is not kept; the call only checks that the selection still matches after
    // the wait. The key used for signing is fetched again further down.
    keyForSelection(stamp, sender);

    auto reading = readBackOriginal(client, transaction);
    const std::optional<EvmRawTransactionPayload> payload = co_await std::move(reading);
    requireSelf();
    // The nonce is what makes this a replacement: a node accepts one transaction per sender and
    // nonce. The record's value goes first, and readBackOriginal has already refused a copy that
    // disagrees with it.
    std::optional<qint64> nonce = transaction.nonce;
    if (!nonce && payload) nonce = payload->nonce;
    if (!nonce) throw AppError(QStringLiteral("Original transaction nonce not available."));

    QString destination;
    BigInt value = 0;
    QByteArray data;
    std::optional<qint64> gasLimit;
    if (cancel) {
        // Cancelling means using up the nonce with a transfer of zero to the own address. It needs
        // nothing from the original except the nonce, so it also works when the node has lost the
        // copy, provided the record holds one.
        destination = sender;
        gasLimit = kCancelGasLimit;
    } else if (payload) {
        // A speed-up repeats the verified copy's destination, value, data and gas limit; only the
        // fees change.
        destination = payload->to;
        value = payload->value;
        data = payload->input.value_or(QByteArray());
        gasLimit = payload->gasLimit;
    } else {
        // Without the node's copy only a plain coin transfer can be rebuilt from the record:
        // the record of a token, NFT or contract call does not hold its call.
        const bool tokenRecord = transaction.tokenAddress && !transaction.tokenAddress->trimmed().isEmpty();
        const QString kind = transaction.transferType.value_or(QString()).trimmed().toLower();
        bool plain = !tokenRecord && (kind.isEmpty() || kind == QLatin1String("send")) &&
                     transaction.symbol.compare(chain.symbol, Qt::CaseInsensitive) == 0;
        if (plain) {
            // A coin transfer to a contract may have carried call data that the record does not
            // hold. Repeating it without the data would do something else, so only a destination
            // without code passes as plain.
            auto codeCheck = client->isContractDeployed(transaction.to);
            const bool contract = co_await std::move(codeCheck);
            requireSelf();
            plain = !contract;
        }
        if (!plain) throw AppError(QStringLiteral("The node no longer knows this transaction; cancel it instead."));
        // The gas limit stays unset on this path, as the record holds none, and is handed to
        // sendTransaction that way.
        destination = transaction.to;
        value = transaction.valueWei;
    }

    auto feeResolution = resolveReplacementGasParams(client, chain, transaction);
    const ReplacementGasParams fees = co_await std::move(feeResolution);
    requireSelf();
    // Fetched after the last wait before sending, so a lock or account switch during the fee
    // lookup is noticed here. The gate passed along carries the same stamp and sender into the
    // send call.
    const EvmPrivateKey key = keyForSelection(stamp, sender);
    const EvmGasFees gasFees{fees.gasPrice, fees.maxFeePerGas, fees.maxPriorityFeePerGas};

    EvmBroadcastResult result;
    if (cancel) {
        auto sending = client->sendNativeTransaction(key, destination, BigInt(0), gasFees, kCancelGasLimit,
                                                     BigInt(*nonce), chain.chainId, signingGateFor(stamp, sender));
        EvmBroadcastResult sent = co_await std::move(sending);
        result = std::move(sent);
    } else {
        auto sending = client->sendTransaction(key, destination, data, value, gasFees, gasLimit, BigInt(*nonce),
                                               chain.chainId, signingGateFor(stamp, sender));
        EvmBroadcastResult sent = co_await std::move(sending);
        result = std::move(sent);
    }
    // The transaction has been handed to the network, so its hash is returned even if the provider
    // is gone. An exception would suggest that nothing was sent.
    if (!self || m_disposed) co_return result.hash;
    // This stands outside the try blocks below: an exception here goes straight to the caller, and
    // nothing is recorded.
    acceptBroadcast(result, chain.chainId);

    // The replacement is out: failures from here on are reported beside its hash.
    std::exception_ptr failure;
    try {
        EvmPendingTransactionRecord record;
        record.chainId = chain.chainId;
        record.hash = result.hash;
        record.from = sender;
        record.to = destination.trimmed().toLower();
        record.valueWei = value;
        // A cancellation moves the chain's own coin even when the original was a token transfer,
        // so its record takes the chain symbol and leaves the token fields empty.
        record.symbol = cancel ? chain.symbol.toUpper() : transaction.symbol;
        if (!cancel) {
            record.tokenAddress = transaction.tokenAddress;
            record.tokenDecimals = transaction.tokenDecimals;
        }
        // The nonce actually signed is stored, including one that came from the node, so the
        // replacement can itself be replaced without a readback for it.
        record.nonce = BigInt(*nonce);
        record.gasPriceWei = fees.gasPrice;
        record.maxFeePerGasWei = fees.maxFeePerGas;
        record.maxPriorityFeePerGasWei = fees.maxPriorityFeePerGas;
        // The link from new to old; markTransactionReplaced writes the one from old to new.
        record.replacementOfHash = transaction.hash;
        record.broadcastStatus = result.status;
        record.raw = result.raw;
        auto recording = recordPendingTransaction(std::move(record), sender);
        co_await std::move(recording);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed) co_return result.hash;
    // Each later step runs only if those before it succeeded. Closing the original when the
    // replacement could not be recorded would leave no pending entry for a transaction that is on
    // its way.
    if (!failure) {
        try {
            auto marking = markTransactionReplaced(transaction.hash, result.hash);
            co_await std::move(marking);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_disposed) co_return result.hash;
    }
    if (!failure) {
        try {
            auto refreshing = refreshWalletData(false);
            co_await std::move(refreshing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_disposed) co_return result.hash;
    }
    // The first failure is reported once, together with the hash, and the method still returns
    // normally.
    if (failure) Q_EMIT broadcastFollowUpFailed(result.hash, errorTextForm(failure));
    co_return result.hash;
}

QCoro::Task<std::optional<WalletProvider::PendingReplacementPreview>>
WalletProvider::previewPendingTransactionReplacement(bool cancel, TransactionModel transaction)
{
    QPointer<WalletProvider> self(this);
    // Only EVM fees are previewed; for other families the caller gets nothing, not an error.
    if (ChainAdapterRegistry::resolveFamilyByChainId(transaction.chainId) != ChainFamily::evm) co_return std::nullopt;
    if (transaction.chainId != m_currentChain.chainId)
        throw StateError(QStringLiteral("Switch to the transaction network before previewing replacement fees."));
    const std::shared_ptr<RpcService> client = m_rpc;
    const ChainModel chain = m_currentChain;
    // The copy is not compared with the record as in readBackOriginal, because here it only feeds
    // displayed numbers and nothing is signed.
    auto reading = client->getTransactionPayloadByHash(transaction.hash);
    const std::optional<EvmRawTransactionPayload> payload = co_await std::move(reading);
    if (!self) co_return std::nullopt;
    // A speed-up keeps the original's gas limit if the node reports one. Otherwise 21000 is
    // assumed, which is too low an estimate for a contract call.
    const qint64 gasLimit = cancel ? kCancelGasLimit : (payload && payload->gasLimit ? *payload->gasLimit : kCancelGasLimit);

    auto feeResolution = resolveReplacementGasParams(client, chain, transaction);
    const ReplacementGasParams fees = co_await std::move(feeResolution);
    if (!self) co_return std::nullopt;

    BigInt current = 0;
    // The first value present wins. Maximum fees stand before gas prices and priority fees last,
    // since a priority fee alone says least about the total; within each pair the record goes
    // before the node.
    const std::optional<BigInt> candidates[] = {transaction.maxFeePerGasWei,
                                                payload ? payload->maxFeePerGas : std::nullopt,
                                                transaction.gasPriceWei,
                                                payload ? payload->gasPrice : std::nullopt,
                                                transaction.maxPriorityFeePerGasWei,
                                                payload ? payload->maxPriorityFeePerGas : std::nullopt};
    for (const std::optional<BigInt>& candidate : candidates)
        if (candidate) {
            current = *candidate;
            break;
        }
    const BigInt replacement = fees.maxFeePerGas.value_or(fees.gasPrice.value_or(fees.maxPriorityFeePerGas.value_or(BigInt(0))));
    PendingReplacementPreview preview;
    preview.nativeSymbol = chain.symbol.toUpper();
    // Both amounts are gas limit times price, for a two-fee transaction the most it may cost and
    // not what it will. With 21000 gas, 30 gwei gives 630000 gwei, and a raise to 33.75 gives
    // 708750.
    preview.currentFeeWei = BigInt(gasLimit) * (current < 0 ? BigInt(0) : current);
    preview.replacementFeeWei = BigInt(gasLimit) * (replacement < 0 ? BigInt(0) : replacement);
    co_return preview;
}

QCoro::Task<void> WalletProvider::markTransactionReplaced(QString originalHash, QString replacementHash)
{
    QPointer<WalletProvider> self(this);
    auto saving = m_transactionService.updateLocalTransactions(
        [originalHash, replacementHash](QList<TransactionModel> stored) {
            for (TransactionModel& entry : stored) {
                // The hash is compared exactly, without the lowercasing used for map keys, so
                // callers must pass it as it stands in the record.
                if (entry.hash != originalHash) continue;
                // The original stays in the list as a closed entry that points to its successor.
                // An earlier failure reason is cleared, as being replaced is not a failure.
                entry.isPending = false;
                entry.status = QStringLiteral("replaced");
                entry.replacedByHash = replacementHash;
                entry.isDropped = false;
                entry.failureReason.reset();
            }
            return stored;
        });
    QList<TransactionModel> saved = co_await std::move(saving);
    if (!self) co_return;
    std::stable_sort(saved.begin(), saved.end(), [](const TransactionModel& a, const TransactionModel& b) {
        return a.timestamp.value_or(0) > b.timestamp.value_or(0);
    });
    m_transactions = std::move(saved);
    // The signed bytes of the original are no longer needed once another transaction has taken its
    // place.
    m_maybeSentRaw.remove(originalHash.trimmed().toLower());
    scheduleNotify();
}

// ---- Bitcoin replace-by-fee ---------------------------------------------------------------

QList<BtcUtxoModel> WalletProvider::candidateBtcUtxosFromTx(const QString& address, const QJsonObject& transaction)
{
    QList<BtcUtxoModel> inputs;
    QSet<QString> seen;
    for (const QJsonValue& value : transaction.value(QStringLiteral("vin")).toArray()) {
        const QJsonObject input = value.toObject();
        const QJsonValue prevoutValue = input.value(QStringLiteral("prevout"));
        // Without the spent output's details neither owner nor amount can be known, so such an
        // input is left out.
        if (!prevoutValue.isObject()) continue;
        const QJsonObject prevout = prevoutValue.toObject();
        // Only inputs from this address are collected, as they are the ones the account's key can
        // sign.
        if (prevout.value(QStringLiteral("scriptpubkey_address")).toString().compare(address, Qt::CaseInsensitive) != 0) continue;
        const QString txid = input.value(QStringLiteral("txid")).toString();
        const std::optional<qint64> vout = jsonInteger(input.value(QStringLiteral("vout")));
        const std::optional<qint64> sats = jsonInteger(prevout.value(QStringLiteral("value")));
        // Index and amount must be whole numbers in range. The index is bounded by int because it
        // is narrowed to that below, and an amount of zero or less adds nothing to spend.
        if (txid.isEmpty() || !vout || *vout < 0 || *vout > std::numeric_limits<int>::max() || !sats || *sats <= 0) continue;
        if (prevout.value(QStringLiteral("scriptpubkey")).toString().isEmpty()) continue;
        const QString key = txid + u':' + QString::number(*vout);
        // The same outpoint listed twice would count its amount twice in the total and make the
        // replacement invalid.
        if (seen.contains(key)) continue;
        seen.insert(key);
        inputs.append(BtcUtxoModel{txid, static_cast<int>(*vout), *sats, 0, true});
    }
    return inputs;
}

bool WalletProvider::isRbfSignaled(const QJsonObject& transaction)
{
    const QJsonArray inputs = transaction.value(QStringLiteral("vin")).toArray();
    for (const QJsonValue& value : inputs) {
        // Under BIP 125 a sequence below 0xFFFFFFFE signals replaceability: 0xFFFFFFFD does,
        // 0xFFFFFFFE does not. One such input is enough for the whole transaction.
        const std::optional<qint64> sequence = jsonInteger(value.toObject().value(QStringLiteral("sequence")));
        if (sequence && *sequence < 0xFFFFFFFELL) return true;
    }
    return false;
}

QCoro::Task<QString> WalletProvider::speedUpPendingBitcoinTransaction(bool cancel, TransactionModel transaction)
{
    QPointer<WalletProvider> self(this);
    // The key material of the account asked for; a switch or a lock before the signature stops
    // the replacement with nothing signed.
    const quint64 keyEpoch = m_keyEpoch;
    const auto requireSameKeys = [&self, keyEpoch] {
        if (!self || self->m_disposed) throw StateError(QStringLiteral("Wallet state is gone"));
        if (self->m_keyEpoch != keyEpoch) throw EvmSelectionChangedError();
    };
    // The key text is overwritten however this ends, refusals and failed broadcasts included.
    struct WipedBtcAccount {
        std::optional<BtcAccountModel> account;
        ~WipedBtcAccount()
        {
            // The destructor also runs when an exception unwinds the coroutine, so no exit needs
            // its own wipe.
            if (account) wipeText(account->privateKeyHex);
        }
    } holder;
    auto resolving = resolveBitcoinSigningAccount();
    std::optional<BtcAccountModel> resolved = co_await std::move(resolving);
    // Moved into the holder before the check that may throw, so that the key text is already
    // covered by the wipe.
    holder.account = std::move(resolved);
    requireSameKeys();
    std::optional<BtcAccountModel>& account = holder.account;
    if (!account) throw StateError(QStringLiteral("Bitcoin signing account is not available."));

    auto init = ChainRegistry::instance().init();
    // The registry has to be initialized before the endpoint is read from it two lines further
    // down.
    co_await std::move(init);
    requireSameKeys();
    const BtcRpcService client = BtcRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::bitcoin));
    BtcRpcService reader = client;
    auto reading = reader.getTransaction(transaction.hash);
    const QJsonObject original = co_await std::move(reading);
    requireSameKeys();
    // Checked before any fee is worked out: nodes that follow the signalling rule refuse a
    // conflicting transaction when the original did not opt in.
    if (!isRbfSignaled(original))
        throw StateError(QStringLiteral("Original BTC tx is not RBF-signaled. Speed-up/cancel is unavailable."));
    // The replacement spends the inputs of the original again. This conflict is what lets only one
    // of the two confirm.
    const QList<BtcUtxoModel> inputs = candidateBtcUtxosFromTx(account->address, original);
    if (inputs.isEmpty()) throw StateError(QStringLiteral("No own spendable BTC inputs found for replacement."));

    BtcFeeService feeService(client);
    auto feeRead = feeService.loadFeeRates();
    const BtcFeeLevels levels = co_await std::move(feeRead);
    requireSameKeys();
    // Fast rate first, then market, then 8 when the service gives no positive rate.
    const qint64 base = levels.fast > 0 ? levels.fast : (levels.market > 0 ? levels.market : 8);
    // 35 percent above the base, rounded up by the added 99: a base of 10 gives 1449 / 100 = 14
    // instead of 13.5 cut to 13, and the fallback of 8 gives 11.
    const qint64 rate = (base * 135 + 99) / 100;

    qint64 total = 0;
    for (const BtcUtxoModel& input : inputs) total += input.valueSats;
    const std::optional<qint64> originalFee = jsonInteger(original.value(QStringLiteral("fee")));
    // A replacement must pay more than the original, by at least the relay rate of its size.
    const auto feeFor = [&](const QList<BtcTransferOutput>& outputs) {
        const qint64 vsize = estimatedVsize(inputs.size(), outputs);
        // At rate 14 and 141 vbytes the market fee is 1974. If the original paid 3000, the second
        // term gives 3141 and wins. A fee that cannot be read counts as 0, which leaves the market
        // rate to decide.
        return std::max(rate * vsize, originalFee.value_or(0) + vsize);
    };

    QList<BtcTransferOutput> outputs;
    QString recipient = account->address;
    qint64 paid = 0;
    if (cancel) {
        // The size depends on the address and not on the amount, so a placeholder amount of 0 is
        // enough to learn the fee. One input and one P2WPKH output make 110 vbytes; at rate 11
        // with an original fee of 2000 the fee is 2110, and of 50000 sats 47890 return.
        const qint64 fee = feeFor({{account->address, 0}});
        paid = total - fee;
        // Outputs below the dust limit are not relayed. A negative rest, where the fee exceeds the
        // inputs, is caught by the same comparison.
        if (paid < BtcTransactionBuilder::kDustLimitSats)
            throw InvalidArgumentError(QStringLiteral("The inputs cannot cover the higher fee of a replacement."));
        outputs = {{account->address, paid}};
    } else {
        // The payment stays as it was: every output of the original that is not this
        // wallet's change, unchanged; the higher fee comes out of the change.
        for (const QJsonValue& value : original.value(QStringLiteral("vout")).toArray()) {
            const QJsonObject output = value.toObject();
            const QString address = output.value(QStringLiteral("scriptpubkey_address")).toString();
            const std::optional<qint64> sats = jsonInteger(output.value(QStringLiteral("value")));
            // Outputs without an address or amount, such as data outputs, stop the speed-up.
            // Skipping one would quietly change what the original did.
            if (address.isEmpty() || !sats || *sats <= 0)
                throw InvalidArgumentError(QStringLiteral("The original transaction has an output this wallet cannot repeat."));
            // Change is recognized by the account's own address alone. It is left out here and
            // computed anew below.
            if (address.compare(account->address, Qt::CaseInsensitive) == 0) continue;
            outputs.append({address, *sats});
            paid += *sats;
        }
        if (outputs.isEmpty()) throw InvalidArgumentError(QStringLiteral("The original transaction pays no one but this wallet."));
        // Kept for the record, in case the original record names no recipient.
        recipient = outputs.first().address;
        QList<BtcTransferOutput> withChange = outputs;
        // Change is first assumed, because its output adds to the size and so to the fee it has to
        // pay for.
        withChange.append({account->address, 0});
        const qint64 change = total - paid - feeFor(withChange);
        // With 100000 in, 60000 paid and a fee of 3141, the change is 36859. If the change would
        // be dust, the output is dropped and the rest goes to the fee, provided it covers the
        // smaller size without change; otherwise the replacement is refused.
        if (change >= BtcTransactionBuilder::kDustLimitSats) {
            outputs = withChange;
            outputs.last().amountSats = change;
        } else if (total - paid < feeFor(outputs)) {
            throw InvalidArgumentError(QStringLiteral("The change of the original transaction cannot cover the higher fee."));
        }
    }
    qint64 outputSum = 0;
    for (const BtcTransferOutput& output : outputs) outputSum += output.amountSats;

    BtcTransferPlanModel plan;
    plan.fromAddress = account->address;
    plan.amountSats = outputs.first().amountSats;
    plan.feeRateSatPerVb = rate;
    // The fee is whatever the outputs leave over, so it includes change that was dropped as dust
    // and can be above what feeFor asked for.
    plan.feeSats = total - outputSum;
    plan.usesUnconfirmed = true;
    plan.inputs = inputs;
    plan.outputs = outputs;
    // The last check before signing. There is no wait between it and the signature, so the keys
    // cannot change in between.
    requireSameKeys();
    const BtcSignedTransaction signedTx = BtcTransactionBuilder::buildSignedTransaction(account->privateKeyHex, plan);
    // Wiped right after signing, so the key text is not held through the broadcast; the holder's
    // own wipe at the end then runs on the overwritten text.
    wipeText(account->privateKeyHex);
    BtcTransactionService sender(client);
    auto broadcasting = sender.broadcastSigned(signedTx);
    const QString txid = co_await std::move(broadcasting);
    // From here the transaction is out, so the txid is returned even when the provider has gone.
    if (!self || m_disposed) co_return txid;

    std::exception_ptr failure;
    try {
        ExternalPendingTransaction record;
        record.chainId = transaction.chainId;
        record.from = account->address;
        record.hash = txid;
        record.symbol = QStringLiteral("BTC");
        // A speed-up keeps the recipient of the original record if it has one, else the first
        // foreign output. A cancellation is recorded as paid to the own address.
        record.to = cancel ? account->address : (transaction.to.trimmed().isEmpty() ? recipient : transaction.to.trimmed());
        // For a speed-up this is the first output's amount, not the sum of several payments; for a
        // cancellation it is what returns after the fee.
        record.value = cancel ? paid : outputs.first().amountSats;
        record.replacementOfHash = transaction.hash;
        auto recording = recordExternalPendingTransaction(std::move(record));
        co_await std::move(recording);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed) co_return txid;
    // The same order as on the EVM side: record, then close the original, then reload, each only
    // after the step before it succeeded.
    if (!failure) {
        try {
            auto marking = markTransactionReplaced(transaction.hash, txid);
            co_await std::move(marking);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_disposed) co_return txid;
    }
    if (!failure) {
        try {
            // Only the history is reloaded here, where the EVM path runs a full refresh.
            auto history = loadTransactionHistory();
            co_await std::move(history);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_disposed) co_return txid;
    }
    // A failed follow-up is reported by signal and not thrown, so the caller does not take a sent
    // transaction for a failed one and try again.
    if (failure) Q_EMIT broadcastFollowUpFailed(txid, errorTextForm(failure));
    co_return txid;
}

} // namespace corvane
