// Start-up end to end on the memory stores.
#include "support/startup_flow_fixture.h"

using namespace corvane::test;

namespace {

TEST_F(StartupFlowTest, AFreshProfileGoesThroughTheTourToTheChooserAndTheNextStartStraightThere)
{
    checkFreshProfileReachesTheChooser();
}

TEST_F(StartupFlowTest, AWalletCreatedThroughTheScreensIsFoundAfterARestartAndAStoredPinComesFirst)
{
    checkCreatedWalletIsFoundAfterARestart();
}

} // namespace
