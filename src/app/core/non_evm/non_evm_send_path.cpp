#include "core/non_evm/non_evm_send_path.h"

#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_transaction_service.h"
#include "core/bitcoin/btc_wallet_service.h"
#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/non_evm/non_evm_key_loader.h"
#include "core/non_evm/non_evm_broadcast.h"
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

#include <QJsonDocument>
#include <QJsonObject>
#include <limits>
#include <memory>

namespace corvane {

namespace {

QString endpointOf(ChainFamily family, const QString& rpcUrl)
{
    if (!rpcUrl.trimmed().isEmpty()) return rpcUrl.trimmed();
    return ChainRegistry::instance().rpcUrl(family);
}

/// One family's broadcast and lookup over the signed bytes, each call on the same client so
/// the endpoint moves on after an unclear attempt.
struct FamilyBroadcast {
    NonEvmBroadcastSettler::Broadcast broadcast;
    NonEvmBroadcastSettler::Lookup lookup;
};

FamilyBroadcast tronBroadcast(const NonEvmSignedTransfer& signedTransfer)
{
    const QJsonDocument document = QJsonDocument::fromJson(signedTransfer.payload.toUtf8());
    if (!document.isObject()) throw FormatError(QStringLiteral("Invalid signed Tron transaction"));
    const QJsonObject transaction = document.object();
    const bool contractCall = signedTransfer.payload.contains(QLatin1String("TriggerSmartContract"));
    const TronSignedTransaction signedTx{transaction, signedTransfer.id,
                                         contractCall ? TronTransferKind::trc20 : TronTransferKind::trx};
    auto service = std::make_shared<TronTransactionService>(TronRpcService::withFallbacks(signedTransfer.rpcUrl));
    const QString id = signedTransfer.id;
    return {[service, signedTx] { return service->broadcastOnce(signedTx); }, [service, id] { return service->isKnown(id); }};
}

FamilyBroadcast suiBroadcast(const NonEvmSignedTransfer& signedTransfer)
{
    const QStringList parts = signedTransfer.payload.split(u'|');
    if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        throw FormatError(QStringLiteral("Invalid signed Sui transaction"));
    const SuiSignedTransaction signedTx{parts.at(0), parts.at(1), signedTransfer.id};
    auto service = std::make_shared<SuiTransactionService>(SuiRpcService::withFallbacks(signedTransfer.rpcUrl));
    const QString id = signedTransfer.id;
    return {[service, signedTx] { return service->broadcastOnce(signedTx); }, [service, id] { return service->isKnown(id); }};
}

FamilyBroadcast bitcoinBroadcast(const NonEvmSignedTransfer& signedTransfer)
{
    if (signedTransfer.payload.isEmpty()) throw FormatError(QStringLiteral("Invalid signed Bitcoin transaction"));
    const BtcSignedTransaction signedTx{signedTransfer.payload, signedTransfer.id};
    auto service = std::make_shared<BtcTransactionService>(BtcRpcService::withFallbacks(signedTransfer.rpcUrl));
    const QString id = signedTransfer.id;
    return {[service, signedTx] { return service->broadcastOnce(signedTx); }, [service, id] { return service->isKnown(id); }};
}

FamilyBroadcast solanaBroadcast(const NonEvmSignedTransfer& signedTransfer)
{
    if (signedTransfer.payload.isEmpty()) throw FormatError(QStringLiteral("Invalid signed Solana transaction"));
    const SolanaSignedTransaction signedTx{signedTransfer.payload, signedTransfer.id};
    auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(signedTransfer.rpcUrl));
    auto service = std::make_shared<SolanaTransactionService>(*rpc);
    const QString id = signedTransfer.id;
    return {[rpc, service, signedTx] { return service->broadcastOnce(signedTx); },
            [rpc, service, id] { return service->isKnown(id); }};
}

FamilyBroadcast broadcastOf(const NonEvmSignedTransfer& signedTransfer)
{
    switch (signedTransfer.family) {
    case ChainFamily::bitcoin: return bitcoinBroadcast(signedTransfer);
    case ChainFamily::solana: return solanaBroadcast(signedTransfer);
    case ChainFamily::sui: return suiBroadcast(signedTransfer);
    default: return tronBroadcast(signedTransfer);
    }
}

/// The broadcast rule over one signed transfer.
QCoro::Task<NonEvmSendResult> settleSigned(NonEvmSignedTransfer signedTransfer)
{
    const FamilyBroadcast family = broadcastOf(signedTransfer);
    QCoro::Task<NonEvmSettlement> settling = NonEvmBroadcastSettler::instance().settle(family.broadcast, family.lookup);
    const NonEvmSettlement settlement = co_await std::move(settling);
    NonEvmSendResult result{signedTransfer.id, settlement == NonEvmSettlement::maybeSent, std::nullopt};
    if (result.maybeSent) result.signedTransfer = signedTransfer;
    co_return result;
}

QCoro::Task<NonEvmSendResult> sendBitcoin(SecretBytes key, BtcTransferPlanModel plan, QString endpoint)
{
    BtcSignedTransaction signedTx;
    {
        WipedText keyText(QString::fromUtf8(key.view()));
        key.clear();
        signedTx = BtcTransactionBuilder::buildSignedTransaction(keyText.text, plan);
    }
    QCoro::Task<NonEvmSendResult> sending =
        settleSigned(NonEvmSignedTransfer{ChainFamily::bitcoin, signedTx.txid, signedTx.hex, endpoint});
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

/// The key's own account address, for the check that it is the sender's.
QString solanaAddressOf(const QString& keyText)
{
    SolanaAccountModel account = SolanaWalletService().importFromPrivateKeyBase58(keyText);
    wipeText(account.privateKeyBase58);
    return account.publicKey;
}

QString suiAddressOf(const QString& keyText)
{
    SuiAccountModel account = SuiWalletService().importFromPrivateKeyBase64(keyText);
    wipeText(account.privateKeyBase64);
    return account.address;
}

QCoro::Task<SolanaSignedTransaction> prepareSolana(SolanaTransactionService& service, const NonEvmTransfer& transfer,
                                                   const QString& key)
{
    if (transfer.token)
        return service.prepareSplToken(transfer.atomic, transfer.from, key, *transfer.splTokenAccount, *transfer.token,
                                       transfer.to);
    return service.prepareSol(transfer.from, key, transfer.atomic.convert_to<qint64>(), transfer.to);
}

QCoro::Task<NonEvmSendResult> sendSolana(SecretBytes key, NonEvmTransfer transfer, QString endpoint)
{
    auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(endpoint));
    auto service = std::make_shared<SolanaTransactionService>(*rpc);
    auto keyText = std::make_shared<WipedText>(QString::fromUtf8(key.view()));
    key.clear();
    if (solanaAddressOf(keyText->text) != transfer.from.trimmed()) throw StateError(nonEvmAccountChangedText());
    QCoro::Task<SolanaSignedTransaction> preparing = prepareSolana(*service, transfer, keyText->text);
    const SolanaSignedTransaction signedTx = co_await std::move(preparing);
    keyText.reset();
    QCoro::Task<NonEvmSendResult> sending = settleSigned(
        NonEvmSignedTransfer{ChainFamily::solana, signedTx.signature, signedTx.transactionBase64, endpoint});
    NonEvmSendResult result = co_await std::move(sending);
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
    if (suiAddressOf(keyText->text).compare(transfer.from.trimmed(), Qt::CaseInsensitive) != 0)
        throw StateError(nonEvmAccountChangedText());
    QCoro::Task<SuiSignedTransaction> preparing =
        prepareSui(*service, transfer.token, transfer.from, keyText->text, transfer.to, transfer.atomic);
    const SuiSignedTransaction signedTx = co_await std::move(preparing);
    keyText.reset();
    const QString payload = signedTx.txBytesBase64 + u'|' + signedTx.signatureBase64;
    QCoro::Task<NonEvmSendResult> sending =
        settleSigned(NonEvmSignedTransfer{ChainFamily::sui, signedTx.digest, payload, endpoint});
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
    const QString payload = QString::fromUtf8(QJsonDocument(signedTx.transaction).toJson(QJsonDocument::Compact));
    QCoro::Task<NonEvmSendResult> sending =
        settleSigned(NonEvmSignedTransfer{ChainFamily::tron, signedTx.txid, payload, endpoint});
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

QCoro::Task<NonEvmSendResult> rebroadcastNonEvmTransfer(NonEvmSignedTransfer signedTransfer)
{
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    signedTransfer.rpcUrl = endpointOf(signedTransfer.family, signedTransfer.rpcUrl);
    QCoro::Task<NonEvmSendResult> sending = settleSigned(std::move(signedTransfer));
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

QString nonEvmAccountChangedText()
{
    return QStringLiteral("The network or account changed during the send. Nothing was sent.");
}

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
