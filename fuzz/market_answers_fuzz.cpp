// Answers of the market pair API and of the token launchpad's coin API.
#include "services/dexscreener_service.h"
#include "services/pumpfun_service.h"
#include "support/fuzz_support.h"

#include <cmath>

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

// First byte: which reader (even: pairs, odd: coins). The rest: the answer body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) return 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    try {
        if (data[0] % 2 == 0) {
            const QList<DexPair> pairs = DexScreenerService::parseAnswer(body);
            fuzz::check(pairs.size() <= DexScreenerService::kMaxPairs, "more pairs than are kept");
            for (const DexPair& pair : pairs) {
                fuzz::check(!pair.priceUsd || std::isfinite(*pair.priceUsd), "a price that is no number");
                fuzz::check(std::isfinite(pair.volume24h) && std::isfinite(pair.priceChange24h), "a figure that is no number");
            }
        } else {
            const QList<PumpFunToken> coins = PumpFunService::parseAnswer(body);
            fuzz::check(coins.size() <= PumpFunService::kMaxCoins, "more coins than are kept");
            for (const PumpFunToken& coin : coins) {
                const double progress = coin.bondingCurveProgress();
                fuzz::check(progress >= 0 && progress <= 1, "a progress outside 0..1");
                fuzz::check(!coin.ageDisplay().isEmpty(), "an age without text");
            }
        }
    } catch (const FormatError&) {
        // A refused answer is the expected outcome for most inputs.
    }
    return 0;
}
