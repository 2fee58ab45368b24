#pragma once

namespace corvane {

/// While sealed, every read of a secret by any vault object in the process (its `load…`,
/// `readSecret`, the backup export) throws StateError("Wallet is locked"), also a read that
/// was already queued or waiting for the store: the one gate that the application lock
/// closes for every signer. Writes and deletes still work. UI event loop only.
void setVaultSealed(bool sealed);
bool isVaultSealed();

} // namespace corvane
