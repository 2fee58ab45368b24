#include "core/evm/evm_transaction_error_mapper.h"

#include "utils/errors.h"
#include "utils/log_redactor.h"

#include <array>
#include <utility>

namespace corvane {

namespace {

QString textOf(const std::exception& error)
{
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) return appError->message();
    return QString::fromUtf8(error.what());
}

} // namespace

QString EvmTransactionErrorMapper::mapText(const QString& errorText)
{
    static const std::array<std::pair<QLatin1String, QLatin1String>, 14> rows{{
        {QLatin1String("insufficient funds"), QLatin1String("Insufficient funds")},
        {QLatin1String("user denied"), QLatin1String("Transaction was rejected")},
        {QLatin1String("rejected"), QLatin1String("Transaction was rejected")},
        {QLatin1String("replacement transaction underpriced"), QLatin1String("Replacement transaction underpriced")},
        {QLatin1String("max fee per gas less than block base fee"), QLatin1String("Max fee is below current base fee")},
        {QLatin1String("intrinsic gas too low"), QLatin1String("Gas limit too low")},
        {QLatin1String("out of gas"), QLatin1String("Gas limit too low")},
        {QLatin1String("gas"), QLatin1String("Transaction failed due to gas settings")},
        {QLatin1String("nonce"), QLatin1String("Nonce conflict. Please retry")},
        {QLatin1String("wrong network"), QLatin1String("Wrong network selected")},
        {QLatin1String("network"), QLatin1String("Network error. Please switch RPC or retry")},
        {QLatin1String("rpc"), QLatin1String("Network error. Please switch RPC or retry")},
        {QLatin1String("execution reverted"), QLatin1String("Transaction reverted by contract")},
        // Development nodes word a revert as "VM Exception while processing transaction:
        // revert ...". Last, so that no text an earlier row takes changes its message.
        {QLatin1String("vm exception while processing transaction: revert"), QLatin1String("Transaction reverted by contract")},
    }};
    const QString lower = errorText.toLower();
    for (const auto& [phrase, message] : rows) {
        if (lower.contains(phrase)) return message;
    }
    return QStringLiteral("Transaction failed: ") + LogRedactor::sanitize(errorText);
}

QString EvmTransactionErrorMapper::map(const std::exception& error) { return mapText(textOf(error)); }

QString EvmTransactionErrorMapper::map(std::exception_ptr error)
{
    if (!error) return mapText(QString());
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return map(caught);
    } catch (...) {
        return mapText(QStringLiteral("Unknown error"));
    }
}

} // namespace corvane
