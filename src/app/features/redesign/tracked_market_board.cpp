/*
 * Works out which spotlight symbols the wallet does not hold and gives each a name, a style, a
 * price and a 24-hour change. The inputs are gathered from the shell, reduced to a text signature,
 * and turned into a new list only when that signature differs from the last one. The memo that
 * keeps the list is a child of the shell, so callers that reach it through the shell share one
 * result. Further functions format a row's value and change and open the details of a tapped
 * asset.
 */
#include "features/redesign/tracked_market_board.h"

#include "features/redesign/corvane_redesign_shell.h"
#include "features/redesign/home_asset_list.h"
#include "features/redesign/home_format.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/navigator.h"

#include <QSet>
#include <cmath>

namespace corvane {

namespace {

QString fixed(double value, int decimals)
{
    // As text, one NaN equals another, while comparing the numbers would report a change each
    // time.
    if (std::isnan(value)) return QStringLiteral("NaN");
    return QString::number(value, 'f', decimals);
}

// A missing value stays distinct from zero: with two decimals they read "na" and "0.00", so a
// first price of zero still changes the signature.
QString fixedOrNa(const std::optional<double>& value, int decimals)
{
    return value ? fixed(*value, decimals) : QStringLiteral("na");
}

// " btc " and "BTC" give the same key.
QString tokenKey(const QString& symbol) { return symbol.trimmed().toUpper(); }

} // namespace

// Tests the number as well as its presence, so it also holds for data that was not made by build.
bool TrackedAssetData::hasLivePrice() const { return price && std::isfinite(*price) && *price > 0; }

// Amount and fiat value are not set here; the price stays in the tracked data, where valueText
// reads it. A missing or non-finite change becomes 0.
ShellAsset TrackedAssetData::toShellAsset() const
{
    ShellAsset row;
    row.symbol = symbol;
    row.name = name;
    row.chainKey = chainKey;
    row.color = color;
    row.glyph = glyph;
    row.change24h = change24h && std::isfinite(*change24h) ? *change24h : 0;
    row.isNative = true;
    row.hasPrice = true;
    return row;
}

namespace tracked_market_board {

// Whatever build reads has to be part of this text, or the memo would go on returning an old list.
// Rounding is deliberate in effect: prices of 1.2345671 and 1.2345672 both read 1.234567 and cause
// no rebuild. The order of the tokens counts too, since build prefers the first of two with the
// same key.
QString signature(const TrackedAssetInputs& inputs)
{
    QStringList parts;
    parts.append(inputs.spotlightSymbols.join(u','));
    for (const ShellAsset& row : inputs.assets) {
        // A row may read "BTC:btc:0.500000:30000.00:1.25".
        parts.append(QStringList{row.symbol, row.chainKey, fixed(row.amount, 6), fixed(row.fiatValue, 2),
                                 fixed(row.change24h, 2)}
                         .join(u':'));
    }
    for (const TokenModel& token : inputs.visibleTokens) {
        parts.append(QStringList{tokenKey(token.symbol), token.name, fixedOrNa(token.priceUsd, 6),
                                 fixedOrNa(token.priceChange24h, 3)}
                         .join(u':'));
    }
    // QMap iterates in ascending key order.
    for (auto it = inputs.snapshots.cbegin(); it != inputs.snapshots.cend(); ++it) {
        parts.append(QStringList{it.key(), fixedOrNa(it->price, 6), fixedOrNa(it->priceChange24h, 3)}.join(u':'));
    }
    return parts.join(u'|');
}

// The result follows the order of the spotlight symbols. They are looked up exactly as given, so
// they have to be trimmed and in capitals already: "btc" would match neither a held "BTC" nor its
// token.
QList<TrackedAssetData> build(const TrackedAssetInputs& inputs)
{
    QSet<QString> held;
    for (const ShellAsset& row : inputs.assets) {
        // A row that is listed but does not count as a holding leaves its symbol in the tracked
        // list.
        if (home_asset_list::isHolding(row)) held.insert(row.symbol.toUpper());
    }
    QHash<QString, const TokenModel*> tokens;
    for (const TokenModel& token : inputs.visibleTokens) {
        const QString key = tokenKey(token.symbol);
        // The first token with a key wins and blank symbols are skipped. The stored pointers refer
        // into the inputs, which must stay unchanged until the loop below is done.
        if (!key.isEmpty() && !tokens.contains(key)) tokens.insert(key, &token);
    }
    QList<TrackedAssetData> list;
    for (const QString& symbol : inputs.spotlightSymbols) {
        if (held.contains(symbol)) continue;
        const TokenModel* token = tokens.value(symbol, nullptr);
        const auto snapshot = inputs.snapshots.constFind(symbol);
        const bool hasSnapshot = snapshot != inputs.snapshots.cend();

        std::optional<double> price;
        // Price and change choose their source separately, so a token with a price but no change
        // takes the change from the snapshot. Presence alone decides: a token price of 0 goes
        // before a snapshot price of 5 and is then dropped by the check below, which leaves no
        // price.
        if (token && token->priceUsd) price = token->priceUsd;
        else if (hasSnapshot) price = snapshot->price;
        std::optional<double> change;
        if (token && token->priceChange24h) change = token->priceChange24h;
        else if (hasSnapshot) change = snapshot->priceChange24h;

        const ShellAssetStyle style = home_asset_list::styleForSymbol(symbol);
        TrackedAssetData data;
        data.symbol = symbol;
        // A name made only of spaces counts as missing, and the symbol is the last resort, so a
        // non-empty symbol never leaves the row nameless.
        if (token && !token->name.trimmed().isEmpty()) data.name = token->name;
        else if (!style.name.isEmpty()) data.name = style.name;
        else data.name = symbol;
        data.chainKey = style.chainKey;
        data.color = style.color;
        data.glyph = style.glyph.isEmpty() ? QStringLiteral("?") : style.glyph;
        if (price && std::isfinite(*price) && *price > 0) data.price = price;
        // Unlike the price, a change may be zero or negative; it only has to be finite.
        if (change && std::isfinite(*change)) data.change24h = change;
        list.append(std::move(data));
    }
    return list;
}

QString changeText(double change)
{
    // The minus sign comes from the number itself, so only the plus is added: 1.5 gives "+1.50%",
    // -0.25 gives "-0.25%" and 0 gives "+0.00%".
    return (change >= 0 ? QStringLiteral("+") : QString()) + QString::number(change, 'f', 2) + u'%';
}

ValueText valueText(bool showFiat, Segment segment, const ShellAsset& row, const TrackedAssetData* tracked,
                    const QString& fiatSymbol)
{
    // Tested first, so hidden amounts also mask watchlist prices and missing ones. The flag in the
    // result is true for the placeholders and false for a real figure.
    if (!showFiat) return {QStringLiteral("••••"), true};
    if (segment == Segment::watchlist) {
        // The watchlist shows the price of one unit, while other segments show the fiat value of
        // the row. A null tracked entry is allowed and gives the dashes.
        if (tracked && tracked->hasLivePrice()) return {fiatSymbol + HomeFormat::formatFiatStatic(*tracked->price), false};
        return {QStringLiteral("--"), true};
    }
    return {fiatSymbol + HomeFormat::formatFiatStatic(row.fiatValue), false};
}

} // namespace tracked_market_board

TrackedAssetsMemo& TrackedAssetsMemo::of(CorvaneRedesignShell& shell)
{
    if (auto* memo = shell.findChild<TrackedAssetsMemo*>(QString(), Qt::FindDirectChildrenOnly)) return *memo;
    // The shell is passed as the parent, so the next call finds this memo among its direct
    // children and it is deleted with the shell.
    return *new TrackedAssetsMemo(&shell);
}

TrackedAssetList TrackedAssetsMemo::get(const TrackedAssetInputs& inputs)
{
    QString key = tracked_market_board::signature(inputs);
    // An unchanged signature returns the same shared list, even when that list is empty, because
    // the pointer is tested and not the content.
    if (m_list && m_key == key) return m_list;
    ++m_computeCount;
    // Replaces the pointer and not the list behind it, so holders of the earlier list keep it
    // intact.
    m_list = std::make_shared<const QList<TrackedAssetData>>(tracked_market_board::build(inputs));
    m_key = std::move(key);
    return m_list;
}

// Makes the next get build again even for equal inputs; the count of builds is kept.
void TrackedAssetsMemo::clear()
{
    m_key.reset();
    m_list.reset();
}

// The result is a picture of the moment of the call, so gather it again before asking the memo for
// a current list.
TrackedAssetInputs trackedInputsOf(CorvaneRedesignShell& shell, const QList<ShellAsset>& assets)
{
    TrackedAssetInputs inputs;
    inputs.spotlightSymbols = shell.resolvedHomeSpotlightSymbols();
    inputs.assets = assets;
    inputs.visibleTokens = shell.wallet().visibleTokenAssets();
    inputs.snapshots = shell.trackedSnapshots();
    return inputs;
}

// Opens the token's detail screen when the wallet shows a token with this symbol, and the asset
// overlay otherwise.
void openTrackedTokenDetail(CorvaneRedesignShell& shell, const ShellAsset& asset)
{
    const QString key = tokenKey(asset.symbol);
    for (const TokenModel& token : shell.wallet().visibleTokenAssets()) {
        if (tokenKey(token.symbol) != key) continue;
        Navigator* navigator = Navigator::of(&shell);
        // Without a navigator nothing opens, not even the overlay, because the token was found.
        if (!navigator) return;
        // The guarded pointers turn null if the navigator or the shell is destroyed, so the screen
        // can test them before use.
        openScreen(ScreenRegistry::instance().tokenDetailScreen, QPointer<Navigator>(navigator),
                   QPointer<QWidget>(&shell), token);
        return;
    }
    shell.openAssetOverlay(asset);
}

} // namespace corvane
