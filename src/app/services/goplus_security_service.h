#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvane {

enum class SecurityRiskLevel { safe, caution, danger };

/// The token-security service's verdict on one contract. Taxes are kept as the service
/// sends them, fractions of 1 ("0.1" is 10 %); everything that judges or shows them goes
/// through `taxPercent`.
struct TokenSecurityReport {
    QString contractAddress;  ///< as asked, trimmed and lower-cased
    QString tokenName;
    QString tokenSymbol;
    bool isHoneypot = false;
    double buyTax = 0;   ///< fraction as received
    double sellTax = 0;  ///< fraction as received
    bool isMintable = false;
    bool isProxy = false;
    bool canTakeBackOwnership = false;
    bool isBlacklisted = false;
    bool hasTradingCooldown = false;
    bool isAntiWhale = false;
    bool isOpenSource = false;
    bool isAirdropScam = false;
    qint64 holderCount = 0;
    qint64 lpHolderCount = 0;

    /// Reads the service's token object. Flags: true for JSON true or any value whose text
    /// is "1". Taxes: a JSON number, or a plain decimal text; anything else is 0. Counts: a
    /// JSON integer or integer text; anything else is 0. Throws FormatError when
    /// "token_name", "token_symbol" or "owner_address" is neither text nor null.
    static TokenSecurityReport fromJson(const QString& contractAddress, const QJsonObject& token);

    /// A received tax fraction in percent, rounded to 6 decimals so that binary noise
    /// (0.07 × 100 = 7.000000000000001) neither crosses a threshold nor shows.
    static double taxPercent(double fraction);

    /// Danger for a honeypot, a sell tax above 20 %, a reclaimable owner or an airdrop scam;
    /// caution for a sell or buy tax of at least 5 %, minting, closed source, a proxy or
    /// anti-whale limits; safe otherwise.
    SecurityRiskLevel riskLevel() const;
    /// "DANGER", "CAUTION" or "SAFE".
    QString riskBadgeText() const;
    /// The warnings that hold, in their fixed order.
    QStringList summaryWarnings() const;

    bool operator==(const TokenSecurityReport&) const = default;
};

/// Asks the GoPlus token-security service about one contract on one supported EVM chain.
/// Reports are kept in memory for 300 s (on the monotonic clock), at most 300 of them, for
/// the whole process; failures are never kept. Never fails: every problem gives nothing.
class GoPlusSecurityService {
public:
    GoPlusSecurityService() = delete;

    static constexpr const char* defaultBaseUrl = "https://api.gopluslabs.io";
    static constexpr qint64 cacheLifetimeMs = 300'000;
    static constexpr int cacheCapacity = 300;

    /// 1, 56, 137, 42161, 10, 8453, 43114 and 250.
    static bool isSupportedChain(qint64 chainId);

    /// The report for `contractAddress` on `chainId`, from the cache while it is fresh.
    static QCoro::Task<std::optional<TokenSecurityReport>> checkToken(QString contractAddress, qint64 chainId);

    /// The service's host (scheme, host, optional port and path prefix); "/api/v1/…" follows.
    static void setBaseUrl(const QUrl& baseUrl);
    static QUrl baseUrl();

    /// Entries held, fresh or not.
    static int cachedCount();
    /// Empties the cache and restores the default host.
    static void resetForTests();
};

} // namespace corvane
