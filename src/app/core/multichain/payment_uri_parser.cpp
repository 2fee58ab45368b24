#include "core/multichain/payment_uri_parser.h"

#include "core/validation/address_validation.h"
#include "utils/decimal_amount.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace corvane {

namespace {

using Query = QHash<QString, QString>;

struct SplitUri {
    QString target;
    QString query;
};

// Drops "<scheme>:" and splits the rest at its first "?"; later "?" stay in the query.
std::optional<SplitUri> splitUri(const QString& text, int schemeLength)
{
    const QString rest = text.mid(schemeLength).trimmed();
    if (rest.isEmpty()) return std::nullopt;
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question < 0) return SplitUri{rest, QString()};
    return SplitUri{rest.left(question).trimmed(), rest.mid(question + 1)};
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Form decoding ("+" is a blank, percent escapes are UTF-8). Nothing on a malformed escape
// or bytes that are not UTF-8.
std::optional<QString> formDecode(const QString& text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('+')) {
            bytes.append(' ');
        } else if (c == QLatin1Char('%')) {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text.at(i + 1));
            const int low = hexValue(text.at(i + 2));
            if (high < 0 || low < 0) return std::nullopt;
            bytes.append(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            bytes.append(QString(c).toUtf8());
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    // A sequence cut short at the end ("%C3") is no error to a decoder that expects more.
    if (decoder.hasError() || decoded.toUtf8() != bytes) return std::nullopt;
    return decoded;
}

enum class KeyForm {
    decoded,  ///< BIP-21 and Solana Pay: names may be percent-encoded like any query text
    literal,  ///< EIP-681: names are the literal words of its grammar ("value", "uint256")
};

// Nothing when any escape is malformed: reading the rest would silently drop what that
// piece said (a "req-" parameter, the amount) and accept the request without it.
std::optional<Query> splitQuery(const QString& queryText, KeyForm keyForm)
{
    Query query;
    const QString trimmed = queryText.trimmed();
    if (trimmed.isEmpty()) return query;
    for (const QString& piece : trimmed.split(QLatin1Char('&'))) {
        if (piece.isEmpty() || piece.startsWith(QLatin1Char('='))) continue;
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const QString rawKey = equals < 0 ? piece : piece.left(equals);
        const std::optional<QString> key = keyForm == KeyForm::literal ? std::optional<QString>(rawKey) : formDecode(rawKey);
        const std::optional<QString> value = formDecode(equals < 0 ? QString() : piece.mid(equals + 1));
        if (!key || !value) return std::nullopt;
        query.insert(*key, *value);
    }
    return query;
}

// An optional amount field: absent or blank is "no amount", anything unreadable refuses
// the whole request rather than quietly dropping what the payee asked for.
struct Field {
    bool refused = false;
    std::optional<BigInt> value;
};

const BigInt& maxUint256()
{
    static const BigInt max = (BigInt(1) << 256) - 1;
    return max;
}

// EIP-681 integers: decimal digits with EIP-681's own fraction and exponent
// ("2.014e18"), read exactly and only where they denote a whole number, or "0x" and
// hexadecimal digits; no sign, at most 256 bits.
Field evmInteger(const std::optional<QString>& raw)
{
    if (!raw || raw->trimmed().isEmpty()) return {};
    static const QRegularExpression decimal(QStringLiteral("^[0-9]*(?:\\.[0-9]+)?(?:[eE][0-9]+)?$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9a-fA-F]+$"));
    const QString text = raw->trimmed();
    std::optional<BigInt> value;
    if (hex.match(text).hasMatch()) value = parseBigIntHex(QStringView(text).mid(2));
    else if (decimal.match(text).hasMatch()) value = parseDecimalNumberAsInteger(text, false);
    if (!value || *value > maxUint256()) return {true, std::nullopt};
    return {false, value};
}

// A plain decimal with no more fraction digits than `decimals` (more would be cut and pay
// less than asked).
bool isPlainDecimal(const QString& text, int decimals)
{
    static const QRegularExpression plain(QStringLiteral("^(?:[0-9]+(?:\\.([0-9]*))?|\\.([0-9]+))$"));
    const QRegularExpressionMatch match = plain.match(text);
    if (!match.hasMatch()) return false;
    const qsizetype fraction = std::max(match.capturedLength(1), match.capturedLength(2));
    return decimals < 0 || fraction <= decimals;
}

// At most `maximum` atomic units: more than the coin can hold is no real request.
Field decimalAmount(const std::optional<QString>& raw, int decimals, const BigInt& maximum)
{
    if (!raw || raw->trimmed().isEmpty()) return {};
    const QString text = raw->trimmed();
    if (!isPlainDecimal(text, decimals)) return {true, std::nullopt};
    const std::optional<BigInt> value = tryParseDecimalToAtomicUnits(text, decimals);
    if (!value || *value > maximum) return {true, std::nullopt};
    return {false, value};
}

// The money supply: 21,000,000 BTC.
const BigInt& maxSatoshis()
{
    static const BigInt max = BigInt(21000000) * 100000000;
    return max;
}

// Solana amounts are 64-bit on the wire.
const BigInt& maxU64()
{
    static const BigInt max = (BigInt(1) << 64) - 1;
    return max;
}

std::optional<QString> queryValue(const Query& query, const char* key)
{
    const auto it = query.constFind(QLatin1String(key));
    if (it == query.constEnd()) return std::nullopt;
    return *it;
}

std::optional<qint64> tryParseChainId(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch()) return std::nullopt;
    const std::optional<BigInt> value = parseBigIntDecimal(QStringView(trimmed).mid(trimmed.startsWith(QLatin1Char('+')) ? 1 : 0));
    if (!value || *value > 2147483647) return std::nullopt;
    return value->convert_to<qint64>();
}

