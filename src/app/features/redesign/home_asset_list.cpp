/*
 * Turns token rows and mini balances into the rows of the home asset list, then orders, pins and
 * filters them. buildRows collects one row per upper-case symbol, dresses it through
 * styleForSymbol and hands the list to sortRows; visibleRows later picks from such rows for a
 * search, a chain and a pin list. memoKey condenses the inputs into a text that a caller can
 * compare instead of building again. No state is kept between calls beyond constant tables built
 * on first use. Symbol lookups in these tables are exact, so callers upper-case first.
 */
#include "features/redesign/home_asset_list.h"

#include "utils/big_int.h"
#include "utils/decimal_amount.h"
#include "utils/wallet_ui_colors.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::home_asset_list {

namespace {

// NaN, infinities and negatives all become 0. Sorting relies on this: a NaN compares false with
// everything, which would break the strict ordering std::stable_sort needs.
double nonNegative(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }
double nonNegative(const std::optional<double>& value) { return value ? nonNegative(*value) : 0.0; }

void appendFixed(QString& out, const std::optional<double>& value, int decimals)
{
    if (value) out += QString::number(*value, 'f', decimals);
    else out += QLatin1String("na");
}

// Keeps the whole integer, so a change of one smallest unit shows in the key. The range test must
// come before convert_to, as a negative or larger number has no quint64 form.
void appendBalance(QString& out, const BigInt& balance)
{
    // Nearly every balance fits 64 bits; the big-integer text is the slow path.
    if (balance >= 0 && balance <= std::numeric_limits<quint64>::max()) out += QString::number(balance.convert_to<quint64>());
    else out += toDecimalString(balance);
}

struct Style {
    const char* chainKey;
    const char* name;
    const char16_t* glyph;
    QRgb color;  ///< 0: the accent-glow colour
};

// Keyed by upper-case symbol. The table is built once and lives on, so a colour that can change is
// stored as 0 and looked up per call in styleForSymbol.
const QHash<QString, Style>& styles()
{
    static const QHash<QString, Style> table{
        {QStringLiteral("ETH"), {"eth", "Ethereum", u"⬡", 0xFF627EEA}},
        {QStringLiteral("BTC"), {"btc", "Bitcoin", u"₿", 0xFFF7931A}},
        {QStringLiteral("SOL"), {"sol", "Solana", u"◎", 0}},
        {QStringLiteral("SUI"), {"sui", "Sui", u"S", 0xFF4DA2FF}},
        {QStringLiteral("TRX"), {"trx", "Tron", u"T", 0xFFE50915}},
        {QStringLiteral("USDT"), {"eth", "Tether USD", u"₮", 0xFF26A17B}},
        {QStringLiteral("USDC"), {"eth", "USD Coin", u"$", 0xFF2775CA}},
        {QStringLiteral("DAI"), {"eth", "Dai", u"◈", 0xFFF5AC37}},
    };
    return table;
}

const QStringList& miniBalanceOrder()
{
    static const QStringList order{QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL"),
                                   QStringLiteral("SUI"), QStringLiteral("TRX")};
    return order;
}

/// An insertion-ordered map from symbol to row; a repeated symbol keeps its first place.
class OrderedRows {
public:
    // The pointer goes into m_rows, so it holds only until the next put or take; read what is
    // needed from it before that.
    ShellAsset* find(const QString& symbol)
    {
        const auto it = m_index.constFind(symbol);
        return it == m_index.cend() ? nullptr : &m_rows[*it];
    }
    void put(ShellAsset row)
    {
        if (ShellAsset* existing = find(row.symbol)) {
            *existing = std::move(row);
            return;
        }
        // The size before the append is the place the new row gets: 0 for the first, 1 for the
        // second. The symbol has to be read here, before the row is moved from.
        m_index.insert(row.symbol, m_rows.size());
        m_rows.append(std::move(row));
    }
    // Moves the rows out but leaves m_index filled, so this must be the last call on the object.
    QList<ShellAsset> take() { return std::move(m_rows); }

private:
    QList<ShellAsset> m_rows;
    QHash<QString, qsizetype> m_index;
};

} // namespace

ShellAssetStyle styleForSymbol(const QString& upperSymbol)
{
    const auto it = styles().constFind(upperSymbol);
    if (it == styles().cend()) {
        return {QStringLiteral("eth"), QString(), upperSymbol.left(1), WalletUiColors::primary()};
    }
    const Style& s = *it;
    return {QString::fromLatin1(s.chainKey), QString::fromLatin1(s.name), QString::fromUtf16(s.glyph),
            s.color ? QColor::fromRgba(s.color) : WalletUiColors::accentGlow()};
}

