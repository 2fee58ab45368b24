#include "core/multichain/adapters/monero_chain_adapter.h"

#include "core/multichain/base58_codec.h"

#include <QRegularExpression>

namespace corvane {

bool MoneroChainAdapter::validateAddress(const QString& address) const
{
    return validateStealthAddress(address);
}

QString MoneroChainAdapter::buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/tx/"), hash);
}

QString MoneroChainAdapter::buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/address/"), address);
}

bool MoneroChainAdapter::validateStealthAddress(const QString& address) const
{
    static const QRegularExpression mainnetAddressPattern(QStringLiteral("^[48][1-9A-HJ-NP-Za-km-z]{94,105}$"));
    const QString text = address.trimmed();
    if (!mainnetAddressPattern.match(text).hasMatch()) return false;
    const std::optional<QByteArray> bytes = Base58Codec::decode(text, Base58Codec::kMaxKeyOrAddressLength);
    return bytes && !bytes->isEmpty();
}

} // namespace corvane
