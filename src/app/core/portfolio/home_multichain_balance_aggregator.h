#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/multichain/chain_family.h"
#include "core/portfolio/home_mini_balance.h"
#include "core/price_service.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class VaultService;

/// The home screen's strip of five native-coin balances (ETH, SOL, BTC, SUI, TRX) of the
/// wallet on other chains, each priced in the user's fiat currency. Each coin's last result
/// is kept in memory for 75 s and, for all aggregators together, in the preferences store.
/// The object may be destroyed while a call runs; the call completes on shared state.
class HomeMultiChainBalanceAggregator {
public:
    static constexpr const char* kCacheKey = "wallet.home.multichain_balance_cache.v1";
    /// An entry at most this old (call time minus `updatedAt`) is reused unless forced.
    static constexpr qint64 kCacheLifetimeUs = 75'000'000;
    /// A longer persisted string is not read: the whole strip is a few hundred bytes.
    static constexpr qsizetype kMaxPersistedCacheChars = 64 * 1024;
    static constexpr qsizetype kMaxPersistedEntries = 32;
    /// Failure texts put into an entry are cut to this many characters.
    static constexpr qsizetype kMaxErrorChars = 300;

    /// One row of the fixed coin table; its order is the request order and the result order.
    struct Coin {
        QString symbol;
        QString coinGeckoId;
        ChainFamily family;
    };
    static const QList<Coin>& coins();

    /// Where the balances are read. An empty list means the default: for Ethereum the
    /// built-in chain table's mainnet URL and its fallbacks (never the user's RPC choice or
    /// the operator's), for the other families the chain registry's current endpoint with its
    /// fallbacks. A non-empty list is used as it is: its first URL, then the others.
    struct Endpoints {
        QStringList ethereum;
        QStringList solana;
        QStringList bitcoin;
        QStringList sui;
        QStringList tron;
    };
    static QStringList defaultEthereumRpcUrls();

    HomeMultiChainBalanceAggregator();
    ~HomeMultiChainBalanceAggregator();
    HomeMultiChainBalanceAggregator(const HomeMultiChainBalanceAggregator&) = delete;
    HomeMultiChainBalanceAggregator& operator=(const HomeMultiChainBalanceAggregator&) = delete;

    /// Read when a call starts; tests point them at local nodes.
    Endpoints endpoints;
    /// Per-request time-out of the non-EVM clients.
    std::chrono::milliseconds nodeTimeout{15000};

    /// The five coins in table order, each read again when forced or when its entry is older
    /// than 75 s, the others reused; then priced in `fiatCurrency` (trimmed, lower-cased).
    /// A negative `accountIndex` counts as 0; a blank `mnemonic` as none. Never throws: a coin
    /// that cannot be read is an unavailable entry with the failure's text ("Wallet not
    /// initialized" when the wallet has no address there).
    QCoro::Task<HomeMiniBalanceMap> loadBalances(int accountIndex, std::optional<QString> evmAddress, bool force,
                                                 std::optional<SecretBytes> mnemonic, QString fiatCurrency);

    /// The wallet's address on `family`, or nothing when the wallet has none there. EVM: the
    /// trimmed `evmAddress`. Solana, Bitcoin, Sui: the family's key stored in `vault` (when
    /// present and not blank) over the account `accountIndex` (negative counts as 0) of the
    /// trimmed `mnemonic`. Tron: the stored Tron key, then the phrase, then the stored EVM
    /// key (a key that is no Tron key gives nothing). Monero: nothing. Throws the import's or
    /// the derivation's failure, and the vault's. Without `vault`, a fresh `VaultService`.
    static QCoro::Task<std::optional<QString>> resolveAddress(ChainFamily family, int accountIndex,
                                                              std::optional<QString> evmAddress,
                                                              std::optional<SecretBytes> mnemonic,
                                                              std::shared_ptr<VaultService> vault = {});

    /// The balance in satoshi of an Esplora address summary: funded minus spent of
    /// "chain_stats" and "mempool_stats" (a missing object or number counts as empty or 0),
    /// so unconfirmed amounts count. Throws FormatError("Invalid address summary response")
    /// for a stats value that is no object or a sum that is no number, and RangeError for a
    /// sum outside 0..2^63 or a balance below zero.
    static qint64 bitcoinBalanceSats(const QJsonObject& summary);

    /// The persisted cache as `loadBalances` reads it: empty for an absent, oversized or
    /// unreadable string.
    static HomeMiniBalanceMap loadPersistedCache();

    /// `balances` priced in `currency` (lower case): an entry with an amount and a price gets
    /// amount times price; otherwise it keeps its fiat value only when that is in `currency`.
    static HomeMiniBalanceMap mergePriceSnapshots(const HomeMiniBalanceMap& balances, const PriceSnapshotMap& prices,
                                                  const QString& currency);

    /// Drops the balances kept in memory (the persisted copy is the preferences store's).
    void clearMemoryCache();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace corvane
