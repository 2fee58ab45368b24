#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

namespace corvane {

class Navigator;

/// How a page enters over the page below it and leaves again. The page below never moves.
struct RouteTransition {
    int enterMs = 0;
    int exitMs = 0;
    QEasingCurve enterCurve = QEasingCurve::OutCubic;
    /// Applied while leaving, to the entering motion run backwards.
    QEasingCurve exitCurve = QEasingCurve::InCubic;
    /// Start offset downwards, as a fraction of the page's height.
    qreal slideFraction = 0;
    /// The offset runs to the right, as a fraction of the page's width.
    bool horizontal = false;
    /// Off: the page stays opaque and only moves.
    bool fades = true;

    struct Frame {
        qreal opacity = 1;
        qreal offsetFraction = 0;
        bool horizontal = false;
    };
    /// The look of the page `elapsedMs` into its entrance (or exit).
    Frame frameAt(int elapsedMs, bool entering) const;
    int duration(bool entering) const { return entering ? enterMs : exitMs; }
};

/// One entry of the navigator's stack: builds its page when pushed, owns it while on the
/// stack, and reports the page's result once through `completed` — on pop with the result,
/// when removed or destroyed without one with a null QVariant.
///
/// A builder that throws is reported to the framework hook (`AppErrorHooks`) and the
/// fallback page takes the page's place; the navigator goes on working.
class Route : public QObject {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    /// The page shown for any page whose builder threw; the program's entry installs it
    /// (until then a blank page).
    static void setFallbackPageBuilder(Builder builder);

    explicit Route(Builder builder, QString name = {});
    ~Route() override;

    /// The page, once pushed (null before, and after it has been removed).
    QWidget* page() const { return m_page; }
    /// An optional name for `popUntil`-style predicates.
    const QString& name() const { return m_name; }
    Navigator* navigator() const;
    /// The top route of its navigator.
    bool isCurrent() const;

    bool isCompleted() const { return m_completed; }
    QVariant result() const { return m_result; }

    virtual RouteTransition transition() const { return {}; }

    /// Asked before a back action (the app bar's back button, Escape, the mouse's Back
    /// button) closes this route's page: true means the page handled it and stays open. A
    /// page with steps of its own goes one step back instead of closing.
    using BackHandler = std::function<bool()>;
    void setBackHandler(BackHandler handler) { m_backHandler = std::move(handler); }
    bool hasBackHandler() const { return static_cast<bool>(m_backHandler); }
    /// Runs the back handler; false without one.
    bool handleBack();

Q_SIGNALS:
    void completed(const QVariant& result);

private:
    friend class Navigator;
    QWidget* createPage(Navigator* navigator);
    void complete(const QVariant& result);

    Builder m_builder;
    BackHandler m_backHandler;
    QString m_name;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_navigator;
    QPointer<QWidget> m_savedFocus;
    bool m_completed = false;
    QVariant m_result;
};

} // namespace corvane