// Built afresh on each call so that the theme colours are current. The keys have to match the
// chainKey values of the styles, because visibleRows compares them as text; "all" is the one key
// that no style carries, and it is handled apart.
QList<ChainFilterItem> chainFilters()
{
    return {
        {QStringLiteral("all"), QStringLiteral("All"), WalletUiColors::primary()},
        {QStringLiteral("eth"), QStringLiteral("ETH"), QColor::fromRgba(0xFF627EEA)},
        {QStringLiteral("btc"), QStringLiteral("BTC"), QColor::fromRgba(0xFFF7931A)},
        {QStringLiteral("sol"), QStringLiteral("SOL"), WalletUiColors::accentGlow()},
        {QStringLiteral("sui"), QStringLiteral("SUI"), QColor::fromRgba(0xFF4DA2FF)},
        {QStringLiteral("trx"), QStringLiteral("TRX"), QColor::fromRgba(0xFFE50915)},
    };
}

int chainRank(const QString& chainKey)
{
    if (chainKey == QLatin1String("eth")) return 0;
    if (chainKey == QLatin1String("btc")) return 1;
    if (chainKey == QLatin1String("sol")) return 2;
    if (chainKey == QLatin1String("sui")) return 3;
    if (chainKey == QLatin1String("trx")) return 4;
    return 99;
}

QString sortOrderLabel(AssetSortOrder order)
{
    switch (order) {
    case AssetSortOrder::valueDesc:
        return QStringLiteral("Value: high to low");
    case AssetSortOrder::valueAsc:
        return QStringLiteral("Value: low to high");
    case AssetSortOrder::alpha:
        return QStringLiteral("Alphabetical A–Z");
    case AssetSortOrder::chain:
        return QStringLiteral("By chain");
    }
    return {};
}

const QList<AssetSortOrder>& sortOrders()
{
    static const QList<AssetSortOrder> orders{AssetSortOrder::valueDesc, AssetSortOrder::valueAsc,
                                              AssetSortOrder::alpha, AssetSortOrder::chain};
    return orders;
}

// Prices and changes are written with fixed decimals, so equal inputs give equal text. A native
// ETH token with no address, balance 1500, price 2000 and change -1.25 that is no stablecoin
// estimate adds |ETH::1500:2000.000000:-1.250:1:0.
QString memoKey(const ShellAssetInputs& inputs)
{
    QString key;
    const qsizetype tokenCount = inputs.tokens ? inputs.tokens->size() : 0;
    key.reserve(64 + tokenCount * 96);
    key += assetSortOrderName(inputs.sortOrder);
    key += u'|';
    key += QString::number(inputs.chainId);
    key += u'|';
    key += inputs.nativeSymbol;
    if (inputs.tokens) {
        for (const TokenModel& token : *inputs.tokens) {
            key += u'|';
            key += token.symbol.trimmed().toUpper();
            key += u':';
            key += token.address;
            key += u':';
            appendBalance(key, token.balance);
            key += u':';
            appendFixed(key, token.priceUsd, 6);
            key += u':';
            appendFixed(key, token.priceChange24h, 3);
            key += token.isNative ? QLatin1String(":1") : QLatin1String(":0");
            key += token.isStablecoinEstimate() ? QLatin1String(":1") : QLatin1String(":0");
        }
    }
    if (inputs.miniBalances) {
        // QMap iterates in symbol order.
        for (auto it = inputs.miniBalances->cbegin(); it != inputs.miniBalances->cend(); ++it) {
            const HomeMiniBalance& b = it.value();
            key += u'|';
            key += it.key();
            key += u':';
            appendFixed(key, b.amount, 6);
            key += u':';
            appendFixed(key, b.fiatValue, 2);
            key += b.isAvailable ? QLatin1String(":1") : QLatin1String(":0");
            key += u':';
            key += b.fiatCurrency.value_or(QString());
        }
    }
    key += u'|';
    key += inputs.fiatCurrency;
    return key;
}

