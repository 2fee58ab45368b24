#include "core/multichain/adapters/tron_chain_adapter.h"

#include "core/validation/address_validation.h"

namespace corvane {

bool TronChainAdapter::validateAddress(const QString& address) const
{
    return AddressValidation::isValidTronAddress(address);
}

QString TronChainAdapter::buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/#/transaction/"), hash);
}

QString TronChainAdapter::buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/#/address/"), address);
}

} // namespace corvane
