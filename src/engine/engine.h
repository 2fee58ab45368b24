#pragma once

#include "engine/binary_messenger.h"
#include "engine/plugin_registry.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace corvane {

/// Hosts App inside the host program's window. The host puts `view()` into its main window
/// and registers its plug-ins; App sets its root widget and talks to the host over channels
/// on `appMessenger()` (the host's side is `hostMessenger()`).
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    /// The widget App's root fills. The engine deletes it unless the host gave it a parent.
    QWidget* view() const { return m_view; }

    /// Shows `root` in the view in place of any earlier root (which is deleted).
    void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return m_root; }

    BinaryMessenger& appMessenger() { return m_appMessenger; }
    BinaryMessenger& hostMessenger() { return m_hostMessenger; }
    PluginRegistry& plugins() { return m_plugins; }

    bool hasRenderedFirstFrame() const { return m_firstFrameRendered; }

    /// The title App gives its window: set on the window the view is in now, and again
    /// whenever the view moves into another one.
    void setWindowTitle(const QString& title);
    const QString& windowTitle() const { return m_title; }

Q_SIGNALS:
    void windowTitleChanged(const QString& title);

    /// Once per engine, after App's root was first painted into the window (not for a grab).
    void firstFrameRendered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_root;
    BinaryMessenger m_appMessenger;
    BinaryMessenger m_hostMessenger;
    PluginRegistry m_plugins;
    bool m_firstFrameRendered = false;
    bool m_firstFrameQueued = false;
    bool m_watchingPaints = false;
    QString m_title;
    bool m_hasTitle = false;
};

} // namespace corvane
