#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

/// Units of a fiat currency that one US dollar buys, or nothing when it is not known.
using FiatUsdRateSource = std::function<QCoro::Task<std::optional<double>>(QString currency)>;

/// The rate from the price of a US dollar stablecoin (USDC on Ethereum) in `currency`, as
/// the price service quotes it: 1 for "USD" without a request; nothing when the price service
/// has no finite price above 0. Never throws.
QCoro::Task<std::optional<double>> fiatPerUsdFromPrices(QString currency);

} // namespace corvane
