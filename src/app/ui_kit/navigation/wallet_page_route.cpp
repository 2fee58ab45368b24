#include "ui_kit/navigation/wallet_page_route.h"

namespace corvane {

WalletPageRoute::WalletPageRoute(Builder builder, QString name) : Route(std::move(builder), std::move(name)) {}

RouteTransition WalletPageRoute::transition() const { return pageTransition(m_enterMs, m_exitMs); }

void WalletPageRoute::setDurations(int enterMs, int exitMs)
{
    m_enterMs = enterMs;
    m_exitMs = exitMs;
}

RouteTransition WalletPageRoute::pageTransition(int enterMs, int exitMs)
{
    RouteTransition t;
    t.enterMs = enterMs;
    t.exitMs = exitMs;
    t.enterCurve = QEasingCurve(QEasingCurve::OutCubic);
    t.exitCurve = QEasingCurve(QEasingCurve::InCubic);
    t.slideFraction = slideFraction;
    return t;
}

} // namespace corvane
