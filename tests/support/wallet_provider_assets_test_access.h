#pragma once

#include "state/wallet_provider.h"

#include <memory>

namespace corvane {

/// Reaches what the balance and token-set loaders read but only other stages set (unlock,
/// the refresh pass), and the steps those loaders run.
struct WalletProviderAssetsTestAccess {
    WalletProvider& wallet;

    void setAddress(std::optional<QString> address) { wallet.m_address = std::move(address); }
    void setLocked(bool locked) { wallet.m_isLocked = locked; }
    void setAccounts(QStringList accounts)
    {
        wallet.m_accountBalances = QStringList(accounts.size(), QStringLiteral("0"));
        wallet.m_accounts = std::move(accounts);
    }
    void setTokens(QList<TokenModel> tokens)
    {
        wallet.m_tokens = std::move(tokens);
        wallet.invalidateVisibleTokenAssetsCache();
    }
    void setNativeBalanceWei(BigInt wei) { wallet.m_nativeBalanceWei = std::move(wei); }
    void setSpam(QStringList ids) { wallet.m_spamTokenIds = std::move(ids); wallet.invalidateVisibleTokenAssetsCache(); }
    void setTrusted(QStringList ids) { wallet.m_trustedTokenIds = std::move(ids); wallet.invalidateVisibleTokenAssetsCache(); }
    void setHidden(QStringList ids) { wallet.m_hiddenTokenIds = std::move(ids); wallet.invalidateVisibleTokenAssetsCache(); }
    void setFavorite(QStringList ids) { wallet.m_favoriteTokenIds = std::move(ids); wallet.invalidateVisibleTokenAssetsCache(); }
    void setTracked(QStringList ids) { wallet.m_trackedTokenIds = std::move(ids); }
    /// The popular table that discovery and `loadPopularTokens` read.
    void setPopularTable(TokenDiscoveryService::PopularTable table)
    {
        wallet.m_tokenDiscoveryService =
            TokenDiscoveryService(nullptr, std::nullopt, std::make_shared<const TokenDiscoveryService::PopularTable>(std::move(table)));
    }
    void setPopularTokens(QList<DiscoveredTokenModel> tokens) { wallet.m_popularTokens = std::move(tokens); }
    void setDiscovering(bool value) { wallet.m_isDiscoveringTokens = value; }
    bool refreshHadError() const { return wallet.m_refreshHadError; }
    void clearRefreshError()
    {
        wallet.m_refreshHadError = false;
        wallet.m_refreshHadNetworkError = false;
    }
    const QSet<QString>& metadataRefreshQueued() const { return wallet.m_metadataRefreshQueued; }
    qint64 nextMetadataRefreshAt() const { return wallet.m_nextMetadataRefreshAt; }
    bool visibleCacheHeld() const { return wallet.m_visibleTokenAssetsCache.has_value(); }
    void invalidateVisibleRows() { wallet.invalidateVisibleTokenAssetsCache(); }

    QCoro::Task<void> autoDiscoverAndTrackTokens() { return wallet.autoDiscoverAndTrackTokens(); }
    QCoro::Task<std::optional<TokenModel>> safeLoadTrackedTokenAsset(QString identifier)
    {
        return rowOf(wallet.safeLoadTrackedTokenAsset(std::move(identifier)));
    }
    std::optional<QString> normalize(const QString& identifier) const
    {
        return wallet.normalizeTrackedTokenIdentifier(identifier);
    }
    QStringList dedupe(const QStringList& identifiers) const { return wallet.dedupeTrackedTokenIdentifiers(identifiers); }
    static bool isSuspicious(const TokenModel& row) { return WalletProvider::isSuspiciousToken(row); }
    static QString shortIdentifier(const QString& identifier, const QString& prefix)
    {
        return WalletProvider::shortTokenIdentifier(identifier, prefix);
    }
    QList<TokenModel> dedupeRows(const QList<TokenModel>& rows) const { return wallet.dedupeLoadedTokenModels(rows); }

private:
    static QCoro::Task<std::optional<TokenModel>> rowOf(QCoro::Task<std::optional<WalletProvider::LoadedTokenRow>> load)
    {
        const std::optional<WalletProvider::LoadedTokenRow> loaded = co_await std::move(load);
        if (!loaded) co_return std::nullopt;
        co_return loaded->row;
    }
};

} // namespace corvane
