#pragma once

#include "models/chain_model.h"
#include "utils/dapp_json.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace corvane {

/// A network a dApp asks to add ("wallet_addEthereumChain"), as both the browser and the
/// WalletConnect service read it. Texts are as given, trimmed; a name or symbol holding an
/// invisible or direction-changing character is refused, so they are safe to store and show.
struct AddChainProposal {
    qint64 chainId = 0;
    QString name;
    QString displayName;  ///< the name as prompts show it
    QString symbol;  ///< upper case
    QStringList rpcUrls;
    QStringList explorerUrls;
    QString rpcHost;       ///< host (and port) of the first RPC address, for the prompt
    QString explorerHost;  ///< host of the first explorer address; empty without one
    /// Set when the name or symbol is that of a built-in network with another id: a page that
    /// names its own node "Ethereum" with symbol ETH would otherwise look like mainnet.
    std::optional<QString> imitationWarning;

    /// The prompt's details, one per line: the RPC host, the explorer, and the warning.
    QString promptDetails() const;
};

/// Why a proposal was refused; the message is the page's -32602 error text. A chain id that
/// is no positive integer within 2^53-1 says so in `badChainId` (the message is then "Invalid
/// chain payload"), so a caller with its own wording for it can use that.
class AddChainRefusal : public AppError {
public:
    explicit AddChainRefusal(const QString& message, bool badChainId = false) : AppError(message), m_badChainId(badChainId) {}
    bool badChainId() const { return m_badChainId; }

private:
    bool m_badChainId = false;
};

/// The one reading of an add-network request. Refuses (AddChainRefusal) with:
/// "Invalid chain payload" (missing chain id, name, symbol or RPC address, a first RPC address
/// that `isAllowedChainUrl` refuses, a name over 64
/// or a symbol over 16 characters, a chain id outside 1…2^53-1), "Invalid RPC URL", "Invalid
/// explorer URL" (more than 10 addresses, one longer than 2048 characters, or one that
/// `isAllowedChainUrl` refuses). `builtIns` are the wallet's built-in networks, for the
/// imitation warning. Does not contact the RPC: `EvmRpcValidator` proves the chain id after
/// the user approved.
AddChainProposal readAddChainProposal(const DappJson& object, const QList<ChainModel>& builtIns);

/// Whether a dApp may give `url` as an RPC or explorer address: https with a host, or http
/// only on a loopback host (a local development node); never a private, link-local,
/// unspecified or multicast address, written as IPv4, IPv6 or IPv4-mapped IPv6.
bool isAllowedChainUrl(const QString& url);

/// Resolves a host name to its addresses (blocking; it runs on a worker thread).
using HostLookup = std::function<QList<QHostAddress>(QString host)>;
/// Replaces the system resolver that `refuseNonPublicRpcHosts` uses; an empty one restores it.
void setHostLookupForTesting(HostLookup lookup);

/// The host-name half of `isAllowedChainUrl`, for a proposal already read: an RPC address
/// whose name resolves to a private, link-local, carrier-NAT, unspecified or multicast address
/// is judged as that address: the proposal is refused as with a literal one (AddChainRefusal
/// "Invalid chain payload" for the first RPC address, "Invalid RPC URL" for a later one). Loopback names and literal addresses were judged already, and a name that does
/// not resolve is kept (the chain id probe fails it). What a name resolves to can change
/// before the probe connects; this stops the plain case of a page naming an intranet host.
QCoro::Task<AddChainProposal> refuseNonPublicRpcHosts(AddChainProposal proposal);

} // namespace corvane
