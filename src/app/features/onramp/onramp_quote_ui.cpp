/*
 * Turns a quote's provider name into a credit line and a rough delivery time, with
 * estimatedArrivalLabel() wording the minutes that estimatedArrival() picks.
 */
#include "features/onramp/onramp_quote_ui.h"

namespace corvane {

QString OnrampQuoteUi::poweredByLabel(const FiatQuoteModel& quote) { return QStringLiteral("Powered by ") + quote.provider; }

std::chrono::minutes OnrampQuoteUi::estimatedArrival(const FiatQuoteModel& quote)
{
    const QString provider = quote.provider.trimmed().toLower();
    // Names are matched by substring and the first hit wins, so "ramp" anywhere in the name gives
    // 15 minutes.
    if (provider.contains(QLatin1String("ramp"))) return std::chrono::minutes(15);
    if (provider.contains(QLatin1String("transak"))) return std::chrono::minutes(30);
    if (provider.contains(QLatin1String("moonpay"))) return std::chrono::minutes(10);
    return std::chrono::minutes(30);
}

QString OnrampQuoteUi::estimatedArrivalLabel(const FiatQuoteModel& quote)
{
    const qint64 m = estimatedArrival(quote).count();
    const qint64 h = m / 60;
    if (m < 1) return QStringLiteral("Funds arrive soon");
    if (m < 60) return QStringLiteral("Funds arrive in ~%1 minutes").arg(m);
    if (m % 60 == 0) return QStringLiteral("Funds arrive in ~%1 hours").arg(h);
    // 90 minutes gives h = 1 and 90 - 60 = 30: "~1h 30m".
    return QStringLiteral("Funds arrive in ~%1h %2m").arg(h).arg(m - 60 * h);
}

} // namespace corvane
