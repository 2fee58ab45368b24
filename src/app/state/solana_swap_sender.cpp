/*
 * Has the node simulate a reviewed swap and compares the outcome with the review before the wallet
 * signs it. The transaction's form is checked locally first, which also yields the fee; then the
 * watched accounts are read as they are now and again as the simulation leaves them, and both
 * lists go to the balance check with that fee. An exception at any of these steps ends the call
 * with nothing signed. The wallet is held by a weak pointer and tested again after waits, before
 * its next use.
 */
#include "state/solana_swap_sender.h"

#include "core/chain_registry.h"
#include "core/encoding/base64_codec.h"
#include "core/solana/solana_rpc_service.h"
#include "core/swap/swap_transaction_check.h"
#include "state/wallet_provider.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane {

namespace {

/// The watched accounts as a node lists them (getMultipleAccounts' "value", or a
/// simulation's "accounts"), one entry per address.
QList<SolanaWatchedAccount> watchedAccountsOf(const QJsonValue& list, qsizetype expected)
{
    const QJsonArray entries = list.toArray();
    // The type is tested as well as the size because toArray turns anything else into an empty
    // array. Entries carry no address here, so a list of another length could not be matched to
    // the watched accounts.
    if (!list.isArray() || entries.size() != expected) throw SwapTransactionMismatchError();
    QList<SolanaWatchedAccount> accounts;
    for (const QJsonValue& entry : entries) accounts.append(readWatchedAccount(entry));
    return accounts;
}

} // namespace

QCoro::Task<SolanaSwapSend> sendReviewedSolanaSwap(QPointer<WalletProvider> wallet, QString serializedTransactionBase64,
                                                   ReviewedSolanaSwap reviewed)
{
    if (!wallet) throw StateError(QStringLiteral("Wallet state is gone"));
    auto resolving = wallet->resolveAddressForChainFamily(ChainFamily::solana);
    const std::optional<QString> address = co_await std::move(resolving);
    if (!wallet) throw StateError(QStringLiteral("Wallet state is gone"));
    if (!address || address->trimmed().isEmpty()) throw StateError(QStringLiteral("Solana account is unavailable"));
    // Replaces whatever wallet the review carried, so that the checks below use the account
    // resolved just now. It must come before the watched accounts are worked out.
    reviewed.wallet = address->trimmed();

    const std::optional<QByteArray> bytes = Base64Codec::tryDecode(serializedTransactionBase64.trimmed());
    if (!bytes || bytes->isEmpty()) throw InvalidArgumentError(QStringLiteral("Invalid serialized transaction payload"));
    // Needs no network, so a transaction of the wrong form is refused before the node is asked.
    const BigInt feeLamports = checkJupiterTransactionShape(*bytes, reviewed.wallet);
    const QStringList watched = jupiterWatchedAccounts(reviewed);

    auto registryInit = ChainRegistry::instance().init();
    co_await std::move(registryInit);
    if (!wallet) throw StateError(QStringLiteral("Wallet state is gone"));
    SolanaRpcService rpc = SolanaRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::solana));

    // What the swap does to the wallet's own accounts, asked of the node before anything is
    // signed: their balances now and after a simulation of the unsigned transaction.
    const QJsonObject parsed{{QStringLiteral("encoding"), QStringLiteral("jsonParsed")},
                             {QStringLiteral("commitment"), QStringLiteral("processed")}};
    auto reading = rpc.call(QStringLiteral("getMultipleAccounts"), QJsonArray{QJsonArray::fromStringList(watched), parsed});
    const QJsonValue current = co_await std::move(reading);
    const QList<SolanaWatchedAccount> before = watchedAccountsOf(current.toObject().value(QLatin1String("value")), watched.size());
    // The transaction is still unsigned, so signature checks are off, and the node puts in a
    // recent blockhash so that an aged one does not fail the simulation. The accounts are
    // requested in the same order and encoding as in the first reading.
    const QJsonObject options{
        {QStringLiteral("encoding"), QStringLiteral("base64")},
        {QStringLiteral("sigVerify"), false},
        {QStringLiteral("replaceRecentBlockhash"), true},
        {QStringLiteral("commitment"), QStringLiteral("processed")},
        {QStringLiteral("accounts"),
         QJsonObject{{QStringLiteral("addresses"), QJsonArray::fromStringList(watched)}, {QStringLiteral("encoding"), QStringLiteral("jsonParsed")}}}};
    auto simulating = rpc.call(QStringLiteral("simulateTransaction"), QJsonArray{Base64Codec::encode(*bytes), options});
    const QJsonValue simulated = co_await std::move(simulating);
    // One test covers both node calls, as the wallet is not used between them.
    if (!wallet) throw StateError(QStringLiteral("Wallet state is gone"));
    const QJsonObject outcome = simulated.toObject().value(QLatin1String("value")).toObject();
    const QJsonValue simulationError = outcome.value(QLatin1String("err"));
    // A successful simulation reports its error as null, and a missing field is read the same way.
    // An empty outcome is refused, since it would otherwise look like success.
    if (outcome.isEmpty() || !(simulationError.isNull() || simulationError.isUndefined())) throw SwapTransactionMismatchError();
    const QList<SolanaWatchedAccount> after = watchedAccountsOf(outcome.value(QLatin1String("accounts")), watched.size());
    checkSimulatedBalances(reviewed, before, after, feeLamports);

    // The same bytes go to the signer, which checks again that this wallet pays.
    SolanaSwapSend sent;
    try {
        auto sending = wallet->sendSerializedSolanaTransactionBase64(std::move(serializedTransactionBase64));
        sent.signature = co_await std::move(sending);
    } catch (const SolanaSwapMaybeSentError& unknown) {
        // The signature is kept so that the caller can look the transaction up instead of taking
        // it for unsent. Other errors pass through to the caller.
        sent.signature = unknown.signature();
        sent.maybeSent = true;
    }
    co_return sent;
}

} // namespace corvane
