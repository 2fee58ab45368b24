#pragma once

#include "utils/errors.h"

namespace corvane {

/// A transaction the node refused (a revert, "insufficient funds"): `message()` is the user's
/// text, `nodeMessage()` the node's own, kept so a revert reason can be shown.
class TransactionRejectedError : public AppError {
public:
    TransactionRejectedError(QString message, QString nodeMessage)
        : AppError(std::move(message)), m_nodeMessage(std::move(nodeMessage))
    {
    }
    const QString& nodeMessage() const noexcept { return m_nodeMessage; }

private:
    QString m_nodeMessage;
};

} // namespace corvane
