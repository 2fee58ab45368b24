#pragma once

#include "core/onramp/fiat_offramp_service.h"
#include "models/fiat_quote_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// The sell form and its quotes: asset, amount, payout currency, region, the address the
/// crypto is sold from, the quotes of the last load and the one the user picked. Lives for
/// the process (graph slot 11), so the form keeps its values between visits. UI thread only.
class OffRampProvider : public QObject {
    Q_OBJECT
public:
    /// Builds the keyed quote service (`FiatOffRampService::create` unless set).
    using QuoteServiceFactory = std::function<QCoro::Task<FiatOffRampService>()>;

    /// Starts building the keyed quote service at once, without waiting for it.
    explicit OffRampProvider(QuoteServiceFactory factory = {}, QObject* parent = nullptr);

    /// A new asset, currency or amount also ends a running load: its quotes never show.
    void setAsset(const QString& symbol);
    void setFiatCurrency(const QString& code);
    void setAmount(double amount);
    void setRegion(const QString& code);
    void selectQuote(const FiatQuoteModel& quote);
    /// Written by the sell screen when it opens; notifies nobody.
    void setWalletAddress(const QString& address) { m_walletAddress = address; }
    /// Loads the quotes for the form as it is. When loads overlap, only the one started last
    /// writes.
    QCoro::Task<void> loadQuotes();
    /// Amount 0, no quotes, no selection, no error; asset, currency, region and address stay.
    void reset();

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& error() const { return m_error; }
    const QString& assetSymbol() const { return m_assetSymbol; }
    double amount() const { return m_amount; }
    const QString& fiatCurrency() const { return m_fiatCurrency; }
    const QString& regionCode() const { return m_regionCode; }
    const QString& walletAddress() const { return m_walletAddress; }
    const QList<FiatQuoteModel>& quotes() const { return m_quotes; }
    const std::optional<FiatQuoteModel>& selectedQuote() const { return m_selectedQuote; }
    bool hasLiveProviders() const { return m_quoteService->hasLiveProviders(); }
    /// The keyed service is in place (or its build failed and the keyless one stays).
    bool isInitialized() const { return m_isInitialized; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> initialize(QuoteServiceFactory factory);
    void cancelLoad();

    std::shared_ptr<FiatOffRampService> m_quoteService;
    quint64 m_load = 0;
    bool m_isInitialized = false;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    QString m_assetSymbol = QStringLiteral("ETH");
    double m_amount = 0;
    QString m_fiatCurrency = QStringLiteral("USD");
    QString m_regionCode = QStringLiteral("US");
    QString m_walletAddress;
    QList<FiatQuoteModel> m_quotes;
    std::optional<FiatQuoteModel> m_selectedQuote;
};

} // namespace corvane
