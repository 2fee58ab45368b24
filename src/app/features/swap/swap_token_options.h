#pragma once

#include "core/config/admin_config_model.h"
#include "core/multichain/chain_family.h"
#include "models/chain_model.h"
#include "models/discovered_token_model.h"
#include "models/token_model.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// The tokens the swap screen offers and how it finds one by symbol. Pure functions of their
/// inputs, so the screen rebuilds them on every pass without a cache.
namespace swap_tokens {

/// The wrapped SOL mint, sent for the native coin on Solana chains.
inline constexpr const char* kWrappedSolMint = "So11111111111111111111111111111111111111112";

/// A non-native token with a non-blank address: the address trimmed and lower-cased;
/// otherwise "__native__:" and the symbol trimmed and upper-cased.
QString selectionKey(const TokenModel& token);

/// Decimals of the native placeholder in the option list: Solana 9, Sui 9, Bitcoin 8,
/// Tron 6, every other family 18.
int nativePlaceholderDecimals(ChainFamily family);
/// The chain's native coin with no address and balance 0.
TokenModel nativePlaceholder(const ChainModel& chain, int decimals);

/// What the option list is built from.
struct OptionSources {
    /// Wallet state's visible rows, or its whole token list when none is visible.
    QList<TokenModel> walletTokens;
    /// Operator, featured and discovered tokens of the selected chain.
    QList<DiscoveredTokenModel> discovered;
    std::optional<TokenModel> selectedFrom;
    std::optional<TokenModel> selectedTo;
};

/// One option per selection key, later sources filling what earlier ones lack (the larger
/// balance wins; metadata comes from the first source that has it), sorted by USD value,
/// the native coin first among equals, then by symbol. Empty sources give `placeholder`.
QList<TokenModel> buildOptions(const OptionSources& sources, const TokenModel& placeholder);

/// The option for `symbol` (trimmed, upper-cased): the selected token's own option when its
/// symbol matches, else the first option with that symbol, else the first native option,
/// else the first option. `options` must not be empty.
TokenModel resolveBySymbol(const QList<TokenModel>& options, const QString& symbol,
                           const std::optional<TokenModel>& selected);

/// The first native option, if any.
std::optional<TokenModel> firstNative(const QList<TokenModel>& options);

/// The selector's remote results: market results keyed by address (or "__" and the symbol),
/// a repeat replacing the earlier value in its place, then the operator tokens of the chain
/// matching `query` that are not yet present.
QList<TokenModel> mergeRemoteResults(const QList<DiscoveredTokenModel>& market, const QList<AdminTokenConfig>& operatorTokens,
                                     const QString& query);

/// The address sent for a token in a quote request: its address, the wrapped SOL mint for
/// the native coin on Solana, nothing for other native coins.
std::optional<QString> quoteAddress(const TokenModel& token, ChainFamily family);

} // namespace swap_tokens

} // namespace corvane
