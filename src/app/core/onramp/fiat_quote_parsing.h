#pragma once

// Reading the numbers of ramp quote answers, which providers send as numbers or as text.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <cmath>
#include <initializer_list>
#include <QList>
#include <optional>

namespace corvane::fiatquote {

/// Longest number text taken from an answer; anything longer is no number.
inline constexpr qsizetype kMaxNumberTextLength = 64;

/// A JSON number as it is; text, trimmed, read as a number (none when it is no number); none
/// for anything else. Infinite and not-a-number values may come back: callers judge them.
inline std::optional<double> parseDouble(const QJsonValue& value)
{
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty() || text.size() > kMaxNumberTextLength) return std::nullopt;
    bool ok = false;
    const double parsed = QLocale::c().toDouble(text, &ok);
    if (!ok) return std::nullopt;
    return parsed;
}

/// The first of `keys` whose value reads as a finite number.
template <typename Keys>
std::optional<double> firstDouble(const QJsonObject& map, const Keys& keys)
{
    for (const char* key : keys) {
        const std::optional<double> value = parseDouble(map.value(QLatin1String(key)));
        if (value && std::isfinite(*value)) return value;
    }
    return std::nullopt;
}

inline std::optional<double> firstDouble(const QJsonObject& map, std::initializer_list<const char*> keys)
{
    return firstDouble<std::initializer_list<const char*>>(map, keys);
}

/// The answer as an object: the object itself, or the first element of a list whose first
/// element is an object; none for anything else (no JSON, an empty list, a scalar).
inline std::optional<QJsonObject> toMap(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) return document.object();
    if (document.isArray()) {
        const QJsonArray list = document.array();
        if (!list.isEmpty() && list.first().isObject()) return list.first().toObject();
    }
    return std::nullopt;
}

} // namespace corvane::fiatquote
