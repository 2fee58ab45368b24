#include "core/firebase/default_firebase_options.h"

#ifndef CORVANE_BACKEND_WEB_API_KEY
#define CORVANE_BACKEND_WEB_API_KEY "corvane-web-key-DevPlaceholder-00000000"
#endif
#ifndef CORVANE_BACKEND_PROJECT_ID
#define CORVANE_BACKEND_PROJECT_ID "corvane-wallet"
#endif
#ifndef CORVANE_BACKEND_FUNCTIONS_REGION
#define CORVANE_BACKEND_FUNCTIONS_REGION "us-central1"
#endif

namespace corvane {

namespace {
std::optional<QString>& keyOverride()
{
    static std::optional<QString> key;
    return key;
}
} // namespace

QString DefaultFirebaseOptions::webApiKey()
{
    if (keyOverride()) return *keyOverride();
    return QStringLiteral(CORVANE_BACKEND_WEB_API_KEY);
}

QString DefaultFirebaseOptions::projectId() { return QStringLiteral(CORVANE_BACKEND_PROJECT_ID); }

QString DefaultFirebaseOptions::functionsRegion() { return QStringLiteral(CORVANE_BACKEND_FUNCTIONS_REGION); }

bool DefaultFirebaseOptions::isPlaceholder()
{
    return webApiKey().contains(QStringLiteral("DevPlaceholder"));
}

void DefaultFirebaseOptions::setWebApiKeyForTesting(std::optional<QString> key) { keyOverride() = std::move(key); }

} // namespace corvane
