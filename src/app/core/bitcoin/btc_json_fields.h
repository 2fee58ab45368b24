#pragma once

#include <QJsonValue>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace corvane {

/// Readers of the numbers an Esplora-style explorer sends.
namespace btc_json {

/// Bitcoin's whole money supply in satoshi: any single value above it is not real data.
inline constexpr qint64 kMaxMoneySats = 2'100'000'000'000'000;

/// A satoshi amount: a JSON number truncated toward zero. Missing or null gives 0; a
/// number outside 0..21 million BTC, or any other JSON kind, gives nothing.
std::optional<qint64> sats(const QJsonValue& value);

/// A JSON number truncated toward zero and clamped to the int range; `fallback` for
/// anything else.
int integer(const QJsonValue& value, int fallback = 0);

/// A JSON text, "" for anything else.
QString text(const QJsonValue& value);

} // namespace btc_json

} // namespace corvane
