/*
 * Turns one answer body into a list of pairs. parseAnswer picks the items out of the root object
 * and fromJson reads each through small helpers that share one rule: a missing or null field is
 * absent, a wrongly typed one throws. Decimal figures are more lenient and merely count as absent.
 * A throw from one pair leaves parseAnswer as well, so a single misshapen pair refuses the whole
 * answer.
 */
#include "services/dexscreener_service.h"

#include "core/price/price_json.h"
#include "utils/errors.h"
#include "utils/untrusted_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace corvane {

namespace {

// 2^63 as a double: the first value a 64-bit count cannot hold.
constexpr double kInt64Limit = 9223372036854775808.0;

// Absence gives an empty object, in which every later lookup is undefined. A pair without "txns"
// therefore also has no "h24" and ends with zero buys and sells, without a special case.
QJsonObject nestedObject(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isObject()) throw FormatError(QStringLiteral("DexPair: \"%1\" is not an object").arg(key));
    return value.toObject();
}

// An empty string is returned as text and stays distinct from an absent field.
std::optional<QString> optionalText(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw FormatError(QStringLiteral("DexPair: \"%1\" is not text").arg(key));
    return value.toString();
}

// A token's name or symbol, or a dex's or chain's id: anyone can list a pair, so these are cut.
std::optional<QString> optionalName(const QJsonObject& json, const QString& key)
{
    std::optional<QString> text = optionalText(json, key);
    // The type check has already run, so only real text is cut and an absent name stays absent.
    if (text) *text = untrusted_text::capped(*text, untrusted_text::kMaxOutsideNameLength);
    return text;
}

// A whole count from a JSON number, truncated; one beyond 64 bits is refused, not clipped.
std::optional<qint64> optionalInteger(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isDouble()) throw FormatError(QStringLiteral("DexPair: \"%1\" is not a number").arg(key));
    // Truncation goes toward zero and comes before the range test: 12.9 becomes 12, and -0.5
    // becomes zero, which optionalCount accepts.
    const double number = std::trunc(value.toDouble());
    // The bounds are uneven because -2^63 fits a qint64 and 2^63 does not. The test must precede
    // the cast, which is undefined for values out of range.
    if (!std::isfinite(number) || number >= kInt64Limit || number < -kInt64Limit) {
        throw FormatError(QStringLiteral("DexPair: \"%1\" does not fit 64 bits").arg(key));
    }
    return static_cast<qint64>(number);
}

// A number of transactions: below zero it is no count.
std::optional<qint64> optionalCount(const QJsonObject& json, const QString& key)
{
    const std::optional<qint64> count = optionalInteger(json, key);
    if (count && *count < 0) throw FormatError(QStringLiteral("DexPair: \"%1\" is below zero").arg(key));
    return count;
}

} // namespace

std::optional<double> DexPair::parseDouble(const QJsonValue& value)
{
    // Accepts whatever jsonDecimal can read, then drops non-finite results so that they do not
    // enter later sums or comparisons.
    const std::optional<double> parsed = jsonDecimal(value);
    if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
    return parsed;
}

DexPair DexPair::fromJson(const QJsonObject& json)
{
    // The nested objects are resolved first, so a misshapen one throws before any field is filled.
    const QJsonObject baseToken = nestedObject(json, QStringLiteral("baseToken"));
    const QJsonObject quoteToken = nestedObject(json, QStringLiteral("quoteToken"));
    const QJsonObject txns = nestedObject(json, QStringLiteral("txns"));
    const QJsonObject txns24 = nestedObject(txns, QStringLiteral("h24"));
    const QJsonObject volume = nestedObject(json, QStringLiteral("volume"));
    const QJsonObject priceChange = nestedObject(json, QStringLiteral("priceChange"));
    const QJsonObject liquidity = nestedObject(json, QStringLiteral("liquidity"));

    DexPair pair;
    // Read as milliseconds since the epoch. optionalInteger rather than optionalCount lets a time
    // before 1970 through.
    if (const std::optional<qint64> created = optionalInteger(json, QStringLiteral("pairCreatedAt"))) {
        pair.pairCreatedAt = QDateTime::fromMSecsSinceEpoch(*created, Qt::UTC);
    }
    pair.chainId = optionalName(json, QStringLiteral("chainId"));
    pair.dexId = optionalName(json, QStringLiteral("dexId")).value_or(QString());
    // Links and addresses are not cut as names are: an address without its tail would no longer
    // identify anything.
    pair.url = optionalText(json, QStringLiteral("url"));
    pair.pairAddress = optionalText(json, QStringLiteral("pairAddress"));
    pair.baseSymbol = optionalName(baseToken, QStringLiteral("symbol")).value_or(QString());
    pair.baseName = optionalName(baseToken, QStringLiteral("name"));
    pair.baseAddress = optionalText(baseToken, QStringLiteral("address"));
    pair.quoteSymbol = optionalName(quoteToken, QStringLiteral("symbol"));
    pair.quoteAddress = optionalText(quoteToken, QStringLiteral("address"));
    pair.priceNative = optionalText(json, QStringLiteral("priceNative"));

    // Price, liquidity and valuations stay unset when unreadable, while volumes and price changes
    // fall back to 0 and then look the same as a reported zero.
    pair.priceUsd = parseDouble(json.value(QStringLiteral("priceUsd")));
    pair.volume24h = parseDouble(volume.value(QStringLiteral("h24"))).value_or(0);
    pair.volume1h = parseDouble(volume.value(QStringLiteral("h1"))).value_or(0);
    pair.priceChange24h = parseDouble(priceChange.value(QStringLiteral("h24"))).value_or(0);
    pair.priceChange1h = parseDouble(priceChange.value(QStringLiteral("h1"))).value_or(0);
    pair.liquidityUsd = parseDouble(liquidity.value(QStringLiteral("usd")));
    pair.fdv = parseDouble(json.value(QStringLiteral("fdv")));
    pair.marketCap = parseDouble(json.value(QStringLiteral("marketCap")));

    pair.buys24h = optionalCount(txns24, QStringLiteral("buys")).value_or(0);
    pair.sells24h = optionalCount(txns24, QStringLiteral("sells")).value_or(0);
    return pair;
}

QList<DexPair> DexScreenerService::parseAnswer(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw FormatError(QStringLiteral("DexScreener answer is not a JSON object"));
    }
    const QJsonObject root = document.object();
    QJsonArray items;
    const QJsonValue pairs = root.value(QStringLiteral("pairs"));
    const QJsonValue pair = root.value(QStringLiteral("pair"));
    // A "pairs" array wins even when it is empty; a null one falls through to "pair". With neither
    // present the result is an empty list, not an error.
    if (pairs.isArray()) {
        items = pairs.toArray();
    } else if (!pair.isUndefined() && !pair.isNull()) {
        items.append(pair);
    }
    QList<DexPair> out;
    for (const QJsonValue& item : std::as_const(items)) {
        if (!item.isObject()) continue;
        DexPair parsed = DexPair::fromJson(item.toObject());
        // The limit is tested after parsing, so pairs beyond it are still checked. Of 250 good
        // pairs the first 200 are kept, but a malformed 230th makes the whole answer throw.
        if (out.size() < DexScreenerService::kMaxPairs) out.append(std::move(parsed));
    }
    return out;
}

} // namespace corvane
