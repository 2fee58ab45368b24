/*
 * Prices a list of requests in two rounds. The first asks DexScreener for one address per request
 * and accepts a price only if it is above 0 and its market's chain fits the request; the others
 * are collected as missing. The second asks Birdeye for the Solana mints among those. Both
 * services report a failure as absent entries, so a failed round only leaves requests unpriced.
 * Requests that share a key share one entry in the answer.
 */
#include "core/price/composite_price_service.h"

#include "core/price/price_diagnostics.h"

#include <QSet>

namespace corvane {

namespace {

QString trimmedOrEmpty(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

} // namespace

// Looks at the raw texts without trimming, so a mint of blanks passes. getPrices therefore tests
// the trimmed mint as well before it asks Birdeye.
bool PriceRequest::isSolana() const
{
    return mint && !mint->isEmpty() && (!contractAddress || contractAddress->isEmpty());
}

CompositePriceService::CompositePriceService(HttpClient* httpClient)
    : m_dexScreener(std::make_shared<price::DexScreenerService>(httpClient)),
      m_birdeye(std::make_shared<price::BirdeyeService>(httpClient))
{
}

std::optional<QString> CompositePriceService::dexScreenerChainFor(const QString& chainId)
{
    // The names must stay in lower case, because getPrices compares them with the lower-cased
    // chain of the market.
    static const QHash<QString, QString> chains = {
        {QStringLiteral("1"), QStringLiteral("ethereum")},     {QStringLiteral("56"), QStringLiteral("bsc")},
        {QStringLiteral("137"), QStringLiteral("polygon")},    {QStringLiteral("42161"), QStringLiteral("arbitrum")},
        {QStringLiteral("10"), QStringLiteral("optimism")},    {QStringLiteral("8453"), QStringLiteral("base")},
        {QStringLiteral("43114"), QStringLiteral("avalanche")}, {QStringLiteral("250"), QStringLiteral("fantom")},
        {QStringLiteral("25"), QStringLiteral("cronos")},      {QStringLiteral("100"), QStringLiteral("gnosis")},
        {QStringLiteral("42220"), QStringLiteral("celo")},     {QStringLiteral("1284"), QStringLiteral("moonbeam")},
        {QStringLiteral("1285"), QStringLiteral("moonriver")}, {QStringLiteral("solana"), QStringLiteral("solana")},
    };
    const auto it = chains.constFind(chainId);
    if (it == chains.cend()) return std::nullopt;
    return *it;
}

QCoro::Task<QHash<QString, double>> CompositePriceService::getPrices(QList<PriceRequest> requests)
{
    if (requests.isEmpty()) co_return {};
    std::shared_ptr<price::DexScreenerService> dexScreener = m_dexScreener;
    std::shared_ptr<price::BirdeyeService> birdeye = m_birdeye;

    // Mints keep their case on the wire: Base58 is case-sensitive. Answers come back keyed
    // by the lower-cased form either way.
    QStringList dexAddresses;
    for (const PriceRequest& request : requests) {
        const QString contract = trimmedOrEmpty(request.contractAddress);
        // A contract address wins when both are given. Letter case in a hex address does not
        // change which account it names, so lower-casing lets removeDuplicates fold its spellings
        // together. A request with neither address sends nothing here and ends up among the
        // missing.
        const QString address = !contract.isEmpty() ? contract.toLower() : trimmedOrEmpty(request.mint);
        if (!address.isEmpty()) dexAddresses.append(address);
    }
    dexAddresses.removeDuplicates();
    QHash<QString, price::DexScreenerPrice> dexPrices;
    if (!dexAddresses.isEmpty()) dexPrices = co_await dexScreener->getTokenPrices(dexAddresses);

    QHash<QString, double> result;
    QList<PriceRequest> missing;
    for (const PriceRequest& request : requests) {
        const QString contract = trimmedOrEmpty(request.contractAddress);
        const QString lookup = (!contract.isEmpty() ? contract : trimmedOrEmpty(request.mint)).toLower();
        const auto found = lookup.isEmpty() ? dexPrices.cend() : dexPrices.constFind(lookup);
        bool priced = found != dexPrices.cend() && found->priceUsd > 0;
        const QString chainId = request.chainId.trimmed();
        // A request with a blank chain id skips this check and takes the best market on whichever
        // chain it is.
        if (priced && !chainId.isEmpty()) {
            // A market on another chain prices a different token that shares the address; on
            // a chain DexScreener does not name, no market can be shown to be this token's.
            const std::optional<QString> chain = dexScreenerChainFor(chainId);
            // For chain id "56" a market reported as "BSC" is accepted and one on "ethereum" is
            // refused; a refused Solana request still gets its chance with Birdeye.
            priced = chain && found->chainId.toLower() == *chain;
        }
        if (priced) {
            result.insert(request.key, found->priceUsd);
        } else {
            missing.append(request);
        }
    }

    if (!missing.isEmpty()) {
        QStringList mints;
        for (const PriceRequest& request : missing) {
            if (request.isSolana() && !trimmedOrEmpty(request.mint).isEmpty()) mints.append(trimmedOrEmpty(request.mint));
        }
        mints.removeDuplicates();
        QHash<QString, price::BirdeyePrice> birdeyePrices;
        if (!mints.isEmpty()) birdeyePrices = co_await birdeye->getPrices(mints);
        for (const PriceRequest& request : missing) {
            const QString mint = trimmedOrEmpty(request.mint);
            if (mint.isEmpty() || !trimmedOrEmpty(request.contractAddress).isEmpty()) continue;
            // Unlike the DexScreener lookup, this one uses the mint in its own case, since
            // Birdeye's answer is keyed that way.
            const auto found = birdeyePrices.constFind(mint);
            // Birdeye can answer 0, which counts as no price, so the request stays absent from the
            // result.
            if (found != birdeyePrices.cend() && found->value > 0) result.insert(request.key, found->value);
        }
    }

    qCDebug(lcPriceDiagnostics).noquote()
        << QStringLiteral("CompositePriceService: resolved %1/%2 prices").arg(result.size()).arg(requests.size());
    co_return result;
}

} // namespace corvane
