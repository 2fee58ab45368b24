#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// Methods a dApp may ask for that the wallet refuses outright, on every channel, before any
/// sheet is shown.
class DappRequestPolicy {
public:
    static inline const QString ethSignRefusal =
        QStringLiteral("eth_sign is disabled: it can authorize any transaction. Use personal_sign.");

    /// The refusal text for `method`, or none when the method may be asked. "eth_sign" signs a
    /// bare 32-byte hash, which can be a transaction's: no screen could show what it authorizes.
    static std::optional<QString> refusal(const QString& method);
};

} // namespace corvane
