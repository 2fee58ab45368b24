#pragma once

namespace corvane {

/// Whether the application lock holds wallet state locked: while set, wallet state's unlock
/// leaves it locked (a locked wallet that was unlocking locks again) and its phrase is not
/// handed out; the application lock's opening clears it. Process-wide, UI event loop only.
bool isWalletHeldByAppLock();
void setWalletHeldByAppLock(bool held);

} // namespace corvane
