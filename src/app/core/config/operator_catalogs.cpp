#include "core/config/operator_catalogs.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>

namespace corvane {

namespace {

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString discoverTokenKey(const DiscoveredTokenModel& token)
{
    const QString address = token.address.trimmed().toLower();
    if (!address.isEmpty()) return QString::number(token.chainId) + QLatin1Char(':') + address;
    return QString::number(token.chainId) + QLatin1Char(':') + token.symbol.trimmed().toUpper();
}

} // namespace

ChainModel toRuntimeChain(const AdminChainConfig& chain, const std::optional<ChainModel>& base)
{
    ChainModel model;
    model.chainId = chain.chainId;
    const QString name = chain.name.trimmed();
    model.name = !name.isEmpty() ? name : base ? base->name : QStringLiteral("Chain");
    const QString rpcUrl = chain.rpcUrl.trimmed();
    model.rpcUrl = !rpcUrl.isEmpty() ? rpcUrl : base ? base->rpcUrl : QString();
    model.rpcUrls = base ? base->rpcUrls : QStringList();
    const QString symbol = chain.nativeSymbol.trimmed().toUpper();
    const QString baseSymbol = base ? base->symbol.trimmed().toUpper() : QString();
    model.symbol = !symbol.isEmpty() ? symbol : !baseSymbol.isEmpty() ? baseSymbol : abbreviateChainSymbol(name);
    const QString explorer = chain.explorerUrl.trimmed();
    model.explorerUrl = !explorer.isEmpty() ? explorer : base ? base->explorerUrl : QString();
    const QString coinId = chain.coingeckoId.value_or(QString()).trimmed();
    model.coingeckoId = !coinId.isEmpty() ? std::optional<QString>(coinId) : base ? base->coingeckoId : std::nullopt;
    model.supportsEip1559 = chain.supportsEip1559;
    model.isCustom = false;
    model.chainFamily = chain.chainFamily;
    return model;
}

QString abbreviateChainSymbol(const QString& name)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QString trimmed = name.trimmed();
    const QStringList words = trimmed.split(spaces, Qt::SkipEmptyParts);
    if (words.isEmpty()) return QStringLiteral("ETH");
    QString initials;
    for (const QString& word : words) initials.append(word.at(0));
    initials = initials.toUpper();
    if (initials.size() >= 2 && initials.size() <= 5) return initials;
    QString letters;
    for (QChar c : trimmed)
        if (c.unicode() < 128 && c.isLetterOrNumber()) letters.append(c);
    letters = letters.toUpper();
    if (!letters.isEmpty()) return letters.left(4);
    return QStringLiteral("ETH");
}

DiscoveredTokenModel toDiscoveredToken(const AdminTokenConfig& token)
{
    DiscoveredTokenModel model;
    model.chainId = token.chainId;
    model.address = token.address.trimmed();
    model.symbol = token.symbol.trimmed().toUpper();
    const QString name = token.name.trimmed();
    model.name = name.isEmpty() ? model.symbol : name;
    model.decimals = token.decimals > 0 ? static_cast<int>(token.decimals) : 18;
    const QString icon = token.iconUrl.trimmed();
    if (!icon.isEmpty()) model.iconUrl = icon;
    model.discoverySource = operatorCuratedSource;
    model.isPumpFun = false;
    return model;
}

bool matchesAdminToken(const DiscoveredTokenModel& candidate, const AdminTokenConfig& token)
{
    if (candidate.chainId != token.chainId) return false;
    const QString a = candidate.address.trimmed();
    const QString b = token.address.trimmed();
    // A symbol is free for anyone to choose; where both sides name a contract, only the
    // contract identifies the token.
    if (!a.isEmpty() && !b.isEmpty()) return sameText(a, b);
    return sameText(candidate.symbol.trimmed(), token.symbol.trimmed());
}

