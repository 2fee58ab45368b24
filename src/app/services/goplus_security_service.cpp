/*
 * Looks up a token contract's security report over HTTP and grades it. checkToken filters the
 * chain and address, tries the cache, sends the request, checks the envelope and has fromJson
 * build the report, which is then cached. The report keeps the raw flags and tax fractions; its
 * risk level, badge and warnings are worked out from them on each call. The cache and the base URL
 * are process-wide and have no lock, so use them from one thread.
 */
#include "services/goplus_security_service.h"

#include "platform/clock.h"
#include "platform/http_client.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QVariant>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

struct CacheEntry {
    QString key;
    TokenSecurityReport report;
    qint64 expiresAt = 0;  // monotonic milliseconds

    // An entry counts as expired from the very millisecond of expiresAt.
    bool isValid(qint64 nowMs) const { return nowMs < expiresAt; }
};

// In insertion order, which settles ties when the cap removes the entry expiring first. A
// few hundred entries: a scan costs less than hashing would save.
std::vector<CacheEntry>& cache()
{
    static std::vector<CacheEntry> entries;
    return entries;
}

// Returned by reference so that the setter and the reset can assign through it.
QUrl& configuredBaseUrl()
{
    static QUrl url{QString::fromLatin1(GoPlusSecurityService::defaultBaseUrl)};
    return url;
}

// Ignores expiry, which the caller tests. Adding or erasing an entry invalidates the pointer, so
// look it up again after a co_await.
CacheEntry* findEntry(const QString& key)
{
    for (CacheEntry& entry : cache()) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

void enforceCacheCap()
{
    auto& entries = cache();
    // One store adds at most one entry, so a single removal restores the limit.
    if (entries.size() <= static_cast<std::size_t>(GoPlusSecurityService::cacheCapacity)) return;
    auto earliest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->expiresAt < earliest->expiresAt) earliest = it;
    }
    entries.erase(earliest);
}

bool isIntegerNumber(const QJsonValue& value)
{
    // isDouble is true for whole and fractional numbers alike; the variant's type tells them
    // apart, so 12 passes and 1.5 does not.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

// True comes only from true, "1" or the number 1. Everything else, including "true", 2, null and a
// missing field, reads as false.
bool parseBool(const QJsonValue& value)
{
    if (value.isBool()) return value.toBool();
    if (value.isString()) return value.toString() == u"1";
    if (isIntegerNumber(value)) return value.toInteger() == 1;
    return false;
}

// A plain decimal: optional sign, digits, optional fraction. No exponents, no blanks inside,
// no "NaN" or "Infinity"; a long text is no tax.
std::optional<double> parsePlainDecimal(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 40) return std::nullopt;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+') ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Takes a JSON number or a decimal text. Anything unreadable becomes 0 instead of an error, so one
// odd tax field does not refuse the report.
double parseDoubleSafe(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) ? number : 0;
    }
    if (value.isString()) return parsePlainDecimal(value.toString()).value_or(0);
    return 0;
}

qint64 parseInt(const QJsonValue& value)
{
    // A fractional number is no integer and no string, so it ends as 0 on the next line.
    if (isIntegerNumber(value)) return value.toInteger();
    if (!value.isString()) return 0;
    const QString text = value.toString().trimmed();
    // Twenty characters hold a sign and the 19 digits of the largest 64-bit number. A value that
    // still overflows fails toLongLong and gives 0, not a clipped count.
    if (text.isEmpty() || text.size() > 20) return 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!(c >= u'0' && c <= u'9') && !(i == 0 && (c == u'-' || c == u'+'))) return 0;
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? number : 0;
}

// Stricter than the number and flag readers: absent text is empty, but a wrong type throws and
// abandons the report.
QString parseText(const QJsonObject& token, const QString& key)
{
    const QJsonValue value = token.value(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isString()) throw FormatError(QStringLiteral("Token security field %1 is not text").arg(key));
    return value.toString();
}

QString fmtPct(double percent)
{
    // Expects a percentage, not a fraction: 25 prints as "25%" and 12.34 as "12.3%".
    if (percent == std::round(percent)) return QString::number(percent, 'f', 0) + u'%';
    return QString::number(percent, 'f', 1) + u'%';
}

} // namespace

