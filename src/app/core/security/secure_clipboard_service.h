#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

/// What a sensitive copy holds; the send flow reads back only addresses.
enum class SensitiveClipboardKind { generic, address };

/// "SensitiveClipboardKind." followed by the member name.
QString toString(SensitiveClipboardKind kind);

/// The one way screens put text on the system clipboard (Clipboard::instance()). Sensitive
/// copies are trimmed, marked secret for clipboard managers, remembered, and wiped after their
/// time-to-live when the clipboard still holds them, or at once when the application goes
/// inactive or paused. Copied text never reaches a log. All state is process-wide and lives on
/// the UI event loop.
class SecureClipboardService {
public:
    SecureClipboardService() = delete;

    using ClearedCallback = std::function<QCoro::Task<void>()>;

    /// Puts the trimmed `text` on the clipboard as a secret, remembers it with `kind` and (re)arms
    /// the clear check for `ttl` on the monotonic clock. Blank text changes nothing at all. A
    /// clipboard failure propagates and nothing is remembered. The clear check empties the
    /// clipboard only when it still holds exactly the remembered text, then forgets it and
    /// awaits `onCleared`; a failure there goes to AppErrorHooks' dispatcher hook.
    static QCoro::Task<void> copySensitiveText(QString text, std::chrono::milliseconds ttl = std::chrono::seconds(60),
                                               SensitiveClipboardKind kind = SensitiveClipboardKind::generic,
                                               ClearedCallback onCleared = {});
    /// `copySensitiveText` of kind address with 60 s and no callback.
    static QCoro::Task<void> copyAddress(QString address);
    /// Writes `text` unchanged and unmarked; leaves a remembered sensitive text and its timer alone.
    /// Use it only for texts that are not secret.
    static QCoro::Task<void> copyText(QString text);

    /// The remembered text when the last sensitive copy was an address, else nothing.
    static std::optional<QString> lastCopiedAddress();

    /// Registers the one lifecycle observer (on AppLifecycle) that wipes a remembered text when
    /// the application goes inactive or paused; a second call does nothing.
    static void attachLifecycleObserver();
    static bool isLifecycleObserverAttached();

    /// Empties the clipboard at once when it may still hold a remembered sensitive text (the
    /// application lock and its shortcut), then forgets it and stops its clear check.
    static void clearSensitiveNow();

    /// Forgets the remembered sensitive text and stops its clear check; the clipboard itself
    /// is left as it is. Used when the wallet leaves the device.
    static void forgetRemembered();

    /// Test hook: forgets everything, stops the timer and detaches the observer.
    static void resetForTests();
};

} // namespace corvane