DiscoveredTokenModel mergeWithAdminToken(const DiscoveredTokenModel& candidate, const AdminTokenConfig& token)
{
    DiscoveredTokenModel merged = candidate;
    if (merged.symbol.isEmpty()) merged.symbol = token.symbol;
    if (merged.name.isEmpty()) merged.name = token.name;
    if (merged.decimals < 1) merged.decimals = static_cast<int>(token.decimals);
    if (!merged.iconUrl && !token.iconUrl.isEmpty()) merged.iconUrl = token.iconUrl;
    if (!merged.discoverySource) merged.discoverySource = operatorCuratedSource;
    return merged;
}

QList<DiscoveredTokenModel> mergeDiscoverTokensForChain(const AdminConfigModel& config,
                                                        const QList<DiscoveredTokenModel>& discovered,
                                                        qint64 chainId)
{
    QStringList featured;
    for (const QString& entry : config.featuredTokens.value_or(QStringList())) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty()) featured.append(trimmed);
    }
    const QList<AdminTokenConfig> operatorTokens = config.tokensForChain(chainId);
    QList<DiscoveredTokenModel> candidates;
    for (const DiscoveredTokenModel& token : discovered)
        if (token.chainId == chainId) candidates.append(token);

    // Contract addresses the operator gave per symbol: a featured symbol then stands for those
    // contracts only, not for any token that copies the symbol.
    QHash<QString, QSet<QString>> operatorAddressesBySymbol;
    for (const AdminTokenConfig& token : operatorTokens)
        operatorAddressesBySymbol[token.symbol.trimmed().toUpper()].insert(token.address.trimmed().toLower());

    auto featuredIndex = [&](const DiscoveredTokenModel& token) -> qsizetype {
        const QString symbol = token.symbol.trimmed();
        const QString address = token.address.trimmed();
        const auto claimed = operatorAddressesBySymbol.constFind(symbol.toUpper());
        const bool symbolUsable = claimed == operatorAddressesBySymbol.constEnd() || address.isEmpty()
            || claimed->contains(address.toLower());
        for (qsizetype i = 0; i < featured.size(); ++i) {
            if (!address.isEmpty() && sameText(featured[i], address)) return i;
            if (symbolUsable && sameText(featured[i], symbol)) return i;
        }
        return -1;
    };

    QList<DiscoveredTokenModel> result;
    QSet<QString> keys;
    auto append = [&](const DiscoveredTokenModel& token) {
        const QString key = discoverTokenKey(token);
        if (keys.contains(key)) return;
        keys.insert(key);
        result.append(token);
    };

    for (const AdminTokenConfig& token : operatorTokens) {
        const auto match = std::find_if(candidates.cbegin(), candidates.cend(),
                                        [&](const DiscoveredTokenModel& c) { return matchesAdminToken(c, token); });
        append(match != candidates.cend() ? mergeWithAdminToken(*match, token) : toDiscoveredToken(token));
    }

    QList<QPair<qsizetype, DiscoveredTokenModel>> featuredCandidates;
    for (const DiscoveredTokenModel& token : candidates) {
        const qsizetype index = featuredIndex(token);
        if (index >= 0) featuredCandidates.append({index, token});
    }
    std::stable_sort(featuredCandidates.begin(), featuredCandidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : featuredCandidates) append(entry.second);

    for (const DiscoveredTokenModel& token : candidates) append(token);
    return result;
}

QString normalizedDappHost(const QString& url, const QString& fallbackHost)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    QString host = parsed.isValid() ? parsed.host() : fallbackHost;
    host = host.trimmed().toLower();
    if (host.startsWith(QLatin1String("www."))) host.remove(0, 4);
    return host;
}

