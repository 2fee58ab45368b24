/*
 * Holds the 0x, 1inch and Jupiter sources to the same rules on fee wallets, failed answers, key
 * secrecy and lifetime. Most tests walk one table that pairs a source with a request it accepts
 * and the loopback server it talks to, and give all servers the same answer. The last test builds
 * its own sources, because it destroys them while calls are pending. The servers keep their
 * requests through a test, so checks at the end also cover earlier rounds.
 */
#include "core/swap/jupiter_live_swap_quote_source.h"
#include "core/swap/one_inch_live_swap_quote_source.h"
#include "core/swap/zero_x_live_swap_quote_source.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString kZeroXKey = QStringLiteral("zx-live-key-5f1e");
const QString kOneInchKey = QStringLiteral("oi-live-key-9a2c");

SwapQuoteRequest evmRequest() { return swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"), kEvmWallet); }

// Starts from the EVM request and keeps its amount and USDC as the target. The wallet matters:
// with one, the Jupiter source goes on from the quote to the swap request.
SwapQuoteRequest solanaRequest()
{
    SwapQuoteRequest r = evmRequest();
    r.chainId = 101;
    r.fromSymbol = QStringLiteral("SOL");
    r.walletAddress = QStringLiteral("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
    r.toAddress = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
    return r;
}

/// The three live sources side by side, each with the stand-in it talks to.
class LiveSwapSourcesTest : public SwapSourceTest {
protected:
    // Points at members of the fixture and owns nothing, so an entry must not outlive the test.
    struct Source {
        const char* name;
        SwapQuoteSource* source;
        SwapQuoteRequest request;
        LocalHttpServer* server;
        QString routes;
    };

    QList<Source> sources()
    {
        return {{"0x", &zeroXSource, evmRequest(), &zeroX, QStringLiteral("/swap/*")},
                {"1inch", &oneInchSource, evmRequest(), &oneInch, QStringLiteral("/swap/*")},
                {"Jupiter", &jupiterSource, solanaRequest(), &jupiter, QStringLiteral("/swap/*")}};
    }

    /// Every route of every stand-in answers `response`.
    void serveAll(const ScriptedResponse& response)
    {
        // Both methods are set because Jupiter asks with GET and then POST. The servers are told
        // apart by object, so the shared path pattern does not mix them up.
        for (const Source& s : sources()) {
            s.server->route("GET", s.routes, response);
            s.server->route("POST", s.routes, response);
        }
    }

    ZeroXLiveSwapQuoteSource zeroXSource{kZeroXKey};
    OneInchLiveSwapQuoteSource oneInchSource{kOneInchKey};
    JupiterLiveSwapQuoteSource jupiterSource;
};

TEST_F(LiveSwapSourcesTest, AMisconfiguredFeeWalletStopsEveryLiveSourceBeforeItAsks)
{
    // A request sent by mistake would get an answer, be recorded and show up in the count below.
    serveAll(ScriptedResponse::json("{}"));
    setFee(25, kZeroAddress);
    for (const Source& s : sources()) {
        EXPECT_EQ(failureOf([&] { await(s.source->loadQuotes(s.request)); }),
                  QStringLiteral("Swap fee is enabled but fee_wallet_address is invalid for this chain."))
            << s.name;
        EXPECT_TRUE(s.server->requests().isEmpty()) << s.name;
    }
}

TEST_F(LiveSwapSourcesTest, RefusalsReachTheCallerWithTheirStatusAndNeverTheKey)
{
    // Capturing starts before the first call and lasts to the end, so the final check covers the
    // lines of every round.
    SwapLogCapture log;
    for (const int status : {401, 403, 429, 503}) {
        // A service that echoes the key it was given, as some error pages do.
        serveAll(ScriptedResponse::json("{\"error\":\"bad key " + kZeroXKey.toUtf8() + " " + kOneInchKey.toUtf8() + "\"}", status));
        for (const Source& s : sources()) {
            // Only SwapHttpError is caught, so another exception type fails the test too.
            try {
                await(s.source->loadQuotes(s.request));
                ADD_FAILURE() << s.name << " accepted HTTP " << status;
            } catch (const SwapHttpError& error) {
                EXPECT_EQ(error.status(), status) << s.name;
                EXPECT_FALSE(error.message().contains(kZeroXKey) || error.message().contains(kOneInchKey)) << s.name;
            }
        }
    }
    // The keys went out, in their headers only.
    EXPECT_EQ(zeroX.requests().value(0).header("0x-api-key"), kZeroXKey.toUtf8());
    EXPECT_EQ(oneInch.requests().value(0).header("Authorization"), "Bearer " + kOneInchKey.toUtf8());
    // Nothing was cleared between rounds, so this covers the requests of all four statuses.
    for (const RecordedRequest& r : zeroX.requests() + oneInch.requests()) {
        EXPECT_FALSE(r.path.contains(QStringLiteral("key")));
        EXPECT_FALSE(r.query.toString().contains(kZeroXKey) || r.query.toString().contains(kOneInchKey));
    }

    // A dropped connection and a service too slow to answer fail without the key as well.
    zeroXSource.http.requestTimeout = 300ms;
    oneInchSource.http.requestTimeout = 300ms;
    jupiterSource.http.requestTimeout = 300ms;
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    ScriptedResponse slow = ScriptedResponse::json("{}");
    slow.delayMs = 3000;
    for (const ScriptedResponse& response : {dropped, slow}) {
        serveAll(response);
        for (const Source& s : sources()) {
            try {
                await(s.source->loadQuotes(s.request));
                ADD_FAILURE() << s.name << " accepted a failed transport";
            } catch (const AppError& error) {
                // Either transport exception is accepted for either case; an HTTP status error or
                // another AppError is not.
                EXPECT_TRUE(dynamic_cast<const SocketException*>(&error) || dynamic_cast<const TimeoutException*>(&error))
                    << s.name << ": " << error.what();
                EXPECT_FALSE(QString::fromUtf8(error.what()).contains(kZeroXKey)
                             || QString::fromUtf8(error.what()).contains(kOneInchKey))
                    << s.name;
            }
        }
    }
    // Without this, an empty log would let the loop below pass without checking a line.
    EXPECT_FALSE(log.lines.isEmpty());
    for (const QString& line : log.lines) EXPECT_FALSE(line.contains(kZeroXKey) || line.contains(kOneInchKey)) << line.toStdString();
}

TEST_F(LiveSwapSourcesTest, ASourceDestroyedWhileItWaitsStillAnswersItsCaller)
{
    zeroX.route("GET", QStringLiteral("/swap/allowance-holder/quote"),
                ScriptedResponse::json(swapFixture(QStringLiteral("zerox_quote.json"))));
    jupiter.route("GET", QStringLiteral("/swap/v1/quote"), ScriptedResponse::json(swapFixture(QStringLiteral("jupiter_quote.json"))));
    jupiter.route("POST", QStringLiteral("/swap/v1/swap"), ScriptedResponse::json(swapFixture(QStringLiteral("jupiter_swap.json"))));

    auto zeroXOwned = std::make_unique<ZeroXLiveSwapQuoteSource>();
    auto jupiterOwned = std::make_unique<JupiterLiveSwapQuoteSource>();
    // Two calls at once on one object, then the objects go away before either answer.
    auto first = zeroXOwned->loadQuotes(evmRequest());
    auto second = zeroXOwned->loadQuotes(evmRequest());
    // The harder case: the swap request depends on the quote answer, so it still has to be sent
    // after the source is gone.
    auto solana = jupiterOwned->loadQuotes(solanaRequest());
    zeroXOwned.reset();
    jupiterOwned.reset();
    // A payload, not just an answer, is required, which shows that the work after the wait ran to
    // its end. For Jupiter that includes the second request.
    EXPECT_TRUE(await(std::move(first)).value(0).hasExecutionPayload());
    EXPECT_TRUE(await(std::move(second)).value(0).hasExecutionPayload());
    EXPECT_TRUE(await(std::move(solana)).value(0).hasExecutionPayload());
}

} // namespace
