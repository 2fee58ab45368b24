#pragma once

#include <QString>

namespace corvane {

/// True for a URL with the scheme http or https (any letter case) and a host, after
/// trimming. Endpoints without a host can never be reached, so they count as unusable like
/// any other scheme.
bool isHttpUrl(const QString& text);

} // namespace corvane
