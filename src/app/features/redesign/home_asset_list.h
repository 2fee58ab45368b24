#pragma once

#include "core/portfolio/home_mini_balance.h"
#include "features/redesign/home_format.h"
#include "features/redesign/shell_asset.h"
#include "models/token_model.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// How a symbol looks in the home list: its chain filter, display name, badge glyph and
/// accent. Symbols outside the built-in table fall under "eth" with their own first
/// character and the brand colour.
struct ShellAssetStyle {
    QString chainKey;
    QString name;  ///< empty for a symbol outside the table
    QString glyph;
    QColor color;
};

/// One chip of the home list's chain filter.
struct ChainFilterItem {
    QString key;
    QString label;
    QColor color;

    bool operator==(const ChainFilterItem&) const = default;
};

/// What the asset rows are made from. The token rows' `balanceUsd` is already in the wallet's
/// fiat currency; a mini balance's fiat value counts only when it was priced in that same
/// currency, so one list never adds figures of two currencies.
struct ShellAssetInputs {
    AssetSortOrder sortOrder = AssetSortOrder::valueDesc;
    qint64 chainId = 0;
    QString nativeSymbol;
    /// Lower-case code of the wallet's fiat currency.
    QString fiatCurrency;
    const QList<TokenModel>* tokens = nullptr;
    const QMap<QString, HomeMiniBalance>* miniBalances = nullptr;
};

/// The rows of the home list that one search, chain filter and hide-zero switch let through,
/// with the total of all rows (filters never change the total).
struct ShellVisibleRows {
    QList<ShellAsset> visible;
    double total = 0;
};

/// The home asset list's rules, free of widgets so the frame, the benchmarks and the tests
/// share them.
namespace home_asset_list {

ShellAssetStyle styleForSymbol(const QString& upperSymbol);
/// The six chips: All, ETH, BTC, SOL, SUI, TRX (colours follow the brand colour).
QList<ChainFilterItem> chainFilters();
/// "By chain" rank: eth 0, btc 1, sol 2, sui 3, trx 4, any other 99.
int chainRank(const QString& chainKey);
/// The sort sheet's label of an order.
QString sortOrderLabel(AssetSortOrder order);
/// The four orders in the sheet's order.
const QList<AssetSortOrder>& sortOrders();

/// The text that changes whenever the rows of `buildRows` may change.
QString memoKey(const ShellAssetInputs& inputs);
/// The rows, one per symbol: token rows first (a later row of a symbol replaces the earlier
/// one in its place), then the available mini balances of BTC, ETH, SOL, SUI and TRX merged
/// over them; sorted by `inputs.sortOrder`. Odd numbers (absent, infinite, negative) count
/// as 0 and never throw.
QList<ShellAsset> buildRows(const ShellAssetInputs& inputs);
void sortRows(QList<ShellAsset>& rows, AssetSortOrder order);

/// Operator-pinned symbols first (in the operator's order), then the rest in their order;
/// the visible ones pass the hide-zero switch (at least 0.01), the chain filter ("all"
/// passes everything) and `query` (lower case, in symbol or name; empty passes).
ShellVisibleRows visibleRows(const QList<ShellAsset>& rows, const std::optional<QStringList>& pinned, bool hideZero,
                             const QString& chainFilter, const QString& query);

/// A balance or a value above 0.
bool isHolding(const ShellAsset& row);

/// The spotlight default BTC, ETH, SOL, SUI, TRX, USDT, USDC; a wallet's own set gives the
/// default symbols it holds, in default order, then its others in text order.
const QStringList& defaultSpotlightSymbols();
QStringList resolveSpotlightSymbols(const QStringList& chosen);

/// The price service's coin id of a market symbol (ETH ethereum, BTC bitcoin, SOL solana,
/// SUI sui, TRX tron, USDT tether, USDC usd-coin), or nothing.
std::optional<QString> marketIdForSymbol(const QString& upperSymbol);

} // namespace home_asset_list

} // namespace corvane
