#pragma once

#include "core/multichain/chain_adapter.h"

namespace corvane {

/// Solana: Base58 of a 32-byte key; links "/tx/" and "/account/".
class SolanaChainAdapter : public ChainAdapter {
public:
    bool validateAddress(const QString& address) const override;
    QString buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const override;
    QString buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const override;
};

} // namespace corvane
