#pragma once

#include "core/multichain/chain_adapter.h"
#include "core/validation/address_validation.h"
#include "models/chain_model.h"

namespace corvane {

/// Bitcoin for one network: addresses must belong to it; links "/tx/" and "/address/".
class BitcoinChainAdapter : public ChainAdapter {
public:
    explicit BitcoinChainAdapter(BitcoinNetwork network = BitcoinNetwork::mainnet) : m_network(network) {}

    bool validateAddress(const QString& address) const override;
    QString buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const override;
    QString buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const override;

    BitcoinNetwork network() const { return m_network; }

    /// An adapter for the network `networkForChainModel` gives for `chain`.
    static BitcoinChainAdapter forChainModel(const ChainModel& chain);

    /// Test network when the chain's name, primary RPC URL and further RPC URLs, joined by
    /// blanks and lower-cased, contain "testnet", "signet", "regtest" or "tb1"; otherwise
    /// the main network.
    static BitcoinNetwork networkForChainModel(const ChainModel& chain);

private:
    BitcoinNetwork m_network;
};

} // namespace corvane
