#pragma once

#include <QLoggingCategory>

namespace corvane {

/// Developer diagnostics of the swap fee set-up and the swap quote sources. Off unless
/// enabled with a logging rule ("corvane.swap.debug=true"), so the shipped program prints
/// none. Never given an API key or a request's headers.
Q_DECLARE_LOGGING_CATEGORY(lcSwapDiagnostics)

} // namespace corvane
