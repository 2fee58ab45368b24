#pragma once

#include "core/config/admin_config_model.h"
#include "core/onramp/fiat_onramp_service.h"
#include "core/onramp/onramp_order_service.h"
#include "core/onramp/onramp_settlement_service.h"
#include "platform/clock_timer.h"
#include "state/activity_feed_sources.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// The buy feature's state: the quotes of the last request, the orders kept on the device,
/// the operator's Transak settings and the live-quote and settlement switches. It polls the
/// pending orders against the chain for its whole life. One instance for the process (graph
/// slot 10). UI thread only.
class OnRampProvider : public OnRampOrderSource {
    Q_OBJECT
public:
    /// Builds the quote service for a set of Transak settings (`FiatOnRampService::create`
    /// unless set).
    using QuoteServiceFactory = std::function<QCoro::Task<FiatOnRampService>(TransakConfig)>;

    struct Options {
        QuoteServiceFactory quoteServiceFactory;
        /// Where the settlement check finds a chain's endpoints; the built-in table unless set.
        OnRampSettlementService::ChainResolver chainResolver;
    };

    /// Starts the initialisation at once, without waiting for it.
    explicit OnRampProvider(Options options = {}, QObject* parent = nullptr);
    ~OnRampProvider() override;

    /// The wait before the poll after `tick` ticks: 5 s below 12, 15 s below 32, then 30 s.
    static std::chrono::milliseconds pollDelayForTick(int tick);

    void setRuntimePolicy(bool liveQuotes, bool liveSettlement);
    /// The admin configuration's on-ramp section; nothing for an absent one.
    QCoro::Task<void> applyAdminRuntimeConfig(std::optional<AdminOnRampConfig> section);

    /// Fills `quotes` and `quoteError`. When loads overlap, only the one started last writes.
    QCoro::Task<void> loadQuotes(QString assetSymbol, int chainId, QSet<QString> enabledProviderIds, QString fiatCurrency,
                                 QString regionCode, double fiatAmount, std::optional<double> fiatPerUsd = std::nullopt);
    /// Stores a pending order for `quote` and returns it with its full checkout link. Store
    /// failures propagate; the telemetry event follows only a stored order. Without a
    /// `preOrderBalance` (the balance could not be read) only a receipt can settle the order.
    QCoro::Task<OnRampOrderModel> startCheckout(FiatQuoteModel quote, std::optional<QString> walletAddress,
                                                double expectedMinReceive, std::optional<double> preOrderBalance);
    /// Checks every pending order against the chain and stores what changed. Does nothing
    /// while settlement is off or another refresh runs.
    QCoro::Task<void> refreshOrderStatuses(bool force = false);
    QCoro::Task<void> clearOrders();
    /// Stops the poll timer and the settings watch.
    void dispose();

    QList<OnRampOrderModel> orders() const override { return m_orders; }
    const QList<FiatQuoteModel>& quotes() const { return m_quotes; }
    const std::optional<QString>& quoteError() const { return m_quoteError; }
    bool isLoadingQuotes() const { return m_isLoadingQuotes; }
    bool isLoadingOrders() const { return m_isLoadingOrders; }
    bool isRefreshingStatuses() const { return m_isRefreshingStatuses; }
    bool liveSettlementEnabled() const { return m_liveSettlementEnabled; }
    bool liveQuotesEnabled() const { return m_liveQuotesEnabled; }
    const TransakConfig& transakConfig() const { return m_transakConfig; }
    /// The start-up (service, settings, stored orders, polling) has run to its end.
    bool isInitialized() const { return m_isInitialized; }

    bool liveQuotesRequested() const { return m_quoteService->liveQuotesEnabled(); }
    bool hasLiveQuoteProviders() const;
    QStringList missingLiveProviderIds() const { return m_quoteService->missingLiveProviderIds(); }
    QStringList missingLiveProviderNames() const { return m_quoteService->missingLiveProviderNames(); }
    bool hasMissingProviderApiKeys() const { return !missingLiveProviderIds().isEmpty(); }
    bool hasDirectTransakCheckout() const { return m_transakConfig.enabled && !m_transakConfig.apiKey.trimmed().isEmpty(); }
    bool hasProviderSettlementTracking() const { return false; }
    QString settlementTrackingModeLabel() const { return OnRampSettlementService::trackingModeLabel(); }

    const FiatOnRampService& quoteService() const { return *m_quoteService; }
    OnRampSettlementService& settlementService() { return *m_settlementService; }
    int pollTick() const { return m_pollTick; }
    const ClockTimer& pollTimer() const { return m_pollTimer; }

private:
    QCoro::Task<void> initialize();
    QCoro::Task<void> loadPublicOnRampConfig();
    void watchPublicOnRampConfig();
    QCoro::Task<void> loadStoredOrders();
    /// Builds and installs a quote service for `config`, unless a newer build started meanwhile.
    QCoro::Task<void> rebuildQuoteService(TransakConfig config, bool fromSettings);
    QCoro::Task<void> applyPublicOnRampConfig(TransakConfig config);
    void startSettlementPolling();
    void schedulePoll();
    void pollFired();

    Options m_options;
    std::shared_ptr<FiatOnRampService> m_quoteService;
    std::shared_ptr<OnRampOrderService> m_orderService;
    std::shared_ptr<OnRampSettlementService> m_settlementService;
    ClockTimer m_pollTimer;
    QMetaObject::Connection m_settingsSubscription;
    int m_pollTick = 0;
    quint64 m_quoteServiceBuild = 0;
    quint64 m_quoteLoad = 0;
    bool m_policyGiven = false;
    bool m_disposed = false;

    bool m_isRefreshingStatuses = false;
    /// Moved on by `clearOrders`: a status refresh started before it stores and lists nothing.
    quint64 m_ordersEpoch = 0;
    bool m_liveSettlementEnabled = true;
    bool m_liveQuotesEnabled = false;
    TransakConfig m_transakConfig;
    bool m_isLoadingQuotes = false;
    bool m_isLoadingOrders = false;
    bool m_isInitialized = false;
    std::optional<QString> m_quoteError;
    QList<FiatQuoteModel> m_quotes;
    QList<OnRampOrderModel> m_orders;
};

} // namespace corvane
