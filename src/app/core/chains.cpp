#include "core/chains.h"

#include <QHash>

namespace corvane {

namespace {

ChainModel row(qint64 chainId, const char* name, const char* symbol, const char* coingeckoId,
               bool supportsEip1559, const char* rpcUrl, QStringList rpcUrls, const char* explorerUrl)
{
    ChainModel chain;
    chain.chainId = chainId;
    chain.name = QString::fromUtf8(name);
    chain.rpcUrl = QString::fromUtf8(rpcUrl);
    chain.rpcUrls = std::move(rpcUrls);
    chain.symbol = QString::fromUtf8(symbol);
    chain.explorerUrl = QString::fromUtf8(explorerUrl);
    chain.coingeckoId = QString::fromUtf8(coingeckoId);
    chain.supportsEip1559 = supportsEip1559;
    chain.isCustom = false;
    chain.chainFamily = ChainFamily::evm;
    return chain;
}

// Public endpoints that need no API key, each from a different operator where one exists,
// so one provider's outage never takes a chain down.
QList<ChainModel> buildTable()
{
    return {
        row(1, "Ethereum", "ETH", "ethereum", true, "https://ethereum-rpc.publicnode.com",
            {"https://eth.llamarpc.com", "https://eth.drpc.org", "https://1rpc.io/eth"},
            "https://etherscan.io"),
        row(56, "BNB Smart Chain", "BNB", "binancecoin", false, "https://bsc-dataseed.bnbchain.org",
            {"https://bsc-rpc.publicnode.com", "https://bsc-dataseed1.defibit.io", "https://bsc.drpc.org"},
            "https://bscscan.com"),
        row(137, "Polygon", "POL", "matic-network", true, "https://polygon-rpc.com",
            {"https://polygon-bor-rpc.publicnode.com", "https://polygon.drpc.org", "https://1rpc.io/matic"},
            "https://polygonscan.com"),
        row(42161, "Arbitrum One", "ETH", "ethereum", true, "https://arb1.arbitrum.io/rpc",
            {"https://arbitrum-one-rpc.publicnode.com", "https://arbitrum.drpc.org"},
            "https://arbiscan.io"),
        row(10, "Optimism", "ETH", "ethereum", true, "https://mainnet.optimism.io",
            {"https://optimism-rpc.publicnode.com", "https://optimism.drpc.org"},
            "https://optimistic.etherscan.io"),
        row(8453, "Base", "ETH", "ethereum", true, "https://mainnet.base.org",
            {"https://base-rpc.publicnode.com", "https://base.drpc.org", "https://base.llamarpc.com"},
            "https://basescan.org"),
        row(43114, "Avalanche", "AVAX", "avalanche-2", true, "https://api.avax.network/ext/bc/C/rpc",
            {"https://avalanche-c-chain-rpc.publicnode.com", "https://avalanche.drpc.org",
             "https://1rpc.io/avax/c"},
            "https://snowtrace.io"),
        row(250, "Fantom", "FTM", "fantom", false, "https://rpcapi.fantom.network",
            {"https://fantom-rpc.publicnode.com", "https://fantom.drpc.org", "https://rpc.ftm.tools"},
            "https://ftmscan.com"),
        row(59144, "Linea", "ETH", "ethereum", true, "https://rpc.linea.build",
            {"https://linea-rpc.publicnode.com", "https://linea.drpc.org", "https://1rpc.io/linea"},
            "https://lineascan.build"),
        row(324, "zkSync Era", "ETH", "ethereum", true, "https://mainnet.era.zksync.io",
            {"https://zksync.drpc.org", "https://1rpc.io/zksync2-era"},
            "https://explorer.zksync.io"),
        row(534352, "Scroll", "ETH", "ethereum", true, "https://rpc.scroll.io",
            {"https://scroll-rpc.publicnode.com", "https://scroll.drpc.org", "https://1rpc.io/scroll"},
            "https://scrollscan.com"),
        row(81457, "Blast", "ETH", "ethereum", true, "https://rpc.blast.io",
            {"https://blast-rpc.publicnode.com", "https://blast.drpc.org",
             "https://blastl2-mainnet.public.blastapi.io"},
            "https://blastscan.io"),
        row(5000, "Mantle", "MNT", "mantle", false, "https://rpc.mantle.xyz",
            {"https://mantle-rpc.publicnode.com", "https://mantle.drpc.org", "https://1rpc.io/mantle"},
            "https://explorer.mantle.xyz"),
        row(42220, "Celo", "CELO", "celo", true, "https://forno.celo.org",
            {"https://celo-rpc.publicnode.com", "https://celo.drpc.org", "https://1rpc.io/celo"},
            "https://celoscan.io"),
        row(100, "Gnosis", "xDAI", "xdai", true, "https://rpc.gnosischain.com",
            {"https://gnosis-rpc.publicnode.com", "https://gnosis.drpc.org", "https://1rpc.io/gnosis"},
            "https://gnosisscan.io"),
        row(25, "Cronos", "CRO", "crypto-com-chain", false, "https://evm.cronos.org",
            {"https://cronos-evm-rpc.publicnode.com", "https://cronos.drpc.org", "https://1rpc.io/cro"},
            "https://explorer.cronos.org"),
        row(146, "Sonic", "S", "sonic-3", true, "https://rpc.soniclabs.com",
            {"https://sonic-rpc.publicnode.com", "https://sonic.drpc.org"},
            "https://sonicscan.org"),
        row(34443, "Mode", "ETH", "ethereum", true, "https://mainnet.mode.network",
            {"https://mode.drpc.org", "https://1rpc.io/mode"},
            "https://explorer.mode.network"),
        row(204, "opBNB", "BNB", "binancecoin", true, "https://opbnb-mainnet-rpc.bnbchain.org",
            {"https://opbnb-rpc.publicnode.com", "https://opbnb.drpc.org"},
            "https://opbnb.bscscan.com"),
        row(1088, "Metis", "METIS", "metis-token", false, "https://andromeda.metis.io/?owner=1088",
            {"https://metis.drpc.org", "https://metis-mainnet.public.blastapi.io"},
            "https://andromeda-explorer.metis.io"),
        row(2222, "Kava", "KAVA", "kava", true, "https://evm.kava.io",
            {"https://kava-evm-rpc.publicnode.com", "https://kava.drpc.org"},
            "https://kavascan.com"),
        row(1284, "Moonbeam", "GLMR", "moonbeam", true, "https://rpc.api.moonbeam.network",
            {"https://moonbeam-rpc.publicnode.com", "https://moonbeam.drpc.org"},
            "https://moonscan.io"),
        row(1313161554, "Aurora", "ETH", "ethereum", false, "https://mainnet.aurora.dev",
            {"https://aurora.drpc.org"},
            "https://explorer.aurora.dev"),
        row(1101, "Polygon zkEVM", "ETH", "ethereum", true, "https://zkevm-rpc.com",
            {"https://polygon-zkevm.drpc.org", "https://1rpc.io/polygon/zkevm",
             "https://polygon-zkevm-mainnet.public.blastapi.io"},
            "https://zkevm.polygonscan.com"),
        row(169, "Manta Pacific", "ETH", "ethereum", true, "https://pacific-rpc.manta.network/http",
            {"https://manta-pacific.drpc.org", "https://1rpc.io/manta"},
            "https://pacific-explorer.manta.network"),
    };
}

ChainModel markedCustom(const ChainModel& chain)
{
    return chain.copyWith({.isCustom = true});
}

} // namespace

const QList<ChainModel>& Chains::builtIn()
{
    static const QList<ChainModel> table = buildTable();
    return table;
}

QList<ChainModel> Chains::withCustom(const QList<ChainModel>& customNetworks)
{
    QList<ChainModel> merged = builtIn();
    QHash<qint64, qsizetype> positions;
    for (qsizetype i = 0; i < merged.size(); ++i) positions.insert(merged[i].chainId, i);

    for (const ChainModel& custom : customNetworks) {
        const auto found = positions.constFind(custom.chainId);
        if (found != positions.constEnd()) {
            merged[*found] = markedCustom(custom);
        } else {
            positions.insert(custom.chainId, merged.size());
            merged.append(markedCustom(custom));
        }
    }
    return merged;
}

std::optional<ChainModel> Chains::tryByChainId(qint64 chainId, const QList<ChainModel>& customNetworks)
{
    // In the merged list the last custom network with this id holds the id's one position.
    for (auto it = customNetworks.crbegin(); it != customNetworks.crend(); ++it) {
        if (it->chainId == chainId) return markedCustom(*it);
    }
    for (const ChainModel& chain : builtIn()) {
        if (chain.chainId == chainId) return chain;
    }
    return std::nullopt;
}

} // namespace corvane
