/*
 * Carries a live swap quote from request to checked values. A source builds its URL and a request
 * with fixed limits, and the sending coroutine returns the body or throws an exception that tells
 * time-out, transport failure and HTTP status apart. The body becomes a JSON object whose fields
 * go through two kinds of reader: those for an address, call data or quantity to be signed throw
 * on a malformed value, while the gas and plain integer readers return none. The remaining helpers
 * do slippage arithmetic and decide which token or native coin a side of an EVM swap means.
 */
#include "core/swap/live_quote_support.h"

#include "core/evm/json_rpc_quantity.h"
#include "core/price/price_api_hosts.h"
#include "core/swap/swap_diagnostics.h"
#include "core/swap/swap_quote_service.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QSet>
#include <cmath>
#include <exception>

namespace corvane {

// The info threshold keeps the qCDebug lines below silent unless logging rules enable debug output
// for this category.
Q_LOGGING_CATEGORY(lcSwapDiagnostics, "corvane.swap", QtInfoMsg)

namespace {

// Empty text passes, so callers test the length themselves.
bool isHexDigits(QStringView text)
{
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
}

// Trimmed text of a string field; none when absent, blank or not a string.
std::optional<QString> presentText(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    // A number, boolean, array or object throws here rather than passing for an absent field.
    if (!value.isString()) throwMissingPayload();
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace

QString evmNativeTokenPlaceholder() { return QStringLiteral("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE"); }

QUrl swapApiUrl(const QUrl& base, const QString& path, const SwapQuery& query)
{
    QByteArray tail = path.toUtf8();
    // Items ("a", "1") and ("b", "2") on "/quote" give "/quote?a=1&b=2"; an empty query leaves the
    // path alone. The path itself is not encoded here.
    for (qsizetype i = 0; i < query.size(); ++i) {
        tail += i == 0 ? '?' : '&';
        tail += urlComponent(query[i].first) + '=' + urlComponent(query[i].second);
    }
    return priceApiUrl(base, tail);
}

HttpRequest LiveQuoteHttp::request(QByteArray method, QUrl url, HttpHeaders headers) const
{
    HttpRequest out;
    out.method = std::move(method);
    out.url = std::move(url);
    out.headers = std::move(headers);
    out.timeout = requestTimeout;
    out.maxBodySize = maxResponseBodySize;
    return out;
}

// Looked up on each call and not stored, so a process-wide client installed later is picked up.
HttpClient* LiveQuoteHttp::resolvedClient() const { return client ? client : &HttpClient::instance(); }

// Request and service name are taken by value because the coroutine outlives the caller's
// expression once it suspends. `http` is dereferenced without a test and must not be null.
QCoro::Task<QByteArray> fetchSwapAnswer(HttpClient* http, HttpRequest request, QString service)
{
    HttpResponse response;
    // Covers both starting and awaiting the send, so an exception from either ends up as a
    // transport failure below.
    try {
        auto sending = http->send(std::move(request));
        response = co_await std::move(sending);
    } catch (...) {
        // A client that throws is a transport that failed; its text may carry the request.
        response.failure = HttpFailure::transport;
        response.errorText = QStringLiteral("connection failed");
    }
    // Tested ahead of the general failure so that a time-out keeps its own exception type.
    if (response.failure == HttpFailure::timeout) {
        qCDebug(lcSwapDiagnostics).noquote() << service << QStringLiteral("request timed out");
        throw TimeoutException(service + QStringLiteral(" did not answer in time."));
    }
    if (!response.answered()) {
        qCDebug(lcSwapDiagnostics).noquote() << service << QStringLiteral("request failed:") << response.errorText;
        throw SocketException(service + QStringLiteral(" request failed: ") + response.errorText);
    }
    if (!response.ok()) {
        qCDebug(lcSwapDiagnostics).noquote() << service << QStringLiteral("HTTP") << response.status;
        throw SwapHttpError(service, response.status);
    }
    co_return response.body;
}

QJsonObject swapAnswerObject(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Invalid JSON and a top-level array both end as an empty object, whose fields then read as
    // undefined.
    return document.isObject() ? document.object() : QJsonObject();
}

bool isEvmAddressForm(QStringView text)
{
    // The length test comes first and fixes 40 digits after the prefix. An upper-case "0X" is
    // refused, and a mixed-case checksum is not verified.
    return text.size() == 42 && text.startsWith(u"0x") && isHexDigits(text.mid(2));
}

void throwMissingPayload() { throw AppError(QStringLiteral("Live quote missing transaction payload.")); }

std::optional<QString> payloadAddress(const QJsonValue& value)
{
    std::optional<QString> text = presentText(value);
    if (text && !isEvmAddressForm(*text)) throwMissingPayload();
    return text;
}

std::optional<QString> payloadCallData(const QJsonValue& value)
{
    std::optional<QString> text = presentText(value);
    if (!text) return std::nullopt;
    const QStringView digits = QStringView(*text).mid(2);
    // Two digits make a byte: "0xa9059cbb" passes as 4 bytes, while "0x" alone and "0xabc" throw.
    if (!text->startsWith(u"0x") || digits.isEmpty() || digits.size() % 2 != 0 || !isHexDigits(digits))
        throwMissingPayload();
    return text;
}

std::optional<BigInt> payloadQuantity(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    // Blank text counts as absent and must be caught before parsing, where a failure throws.
    if (value.isString() && value.toString().trimmed().isEmpty()) return std::nullopt;
    std::optional<BigInt> quantity = evm::parseHexBigInt(value);
    if (!quantity) throwMissingPayload();
    return quantity;
}

std::optional<qint64> payloadGas(const QJsonValue& value) { return evm::parseHexInt(value); }

std::optional<BigInt> decimalIntegerField(const QJsonValue& value)
{
    if (value.isDouble()) return evm::parseHexBigInt(value);
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString().trimmed();
    // Either sign gives none, even in "+5", whereas integerTextField accepts a minus.
    if (text.isEmpty() || text.startsWith(u'-') || text.startsWith(u'+')) return std::nullopt;
    return parseBigIntDecimal(text);
}

std::optional<BigInt> integerTextField(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // From 2^53 on, neighbouring integers share a double, so the number sent can no longer be
        // known. 1.5 fails the truncation test; -3 passes.
        if (!std::isfinite(number) || number != std::trunc(number) || std::abs(number) >= 9007199254740992.0) return std::nullopt;
        return BigInt(static_cast<qint64>(number));
    }
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.startsWith(u'+')) return std::nullopt;
    return parseBigIntDecimal(text);
}

double minimumAfterSlippage(double output, double slippagePct)
{
    const double minimum = output * (1 - slippagePct / 100);
    // An output of 200 at 0.5 % gives 199. At 150 % the product is negative and becomes 0, as do
    // NaN and infinity.
    return std::isfinite(minimum) && minimum > 0 ? minimum : 0;
}

qint64 slippageBasisPoints(double slippagePct)
{
    // 0.5 % gives 50, and 0.125 % gives 12.5, which rounds to 13.
    const double bps = slippagePct * 100;
    // Beyond ±2^53 no integer is exact and llround may overflow; no slippage is that large.
    if (!std::isfinite(bps) || std::abs(bps) > 9.0e15) return 0;
    return std::llround(bps);
}

bool containsSymbol(const QStringList& list, const QString& symbol)
{
    // Just the symbol is trimmed; list entries must come without surrounding spaces.
    return list.contains(symbol.trimmed(), Qt::CaseInsensitive);
}

std::optional<EvmSwapAsset> resolveEvmSwapAsset(const QString& symbol, const std::optional<QString>& address,
                                                const QStringList& nativeSymbols, const QString& tableAddress)
{
    const QString given = address.value_or(QString()).trimmed();
    // The placeholder has the form of a real address, so it must be recognised before the address
    // test or it would pass for a token contract.
    const bool placeholder = given.compare(evmNativeTokenPlaceholder(), Qt::CaseInsensitive) == 0;
    if (isEvmAddressForm(given) && !placeholder) return EvmSwapAsset{given, false, true};
    // Reached with "eth" and no usable address, this gives the native coin if the list has "ETH".
    // The same symbol with a contract address has already returned as that contract. A malformed
    // address is ignored and the symbol decides.
    if (placeholder || containsSymbol(nativeSymbols, symbol)) return EvmSwapAsset{evmNativeTokenPlaceholder(), true, false};
    if (!tableAddress.isEmpty()) return EvmSwapAsset{tableAddress, false, false};
    return std::nullopt;
}

int evmDefaultTokenDecimals(const QString& address)
{
    // Entries must be lower case, because the lookup lowers the address first; a mixed-case entry
    // would never match and its token would be read with 18 decimals.
    static const QSet<QString> usdc = {
        QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"),
        QStringLiteral("0x3c499c542cef5e3811e1192ce70d8cc03d5c3359"),
        QStringLiteral("0xaf88d065e77c8cc2239327c5edb3a432268e5831"),
        QStringLiteral("0x0b2c639c533813f4aa9d7837caf62653d097ff85"),
        QStringLiteral("0x833589fcd6edb6e08f4c7c32d4f71b54bda02913"),
    };
    return usdc.contains(address.trimmed().toLower()) ? 6 : 18;
}

} // namespace corvane
