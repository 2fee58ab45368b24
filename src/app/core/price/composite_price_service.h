#pragma once

#include "core/price/birdeye_service.h"
#include "core/price/dex_screener_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

class HttpClient;

/// One token for the fallback price service.
struct PriceRequest {
    QString key;                             ///< the caller's lookup key; the answer is keyed by it
    std::optional<QString> contractAddress;  ///< EVM tokens
    std::optional<QString> mint;             ///< Solana tokens
    QString chainId;                         ///< decimal EVM chain id, or "solana"

    /// A mint and no (or an empty) contract address.
    bool isSolana() const;
    bool operator==(const PriceRequest&) const = default;
};

/// USD prices for the tokens the spot price service left unpriced: DexScreener's best
/// market per contract or mint (on the request's own chain where that chain is known), then
/// Birdeye for Solana mints still missing. Prices are USD whatever the wallet's currency;
/// converting them is the caller's business.
class CompositePriceService {
public:
    explicit CompositePriceService(HttpClient* httpClient = nullptr);

    /// Prices above 0 keyed by request key; a request without a price is absent. Never fails.
    QCoro::Task<QHash<QString, double>> getPrices(QList<PriceRequest> requests);

    /// DexScreener's chain for a request's chain id (exact text), or nothing.
    static std::optional<QString> dexScreenerChainFor(const QString& chainId);

    price::DexScreenerService& dexScreener() { return *m_dexScreener; }
    price::BirdeyeService& birdeye() { return *m_birdeye; }

private:
    // Shared with running calls, which may outlive the service.
    std::shared_ptr<price::DexScreenerService> m_dexScreener;
    std::shared_ptr<price::BirdeyeService> m_birdeye;
};

} // namespace corvane
