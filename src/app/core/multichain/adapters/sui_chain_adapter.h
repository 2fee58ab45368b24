#pragma once

#include "core/multichain/chain_adapter.h"

namespace corvane {

/// Sui: 64 hex digits after an optional "0x", any letter case; links "/txblock/" and "/address/".
class SuiChainAdapter : public ChainAdapter {
public:
    bool validateAddress(const QString& address) const override;
    QString buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const override;
    QString buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const override;
};

} // namespace corvane
