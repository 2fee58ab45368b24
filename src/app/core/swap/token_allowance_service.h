#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

/// The swap screen's quick guess whether selling an asset needs a token approval first. It
/// reads no chain state; the allowance itself is checked right before execution.
class TokenAllowanceService {
public:
    /// False for an amount of zero or less and for the native coins ETH, BNB, MATIC and POL
    /// (blanks and letter case ignored); true otherwise.
    QCoro::Task<bool> isApprovalRequired(QString symbol, double amount) const;
};

} // namespace corvane
