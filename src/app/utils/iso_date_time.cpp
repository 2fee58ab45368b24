#include "utils/iso_date_time.h"

#include <QRegularExpression>

namespace corvane {

std::optional<QDateTime> parseIso8601DateTime(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2}))"
        R"((?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
        R"(\s?(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;

    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid()) return std::nullopt;

    int milliseconds = 0;
    if (match.hasCaptured(7)) {
        QString fraction = match.captured(7).left(3);
        fraction.append(QString(3 - fraction.size(), u'0'));
        milliseconds = fraction.toInt();
    }
    const QTime time = match.hasCaptured(4)
        ? QTime(number(4), number(5), match.hasCaptured(6) ? number(6) : 0, milliseconds)
        : QTime(0, 0);
    if (!time.isValid()) return std::nullopt;

    if (!match.hasCaptured(8)) {
        const QDateTime local(date, time);
        if (!local.isValid()) return std::nullopt;
        return local;
    }

    const QString zone = match.captured(8);
    int offsetSeconds = 0;
    if (zone.compare(QStringLiteral("z"), Qt::CaseInsensitive) != 0) {
        const QString digits = zone.mid(1).remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    return utc.toLocalTime();
}

QString formatIso8601DateTime(const QDateTime& moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace corvane
