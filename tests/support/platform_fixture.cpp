#include "support/platform_fixture.h"

#include "support/coro.h"
#include "support/memory_secure_store.h"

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
    uninstallSecureStoreWhenIdle();
    PreferencesStore::install(nullptr);
    Clock::reset();
    UrlLauncher::install(nullptr);
    Clipboard::install(nullptr);
    LocalAuthentication::install(nullptr);
}

} // namespace corvane::test
