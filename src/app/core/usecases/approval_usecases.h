#pragma once

#include "core/repositories/interfaces/approval_repository.h"

#include <memory>

namespace corvane {

// The approval manager's actions. Each holds its repository only; a call keeps the repository
// alive until it ends.

class LoadApprovalsUseCase {
public:
    explicit LoadApprovalsUseCase(std::shared_ptr<ApprovalRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<QList<TokenApprovalModel>> execute();

private:
    std::shared_ptr<ApprovalRepository> m_repository;
};

class RevokeApprovalUseCase {
public:
    explicit RevokeApprovalUseCase(std::shared_ptr<ApprovalRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<EvmBroadcastResult> execute(TokenApprovalModel approval);

private:
    std::shared_ptr<ApprovalRepository> m_repository;
};

} // namespace corvane
