#pragma once

#include <QMainWindow>
#include <QSettings>
#include <QTimer>
#include <memory>

namespace corvane {

class Engine;

/// The program's main window: App's engine view as its content, at least 720 × 720, first
/// 1100 × 780 and centred. Its frame is kept in the runner's own settings (group
/// "MainFlutterWindow"), apart from App's preferences, so clearing those never loses it; it
/// is saved shortly after each move or resize and when the program quits.
class MainFlutterWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumFrameSize{720, 720};
    static constexpr QSize contentSize{1100, 780};
    static constexpr const char* settingsGroup = "MainFlutterWindow";

    /// The runner's settings file (next to App's, under its own name).
    static std::unique_ptr<QSettings> defaultSettings();

    /// `settings`: where the frame is kept (the default settings when null).
    explicit MainFlutterWindow(Engine& engine, std::unique_ptr<QSettings> settings = nullptr, QWidget* parent = nullptr);
    ~MainFlutterWindow() override;

    /// Whether a saved frame was restored (else the window was centred).
    bool restoredFrame() const { return m_restored; }
    void saveFrame();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void scheduleSave();

    std::unique_ptr<QSettings> m_settings;
    QTimer m_saveTimer;
    bool m_restored = false;
    bool m_ready = false;
};

} // namespace corvane