/// A parameter present with a value: a blank one asks for nothing.
bool hasValue(const Query& query, const char* key)
{
    const std::optional<QString> value = queryValue(query, key);
    return value && !value->trimmed().isEmpty();
}

/// What the wallet cannot carry into the payment, by the request's own parameters.
std::optional<QString> uncarried(const QString& lower, const Query& query)
{
    if (lower.startsWith(QLatin1String("solana:")) && (hasValue(query, "memo") || hasValue(query, "reference")))
        return PaymentUriParser::kMemoRefusal;
    if (lower.startsWith(QLatin1String("ethereum:")) && hasValue(query, "data")) return PaymentUriParser::kCallDataRefusal;
    return std::nullopt;
}

std::optional<PaymentUriParseResult> parseEip681(const QString& text)
{
    const std::optional<SplitUri> split = splitUri(text, 9);
    if (!split || split->target.isEmpty()) return std::nullopt;
    const std::optional<Query> parsedQuery = splitQuery(split->query, KeyForm::literal);
    if (!parsedQuery) return std::nullopt;
    const Query& query = *parsedQuery;

    const QStringList pieces = split->target.split(QLatin1Char('/'));
    QString head = pieces.first().trimmed();
    if (head.startsWith(QLatin1String("pay-"), Qt::CaseInsensitive)) head.remove(0, 4);
    if (head.isEmpty()) return std::nullopt;

    QString address = head;
    qint64 chainId = 1;
    const qsizetype at = head.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        address = head.left(at).trimmed();
        const QString chainText = head.mid(at + 1).trimmed();
        if (!chainText.isEmpty()) {
            const std::optional<qint64> parsed = tryParseChainId(chainText);
            if (!parsed) return std::nullopt;
            chainId = *parsed;
        }
    }
    if (!AddressValidation::isValidEvmAddress(address)) return std::nullopt;

    const std::optional<QString> function =
        pieces.size() > 1 ? std::optional<QString>(pieces.at(1).trimmed().toLower()) : std::nullopt;

    if (uncarried(QStringLiteral("ethereum:"), query)) return std::nullopt;
    PaymentUriParseResult result;
    result.family = PaymentUriFamily::evm;
    result.chainId = chainId;
    if (!function || function->isEmpty()) {
        // A native payment. "gas" and "gasLimit" are the payee's suggestion; the wallet
        // estimates gas itself.
        const Field value = evmInteger(queryValue(query, "value"));
        if (value.refused) return std::nullopt;
        result.to = address;
        result.amount = value.value;
        return result;
    }
    // Any other contract call would otherwise become a plain payment to the contract.
    if (*function != QLatin1String("transfer")) return std::nullopt;

    const QString recipient = queryValue(query, "address").value_or(QString()).trimmed();
    if (!AddressValidation::isValidEvmAddress(recipient)) return std::nullopt;
    const std::optional<QString> uint256 = queryValue(query, "uint256");
    const Field amount = evmInteger(uint256 ? uint256 : queryValue(query, "value"));
    if (amount.refused) return std::nullopt;
    result.to = recipient;
    result.amount = amount.value;
    result.tokenAddress = address;
    return result;
}

