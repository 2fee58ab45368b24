// Sends, previews and signing through the orchestrator.
#include "core/chain_registry.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_transaction_error_mapper.h"
#include "core/evm/evm_transfer_helpers.h"
#include "core/multichain/base58_codec.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_transaction_service.h"
#include "state/wallet_provider.h"
#include "utils/constants.h"
#include "utils/errors.h"

#include <QLoggingCategory>
#include <QPointer>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcSendDiagnostics, "corvane.sends", QtInfoMsg)

QString dataHexOf(const QByteArray& data)
{
    return data.isEmpty() ? QStringLiteral("0x") : HexCodec::encodePrefixed(data);
}

/// Runs `operation` and clears the remembered preview fingerprint afterwards, whatever the
/// outcome; the fingerprint is one value shared by every caller.
template <typename T>
QCoro::Task<T> clearingFingerprint(QPointer<WalletProvider> self, std::optional<QString>* fingerprint,
                                   QCoro::Task<T> operation)
{
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        T value = co_await std::move(operation);
        result = std::move(value);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) fingerprint->reset();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

} // namespace

// ---- the orchestrator and its use cases ---------------------------------------------------

std::unique_ptr<EvmTransferOrchestrator> WalletProvider::buildEvmTransferOrchestrator()
{
    // Every callback reads this object at the moment of the call, so chain switches, new
    // clients, locks and account changes need no rebuild. The orchestrator lives in this
    // object and never outlives it.
    EvmTransferCallbacks c;
    c.getRpc = [this] { return m_rpc; };
    c.getChain = [this] { return m_currentChain; };
    c.getAddress = [this] { return m_address; };
    c.getPrivateKey = [this] { return signingKey(); };
    c.getNativeBalanceWei = [this] { return m_nativeBalanceWei; };
    c.getTokenAssets = [this] { return m_tokens; };
    c.getNetworkCongestionLabel = [this] { return networkCongestionLabel(); };
    c.estimatedConfirmationTime = [this](GasSpeed speed) { return estimatedConfirmationTime(speed); };
    c.resolveGasParams = [this](EvmFeeRequest request) { return resolveGasParams(std::move(request)); };
    c.estimatedGasCostWei = [](const EvmGasParams& params) {
        return EvmGasPolicyService::instance().estimatedGasCostWei(params);
    };
    c.withSafetyMargin = [](const BigInt& estimate) { return EvmGasPolicyService::instance().withSafetyMargin(estimate); };
    c.ensureRpcChainMatchesSelection = [this] { return ensureRpcChainMatchesSelection(); };
    c.previewTransaction = [this](EvmTransactionRequest transaction) { return previewTransaction(std::move(transaction)); };
    c.recordPendingTransaction = [this](EvmPendingTransactionRecord record) {
        std::optional<QString> sender;
        if (!record.from.isEmpty()) sender = record.from;
        return recordPendingTransaction(std::move(record), std::move(sender));
    };
    c.refreshWalletData = [this](bool quick) { return refreshWalletData(quick); };
    c.mapTransactionError = [this](std::exception_ptr error) { return mapTransactionError(error); };
    QPointer<WalletProvider> self(this);
    c.onFollowUpFailed = [self](const QString& hash, const QString& error) {
        if (self && !self->m_disposed) Q_EMIT self->broadcastFollowUpFailed(hash, error);
    };
    return std::make_unique<EvmTransferOrchestrator>(std::move(c));
}

EvmTransferOrchestrator& WalletProvider::evmTransferOrchestrator()
{
    if (!m_evmTransferOrchestrator) m_evmTransferOrchestrator = buildEvmTransferOrchestrator();
    return *m_evmTransferOrchestrator;
}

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
    if (!m_ensureEvmNetworkConsistencyUseCase)
        m_ensureEvmNetworkConsistencyUseCase =
            std::make_unique<EnsureEvmNetworkConsistencyUseCase>(EvmNetworkOrchestrator::instance());
    return *m_ensureEvmNetworkConsistencyUseCase;
}

// ---- fees and the chain check -------------------------------------------------------------

