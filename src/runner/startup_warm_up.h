#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <thread>

namespace corvane {

class Engine;

/// Runs one piece of start-up work on a thread of its own while the main thread builds the
/// window and runs App's entry. The work makes no Qt object (one would belong to a thread
/// that ends at once). `wait()` (or the destructor) joins. Where no thread can be started,
/// the work is left to whoever needs it first, as without this.
class StartupWarmUp {
public:
    explicit StartupWarmUp(void (*work)());
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    void wait();

private:
    std::thread m_thread;
};

/// Loads the system's font configuration (where Qt's fonts come from fontconfig; elsewhere
/// nothing), so the first text layout finds it ready instead of parsing its files on the UI
/// thread. fontconfig publishes its configuration with one atomic swap, so Qt loading it at
/// the same time costs only repeated work, never a broken configuration.
void loadFontConfiguration();

/// Runs `work` once on the UI thread after `engine` has put its first frame on screen, or
/// after `fallbackMs` when no frame comes (a window that starts hidden), whichever is first.
void runAfterFirstFrame(Engine& engine, std::function<void()> work, int fallbackMs = 2000);

/// The window icon in each of `sizes` (pixels), read from `pathPattern` ("%1" is the size).
/// Decoding is a worker's job; the icon is set on the application once every size is read,
/// so nothing of it stands between the spawn and the first frame.
void setWindowIconInBackground(const QString& pathPattern, const QList<int>& sizes);

} // namespace corvane
