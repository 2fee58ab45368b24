/*
 * Picks entries out of the wizard's asset list by id, chain, name ending or search text. The
 * functions are pure: they keep no state, leave the list as it is and return copies. Where several
 * entries fit, list order decides, so the order built by the loader matters.
 */
#include "features/send/send_asset.h"

namespace corvane {

SendAsset SendAsset::placeholder()
{
    SendAsset asset;
    asset.id = QStringLiteral("ethereum");
    asset.symbol = QStringLiteral("ETH");
    asset.networkLabel = QStringLiteral("Ethereum");
    asset.chainId = 1;
    asset.available = false;
    asset.decimals = 18;
    return asset;
}

SendAsset selectedSendAsset(const QList<SendAsset>& assets, const QString& id)
{
    for (const SendAsset& asset : assets) {
        if (asset.id == id) return asset;
    }
    // An unknown id is not an error: the first entry stands in, so callers should compare ids if
    // they need to know.
    return assets.isEmpty() ? SendAsset::placeholder() : assets.first();
}

std::optional<SendAsset> nativeAssetForChainId(const QList<SendAsset>& assets, qint64 chainId)
{
    for (const SendAsset& asset : assets) {
        if (asset.chainId == chainId && asset.isNative()) return asset;
    }
    return std::nullopt;
}

std::optional<ChainFamily> resolutionChainFamilyForAsset(const SendAsset& asset, const QString& text)
{
    const QString name = text.trimmed().toLower();
    if (name.isEmpty()) return std::nullopt;
    // Only the ending is tested, so " Name.ETH " counts for an EVM entry, but the same text on a
    // Bitcoin entry gives nothing.
    if (asset.isEvm() && name.endsWith(QLatin1String(".eth"))) return ChainFamily::evm;
    if (asset.chainId == send_chain::solana && name.endsWith(QLatin1String(".sol"))) return ChainFamily::solana;
    return std::nullopt;
}

QString reselectedAssetId(const QList<SendAsset>& assets, const QString& current)
{
    if (assets.isEmpty()) return current;
    // Availability is enough to keep the current choice, even at balance 0; the later passes
    // loosen the demand step by step.
    for (const SendAsset& asset : assets) {
        if (asset.id == current && asset.available) return current;
    }
    for (const SendAsset& asset : assets) {
        if (asset.isChoosable()) return asset.id;
    }
    for (const SendAsset& asset : assets) {
        if (asset.available) return asset.id;
    }
    return assets.first().id;
}

QList<SendAsset> matchingSendAssets(const QList<SendAsset>& assets, const QString& query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return assets;
    QList<SendAsset> matches;
    for (const SendAsset& asset : assets) {
        if (asset.symbol.toLower().contains(q) || asset.networkLabel.toLower().contains(q)) matches.append(asset);
    }
    return matches;
}

} // namespace corvane
