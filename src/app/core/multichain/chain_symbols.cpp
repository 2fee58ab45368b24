#include "core/multichain/chain_symbols.h"

#include "core/chains.h"
#include "core/multichain/chain_adapter_registry.h"

#include <QHash>

namespace corvane {

namespace {

/// The built-in table's symbols by chain id, made once: the feed asks for every record on
/// every rebuild.
const QHash<qint64, QString>& builtInSymbols()
{
    static const QHash<qint64, QString> symbols = [] {
        QHash<qint64, QString> map;
        for (const ChainModel& chain : Chains::builtIn()) {
            if (!map.contains(chain.chainId)) map.insert(chain.chainId, chain.symbol.toUpper());
        }
        return map;
    }();
    return symbols;
}

} // namespace

QString chainSymbolForChainId(qint64 chainId)
{
    switch (ChainAdapterRegistry::resolveFamilyByChainId(chainId)) {
    case ChainFamily::solana: return QStringLiteral("SOL");
    case ChainFamily::bitcoin: return QStringLiteral("BTC");
    case ChainFamily::tron: return QStringLiteral("TRX");
    case ChainFamily::sui: return QStringLiteral("SUI");
    case ChainFamily::monero: return QStringLiteral("XMR");
    case ChainFamily::evm: break;
    }
    const auto it = builtInSymbols().constFind(chainId);
    return it == builtInSymbols().cend() ? QStringLiteral("EVM") : *it;
}

int feeDecimalsForChainFamily(ChainFamily family)
{
    switch (family) {
    case ChainFamily::bitcoin: return 8;
    case ChainFamily::solana:
    case ChainFamily::sui: return 9;
    case ChainFamily::tron: return 6;
    case ChainFamily::monero: return 12;
    case ChainFamily::evm: break;
    }
    return 18;
}

} // namespace corvane
