#pragma once

#include "core/multichain/chain_adapter.h"

namespace corvane {

/// Tron: Base58Check "T" addresses or "41" hex; links "/#/transaction/" and "/#/address/".
class TronChainAdapter : public ChainAdapter {
public:
    bool validateAddress(const QString& address) const override;
    QString buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const override;
    QString buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const override;
};

} // namespace corvane
