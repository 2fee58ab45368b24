#include "state/app_lock_hold.h"

namespace corvane {

namespace {
bool g_held = false;
} // namespace

bool isWalletHeldByAppLock() { return g_held; }

void setWalletHeldByAppLock(bool held) { g_held = held; }

} // namespace corvane
