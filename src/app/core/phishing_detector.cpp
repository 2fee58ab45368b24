/*
 * Judges a URL text by fixed rules and returns one verdict with its reason. Both `analyzeUrl`
 * overloads lead to `analyze`, which parses the text, reduces the host to a comparable form and
 * then runs the rules in order; the first match ends the check, so the rules that block stand
 * before those that only warn. The look-alike rule measures edit distance between main domains,
 * using a list that runs parallel to the trusted hosts. The built-in lists are function-local
 * statics, filled on first use and only read afterwards.
 */
#include "core/phishing_detector.h"

#include "utils/url_checks.h"

#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace corvane {

namespace {

const QString kPunycodeMarker = QStringLiteral("xn--");

PhishingCheck blocked(QString reason)
{
    PhishingCheck check;
    check.isBlocked = true;
    check.reason = std::move(reason);
    return check;
}

PhishingCheck suspicious(QString reason)
{
    PhishingCheck check;
    check.isSuspicious = true;
    check.reason = std::move(reason);
    return check;
}

// Matches the domain itself or a host below it, the dot deciding where a label ends. For
// "claimether.com" (14 characters), "a.claimether.com" (16) has its dot at index 16 - 14 - 1 = 1
// and matches; "myclaimether.com" has a 'y' there and does not. The size test comes first so that
// the index cannot fall below 0.
bool isBlockedDomain(QStringView host, const QStringList& domains)
{
    for (const QString& domain : domains) {
        if (host == domain) return true;
        if (host.size() > domain.size() && host.endsWith(domain) && host[host.size() - domain.size() - 1] == u'.') {
            return true;
        }
    }
    return false;
}

// A trusted entry that `host` is one or two edits away from, compared by main domain.
std::optional<QString> looksLikeTrustedTypo(const QString& host, const QStringList& trusted,
                                            const QStringList& trustedMainDomains)
{
    // Being listed exempts a host from this rule only: `analyze` has already run the keyword rule
    // on it by now.
    if (trusted.contains(host)) return std::nullopt;
    const QString main = PhishingDetector::mainDomain(host);
    if (main.isEmpty()) return std::nullopt;
    for (qsizetype i = 0; i < trusted.size(); ++i) {
        const QString& entryMain = trustedMainDomains[i];
        // Lengths further apart than two edits can bridge cannot match; skipping them keeps
        // a very long host from costing more than the short entries it is measured against.
        if (std::abs(main.size() - entryMain.size()) > 2) continue;
        const int distance = PhishingDetector::levenshtein(main, entryMain);
        // Distance 0 is another host of the same main domain, not a typo of this entry, so the
        // search goes on. "opensae.io" differs from "opensea.io" in two places and gives 2.
        if (distance == 1 || distance == 2) return trusted[i];
    }
    return std::nullopt;
}

// Keeps one result per host at the same index, because `looksLikeTrustedTypo` walks both lists
// with one counter.
QStringList mainDomainsOf(const QStringList& hosts)
{
    QStringList mains;
    mains.reserve(hosts.size());
    for (const QString& host : hosts) mains.append(PhishingDetector::mainDomain(host));
    return mains;
}

PhishingCheck analyze(const QString& text, const QStringList& blockedDomains, const QStringList& trusted,
                      const QStringList& trustedMainDomains)
{
    const QUrl url(text.trimmed());
    // Text without a scheme, such as "opensea.io", parses as a relative URL and is refused here.
    if (!url.isValid() || url.scheme().isEmpty()) return blocked(QStringLiteral("Invalid URL"));

    QString host = asciiHost(url);
    // "example.com." names the same site as "example.com": without its final dot it cannot
    // slip past the lists.
    while (host.endsWith(u'.')) host.chop(1);
    if (host.isEmpty()) return blocked(QStringLiteral("Missing hostname"));

    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http") {
        return blocked(QStringLiteral("Unsupported URL scheme: ") + scheme);
    }

    if (isBlockedDomain(host, blockedDomains)) return blocked(QStringLiteral("Known phishing domain"));
    if (host.contains(kPunycodeMarker)) return blocked(QStringLiteral("Punycode domain blocked for safety"));

    // Query and fragment take no part in the keyword rule. The text is lower-cased because the
    // keywords are stored in lower case and compared as they are.
    const QString hostAndPath = (host + url.path()).toLower();
    for (const QString& keyword : PhishingDetector::keywords()) {
        if (hostAndPath.contains(keyword)) return suspicious(QStringLiteral("Suspicious keyword detected: ") + keyword);
    }

