#pragma once

#include "core/multichain/chain_family.h"
#include "utils/big_int.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace corvane {

/// Pseudo chain ids of the non-EVM families, as the wizard's entries carry them.
namespace send_chain {
inline constexpr qint64 bitcoin = 100001;
inline constexpr qint64 solana = 100002;
inline constexpr qint64 sui = 100003;
inline constexpr qint64 tron = 100004;
} // namespace send_chain

/// One sendable asset on one chain, as the send wizard lists it. Immutable value.
struct SendAsset {
    /// "ethereum", "btc", "solana", "sui", "tron" for the natives; "erc20_", "spl_", "trc20_"
    /// or "sui_coin_" and the lower-cased contract, mint or coin type for tokens.
    QString id{};
    QString symbol{};
    /// The network's name; for tokens the token's name in brackets after it.
    QString networkLabel{};
    qint64 chainId = 1;
    /// Whole units of the asset, for display and the wizard's checks only.
    double balance = 0;
    /// The balance's value in `fiatCurrency`.
    double fiatValue = 0;
    /// The upper-case code `fiatValue` is in: the user's currency for natives, "USD" for
    /// ERC-20 rows (their value is the token's USD value), empty when none is known.
    QString fiatCurrency{};
    /// The sending account's address; empty when the family has none.
    QString ownerAddress{};
    bool available = false;
    std::optional<QString> erc20Address{};
    std::optional<QString> splMint{};
    std::optional<QString> splTokenAccount{};
    std::optional<QString> trc20Address{};
    std::optional<QString> suiCoinType{};
    int decimals = 18;
    /// The balance in atomic units, when the source gave it exactly; otherwise the checks
    /// take `balance`'s shortest decimal form.
    std::optional<BigInt> balanceAtomic{};

    bool isNative() const { return !erc20Address && !splMint && !trc20Address && !suiCoinType; }
    /// The entries EVM rules apply to (EVM address checks, ".eth" names, gas speeds).
    bool isEvm() const { return id == QLatin1String("ethereum") || erc20Address.has_value(); }
    /// Available with a balance above 0: the asset step lets it be chosen.
    bool isChoosable() const { return available && balance > 0; }

    bool operator==(const SendAsset&) const = default;

    /// The entry `selectedAsset` gives for an empty list.
    static SendAsset placeholder();
};

/// Where a sending account's key comes from when a send needs it. The key itself is never
/// held by the wizard: the send reads it again from that source, for that send only.
enum class SendKeySource {
    /// The EVM account: wallet state holds its key and signs.
    walletState,
    /// The family's own key stored in the vault.
    vaultKey,
    /// Derived from the recovery phrase at `accountIndex`.
    mnemonic,
    /// The vault's EVM key used as the family's key (Tron of an EVM-key wallet).
    evmVaultKey,
};

/// One sending account of a chain family.
struct ResolvedAccount {
    QString address{};
    SendKeySource keySource = SendKeySource::walletState;
    int accountIndex = 0;

    bool operator==(const ResolvedAccount&) const = default;
};

/// Sending accounts keyed "ethereum", "bitcoin", "solana", "sui", "tron"; a family without an
/// account has no key.
using SendAccounts = QMap<QString, ResolvedAccount>;

/// The entry whose id is `id`; else the first; else the placeholder.
SendAsset selectedSendAsset(const QList<SendAsset>& assets, const QString& id);
/// The first native entry of `chainId`, or nothing.
std::optional<SendAsset> nativeAssetForChainId(const QList<SendAsset>& assets, qint64 chainId);
/// The family in which `text` (trimmed, lower-cased) names an address for `asset`: EVM for an
/// EVM entry and a ".eth" name, Solana for an entry of chain 100002 and a ".sol" name.
std::optional<ChainFamily> resolutionChainFamilyForAsset(const SendAsset& asset, const QString& text);
/// The id to select after a load: `current` while an entry with it is available; else the
/// first choosable entry, else the first available, else the first. `current` for an empty
/// list.
QString reselectedAssetId(const QList<SendAsset>& assets, const QString& current);
/// The entries the asset step shows for `query`: all for a blank one, else those whose symbol
/// or network label contains it, ignoring case; list order kept.
QList<SendAsset> matchingSendAssets(const QList<SendAsset>& assets, const QString& query);

} // namespace corvane