// Two passes over one OrderedRows: tokens first, then mini balances, which may take figures over
// from the token row they replace. The second pass therefore depends on the first being finished.
QList<ShellAsset> buildRows(const ShellAssetInputs& inputs)
{
    OrderedRows rows;
    if (inputs.tokens) {
        for (const TokenModel& token : *inputs.tokens) {
            const QString symbol = token.symbol.trimmed().toUpper();
            if (symbol.isEmpty()) continue;
            const double amount = token.balance > 0 ? nonNegative(approximateAtomicUnits(token.balance, token.decimals)) : 0.0;
            const double fiat = nonNegative(token.balanceUsd());
            // Skipping here, before put, means a zero token never replaces an earlier row of its
            // symbol. A token with a value but no amount still gets a row.
            if (amount == 0 && fiat == 0) continue;
            const ShellAssetStyle style = styleForSymbol(symbol);
            ShellAsset row;
            row.symbol = symbol;
            row.name = !token.name.isEmpty() ? token.name : !style.name.isEmpty() ? style.name : symbol;
            row.chainKey = style.chainKey;
            row.glyph = style.glyph;
            row.color = style.color;
            row.amount = amount;
            row.fiatValue = fiat;
            // Unlike amount and value, a change may be negative; only a non-finite one is reset to
            // 0.
            const double change = token.priceChange24h.value_or(0);
            row.change24h = std::isfinite(change) ? change : 0;
            if (!token.isNative) row.contract = token.address;
            row.isNative = token.isNative;
            row.isStablecoinEstimate = token.isStablecoinEstimate();
            row.hasPrice = token.priceUsd.has_value() || row.isStablecoinEstimate;
            rows.put(std::move(row));
        }
    }
    if (inputs.miniBalances) {
        for (const QString& symbol : miniBalanceOrder()) {
            const auto it = inputs.miniBalances->constFind(symbol);
            if (it == inputs.miniBalances->cend() || !it->isAvailable) continue;
            // A value priced in another currency is no value in this list.
            const bool sameCurrency = it->fiatValue && it->fiatCurrency && *it->fiatCurrency == inputs.fiatCurrency;
            // With a wallet in eur, a mini balance priced in usd keeps its amount but loses its
            // value here.
            const std::optional<double> fiatValue = sameCurrency ? it->fiatValue : std::nullopt;
            double amount = nonNegative(it->amount);
            double fiat = nonNegative(fiatValue);
            if (amount == 0 && fiat == 0) continue;
            // Gaps in the mini balance are filled from the token row: with amount 0 and value 500
            // over a token row of 0.01 worth 480, the new row is 0.01 worth 500. The pointer is
            // last used before put overwrites that row.
            const ShellAsset* existing = rows.find(symbol);
            if (amount == 0) amount = existing ? existing->amount : 0;
            if (fiat == 0) fiat = existing ? existing->fiatValue : 0;
            const ShellAssetStyle style = styleForSymbol(symbol);
            ShellAsset row;
            row.symbol = symbol;
            row.name = style.name;
            row.chainKey = style.chainKey;
            row.glyph = style.glyph;
            row.color = style.color;
            row.amount = amount;
            row.fiatValue = fiat;
            row.change24h = existing ? existing->change24h : 0;
            row.contract = existing ? existing->contract : std::nullopt;
            row.isNative = true;
            row.hasPrice = fiatValue.has_value();
            row.isStablecoinEstimate = false;
            rows.put(std::move(row));
        }
    }
    QList<ShellAsset> result = rows.take();
    sortRows(result, inputs.sortOrder);
    return result;
}

// Each order falls back to the symbol, so rows with distinct symbols come out the same whatever
// their order on entry. The values must not be NaN, which buildRows ensures.
void sortRows(QList<ShellAsset>& rows, AssetSortOrder order)
{
    auto bySymbol = [](const ShellAsset& a, const ShellAsset& b) { return a.symbol < b.symbol; };
    switch (order) {
    case AssetSortOrder::valueDesc:
        std::stable_sort(rows.begin(), rows.end(), [&](const ShellAsset& a, const ShellAsset& b) {
            if (a.fiatValue != b.fiatValue) return a.fiatValue > b.fiatValue;
            return bySymbol(a, b);
        });
        return;
    case AssetSortOrder::valueAsc:
        std::stable_sort(rows.begin(), rows.end(), [&](const ShellAsset& a, const ShellAsset& b) {
            if (a.fiatValue != b.fiatValue) return a.fiatValue < b.fiatValue;
            return bySymbol(a, b);
        });
        return;
    case AssetSortOrder::alpha:
        std::stable_sort(rows.begin(), rows.end(), bySymbol);
        return;
    case AssetSortOrder::chain:
        // Rank first, then value from high to low. USDT carries chain eth, so USDT worth 300 comes
        // before ETH worth 200, and both before BTC worth 900.
        std::stable_sort(rows.begin(), rows.end(), [&](const ShellAsset& a, const ShellAsset& b) {
            const int ra = chainRank(a.chainKey);
            const int rb = chainRank(b.chainKey);
            if (ra != rb) return ra < rb;
            if (a.fiatValue != b.fiatValue) return a.fiatValue > b.fiatValue;
            return bySymbol(a, b);
        });
        return;
    }
}

