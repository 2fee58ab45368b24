#pragma once

#include "core/multichain/private_chain_adapter.h"

namespace corvane {

/// Monero main-network addresses: "4" or "8" and 94 to 105 more Base58 characters that
/// decode. No Monero network carries an explorer, so its links are never shown; they use
/// "/tx/" and "/address/".
class MoneroChainAdapter : public PrivateChainAdapter {
public:
    bool validateAddress(const QString& address) const override;
    QString buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const override;
    QString buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const override;

    /// The check behind `validateAddress`.
    bool validateStealthAddress(const QString& address) const;
};

} // namespace corvane
