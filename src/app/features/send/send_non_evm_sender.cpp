#include "features/send/send_non_evm_sender.h"

#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_transaction_service.h"
#include "core/bitcoin/btc_wallet_service.h"
#include "core/chain_registry.h"
#include "core/crypto/secret_bytes.h"
#include "core/crypto/secret_text.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_transaction_service.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_rpc_service.h"
#include "core/sui/sui_transaction_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/tron/tron_rpc_service.h"
#include "core/tron/tron_transaction_service.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "features/send/send_fee_estimates.h"
#include "state/wallet_provider.h"
#include "utils/errors.h"

#include <QPointer>
#include <limits>

namespace corvane {

namespace {

constexpr int kAttempts = 2;

// GCC 12 mishandles locals held across a co_await inside switch cases and tasks chosen by a
// conditional expression, so plain functions choose the task and each coroutine awaits once.

/// The vault read of the family's stored key.
QCoro::Task<std::optional<SecretBytes>> storedKeyRead(VaultService& vault, qint64 chainId, SendKeySource source)
{
    switch (chainId) {
    case send_chain::bitcoin: return vault.loadBitcoinPrivateKey();
    case send_chain::solana: return vault.loadSolanaPrivateKey();
    case send_chain::sui: return vault.loadSuiPrivateKey();
    default: break;
    }
    if (source == SendKeySource::evmVaultKey) return vault.loadPrivateKey();
    return vault.loadTronPrivateKey();
}

template <typename Service, typename Model, typename Index>
QCoro::Task<SecretBytes> deriveKey(QString words, Index accountIndex, QString Model::*field)
{
    Service service;
    QCoro::Task<Model> deriving = service.deriveFromMnemonicAsync(std::move(words), accountIndex);
    Model derived = co_await std::move(deriving);
    const WipedText key(std::move(derived.*field));
    co_return SecretBytes::adopt(key.text.toUtf8());
}

/// The family's key derived from the recovery phrase.
QCoro::Task<SecretBytes> derivedKey(qint64 chainId, const QString& words, int accountIndex)
{
    switch (chainId) {
    case send_chain::bitcoin:
        return deriveKey<BtcWalletService, BtcAccountModel, int>(words, accountIndex, &BtcAccountModel::privateKeyHex);
    case send_chain::solana:
        return deriveKey<SolanaWalletService, SolanaAccountModel, qint64>(words, accountIndex,
                                                                         &SolanaAccountModel::privateKeyBase58);
    case send_chain::sui:
        return deriveKey<SuiWalletService, SuiAccountModel, qint64>(words, accountIndex, &SuiAccountModel::privateKeyBase64);
    default:
        return deriveKey<TronWalletService, TronAccountModel, int>(words, accountIndex, &TronAccountModel::privateKeyHex);
    }
}

/// The family's signing key as the family's service reads it, in a wiping buffer.
QCoro::Task<SecretBytes> loadFamilyKey(qint64 chainId, ResolvedAccount account, QPointer<WalletProvider> wallet)
{
    if (account.keySource == SendKeySource::vaultKey || account.keySource == SendKeySource::evmVaultKey) {
        VaultService vault;
        QCoro::Task<std::optional<SecretBytes>> loading = storedKeyRead(vault, chainId, account.keySource);
        std::optional<SecretBytes> stored = co_await std::move(loading);
        WipedText key(takeTrimmedText(stored));
        if (account.keySource == SendKeySource::evmVaultKey && key.text.startsWith(QLatin1String("0X")))
            key.text.replace(0, 2, QStringLiteral("0x"));
        co_return SecretBytes::adopt(key.text.toUtf8());
    }
    if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
    QCoro::Task<std::optional<SecretBytes>> loadingPhrase = wallet->loadHdMnemonic();
    std::optional<SecretBytes> phrase = co_await std::move(loadingPhrase);
    const WipedText words(takeTrimmedText(phrase));
    if (words.text.isEmpty()) co_return SecretBytes();
    QCoro::Task<SecretBytes> deriving = derivedKey(chainId, words.text, account.accountIndex);
    SecretBytes key = co_await std::move(deriving);
    co_return key;
}

/// A failure that says nothing about whether the node took the bytes.
bool isUnclear(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        return true;
    } catch (const SocketException&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString familyName(qint64 chainId)
{
    switch (chainId) {
    case send_chain::bitcoin: return QStringLiteral("Bitcoin");
    case send_chain::solana: return QStringLiteral("Solana");
    case send_chain::sui: return QStringLiteral("Sui");
    default: return QStringLiteral("Tron");
    }
}

/// Broadcasts the one signed transfer with the retry rule; an unclear last failure leaves the
/// outcome open under the transfer's own id.
QCoro::Task<NonEvmSendResult> broadcastWithRetry(std::function<QCoro::Task<QString>()> broadcast, QString id)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> running = NonEvmRetryExecutor::run<QString>(kAttempts, broadcast);
        QString hash = co_await std::move(running);
        co_return NonEvmSendResult{hash, false};
    } catch (...) {
        failure = std::current_exception();
    }
    if (!id.isEmpty() && isUnclear(failure)) co_return NonEvmSendResult{id, true};
    std::rethrow_exception(failure);
}

QCoro::Task<NonEvmSendResult> sendBitcoin(SecretBytes key, BtcTransferPlanModel plan)
{
    ChainRegistry& registry = ChainRegistry::instance();
    BtcSignedTransaction signedTx;
    {
        WipedText keyText(QString::fromUtf8(key.view()));
        key.clear();
        signedTx = BtcTransactionBuilder::buildSignedTransaction(keyText.text, plan);
    }
    auto service = std::make_shared<BtcTransactionService>(BtcRpcService::withFallbacks(registry.rpcUrl(ChainFamily::bitcoin)));
    std::function<QCoro::Task<QString>()> broadcast = [service, signedTx] { return service->broadcastSigned(signedTx); };
    const QString id = signedTx.txid;
    QCoro::Task<NonEvmSendResult> sending = broadcastWithRetry(std::move(broadcast), id);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<NonEvmSendResult> sendSolana(SecretBytes key, SendAsset asset, QString from, QString to, BigInt amount)
{
    ChainRegistry& registry = ChainRegistry::instance();
    auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(registry.rpcUrl(ChainFamily::solana)));
    auto service = std::make_shared<SolanaTransactionService>(*rpc);
    auto keyText = std::make_shared<WipedText>(QString::fromUtf8(key.view()));
    key.clear();
    std::function<QCoro::Task<QString>()> attempt;
    if (send_fees::isSplToken(asset)) {
        attempt = [rpc, service, keyText, asset, from, to, amount] {
            return service->sendSplToken(amount, from, keyText->text, *asset.splTokenAccount, *asset.splMint, to);
        };
    } else {
        const qint64 lamports = amount.convert_to<qint64>();
        attempt = [rpc, service, keyText, from, to, lamports] { return service->sendSol(from, keyText->text, lamports, to); };
    }
    // The same instance keeps the signed bytes of an unclear first attempt and re-sends them.
    NonEvmSendResult result;
    try {
        QCoro::Task<QString> running = NonEvmRetryExecutor::run<QString>(kAttempts, attempt);
        QString hash = co_await std::move(running);
        result = NonEvmSendResult{hash, false};
    } catch (const SolanaMaybeSentError& maybe) {
        result = NonEvmSendResult{maybe.signature(), true};
    }
    co_return result;
}

/// The transfer's signing task, chosen without a conditional expression around the call.
QCoro::Task<SuiSignedTransaction> prepareSui(SuiTransactionService& service, bool native, const QString& coinType,
                                             const QString& from, const QString& key, const QString& to,
                                             const BigInt& amount)
{
    if (native) return service.prepareSuiTransfer(amount, from, key, to);
    return service.prepareCoinTransfer(amount, coinType, from, key, to);
}

QCoro::Task<TronSignedTransaction> prepareTron(TronTransactionService& service, bool native, const QString& contract,
                                               const QString& from, const QString& key, const QString& to,
                                               const BigInt& amount)
{
    if (native) return service.prepareTrxTransfer(amount, from, key, to);
    return service.prepareTrc20Transfer(amount, contract, from, key, to);
}

QCoro::Task<NonEvmSendResult> sendSui(SecretBytes key, SendAsset asset, QString from, QString to, BigInt amount)
{
    ChainRegistry& registry = ChainRegistry::instance();
    auto service = std::make_shared<SuiTransactionService>(SuiRpcService::withFallbacks(registry.rpcUrl(ChainFamily::sui)));
    auto keyText = std::make_shared<WipedText>(QString::fromUtf8(key.view()));
    key.clear();
    const QString coinType = asset.suiCoinType.value_or(QString()).trimmed();
    QCoro::Task<SuiSignedTransaction> preparing = prepareSui(*service, asset.isNative(), coinType, from, keyText->text, to, amount);
    const SuiSignedTransaction signedTx = co_await std::move(preparing);
    keyText.reset();
    std::function<QCoro::Task<QString>()> broadcast = [service, signedTx] { return service->submit(signedTx); };
    const QString id = signedTx.digest;
    QCoro::Task<NonEvmSendResult> sending = broadcastWithRetry(std::move(broadcast), id);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<NonEvmSendResult> sendTron(SecretBytes key, SendAsset asset, QString from, QString to, BigInt amount)
{
    ChainRegistry& registry = ChainRegistry::instance();
    auto service = std::make_shared<TronTransactionService>(TronRpcService::withFallbacks(registry.rpcUrl(ChainFamily::tron)));
    auto keyText = std::make_shared<WipedText>(QString::fromUtf8(key.view()));
    key.clear();
    const QString contract = asset.trc20Address.value_or(QString()).trimmed();
    QCoro::Task<TronSignedTransaction> preparing = prepareTron(*service, asset.isNative(), contract, from, keyText->text, to, amount);
    const TronSignedTransaction signedTx = co_await std::move(preparing);
    keyText.reset();
    std::function<QCoro::Task<QString>()> broadcast = [service, signedTx] { return service->submit(signedTx); };
    const QString id = signedTx.txid;
    QCoro::Task<NonEvmSendResult> sending = broadcastWithRetry(std::move(broadcast), id);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

} // namespace

QCoro::Task<NonEvmSendResult> sendNonEvm(NonEvmSendRequest request, WalletProvider* walletPointer)
{
    QPointer<WalletProvider> wallet(walletPointer);
    const SendAsset asset = request.asset;
    const qint64 chainId = asset.chainId;
    const QString family = familyName(chainId);
    if (!request.account || request.account->address.isEmpty())
        throw StateError(family + QStringLiteral(" account is not available"));
    if (chainId == send_chain::bitcoin && !request.btcPlan) throw StateError(QStringLiteral("Missing Bitcoin transfer plan"));
    if (chainId == send_chain::sui && !asset.isNative() && asset.suiCoinType.value_or(QString()).trimmed().isEmpty())
        throw StateError(QStringLiteral("Sui coin type is missing"));
    if (chainId == send_chain::tron && !asset.isNative() && asset.trc20Address.value_or(QString()).trimmed().isEmpty())
        throw StateError(QStringLiteral("TRC20 contract address is missing"));
    // 64-bit wire fields are refused beyond their range, never cut.
    const bool signed64 = asset.isNative() && (chainId == send_chain::solana || chainId == send_chain::tron);
    if (signed64 && (request.atomic <= 0 || request.atomic > BigInt(std::numeric_limits<qint64>::max())))
        throw RangeError(QStringLiteral("Amount is too large for one transfer"));

    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    QCoro::Task<SecretBytes> loadingKey = loadFamilyKey(chainId, *request.account, wallet);
    SecretBytes key = co_await std::move(loadingKey);
    if (key.size() == 0) throw StateError(family + QStringLiteral(" account is not available"));
    const QString from = request.account->address;
    const QString to = request.recipient;

    // One coroutine per family, each task named: GCC 12 mishandles locals of switch cases
    // that span a co_await.
    NonEvmSendResult result;
    if (chainId == send_chain::bitcoin) {
        QCoro::Task<NonEvmSendResult> sending = sendBitcoin(std::move(key), *request.btcPlan);
        result = co_await std::move(sending);
    } else if (chainId == send_chain::solana) {
        QCoro::Task<NonEvmSendResult> sending = sendSolana(std::move(key), asset, from, to, request.atomic);
        result = co_await std::move(sending);
    } else if (chainId == send_chain::sui) {
        QCoro::Task<NonEvmSendResult> sending = sendSui(std::move(key), asset, from, to, request.atomic);
        result = co_await std::move(sending);
    } else {
        QCoro::Task<NonEvmSendResult> sending = sendTron(std::move(key), asset, from, to, request.atomic);
        result = co_await std::move(sending);
    }
    co_return result;
}

} // namespace corvane
