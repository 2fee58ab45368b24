#include "utils/user_facing_error.h"

#include "utils/errors.h"

#include <QStringList>

namespace corvane {

namespace {

enum class ErrorKind { other, format, invalidArgument };

bool containsAny(const QString& text, std::initializer_list<const char*> needles)
{
    for (const char* n : needles) {
        if (text.contains(QLatin1String(n))) return true;
    }
    return false;
}

QString contextDefault(UserFacingContext context)
{
    switch (context) {
    case UserFacingContext::send: return QStringLiteral("Transaction could not be sent. Please try again.");
    case UserFacingContext::import_: return QStringLiteral("Import failed. Please check your credentials and try again.");
    case UserFacingContext::export_: return QStringLiteral("Export failed. Please try again.");
    case UserFacingContext::preview: return QStringLiteral("Could not load transaction preview. Please try again.");
    case UserFacingContext::revoke: return QStringLiteral("Revoke failed. Please try again.");
    case UserFacingContext::wallet: return QStringLiteral("Wallet operation failed. Please try again.");
    case UserFacingContext::generic: break;
    }
    return QStringLiteral("Something went wrong. Please try again.");
}

QString map(const QString& textForm, ErrorKind kind, UserFacingContext context)
{
    const QString t = textForm.toLower();
    const bool send = context == UserFacingContext::send;
    if (containsAny(t, {"user rejected", "user denied", "request rejected", "denied transaction", "rejected by user"})) {
        return QStringLiteral("Request cancelled. No transaction was sent.");
    }
    if (t.contains(QLatin1String("insufficient funds"))) {
        return send ? QStringLiteral("Insufficient balance to cover the amount and network fee.")
                    : QStringLiteral("Insufficient balance to complete this action.");
    }
    if (t.contains(QLatin1String("transfer amount exceeds balance"))) {
        return QStringLiteral("Token balance is too low for this transaction.");
    }
    if (t.contains(QLatin1String("slippage")) && containsAny(t, {"exceed", "tolerance", "too high"})) {
        return QStringLiteral("Swap failed because price moved beyond your slippage tolerance.");
    }
    if (t.contains(QLatin1String("execution reverted"))) {
        return send ? QStringLiteral("Transaction would revert on-chain. Check the destination and amount.")
                    : QStringLiteral("Transaction would revert on-chain.");
    }
    if (containsAny(t, {"rpc error", "failed host lookup", "socketexception", "connection reset",
                        "temporarily unavailable", "service unavailable", "timed out", "timeout"})) {
        return send ? QStringLiteral("Transaction request failed because the network is congested. Please retry.")
                    : QStringLiteral("Network request failed. Please try again.");
    }
    if (kind == ErrorKind::format) return QStringLiteral("Invalid format. Please check your input and try again.");
    if (kind == ErrorKind::invalidArgument) return QStringLiteral("Invalid input. Please check the values and try again.");
    return contextDefault(context);
}

ErrorKind kindOf(const std::exception& error)
{
    if (dynamic_cast<const FormatError*>(&error)) return ErrorKind::format;
    if (dynamic_cast<const InvalidArgumentError*>(&error)) return ErrorKind::invalidArgument;
    if (dynamic_cast<const std::invalid_argument*>(&error)) return ErrorKind::invalidArgument;
    if (dynamic_cast<const std::out_of_range*>(&error)) return ErrorKind::invalidArgument;
    return ErrorKind::other;
}

} // namespace

QString toString(UserFacingContext context)
{
    static const QStringList names = {QStringLiteral("send"), QStringLiteral("import_"), QStringLiteral("export_"),
                                      QStringLiteral("preview"), QStringLiteral("revoke"), QStringLiteral("wallet"),
                                      QStringLiteral("generic")};
    return QStringLiteral("UserFacingContext.") + names.value(static_cast<int>(context));
}

QString UserFacingError::from(const std::exception& error, UserFacingContext context)
{
    return map(errorTextForm(error), kindOf(error), context);
}

QString UserFacingError::from(std::exception_ptr error, UserFacingContext context)
{
    if (!error) return contextDefault(context);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return from(e, context);
    } catch (...) {
        return contextDefault(context);
    }
}

QString UserFacingError::fromText(const QString& errorText, UserFacingContext context)
{
    return map(errorText, ErrorKind::other, context);
}

} // namespace corvane
