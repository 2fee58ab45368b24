#include "state/offramp_provider.h"

#include <QPointer>
#include <exception>

namespace corvane {

OffRampProvider::OffRampProvider(QuoteServiceFactory factory, QObject* parent)
    : QObject(parent), m_quoteService(std::make_shared<FiatOffRampService>())
{
    if (!factory) factory = [] { return FiatOffRampService::create(); };
    static_cast<void>(initialize(std::move(factory)));
}

QCoro::Task<void> OffRampProvider::initialize(QuoteServiceFactory factory)
{
    QPointer<OffRampProvider> self(this);
    std::shared_ptr<FiatOffRampService> created;
    try {
        auto creating = factory();
        FiatOffRampService service = co_await std::move(creating);
        created = std::make_shared<FiatOffRampService>(std::move(service));
    } catch (const std::exception&) {
        // The keyless service stays: estimates only.
    }
    if (!self) co_return;
    if (created) m_quoteService = std::move(created);
    m_isInitialized = true;
    Q_EMIT changed();
}

void OffRampProvider::cancelLoad()
{
    // A load still running asks for the form as it was: its quotes must never show.
    ++m_load;
    m_isLoading = false;
}

void OffRampProvider::setAsset(const QString& symbol)
{
    if (symbol.toUpper() != m_assetSymbol) cancelLoad();
    m_assetSymbol = symbol.toUpper();
    m_selectedQuote.reset();
    m_quotes.clear();
    Q_EMIT changed();
}

void OffRampProvider::setFiatCurrency(const QString& code)
{
    if (code.toUpper() != m_fiatCurrency) cancelLoad();
    m_fiatCurrency = code.toUpper();
    m_selectedQuote.reset();
    m_quotes.clear();
    Q_EMIT changed();
}

void OffRampProvider::setAmount(double amount)
{
    if (amount != m_amount) cancelLoad();
    m_amount = amount;
    m_selectedQuote.reset();
    Q_EMIT changed();
}

void OffRampProvider::setRegion(const QString& code)
{
    m_regionCode = code.toUpper();
    Q_EMIT changed();
}

void OffRampProvider::selectQuote(const FiatQuoteModel& quote)
{
    m_selectedQuote = quote;
    Q_EMIT changed();
}

void OffRampProvider::reset()
{
    cancelLoad();
    m_amount = 0;
    m_quotes.clear();
    m_selectedQuote.reset();
    m_error.reset();
    Q_EMIT changed();
}

QCoro::Task<void> OffRampProvider::loadQuotes()
{
    if (!(m_amount > 0)) {
        m_error = QStringLiteral("Enter a valid amount to sell.");
        Q_EMIT changed();
        co_return;
    }
    QPointer<OffRampProvider> self(this);
    const quint64 load = ++m_load;
    m_isLoading = true;
    m_error.reset();
    m_selectedQuote.reset();
    Q_EMIT changed();
    const QString asset = m_assetSymbol;
    const QString fiat = m_fiatCurrency;
    const double amount = m_amount;
    const std::shared_ptr<FiatOffRampService> service = m_quoteService;
    QList<FiatQuoteModel> quotes;
    std::optional<QString> error;
    try {
        auto loading = service->getQuotes(asset, fiat, m_regionCode, m_walletAddress, amount);
        quotes = co_await std::move(loading);
        if (quotes.isEmpty())
            error = QStringLiteral("No providers available for ") + asset + QStringLiteral(" \u2192 ") + fiat +
                    QStringLiteral(" in your region.");
    } catch (const std::exception&) {
        quotes.clear();
        error = QStringLiteral("Unable to load quotes. Please try again.");
    }
    // A load started later, or a reset, speaks for the form as it is now.
    if (!self || load != m_load) co_return;
    m_quotes = quotes;
    m_error = error;
    m_selectedQuote.reset();
    if (!quotes.isEmpty()) m_selectedQuote = quotes.first();
    m_isLoading = false;
    Q_EMIT changed();
}

} // namespace corvane
