#include "models/portfolio_insight.h"

namespace corvane {

QString portfolioRiskLevelLabel(PortfolioRiskLevel level)
{
    switch (level) {
    case PortfolioRiskLevel::low:
        return QStringLiteral("Low");
    case PortfolioRiskLevel::medium:
        return QStringLiteral("Medium");
    case PortfolioRiskLevel::high:
        return QStringLiteral("High");
    }
    return QStringLiteral("Low");
}

} // namespace corvane
