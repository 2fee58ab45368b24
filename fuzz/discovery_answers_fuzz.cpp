// Answers of the discovery and NFT services: DexScreener searches, the launchpad feeds,
// Moralis, Reservoir and Helius NFT lists and metadata documents. None may throw, and each
// result keeps to its bounds.
#include "core/config/api_key_repository.h"
#include "core/nft_service.h"
#include "core/token_discovery_service.h"
#include "support/fuzz_support.h"

#include <memory>

using namespace corvane;

namespace {

const QString kOwner = QStringLiteral("0x1111111111111111111111111111111111111111");

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    SecureStore::install(std::make_shared<fuzz::MemorySecureStore>());
    fuzz::await(ApiKeyRepository::saveMoralisApiKey(QStringLiteral("k")));
    return 0;
}

// First byte: which reader. The rest: answer bodies separated by NUL bytes, handed out in
// the order the requests are made (the last one again when they run out).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) return 0;
    const QList<QByteArray> bodies = fuzz::bytes(data + 1, size - 1).split('\0');
    auto next = std::make_shared<qsizetype>(0);
    auto client = std::make_shared<fuzz::ScriptedHttpClient>([bodies, next](const HttpRequest&) {
        HttpResponse response;
        response.status = 200;
        response.body = bodies.at(std::min(*next, bodies.size() - 1));
        ++*next;
        return response;
    });
    // An empty table: the fuzz build carries no resources, and the merge is not under test.
    TokenDiscoveryService discovery(client.get(), std::nullopt,
                                    std::make_shared<const TokenDiscoveryService::PopularTable>());
    NftService nfts(client.get());
    NftService::clearCache();

    switch (data[0] % 6) {
    case 0:
    case 1: {
        const ChainFamily family = data[0] % 2 ? ChainFamily::solana : ChainFamily::evm;
        const qint64 chain = family == ChainFamily::solana ? PseudoChainId::solana : 1;
        const auto found = fuzz::await(discovery.searchMarketTokens(family, chain, QStringLiteral("a")));
        fuzz::check(found.size() <= TokenDiscoveryService::kMaxSearchResults, "more results than the cap");
        for (const auto& token : found) fuzz::check(!token.address.isEmpty(), "a token without an address");
        break;
    }
    case 2: {
        const auto coins = fuzz::await(discovery.getTrendingPumpFunTokens());
        fuzz::check(coins.size() <= TokenDiscoveryService::kMaxLaunchpadResults, "more coins than the cap");
        break;
    }
    case 3: fuzz::await(nfts.getNfts(kOwner, 1)); break;
    case 4: fuzz::await(nfts.getNfts(kOwner, NftService::kSolanaChainId)); break;
    default: fuzz::await(nfts.getMetadata(QStringLiteral("ipfs://QmMeta"))); break;
    }
    return 0;
}
