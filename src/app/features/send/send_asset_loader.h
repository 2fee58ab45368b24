#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/portfolio/home_multichain_balance_aggregator.h"
#include "features/send/send_asset.h"
#include "models/chain_model.h"
#include "models/token_model.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class VaultService;
class WalletProvider;

/// What the send wizard reads from wallet state for one load, all at one moment.
struct SendWalletSnapshot {
    int accountIndex = 0;
    std::optional<QString> evmAddress{};
    ChainModel selectedNetwork{};
    /// The selected network's native balance as wallet state shows it.
    QString nativeBalanceText{};
    /// One native coin in `fiatCurrency`.
    double nativePrice = 0;
    QString fiatCurrency{};
    /// The full token list (hidden and spam rows too).
    QList<TokenModel> tokens{};
    QList<ChainModel> allNetworks{};

    static SendWalletSnapshot of(const WalletProvider& wallet);
};

struct SendAssetLoadResult {
    SendAccounts accounts{};
    QList<SendAsset> assets{};
};

/// Builds the send wizard's sendable assets and sending accounts across every chain family.
/// The aggregator and vault are shared, so a load outlives the screen that started it.
class SendAssetLoader {
public:
    struct Options {
        /// Where the native balances are read (empty lists: the aggregator's defaults).
        HomeMultiChainBalanceAggregator::Endpoints balanceEndpoints{};
        /// Per-request time-out of the balance and token queries.
        std::chrono::milliseconds nodeTimeout{15000};
    };

    explicit SendAssetLoader(Options options);
    SendAssetLoader() : SendAssetLoader(Options{}) {}

    /// Natives of the five families, then ERC-20, SPL, TRC-20 and Sui coin rows. A failed
    /// token query only drops that family's token rows; any other failure (vault, key import,
    /// derivation) throws. `mnemonic` is wiped when the load ends.
    QCoro::Task<SendAssetLoadResult> load(SendWalletSnapshot snapshot, std::optional<SecretBytes> mnemonic) const;

    /// The EVM network of the "ethereum" entry: the selected network when it is EVM, else the
    /// first EVM network of `allNetworks`, else the built-in Ethereum.
    static ChainModel evmNetworkFor(const SendWalletSnapshot& snapshot);
    /// A plain decimal text ("12", "0.5") as a number; nothing for anything else.
    static std::optional<double> plainDecimal(const QString& text);

private:
    Options m_options;
    std::shared_ptr<HomeMultiChainBalanceAggregator> m_aggregator;
    std::shared_ptr<VaultService> m_vault;
};

} // namespace corvane
