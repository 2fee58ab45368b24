#pragma once

#include "core/rpc_service.h"
#include "models/token_approval_model.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace corvane {

/// The token allowances the current address has granted.
class ApprovalRepository {
public:
    virtual ~ApprovalRepository() = default;

    /// Loads the allowances again and gives the list just loaded; a failed load reaches the caller.
    virtual QCoro::Task<QList<TokenApprovalModel>> loadApprovals() = 0;
    /// Sets the spender's allowance to 0; the broadcast result of that approve transaction.
    virtual QCoro::Task<EvmBroadcastResult> revokeApproval(TokenApprovalModel approval) = 0;
};

} // namespace corvane
