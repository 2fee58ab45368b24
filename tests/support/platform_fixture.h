#pragma once

#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/scripted_local_authentication.h"

#include "platform/clipboard.h"
#include "platform/url_launcher.h"

#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace corvane::test {

/// Records the URLs it was asked to open; answers `accept`.
class RecordingUrlLauncher : public UrlLauncher {
public:
    bool accept = true;
    QList<QUrl> launched;
    QCoro::Task<bool> launch(QUrl url) override
    {
        launched.append(url);
        co_return accept;
    }
};

/// The clipboard in memory. `sensitive` runs beside `history`: whether each write was marked
/// secret. With `failWrites`, writes throw as a clipboard the system refused; with
/// `failReads`, reads do. `storedImage` is the image it holds besides the text.
class MemoryClipboard : public Clipboard {
public:
    QStringList history;
    QList<bool> sensitive;
    bool failWrites = false;
    bool failReads = false;
    QImage storedImage;
    void setText(const QString& text) override { write(text, false); }
    void setSensitiveText(const QString& text) override { write(text, true); }
    QString text() const override
    {
        if (failReads) throw std::runtime_error("clipboard read refused");
        return history.isEmpty() ? QString() : history.last();
    }
    QImage image() const override
    {
        if (failReads) throw std::runtime_error("clipboard read refused");
        return storedImage;
    }

private:
    void write(const QString& text, bool secret)
    {
        if (failWrites) throw std::runtime_error("clipboard unavailable");
        history.append(text);
        sensitive.append(secret);
    }
};

/// Installs fresh fakes of every platform facility before each test and removes them after,
/// so no test sees another's stored data.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<MemorySecureStore> secureStore;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<RecordingUrlLauncher> urlLauncher;
    std::shared_ptr<MemoryClipboard> clipboard;
    std::shared_ptr<ScriptedLocalAuthentication> localAuth;
};

} // namespace corvane::test
