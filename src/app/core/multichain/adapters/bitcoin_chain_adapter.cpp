#include "core/multichain/adapters/bitcoin_chain_adapter.h"

namespace corvane {

bool BitcoinChainAdapter::validateAddress(const QString& address) const
{
    return AddressValidation::isValidBitcoinAddress(address, m_network);
}

QString BitcoinChainAdapter::buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/tx/"), hash);
}

QString BitcoinChainAdapter::buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/address/"), address);
}

BitcoinChainAdapter BitcoinChainAdapter::forChainModel(const ChainModel& chain)
{
    return BitcoinChainAdapter(networkForChainModel(chain));
}

BitcoinNetwork BitcoinChainAdapter::networkForChainModel(const ChainModel& chain)
{
    const QString joined = (QStringList{chain.name, chain.rpcUrl} + chain.rpcUrls).join(QLatin1Char(0x20)).toLower();
    for (const char* marker : {"testnet", "signet", "regtest", "tb1"}) {
        if (joined.contains(QLatin1String(marker))) return BitcoinNetwork::testnet;
    }
    return BitcoinNetwork::mainnet;
}

} // namespace corvane
