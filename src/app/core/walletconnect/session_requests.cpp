/*
 * Reads the parameters of a dApp's signing and transaction requests and writes the texts a user
 * sees before deciding on them. A request's params go through paramsOf and itemsOf into a list of
 * exact JSON values, from which the extractors pick the message, the typed data or the transaction
 * object. The display functions turn those into plain lines. Amounts go through BigInt and decimal
 * text, so no digit is lost to floating point. The functions keep no state between calls.
 */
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
    // The pattern ends in \z because $ would also accept a trailing line break. Lower-casing first
    // lets checksummed addresses and an "0X" prefix match.
    static const QRegularExpression pattern(QStringLiteral("^0x[a-f0-9]{40}\\z"));
    return pattern.match(text.toLower()).hasMatch();
}

bool isHttpsUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

DappJson paramsOf(const QByteArray& rawJson, const QJsonValue& qtForm)
{
    // Raw text that fails to parse falls through to the Qt form, in which large numbers may
    // already have lost digits.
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
    // The address is skipped only when a second, non-address text follows it: [address, "hello"]
    // and ["hello", address] both give "hello", while two addresses, or a lone one, give the first
    // text.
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

QStringList addressParams(const QString& method, const QList<DappJson>& items)
{
    QStringList named;
    if (method == QLatin1String("personal_sign")) {
        if (items.isEmpty()) return named;
        QString payload;
        try {
            payload = extractSignPayload(items);
        } catch (const AppError&) {
            return named;
        }
        bool payloadSkipped = false;
        for (const DappJson& item : items) {
            if (!item.isString()) continue;
            // One item equal to the payload is skipped, not all of them: when the message is the
            // account's own address, the second copy is still reported as the account.
            if (!payloadSkipped && item.text == payload) {
                payloadSkipped = true;
                continue;
            }
            if (isAddress(item.text.trimmed())) named << item.text.trimmed();
        }
        return named;
    }
    if (method.startsWith(QLatin1String("eth_signTypedData"))) {
        if (items.size() < 2) return named;
        // The same choice as in extractTypedDataPayload. The two must agree, or the payload would
        // be tested as the signer and the real signer left out.
        const qsizetype chosen = items.first().isString() && isAddress(items.first().text) ? 1 : 0;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i != chosen && items.at(i).isString() && isAddress(items.at(i).text.trimmed())) named << items.at(i).text.trimmed();
        }
    }
    return named;
}

QByteArray decodeUtf8OrHex(const QString& payload)
{
    if (!payload.startsWith(QLatin1String("0x"))) return payload.toUtf8();
    QString digits = payload.mid(2);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]*\\z"));
    // QByteArray::fromHex skips characters that are not hex digits, so without this check a
    // malformed payload would turn into other bytes than the dApp sent. A bare "0x" passes and
    // gives no bytes.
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
    // Stateless makes a multi-byte sequence cut off at the end count as an error rather than as
    // input still to come. The decoding happens while the result becomes a QString, so hasError
    // has to be asked afterwards.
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
    // The limit counts the JSON alone, not the warnings; 1200 characters are shown whole, 1201 are
    // cut.
    const QString body = json.size() > kTypedDataShownLength ? json.left(kTypedDataShownLength) + QStringLiteral("...") : json;
    if (warnings.isEmpty()) return body;
    return QStringLiteral("\u26A0 ") + warnings.join(QStringLiteral("\n\u26A0 ")) + QStringLiteral("\n\n") + body;
}

QString formatNativeValue(const BigInt& wei)
{
    QString digits = toDecimalString(wei);
    // Padding to 19 digits leaves at least one digit before the point: 10000000000000000 (17
    // digits) gets two zeros, splits into "0" and "010000000000000000", and loses its trailing
    // zeros to give "0.01". Zero ends as "0".
    if (digits.size() <= 18) digits = QString(19 - digits.size(), u'0') + digits;
    const QString whole = digits.left(digits.size() - 18);
    QString fraction = digits.right(18);
    while (fraction.endsWith(u'0')) fraction.chop(1);
    return fraction.isEmpty() ? whole : whole + u'.' + fraction;
}

QString formatGwei(const BigInt& wei)
{
    QString digits = toDecimalString(wei);
    // The split of formatNativeValue with 9 decimals: 1500000000 gives "1" and "500000000", so
    // "1.5", and 1 wei gives "0.000000001".
    if (digits.size() <= 9) digits = QString(10 - digits.size(), u'0') + digits;
    const QString whole = digits.left(digits.size() - 9);
    QString fraction = digits.right(9);
    while (fraction.endsWith(u'0')) fraction.chop(1);
    return fraction.isEmpty() ? whole : whole + u'.' + fraction;
}

std::optional<BigInt> maxNetworkFeeWei(std::optional<qint64> gasLimit, const std::optional<BigInt>& gasPrice,
                                       const std::optional<BigInt>& maxFeePerGas)
{
    // The priority fee is not added, since the max fee per gas already includes it. With 21000 gas
    // at 30 gwei the result is 630000000000000 wei, or 0.00063 coins.
    const std::optional<BigInt>& cap = maxFeePerGas ? maxFeePerGas : gasPrice;
    if (!gasLimit || !cap) return std::nullopt;
    return BigInt(*gasLimit) * *cap;
}

QString buildFeeSummary(std::optional<qint64> gasLimit, const std::optional<BigInt>& nonce, const std::optional<BigInt>& gasPrice,
                        const std::optional<BigInt>& maxFeePerGas, const std::optional<BigInt>& maxPriorityFeePerGas,
                        const QString& nativeSymbol, const std::optional<QString>& fiatOfMaxFee)
{
    QStringList lines;
    lines << QStringLiteral("Gas limit: ") + (gasLimit ? QString::number(*gasLimit) : QStringLiteral("set by the wallet"));
    if (nonce) lines << QStringLiteral("Nonce: ") + toDecimalString(*nonce);
    if (gasPrice) lines << QStringLiteral("Gas price: ") + formatGwei(*gasPrice) + QStringLiteral(" gwei");
    if (maxFeePerGas) lines << QStringLiteral("Max fee per gas: ") + formatGwei(*maxFeePerGas) + QStringLiteral(" gwei");
    if (maxPriorityFeePerGas) lines << QStringLiteral("Max priority fee per gas: ") + formatGwei(*maxPriorityFeePerGas) + QStringLiteral(" gwei");
    if (const std::optional<BigInt> most = maxNetworkFeeWei(gasLimit, gasPrice, maxFeePerGas)) {
        QString line = QStringLiteral("Max network fee: ") + formatNativeValue(*most) + u' ' + nativeSymbol;
        if (fiatOfMaxFee) line += QStringLiteral(" (") + *fiatOfMaxFee + u')';
        lines << line;
    } else {
        lines << QStringLiteral("Network fee: set by the wallet at the current market price");
    }
    return lines.join(u'\n');
}

QString buildTxSummary(const DappJson& transaction, const QString& nativeSymbol)
{
    auto text = [&](QStringView key) {
        const DappJson* value = transaction.member(key);
        // A missing member and a JSON null both read as empty text, so value and data get their
        // defaults in either case.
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
        // The amount is read from the member's exact JSON: "0xde0b6b3a7640000" is shown followed
        // by "(1 ETH)" when the symbol is ETH. A missing value counts as 0.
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
