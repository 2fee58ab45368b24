#pragma once

#include <QLoggingCategory>

namespace corvane {

/// Developer diagnostics of the price, chart and fallback-price clients. Off unless enabled
/// with a logging rule ("corvane.prices.debug=true"), so the shipped program prints none.
Q_DECLARE_LOGGING_CATEGORY(lcPriceDiagnostics)

} // namespace corvane
