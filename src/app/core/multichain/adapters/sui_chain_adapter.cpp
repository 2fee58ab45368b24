#include "core/multichain/adapters/sui_chain_adapter.h"

#include <QRegularExpression>

namespace corvane {

bool SuiChainAdapter::validateAddress(const QString& address) const
{
    static const QRegularExpression hex64(QStringLiteral("^[a-f0-9]{64}$"));
    QString text = address.trimmed().toLower();
    if (text.isEmpty()) return false;
    if (text.startsWith(QLatin1String("0x"))) text.remove(0, 2);
    return text.size() == 64 && hex64.match(text).hasMatch();
}

QString SuiChainAdapter::buildExplorerTxUrl(const QString& explorerBaseUrl, const QString& hash) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/txblock/"), hash);
}

QString SuiChainAdapter::buildExplorerAddressUrl(const QString& address, const QString& explorerBaseUrl) const
{
    return explorerLink(explorerBaseUrl, QStringLiteral("/address/"), address);
}

} // namespace corvane
