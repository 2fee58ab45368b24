#pragma once

// What the gallery program writes into $CORVANE_GALLERY_DIR:
// - one PNG per page and window size, named <page>_<width>x<height>.png;
// - findings.txt: every drawn-layout finding, one per line, "<page> <size>: <finding>";
// - visited.txt: the pages and registered screens reached, one per line;
// - unavailable.txt: registered screens whose page showed the fallback view;
// - done.txt: written last, with "ok" or the reason the walk stopped.

namespace corvane::gallery {

/// Starts the walk once the event loop runs; the program quits when the walk ends.
void scheduleWalk();

} // namespace corvane::gallery
