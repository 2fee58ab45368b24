#pragma once

#include "features/redesign/shell_glyphs.h"
#include "screens/screen_registry.h"
#include "ui_kit/pressable.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <tuple>

class QVBoxLayout;

namespace corvane {

class StyledLabel;

/// A flat text action in the brand colour (the shell's "Back to Home", "Reload Home").
class ShellTextButton : public Pressable {
    Q_OBJECT
public:
    ShellTextButton(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;
};

/// The header row of an overlay: a back button, an optional leading view, the title and an
/// optional subtitle.
class SubHeader : public QWidget {
    Q_OBJECT
public:
    SubHeader(const QString& title, std::optional<QString> subtitle, QWidget* leading, std::function<void()> onBack,
              QWidget* parent = nullptr);

    Pressable* backButton() const { return m_back; }

private:
    Pressable* m_back = nullptr;
};

/// Loads a separately loaded module once, when made, and then shows its screen; a circular
/// progress indicator on the surface colour until then. A module that fails to load, or a
/// screen that fails to build, shows the view for a view that failed to build.
class DeferredModuleScreen : public QWidget {
    Q_OBJECT
public:
    /// `entry` must outlive this view (the registry's entries live for the process).
    explicit DeferredModuleScreen(const ScreenEntry<>& entry, QWidget* parent = nullptr);
    /// The same for an entry that takes arguments: `build` makes its screen with them.
    template <typename... Args>
    DeferredModuleScreen(const ScreenEntry<Args...>& entry, std::tuple<Args...> args, QWidget* parent = nullptr)
        : DeferredModuleScreen(
              entry.name(), entry.module(),
              [&entry, args] { return std::apply([&entry](const Args&... a) { return entry.build(a...); }, args); }, parent)
    {
    }

    bool isLoaded() const { return m_content != nullptr; }
    bool hasFailed() const { return m_failed; }
    /// The module's screen once shown.
    QWidget* content() const { return m_content; }

Q_SIGNALS:
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DeferredModuleScreen(const QString& name, DeferredModule& module, std::function<QWidget*()> build, QWidget* parent);
    QCoro::Task<void> load();
    void showContent(QWidget* content, bool failed);

    DeferredModule& m_module;
    std::function<QWidget*()> m_build;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_progress = nullptr;
    QPointer<QWidget> m_content;
    bool m_failed = false;
};

/// The Swap tab's screen behind the loading of its module.
class DeferredSwapScreen : public DeferredModuleScreen {
    Q_OBJECT
public:
    explicit DeferredSwapScreen(QWidget* parent = nullptr);
};

/// The insights dashboard overlay behind the loading of its module.
class DeferredInsightsScreen : public DeferredModuleScreen {
    Q_OBJECT
public:
    explicit DeferredInsightsScreen(QWidget* parent = nullptr);
};

/// A tab the operator switched off: an amber badge with the icon, the title, the notice and
/// "Back to Home".
class FeatureDisabledScreen : public QWidget {
    Q_OBJECT
public:
    static const QString kNotice;

    FeatureDisabledScreen(const QString& title, ShellGlyph icon, std::function<void()> onBackToHome,
                          QWidget* parent = nullptr);
};

/// Shown instead of every tab while the wallet data cannot be decrypted.
class VaultCorruptedScreen : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle;
    static const QString kMessage;

    VaultCorruptedScreen(const std::optional<QString>& detail, std::function<void()> onRestore,
                         QWidget* parent = nullptr);
    /// The detail line, or null without a detail.
    StyledLabel* detailLabel() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyledLabel* m_detail = nullptr;
};

/// The overlay's stand-in when making the overlay failed.
class OverlayFailureView : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle;
    static const QString kHint;

    explicit OverlayFailureView(std::function<void()> onReloadHome, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
