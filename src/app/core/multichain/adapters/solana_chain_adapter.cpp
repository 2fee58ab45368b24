#include "core/multichain/adapters/solana_chain_adapter.h"

#include "core/multichain/base58_codec.h"

namespace corvane {

bool SolanaChainAdapter::validateAddress(const QString& address) const
{
    const std::optional<QByteArray> bytes = Base58Codec::decode(address.trimmed(), Base58Codec::kMaxKeyOrAddressLength);
    return bytes && bytes->size() == 32;
}

QString SolanaChainAdapter::buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/tx/"), hash);
}

QString SolanaChainAdapter::buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/account/"), address);
}

} // namespace corvane
