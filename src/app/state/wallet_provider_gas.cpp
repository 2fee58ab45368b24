// Gas suggestions and their cache.
#include "state/wallet_provider.h"

namespace corvane {

QCoro::Task<void> WalletProvider::refreshGasSuggestions()
{
    co_return;
}

QString WalletProvider::networkCongestionLabel() const
{
    return QStringLiteral("Unknown");
}

QCoro::Task<void> WalletProvider::restoreCachedGasSuggestion()
{
    co_return;
}

} // namespace corvane
