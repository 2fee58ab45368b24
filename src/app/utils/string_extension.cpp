#include "utils/string_extension.h"

#include <QList>
#include <algorithm>

namespace corvane {

QString StringExtension::truncateMiddle(const QString& text, int head, int tail)
{
    head = std::max(head, 0);
    tail = std::max(tail, 0);
    if (text.isEmpty()) return text;
    const QList<uint> points = text.toUcs4();
    const qsizetype count = points.size();
    if (count <= static_cast<qsizetype>(head) + tail + 1) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), head) + QStringLiteral("…") +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + count - tail), tail);
}

} // namespace corvane
