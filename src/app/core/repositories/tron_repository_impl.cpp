/*
 * Joins the vault, the chain registry, the Tron wallet code and the Tron chain clients into the
 * operations behind a wallet screen. Key and phrase operations turn stored or typed secrets into
 * accounts, while chain operations build their clients afresh from the endpoint passed in. Both
 * kinds of send fill the same transfer record and go through one shared send path. Objects needed
 * after a suspension are kept in the coroutine's own frame, which is why members are copied into
 * locals first.
 */
#include "core/repositories/tron_repository_impl.h"

#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/repositories/bitcoin_repository_impl.h"
#include "core/tron/tron_rpc_service.h"
#include "core/tron/tron_token_service.h"
#include "core/vault_service.h"
#include "utils/errors.h"

#include <memory>

namespace corvane {

namespace {

/// The account of a stored key text; none for an empty entry. An EVM key written with "0X"
/// reads as the same key.
std::optional<TronAccountModel> accountOfStored(const TronWalletService& wallet, std::optional<SecretBytes>& stored)
{
    WipedText key(takeTrimmedText(stored));
    // Only an empty entry counts as no account; text that is present but malformed goes on to the
    // import, whose error reaches the caller.
    if (key.text.isEmpty()) return std::nullopt;
    if (key.text.startsWith(QLatin1String("0X"))) key.text.replace(0, 2, QStringLiteral("0x"));
    return wallet.importFromPrivateKeyHex(key.text);
}

// Fills what both sends share and leaves the token unset, which stands for TRX. The sender is only
// read, because the callers still pass its phrase reader and guard to the send path afterwards.
NonEvmTransfer transferOf(const NonEvmSender& sender, QString rpcUrl, QString recipient, BigInt amount)
{
    NonEvmTransfer transfer;
    transfer.family = ChainFamily::tron;
    transfer.from = sender.address;
    transfer.to = std::move(recipient);
    transfer.atomic = std::move(amount);
    transfer.keySource = sender.keySource;
    transfer.accountIndex = sender.accountIndex;
    transfer.rpcUrl = std::move(rpcUrl);
    return transfer;
}

} // namespace

TronRepositoryImpl::TronRepositoryImpl(std::shared_ptr<VaultService> vault, TronWalletService wallet)
    : m_vault(std::move(vault)), m_wallet(wallet)
{
}

QCoro::Task<QString> TronRepositoryImpl::loadRpcUrl()
{
    // The registry must finish loading before the endpoint is read from it.
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    co_return ChainRegistry::instance().rpcUrl(ChainFamily::tron);
}

QCoro::Task<int> TronRepositoryImpl::loadAccountIndex()
{
    // Because this is a coroutine, an out-of-range index is thrown where the caller awaits the
    // task, not at the call itself.
    co_return accountIndexPreference(QString::fromLatin1(accountIndexKey));
}

QCoro::Task<TronAccountModel> TronRepositoryImpl::deriveFromMnemonic(SecretBytes phrase, int index)
{
    WipedText words(QString::fromUtf8(phrase.view()).trimmed());
    // Cleared before the first suspension, so the phrase buffer does not linger during the
    // derivation; the wiping copy in this frame lives until the derivation is done.
    phrase.clear();
    const TronWalletService wallet = m_wallet;
    QCoro::Task<TronAccountModel> deriving = wallet.deriveFromMnemonicAsync(words.text, index);
    TronAccountModel account = co_await std::move(deriving);
    co_return account;
}

QCoro::Task<void> TronRepositoryImpl::storeAccountPrivateKey(SecretBytes keyHex)
{
    // Sharing ownership keeps the vault alive until the write has finished.
    std::shared_ptr<VaultService> vault = m_vault;
    QCoro::Task<void> storing = vault->storeTronPrivateKey(std::move(keyHex));
    co_await std::move(storing);
}

QCoro::Task<std::optional<TronAccountModel>> TronRepositoryImpl::loadStoredAccount()
{
    std::shared_ptr<VaultService> vault = m_vault;
    const TronWalletService wallet = m_wallet;
    QCoro::Task<std::optional<SecretBytes>> loading = vault->loadTronPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loading);
    co_return accountOfStored(wallet, stored);
}