std::optional<PaymentUriParseResult> parseBip21(const QString& text)
{
    const std::optional<SplitUri> split = splitUri(text, 8);
    if (!split) return std::nullopt;
    if (!AddressValidation::isValidBitcoinAddress(split->target, BitcoinNetwork::mainnet)) return std::nullopt;
    const std::optional<Query> parsedQuery = splitQuery(split->query, KeyForm::decoded);
    if (!parsedQuery) return std::nullopt;
    const Query& query = *parsedQuery;
    // BIP-21: a required parameter the wallet does not understand makes the URI invalid.
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("req-"), Qt::CaseInsensitive)) return std::nullopt;
    }
    const Field amount = decimalAmount(queryValue(query, "amount"), 8, maxSatoshis());
    if (amount.refused) return std::nullopt;
    PaymentUriParseResult result;
    result.family = PaymentUriFamily::bitcoin;
    result.to = split->target;
    result.amount = amount.value;
    return result;
}

std::optional<PaymentUriParseResult> parseSolanaPay(const QString& text)
{
    const std::optional<SplitUri> split = splitUri(text, 7);
    if (!split) return std::nullopt;
    if (!AddressValidation::isValidSolanaAddress(split->target)) return std::nullopt;
    const std::optional<Query> parsedQuery = splitQuery(split->query, KeyForm::decoded);
    if (!parsedQuery) return std::nullopt;
    const Query& query = *parsedQuery;
    // A deposit that names its memo or reference is not credited without it.
    if (uncarried(QStringLiteral("solana:"), query)) return std::nullopt;

    PaymentUriParseResult result;
    result.family = PaymentUriFamily::solana;
    result.to = split->target;
    std::optional<QString> mint = queryValue(query, "spl-token");
    if (mint && mint->trimmed().isEmpty()) mint.reset();  // a blank mint names no token
    if (mint) {
        // The screens look the token up by this text: it must be a mint address.
        if (!AddressValidation::isValidSolanaAddress(*mint)) return std::nullopt;
        result.tokenAddress = mint->trimmed();
    }

    const std::optional<QString> amountText = queryValue(query, "amount");
    if (!amountText || amountText->trimmed().isEmpty()) return result;
    if (mint) {
        // Solana Pay states token amounts in the mint's own decimal units, which only the
        // caller can look up; converting with SOL's 9 decimals would misstate them.
        const QString text = amountText->trimmed();
        if (!isPlainDecimal(text, kMaxAmountDecimals)) return std::nullopt;
        // Whatever the mint's decimals, the whole units alone are at least that many base
        // units, and those must fit 64 bits.
        const std::optional<BigInt> whole = tryParseDecimalToAtomicUnits(text, 0);
        if (!whole || *whole > maxU64()) return std::nullopt;
        result.decimalAmount = text;
        return result;
    }
    const Field amount = decimalAmount(amountText, 9, maxU64());
    if (amount.refused) return std::nullopt;
    result.amount = amount.value;
    return result;
}

std::optional<PaymentUriParseResult> parsePlainAddress(const QString& text)
{
    PaymentUriParseResult result;
    result.to = text;
    if (AddressValidation::isValidEvmAddress(text)) result.family = PaymentUriFamily::evm;
    else if (AddressValidation::isValidBitcoinAddress(text, BitcoinNetwork::mainnet)) result.family = PaymentUriFamily::bitcoin;
    else if (AddressValidation::isValidSolanaAddress(text)) result.family = PaymentUriFamily::solana;
    else return std::nullopt;
    return result;
}

} // namespace

const QString PaymentUriParser::kMemoRefusal =
    QStringLiteral("This payment request needs a memo or reference that this wallet cannot attach, so it was not opened. "
                   "Pay it from a wallet that supports Solana Pay memos.");
const QString PaymentUriParser::kCallDataRefusal =
    QStringLiteral("This payment request carries contract call data that this wallet does not send, so it was not opened.");

std::optional<QString> PaymentUriParser::refusalReason(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QString lower = trimmed.toLower();
    const int scheme = lower.startsWith(QLatin1String("solana:")) ? 7 : lower.startsWith(QLatin1String("ethereum:")) ? 9 : 0;
    if (scheme == 0) return std::nullopt;
    const std::optional<SplitUri> split = splitUri(trimmed, scheme);
    if (!split) return std::nullopt;
    const std::optional<Query> query = splitQuery(split->query, scheme == 7 ? KeyForm::decoded : KeyForm::literal);
    if (!query) return std::nullopt;
    return uncarried(lower, *query);
}

std::optional<PaymentUriParseResult> PaymentUriParser::tryParse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString lower = trimmed.toLower();
    if (lower.startsWith(QLatin1String("wc:"))) {
        PaymentUriParseResult result;
        result.isWalletConnect = true;
        return result;
    }
    if (lower.startsWith(QLatin1String("ethereum:"))) return parseEip681(trimmed);
    if (lower.startsWith(QLatin1String("bitcoin:"))) return parseBip21(trimmed);
    if (lower.startsWith(QLatin1String("solana:"))) return parseSolanaPay(trimmed);
    return parsePlainAddress(trimmed);
}

} // namespace corvane
