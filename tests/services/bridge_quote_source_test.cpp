// The bridge service's quote sources: where each API sits and how long a request may take.
#include "core/bridge/bridge_service.h"
#include "core/bridge/lifi_live_bridge_quote_source.h"
#include "core/bridge/mayan_live_bridge_quote_source.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(BridgeQuoteSourceTest, EachSourceSitsUnderItsVersionPathWithTenSecondTimeOuts)
{
    const LifiLiveBridgeQuoteSource lifi;
    const MayanLiveBridgeQuoteSource mayan;
    const LifiLiveBridgeQuoteSource local(QUrl(QStringLiteral("http://127.0.0.1:8123/")));
    struct Case {
        const BridgeQuoteSource& source;
        QString name;
        QString baseUrl;
    };
    for (const Case& c : {Case{lifi, QStringLiteral("LI.FI"), QStringLiteral("https://li.quest/v1")},
                          Case{mayan, QStringLiteral("Mayan"), QStringLiteral("https://price-api.mayan.finance/v3")},
                          Case{local, QStringLiteral("LI.FI"), QStringLiteral("http://127.0.0.1:8123/v1")}}) {
        SCOPED_TRACE(c.baseUrl.toStdString());
        EXPECT_EQ(c.source.name(), c.name);
        EXPECT_EQ(c.source.baseUrl().toString(), c.baseUrl);
        EXPECT_EQ(c.source.connectTimeout(), std::chrono::milliseconds(10000));
        EXPECT_EQ(c.source.receiveTimeout(), std::chrono::milliseconds(10000));
    }
}

TEST(BridgeQuoteSourceTest, TheServiceStartsWithBothLivePoliciesOff)
{
    BridgeService service;
    EXPECT_FALSE(service.liveQuotesEnabled());
    EXPECT_FALSE(service.liveExecutionEnabled());
    service.configureRuntimePolicy(true, false);
    EXPECT_TRUE(service.liveQuotesEnabled());
    EXPECT_FALSE(service.liveExecutionEnabled());
}

} // namespace
