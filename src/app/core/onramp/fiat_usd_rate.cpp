#include "core/onramp/fiat_usd_rate.h"

#include "core/onramp/fiat_token_table.h"
#include "core/price_service.h"

#include <cmath>

namespace corvane {

QCoro::Task<std::optional<double>> fiatPerUsdFromPrices(QString currency)
{
    const QString code = currency.trimmed().toUpper();
    if (code.isEmpty()) co_return std::nullopt;
    if (code == QLatin1String("USD")) co_return 1.0;
    const std::optional<FiatTokenMeta> usdc = fiatTokenMetaFor(1, QStringLiteral("USDC"));
    if (!usdc) co_return std::nullopt;
    const TokenModel token{.address = usdc->address, .symbol = QStringLiteral("USDC"), .name = QStringLiteral("USD Coin"),
                           .decimals = usdc->decimals, .balance = 0};
    PriceService prices;
    auto loading = prices.getTokenPriceSnapshots(1, QList<TokenModel>{token}, code.toLower());
    const PriceSnapshotMap snapshots = co_await std::move(loading);
    const auto found = snapshots.constFind(usdc->address.toLower());
    if (found == snapshots.constEnd() || !found->price) co_return std::nullopt;
    const double rate = *found->price;
    // A stablecoin that lost its peg still prices the dollar better than nothing would; only
    // a missing or unusable number leaves the estimate out.
    if (!std::isfinite(rate) || rate <= 0) co_return std::nullopt;
    co_return rate;
}

} // namespace corvane
