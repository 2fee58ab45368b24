// Sends, previews and signing through the orchestrator.
#include "state/wallet_provider.h"

#include "utils/errors.h"

namespace corvane {

QCoro::Task<QString> WalletProvider::revokeTokenApproval(TokenApprovalModel)
{
    throw AppError(QStringLiteral("Wallet is locked"));
    co_return QString();
}

} // namespace corvane
