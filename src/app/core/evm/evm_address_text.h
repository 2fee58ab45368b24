#pragma once

#include <QString>
#include <QStringView>

namespace corvane::evm {

/// The EIP-55 form of address text ("0x" and 40 hex digits, surrounding blanks ignored).
/// All-lower and all-upper digits are accepted; mixed case must match its checksum, since
/// a mismatch is most likely a typo and re-casing it would address some other account.
/// Throws InvalidArgumentError("Invalid EVM address") otherwise.
QString checksummedAddress(QStringView text);

} // namespace corvane::evm
