/*
 * Translates WalletConnect requests into calls on the wallet and answers questions about its
 * address, networks, fees and fiat value. For a transaction, isContractCall picks the contract or
 * the native route, and applyDappFees carries the dApp's nonce, gas limit and fee caps into the
 * wallet's request. Its one piece of state is the wallet pointer, which may be null: the plain
 * readers then give empty or default answers, while transaction and network actions throw "Wallet
 * is locked". The figures from signedGasLimit have to agree with what the transaction methods lead
 * to.
 */
#include "state/wallet_connect_wallet_access.h"

#include "core/evm/evm_address_text.h"
#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_transfer_helpers.h"
#include "core/evm/evm_transfer_orchestrator.h"
#include "state/dapp_signing_service.h"
#include "state/wallet_provider.h"
#include "utils/currency_formatter.h"
#include "utils/errors.h"

namespace corvane {

WalletConnectWalletAccess::WalletConnectWalletAccess(WalletProvider* wallet) : m_wallet(wallet) {}

std::optional<QString> WalletConnectWalletAccess::evmAddress() const
{
    // A missing, empty or refused address gives nullopt, so the caller sees no account instead of
    // an exception.
    if (!m_wallet || !m_wallet->address() || m_wallet->address()->isEmpty()) return std::nullopt;
    try {
        return evm::checksummedAddress(*m_wallet->address());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<ChainModel> WalletConnectWalletAccess::networks() const
{
    QList<ChainModel> evm;
    if (!m_wallet) return evm;
    for (const ChainModel& network : m_wallet->allNetworks()) {
        // Networks of other chain families are left out; the wallet's order is kept.
        if (network.chainFamily == ChainFamily::evm) evm << network;
    }
    return evm;
}

ChainModel WalletConnectWalletAccess::selectedNetwork() const
{
    return m_wallet ? m_wallet->currentChain() : ChainModel{};
}

namespace {

// One error stands for a missing, locked or watch-only wallet and for one without an address, as
// canSign does not tell them apart.
StateError locked() { return StateError(QStringLiteral("Wallet is locked")); }

/// The dApp's fee fields as the wallet's custom fees, so the user's confirmed caps are the
/// signed ones: a legacy gas price is both caps on an EIP-1559 chain (as nodes read it), and
/// a max fee is the gas price on a legacy chain. Without fee fields the market level stands.
template <typename Request>
void applyDappFees(Request& request, const WalletConnectTransaction& tx)
{
    // Nonce and gas limit are copied before the early return below, so they hold even when the
    // dApp names no fee.
    request.explicitNonce = tx.nonce;
    request.suggestedGasLimit = tx.gasLimit;
    if (!tx.gasPrice && !tx.maxFeePerGas && !tx.maxPriorityFeePerGas) return;
    // The requires test lets request types without a speed field share this template. Where the
    // field exists it must be set to custom along with the fees below.
    if constexpr (requires { request.speed; }) request.speed = GasSpeed::custom;
    // A gas price wins over the EIP-1559 fields when both are given. A gas price of 30 gwei fills
    // all three fields with 30; a max fee of 40 with a priority fee of 2 gives gas price 40, max
    // fee 40 and priority fee 2.
    if (tx.gasPrice) {
        request.customGasPrice = tx.gasPrice;
        request.customMaxFeePerGas = tx.gasPrice;
        request.customMaxPriorityFeePerGas = tx.gasPrice;
        return;
    }
    request.customGasPrice = tx.maxFeePerGas;
    request.customMaxFeePerGas = tx.maxFeePerGas;
    request.customMaxPriorityFeePerGas = tx.maxPriorityFeePerGas;
}

EvmSignRequest signRequestOf(const WalletConnectTransaction& tx)
{
    EvmSignRequest request;
    request.to = tx.to;
    request.valueWei = tx.valueWei;
    request.dataHex = tx.dataHex;
    applyDappFees(request, tx);
    return request;
}

} // namespace

bool WalletConnectWalletAccess::canSign() const
{
    // Read anew at each call, because the wallet can lock between a request's arrival and its
    // signing.
    return m_wallet && !m_wallet->isLocked() && !m_wallet->isWatchOnly() && m_wallet->address() &&
           !m_wallet->address()->trimmed().isEmpty();
}

std::shared_ptr<RpcService> WalletConnectWalletAccess::rpc() const
{
    return m_wallet ? m_wallet->rpc() : nullptr;
}

QCoro::Task<QByteArray> WalletConnectWalletAccess::signPersonalMessage(QByteArray message)
{
    auto signing = DappSigningService::signPersonalMessage(m_wallet, std::move(message));
    QByteArray signature = co_await std::move(signing);
    co_return signature;
}

QCoro::Task<QString> WalletConnectWalletAccess::signTypedData(QString json, TypedDataSignVersion version)
{
    auto signing = DappSigningService::signTypedData(m_wallet, std::move(json), version);
    QString signature = co_await std::move(signing);
    co_return signature;
}

QCoro::Task<QString> WalletConnectWalletAccess::sendTransaction(WalletConnectTransaction tx)
{
    // The rest works on this local pointer and the parameters, so no member of this object is
    // touched after the await.
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet || !canSign()) throw locked();
    // Only the contract route passes dataHex on; the native request takes just recipient and
    // value, besides the fee fields.
    if (tx.isContractCall()) {
        EvmContractSendRequest request;
        request.to = tx.to;
        request.dataHex = tx.dataHex;
        request.valueWei = tx.valueWei;
        applyDappFees(request, tx);
        auto sending = wallet->sendContractTransaction(request);
        QString hash = co_await std::move(sending);
        co_return hash;
    }
    EvmNativeSendRequest request;
    request.to = tx.to;
    request.valueWei = tx.valueWei;
    applyDappFees(request, tx);
    auto sending = wallet->sendNativeWei(request);
    QString hash = co_await std::move(sending);
    co_return hash;
}

QCoro::Task<QString> WalletConnectWalletAccess::signTransaction(WalletConnectTransaction tx)
{
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet || !canSign()) throw locked();
    // Both routes sign the same request; the branch only chooses the signer.
    const EvmSignRequest request = signRequestOf(tx);
    if (tx.isContractCall()) {
        auto signing = wallet->signContractTransactionHex(request);
        QString raw = co_await std::move(signing);
        co_return raw;
    }
    auto signing = wallet->signNativeTransactionHex(request);
    QString raw = co_await std::move(signing);
    co_return raw;
}

std::optional<qint64> WalletConnectWalletAccess::signedGasLimit(const WalletConnectTransaction& tx, bool send) const
{
    // Without a gas limit from the dApp there is no figure to foretell. Whoever changes how the
    // signers adjust a limit must change this method too, or the figure given here will differ
    // from the signed one.
    if (!tx.gasLimit) return std::nullopt;
    // The limits the signers put on a dApp's figure: a contract call's buffer, a plain send's
    // safety margin; a plain signature keeps it as given.
    if (tx.isContractCall()) return evm_transfer::bufferContractGasLimit(*tx.gasLimit, std::nullopt, true);
    // The send flag matters only for plain transfers; a contract call gets the same buffer whether
    // it is sent or just signed.
    if (send) return EvmGasPolicyService::instance().withSafetyMargin(BigInt(*tx.gasLimit));
    return tx.gasLimit;
}

std::optional<QString> WalletConnectWalletAccess::fiatValueOfNative(const BigInt& wei) const
{
    // A price of zero or less counts as unknown, so no value is given instead of a misleading
    // zero.
    if (!m_wallet || m_wallet->nativePrice() <= 0.0) return std::nullopt;
    // For display only: the amount itself stays exact in the summary's native line.
    const double coins = static_cast<double>(wei) / 1e18;
    return QStringLiteral("\u2248 ") + formatFiat(m_wallet->fiatCurrency(), coins * m_wallet->nativePrice());
}

bool WalletConnectWalletAccess::isMaybeSent(const QString& hash) const
{
    return m_wallet && m_wallet->isMaybeSent(hash);
}

QCoro::Task<void> WalletConnectWalletAccess::switchNetwork(ChainModel network)
{
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) throw locked();
    // Only the chain id of `network` is used. The wallet's own entry for that id is what it
    // switches to, so other fields in the argument have no effect.
    auto switching = wallet->switchChainModel(wallet->chainModelForChainId(network.chainId));
    co_await std::move(switching);
}

QCoro::Task<void> WalletConnectWalletAccess::addOrUpdateCustomNetwork(ChainModel network)
{
    QPointer<WalletProvider> wallet = m_wallet;
    // Only a missing wallet is refused; canSign is not asked, since this method requests no
    // signature.
    if (!wallet) throw locked();
    auto adding = wallet->addOrUpdateCustomNetwork(std::move(network));
    co_await std::move(adding);
}

QCoro::Task<void> WalletConnectWalletAccess::addTrackedToken(QString address, int decimals, QString name, QString symbol,
                                                            std::optional<QString> iconUrl)
{
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) throw locked();
    auto adding = wallet->addTrackedToken(std::move(address), decimals, std::move(name), std::move(symbol), std::move(iconUrl));
    co_await std::move(adding);
}

} // namespace corvane
