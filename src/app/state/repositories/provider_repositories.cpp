/*
 * Turns the calls of the core repository interfaces into calls on the shared WalletProvider,
 * checking and converting their arguments on the way. Each method looks the wallet up through a
 * QPointer, starts one of its tasks, holds the task in a local and awaits it. Methods that need
 * the wallet again afterwards look it up a second time, because it may be deleted during the wait.
 * Operations that broadcast end in a common step that pairs the returned hash with a sent or
 * maybe-sent status.
 */
#include "state/repositories/provider_repositories.h"

#include "core/crypto/secret_text.h"
#include "state/wallet_provider.h"
#include "utils/big_int.h"
#include "utils/errors.h"

#include <algorithm>

namespace corvane {

namespace {

// The reference is good only until the next suspension, since the wallet can be destroyed while a
// coroutine waits. In the coroutines below the exception is stored in the task and reaches the
// caller when it awaits.
WalletProvider& walletOrThrow(const QPointer<WalletProvider>& wallet)
{
    if (!wallet) throw StateError(QStringLiteral("Wallet state is no longer available"));
    return *wallet;
}

// The key material crosses into wallet state as text, which is what it takes.
QString textOf(const SecretBytes& secret)
{
    // The size is passed along, so the bytes need no terminating zero. Invalid UTF-8 does not fail
    // here; it turns into replacement characters.
    return QString::fromUtf8(reinterpret_cast<const char*>(secret.data()), secret.size());
}

// Text of spaces alone counts as no address, so such a request takes the native coin path. Callers
// trim the address again before using it.
bool hasTokenAddress(const std::optional<QString>& tokenAddress)
{
    return tokenAddress && !tokenAddress->trimmed().isEmpty();
}

// A whole number of atomic units. A fraction, a sign or any other text would otherwise be read
// as 0 (or as 1 NFT) and sent anyway.
BigInt atomicAmountOrThrow(const QString& text)
{
    // Amounts are in the token's smallest unit: with 6 decimals, 1.5 tokens must arrive as
    // "1500000". Zero passes this check; only negative or unparsable text is refused.
    const std::optional<BigInt> amount = parseBigIntDecimal(QStringView(text).trimmed());
    if (!amount || *amount < 0) throw InvalidArgumentError(QStringLiteral("Invalid amount"));
    return *amount;
}

// Missing or blank text stays "no amount" and is left for the wallet to interpret; anything else
// must pass the same check as a token amount, so "3" gives 3 and "-2" throws.
std::optional<BigInt> nftAmountOrThrow(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return atomicAmountOrThrow(*text);
}

// The wallet's record for this hash decides the status, so this has to be asked after the send has
// finished, on a wallet that still exists.
EvmBroadcastResult broadcastResult(const WalletProvider& wallet, const QString& hash)
{
    EvmBroadcastResult result;
    result.hash = hash;
    result.status = wallet.isMaybeSent(hash) ? EvmBroadcastStatus::maybeSent : EvmBroadcastStatus::sent;
    return result;
}

} // namespace

// ---- wallet ----------------------------------------------------------------------------------

QCoro::Task<SecretBytes> ProviderWalletRepository::generateMnemonic(int wordCount)
{
    // Generation itself is static and needs no wallet; the check makes this method fail like its
    // siblings once the wallet is gone. Below, 24 is the only count passed on as it is: 12, 15 or
    // 0 all give 12 words.
    walletOrThrow(m_wallet);
    // The phrase text and its UTF-8 copy are overwritten on every path; only the wiping
    // buffer leaves.
    const WipedText phrase(WalletProvider::generateMnemonic(wordCount == 24 ? 24 : 12));
    SecretBytes secret = SecretBytes::adopt(phrase.text.toUtf8());
    co_return secret;
}

QCoro::Task<void> ProviderWalletRepository::createFromMnemonic(SecretBytes mnemonic)
{
    WalletProvider& wallet = walletOrThrow(m_wallet);
    QCoro::Task<void> save = wallet.saveSeedAndUnlock(textOf(mnemonic));
    // Cleared after the text was handed over but before the wait, so these bytes do not sit in the
    // coroutine frame for as long as the save takes. Clearing any earlier would pass an empty
    // phrase.
    mnemonic.clear();
    co_await std::move(save);
}

QCoro::Task<void> ProviderWalletRepository::importMnemonic(SecretBytes mnemonic)
{
    WalletProvider& wallet = walletOrThrow(m_wallet);
    QCoro::Task<void> import = wallet.importFromMnemonic(textOf(mnemonic));
    // Same order as in createFromMnemonic: convert, hand over, clear, then wait.
    mnemonic.clear();
    co_await std::move(import);
}

QCoro::Task<void> ProviderWalletRepository::importPrivateKey(SecretBytes privateKey)
{
    WalletProvider& wallet = walletOrThrow(m_wallet);
    QCoro::Task<void> import = wallet.importFromPrivateKey(textOf(privateKey));
    // The key bytes are dropped before suspending here too; the running import works from the text
    // it was given.
    privateKey.clear();
    co_await std::move(import);
}

// ---- transactions ----------------------------------------------------------------------------

QCoro::Task<EvmBroadcastResult> ProviderTransactionRepository::sendTransaction(
    std::optional<BigInt> maxFeePerGas, std::optional<BigInt> maxPriorityFeePerGas, GasSpeed speed, QString recipient,
    QString amount, std::optional<QString> tokenAddress)
{
    // A copy in the coroutine frame, because the repository itself may be destroyed while the send
    // is pending. After the wait only locals are used, not members.
    QPointer<WalletProvider> wallet = m_wallet;
    QString hash;
    // The amount means different things on the two paths. For native coins the text goes to the
    // wallet unchanged, while a token amount is parsed here as atomic units.
    if (!hasTokenAddress(tokenAddress)) {
        // Amount and recipient are both QString and stand in the opposite order to this method's
        // own parameters, so the compiler would not notice a mix-up.
        QCoro::Task<QString> send =
            walletOrThrow(wallet).sendTransaction(amount, recipient, speed, maxFeePerGas, maxPriorityFeePerGas);
        hash = co_await std::move(send);
    } else {
        EvmErc20SendRequest request;
        request.tokenAddress = tokenAddress->trimmed();
        request.to = recipient;
        // Throws before sendERC20 is called, so a bad amount sends nothing.
        request.amount = atomicAmountOrThrow(amount);
        request.speed = speed;
        request.customMaxFeePerGas = maxFeePerGas;
        request.customMaxPriorityFeePerGas = maxPriorityFeePerGas;
        QCoro::Task<QString> send = walletOrThrow(wallet).sendERC20(std::move(request));
        hash = co_await std::move(send);
    }
    // If the wallet vanished during the wait, this throws StateError although the send had already
    // returned a hash. A StateError from this method therefore does not prove that nothing was
    // sent.
    co_return broadcastResult(walletOrThrow(wallet), hash);
}

// Chooses between native and token by the same test as sendTransaction and reads the amount the
// same way. Keep the two in step, or the fee shown would belong to a different transfer than the
// one sent.
QCoro::Task<QJsonObject> ProviderTransactionRepository::estimateFee(std::optional<BigInt> maxFeePerGas,
                                                                    std::optional<BigInt> maxPriorityFeePerGas,
                                                                    GasSpeed speed, QString recipient, QString amount,
                                                                    std::optional<QString> tokenAddress)
{
    // A plain reference is enough here, as the wallet is not touched again once the preview has
    // been started.
    WalletProvider& wallet = walletOrThrow(m_wallet);
    if (!hasTokenAddress(tokenAddress)) {
        EvmNativePreviewRequest request;
        request.amount = amount;
        request.to = recipient;
        request.speed = speed;
        request.customMaxFeePerGas = maxFeePerGas;
        request.customMaxPriorityFeePerGas = maxPriorityFeePerGas;
        QCoro::Task<QJsonObject> preview = wallet.previewNativeTransfer(std::move(request));
        co_return co_await std::move(preview);
    }
    EvmErc20PreviewRequest request;
    request.amount = atomicAmountOrThrow(amount);
    request.to = recipient;
    request.tokenAddress = tokenAddress->trimmed();
    request.speed = speed;
    request.customMaxFeePerGas = maxFeePerGas;
    request.customMaxPriorityFeePerGas = maxPriorityFeePerGas;
    QCoro::Task<QJsonObject> preview = wallet.previewErc20Transfer(std::move(request));
    co_return co_await std::move(preview);
}

// ---- networks --------------------------------------------------------------------------------

QCoro::Task<void> ProviderNetworkRepository::switchNetwork(qint64 chainId)
{
    WalletProvider& wallet = walletOrThrow(m_wallet);
    // Starting from the current chain sets the result for an unknown id: with chain 1 active and
    // 999 not in the list, the request below names chain 1 again and no error is raised here. With
    // duplicate ids the first match wins.
    ChainModel chosen = wallet.currentChain();
    for (const ChainModel& network : wallet.allNetworks()) {
        if (network.chainId == chainId) {
            chosen = network;
            break;
        }
    }
    // The wallet takes the network as a map, so the keys are plain text and the compiler cannot
    // catch a misspelled or missing one.
    QVariantMap request{{QStringLiteral("chainId"), chosen.chainId},
                        {QStringLiteral("name"), chosen.name},
                        {QStringLiteral("rpc"), chosen.rpcUrl},
                        {QStringLiteral("symbol"), chosen.symbol},
                        {QStringLiteral("explorer"), chosen.explorerUrl},
                        {QStringLiteral("supportsEip1559"), chosen.supportsEip1559}};
    QCoro::Task<void> change = wallet.switchChain(std::move(request));
    co_await std::move(change);
}

// The model is moved into the wallet call, and nothing is read from the wallet after the wait, so
// one lookup is enough. Removal below follows the same pattern.
QCoro::Task<void> ProviderNetworkRepository::saveCustomNetwork(ChainModel network)
{
    QCoro::Task<void> save = walletOrThrow(m_wallet).addOrUpdateCustomNetwork(std::move(network));
    co_await std::move(save);
}

QCoro::Task<void> ProviderNetworkRepository::removeCustomNetwork(qint64 chainId)
{
    QCoro::Task<void> removal = walletOrThrow(m_wallet).removeCustomNetwork(chainId);
    co_await std::move(removal);
}

// ---- NFTs ------------------------------------------------------------------------------------

QCoro::Task<EvmBroadcastResult> ProviderNftRepository::transferNft(std::optional<QString> amount, NftModel nft,
                                                                   GasSpeed speed, QString recipient)
{
    // Kept as a local for the lookup after the wait, as in sendTransaction.
    QPointer<WalletProvider> wallet = m_wallet;
    EvmNftSendRequest request;
    // Parsed before the wallet is looked up, so an invalid amount is reported first even when the
    // wallet is gone as well.
    request.amount = nftAmountOrThrow(amount);
    request.nft = std::move(nft);
    request.to = recipient;
    request.speed = speed;
    QCoro::Task<QString> send = walletOrThrow(wallet).sendNftTransfer(std::move(request));
    const QString hash = co_await std::move(send);
    co_return broadcastResult(walletOrThrow(wallet), hash);
}

// Fills the same fields as transferNft with the same amount rule, so text refused for a transfer
// is refused for its preview too. The preview is returned as the wallet gives it.
QCoro::Task<QJsonObject> ProviderNftRepository::previewNftTransfer(std::optional<QString> amount, NftModel nft,
                                                                   GasSpeed speed, QString recipient)
{
    EvmNftPreviewRequest request;
    request.amount = nftAmountOrThrow(amount);
    request.nft = std::move(nft);
    request.to = recipient;
    request.speed = speed;
    QCoro::Task<QJsonObject> preview = walletOrThrow(m_wallet).previewNftTransfer(std::move(request));
    co_return co_await std::move(preview);
}

// ---- tokens ----------------------------------------------------------------------------------

QCoro::Task<void> ProviderTokenRepository::hideToken(QString tokenId)
{
    // Token ids are passed through unchecked; what an unknown id means is up to the wallet.
    QCoro::Task<void> change = walletOrThrow(m_wallet).hideToken(std::move(tokenId));
    co_await std::move(change);
}

QCoro::Task<void> ProviderTokenRepository::unhideToken(QString tokenId)
{
    QCoro::Task<void> change = walletOrThrow(m_wallet).unhideToken(std::move(tokenId));
    co_await std::move(change);
}

// ---- approvals -------------------------------------------------------------------------------

QCoro::Task<QList<TokenApprovalModel>> ProviderApprovalRepository::loadApprovals()
{
    QPointer<WalletProvider> wallet = m_wallet;
    // The load task returns no data. It leaves its result in wallet state, which is why the list
    // is read only after the wait and through a new lookup.
    QCoro::Task<void> load = walletOrThrow(wallet).loadTokenApprovals();
    co_await std::move(load);
    co_return walletOrThrow(wallet).tokenApprovals();
}

QCoro::Task<EvmBroadcastResult> ProviderApprovalRepository::revokeApproval(TokenApprovalModel approval)
{
    QPointer<WalletProvider> wallet = m_wallet;
    QCoro::Task<QString> revoke = walletOrThrow(wallet).revokeTokenApproval(std::move(approval));
    const QString hash = co_await std::move(revoke);
    // A revocation is a transaction of its own, so it reports its hash and status just as a send
    // does, and a wallet lost during the wait gives StateError here as well.
    co_return broadcastResult(walletOrThrow(wallet), hash);
}

// ---- security center -------------------------------------------------------------------------

QCoro::Task<SecurityCenterSnapshot> SecurityCenterRepositoryImpl::loadSnapshot()
{
    QPointer<WalletProvider> walletRef = m_wallet;
    // Copied along with the wallet pointer, so neither depends on this repository staying alive
    // while the sessions load.
    const DappSessionService sessions = m_sessions;
    // The result is ignored on purpose: this only makes a missing wallet fail before the session
    // store is read.
    walletOrThrow(walletRef);
    auto loading = sessions.loadSessions();
    const QList<DappSessionModel> visits = co_await std::move(loading);
    // Looked up again after the only wait in this method. Nothing below suspends, so the wallet
    // fields all describe the same moment.
    const WalletProvider& wallet = walletOrThrow(walletRef);
    SecurityCenterSnapshot snapshot;
    snapshot.isLocked = wallet.isLocked();
    snapshot.biometricsEnabled = wallet.biometricProtectionEnabled();
    // Derived by negation: the backup counts as confirmed whenever the wallet sees no need for the
    // reminder.
    snapshot.backupConfirmed = !wallet.shouldShowBackupReminder();
    snapshot.autoLockMinutes = wallet.autoLockMinutes();
    snapshot.connectedDappCount = static_cast<int>(visits.size());
    // Only unlimited approvals count as risky: five approvals of which two are unlimited give 2.
    // The list is the one already in wallet state, as this method does not call
    // loadTokenApprovals.
    snapshot.riskyApprovalCount = static_cast<int>(std::count_if(wallet.tokenApprovals().begin(), wallet.tokenApprovals().end(),
                                                                 [](const TokenApprovalModel& a) { return a.isUnlimited(); }));
    snapshot.approvalsIncomplete = wallet.tokenApprovalsIncomplete();
    // One number fills both fields, so three spam tokens give 3 hidden and 3 suspicious assets,
    // not 6 separate ones.
    const int spam = static_cast<int>(wallet.spamTokenAssets().size());
    snapshot.hiddenSpamTokenCount = spam;
    snapshot.suspiciousAssetCount = spam;
    co_return snapshot;
}

} // namespace corvane
