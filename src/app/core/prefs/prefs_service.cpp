/*
 * One process-wide flag records that the preferences store was reached, and it is set only after a
 * lookup has succeeded.
 */
#include "core/prefs/prefs_service.h"

#include "utils/errors.h"

namespace corvane {

namespace {
bool g_initialized = false;
} // namespace

QCoro::Task<void> PrefsService::initialize()
{
    if (g_initialized) co_return;
    // Called only for its throw, which leaves the flag false.
    store();
    g_initialized = true;
}

bool PrefsService::isInitialized() { return g_initialized; }

void PrefsService::resetForTesting() { g_initialized = false; }

PreferencesStore& PrefsService::store()
{
    if (!PreferencesStore::isInstalled()) {
        throw StorageError(QStringLiteral("The preferences store is not available"));
    }
    return PreferencesStore::instance();
}

} // namespace corvane
