#pragma once

#include <QString>

namespace corvane {

/// The wallet's Tron account: a Base58Check address and its key.
struct TronAccountModel {
    QString address{};        ///< 34 characters starting with "T" (version byte 0x41)
    QString privateKeyHex{};  ///< 64 lower-case hex digits, no prefix (a secret: vault only)

    bool operator==(const TronAccountModel&) const = default;
};

} // namespace corvane
