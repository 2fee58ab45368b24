#include "core/multichain/adapters/evm_chain_adapter.h"

#include "core/validation/address_validation.h"

namespace corvane {

bool EvmChainAdapter::validateAddress(const QString& address) const
{
    return AddressValidation::isValidEvmAddress(address);
}

QString EvmChainAdapter::buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/tx/"), hash);
}

QString EvmChainAdapter::buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/address/"), address);
}

} // namespace corvane
