/*
 * Translates one wizard transfer into the form of the shared send path and runs it there. The
 * family, key source and token are derived from the request, the Bitcoin plan is passed on as it
 * is, and a reader goes along that asks the wallet for the recovery phrase when the path calls it.
 */
#include "features/send/send_non_evm_sender.h"

#include "state/wallet_provider.h"
#include "utils/errors.h"

#include <QPointer>

namespace corvane {

namespace {

// Callers must rule out EVM entries first: an id other than the three listed counts as Tron.
ChainFamily familyOf(qint64 chainId)
{
    switch (chainId) {
    case send_chain::bitcoin: return ChainFamily::bitcoin;
    case send_chain::solana: return ChainFamily::solana;
    case send_chain::sui: return ChainFamily::sui;
    default: return ChainFamily::tron;
    }
}

NonEvmKeySource keySourceOf(SendKeySource source)
{
    switch (source) {
    case SendKeySource::vaultKey: return NonEvmKeySource::vaultKey;
    case SendKeySource::evmVaultKey: return NonEvmKeySource::evmVaultKey;
    case SendKeySource::mnemonic:
    case SendKeySource::walletState: break;
    }
    return NonEvmKeySource::mnemonic;
}

/// The asset's token: contract, mint or coin type; none for a native entry.
std::optional<QString> tokenOf(const SendAsset& asset)
{
    if (asset.isNative()) return std::nullopt;
    switch (asset.chainId) {
    // A missing mint becomes an empty text, not nullopt, so the entry still differs from a native
    // one.
    case send_chain::solana: return asset.splMint.value_or(QString());
    case send_chain::sui: return asset.suiCoinType.value_or(QString());
    case send_chain::tron: return asset.trc20Address.value_or(QString());
    default: return std::nullopt;
    }
}

} // namespace

QCoro::Task<NonEvmSendResult> sendNonEvm(NonEvmSendRequest request, WalletProvider* walletPointer)
{
    // The wallet may be deleted while the send is suspended; this pointer then turns null.
    QPointer<WalletProvider> wallet(walletPointer);
    NonEvmTransfer transfer;
    transfer.family = familyOf(request.asset.chainId);
    if (request.account) {
        transfer.from = request.account->address;
        transfer.keySource = keySourceOf(request.account->keySource);
        transfer.accountIndex = request.account->accountIndex;
    }
    transfer.to = request.recipient;
    transfer.atomic = request.atomic;
    transfer.token = tokenOf(request.asset);
    transfer.splTokenAccount = request.asset.splTokenAccount;
    transfer.btcPlan = request.btcPlan;
    // Not itself a coroutine: the wallet check runs when the reader is called, before a task
    // exists.
    PhraseReader readPhrase = [wallet]() -> QCoro::Task<std::optional<SecretBytes>> {
        if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
        return wallet->loadHdMnemonic();
    };
    QCoro::Task<NonEvmSendResult> sending = sendNonEvmTransfer(std::move(transfer), std::move(readPhrase));
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

} // namespace corvane
