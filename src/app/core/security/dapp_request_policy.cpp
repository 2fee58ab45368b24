/*
 * Returns a refusal for the exact, case-sensitive name eth_sign, otherwise none.
 */
#include "core/security/dapp_request_policy.h"

namespace corvane {

std::optional<QString> DappRequestPolicy::refusal(const QString& method)
{
    if (method == QLatin1String("eth_sign")) return ethSignRefusal;
    return std::nullopt;
}

} // namespace corvane
