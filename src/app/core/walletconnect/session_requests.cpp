#include "core/walletconnect/session_requests.h"

#include "core/evm/evm_address_text.h"
#include "core/evm/json_rpc_quantity.h"
#include "core/walletconnect/reown_wallet_service.h"
#include "core/walletconnect/wc_json.h"
#include "utils/errors.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace corvane::wc_requests {

namespace {

constexpr qsizetype kTypedDataShownLength = 1200;
constexpr qsizetype kDataShownLength = 80;

DappJson emptyObject()
{
    DappJson value;
    value.type = DappJson::Type::object;
    return value;
}

} // namespace

bool isAddress(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^0x[a-f0-9]{40}$"));
    return pattern.match(text.toLower()).hasMatch();
}

bool isHttpsUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

DappJson paramsOf(const QByteArray& rawJson, const QJsonValue& qtForm)
{
    if (!rawJson.isEmpty()) {
        if (std::optional<DappJson> exact = DappJson::parse(rawJson)) return std::move(*exact);
    }
    if (qtForm.isUndefined()) return {};
    if (std::optional<DappJson> fallback = DappJson::parse(wc::jsonText(qtForm).toUtf8())) return std::move(*fallback);
    return {};
}

QList<DappJson> itemsOf(const DappJson& params)
{
    if (params.isArray()) return params.items;
    if (params.isObject()) return {params};
    return {};
}

DappJson firstMap(const QList<DappJson>& items)
{
    if (!items.isEmpty() && items.first().isObject()) return items.first();
    return emptyObject();
}

QString extractSignPayload(const QList<DappJson>& items)
{
    if (items.isEmpty()) throw AppError(QStringLiteral("Invalid sign params"));
    QStringList texts;
    for (const DappJson& item : items) {
        if (item.isString()) texts.append(item.text);
    }
    if (texts.isEmpty()) throw AppError(QStringLiteral("Missing sign payload"));
    const QString first = texts.at(0);
    const QString second = texts.size() > 1 ? texts.at(1) : QString();
    if (isAddress(first) && !second.isEmpty() && !isAddress(second)) return second;
    return first;
}

QString extractTypedDataPayload(const QList<DappJson>& items)
{
    if (items.isEmpty()) throw WalletConnectRpcError(-32602, QStringLiteral("Invalid typed-data params"));
    const DappJson* chosen = &items.first();
    if (items.size() > 1 && items.first().isString() && isAddress(items.first().text)) chosen = &items.at(1);
    return TypedDataSigner::normalizePayloadJson(chosen->raw());
}

QByteArray decodeUtf8OrHex(const QString& payload)
{
    if (!payload.startsWith(QLatin1String("0x"))) return payload.toUtf8();
    QString digits = payload.mid(2);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]*$"));
    if (digits.size() % 2 == 1 || !hex.match(digits).hasMatch()) throw FormatError(QStringLiteral("Invalid hexadecimal message"));
    return QByteArray::fromHex(digits.toLatin1());
}

QString signMessageShown(const QString& payload)
{
    if (!payload.startsWith(QLatin1String("0x"))) return payload;
    QByteArray bytes;
    try {
        bytes = decodeUtf8OrHex(payload);
    } catch (const AppError&) {
        return payload;
    }
    if (bytes.isEmpty()) return payload;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError()) return payload;
    // Control characters other than line breaks and tabs make it binary, not a message.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != u'\n' && c != u'\r' && c != u'\t') return payload;
    }
    return payload + QStringLiteral("\n\nAs text:\n") + text;
}

QString typedDataShown(const QStringList& warnings, const QString& json)
{
    const QString body = json.size() > kTypedDataShownLength ? json.left(kTypedDataShownLength) + QStringLiteral("...") : json;
    if (warnings.isEmpty()) return body;
    return QStringLiteral("\u26A0 ") + warnings.join(QStringLiteral("\n\u26A0 ")) + QStringLiteral("\n\n") + body;
}

QString formatNativeValue(const BigInt& wei)
{
    QString digits = toDecimalString(wei);
    if (digits.size() <= 18) digits = QString(19 - digits.size(), u'0') + digits;
    const QString whole = digits.left(digits.size() - 18);
    QString fraction = digits.right(18);
    while (fraction.endsWith(u'0')) fraction.chop(1);
    return fraction.isEmpty() ? whole : whole + u'.' + fraction;
}

QString buildTxSummary(const DappJson& transaction, const QString& nativeSymbol)
{
    auto text = [&](QStringView key) {
        const DappJson* value = transaction.member(key);
        return value && !value->isNull() ? value->textForm() : QString();
    };
    QString to = text(u"to");
    if (isAddress(to.trimmed())) {
        try {
            to = evm::checksummedAddress(to);
        } catch (const AppError&) {
            // A mixed-case text that fails its checksum is shown as sent; the send refuses it.
        }
    }
    QString value = text(u"value");
    if (value.isEmpty()) value = QStringLiteral("0x0");
    QString valueLine = value;
    try {
        const DappJson* raw = transaction.member(u"value");
        const BigInt wei = raw && !raw->isNull() ? parseJsonRpcQuantityJson(raw->raw()) : BigInt(0);
        valueLine += QStringLiteral(" (") + formatNativeValue(wei) + u' ' + nativeSymbol + u')';
    } catch (const std::exception&) {
        // Not a quantity: the request is refused after the user saw it as sent.
    }
    QString data = text(u"data");
    if (data.isEmpty()) data = QStringLiteral("0x");
    if (data.size() > kDataShownLength) data = data.left(kDataShownLength) + QStringLiteral("...");
    return QStringLiteral("To: ") + to + QStringLiteral("\nValue: ") + valueLine + QStringLiteral("\nData: ") + data;
}

} // namespace corvane::wc_requests
