#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// The verdict on one address. At most one flag is set; `reason` is empty for a clean one.
struct PhishingCheck {
    bool isBlocked = false;
    bool isSuspicious = false;
    QString reason;
    QString source = QStringLiteral("Local fallback list");

    bool operator==(const PhishingCheck&) const = default;
};

/// The lists a check runs against: registrable domains whose every sub-host is blocked, and
/// the trusted hosts that look-alikes are measured against, in the order they are tried.
/// Entries are lower-case ASCII host names.
struct PhishingLists {
    QStringList blockedDomains;
    QStringList trustedHosts;
};

/// A local check of a URL before the browser opens it: blocked (never opened) or suspicious
/// (opened with a warning). No network, no state, no failure.
///
/// Hosts are judged in their ASCII form: Qt shows some internationalised hosts decoded, and
/// a look-alike in another script must still meet the punycode rule.
class PhishingDetector {
public:
    PhishingDetector() = delete;

    /// Against the built-in lists.
    static PhishingCheck analyzeUrl(const QString& url);
    /// Against other lists (the same rules, whatever the lists hold).
    static PhishingCheck analyzeUrl(const QString& url, const PhishingLists& lists);

    /// Seven phishing domains: fake airdrop, reward and support pages of wallets, exchanges
    /// and NFT marketplaces, and a drainer kit's host.
    static const QStringList& blockedDomains();
    /// Eight hosts of well-known services, in the order the look-alike check tries them.
    static const QStringList& trustedHosts();
    /// The words that make a host or path suspicious, in the order they are tried.
    static const QStringList& keywords();

    /// The last two labels of a host, or the host itself when it has fewer than two.
    static QString mainDomain(const QString& host);
    /// Plain Levenshtein distance over UTF-16 code units.
    static int levenshtein(QStringView a, QStringView b);
};

} // namespace corvane
