/*
 * Turns an opened link into one result that says what is asked for and carries only the values
 * belonging to it. Pairing links are settled first, then payment URIs, and what is left must be an
 * app link, whose host picks the branch and whose path or query supplies the values. The helpers
 * above the class read those parts in decoded form. A branch whose required value is missing does
 * not fail but falls through to the unknown result at the end. Nothing is stored, so the outcome
 * depends on the link alone.
 */
#include "core/deep_links/deep_link_router.h"

#include "utils/decimal_amount.h"

#include <QUrlQuery>

namespace corvane {

namespace {

QStringList pathSegments(const QUrl& uri)
{
    QStringList segments;
    for (const QString& s : uri.path(QUrl::FullyDecoded).split(u'/')) {
        if (!s.isEmpty()) segments.append(s);
    }
    return segments;
}

// An absent key and an empty value both give an empty string; hasQueryItem tells them apart.
QString queryValue(const QUrl& uri, const QString& key)
{
    return QUrlQuery(uri).queryItemValue(key, QUrl::FullyDecoded);
}

bool hasQueryItem(const QUrl& uri, const QString& key) { return QUrlQuery(uri).hasQueryItem(key); }

std::optional<qint64> chainParameter(const QUrl& uri)
{
    if (!hasQueryItem(uri, QStringLiteral("chain"))) return std::nullopt;
    return DeepLinkRouter::parseChainInteger(queryValue(uri, QStringLiteral("chain")));
}

} // namespace

const DeepLinkRouteResult DeepLinkRouteResult::unknownRoute{};

// Like the other factories, sets the kind and its own fields and leaves the rest empty, so the
// defaulted comparison finds two results equal when they ask for the same thing.
DeepLinkRouteResult DeepLinkRouteResult::walletConnect(QString uri)
{
    DeepLinkRouteResult r;
    r.kind = DeepLinkRouteKind::walletConnect;
    r.walletConnectUri = std::move(uri);
    return r;
}

DeepLinkRouteResult DeepLinkRouteResult::referral(QString code)
{
    DeepLinkRouteResult r;
    r.kind = DeepLinkRouteKind::referral;
    r.referralCode = std::move(code);
    return r;
}

DeepLinkRouteResult DeepLinkRouteResult::send(PaymentUriParseResult payment)
{
    DeepLinkRouteResult r;
    r.kind = DeepLinkRouteKind::send;
    r.payment = std::move(payment);
    return r;
}

DeepLinkRouteResult DeepLinkRouteResult::transaction(QString txHash, std::optional<qint64> chainId)
{
    DeepLinkRouteResult r;
    r.kind = DeepLinkRouteKind::transaction;
    r.txHash = std::move(txHash);
    r.chainId = chainId;
    return r;
}

DeepLinkRouteResult DeepLinkRouteResult::token(QString tokenAddress, std::optional<qint64> chainId)
{
    DeepLinkRouteResult r;
    r.kind = DeepLinkRouteKind::token;
    r.tokenAddress = std::move(tokenAddress);
    r.chainId = chainId;
    return r;
}

std::optional<qint64> DeepLinkRouter::parseChainInteger(const QString& text)
{
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        const QString digits = text.mid(2);
        for (QChar c : digits) {
            // Checked by hand because toLongLong would also take a sign or a second "0x" after the
            // prefix. A bare "0x" passes this loop with no digits and fails in the conversion.
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return std::nullopt;
        }
        value = digits.toLongLong(&ok, 16);
    } else {
        qsizetype start = (text.startsWith(u'-') || text.startsWith(u'+')) ? 1 : 0;
        // Refuses empty text as well as a lone sign.
        if (start == text.size()) return std::nullopt;
        for (qsizetype i = start; i < text.size(); ++i) {
            if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        }
        value = text.toLongLong(&ok, 10);
    }
    // The digits were fine but the number does not fit 64 bits, or there were none after "0x".
    if (!ok) return std::nullopt;
    return value;
}

