#pragma once

namespace corvane {

/// Empties the clipboard at once when `SecureClipboardService` remembers a sensitive text
/// (without reading it first: the user may have pasted it on), then forgets the text and
/// stops its clear check. Used when the application locks. UI event loop only.
void wipeSensitiveClipboardNow();

} // namespace corvane
