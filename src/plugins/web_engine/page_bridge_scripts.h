#pragma once

#include <QString>
#include <QStringList>

namespace corvane::web_engine {

/// The relay of the isolated world: it stamps every post of its document with a random
/// document id and the document's origin, queues posts until the channel to the program is
/// ready, and hands the program's calls for its own document over to the page.
QString relayScript();

/// The page's side: one global object per channel whose `postMessage` hands the text to the
/// relay, and the receiver of the program's calls of page-global functions.
QString channelShimScript(const QStringList& channelNames);

} // namespace corvane::web_engine