QCoro::Task<std::optional<TronAccountModel>> TronRepositoryImpl::loadEvmKeyAccount()
{
    std::shared_ptr<VaultService> vault = m_vault;
    const TronWalletService wallet = m_wallet;
    // EVM chains and Tron both use secp256k1 keys, so the same key gives an account on either;
    // only the address form differs.
    QCoro::Task<std::optional<SecretBytes>> loading = vault->loadPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loading);
    co_return accountOfStored(wallet, stored);
}

TronAccountModel TronRepositoryImpl::importFromPrivateKeyHex(const QString& keyText)
{
    return m_wallet.importFromPrivateKeyHex(keyText);
}

QCoro::Task<void> TronRepositoryImpl::saveRpcUrl(QString url)
{
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    QCoro::Task<void> saving = ChainRegistry::instance().setRpcUrl(ChainFamily::tron, url);
    co_await std::move(saving);
}

QCoro::Task<TronWalletSnapshot> TronRepositoryImpl::loadSnapshot(QString address, QString rpcUrl)
{
    // QCoro tasks start running when called, so the four reads below overlap. Each works through a
    // service object of its own, declared before the tasks and so destroyed after them.
    const TronRpcService rpc = TronRpcService::withFallbacks(rpcUrl);
    TronRpcService balanceRpc = rpc;
    TronTokenService tokens(rpc);
    TronTransactionService transactions(rpc);
    TronTokenService resourceTokens(rpc);
    // Started together; each is awaited before this frame (and the clients) go away.
    QCoro::Task<qint64> balance = balanceRpc.getBalanceSun(address);
    QCoro::Task<QList<TronTokenBalanceModel>> trc20 = tokens.loadTrc20Balances(address);
    QCoro::Task<QList<TronTransactionModel>> history = transactions.loadHistory(address);
    QCoro::Task<TronResourceModel> resources = resourceTokens.loadResources(address);

    TronWalletSnapshot snapshot;
    // Keeps the first failure in await order, not in time: if history fails early and the balance
    // fails later, the caller gets the balance error. Leaving at the first failure would destroy
    // clients that the remaining reads still use.
    std::exception_ptr failure;
    try {
        snapshot.resources = co_await std::move(resources);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        snapshot.trxBalanceSun = co_await std::move(balance);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        snapshot.trc20Balances = co_await std::move(trc20);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        snapshot.history = co_await std::move(history);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // Thrown only once all four reads have ended; one failure discards the whole snapshot, so a
    // caller never sees a partly filled one.
    if (failure) std::rethrow_exception(failure);
    co_return snapshot;
}

// The amount is in sun, a millionth of a TRX: 1.5 TRX arrives as 1500000 and is passed on
// unscaled.
QCoro::Task<NonEvmSendResult> TronRepositoryImpl::sendTrx(BigInt amountSun, NonEvmSender sender, QString rpcUrl,
                                                          QString recipient)
{
    NonEvmTransfer transfer = transferOf(sender, std::move(rpcUrl), std::move(recipient), std::move(amountSun));
    QCoro::Task<NonEvmSendResult> sending = sendNonEvmTransfer(std::move(transfer), sender.readPhrase, sender.guard);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<NonEvmSendResult> TronRepositoryImpl::sendTrc20(BigInt amount, QString contract, NonEvmSender sender,
                                                            QString rpcUrl, QString recipient)
{
    NonEvmTransfer transfer = transferOf(sender, std::move(rpcUrl), std::move(recipient), std::move(amount));
    // The one field that sets this apart from a TRX send; it must be filled before the transfer is
    // moved into the send path. The amount is then in the token's raw units.
    transfer.token = std::move(contract);
    QCoro::Task<NonEvmSendResult> sending = sendNonEvmTransfer(std::move(transfer), sender.readPhrase, sender.guard);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<TronConfirmation> TronRepositoryImpl::waitForConfirmation(QString rpcUrl, QString txid,
                                                                      std::chrono::milliseconds pollInterval,
                                                                      std::chrono::milliseconds timeout)
{
    TronTransactionService service(TronRpcService::withFallbacks(rpcUrl));
    // Both timings are set before the wait is called, since its task starts at once. The service
    // stays in this frame until polling ends.
    service.setPollInterval(pollInterval);
    service.setConfirmationTimeout(timeout);
    QCoro::Task<TronConfirmation> waiting = service.waitForConfirmation(txid);
    const TronConfirmation confirmation = co_await std::move(waiting);
    co_return confirmation;
}

} // namespace corvane
