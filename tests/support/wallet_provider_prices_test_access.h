#pragma once

#include "state/wallet_provider.h"

namespace corvane {

/// Reaches the price, alert and gas steps of wallet state and sets the fields they read,
/// which the balance load and the bootstrap would otherwise set.
struct WalletProviderPricesTestAccess {
    WalletProvider& wallet;

    // Fields the balance load, the chain switch and the bootstrap own.
    void setTokens(QList<TokenModel> rows) { wallet.m_tokens = std::move(rows); }
    void setNativeBalanceWei(BigInt wei) { wallet.m_nativeBalanceWei = std::move(wei); }
    void setChain(ChainModel chain) { wallet.m_currentChain = std::move(chain); }
    void setSpamTokenIds(QStringList ids) { wallet.m_spamTokenIds = std::move(ids); }
    void setTrustedTokenIds(QStringList ids) { wallet.m_trustedTokenIds = std::move(ids); }
    void setFiatCurrency(QString code) { wallet.m_fiatCurrency = std::move(code); }
    void setNativePrice(double price, double change24h)
    {
        wallet.m_nativePrice = price;
        wallet.m_nativePriceChange24h = change24h;
    }
    void setPortfolio(double value, double change24h)
    {
        wallet.m_portfolioValue = value;
        wallet.m_portfolioChange24h = change24h;
    }
    void setGasSuggestion(std::optional<GasFeeSuggestion> suggestion) { wallet.m_gasSuggestion = std::move(suggestion); }
    void setHomeSpotlightSymbols(QStringList symbols) { wallet.m_homeSpotlightSymbols = std::move(symbols); }
    void setUsdToFiatRate(QString code, double rate) { wallet.m_usdToFiatRate = qMakePair(std::move(code), rate); }
    void clearUsdToFiatRate() { wallet.m_usdToFiatRate.reset(); }
    void advanceSelectionEpoch() { wallet.advanceSelectionEpoch(); }

    // The steps themselves.
    QCoro::Task<void> loadPrices() { return wallet.loadPrices(); }
    QCoro::Task<void> loadPortfolioPerformanceIndicators() { return wallet.loadPortfolioPerformanceIndicators(); }
    QCoro::Task<void> maybeEmitPriceMovementAlert() { return wallet.maybeEmitPriceMovementAlert(); }
    QCoro::Task<void> maybeEmitLowNativeBalanceAlert() { return wallet.maybeEmitLowNativeBalanceAlert(); }
    QCoro::Task<void> checkUserPriceAlerts() { return wallet.checkUserPriceAlerts(); }
    QCoro::Task<void> updateHomeWidget() { return wallet.updateHomeWidget(); }
    std::optional<double> lowNativeBalanceThreshold() const { return wallet.lowNativeBalanceThreshold(); }
    QCoro::Task<QStringList> loadHomeSpotlightSymbols() { return wallet.loadHomeSpotlightSymbols(); }
    QCoro::Task<void> restoreCachedGasSuggestion() { return wallet.restoreCachedGasSuggestion(); }
    QCoro::Task<EvmGasParams> resolveGasParams(EvmFeeRequest request) { return wallet.resolveGasParams(std::move(request)); }
    static double resolvedPriceValue(std::optional<double> fresh, std::optional<double> previous,
                                     std::optional<double> stablecoinPrice)
    {
        return WalletProvider::resolvedPriceValue(fresh, previous, stablecoinPrice);
    }
};

} // namespace corvane