QList<DappSessionModel> buildOperatorDappCatalog(const std::optional<QList<AdminDAppConfig>>& adminDapps,
                                                 qint64 defaultChainId,
                                                 const QList<DappSessionModel>& builtIn)
{
    if (!adminDapps || adminDapps->isEmpty()) return builtIn;

    QHash<QString, qint64> builtInChainByHost;
    for (const DappSessionModel& dapp : builtIn)
        builtInChainByHost.insert(normalizedDappHost(dapp.url, dapp.host), dapp.chainId);

    QList<AdminDAppConfig> sorted = *adminDapps;
    std::stable_sort(sorted.begin(), sorted.end(), [](const AdminDAppConfig& a, const AdminDAppConfig& b) {
        if (a.featured != b.featured) return a.featured;
        if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
        return a.name.toLower() < b.name.toLower();
    });

    QList<DappSessionModel> result;
    QSet<QString> taken;
    for (const AdminDAppConfig& dapp : sorted) {
        // An operator entry has only its url: one that does not parse has no host.
        const QString host = normalizedDappHost(dapp.url, QString());
        if (host.isEmpty() || taken.contains(host)) continue;
        taken.insert(host);
        const QString name = dapp.name.trimmed();
        result.append(DappSessionModel{dapp.url, host, name.isEmpty() ? host : name,
                                       builtInChainByHost.value(host, defaultChainId), 0});
    }
    return result.isEmpty() ? builtIn : result;
}

std::optional<AdminDAppConfig> matchOperatorDappConfig(const DappSessionModel& dapp,
                                                       const std::optional<QList<AdminDAppConfig>>& adminDapps)
{
    if (!adminDapps || adminDapps->isEmpty()) return std::nullopt;
    const QString host = normalizedDappHost(dapp.url, dapp.host);
    const QString url = dapp.url.trimmed().toLower();
    for (const AdminDAppConfig& candidate : *adminDapps) {
        const QString candidateHost = normalizedDappHost(candidate.url, QString());
        if ((!candidateHost.isEmpty() && candidateHost == host) || candidate.url.trimmed().toLower() == url)
            return candidate;
    }
    return std::nullopt;
}

QString resolveOperatorDappCategory(const DappSessionModel& dapp,
                                    const std::optional<QList<AdminDAppConfig>>& adminDapps,
                                    const std::function<QString(const DappSessionModel&)>& fallback)
{
    if (const auto match = matchOperatorDappConfig(dapp, adminDapps)) {
        const QString category = match->category.trimmed();
        if (!category.isEmpty()) return category;
    }
    return fallback ? fallback(dapp) : QString();
}

QList<AdminNftCollectionConfig> curatedNftCollectionsForChain(
    const std::optional<QList<AdminNftCollectionConfig>>& collections, qint64 chainId)
{
    QList<AdminNftCollectionConfig> result;
    for (const AdminNftCollectionConfig& collection : collections.value_or(QList<AdminNftCollectionConfig>()))
        if (collection.matchesChainId(chainId)) result.append(collection);
    std::stable_sort(result.begin(), result.end(),
                     [](const AdminNftCollectionConfig& a, const AdminNftCollectionConfig& b) {
                         if (a.featured != b.featured) return a.featured;
                         if (a.verified != b.verified) return a.verified;
                         if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
                         return a.name.toLower() < b.name.toLower();
                     });
    return result;
}

std::optional<AdminNftCollectionConfig> matchOperatorNftCollection(
    const std::optional<QList<AdminNftCollectionConfig>>& collections, qint64 chainId, const NftModel& nft)
{
    const QString collectionAddress = nft.collectionAddress.value_or(QString()).trimmed().toLower();
    const QString tokenAddress = nft.tokenAddress.trimmed().toLower();
    for (const AdminNftCollectionConfig& collection : curatedNftCollectionsForChain(collections, chainId)) {
        const QString contract = collection.contractAddress.trimmed().toLower();
        if ((!collectionAddress.isEmpty() && contract == collectionAddress)
            || (!tokenAddress.isEmpty() && contract == tokenAddress))
            return collection;
    }
    return std::nullopt;
}

} // namespace corvane
