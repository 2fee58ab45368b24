#pragma once

#include <QString>

namespace corvane {

/// The wallet's Bitcoin account: one native SegWit address and its key.
struct BtcAccountModel {
    QString address{};        ///< mainnet P2WPKH, "bc1q" and 38 more characters
    QString privateKeyHex{};  ///< 64 lower-case hex digits, no prefix (a secret: vault only)

    bool operator==(const BtcAccountModel&) const = default;
};

} // namespace corvane
