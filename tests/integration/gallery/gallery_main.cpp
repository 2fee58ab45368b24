// The program gallery: the real program (the runner's entry, its plug-ins and App, exactly as
// `corvane` starts) with a walker in the same process that goes where a new user would go and
// keeps a picture of every page. The walker starts with the application object and does
// nothing the program would not let a user do: it taps the widgets and resizes the window.
#include "gallery_walker.h"
#include "runner_main.h"

#include "core/config/local_admin_bridge.h"

#include <QCoreApplication>

namespace {

void startWalker()
{
    // The machine supplies the operator's configuration, as a deployment may: the built-in
    // defaults, with the on-ramp's direct checkout turned on under a key made up for the walk
    // (the purchase page only needs one to be set; this run has no network to use it on).
    corvane::AdminConfigModel config;
    config.onramp = corvane::AdminOnRampConfig{.transakEnabled = true,
                                               .transakApiKey = QStringLiteral("gallery-walk-test-key"),
                                               .transakEnvironment = QStringLiteral("STAGING")};
    corvane::LocalAdminBridge::supplyForTesting(config);
    corvane::gallery::scheduleWalk();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWalker)

int main(int argc, char** argv) { return corvane::runCorvane(argc, argv); }
