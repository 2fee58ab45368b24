#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// Fiat value as currency text in the en_US style: symbol before the number, "," grouping,
/// 2 decimals (0 for JPY, KRW, VND, IDR, CLP), "-" before the symbol. Values strictly between
/// 0 and 0.01 of a currency with decimals give "< " + symbol + "0.01". Codes are
/// case-insensitive. A value that is not a number gives "–".
QString formatFiat(const QString& currencyCode, double value);

/// Symbol of an ISO 4217 code; "$" for USD and every code outside the table.
QString fiatSymbol(const QString& currencyCode);

/// US dollars with the small-value forms "$0.00", "<$0.001" and "$0.0050"; "–" for NaN or ±∞.
QString formatUSD(double value);

/// "–" without a value, else `formatFiat`.
QString formatFiatOrDash(std::optional<double> value, const QString& currencyCode);

/// Balance cell text: "••••" while values are hidden; "~" (or "~ " before "<") marks an
/// estimated value.
QString formatFiatDisplay(const QString& currencyCode, bool showValues, std::optional<double> value,
                          bool estimated = false);

/// Signed percentage with 2 decimals ("+1.23%", "-0.50%", "+0.00%"); "—" for NaN or ±∞.
QString formatPercent(double value);

} // namespace corvane