TokenSecurityReport TokenSecurityReport::fromJson(const QString& contractAddress, const QJsonObject& token)
{
    TokenSecurityReport report;
    // Normalised the same way as in checkToken, so reports compare equal however the address was
    // typed.
    report.contractAddress = contractAddress.trimmed().toLower();
    report.tokenName = parseText(token, QStringLiteral("token_name"));
    report.tokenSymbol = parseText(token, QStringLiteral("token_symbol"));
    report.isHoneypot = parseBool(token.value(u"is_honeypot"));
    // Taxes are kept as the fractions received, 0.05 for five percent. Pass them through
    // taxPercent before comparing or printing.
    report.buyTax = parseDoubleSafe(token.value(u"buy_tax"));
    report.sellTax = parseDoubleSafe(token.value(u"sell_tax"));
    report.isMintable = parseBool(token.value(u"is_mintable"));
    report.isProxy = parseBool(token.value(u"is_proxy"));
    report.canTakeBackOwnership = parseBool(token.value(u"can_take_back_ownership"));
    report.isBlacklisted = parseBool(token.value(u"is_blacklist"));
    report.hasTradingCooldown = parseBool(token.value(u"trading_cooldown"));
    report.isAntiWhale = parseBool(token.value(u"is_anti_whale"));
    // An absent field reads as false here, which riskLevel treats as a ground for caution.
    report.isOpenSource = parseBool(token.value(u"is_open_source"));
    report.isAirdropScam = parseBool(token.value(u"is_airdrop_scam"));
    report.holderCount = parseInt(token.value(u"holder_count"));
    report.lpHolderCount = parseInt(token.value(u"lp_holder_count"));
    // Read for their checks only: a wrongly typed owner means the answer is not what it claims.
    parseBool(token.value(u"is_whitelist"));
    parseText(token, QStringLiteral("owner_address"));
    return report;
}

double TokenSecurityReport::taxPercent(double fraction)
{
    // Multiplying leaves binary noise: 0.07 gives 7.000000000000001. Rounding to six decimals
    // brings it back to 7, so limits compare as written and fmtPct prints "7%" rather than "7.0%".
    const double percent = fraction * 100;
    // Beyond 10^15 a double holds no sixth decimal to round.
    if (!std::isfinite(percent) || std::abs(percent) >= 1e15) return percent;
    return std::round(percent * 1e6) / 1e6;
}

SecurityRiskLevel TokenSecurityReport::riskLevel() const
{
    const double sell = taxPercent(sellTax);
    const double buy = taxPercent(buyTax);
    // Danger is tested first and wins over any ground for caution. A sell tax of exactly 20 is
    // still caution and 20.5 is danger; a buy tax, however high, does not go beyond caution.
    if (isHoneypot || sell > 20 || canTakeBackOwnership || isAirdropScam) return SecurityRiskLevel::danger;
    // Both taxes count from exactly 5 percent. The blacklist and cooldown flags are not consulted,
    // so summaryWarnings can return lines for a token graded safe.
    if (sell >= 5 || isMintable || !isOpenSource || isProxy || isAntiWhale || buy >= 5) {
        return SecurityRiskLevel::caution;
    }
    return SecurityRiskLevel::safe;
}

QString TokenSecurityReport::riskBadgeText() const
{
    switch (riskLevel()) {
    case SecurityRiskLevel::danger: return QStringLiteral("DANGER");
    case SecurityRiskLevel::caution: return QStringLiteral("CAUTION");
    // Leaves the switch for the shared return, which also covers a value outside the enum.
    case SecurityRiskLevel::safe: break;
    }
    return QStringLiteral("SAFE");
}

QStringList TokenSecurityReport::summaryWarnings() const
{
    const double sell = taxPercent(sellTax);
    const double buy = taxPercent(buyTax);
    QStringList warnings;
    if (isHoneypot) warnings.append(QStringLiteral("Honeypot detected — cannot sell"));
    if (isAirdropScam) warnings.append(QStringLiteral("Flagged as airdrop scam"));
    if (canTakeBackOwnership) warnings.append(QStringLiteral("Owner can reclaim contract"));
    // The limits repeat those in riskLevel and must change together with them. The branches
    // exclude each other: a fraction of 0.25 gives only "Extremely high sell tax: 25%", and 0.2
    // gives only the "High sell tax" line.
    if (sell > 20) {
        warnings.append(QStringLiteral("Extremely high sell tax: ") + fmtPct(sell));
    } else if (sell >= 5) {
        warnings.append(QStringLiteral("High sell tax: ") + fmtPct(sell));
    }
    if (buy >= 5) warnings.append(QStringLiteral("High buy tax: ") + fmtPct(buy));
    if (isMintable) warnings.append(QStringLiteral("Contract can mint new tokens"));
    if (!isOpenSource) warnings.append(QStringLiteral("Contract is not open source"));
    if (isProxy) warnings.append(QStringLiteral("Contract uses a proxy pattern"));
    if (isBlacklisted) warnings.append(QStringLiteral("Has blacklist function"));
    if (hasTradingCooldown) warnings.append(QStringLiteral("Trading cooldown enabled"));
    if (isAntiWhale) warnings.append(QStringLiteral("Anti-whale restrictions active"));
    return warnings;
}

