#include "features/onramp/onramp_quote_ui.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

FiatQuoteModel quoteBy(const QString& provider)
{
    FiatQuoteModel quote;
    quote.provider = provider;
    return quote;
}

TEST(OnrampQuoteUi, ArrivalFollowsTheProviderNameInItsOrder)
{
    struct Case {
        QString provider;
        int minutes;
        QString label;
    };
    const Case cases[] = {
        {QStringLiteral("MoonPay"), 10, QStringLiteral("Funds arrive in ~10 minutes")},
        {QStringLiteral("Transak"), 30, QStringLiteral("Funds arrive in ~30 minutes")},
        {QStringLiteral("  Ramp Network "), 15, QStringLiteral("Funds arrive in ~15 minutes")},
        // "ramp" is tested first, so a name holding both is Ramp's.
        {QStringLiteral("Transak via RAMP"), 15, QStringLiteral("Funds arrive in ~15 minutes")},
        {QStringLiteral("Other"), 30, QStringLiteral("Funds arrive in ~30 minutes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        EXPECT_EQ(OnrampQuoteUi::estimatedArrival(quoteBy(c.provider)).count(), c.minutes);
        EXPECT_EQ(OnrampQuoteUi::estimatedArrivalLabel(quoteBy(c.provider)), c.label);
    }
    EXPECT_EQ(OnrampQuoteUi::poweredByLabel(quoteBy(QStringLiteral("Ramp Network"))), QStringLiteral("Powered by Ramp Network"));
}

} // namespace
