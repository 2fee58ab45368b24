#include "core/firebase/firebase_service.h"

#include "core/firebase/default_firebase_options.h"

namespace corvane {

namespace {
bool& initialized()
{
    static bool flag = false;
    return flag;
}
} // namespace

bool FirebaseService::isAvailable() { return initialized() && !DefaultFirebaseOptions::isPlaceholder(); }

void FirebaseService::setInitializedForTesting(bool value) { initialized() = value; }

} // namespace corvane
