#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace corvane {

/// The one opener of block-explorer links (transaction detail, token detail). Only an http or
/// https link with a host is opened, in an external application; a link that does not parse
/// or has another scheme shows "Invalid explorer link" on `context` and opens nothing. When the
/// launcher reports failure it is asked once more in the platform's default mode; if that
/// fails too, "Unable to open explorer" is shown while `context` is still shown.
QCoro::Task<void> openExplorerUrl(QPointer<QWidget> context, QString url);

} // namespace corvane
