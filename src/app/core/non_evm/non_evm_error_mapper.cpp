#include "core/non_evm/non_evm_error_mapper.h"

#include "utils/errors.h"

namespace corvane {

QString NonEvmErrorMapper::map(std::exception_ptr error, const QString& chainName, const QString& operation)
{
    return mapText(errorTextForm(error), chainName, operation);
}

QString NonEvmErrorMapper::map(const std::exception& error, const QString& chainName, const QString& operation)
{
    return mapText(errorTextForm(error), chainName, operation);
}

QString NonEvmErrorMapper::mapText(const QString& errorText, const QString& chainName, const QString& operation)
{
    // Plain substring tests in a fixed order: the clients' error texts are not structured.
    const QString text = errorText.toLower();
    const QString& c = chainName;
    const QString& o = operation;
    if (text.contains(QLatin1String("timeout"))) return c + QLatin1Char(' ') + o + QStringLiteral(" timed out. Please retry.");
    if (text.contains(QLatin1String("429")) || text.contains(QLatin1String("rate")))
        return c + QStringLiteral(" RPC rate-limited. Switching endpoint may help.");
    if (text.contains(QLatin1String("network")) || text.contains(QLatin1String("socket")))
        return c + QStringLiteral(" network error during ") + o + QLatin1Char('.');
    if (text.contains(QLatin1String("insufficient")) || text.contains(QLatin1String("balance")))
        return QStringLiteral("Insufficient balance for ") + o + QLatin1Char('.');
    if (text.contains(QLatin1String("invalid")))
        return QStringLiteral("Invalid data for ") + o + QStringLiteral(" on ") + c + QLatin1Char('.');
    return c + QStringLiteral(" request failed during ") + o + QLatin1Char('.');
}

void NonEvmErrorMapper::throwMapped(std::exception_ptr error, const QString& chainName, const QString& operation)
{
    const QString message = map(error, chainName, operation);
    bool timedOut = false;
    bool unanswered = false;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        timedOut = true;
    } catch (const SocketException&) {
        unanswered = true;
    } catch (...) {
    }
    if (timedOut) throw TimeoutException(message);
    if (unanswered) throw SocketException(message);
    throw AppError(message);
}

} // namespace corvane
