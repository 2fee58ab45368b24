#pragma once

#include <QString>

namespace corvane {

/// What every screen needs of a chain family regardless of which one it is: whether an
/// address belongs to it, and block-explorer links. Implementations hold no mutable state;
/// no operation throws.
class ChainAdapter {
public:
    virtual ~ChainAdapter() = default;

    /// True when `address` has the form of an address of this chain; malformed text is false.
    virtual bool validateAddress(const QString& address) const = 0;

    /// The explorer page of a transaction: `explorerBaseUrl` trimmed, trailing "/" removed,
    /// then the family's path and `hash` percent-encoded. An empty base gives a link that
    /// starts with the path, so callers test the base first.
    virtual QString buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const = 0;

    /// The explorer page of an address, built like `buildExplorerTxUrl`.
    virtual QString buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const = 0;

protected:
    /// The shared link construction. The value is percent-encoded so outside data (a hash
    /// or address from a node or a paste) cannot add path, query or fragment parts.
    static QString explorerLink(const QString& explorerBaseUrl, const QString& pathSegment, const QString& value);
};

} // namespace corvane
