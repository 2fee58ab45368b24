#pragma once

#include "core/tron/tron_rpc_service.h"
#include "models/tron_resource_model.h"
#include "models/tron_token_balance_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace corvane {

/// TRX and TRC-20 balances and account resources of a Tron account. Request failures reach
/// the caller as the client's mapped failures; a token whose metadata cannot be read keeps
/// fallback symbol, no name and 6 decimals. The service must outlive its operations.
class TronTokenService {
public:
    explicit TronTokenService(TronRpcService rpc);

    /// The TRX balance (display only: approximate).
    QCoro::Task<double> loadTrxBalance(QString address);
    /// The TRC-20 rows, larger raw balances first; one metadata request per token, in turn.
    QCoro::Task<QList<TronTokenBalanceModel>> loadTrc20Balances(QString address);
    /// Free bandwidth and energy.
    QCoro::Task<TronResourceModel> loadResources(QString address);

    /// `raw` (decimal integer text; 0 when it is not one) in whole units with `decimals`,
    /// trailing fraction zeros dropped.
    static QString formatRaw(const QString& raw, int decimals);
    /// "TKN-" and the last 4 characters in upper case, or "TRC20" for 6 characters or fewer.
    static QString fallbackSymbol(const QString& contract);

private:
    TronRpcService m_rpc;
};

} // namespace corvane
