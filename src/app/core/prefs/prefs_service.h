#pragma once

#include "platform/preferences_store.h"

#include <QCoro/QCoroTask>

namespace corvane {

/// Start-up access to the key-value preferences store. The store itself is installed by the
/// runner (or a test); this service checks that it is there before the program relies on it
/// and gives the services one way to reach it with a clear failure.
class PrefsService {
public:
    /// Obtains the preferences store on the first call; later calls return at once. Throws
    /// `StorageError` when no store is installed (the call can then be repeated).
    static QCoro::Task<void> initialize();

    /// True once `initialize` has obtained the store.
    static bool isInitialized();

    /// The installed preferences store; throws `StorageError` when none is installed. Looked
    /// up on every call, never cached, so a store installed later (tests) is the one used.
    static PreferencesStore& store();

    /// Test hook: forgets that the store was obtained.
    static void resetForTesting();
};

} // namespace corvane