    if (const std::optional<QString> entry = looksLikeTrustedTypo(host, trusted, trustedMainDomains)) {
        return suspicious(QStringLiteral("Domain looks similar to ") + *entry);
    }
    return PhishingCheck{};
}

} // namespace

const QStringList& PhishingDetector::blockedDomains()
{
    // Each is listed by public phishing block lists.
    static const QStringList domains{
        QStringLiteral("omisegoairdrop.net"),       // token airdrop claim page
        QStringLiteral("claimether.com"),           // ether reward claim page
        QStringLiteral("secure-myetherwallet.com"), // wallet support and "security" page
        QStringLiteral("kraken-wallet.com"),        // exchange wallet page
        QStringLiteral("coinbase.com.eslogin.co"),  // exchange sign-in page
        QStringLiteral("cryptokitties.com"),        // NFT marketplace look-alike
        QStringLiteral("inferno-drainer.com"),      // drainer kit
    };
    return domains;
}

const QStringList& PhishingDetector::trustedHosts()
{
    static const QStringList hosts{
        QStringLiteral("app.uniswap.org"),   // exchange front end
        QStringLiteral("opensea.io"),        // NFT marketplace
        QStringLiteral("blur.io"),           // NFT marketplace
        QStringLiteral("dydx.exchange"),     // trading protocol
        QStringLiteral("aave.com"),          // lending
        QStringLiteral("compound.finance"),  // lending
        QStringLiteral("etherscan.io"),      // block explorer
        QStringLiteral("walletconnect.com"), // wallet connection protocol
    };
    return hosts;
}

const QStringList& PhishingDetector::keywords()
{
    // Matched as substrings, and the first hit names the reason: "claim-airdrop" is reported for
    // "airdrop". New entries must be lower case.
    static const QStringList words{
        QStringLiteral("airdrop"),       QStringLiteral("claim"),         QStringLiteral("reward"),
        QStringLiteral("connect-wallet"), QStringLiteral("verify-wallet"), QStringLiteral("seed-verify"),
        QStringLiteral("drainer"),       QStringLiteral("free-mint"),
    };
    return words;
}

PhishingCheck PhishingDetector::analyzeUrl(const QString& url)
{
    // The built-in hosts never change, so their main domains are worked out once; the other
    // overload does it on each call because its lists may differ.
    static const QStringList trustedMains = mainDomainsOf(trustedHosts());
    return analyze(url, blockedDomains(), trustedHosts(), trustedMains);
}

PhishingCheck PhishingDetector::analyzeUrl(const QString& url, const PhishingLists& lists)
{
    return analyze(url, lists.blockedDomains, lists.trustedHosts, mainDomainsOf(lists.trustedHosts));
}

QString PhishingDetector::mainDomain(const QString& host)
{
    const qsizetype last = host.lastIndexOf(u'.');
    if (last < 0) return host;
    // A dot at index 0 has nothing before it, and a start position of -1 would make Qt search from
    // the end again. With no second dot the -1 result makes `mid(0)` return the whole host;
    // "app.uniswap.org" has dots at 3 and 11 and yields "uniswap.org".
    const qsizetype secondLast = last == 0 ? -1 : host.lastIndexOf(u'.', last - 1);
    return host.mid(secondLast + 1);
}

int PhishingDetector::levenshtein(QStringView a, QStringView b)
{
    if (a == b) return 0;
    if (a.isEmpty()) return static_cast<int>(b.size());
    if (b.isEmpty()) return static_cast<int>(a.size());
    // Two rows are enough: `previous[j]` is the distance from the units of `a` handled so far to
    // the first `j` units of `b`. It starts as 0, 1, 2 and so on, the cost of inserting `j` units.
    std::vector<int> previous(static_cast<std::size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) previous[j] = static_cast<int>(j);
    for (qsizetype i = 0; i < a.size(); ++i) {
        current[0] = static_cast<int>(i) + 1;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const std::size_t k = static_cast<std::size_t>(j);
            const int cost = a[i] == b[j] ? 0 : 1;
            // The cheapest of an insertion, a deletion, and a substitution or free match. For "ab"
            // against "ac" the rows run 0 1 2, then 1 0 1, then 2 1 1, so the distance is 1.
            current[k + 1] = std::min({current[k] + 1, previous[k + 1] + 1, previous[k] + cost});
        }
        // The finished row becomes `previous`, which is why the result is read from there after
        // the loop.
        std::swap(previous, current);
    }
    return previous.back();
}

} // namespace corvane
