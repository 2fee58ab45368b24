#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace corvane {

class ProviderGraph;

/// What the admin configuration gate shows once a configuration without maintenance is in
/// force: the brand animation (the logo group scales from 0.75 and fades in over 900 ms)
/// while it decides the first real screen, then it replaces the gate's route with a 260 ms
/// fade. A stored wallet, or a vault that could not be read or restored, leads to the app
/// shell inside the app lock wrapper; otherwise the onboarding tour (once) and the chooser.
///
/// The animation and the 80 ms shortest showing run on the monotonic clock of `Clock`.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationMs = 900;
    static constexpr int fadeInMs = 630;
    static constexpr int minimumShownMs = 80;
    static constexpr int handOverFadeMs = 260;
    static constexpr int chooserFadeMs = 240;
    static const QString kProductName;
    static const QString kTagline;
    static const QString kFooter;
    /// Where the application icon is read from.
    static const QString kIconPath;

    enum class Destination { appShell, onboardingTour, onboardScreen };
    Q_ENUM(Destination)

    explicit SplashScreen(ProviderGraph& graph, QWidget* parent = nullptr);
    ~SplashScreen() override;

    /// The logo group's scale and opacity now.
    qreal groupScale() const;
    qreal groupOpacity() const;
    /// Whether the application icon was read; false means the gradient tile stands in.
    bool hasIconImage() const { return !m_icon.isNull(); }
    /// The logo group's rectangle at full scale (icon to progress indicator), in own coordinates.
    QRectF groupRect() const;
    QRectF iconRect() const;

    /// The page chosen, once the decision has been taken (before the hand-over).
    std::optional<Destination> destination() const { return m_destination; }

    /// Stops the decision for good: a screen the gate is discarding never navigates, even
    /// while it waits for its deletion.
    void discard();
    bool isDiscarded() const { return m_discarded; }

    /// Test hook: the icon is read from `path` by splash screens made from now on (empty: the
    /// built-in path).
    static void setIconPathForTesting(const QString& path);

Q_SIGNALS:
    /// Right before the hand-over replaces the route: the gate stops applying configurations.
    void handingOver();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> bootstrap();
    void handOver(Destination destination);
    qreal progressMs() const;

    QPointer<ProviderGraph> m_graph;
    QImage m_icon;
    qint64 m_startedAtMs = 0;
    QTimer m_frameTimer;
    bool m_discarded = false;
    std::optional<Destination> m_destination;
};

} // namespace corvane
