/*
 * Turns any exception into a code and message for a web page by rethrowing it and sorting it by
 * type.
 */
#include "features/browser/bridge_rpc_exception.h"

namespace corvane {

BridgeRpcException mapBridgeError(std::exception_ptr failure)
{
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const BridgeRpcException& error) {
        // Must precede the AppError handler: as a subclass it would be caught there and lose its
        // code.
        return error;
    } catch (const AppError& error) {
        text = error.message();
    } catch (const std::exception& error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    if (text.contains(QStringLiteral("user rejected"), Qt::CaseInsensitive))
        return BridgeRpcException(4001, QStringLiteral("User rejected request"));
    return BridgeRpcException(-32000, text);
}

} // namespace corvane
