#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

/// The clipboard operations of screens that copy on the user's request.
class SecureClipboardService {
public:
    SecureClipboardService() = delete;

    /// Writes `text` to the system clipboard (Clipboard::instance()) and completes once it is
    /// written. Schedules no clearing: use it only for texts that are not secret.
    static QCoro::Task<void> copyText(QString text);
};

} // namespace corvane
