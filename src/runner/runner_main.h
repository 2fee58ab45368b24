#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// The first argument that is a URL with a scheme (what the desktop passes for "%u");
/// options and their values are skipped.
std::optional<QString> firstUrlArgument(const QStringList& arguments);

/// The whole program: one instance per user (a second launch hands over its URL, or asks
/// the first to come to the front, and ends), then the application object, the main window,
/// the plug-ins, the deep-link bridge and App's entry, until the event loop ends.
int runCorvane(int argc, char** argv);

} // namespace corvane