ShellVisibleRows visibleRows(const QList<ShellAsset>& rows, const std::optional<QStringList>& pinned, bool hideZero,
                             const QString& chainFilter, const QString& query)
{
    ShellVisibleRows out;
    const bool allChains = chainFilter == QLatin1String("all");
    auto consider = [&](const ShellAsset& row) {
        // Added before the first return, so a row that is filtered out still counts.
        out.total += row.fiatValue;
        // Written as a negated >= so that a NaN value is hidden too; 0.009 goes, 0.01 stays.
        if (hideZero && !(row.fiatValue >= 0.01)) return;
        if (!allChains && row.chainKey != chainFilter) return;
        // The name is lower-cased but the query is not, so the name test needs a lower-case query;
        // the symbol test ignores case by itself.
        if (!query.isEmpty() && !row.symbol.contains(query, Qt::CaseInsensitive) &&
            !row.name.toLower().contains(query))
            return;
        out.visible.append(row);
    };
    if (!pinned || pinned->isEmpty()) {
        for (const ShellAsset& row : rows) consider(row);
        return out;
    }
    QHash<QString, qsizetype> pinIndex;
    for (const QString& s : *pinned) {
        const QString upper = s.toUpper();
        // The map's size serves as the next rank, and a repeated pin keeps its first one: BTC,
        // eth, btc gives BTC 0 and ETH 1.
        if (!pinIndex.contains(upper)) pinIndex.insert(upper, pinIndex.size());
    }
    QList<const ShellAsset*> first;
    QList<const ShellAsset*> rest;
    for (const ShellAsset& row : rows) (pinIndex.contains(row.symbol.toUpper()) ? first : rest).append(&row);
    // Only pinned rows are in first, so value() never falls back to its default of 0, which would
    // tie with the top pin.
    std::stable_sort(first.begin(), first.end(), [&](const ShellAsset* a, const ShellAsset* b) {
        return pinIndex.value(a->symbol.toUpper()) < pinIndex.value(b->symbol.toUpper());
    });
    for (const ShellAsset* row : first) consider(*row);
    for (const ShellAsset* row : rest) consider(*row);
    return out;
}

bool isHolding(const ShellAsset& row) { return row.amount > 0 || row.fiatValue > 0; }

const QStringList& defaultSpotlightSymbols()
{
    static const QStringList symbols{QStringLiteral("BTC"),  QStringLiteral("ETH"),  QStringLiteral("SOL"),
                                     QStringLiteral("SUI"),  QStringLiteral("TRX"),  QStringLiteral("USDT"),
                                     QStringLiteral("USDC")};
    return symbols;
}

// Works on a set, so duplicates and letter case vanish: dai, SOL, btc, sol gives BTC, SOL, DAI. A
// choice of nothing but blanks ends in the defaults.
QStringList resolveSpotlightSymbols(const QStringList& chosen)
{
    if (chosen.isEmpty()) return defaultSpotlightSymbols();
    QSet<QString> set;
    for (const QString& s : chosen) set.insert(s.trimmed().toUpper());
    QStringList resolved;
    for (const QString& s : defaultSpotlightSymbols()) {
        // remove reports whether the symbol was there, so one call both tests it and leaves only
        // the non-default symbols behind.
        if (set.remove(s)) resolved.append(s);
    }
    QStringList others(set.cbegin(), set.cend());
    others.removeAll(QString());
    // A QSet has no fixed order, so without the sort the list could differ from run to run.
    std::sort(others.begin(), others.end());
    resolved += others;
    return resolved.isEmpty() ? defaultSpotlightSymbols() : resolved;
}

// Narrower than the style table: DAI has a style but no id, so callers must handle nullopt.
std::optional<QString> marketIdForSymbol(const QString& upperSymbol)
{
    static const QHash<QString, QString> ids{
        {QStringLiteral("ETH"), QStringLiteral("ethereum")}, {QStringLiteral("BTC"), QStringLiteral("bitcoin")},
        {QStringLiteral("SOL"), QStringLiteral("solana")},   {QStringLiteral("SUI"), QStringLiteral("sui")},
        {QStringLiteral("TRX"), QStringLiteral("tron")},     {QStringLiteral("USDT"), QStringLiteral("tether")},
        {QStringLiteral("USDC"), QStringLiteral("usd-coin")},
    };
    const auto it = ids.constFind(upperSymbol);
    if (it == ids.cend()) return std::nullopt;
    return *it;
}

} // namespace corvane::home_asset_list
