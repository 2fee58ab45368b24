// Token sets, discovery and visible rows.
#include "state/wallet_provider.h"

namespace corvane {

QCoro::Task<WalletProvider::ChainTokenSets> WalletProvider::loadChainTokenSets(qint64 chainId)
{
    using Repo = WalletPreferencesRepository;
    // Four reads of one synchronous store; started together, as the chain switch wants them.
    ChainTokenSets sets;
    sets.hidden = co_await m_preferences.loadChainStringSet(chainId, QString::fromLatin1(Repo::hiddenTokensKey));
    sets.favorite = co_await m_preferences.loadChainStringSet(chainId, QString::fromLatin1(Repo::favoriteTokensKey));
    sets.spam = co_await m_preferences.loadChainStringSet(chainId, QString::fromLatin1(Repo::spamTokensKey));
    sets.trusted = co_await m_preferences.loadChainStringSet(chainId, QString::fromLatin1(Repo::trustedTokensKey));
    co_return sets;
}

void WalletProvider::applyChainTokenSets(ChainTokenSets sets)
{
    m_hiddenTokenIds = std::move(sets.hidden);
    m_favoriteTokenIds = std::move(sets.favorite);
    m_spamTokenIds = std::move(sets.spam);
    m_trustedTokenIds = std::move(sets.trusted);
    invalidateVisibleTokenAssetsCache();
}

// Interim: every row shows.
const QList<TokenModel>& WalletProvider::visibleTokenAssets()
{
    if (!m_visibleTokenAssetsCache) m_visibleTokenAssetsCache = m_tokens;
    return *m_visibleTokenAssetsCache;
}

QCoro::Task<void> WalletProvider::loadPopularTokens()
{
    co_return;
}

QCoro::Task<void> WalletProvider::autoDiscoverAndTrackTokens()
{
    co_return;
}

void WalletProvider::invalidateVisibleTokenAssetsCache()
{
    m_visibleTokenAssetsCache.reset();
}

} // namespace corvane
