#pragma once

// What the gallery program writes into $CORVANE_GALLERY_DIR:
// - one PNG per page and window size, named <page>_<width>x<height>.png;
// - findings.txt: every drawn-layout finding, one per line, "<page> <size>: <finding>";
// - visited.txt: the pages and registered screens reached, one per line;
// - unavailable.txt: registered screens whose page showed the fallback view, and pages that
//   could not be left by their own back control ("no way back …", "stuck on …");
// - tapped.txt: the registry's screens reached by a tap from the shell, one per line;
// - pushed.txt: the screens no tap reached, pushed directly and left by Escape;
// - done.txt: written last, with "ok" or the reason the walk stopped.

namespace corvane::gallery {

/// Starts the walk once the event loop runs; the program quits when the walk ends.
void scheduleWalk();

} // namespace corvane::gallery
