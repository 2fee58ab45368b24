#include "utils/errors.h"

#include <new>
#include <typeinfo>

namespace corvane {

namespace {

const char* standardKind(const std::exception& error)
{
    if (dynamic_cast<const std::out_of_range*>(&error)) return "RangeError";
    if (dynamic_cast<const std::invalid_argument*>(&error)) return "ArgumentError";
    if (dynamic_cast<const std::domain_error*>(&error)) return "ArgumentError";
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "OutOfMemoryError";
    return "Exception";
}

} // namespace

QString errorTextForm(const std::exception& error)
{
    if (const auto* app = dynamic_cast<const AppError*>(&error)) {
        return QString::fromLatin1(app->kind()) + QStringLiteral(": ") + app->message();
    }
    return QString::fromLatin1(standardKind(error)) + QStringLiteral(": ") + QString::fromUtf8(error.what());
}

QString errorTextForm(std::exception_ptr error)
{
    if (!error) return QStringLiteral("Exception");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorTextForm(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

QString errorKindName(std::exception_ptr error)
{
    if (!error) return QStringLiteral("Exception");
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return QString::fromLatin1(e.kind());
    } catch (const std::exception& e) {
        return QString::fromLatin1(standardKind(e));
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

} // namespace corvane