GasFeeSuggestion WalletProvider::fallbackGasSuggestion()
{
    const BigInt d = Constants::defaultGasPrice;
    GasFeeSuggestion suggestion;
    suggestion.slow = {BigInt(1'000'000'000), d};
    suggestion.market = {BigInt(1'500'000'000), d};
    suggestion.fast = {BigInt(3'000'000'000LL), d * 2};
    suggestion.fallbackGasPrice = d;
    suggestion.baseFee = d;
    return suggestion;
}

QCoro::Task<EvmGasParams> WalletProvider::resolveGasParams(EvmFeeRequest request)
{
    QPointer<WalletProvider> self(this);
    const std::shared_ptr<RpcService> client = m_rpc;
    const qint64 chainId = m_currentChain.chainId;
    const quint64 epoch = m_selectionEpoch;
    const bool chainFlag = m_currentChain.supportsEip1559;
    auto probing = client->supportsEip1559Capability(chainFlag);
    const bool eip1559 = co_await std::move(probing);
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    auto suggesting = gasSuggestionForSend(client, chainId, epoch, eip1559);
    const GasFeeSuggestion suggestion = co_await std::move(suggesting);
    co_return EvmGasPolicyService::instance().resolveGasParams(request.customGasPrice, request.customMaxFeePerGas,
                                                              request.customMaxPriorityFeePerGas, request.speed,
                                                              suggestion, eip1559);
}

QCoro::Task<void> WalletProvider::ensureRpcChainMatchesSelection()
{
    const std::shared_ptr<RpcService> client = m_rpc;
    EvmNetworkOrchestrator::ChainIdProbe probe = [client] { return client->getChainId(); };
    auto check = ensureEvmNetworkConsistencyUseCase().execute(m_currentChain.chainId, std::move(probe));
    co_await std::move(check);
}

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
    QString data = dataHex.trimmed().toLower();
    if (data.isEmpty()) data = QStringLiteral("0x");
    const QByteArray text = (to.trimmed().toLower() + u'|' + toDecimalString(valueWei) + u'|' + data + u'|' +
                             QString::number(chainId))
                                .toUtf8();
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        hash ^= static_cast<quint8>(byte);
        hash *= 0x100000001b3ULL;
    }
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

void WalletProvider::warnOnSimulationMismatch(const QString& to, const BigInt& valueWei, const QString& dataHex)
{
    if (!m_lastPreviewFingerprint) return;
    const QString signing = fingerprintTransactionPayload(to, valueWei, dataHex, m_currentChain.chainId);
    // Diagnostic only: the signing goes ahead either way.
    if (signing != *m_lastPreviewFingerprint)
        qCInfo(lcSendDiagnostics) << "Signed payload differs from the last simulated one";
}

// ---- sends --------------------------------------------------------------------------------

QString WalletProvider::acceptBroadcast(const EvmBroadcastResult& result)
{
    if (result.isMaybeSent()) m_maybeSentRaw.insert(result.hash.trimmed().toLower(), result.raw);
    return result.hash;
}

bool WalletProvider::isMaybeSent(const QString& hash) const
{
    return m_maybeSentRaw.contains(hash.trimmed().toLower());
}

QCoro::Task<QString> WalletProvider::rebroadcastMaybeSentTransaction(QString hash)
{
    QPointer<WalletProvider> self(this);
    const QString key = hash.trimmed().toLower();
    const auto kept = m_maybeSentRaw.constFind(key);
    if (kept == m_maybeSentRaw.constEnd()) throw StateError(QStringLiteral("No signed transaction is kept for this hash"));
    const QByteArray raw = *kept;
    const std::shared_ptr<RpcService> client = m_rpc;
    auto broadcast = client->sendRawSignedTransaction(raw);
    const EvmBroadcastResult result = co_await std::move(broadcast);
    if (self && result.isSent()) self->m_maybeSentRaw.remove(key);
    co_return result.hash;
}

QCoro::Task<QString> WalletProvider::sendNativeWei(EvmNativeSendRequest request)
{
    QPointer<WalletProvider> self(this);
    warnOnSimulationMismatch(request.to, request.valueWei, QStringLiteral("0x"));
    auto sending = clearingFingerprint(self, &m_lastPreviewFingerprint, sendNativeTransferUseCase().execute(std::move(request)));
    const EvmBroadcastResult result = co_await std::move(sending);
    co_return self ? self->acceptBroadcast(result) : result.hash;
}

QCoro::Task<QString> WalletProvider::sendERC20(EvmErc20SendRequest request)
{
    QPointer<WalletProvider> self(this);
    auto sending = sendErc20TransferUseCase().execute(std::move(request));
    const EvmBroadcastResult result = co_await std::move(sending);
    co_return self ? self->acceptBroadcast(result) : result.hash;
}

QCoro::Task<QString> WalletProvider::sendContractTransaction(EvmContractSendRequest request)
{
    QPointer<WalletProvider> self(this);
    warnOnSimulationMismatch(request.to, request.valueWei.value_or(BigInt(0)), request.dataHex);
    auto sending =
        clearingFingerprint(self, &m_lastPreviewFingerprint, sendContractTransactionUseCase().execute(std::move(request)));
    const EvmBroadcastResult result = co_await std::move(sending);
    co_return self ? self->acceptBroadcast(result) : result.hash;
}

QCoro::Task<QString> WalletProvider::sendNftTransfer(EvmNftSendRequest request)
{
    QPointer<WalletProvider> self(this);
    auto sending = sendNftTransferUseCase().execute(std::move(request));
    const EvmBroadcastResult result = co_await std::move(sending);
    co_return self ? self->acceptBroadcast(result) : result.hash;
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
    const BigInt value = evm_transfer::decimalStringToAtomic(trimmed);
    return negative ? BigInt(-value) : value;
}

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
    co_return co_await std::move(sending);
}

QCoro::Task<QString> WalletProvider::signNativeTransactionHex(EvmSignRequest request)
{
    QPointer<WalletProvider> self(this);
    warnOnSimulationMismatch(request.to, request.valueWei, QStringLiteral("0x"));
    auto signing = clearingFingerprint(self, &m_lastPreviewFingerprint,
                                       evmTransferOrchestrator().signNativeTransactionHex(std::move(request)));
    co_return co_await std::move(signing);
}

QCoro::Task<QString> WalletProvider::signContractTransactionHex(EvmSignRequest request)
{
    QPointer<WalletProvider> self(this);
    warnOnSimulationMismatch(request.to, request.valueWei, request.dataHex);
    auto signing = clearingFingerprint(self, &m_lastPreviewFingerprint,
                                       evmTransferOrchestrator().signContractTransactionHex(std::move(request)));
    co_return co_await std::move(signing);
}

// ---- previews -----------------------------------------------------------------------------

QCoro::Task<QJsonObject> WalletProvider::previewNativeTransfer(EvmNativePreviewRequest request)
{
    auto previewing = previewNativeTransferUseCase().execute(std::move(request));
    co_return co_await std::move(previewing);
}

QCoro::Task<QJsonObject> WalletProvider::previewErc20Transfer(EvmErc20PreviewRequest request)
{
    auto previewing = previewErc20TransferUseCase().execute(std::move(request));
    co_return co_await std::move(previewing);
}

QCoro::Task<QJsonObject> WalletProvider::previewNftTransfer(EvmNftPreviewRequest request)
{
    auto previewing = previewNftTransferUseCase().execute(std::move(request));
    co_return co_await std::move(previewing);
}

QCoro::Task<std::optional<QJsonObject>> WalletProvider::previewTransaction(EvmTransactionRequest transaction)
{
    if (!m_privateKey) co_return std::nullopt;
    QPointer<WalletProvider> self(this);
    const qint64 chainId = m_currentChain.chainId;
    m_lastPreviewFingerprint =
        fingerprintTransactionPayload(transaction.to, transaction.value.value_or(BigInt(0)), dataHexOf(transaction.data), chainId);
    const QString from = transaction.from.value_or(m_address.value_or(m_privateKey->address()));
    const std::shared_ptr<RpcService> client = m_rpc;

    QJsonObject outside;
    try {
        auto simulating = m_simulationService.simulateTransaction(from, transaction, chainId);
        QJsonObject value = co_await std::move(simulating);
        outside = std::move(value);
    } catch (const std::exception& error) {
        outside = {{QStringLiteral("success"), false}, {QStringLiteral("error"), errorTextForm(error)}};
    }
    if (!self) co_return std::nullopt;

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
    const bool success = outside.value(QStringLiteral("success")).toBool() || local.value(QStringLiteral("success")).toBool();
    co_return QJsonObject{{QStringLiteral("tenderly"), outside}, {QStringLiteral("local"), local},
                          {QStringLiteral("success"), success}};
}

// ---- approvals ----------------------------------------------------------------------------

QCoro::Task<QString> WalletProvider::revokeTokenApproval(TokenApprovalModel approval)
{
    QPointer<WalletProvider> self(this);
    if (!m_privateKey || !m_address) throw StateError(QStringLiteral("Wallet is locked"));
    auto chainCheck = ensureRpcChainMatchesSelection();
    co_await std::move(chainCheck);
    if (!self || !m_privateKey || !m_address) throw StateError(QStringLiteral("Wallet is locked"));

    const QString spender = evm_transfer::parseRecipient(approval.spenderAddress, true);
    auto feeResolution = resolveGasParams({GasSpeed::market, std::nullopt, std::nullopt, std::nullopt});
    EvmGasParams fees = co_await std::move(feeResolution);
    if (!self || !m_privateKey || !m_address) throw StateError(QStringLiteral("Wallet is locked"));
    const QString owner = *m_address;
    const std::shared_ptr<RpcService> client = m_rpc;

    auto estimating = client->estimateErc20ApproveGas(BigInt(0), owner, spender, approval.token.address, fees.fees());
    const qint64 estimate = co_await std::move(estimating);
    fees.gasLimit = EvmGasPolicyService::instance().withSafetyMargin(BigInt(estimate));
    const BigInt cost = EvmGasPolicyService::instance().estimatedGasCostWei(fees);
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    if (m_nativeBalanceWei < cost) throw AppError(QStringLiteral("Insufficient native balance for gas"));

    auto nonceRead = client->getPendingNonce(owner);
    const BigInt nonce = co_await std::move(nonceRead);
    if (!self || !m_privateKey || m_address != owner) throw StateError(QStringLiteral("Wallet is locked"));
    const EvmPrivateKey key = *m_privateKey;
    auto broadcast = client->sendErc20Approve(BigInt(0), key, spender, approval.token.address, fees.fees(), fees.gasLimit, nonce);
    const EvmBroadcastResult result = co_await std::move(broadcast);
    if (!self) co_return result.hash;
    acceptBroadcast(result);

    // Sent is sent: what fails from here on is reported beside the hash.
    try {
        EvmPendingTransactionRecord record;
        record.hash = result.hash;
        record.from = owner;
        record.to = approval.spenderAddress;
        record.valueWei = 0;
        record.symbol = approval.token.symbol;
        record.tokenAddress = approval.token.address;
        record.tokenDecimals = approval.token.decimals;
        record.nonce = nonce;
        record.gasPriceWei = fees.gasPrice;
        record.maxFeePerGasWei = fees.maxFeePerGas;
        record.maxPriorityFeePerGasWei = fees.maxPriorityFeePerGas;
        record.transferType = QStringLiteral("approve");
        record.broadcastStatus = result.status;
        record.raw = result.raw;
        auto recording = recordPendingTransaction(std::move(record), owner);
        co_await std::move(recording);
        if (self) {
            auto refreshing = refreshWalletData(false);
            co_await std::move(refreshing);
        }
    } catch (const std::exception& error) {
        if (self && !m_disposed) Q_EMIT broadcastFollowUpFailed(result.hash, errorTextForm(error));
    }
    co_return result.hash;
}

// ---- Solana swaps -------------------------------------------------------------------------

QCoro::Task<std::optional<SolanaAccountModel>> WalletProvider::resolveSolanaAccount()
{
    QPointer<WalletProvider> self(this);
    auto keyRead = m_vault.loadSolanaPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(keyRead);
    if (!self) co_return std::nullopt;
    if (stored && !QString::fromUtf8(stored->view()).trimmed().isEmpty())
        co_return m_solanaWalletService.importFromPrivateKeyBase58(QString::fromUtf8(stored->view()).trimmed());
    auto phraseRead = loadHdMnemonic();
    std::optional<SecretBytes> phrase = co_await std::move(phraseRead);
    if (!self || !phrase) co_return std::nullopt;
    const QString words = QString::fromUtf8(phrase->view()).trimmed();
    if (words.isEmpty()) co_return std::nullopt;
    auto deriving = m_solanaWalletService.deriveFromMnemonicAsync(words, m_currentAccountIndex);
    SolanaAccountModel account = co_await std::move(deriving);
    co_return account;
}

QCoro::Task<QString> WalletProvider::sendSerializedSolanaTransactionBase64(QString serializedTransactionBase64)
{
    QPointer<WalletProvider> self(this);
    if (m_isLocked) throw StateError(QStringLiteral("Wallet is locked"));
    auto resolving = resolveSolanaAccount();
    std::optional<SolanaAccountModel> account = co_await std::move(resolving);
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    if (!account || account->privateKeyBase58.trimmed().isEmpty())
        throw StateError(QStringLiteral("Solana account is unavailable"));
    if (m_isLocked) throw StateError(QStringLiteral("Wallet is locked"));

    // The quote source built this transaction: it may only spend from this wallet as the fee
    // payer and ask for no other signature.
    const std::optional<QByteArray> bytes = Base64Codec::tryDecode(serializedTransactionBase64.trimmed());
    if (!bytes || bytes->isEmpty()) throw InvalidArgumentError(QStringLiteral("Invalid serialized transaction payload"));
    const SolanaShortVecResult signatures = SolanaMessageBuilder::decodeShortVec(*bytes);
    const qsizetype messageStart = qsizetype(signatures.length) + qsizetype(signatures.value) * 64;
    if (signatures.length <= 0 || messageStart >= bytes->size())
        throw InvalidArgumentError(QStringLiteral("Invalid serialized transaction payload"));
    const SolanaMessageInfo message = SolanaMessageBuilder::decodeMessage(QByteArrayView(*bytes).sliced(messageStart));
    const bool walletPays = !message.staticKeys.isEmpty() &&
                            Base58Codec::encode(message.staticKeys.first()) == account->publicKey;
    if (message.requiredSignatures != 1 || !walletPays)
        throw InvalidArgumentError(
            QStringLiteral("This transaction must be paid and signed by this wallet alone"));

    auto registryInit = ChainRegistry::instance().init();
    co_await std::move(registryInit);
    const QString url = ChainRegistry::instance().rpcUrl(ChainFamily::solana);
    SolanaRpcService solanaRpc = SolanaRpcService::withFallbacks(url);
    SolanaTransactionService transactions(solanaRpc);
    auto sending = transactions.signAndSendSerializedTransactionBase64(account->privateKeyBase58, serializedTransactionBase64);
    const QString signature = co_await std::move(sending);
    if (!self) co_return signature;

    try {
        // The selected chain is an EVM network: recorded under it, the signature would be
        // looked for on an EVM node and never settle.
        const bool solanaSelected = m_currentChain.chainFamily == ChainFamily::solana;
        ExternalPendingTransaction record;
        record.chainId = solanaSelected ? m_currentChain.chainId : PseudoChainId::solana;
        record.symbol = solanaSelected ? m_currentChain.symbol : QStringLiteral("SOL");
        record.from = account->publicKey;
        record.to = account->publicKey;
        record.hash = signature;
        record.value = 0;
        record.transferType = QStringLiteral("swap");
        auto recording = recordExternalPendingTransaction(std::move(record));
        co_await std::move(recording);
    } catch (const std::exception& error) {
        if (self && !m_disposed) Q_EMIT broadcastFollowUpFailed(signature, errorTextForm(error));
    }
    co_return signature;
}

} // namespace corvane