bool GoPlusSecurityService::isSupportedChain(qint64 chainId)
{
    // checkToken asks this before it touches the cache or the network, so an unlisted id costs no
    // request.
    switch (chainId) {
    case 1:
    case 56:
    case 137:
    case 42161:
    case 10:
    case 8453:
    case 43114:
    case 250: return true;
    default: return false;
    }
}

QCoro::Task<std::optional<TokenSecurityReport>> GoPlusSecurityService::checkToken(QString contractAddress,
                                                                                   qint64 chainId)
{
    // An empty result means that no report could be had, whatever the reason. It is not cached, so
    // the next call asks again.
    if (!isSupportedChain(chainId) || contractAddress.trimmed().isEmpty()) co_return std::nullopt;
    // The one lower-case form serves the cache key, the query and the lookup in the answer, so
    // "0xAB" and "0xab" share an entry. The chain id in the key separates equal addresses on
    // different chains.
    const QString address = contractAddress.trimmed().toLower();
    const QString key = QString::number(chainId) + u':' + address;

    if (const CacheEntry* entry = findEntry(key); entry && entry->isValid(Clock::instance().monotonicMs())) {
        co_return entry->report;
    }

    // Whatever is thrown as a std::exception while sending, reading or building the report ends as
    // an empty result.
    try {
        QUrl url = configuredBaseUrl();
        // Trailing slashes go before joining, so a base path of "/proxy/" on chain 56 gives
        // "/proxy/api/v1/token_security/56" without a doubled slash.
        QString basePath = url.path();
        while (basePath.endsWith(u'/')) basePath.chop(1);
        url.setPath(basePath + QStringLiteral("/api/v1/token_security/") + QString::number(chainId));
        // Encoding keeps an "&" or "#" in the address inside this parameter.
        url.setQuery(QStringLiteral("contract_addresses=") + QString::fromLatin1(QUrl::toPercentEncoding(address)));

        // The client's default time-out applies: the lookup sets none of its own.
        const HttpHeaders headers{{QByteArray("Accept"), QByteArray("application/json")}};
        auto request = HttpClient::instance().get(url, headers);
        const HttpResponse response = co_await std::move(request);
        if (!response.answered() || response.status != 200) co_return std::nullopt;

        const QJsonDocument document = response.json();
        if (!document.isObject()) co_return std::nullopt;
        const QJsonObject body = document.object();
        const QJsonValue code = body.value(u"code");
        // HTTP 200 alone is not enough: the body must also carry the JSON number 1 here, and the
        // text "1" is refused.
        if (!code.isDouble() || code.toDouble() != 1) co_return std::nullopt;
        const QJsonValue result = body.value(u"result");
        if (!result.isObject()) co_return std::nullopt;
        // The result object is keyed by address and the lookup is case-sensitive. No object under
        // the lower-case address means no report.
        const QJsonValue token = result.toObject().value(address);
        if (!token.isObject()) co_return std::nullopt;

        TokenSecurityReport report = TokenSecurityReport::fromJson(address, token.toObject());
        // The lifetime runs from the moment the answer was read, not from when the request was
        // sent.
        const qint64 expiresAt = Clock::instance().monotonicMs() + cacheLifetimeMs;
        // Another call for the same token may have stored its report during the wait, so the key
        // is searched again to avoid a duplicate.
        if (CacheEntry* existing = findEntry(key)) {
            existing->report = report;
            existing->expiresAt = expiresAt;
        } else {
            cache().push_back(CacheEntry{key, report, expiresAt});
        }
        enforceCacheCap();
        co_return report;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

void GoPlusSecurityService::setBaseUrl(const QUrl& baseUrl)
{
    // Cached reports stay, since their keys hold the chain and address but not the host.
    configuredBaseUrl() = baseUrl;
}

QUrl GoPlusSecurityService::baseUrl()
{
    return configuredBaseUrl();
}

int GoPlusSecurityService::cachedCount()
{
    // Counts expired entries too, as they remain until overwritten, evicted or reset.
    return static_cast<int>(cache().size());
}

void GoPlusSecurityService::resetForTests()
{
    // Both pieces of process-wide state are restored, so neither old reports nor a changed host
    // carry over.
    cache().clear();
    configuredBaseUrl() = QUrl(QString::fromLatin1(defaultBaseUrl));
}

} // namespace corvane