std::optional<qint64> DeepLinkRouter::chainNameToId(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("ethereum")) return 1;
    if (n == QLatin1String("polygon")) return 137;
    if (n == QLatin1String("arbitrum")) return 42161;
    if (n == QLatin1String("optimism")) return 10;
    if (n == QLatin1String("bsc") || n == QLatin1String("binance")) return 56;
    if (n == QLatin1String("base")) return 8453;
    return std::nullopt;
}

std::optional<BigInt> DeepLinkRouter::parseAmountToAtomicUnits(const QString& text)
{
    // Exact decimal reading: a product through floating point loses digits and turns
    // large amounts into exponent form.
    std::optional<BigInt> units = tryParseDecimalToAtomicUnits(text, 18);
    // Zero counts as no amount. "1.5" gives 1500000000000000000.
    if (!units || *units <= 0) return std::nullopt;
    return units;
}

DeepLinkRouteResult DeepLinkRouter::resolve(const QUrl& input)
{
    const QString text = input.toString().trimmed();
    if (text.isEmpty()) return DeepLinkRouteResult::unknownRoute;

    QUrl uri = input;
    if (uri.scheme() == QLatin1String("wc") || text.startsWith(QLatin1String("wc:"))) {
        return DeepLinkRouteResult::walletConnect(text);
    }
    // Only the copy is renamed, so a single set of host checks serves both schemes. QUrl keeps
    // schemes and hosts in lower case, so plain comparisons are enough.
    if (uri.scheme() == QLatin1String("corvaneevm")) uri.setScheme(QStringLiteral("app"));

    const QString scheme = uri.scheme();
    if (scheme != QLatin1String("app")) {
        if (scheme == QLatin1String("ethereum") || scheme == QLatin1String("bitcoin") || scheme == QLatin1String("solana")) {
            std::optional<PaymentUriParseResult> payment = PaymentUriParser::tryParse(text);
            // A payment URI without a recipient is not worth a send screen and ends as unknown.
            if (payment && payment->to && !payment->to->isEmpty()) return DeepLinkRouteResult::send(*payment);
        }
        return DeepLinkRouteResult::unknownRoute;
    }

    const QString host = uri.host();
    const QStringList segments = pathSegments(uri);
    if (host == QLatin1String("tx") && !segments.isEmpty()) {
        return DeepLinkRouteResult::transaction(segments.first(), chainParameter(uri));
    }
    if (host == QLatin1String("token") && !segments.isEmpty()) {
        return DeepLinkRouteResult::token(segments.first(), chainParameter(uri));
    }
    if (host == QLatin1String("send")) {
        const QString to = queryValue(uri, QStringLiteral("to"));
        if (!to.isEmpty()) {
            PaymentUriParseResult payment;
            payment.to = to;
            const QString chain = queryValue(uri, QStringLiteral("chain"));
            payment.chainId = parseChainInteger(chain);
            // Numbers are tried before names: "137", "0x89" and "Polygon" all end as 137. Empty or
            // unknown text leaves the chain unset.
            if (!payment.chainId) payment.chainId = chainNameToId(chain);
            const QString amount = queryValue(uri, QStringLiteral("amount"));
            // Text that is not a positive decimal leaves the amount unset, and the link still
            // leads to send.
            if (!amount.isEmpty()) payment.amount = parseAmountToAtomicUnits(amount);
            return DeepLinkRouteResult::send(std::move(payment));
        }
    }
    if (host == QLatin1String("wallet-connect")) {
        const QString pairing = queryValue(uri, QStringLiteral("uri"));
        if (!pairing.isEmpty()) return DeepLinkRouteResult::walletConnect(pairing);
    }
    if (host == QLatin1String("ref") && !segments.isEmpty()) {
        // A segment of encoded blanks is not empty until trimmed, hence the second check.
        const QString code = segments.first().trimmed();
        if (!code.isEmpty()) return DeepLinkRouteResult::referral(code);
    }
    return DeepLinkRouteResult::unknownRoute;
}

} // namespace corvane
