#include "support/platform_fixture.h"

#include "support/coro.h"

#include "platform/preferences_store.h"
#include "platform/secure_store.h"

#include <gtest/gtest.h>

namespace corvane::test {

void PlatformTest::SetUp()
{
    prefs = std::make_shared<MemoryPreferencesStore>();
    secureStore = std::make_shared<MemorySecureStore>();
    clock = std::make_shared<FakeClock>();
    urlLauncher = std::make_shared<RecordingUrlLauncher>();
    clipboard = std::make_shared<MemoryClipboard>();
    localAuth = std::make_shared<ScriptedLocalAuthentication>();
    PreferencesStore::install(prefs);
    SecureStore::install(secureStore);
    Clock::install(clock);
    UrlLauncher::install(urlLauncher);
    Clipboard::install(clipboard);
    LocalAuthentication::install(localAuth);
}

void PlatformTest::TearDown()
{
    // Calls a destroyed object left waiting finish on the store they started on, not on the
    // next test's store; one that never finishes is a fault of the test.
    spinUntil([this] { return secureStore->callsInFlight().isEmpty(); }, std::chrono::milliseconds(5000));
    if (!secureStore->callsInFlight().isEmpty())
        ADD_FAILURE() << "secure store calls still waiting at the end of the test: "
                      << secureStore->callsInFlight().join(QStringLiteral(", ")).toStdString();
    PreferencesStore::install(nullptr);
    SecureStore::install(nullptr);
    Clock::reset();
    UrlLauncher::install(nullptr);
    Clipboard::install(nullptr);
    LocalAuthentication::install(nullptr);
}

} // namespace corvane::test
