// The program gallery: the real program (the runner's entry, its plug-ins and App, exactly as
// `corvane` starts) with a walker in the same process that goes where a new user would go and
// keeps a picture of every page. The walker starts with the application object and does
// nothing the program would not let a user do: it taps the widgets and resizes the window.
#include "gallery_walker.h"
#include "runner_main.h"

#include <QCoreApplication>

namespace {

void startWalker() { corvane::gallery::scheduleWalk(); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWalker)

int main(int argc, char** argv) { return corvane::runCorvane(argc, argv); }
