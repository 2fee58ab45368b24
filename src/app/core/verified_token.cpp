#include "core/verified_token.h"

#include "core/token_discovery_service.h"

#include <QHash>

namespace corvane {

namespace {

/// The curated rows of the built-in popular table by chain: lower-case address → symbol.
const QHash<qint64, QHash<QString, QString>>& curatedRows()
{
    static const QHash<qint64, QHash<QString, QString>> rows = [] {
        QHash<qint64, QHash<QString, QString>> byChain;
        try {
            const auto lists = TokenDiscoveryService::loadBuiltInLists();
            for (const auto& [chainId, tokens] : lists.first)
                for (const DiscoveredTokenModel& token : tokens)
                    byChain[chainId].insert(token.address.toLower(), token.symbol.toUpper());
        } catch (...) {
            // An unreadable table verifies nothing beyond native coins.
        }
        return byChain;
    }();
    return rows;
}

} // namespace

bool isVerifiedToken(const TokenModel& token, qint64 chainId)
{
    if (token.isNative) return true;
    const auto chain = curatedRows().constFind(chainId);
    if (chain == curatedRows().constEnd()) return false;
    const auto row = chain->constFind(token.address.trimmed().toLower());
    return row != chain->constEnd() && *row == token.symbol.toUpper();
}

} // namespace corvane
