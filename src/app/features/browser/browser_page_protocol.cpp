/*
 * Holds the data side of the exchange with web pages: it builds the wallet state record, assembles
 * the scripts from resources and parses incoming requests. Input that does not fit yields an empty
 * optional or a null literal, not an exception.
 */
#include "features/browser/browser_page_protocol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace corvane::browser {

namespace {

QString resourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Base58 only: anything else would break out of the script's string literal.
bool isBase58(const QString& text)
{
    static const QString alphabet = QStringLiteral("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
    if (text.isEmpty() || text.size() > 64) return false;
    for (const QChar c : text) {
        if (!alphabet.contains(c)) return false;
    }
    return true;
}

} // namespace

// Lower-case digits without padding: 137 becomes "0x89" and 0 becomes "0x0".
QString toHex(quint64 value) { return QStringLiteral("0x") + QString::number(value, 16); }

QJsonObject walletStatePayload(const PageWalletState& state)
{
    QJsonObject record;
    record.insert(QStringLiteral("address"), state.address ? QJsonValue(*state.address) : QJsonValue(QJsonValue::Null));
    record.insert(QStringLiteral("chainId"), static_cast<double>(state.chainId));
    // A negative id is raised to 0 first, since the unsigned cast would turn -1 into sixteen f
    // digits.
    record.insert(QStringLiteral("chainHex"), toHex(static_cast<quint64>(std::max<qint64>(state.chainId, 0))));
    record.insert(QStringLiteral("solanaAddress"),
                  state.solanaAddress ? QJsonValue(*state.solanaAddress) : QJsonValue(QJsonValue::Null));
    return record;
}

QString ethereumProviderScript() { return resourceText(QStringLiteral(":/browser/scripts/ethereum_provider.js")); }

QString solanaProviderScript(const std::optional<QString>& address)
{
    // A missing or unacceptable address becomes the bare word null, so the joined script still
    // parses.
    const QString literal = address && isBase58(*address) ? QStringLiteral("'%1'").arg(*address) : QStringLiteral("null");
    return resourceText(QStringLiteral(":/browser/scripts/solana_provider_head.js")) + literal +
           resourceText(QStringLiteral(":/browser/scripts/solana_provider_tail.js"));
}

QString walletConnectInterceptorScript()
{
    return resourceText(QStringLiteral(":/browser/scripts/walletconnect_interceptor.js"));
}

std::optional<PageRequest> parsePageRequest(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue method = object.value(QStringLiteral("method"));
    if (!id.isDouble() || !method.isString()) return std::nullopt;
    const double number = std::trunc(id.toDouble());
    // The bound lies below 2^53, about 9.007e15, up to which a double holds whole numbers exactly,
    // so the cast to qint64 is exact too. A fraction was cut before: 7.9 becomes 7.
    if (!std::isfinite(number) || std::abs(number) > 9.0e15) return std::nullopt;
    const QJsonValue params = object.value(QStringLiteral("params"));
    // Values that JavaScript treats as false (missing, null, false, 0, empty text) become an empty
    // array; an empty object is passed on unchanged.
    const bool given = !(params.isUndefined() || params.isNull() || (params.isBool() && !params.toBool()) ||
                         (params.isDouble() && params.toDouble() == 0) || (params.isString() && params.toString().isEmpty()));
    return PageRequest{static_cast<qint64>(number), method.toString(), given ? params : QJsonValue(QJsonArray())};
}

} // namespace corvane::browser
