#include "core/security/secure_clipboard_service.h"
#include "utils/logger.h"
#include "core/crypto/secret_text.h"

#include "core/observability/app_error_hooks.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clipboard.h"
#include "platform/clock_timer.h"

#include <QCoreApplication>
#include <QPointer>
#include <memory>

namespace corvane {

namespace {

struct ClipboardState {
    std::optional<QString> remembered;
    SensitiveClipboardKind lastKind = SensitiveClipboardKind::generic;
    std::unique_ptr<ClockTimer> timer;
    std::unique_ptr<QObject> observer;
};

ClipboardState& state()
{
    static ClipboardState s;
    return s;
}

void forget()
{
    ClipboardState& s = state();
    // The remembered copy may be the last holder of the secret's text.
    if (s.remembered) wipeText(*s.remembered);
    s.remembered.reset();
    s.lastKind = SensitiveClipboardKind::generic;
}

QCoro::Task<void> clearCheck(SecureClipboardService::ClearedCallback onCleared)
{
    try {
        ClipboardState& s = state();
        const QString current = Clipboard::instance().text();
        if (!s.remembered || current != *s.remembered) co_return;
        Clipboard::instance().setText(QString());
        forget();
        if (onCleared) {
            auto onClearedTask = onCleared();
            co_await std::move(onClearedTask);
        }
    } catch (...) {
        AppErrorHooks::reportDispatcherError(std::current_exception());
    }
}

} // namespace

QString toString(SensitiveClipboardKind kind)
{
    return kind == SensitiveClipboardKind::address ? QStringLiteral("SensitiveClipboardKind.address")
                                                   : QStringLiteral("SensitiveClipboardKind.generic");
}

QCoro::Task<void> SecureClipboardService::copySensitiveText(QString text, std::chrono::milliseconds ttl,
                                                            SensitiveClipboardKind kind, ClearedCallback onCleared)
{
    const QString trimmed = text.trimmed();
    // The untrimmed text is a copy of its own when blanks were cut.
    wipeText(text);
    if (trimmed.isEmpty()) co_return;
    Clipboard::instance().setSensitiveText(trimmed);

    ClipboardState& s = state();
    if (s.remembered) wipeText(*s.remembered);
    s.remembered = trimmed;
    s.lastKind = kind;
    // A new timer for each copy: a check already under way for the earlier text finishes on its
    // own and finds the clipboard holding the new one.
    s.timer = std::make_unique<ClockTimer>();
    QObject::connect(s.timer.get(), &ClockTimer::timeout, s.timer.get(), [onCleared = std::move(onCleared)] {
        clearCheck(onCleared);
    });
    s.timer->start(ttl);
    co_return;
}

QCoro::Task<void> SecureClipboardService::copyAddress(QString address)
{
    co_await copySensitiveText(std::move(address), std::chrono::seconds(60), SensitiveClipboardKind::address);
}

QCoro::Task<void> SecureClipboardService::copyText(QString text)
{
    Clipboard::instance().setText(text);
    co_return;
}

std::optional<QString> SecureClipboardService::lastCopiedAddress()
{
    const ClipboardState& s = state();
    if (s.lastKind != SensitiveClipboardKind::address) return std::nullopt;
    return s.remembered;
}

void SecureClipboardService::attachLifecycleObserver()
{
    ClipboardState& s = state();
    if (s.observer) return;
    s.observer = std::make_unique<QObject>();
    QObject::connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, s.observer.get(),
                     [](AppLifecycleState lifecycle) {
                         if (lifecycle != AppLifecycleState::paused && lifecycle != AppLifecycleState::inactive) return;
                         ClipboardState& st = state();
                         if (!st.remembered) return;
                         // Wiped without looking first: whatever the user copied since may be the
                         // secret pasted elsewhere, and leaving the application is the moment to go.
                         try {
                             Clipboard::instance().setText(QString());
                         } catch (...) {
                         }
                         forget();
                         st.timer.reset();
                     });
}

bool SecureClipboardService::isLifecycleObserverAttached() { return static_cast<bool>(state().observer); }

void SecureClipboardService::resetForTests()
{
    ClipboardState& s = state();
    s.timer.reset();
    s.observer.reset();
    forget();
}

void SecureClipboardService::clearSensitiveNow()
{
    ClipboardState& s = state();
    if (!s.remembered) return;
    try {
        Clipboard::instance().setText(QString());
    } catch (...) {
        // A clipboard that refuses the write still has its text forgotten here.
        Logger::error(QStringLiteral("SecureClipboardService: the clipboard could not be emptied"), std::current_exception());
    }
    forget();
    s.timer.reset();
}

void SecureClipboardService::forgetRemembered()
{
    state().timer.reset();
    forget();
}

} // namespace corvane
