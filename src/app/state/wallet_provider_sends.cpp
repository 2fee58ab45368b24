// Sends, previews and signing through the orchestrator.
#include "core/chain_registry.h"
#include "core/crypto/ed25519.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/crypto/secret_text.h"
#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_transaction_error_mapper.h"
#include "core/evm/evm_transfer_helpers.h"
#include "core/multichain/base58_codec.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_transaction_service.h"
#include "core/non_evm/non_evm_send_path.h"
#include "core/swap/aggregator_transaction_check.h"
#include "core/swap/jupiter_transaction_check.h"
#include "state/sent_revokes.h"
#include "state/wallet_provider.h"
#include "utils/constants.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

namespace corvane {

namespace {

// Carries the details the caller does not get: a payload that differs from the last preview, and
// the exact reason a swap was refused, where the thrown error holds only a fixed text.
Q_LOGGING_CATEGORY(lcSendDiagnostics, "corvane.sends", QtInfoMsg)

QString dataHexOf(const QByteArray& data)
{
    // Empty data becomes "0x", the same spelling the native sends pass to
    // warnOnSimulationMismatch, so a plain transfer gets the same fingerprint when previewed and
    // when signed.
    return data.isEmpty() ? QStringLiteral("0x") : HexCodec::encodePrefixed(data);
}

/// Runs `operation` and clears the remembered preview fingerprint afterwards, whatever the
/// outcome; the fingerprint is one value shared by every caller.
template <typename T>
QCoro::Task<T> clearingFingerprint(QPointer<WalletProvider> self, std::optional<QString>* fingerprint,
                                   QCoro::Task<T> operation)
{
    // The failure is parked rather than rethrown inside the catch, so success and failure both
    // pass through the one reset below. The optional lets T be a type without a default
    // constructor.
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        T value = co_await std::move(operation);
        result = std::move(value);
    } catch (...) {
        failure = std::current_exception();
    }
    // The fingerprint pointer aims into the WalletProvider, so it may be followed only while that
    // object lives. The reset comes before the rethrow, otherwise a failed send would leave its
    // preview behind for the next one.
    if (self) fingerprint->reset();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

/// Most token accounts of one mint the wallet's accounts are listed with; a node that names
/// more is not believed.
constexpr qsizetype kMaxWatchedSwapAccounts = 16;

/// Why the node's simulation of `transactionBase64` does not do to the wallet what the
/// reviewed swap says, or nothing when it does. Both reads go to the one node at `url`, so the
/// states compared are one node's.
QCoro::Task<std::optional<QString>> simulatedSwapMismatch(QString url, QString wallet, QString transactionBase64, SolanaSwapBounds bounds)
{
    // The service is built with fallbacks, but each read below names the node through callAt,
    // which keeps the listing, the earlier states and the simulation on the same url.
    SolanaRpcService rpc = SolanaRpcService::withFallbacks(url);
    // The wallet itself comes first, so its own account is compared even when both mints are
    // empty. The order of this list matters from here on: both state lists are read back by
    // position against it.
    QStringList watched{wallet};
    for (const QString& mint : {bounds.soldMint, bounds.boughtMint}) {
        // A side of the swap without a mint has no token accounts to list; the wallet's own entry
        // is watched regardless.
        if (mint.isEmpty()) continue;
        const QJsonArray listParams{wallet, QJsonObject{{QStringLiteral("mint"), mint}},
                                    QJsonObject{{QStringLiteral("encoding"), QStringLiteral("base64")},
                                                {QStringLiteral("commitment"), QStringLiteral("confirmed")}}};
        auto listing = rpc.callAt(url, QStringLiteral("getTokenAccountsByOwner"), listParams);
        const QJsonValue listed = co_await std::move(listing);
        // An answer without a "value" array yields an empty list, which leaves just the derived
        // associated account to watch for this mint.
        const QJsonArray owned = listed.toObject().value(QLatin1String("value")).toArray();
        // Refused rather than cut short, since a shortened list could leave out an account the
        // swap touches. With two mints the watch list holds at most 1 + 2 * (16 + 1) = 35
        // addresses.
        if (owned.size() > kMaxWatchedSwapAccounts) co_return QStringLiteral("too many token accounts listed");
        for (const QJsonValue& entry : owned) {
            const QString address = entry.toObject().value(QLatin1String("pubkey")).toString();
            // Duplicates are dropped, for instance when both sides name the same mint, so that no
            // balance is compared twice.
            if (!address.isEmpty() && !watched.contains(address)) watched.append(address);
        }
        // The route opens the wallet's associated account when it has none yet.
        const QString associated = SolanaPda::associatedTokenAddress(wallet, mint);
        if (!watched.contains(associated)) watched.append(associated);
    }
    const QJsonArray addresses = QJsonArray::fromStringList(watched);
    const QJsonObject base64{{QStringLiteral("encoding"), QStringLiteral("base64")}, {QStringLiteral("commitment"), QStringLiteral("confirmed")}};
    // The states before the swap, read in the order of the watched list and at the same commitment
    // as the simulation that follows.
    auto reading = rpc.callAt(url, QStringLiteral("getMultipleAccounts"), QJsonArray{addresses, base64});
    const QJsonValue read = co_await std::move(reading);
    // Nothing is signed yet, so signature checks are off. The blockhash is left as it is, so the
    // node runs the very message that will be signed. The "accounts" option asks for the states
    // after the run, for the same addresses in the same order as the read before.
    const QJsonObject options{{QStringLiteral("encoding"), QStringLiteral("base64")},
                              {QStringLiteral("commitment"), QStringLiteral("confirmed")},
                              {QStringLiteral("sigVerify"), false},
                              {QStringLiteral("replaceRecentBlockhash"), false},
                              {QStringLiteral("accounts"), QJsonObject{{QStringLiteral("encoding"), QStringLiteral("base64")},
                                                                       {QStringLiteral("addresses"), addresses}}}};
    auto simulating = rpc.callAt(url, QStringLiteral("simulateTransaction"), QJsonArray{transactionBase64, options});
    const QJsonValue simulated = co_await std::move(simulating);
    const QJsonObject result = simulated.toObject().value(QLatin1String("value")).toObject();
    const QJsonValue error = result.value(QLatin1String("err"));
    // A successful run reports "err" as null. An absent field passes this line too, and the
    // comparison then works with whatever account states the answer held.
    if (!error.isNull() && !error.isUndefined()) co_return QStringLiteral("the simulation failed");
    // One unreadable entry empties the whole list instead of being skipped. With three watched
    // accounts and a bad second one, skipping would put the third state in the second place and
    // compare it with the wrong address; an empty list cannot be misaligned.
    const auto statesOf = [](const QJsonArray& entries) {
        QList<SolanaAccountState> states;
        for (const QJsonValue& entry : entries) {
            const std::optional<SolanaAccountState> state = solanaAccountStateFromJson(entry);
            if (!state) return QList<SolanaAccountState>();
            states.append(*state);
        }
        return states;
    };
    const QList<SolanaAccountState> before = statesOf(read.toObject().value(QLatin1String("value")).toArray());
    const QList<SolanaAccountState> after = statesOf(result.value(QLatin1String("accounts")).toArray());
    // The verdict is made from three lists that belong together by index: the watched addresses,
    // their states before and their states after. Nothing returned means the effect fits the
    // reviewed bounds.
    co_return solanaSwapEffectMismatch(bounds, wallet, watched, before, after);
}

} // namespace

// ---- the orchestrator and its use cases ---------------------------------------------------

std::unique_ptr<EvmTransferOrchestrator> WalletProvider::buildEvmTransferOrchestrator()
{
    // The orchestrator reads this object through the callbacks after its waits; each callback
    // checks that the object is still there (and not disposed) before it touches it.
    QPointer<WalletProvider> self(this);
    // Returns a reference meant for use within a single callback. It must not be kept across a
    // wait, because the object can be destroyed or disposed meanwhile; each callback therefore
    // calls live() afresh.
    const auto live = [self]() -> WalletProvider& {
        if (!self || self->m_disposed) throw StateError(QStringLiteral("Wallet state is gone"));
        return *self;
    };
    EvmTransferCallbacks c;
    // These getters read the provider at the moment of the call, not when the orchestrator is
    // built. A network switch, a new balance or a lock is thus seen by the next call, and the
    // orchestrator, which is built only once, never holds stale copies.
    c.getRpc = [live] { return live().m_rpc; };
    c.getChain = [live] { return live().m_currentChain; };
    c.getAddress = [live] { return live().m_address; };
    c.getPrivateKey = [live] { return live().signingKey(); };
    c.getNativeBalanceWei = [live] { return live().m_nativeBalanceWei; };
    c.getTokenAssets = [live] { return live().m_tokens; };
    c.getNetworkCongestionLabel = [live] { return live().networkCongestionLabel(); };
    c.estimatedConfirmationTime = [live](GasSpeed speed) { return live().estimatedConfirmationTime(speed); };
    c.resolveGasParams = [live](EvmFeeRequest request) { return live().resolveGasParams(std::move(request)); };
    // The fee arithmetic comes from the shared policy service and needs nothing of the wallet, so
    // it does not go through live() and still works after the provider has gone.
    c.estimatedGasCostWei = [](const EvmGasParams& params) {
        return EvmGasPolicyService::instance().estimatedGasCostWei(params);
    };
    c.withSafetyMargin = [](const BigInt& estimate) { return EvmGasPolicyService::instance().withSafetyMargin(estimate); };
    c.ensureRpcChainMatchesSelection = [live](std::shared_ptr<RpcService> client, qint64 chainId) {
        return live().ensureRpcChainMatchesSelection(std::move(client), chainId);
    };
    c.previewTransaction = [live](EvmTransactionRequest transaction) {
        return live().previewTransaction(std::move(transaction));
    };
    // The sender is copied out before the record is moved. An empty "from" is passed on as no
    // sender at all, not as an empty address.
    c.recordPendingTransaction = [live](EvmPendingTransactionRecord record) {
        std::optional<QString> sender;
        if (!record.from.isEmpty()) sender = record.from;
        return live().recordPendingTransaction(std::move(record), std::move(sender));
    };
    c.refreshWalletData = [live](bool quick) { return live().refreshWalletData(quick); };
    c.mapTransactionError = [](std::exception_ptr error) { return EvmTransactionErrorMapper::map(error); };
    // Checks the object itself instead of calling live(): this callback reports a problem after a
    // broadcast, and throwing here because the wallet is gone would add a second failure. Without
    // a listener the report is dropped.
    c.onFollowUpFailed = [self](const QString& hash, const QString& error) {
        if (self && !self->m_disposed) Q_EMIT self->broadcastFollowUpFailed(hash, error);
    };
    // Lets the orchestrator take a stamp at the start of a send and compare it later, to notice a
    // change of chain, account or key while it was waiting.
    c.getSelectionStamp = [live] { return live().selectionStamp(); };
    return std::make_unique<EvmTransferOrchestrator>(std::move(c));
}

// Built on first use and kept afterwards, so the use cases, which are constructed with this
// reference, share one orchestrator. It must therefore outlive them and must not be replaced while
// any of them exists.
EvmTransferOrchestrator& WalletProvider::evmTransferOrchestrator()
{
    if (!m_evmTransferOrchestrator) m_evmTransferOrchestrator = buildEvmTransferOrchestrator();
    return *m_evmTransferOrchestrator;
}

// Defines a getter that creates its use case on first call and returns the same instance later.
// The member has to be a std::unique_ptr to Type, and Type has to be constructible from the
// orchestrator. The macro is undefined again after the list, so it does not leak into other code.
#define CORVANE_LAZY_USE_CASE(Type, member, getter)                                  \
    Type& WalletProvider::getter()                                                   \
    {                                                                                \
        if (!member) member = std::make_unique<Type>(evmTransferOrchestrator());     \
        return *member;                                                              \
    }

CORVANE_LAZY_USE_CASE(SendNativeTransferUseCase, m_sendNativeTransferUseCase, sendNativeTransferUseCase)
CORVANE_LAZY_USE_CASE(SendErc20TransferUseCase, m_sendErc20TransferUseCase, sendErc20TransferUseCase)
CORVANE_LAZY_USE_CASE(SendContractTransactionUseCase, m_sendContractTransactionUseCase, sendContractTransactionUseCase)
CORVANE_LAZY_USE_CASE(SendNftTransferUseCase, m_sendNftTransferUseCase, sendNftTransferUseCase)
CORVANE_LAZY_USE_CASE(PreviewNativeTransferUseCase, m_previewNativeTransferUseCase, previewNativeTransferUseCase)
CORVANE_LAZY_USE_CASE(PreviewErc20TransferUseCase, m_previewErc20TransferUseCase, previewErc20TransferUseCase)
CORVANE_LAZY_USE_CASE(PreviewNftTransferUseCase, m_previewNftTransferUseCase, previewNftTransferUseCase)

#undef CORVANE_LAZY_USE_CASE

EnsureEvmNetworkConsistencyUseCase& WalletProvider::ensureEvmNetworkConsistencyUseCase()
{
    // Created lazily like the use cases above, but over the shared network orchestrator, as it
    // checks a node's chain id rather than preparing a transfer.
    if (!m_ensureEvmNetworkConsistencyUseCase)
        m_ensureEvmNetworkConsistencyUseCase =
            std::make_unique<EnsureEvmNetworkConsistencyUseCase>(EvmNetworkOrchestrator::instance());
    return *m_ensureEvmNetworkConsistencyUseCase;
}

// ---- fees and the chain check -------------------------------------------------------------

GasFeeSuggestion WalletProvider::fallbackGasSuggestion()
{
    // Fixed figures for when no live suggestion can be used. The first amounts rise with speed: 1,
    // 1.5 and 3 gwei in wei. The second amount is the default gas price for slow and market and
    // twice that for fast, so a default of 20 gwei would give 20, 20 and 40.
    const BigInt d = Constants::defaultGasPrice;
    GasFeeSuggestion suggestion;
    suggestion.slow = {BigInt(1'000'000'000), d};
    suggestion.market = {BigInt(1'500'000'000), d};
    suggestion.fast = {BigInt(3'000'000'000LL), d * 2};
    suggestion.fallbackGasPrice = d;
    suggestion.baseFee = d;
    return suggestion;
}

// Settles the fees in two waits: first whether the node supports EIP-1559, then a suggestion for
// that mode. The policy service combines the suggestion with the request's custom values and
// speed.
QCoro::Task<EvmGasParams> WalletProvider::resolveGasParams(EvmFeeRequest request)
{
    QPointer<WalletProvider> self(this);
    // Client, chain id, epoch and chain flag are all taken before the first wait, so they describe
    // one selection. Read later, they could mix the old chain's client with the new chain's id.
    const std::shared_ptr<RpcService> client = m_rpc;
    const qint64 chainId = m_currentChain.chainId;
    const quint64 epoch = m_selectionEpoch;
    const bool chainFlag = m_currentChain.supportsEip1559;
    auto probing = client->supportsEip1559Capability(chainFlag);
    const bool eip1559 = co_await std::move(probing);
    // Needed because gasSuggestionForSend is a call on this object. After the second wait no
    // member is touched, so the check is not repeated there.
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    auto suggesting = gasSuggestionForSend(client, chainId, epoch, eip1559);
    const GasFeeSuggestion suggestion = co_await std::move(suggesting);
    co_return EvmGasPolicyService::instance().resolveGasParams(request.customGasPrice, request.customMaxFeePerGas,
                                                              request.customMaxPriorityFeePerGas, request.speed,
                                                              suggestion, eip1559);
}

// Asks the given client for its chain id and has the use case compare it with the expected one; a
// failure reaches the caller as an exception. The probe holds the client by shared ownership, so
// the node checked is the caller's own even if m_rpc is replaced meanwhile.
QCoro::Task<void> WalletProvider::ensureRpcChainMatchesSelection(std::shared_ptr<RpcService> client, qint64 chainId)
{
    EvmNetworkOrchestrator::ChainIdProbe probe = [client] { return client->getChainId(); };
    auto check = ensureEvmNetworkConsistencyUseCase().execute(chainId, std::move(probe));
    co_await std::move(check);
}

// Sums up what a signature depends on: chain, account and the two epochs. The address is
// lowercased so that a different letter case does not count as a switch. The epochs also reveal a
// change that was undone: going from chain A to B and back to A gives equal ids, but a raised
// epoch still differs.
EvmSelectionStamp WalletProvider::selectionStamp() const
{
    return {m_currentChain.chainId, m_address.value_or(QString()).toLower(), m_selectionEpoch, m_keyEpoch};
}

// Hands out the signing key only if the selection still equals the stamp and the key really
// belongs to the account. Call it again after each wait, since an earlier success says nothing
// about the present. No key means locked, which is reported before any mismatch.
EvmPrivateKey WalletProvider::keyForSelection(const EvmSelectionStamp& stamp, const QString& account) const
{
    const std::optional<EvmPrivateKey> key = signingKey();
    if (!key) throw StateError(QStringLiteral("Wallet is locked"));
    if (selectionStamp() != stamp || key->address().compare(account, Qt::CaseInsensitive) != 0)
        throw EvmSelectionChangedError();
    return *key;
}

// Packs the keyForSelection check into a callable that the client receives along with the
// broadcast request, so the check can be repeated later than the caller could do it. It returns
// normally to allow the signature and throws to stop it; the key it looks up is discarded. The
// stamp and account are copied and the provider is held weakly, so the gate may outlive this call.
EvmSigningGate WalletProvider::signingGateFor(const EvmSelectionStamp& stamp, const QString& account) const
{
    QPointer<const WalletProvider> self(this);
    return [self, stamp, account] {
        if (!self || self->m_disposed) throw StateError(QStringLiteral("Wallet state is gone"));
        self->keyForSelection(stamp, account);
    };
}

// Fixed estimates per speed, not measured ones. A custom fee has no known speed and takes the
// general 60 seconds after the switch, as would a value outside the enum.
std::chrono::seconds WalletProvider::estimatedConfirmationTime(GasSpeed speed) const
{
    switch (speed) {
    case GasSpeed::slow: return std::chrono::seconds(180);
    case GasSpeed::market: return std::chrono::seconds(45);
    case GasSpeed::fast: return std::chrono::seconds(20);
    case GasSpeed::custom: break;
    }
    return std::chrono::seconds(60);
}

QString WalletProvider::mapTransactionError(std::exception_ptr error) const
{
    return EvmTransactionErrorMapper::map(error);
}

// ---- the pre-signing comparison -----------------------------------------------------------

QString WalletProvider::fingerprintTransactionPayload(const QString& to, const BigInt& valueWei,
                                                      const QString& dataHex, qint64 chainId)
{
    // The parts are normalised so that spelling does not matter: spaces are trimmed, letters
    // lowercased and empty data written as "0x". For to "0xAB", value 5, no data and chain 1 the
    // hashed text is "0xab|5|0x|1". The separators keep neighbouring parts from running together.
    QString data = dataHex.trimmed().toLower();
    if (data.isEmpty()) data = QStringLiteral("0x");
    const QByteArray text = (to.trimmed().toLower() + u'|' + toDecimalString(valueWei) + u'|' + data + u'|' +
                             QString::number(chainId))
                                .toUtf8();
    // Each byte is XORed in and the result multiplied, so the order of the bytes counts. The
    // arithmetic is unsigned and wraps at 64 bits by definition. The cast to quint8 matters: a
    // signed char above 127 would otherwise spread its sign over the upper bits.
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        hash ^= static_cast<quint8>(byte);
        hash *= 0x100000001b3ULL;
    }
    // Padded with zeros to 16 hex digits, so that a hash of 0xab reads 00000000000000ab and
    // fingerprints have one length.
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

// Compares what is about to be signed with the last preview. The current chain is part of the
// fingerprint, so the same payload previewed on one chain and signed on another counts as
// different. With no preview remembered there is nothing to compare. Call it before the request is
// moved into a use case.
void WalletProvider::warnOnSimulationMismatch(const QString& to, const BigInt& valueWei, const QString& dataHex)
{
    if (!m_lastPreviewFingerprint) return;
    const QString signing = fingerprintTransactionPayload(to, valueWei, dataHex, m_currentChain.chainId);
    // Diagnostic only: the signing goes ahead either way.
    if (signing != *m_lastPreviewFingerprint)
        qCInfo(lcSendDiagnostics) << "Signed payload differs from the last simulated one";
}

// ---- sends --------------------------------------------------------------------------------

QString WalletProvider::acceptBroadcast(const EvmBroadcastResult& result, qint64 chainId)
{
    // Only an uncertain broadcast is kept, together with its raw bytes and its chain, so that it
    // can be re-sent without signing anew. The key is the trimmed, lowercased hash; isMaybeSent
    // and the rebroadcast look it up in the same form. The caller gets the hash in either case.
    if (result.isMaybeSent()) m_maybeSentRaw.insert(result.hash.trimmed().toLower(), MaybeSentBroadcast{chainId, result.raw});
    return result.hash;
}

bool WalletProvider::isMaybeSent(const QString& hash) const
{
    // Uses the same normal form as the insertion, so the hash may be given in any letter case or
    // with spaces around it.
    return m_maybeSentRaw.contains(hash.trimmed().toLower());
}

// Sends the kept bytes of an uncertain broadcast once more. No key is needed, as they are already
// signed, and the transaction stays the same one instead of becoming a second payment. The entry
// is dropped only once the result is certain; after an exception or another uncertain answer it
// stays for the next try.
QCoro::Task<QString> WalletProvider::rebroadcastMaybeSentTransaction(QString hash)
{
    QPointer<WalletProvider> self(this);
    const QString key = hash.trimmed().toLower();
    const auto kept = m_maybeSentRaw.constFind(key);
    if (kept == m_maybeSentRaw.constEnd()) throw StateError(QStringLiteral("No signed transaction is kept for this hash"));
    // Copied out of the map, because other calls may insert or remove entries during the waits
    // below and leave the iterator invalid.
    const MaybeSentBroadcast broadcast = *kept;
    if (broadcast.chainId == PseudoChainId::solana) {
        // A Solana swap's signed bytes, again under the broadcast rule; its signature is its name.
        auto registryInit = ChainRegistry::instance().init();
        co_await std::move(registryInit);
        const QString url = ChainRegistry::instance().rpcUrl(ChainFamily::solana);
        // Takes the trimmed hash and not the lookup key: the key is lowercased, while a Base58
        // signature is case-sensitive and would name something else in lower case.
        auto resending = rebroadcastNonEvmTransfer(
            NonEvmSignedTransfer{ChainFamily::solana, hash.trimmed(), QString::fromLatin1(broadcast.raw), url});
        const NonEvmSendResult resent = co_await std::move(resending);
        // The wallet may have gone during the wait, in which case there is no map left to update;
        // the caller still gets the signature.
        if (self && !resent.maybeSent) self->m_maybeSentRaw.remove(key);
        co_return hash.trimmed();
    }
    // The bytes go to the chain they were signed for, whatever is selected now.
    bool temporary = false;
    const std::shared_ptr<RpcService> client = rpcForChain(broadcast.chainId, &temporary);
    // The failure is held back so that a client made just for this call is disposed on both paths.
    // The wallet's own client is not marked temporary and must not be disposed here.
    std::exception_ptr failure;
    EvmBroadcastResult result;
    try {
        auto sending = client->sendRawSignedTransaction(broadcast.raw);
        EvmBroadcastResult answer = co_await std::move(sending);
        result = std::move(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (temporary) client->dispose();
    if (failure) std::rethrow_exception(failure);
    // A certain result ends the retries. Otherwise the entry remains and isMaybeSent goes on
    // answering true for this hash.
    if (self && result.isSent()) self->m_maybeSentRaw.remove(key);
    co_return result.hash;
}

// Each send reads the selected chain in the same synchronous stretch in which the orchestrator
// takes its own snapshot, so a maybe-sent result is kept under the chain it was signed for.

QCoro::Task<QString> WalletProvider::sendNativeWei(EvmNativeSendRequest request)
{
    QPointer<WalletProvider> self(this);
    // A locked wallet refuses before any node is asked, as the other sends do.
    if (!signingKey()) throw StateError(QStringLiteral("Wallet is locked"));
    // Read before the first wait and passed to acceptBroadcast afterwards. Reading m_currentChain
    // after the wait could file the bytes under a chain the user has switched to in the meantime.
    const qint64 chainId = m_currentChain.chainId;
    warnOnSimulationMismatch(request.to, request.valueWei, QStringLiteral("0x"));
    // The comparison above has to come first: here the request is moved away, and the fingerprint
    // is cleared once the send ends.
    auto sending = clearingFingerprint(self, &m_lastPreviewFingerprint, sendNativeTransferUseCase().execute(std::move(request)));
    const EvmBroadcastResult result = co_await std::move(sending);
    // By now the transaction may be on the network, so a vanished wallet is no error: the hash is
    // returned, only without being kept for a retry.
    co_return self ? self->acceptBroadcast(result, chainId) : result.hash;
}

// Takes the chain id before the wait like the native send, then passes the outcome to
// acceptBroadcast. The lock check is left to the orchestrator, which obtains the key through its
// callback.
QCoro::Task<QString> WalletProvider::sendERC20(EvmErc20SendRequest request)
{
    QPointer<WalletProvider> self(this);
    const qint64 chainId = m_currentChain.chainId;
    auto sending = sendErc20TransferUseCase().execute(std::move(request));
    const EvmBroadcastResult result = co_await std::move(sending);
    co_return self ? self->acceptBroadcast(result, chainId) : result.hash;
}

QCoro::Task<QString> WalletProvider::sendContractTransaction(EvmContractSendRequest request)
{
    QPointer<WalletProvider> self(this);
    const qint64 chainId = m_currentChain.chainId;
    // A call without a value is compared as zero, matching previewTransaction, which also
    // fingerprints a missing value as zero.
    warnOnSimulationMismatch(request.to, request.valueWei.value_or(BigInt(0)), request.dataHex);
    auto sending =
        clearingFingerprint(self, &m_lastPreviewFingerprint, sendContractTransactionUseCase().execute(std::move(request)));
    const EvmBroadcastResult result = co_await std::move(sending);
    co_return self ? self->acceptBroadcast(result, chainId) : result.hash;
}

QCoro::Task<QString> WalletProvider::sendNftTransfer(EvmNftSendRequest request)
{
    QPointer<WalletProvider> self(this);
    const qint64 chainId = m_currentChain.chainId;
    auto sending = sendNftTransferUseCase().execute(std::move(request));
    const EvmBroadcastResult result = co_await std::move(sending);
    co_return self ? self->acceptBroadcast(result, chainId) : result.hash;
}

BigInt WalletProvider::decimalStringToRaw(const QString& text)
{
    // A leading minus is kept so that the orchestrator refuses the amount as not positive;
    // every other malformed text is refused here ("1.2.3", "1,5", letters).
    QString trimmed = text.trimmed();
    bool negative = false;
    if (trimmed.startsWith(u'-')) {
        negative = true;
        trimmed = trimmed.mid(1);
    }
    // Only the first minus is taken off before parsing, and the sign is put back on the result.
    // "-2" is thus parsed as "2" and returned as a negative amount.
    const BigInt value = evm_transfer::decimalStringToAtomic(trimmed);
    return negative ? BigInt(-value) : value;
}

// A convenience form of sendNativeWei for amounts typed as decimal text. Malformed text throws
// before sendNativeWei is reached, so neither the fingerprint nor a node is touched. Fees left out
// stay empty and are settled from the speed.
QCoro::Task<QString> WalletProvider::sendTransaction(QString amount, QString to, GasSpeed speed,
                                                     std::optional<BigInt> customMaxFeePerGas,
                                                     std::optional<BigInt> customMaxPriorityFeePerGas)
{
    EvmNativeSendRequest request;
    request.to = std::move(to);
    request.valueWei = decimalStringToRaw(amount);
    request.speed = speed;
    request.customMaxFeePerGas = std::move(customMaxFeePerGas);
    request.customMaxPriorityFeePerGas = std::move(customMaxPriorityFeePerGas);
    auto sending = sendNativeWei(std::move(request));
    QString hash = co_await std::move(sending);
    co_return hash;
}

// Follows the native send in comparing and then clearing the fingerprint, but returns the signed
// hex to the caller. There is no broadcast result here, so nothing is entered among the maybe-sent
// transactions.
QCoro::Task<QString> WalletProvider::signNativeTransactionHex(EvmSignRequest request)
{
    QPointer<WalletProvider> self(this);
    warnOnSimulationMismatch(request.to, request.valueWei, QStringLiteral("0x"));
    auto signing = clearingFingerprint(self, &m_lastPreviewFingerprint,
                                       evmTransferOrchestrator().signNativeTransactionHex(std::move(request)));
    QString signedHex = co_await std::move(signing);
    co_return signedHex;
}

QCoro::Task<QString> WalletProvider::signContractTransactionHex(EvmSignRequest request)
{
    QPointer<WalletProvider> self(this);
    // Unlike the native variant, this compares the request's own data, since the call data is part
    // of what was previewed.
    warnOnSimulationMismatch(request.to, request.valueWei, request.dataHex);
    auto signing = clearingFingerprint(self, &m_lastPreviewFingerprint,
                                       evmTransferOrchestrator().signContractTransactionHex(std::move(request)));
    QString signedHex = co_await std::move(signing);
    co_return signedHex;
}

// ---- previews -----------------------------------------------------------------------------

QCoro::Task<QJsonObject> WalletProvider::previewNativeTransfer(EvmNativePreviewRequest request)
{
    auto previewing = previewNativeTransferUseCase().execute(std::move(request));
    QJsonObject map = co_await std::move(previewing);
    co_return map;
}

// The orchestrator behind the use case holds a callback to previewTransaction, where the
// fingerprint is set and the simulations run; this method only forwards the request and its result
// map.
QCoro::Task<QJsonObject> WalletProvider::previewErc20Transfer(EvmErc20PreviewRequest request)
{
    auto previewing = previewErc20TransferUseCase().execute(std::move(request));
    QJsonObject map = co_await std::move(previewing);
    co_return map;
}

QCoro::Task<QJsonObject> WalletProvider::previewNftTransfer(EvmNftPreviewRequest request)
{
    auto previewing = previewNftTransferUseCase().execute(std::move(request));
    QJsonObject map = co_await std::move(previewing);
    co_return map;
}

// Simulates a transaction in two independent ways and returns both answers with a joint verdict.
// It returns nothing when there is no private key or the wallet disappears after the first
// simulation.
QCoro::Task<std::optional<QJsonObject>> WalletProvider::previewTransaction(EvmTransactionRequest transaction)
{
    if (!m_privateKey) co_return std::nullopt;
    QPointer<WalletProvider> self(this);
    const qint64 chainId = m_currentChain.chainId;
    // Recorded before the first wait and whatever the simulations say. A newer preview overwrites
    // it, so a later signing is compared with the latest preview only.
    m_lastPreviewFingerprint =
        fingerprintTransactionPayload(transaction.to, transaction.value.value_or(BigInt(0)), dataHexOf(transaction.data), chainId);
    // The sender is the transaction's own, else the selected address, else the address of the key.
    const QString from = transaction.from.value_or(m_address.value_or(m_privateKey->address()));
    const std::shared_ptr<RpcService> client = m_rpc;

    // A simulation that throws becomes a result with success false and the error text, so a
    // failure of the first does not prevent the second.
    QJsonObject outside;
    try {
        auto simulating = m_simulationService.simulateTransaction(from, transaction, chainId);
        QJsonObject value = co_await std::move(simulating);
        outside = std::move(value);
    } catch (const std::exception& error) {
        outside = {{QStringLiteral("success"), false}, {QStringLiteral("error"), errorTextForm(error)}};
    }
    if (!self) co_return std::nullopt;

    // The same transaction in the form the RPC client takes. It runs on the client taken before
    // the first wait, so a network switch in between does not move this simulation to another
    // chain's node.
    EvmCallRequest call;
    call.from = from;
    call.to = transaction.to;
    call.value = transaction.value;
    call.data = transaction.data;
    call.gasPrice = transaction.gasPrice;
    call.maxFeePerGas = transaction.maxFeePerGas;
    call.maxPriorityFeePerGas = transaction.maxPriorityFeePerGas;
    call.gasLimit = transaction.gasLimit;
    QJsonObject local;
    try {
        auto simulating = client->simulateTransaction(std::move(call));
        QJsonObject value = co_await std::move(simulating);
        local = std::move(value);
    } catch (const std::exception& error) {
        local = {{QStringLiteral("success"), false}, {QStringLiteral("error"), errorTextForm(error)}};
    }
    // One success is enough. If the first service is unreachable but the node's own simulation
    // passes, the verdict is true, and the failed part still carries its error text.
    const bool success = outside.value(QStringLiteral("success")).toBool() || local.value(QStringLiteral("success")).toBool();
    co_return QJsonObject{{QStringLiteral("tenderly"), outside}, {QStringLiteral("local"), local},
                          {QStringLiteral("success"), success}};
}

// ---- approvals ----------------------------------------------------------------------------

QCoro::Task<QString> WalletProvider::revokeTokenApproval(TokenApprovalModel approval)
{
    QPointer<WalletProvider> self(this);
    // Run after each wait that precedes the broadcast. Here it throws, because nothing has been
    // sent yet; after the broadcast the same condition returns the hash instead.
    const auto requireSelf = [&self] {
        if (!self || self->m_disposed) throw StateError(QStringLiteral("Wallet state is gone"));
    };
    if (!signingKey()) throw StateError(QStringLiteral("Wallet is locked"));
    // The client, chain and account of the moment the user asked; a switch before the signature
    // stops the revoke with nothing signed.
    const EvmSelectionStamp stamp = selectionStamp();
    const std::shared_ptr<RpcService> client = m_rpc;
    const qint64 chainId = m_currentChain.chainId;
    const QString owner = *m_address;
    // The node must prove to be on the selected chain before its estimates are used or anything is
    // signed for that chain id.
    auto chainCheck = ensureRpcChainMatchesSelection(client, chainId);
    co_await std::move(chainCheck);
    requireSelf();

    const QString spender = evm_transfer::parseRecipient(approval.spenderAddress, true);
    auto feeResolution = resolveGasParams({GasSpeed::market, std::nullopt, std::nullopt, std::nullopt});
    EvmGasParams fees = co_await std::move(feeResolution);
    requireSelf();
    // The returned key is not used; the call only stops the revoke early if the selection changed
    // during the fee wait, before the node is asked for an estimate.
    keyForSelection(stamp, owner);

    // An ERC-20 allowance is revoked by approving zero, so the amount is 0 both here and in the
    // broadcast, and the estimate covers the call that is really sent.
    auto estimating = client->estimateErc20ApproveGas(BigInt(0), owner, spender, approval.token.address, fees.fees());
    const qint64 estimate = co_await std::move(estimating);
    requireSelf();
    // The margin must be applied before the cost is worked out, as the cost depends on this gas
    // limit. It is compared with the balance the wallet already holds, without a fresh read.
    fees.gasLimit = EvmGasPolicyService::instance().withSafetyMargin(BigInt(estimate));
    const BigInt cost = EvmGasPolicyService::instance().estimatedGasCostWei(fees);
    if (m_nativeBalanceWei < cost) throw AppError(QStringLiteral("Insufficient native balance for gas"));

    // Its nonce comes from the account's queue like every other send's: beside a payment that
    // is still being broadcast it takes the next nonce, never the same one.
    const EvmPrivateKey key = keyForSelection(stamp, owner);
    auto broadcast = client->sendErc20Approve(BigInt(0), key, spender, approval.token.address, fees.fees(),
                                              fees.gasLimit, std::nullopt, chainId, signingGateFor(stamp, owner));
    const EvmBroadcastResult result = co_await std::move(broadcast);
    // From the broadcast on, a missing or disposed wallet ends the method with the hash and no
    // error, because the approval may already be on its way.
    if (!self || m_disposed) co_return result.hash;
    acceptBroadcast(result, chainId);
    // Marked before anything else can fail: a second revoke must not be offered meanwhile.
    SentRevokes::instance().markSent(SentRevokes::key(chainId, owner, approval.token.address, approval.spenderAddress),
                                     result.hash);

    // Sent is sent: what fails from here on is reported beside the hash.
    std::exception_ptr failure;
    try {
        EvmPendingTransactionRecord record;
        record.chainId = chainId;
        record.hash = result.hash;
        record.from = owner;
        // Shows the spender as the counterparty, although the call itself goes to the token
        // contract, whose address is kept in tokenAddress.
        record.to = approval.spenderAddress;
        record.valueWei = 0;
        record.symbol = approval.token.symbol;
        record.tokenAddress = approval.token.address;
        record.tokenDecimals = approval.token.decimals;
        // The nonce is known only from the broadcast result, since the request left it open for
        // the queue to assign.
        record.nonce = result.nonce;
        record.gasPriceWei = fees.gasPrice;
        record.maxFeePerGasWei = fees.maxFeePerGas;
        record.maxPriorityFeePerGasWei = fees.maxPriorityFeePerGas;
        record.transferType = QStringLiteral("approve");
        record.broadcastStatus = result.status;
        record.raw = result.raw;
        auto recording = recordPendingTransaction(std::move(record), owner);
        co_await std::move(recording);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed) co_return result.hash;
    // The refresh runs only if the record was stored. At most one failure is therefore reported,
    // the first one, and a failed refresh cannot hide a failed record.
    if (!failure) {
        try {
            auto refreshing = refreshWalletData(false);
            co_await std::move(refreshing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_disposed) co_return result.hash;
    }
    if (failure) Q_EMIT broadcastFollowUpFailed(result.hash, errorTextForm(failure));
    co_return result.hash;
}

// ---- Solana swaps -------------------------------------------------------------------------

namespace {

/// Overwrites the account's key text however the operation holding it ends.
struct WipedSolanaAccount {
    // Copying is deleted so that no second holder with its own key text can arise. The destructor
    // also covers the exits by exception before the signature.
    std::optional<SolanaAccountModel> account;
    WipedSolanaAccount() = default;
    WipedSolanaAccount(const WipedSolanaAccount&) = delete;
    WipedSolanaAccount& operator=(const WipedSolanaAccount&) = delete;
    ~WipedSolanaAccount()
    {
        if (account) wipeText(account->privateKeyBase58);
    }
};

} // namespace

// Looks for a dedicated Solana key first and falls back to the recovery phrase. The account index
// matters only for the phrase; a stored key gives the same account for any index. Returns nothing
// if neither secret exists or the wallet goes away during a read.
QCoro::Task<std::optional<SolanaAccountModel>> WalletProvider::resolveSolanaAccount(int accountIndex)
{
    QPointer<WalletProvider> self(this);
    auto keyRead = m_vault.loadSolanaPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(keyRead);
    if (!self) co_return std::nullopt;
    if (!isBlankSecret(stored)) {
        // The text stays in a wiping holder while the import borrows it, so it is cleared when
        // this block is left, also when the import throws.
        const WipedText keyText(takeTrimmedText(stored));
        co_return m_solanaWalletService.importFromPrivateKeyBase58(keyText.text);
    }
    auto phraseRead = loadHdMnemonic();
    std::optional<SecretBytes> phrase = co_await std::move(phraseRead);
    if (!self || isBlankSecret(phrase)) co_return std::nullopt;
    // Wiped once the derivation that borrowed it has ended, also when it throws.
    const WipedText words(takeTrimmedText(phrase));
    auto deriving = m_solanaWalletService.deriveFromMnemonicAsync(words.text, accountIndex);
    SolanaAccountModel account = co_await std::move(deriving);
    co_return account;
}

// Signs and sends a swap built elsewhere, in a fixed order: resolve the account, check the
// message, simulate its effect, sign, broadcast, record. Every refusal comes before the signature.
// After the broadcast has returned, nothing more is thrown: the caller gets the signature, and a
// failed record is reported by signal.
QCoro::Task<QString> WalletProvider::sendSerializedSolanaTransactionBase64(QString serializedTransactionBase64, SolanaSwapBounds bounds)
{
    QPointer<WalletProvider> self(this);
    if (m_isLocked) throw StateError(QStringLiteral("Wallet is locked"));
    // The account, its key material and the chain the record goes to, as they are now.
    const quint64 keyEpoch = m_keyEpoch;
    const int accountIndex = m_currentAccountIndex;
    // With a Solana chain selected the record takes that chain's id and symbol; otherwise it goes
    // under the pseudo id with "SOL", so a swap made while an EVM chain is selected is not filed
    // under that chain.
    const bool solanaSelected = m_currentChain.chainFamily == ChainFamily::solana;
    const qint64 recordChainId = solanaSelected ? m_currentChain.chainId : PseudoChainId::solana;
    const QString recordSymbol = solanaSelected ? m_currentChain.symbol : QStringLiteral("SOL");

    WipedSolanaAccount holder;
    auto resolving = resolveSolanaAccount(accountIndex);
    std::optional<SolanaAccountModel> resolved = co_await std::move(resolving);
    holder.account = std::move(resolved);
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    if (!holder.account || holder.account->privateKeyBase58.trimmed().isEmpty())
        throw StateError(QStringLiteral("Solana account is unavailable"));
    // Lock, key epoch and account index are checked again after each wait up to the signature. The
    // account in the holder was loaded for the earlier state, and signing with it after a lock or
    // a switch would use a key the user has left.
    if (m_isLocked) throw StateError(QStringLiteral("Wallet is locked"));
    if (m_keyEpoch != keyEpoch || m_currentAccountIndex != accountIndex) throw EvmSelectionChangedError();
    const SolanaAccountModel& account = *holder.account;

    // The quote source built this transaction: it may only spend from this wallet as the fee
    // payer and ask for no other signature.
    const std::optional<QByteArray> bytes = Base64Codec::tryDecode(serializedTransactionBase64.trimmed());
    if (!bytes || bytes->isEmpty()) throw InvalidArgumentError(QStringLiteral("Invalid serialized transaction payload"));
    // The transaction starts with a compact signature count, followed by 64 bytes per signature
    // and then the message. A count of 1 takes one byte, so the message starts at 1 + 1 * 64 = 65.
    const SolanaShortVecResult signatures = SolanaMessageBuilder::decodeShortVec(*bytes);
    const qsizetype messageStart = qsizetype(signatures.length) + qsizetype(signatures.value) * 64;
    // A length of zero or less means the count could not be read. The second test makes sure at
    // least one message byte follows, which the slice below relies on.
    if (signatures.length <= 0 || messageStart >= bytes->size())
        throw InvalidArgumentError(QStringLiteral("Invalid serialized transaction payload"));
    const SolanaMessageInfo message = SolanaMessageBuilder::decodeMessage(QByteArrayView(*bytes).sliced(messageStart));
    // In a Solana message the first static key is the fee payer. The empty check must come first,
    // as first() needs an element.
    const bool walletPays = !message.staticKeys.isEmpty() &&
                            Base58Codec::encode(message.staticKeys.first()) == account.publicKey;
    if (message.requiredSignatures != 1 || !walletPays)
        throw InvalidArgumentError(
            QStringLiteral("This transaction must be paid and signed by this wallet alone"));
    // Checks the instructions themselves before any node is asked. The precise reason goes to the
    // log, and the caller gets the general refusal text.
    if (const std::optional<QString> mismatch = jupiterTransactionMismatch(message, account.publicKey)) {
        qCInfo(lcSendDiagnostics) << "Swap transaction refused:" << *mismatch;
        throw InvalidArgumentError(QString::fromLatin1(kSwapTransactionMismatchText));
    }

    auto registryInit = ChainRegistry::instance().init();
    co_await std::move(registryInit);
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    if (m_isLocked) throw StateError(QStringLiteral("Wallet is locked"));
    if (m_keyEpoch != keyEpoch || m_currentAccountIndex != accountIndex) throw EvmSelectionChangedError();
    const QString url = ChainRegistry::instance().rpcUrl(ChainFamily::solana);
    // The instructions cannot say how much a route moves: the node's simulation shows what it
    // does to the wallet's balances, and only the reviewed effect is signed.
    auto checking = simulatedSwapMismatch(url, account.publicKey, serializedTransactionBase64.trimmed(), std::move(bounds));
    const std::optional<QString> effectMismatch = co_await std::move(checking);
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    if (m_isLocked) throw StateError(QStringLiteral("Wallet is locked"));
    if (m_keyEpoch != keyEpoch || m_currentAccountIndex != accountIndex) throw EvmSelectionChangedError();
    // Looked at only after the state checks, so a lock or an account switch during the simulation
    // is reported as such and not as a bad swap.
    if (effectMismatch) {
        qCInfo(lcSendDiagnostics) << "Swap transaction refused:" << *effectMismatch;
        throw InvalidArgumentError(QString::fromLatin1(kSwapTransactionMismatchText));
    }
    SolanaRpcService solanaRpc = SolanaRpcService::withFallbacks(url);
    SolanaTransactionService transactions(solanaRpc);
    // Signed here, synchronously, so that the key text is wiped before the first wait.
    const QByteArray signedTransaction = transactions.signSerializedTransaction(account.privateKeyBase58, *bytes);
    // Copied out for the record. The wipe on the next line clears the private key text only, and
    // the public key in the holder stays readable.
    const QString sender = account.publicKey;
    wipeText(holder.account->privateKeyBase58);
    // The signature names the transaction before it is sent; the broadcast rule re-sends
    // only these bytes and, when the answer is lost, looks the signature up: sent, or
    // maybe sent with it, never failed once a node may have taken it.
    const QString signature =
        Base58Codec::encode(QByteArrayView(signedTransaction).sliced(signatures.length, Ed25519::kSignatureSize));
    // The slice above skips the count and takes the first 64-byte signature, which is this
    // wallet's since it is the only signer. The bytes sent and the bytes kept for a retry are the
    // same encoding of the same signed transaction.
    auto sending = rebroadcastNonEvmTransfer(
        NonEvmSignedTransfer{ChainFamily::solana, signature, Base64Codec::encode(signedTransaction), url});
    const NonEvmSendResult sent = co_await std::move(sending);
    // The transaction may be out already, so the signature is returned even when the wallet can no
    // longer keep or record it.
    if (!self || m_disposed) co_return signature;
    // Kept as the EVM sends keep theirs: the swap is not offered again, and a retry re-sends
    // exactly these bytes.
    if (sent.maybeSent)
        m_maybeSentRaw.insert(signature.trimmed().toLower(),
                              MaybeSentBroadcast{PseudoChainId::solana, Base64Codec::encode(signedTransaction).toLatin1()});

    std::exception_ptr failure;
    try {
        ExternalPendingTransaction record;
        record.chainId = recordChainId;
        record.symbol = recordSymbol;
        record.from = sender;
        // A swap has no outside recipient, so it is recorded from the wallet to itself with value
        // 0; the type "swap" tells it apart from a payment.
        record.to = sender;
        record.hash = signature;
        record.value = 0;
        record.transferType = QStringLiteral("swap");
        auto recording = recordExternalPendingTransaction(std::move(record));
        co_await std::move(recording);
    } catch (...) {
        failure = std::current_exception();
    }
    // The broadcast stands whatever happened to the record, so the failure goes out as a signal
    // beside the signature. A thrown error could lead the caller to offer the swap again.
    if (failure && self && !m_disposed) Q_EMIT broadcastFollowUpFailed(signature, errorTextForm(failure));
    co_return signature;
}

} // namespace corvane
