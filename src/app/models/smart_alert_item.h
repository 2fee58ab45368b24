#pragma once

#include <QDateTime>
#include <QString>

namespace corvane {

enum class SmartAlertSeverity { info, warning, critical };

/// One smart alert about the portfolio or the live market of its lead holding. `createdAt`
/// is the build's moment minus the fixed age of the alert's kind, not an event time.
struct SmartAlertItem {
    QString title{};
    QString body{};
    QString category{};
    SmartAlertSeverity severity = SmartAlertSeverity::info;
    QDateTime createdAt{};  ///< local time
    QString symbol{};       ///< upper case

    bool operator==(const SmartAlertItem&) const = default;
};

} // namespace corvane
