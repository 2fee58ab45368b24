#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// The build's options for the optional back end. They are settings of the build (the
/// compile definitions CORVANE_BACKEND_WEB_API_KEY, CORVANE_BACKEND_PROJECT_ID and
/// CORVANE_BACKEND_FUNCTIONS_REGION); the defaults are placeholders, which keep the gate shut
/// even if something marked the back end initialised.
class DefaultFirebaseOptions {
public:
    /// The web API key, a 39-character text.
    static QString webApiKey();
    /// The back-end project; with the region it forms the base of callable-function URLs.
    static QString projectId();
    static QString functionsRegion();

    /// True when the web API key contains "DevPlaceholder".
    static bool isPlaceholder();

    /// Test hook: replaces the web API key; nothing restores the build's value.
    static void setWebApiKeyForTesting(std::optional<QString> key);
};

} // namespace corvane
