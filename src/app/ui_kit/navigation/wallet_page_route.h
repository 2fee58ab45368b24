#pragma once

#include "ui_kit/navigation/route.h"

namespace corvane {

/// The route every full page of the application is opened with, so that all pages move
/// alike: the page fades in while rising from 3 % of its height below its place, in 220 ms
/// with ease-out-cubic, and leaves the same way backwards in 180 ms with ease-in-cubic. The
/// route is opaque; the page below keeps its state while covered.
class WalletPageRoute : public Route {
    Q_OBJECT
public:
    static constexpr int defaultEnterMs = 220;
    static constexpr int defaultExitMs = 180;
    static constexpr qreal slideFraction = 0.03;

    explicit WalletPageRoute(Builder builder, QString name = {});

    RouteTransition transition() const override;
    void setDurations(int enterMs, int exitMs);

    /// The route's motion with the given durations, for callers that only need the numbers.
    static RouteTransition pageTransition(int enterMs = defaultEnterMs, int exitMs = defaultExitMs);

private:
    int m_enterMs = defaultEnterMs;
    int m_exitMs = defaultExitMs;
};

} // namespace corvane
