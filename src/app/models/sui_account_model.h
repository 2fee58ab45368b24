#pragma once

#include <QString>

namespace corvane {

/// A Sui account of an Ed25519 key.
struct SuiAccountModel {
    QString address{};           ///< "0x" and 64 lower-case hex digits
    QString privateKeyBase64{};  ///< standard padded Base64 of the 32-byte seed, 44 characters (a secret)

    bool operator==(const SuiAccountModel&) const = default;
};

} // namespace corvane
