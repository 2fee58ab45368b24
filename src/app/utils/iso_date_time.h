#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvane {

/// Reads an ISO-8601 date or date-time: "2024-05-01", "2024-05-01T10:20", "2024-05-01 10:20:30",
/// seconds with any number of fraction digits (cut to milliseconds), and an optional "Z" or
/// "+hh:mm" / "+hhmm" / "+hh" offset after the time. Without an offset the time is local.
/// Returns the moment as a local date-time; nothing for any other text or an impossible date.
std::optional<QDateTime> parseIso8601DateTime(QStringView text);

/// The moment in UTC with milliseconds and "Z", e.g. "2024-05-01T10:20:30.123Z": exact in
/// every time zone, and readable by `parseIso8601DateTime`.
QString formatIso8601DateTime(const QDateTime& moment);

} // namespace corvane
