#pragma once

#include "core/multichain/chain_adapter.h"

namespace corvane {

/// EVM networks: "0x" and 40 hex digits (EIP-55 checksum in mixed case); links "/tx/" and "/address/".
class EvmChainAdapter : public ChainAdapter {
public:
    bool validateAddress(const QString& address) const override;
    QString buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const override;
    QString buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const override;
};

} // namespace corvane
