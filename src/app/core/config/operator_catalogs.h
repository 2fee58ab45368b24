#pragma once

#include "core/config/admin_config_model.h"
#include "models/chain_model.h"
#include "models/dapp_session_model.h"
#include "models/discovered_token_model.h"
#include "models/nft_model.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

/// The operator's lists as catalogs for the rest of the program. Pure functions; nothing is
/// stored.
namespace corvane {

/// The label of tokens the operator supplied.
inline const QString operatorCuratedSource = QStringLiteral("Operator curated");

/// An operator network as a chain record; `base` is the known network of the same chain id,
/// whose name, endpoints, symbol, explorer and coin id fill what the operator left blank.
ChainModel toRuntimeChain(const AdminChainConfig& chain, const std::optional<ChainModel>& base);

/// A short coin symbol made from a network name: initials when 2 to 5, else the first four
/// letters and digits, else "ETH".
QString abbreviateChainSymbol(const QString& name);

/// An operator token as a discovered token labelled `operatorCuratedSource`.
DiscoveredTokenModel toDiscoveredToken(const AdminTokenConfig& token);

/// Whether a discovered token is the operator's token: same chain, and the same contract
/// address when both have one; only when either lacks an address, the same symbol.
bool matchesAdminToken(const DiscoveredTokenModel& candidate, const AdminTokenConfig& token);

/// The candidate with its blank fields filled from the operator token.
DiscoveredTokenModel mergeWithAdminToken(const DiscoveredTokenModel& candidate, const AdminTokenConfig& token);

/// The token list for `chainId`: operator tokens first (merged with the discovered token that
/// is the same token), then featured discovered tokens in featured order, then the rest in
/// their given order, each token once. A featured symbol never features a token whose
/// address differs from an operator token of that symbol.
QList<DiscoveredTokenModel> mergeDiscoverTokensForChain(const AdminConfigModel& config,
                                                        const QList<DiscoveredTokenModel>& discovered,
                                                        qint64 chainId);

/// The host of `url` (or `fallbackHost` when the url does not parse strictly), trimmed,
/// lower-cased, without one leading "www.". A url without scheme gives "". Callers with no
/// separate host pass an empty fallback: the text of a refused url is never a host.
QString normalizedDappHost(const QString& url, const QString& fallbackHost);

/// The operator's dApps as browser records, one per host, featured first, then by sort order
/// and name; the built-in list when the operator names none that can be used.
QList<DappSessionModel> buildOperatorDappCatalog(const std::optional<QList<AdminDAppConfig>>& adminDapps,
                                                 qint64 defaultChainId,
                                                 const QList<DappSessionModel>& builtIn);

/// The operator dApp with the same host or the same url, or nothing.
std::optional<AdminDAppConfig> matchOperatorDappConfig(const DappSessionModel& dapp,
                                                       const std::optional<QList<AdminDAppConfig>>& adminDapps);

/// The matching operator dApp's category when it has one, else `fallback(dapp)`.
QString resolveOperatorDappCategory(const DappSessionModel& dapp,
                                    const std::optional<QList<AdminDAppConfig>>& adminDapps,
                                    const std::function<QString(const DappSessionModel&)>& fallback);

/// The collections that match `chainId`, featured first, then verified, sort order, name.
QList<AdminNftCollectionConfig> curatedNftCollectionsForChain(
    const std::optional<QList<AdminNftCollectionConfig>>& collections, qint64 chainId);

/// The first curated collection of `chainId` whose contract is the NFT's collection address,
/// or its token address.
std::optional<AdminNftCollectionConfig> matchOperatorNftCollection(
    const std::optional<QList<AdminNftCollectionConfig>>& collections, qint64 chainId, const NftModel& nft);

} // namespace corvane
