#include "core/widget/portfolio_widget_service.h"

namespace corvane {

PortfolioWidgetService& PortfolioWidgetService::instance()
{
    static PortfolioWidgetService service;
    return service;
}

QCoro::Task<void> PortfolioWidgetService::initialize() { co_return; }

QCoro::Task<void> PortfolioWidgetService::update(QStringList, double, double) { co_return; }

} // namespace corvane
