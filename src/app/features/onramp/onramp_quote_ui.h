#pragma once

#include "models/fiat_quote_model.h"

#include <QString>
#include <chrono>

namespace corvane {

/// Labels shown with a ramp quote on the buy tiles and the sell screen.
class OnrampQuoteUi {
public:
    /// "Powered by " and the quote's provider.
    static QString poweredByLabel(const FiatQuoteModel& quote);
    /// How long the provider usually takes to deliver: Ramp 15 minutes, Transak 30, MoonPay
    /// 10, anyone else 30 (by the provider's name, letter case ignored).
    static std::chrono::minutes estimatedArrival(const FiatQuoteModel& quote);
    /// That time as text: "Funds arrive in ~10 minutes", "~2 hours", "~1h 30m" or "soon".
    static QString estimatedArrivalLabel(const FiatQuoteModel& quote);
};

} // namespace corvane
