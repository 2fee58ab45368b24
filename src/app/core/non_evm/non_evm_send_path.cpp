#include "core/non_evm/non_evm_send_path.h"

#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_transaction_service.h"
#include "core/bitcoin/btc_wallet_service.h"
#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/non_evm/non_evm_key_loader.h"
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
#include "utils/errors.h"

#include <limits>
#include <memory>

namespace corvane {

namespace {

constexpr int kAttempts = 2;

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

QString endpointOf(ChainFamily family, const QString& rpcUrl)
{
    if (!rpcUrl.trimmed().isEmpty()) return rpcUrl.trimmed();
    return ChainRegistry::instance().rpcUrl(family);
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

QCoro::Task<NonEvmSendResult> sendBitcoin(SecretBytes key, BtcTransferPlanModel plan, QString endpoint)
{
    BtcSignedTransaction signedTx;
    {
        WipedText keyText(QString::fromUtf8(key.view()));
        key.clear();
        signedTx = BtcTransactionBuilder::buildSignedTransaction(keyText.text, plan);
    }
    auto service = std::make_shared<BtcTransactionService>(BtcRpcService::withFallbacks(endpoint));
    std::function<QCoro::Task<QString>()> broadcast = [service, signedTx] { return service->broadcastSigned(signedTx); };
    const QString id = signedTx.txid;
    QCoro::Task<NonEvmSendResult> sending = broadcastWithRetry(std::move(broadcast), id);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<NonEvmSendResult> sendSolana(SecretBytes key, NonEvmTransfer transfer, QString endpoint)
{
    auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(endpoint));
    auto service = std::make_shared<SolanaTransactionService>(*rpc);
    auto keyText = std::make_shared<WipedText>(QString::fromUtf8(key.view()));
    key.clear();
    const QString from = transfer.from;
    const QString to = transfer.to;
    const BigInt amount = transfer.atomic;
    std::function<QCoro::Task<QString>()> attempt;
    if (transfer.token) {
        const QString mint = *transfer.token;
        const QString tokenAccount = *transfer.splTokenAccount;
        attempt = [rpc, service, keyText, mint, tokenAccount, from, to, amount] {
            return service->sendSplToken(amount, from, keyText->text, tokenAccount, mint, to);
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
QCoro::Task<SuiSignedTransaction> prepareSui(SuiTransactionService& service, const std::optional<QString>& coinType,
                                             const QString& from, const QString& key, const QString& to,
                                             const BigInt& amount)
{
    if (!coinType) return service.prepareSuiTransfer(amount, from, key, to);
    return service.prepareCoinTransfer(amount, *coinType, from, key, to);
}

QCoro::Task<TronSignedTransaction> prepareTron(TronTransactionService& service, const std::optional<QString>& contract,
                                               const QString& from, const QString& key, const QString& to,
                                               const BigInt& amount)
{
    if (!contract) return service.prepareTrxTransfer(amount, from, key, to);
    return service.prepareTrc20Transfer(amount, *contract, from, key, to);
}

QCoro::Task<NonEvmSendResult> sendSui(SecretBytes key, NonEvmTransfer transfer, QString endpoint)
{
    auto service = std::make_shared<SuiTransactionService>(SuiRpcService::withFallbacks(endpoint));
    auto keyText = std::make_shared<WipedText>(QString::fromUtf8(key.view()));
    key.clear();
    QCoro::Task<SuiSignedTransaction> preparing =
        prepareSui(*service, transfer.token, transfer.from, keyText->text, transfer.to, transfer.atomic);
    const SuiSignedTransaction signedTx = co_await std::move(preparing);
    keyText.reset();
    std::function<QCoro::Task<QString>()> broadcast = [service, signedTx] { return service->submit(signedTx); };
    const QString id = signedTx.digest;
    QCoro::Task<NonEvmSendResult> sending = broadcastWithRetry(std::move(broadcast), id);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<NonEvmSendResult> sendTron(SecretBytes key, NonEvmTransfer transfer, QString endpoint)
{
    auto service = std::make_shared<TronTransactionService>(TronRpcService::withFallbacks(endpoint));
    auto keyText = std::make_shared<WipedText>(QString::fromUtf8(key.view()));
    key.clear();
    QCoro::Task<TronSignedTransaction> preparing =
        prepareTron(*service, transfer.token, transfer.from, keyText->text, transfer.to, transfer.atomic);
    const TronSignedTransaction signedTx = co_await std::move(preparing);
    keyText.reset();
    std::function<QCoro::Task<QString>()> broadcast = [service, signedTx] { return service->submit(signedTx); };
    const QString id = signedTx.txid;
    QCoro::Task<NonEvmSendResult> sending = broadcastWithRetry(std::move(broadcast), id);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

/// Blank token texts count as none; a given token is trimmed.
std::optional<QString> trimmedToken(const std::optional<QString>& token)
{
    if (!token) return std::nullopt;
    return token->trimmed();
}

} // namespace

QString nonEvmFamilyName(ChainFamily family)
{
    switch (family) {
    case ChainFamily::bitcoin: return QStringLiteral("Bitcoin");
    case ChainFamily::solana: return QStringLiteral("Solana");
    case ChainFamily::sui: return QStringLiteral("Sui");
    default: return QStringLiteral("Tron");
    }
}

QCoro::Task<NonEvmSendResult> sendNonEvmTransfer(NonEvmTransfer transfer, PhraseReader readPhrase, SendGuard guard)
{
    const ChainFamily family = transfer.family;
    const QString name = nonEvmFamilyName(family);
    transfer.token = trimmedToken(transfer.token);
    if (transfer.from.isEmpty()) throw StateError(name + QStringLiteral(" account is not available"));
    if (family == ChainFamily::bitcoin && !transfer.btcPlan) throw StateError(QStringLiteral("Missing Bitcoin transfer plan"));
    if (family == ChainFamily::sui && transfer.token && transfer.token->isEmpty())
        throw StateError(QStringLiteral("Sui coin type is missing"));
    if (family == ChainFamily::tron && transfer.token && transfer.token->isEmpty())
        throw StateError(QStringLiteral("TRC20 contract address is missing"));
    // A token transfer without its token account would otherwise go out as a SOL transfer.
    if (family == ChainFamily::solana && transfer.token &&
        (transfer.token->isEmpty() || transfer.splTokenAccount.value_or(QString()).trimmed().isEmpty()))
        throw StateError(QStringLiteral("SPL token account is missing"));
    // 64-bit wire fields are refused beyond their range, never cut.
    const bool signed64 = !transfer.token && (family == ChainFamily::solana || family == ChainFamily::tron);
    if (signed64 && transfer.atomic <= 0) throw RangeError(QStringLiteral("Amount must be greater than 0"));
    if (signed64 && transfer.atomic > BigInt(std::numeric_limits<qint64>::max()))
        throw RangeError(QStringLiteral("Amount is too large for one transfer"));
    if (guard) guard();

    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    QCoro::Task<SecretBytes> loadingKey = loadNonEvmKey(family, transfer.keySource, transfer.accountIndex, readPhrase);
    SecretBytes key = co_await std::move(loadingKey);
    if (key.size() == 0) throw StateError(name + QStringLiteral(" account is not available"));
    if (guard) {
        try {
            guard();
        } catch (...) {
            key.clear();
            throw;
        }
    }
    const QString endpoint = endpointOf(family, transfer.rpcUrl);

    // One coroutine per family, each task named: GCC 12 mishandles locals of switch cases
    // that span a co_await.
    NonEvmSendResult result;
    if (family == ChainFamily::bitcoin) {
        QCoro::Task<NonEvmSendResult> sending = sendBitcoin(std::move(key), *transfer.btcPlan, endpoint);
        result = co_await std::move(sending);
    } else if (family == ChainFamily::solana) {
        QCoro::Task<NonEvmSendResult> sending = sendSolana(std::move(key), transfer, endpoint);
        result = co_await std::move(sending);
    } else if (family == ChainFamily::sui) {
        QCoro::Task<NonEvmSendResult> sending = sendSui(std::move(key), transfer, endpoint);
        result = co_await std::move(sending);
    } else {
        QCoro::Task<NonEvmSendResult> sending = sendTron(std::move(key), transfer, endpoint);
        result = co_await std::move(sending);
    }
    co_return result;
}

} // namespace corvane
