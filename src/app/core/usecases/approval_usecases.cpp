#include "core/usecases/approval_usecases.h"

namespace corvane {

QCoro::Task<QList<TokenApprovalModel>> LoadApprovalsUseCase::execute()
{
    const auto repository = m_repository;
    co_return co_await repository->loadApprovals();
}

QCoro::Task<EvmBroadcastResult> RevokeApprovalUseCase::execute(TokenApprovalModel approval)
{
    const auto repository = m_repository;
    co_return co_await repository->revokeApproval(std::move(approval));
}

} // namespace corvane
