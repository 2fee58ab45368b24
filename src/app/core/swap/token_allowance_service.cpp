#include "core/swap/token_allowance_service.h"

#include <QSet>

namespace corvane {

QCoro::Task<bool> TokenAllowanceService::isApprovalRequired(QString symbol, double amount) const
{
    // Also false for NaN: no amount, nothing to approve.
    if (!(amount > 0)) co_return false;
    static const QSet<QString> native = {QStringLiteral("ETH"), QStringLiteral("BNB"), QStringLiteral("MATIC"),
                                         QStringLiteral("POL")};
    co_return !native.contains(symbol.trimmed().toUpper());
}

} // namespace corvane
