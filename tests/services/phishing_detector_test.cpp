/*
 * Runs tables of URLs through PhishingDetector::analyzeUrl and checks the flags, reason and source
 * of each answer. Together the tables fix which rule wins: an unusable address first, then the
 * block list, punycode, keywords and last the likeness to a trusted host. The first tests use the
 * built-in lists, a later one passes its own PhishingLists to show which rules depend on them. The
 * closing tests pin the built-in lists and the edit distance and main domain helpers.
 */
#include "core/phishing_detector.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Folds the two flags of a check into one value: clean expects both to be false, the others expect
// exactly one to be true.
enum class Verdict { clean, suspicious, blocked };

struct UrlCase {
    QString url;
    Verdict verdict;
    QString reason;
};

// Without a list pointer the overload with the built-in lists is called. The source is compared
// for clean and invalid addresses too, so it must be filled in whatever the verdict.
void expectVerdicts(const QList<UrlCase>& cases, const PhishingLists* lists = nullptr)
{
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const PhishingCheck check = lists ? PhishingDetector::analyzeUrl(c.url, *lists) : PhishingDetector::analyzeUrl(c.url);
        EXPECT_EQ(check.isBlocked, c.verdict == Verdict::blocked);
        EXPECT_EQ(check.isSuspicious, c.verdict == Verdict::suspicious);
        EXPECT_EQ(check.reason, c.reason);
        EXPECT_EQ(check.source, QStringLiteral("Local fallback list"));
    }
}

const QString kInvalid = QStringLiteral("Invalid URL");
const QString kNoHost = QStringLiteral("Missing hostname");
const QString kKnown = QStringLiteral("Known phishing domain");
const QString kPunycode = QStringLiteral("Punycode domain blocked for safety");

// The word is the entry of the keyword list, not the text found in the URL: Connect-Wallet in a
// path is reported as connect-wallet.
QString keyword(const char* word)
{
    return QStringLiteral("Suspicious keyword detected: ") + QLatin1String(word);
}

// Names the full trusted entry even when just its main domain was close: goood.test is reported as
// similar to app.good.test.
QString similar(const char* entry)
{
    return QStringLiteral("Domain looks similar to ") + QLatin1String(entry);
}

TEST(PhishingDetectorTest, SchemesAndHosts)
{
    // An address without a scheme, such as app.uniswap.org/swap, is invalid and gets no default
    // one. Spaces around an address are dropped, and the scheme is read without regard to case, so
    // WSS is reported as wss.
    expectVerdicts({
        {QString(), Verdict::blocked, kInvalid},
        {QStringLiteral("   "), Verdict::blocked, kInvalid},
        {QStringLiteral("app.uniswap.org/swap"), Verdict::blocked, kInvalid},
        {QStringLiteral("ftp://files.example.com/a"), Verdict::blocked, QStringLiteral("Unsupported URL scheme: ftp")},
        {QStringLiteral("WSS://relay.example.com"), Verdict::blocked, QStringLiteral("Unsupported URL scheme: wss")},
        // Addresses without a host are refused for that before their scheme is looked at.
        {QStringLiteral("mailto:someone@example.com"), Verdict::blocked, kNoHost},
        {QStringLiteral("javascript:alert(1)"), Verdict::blocked, kNoHost},
        {QStringLiteral("file:///etc/passwd"), Verdict::blocked, kNoHost},
        {QStringLiteral("  HTTPS://APP.UNISWAP.ORG/#/swap  "), Verdict::clean, QString()},
        {QStringLiteral("http://example.com:8080/docs"), Verdict::clean, QString()},
    });
}

TEST(PhishingDetectorTest, BlockedDomainsAndPunycode)
{
    // Punycode is refused in the first label as well as in the last (shop.xn--p1ai), and before
    // keywords are looked at. Hosts typed in Unicode give the same reason because they are judged
    // in their encoded xn-- form.
    expectVerdicts({
        {QStringLiteral("https://omisegoairdrop.net"), Verdict::blocked, kKnown},
        {QStringLiteral("HTTPS://CLAIMETHER.COM/"), Verdict::blocked, kKnown},
        // The block list outranks punycode and keywords.
        {QStringLiteral("https://xn--80ak6aa92e.claim.secure-myetherwallet.com/claim-reward"), Verdict::blocked, kKnown},
        // The host after the user part is the one visited.
        {QStringLiteral("https://opensea.io@kraken-wallet.com/"), Verdict::blocked, kKnown},
        // A final dot names the same host.
        {QStringLiteral("https://www.cryptokitties.com./"), Verdict::blocked, kKnown},
        // Only whole labels match: this one is merely suspicious for its keyword.
        {QStringLiteral("https://notomisegoairdrop.net"), Verdict::suspicious, keyword("airdrop")},
        {QStringLiteral("https://xn--80ak6aa92e.com/"), Verdict::blocked, kPunycode},
        {QStringLiteral("https://shop.xn--p1ai/airdrop"), Verdict::blocked, kPunycode},
        // Typed in Unicode: a Cyrillic "а" in place of the Latin one.
        {QStringLiteral("https://app.unisw\u0430p.org/"), Verdict::blocked, kPunycode},
        {QStringLiteral("https://\u043E\u0440\u0435n\u0455e\u0430.io/"), Verdict::blocked, kPunycode},
    });
}

TEST(PhishingDetectorTest, Keywords)
{
    // When a path holds two keywords, the earlier one in the keyword list is named: reward-claim
    // gives claim. The path is searched after percent-decoding (%66 is f), the query and fragment
    // not at all.
    expectVerdicts({
        {QStringLiteral("https://example.com/reward-claim"), Verdict::suspicious, keyword("claim")},
        {QStringLiteral("https://airdrop.example.com/"), Verdict::suspicious, keyword("airdrop")},
        {QStringLiteral("https://example.com/Connect-Wallet"), Verdict::suspicious, keyword("connect-wallet")},
        {QStringLiteral("https://example.com/%66ree-mint"), Verdict::suspicious, keyword("free-mint")},
        {QStringLiteral("https://example.com/?next=airdrop#claim"), Verdict::clean, QString()},
        // A keyword outranks a look-alike host.
        {QStringLiteral("https://opensae.io/drainer"), Verdict::suspicious, keyword("drainer")},
    });
}

TEST(PhishingDetectorTest, LookAlikesOfTrustedHosts)
{
    // Two edits from a trusted host are suspicious, as from opensae.io to opensea.io; blur is
    // three away from blur.io and stays clean. Main domains are compared as well, so pay.aavee.com
    // is caught through aavee.com. An exact match of the main domain, as with docs.aave.com, is
    // clean.
    expectVerdicts({
        {QStringLiteral("https://opensae.io/"), Verdict::suspicious, similar("opensea.io")},
        {QStringLiteral("https://etherscam.io/tx/0x1"), Verdict::suspicious, similar("etherscan.io")},
        {QStringLiteral("https://app.unlswap.org/"), Verdict::suspicious, similar("app.uniswap.org")},
        {QStringLiteral("https://pay.aavee.com/"), Verdict::suspicious, similar("aave.com")},
        {QStringLiteral("http://blurio"), Verdict::suspicious, similar("blur.io")},
        {QStringLiteral("https://uniswap.org/"), Verdict::clean, QString()},
        {QStringLiteral("https://app.uniswap.org/"), Verdict::clean, QString()},
        {QStringLiteral("https://docs.aave.com/"), Verdict::clean, QString()},
        {QStringLiteral("http://localhost:3000/"), Verdict::clean, QString()},
        {QStringLiteral("http://blur/"), Verdict::clean, QString()},
        {QStringLiteral("https://walletconnect.network/"), Verdict::clean, QString()},
    });
}

TEST(PhishingDetectorTest, RulesHoldForOtherLists)
{
    // The first list blocks, the second holds the trusted hosts. Keywords are not part of
    // PhishingLists, so the airdrop row still warns here, while opensae.io is close to no entry
    // and turns clean.
    const PhishingLists lists{{QStringLiteral("bad.test"), QStringLiteral("evil.example")},
                              {QStringLiteral("app.good.test"), QStringLiteral("aaa.test"), QStringLiteral("aab.test")}};
    expectVerdicts(
        {
            {QStringLiteral("https://bad.test/"), Verdict::blocked, kKnown},
            {QStringLiteral("https://a.b.bad.test/"), Verdict::blocked, kKnown},
            {QStringLiteral("https://notbad.test/"), Verdict::clean, QString()},
            {QStringLiteral("https://omisegoairdrop.net/"), Verdict::suspicious, keyword("airdrop")},
            {QStringLiteral("https://goood.test/"), Verdict::suspicious, similar("app.good.test")},
            {QStringLiteral("https://good.test/"), Verdict::clean, QString()},
            {QStringLiteral("https://app.good.test/"), Verdict::clean, QString()},
            // Within reach of two entries: the first in list order is named.
            {QStringLiteral("https://aac.test/"), Verdict::suspicious, similar("aaa.test")},
            {QStringLiteral("https://opensae.io/"), Verdict::clean, QString()},
        },
        &lists);

    // Empty lists switch off the block list and the likeness rule; punycode and keywords work
    // without them.
    const PhishingLists empty;
    expectVerdicts({{QStringLiteral("https://omisegoairdrop.net/"), Verdict::suspicious, keyword("airdrop")},
                    {QStringLiteral("https://xn--p1ai/"), Verdict::blocked, kPunycode},
                    {QStringLiteral("https://opensae.io/"), Verdict::clean, QString()}},
                   &empty);
}

TEST(PhishingDetectorTest, BuiltInListsHaveTheirSizes)
{
    EXPECT_EQ(PhishingDetector::blockedDomains().size(), 7);
    EXPECT_EQ(PhishingDetector::trustedHosts().size(), 8);
    // The order is compared too, because it decides which keyword a reason names.
    EXPECT_EQ(PhishingDetector::keywords(),
              (QStringList{"airdrop", "claim", "reward", "connect-wallet", "verify-wallet", "seed-verify", "drainer",
                           "free-mint"}));
    // Guards edits of the lists: a change that makes a trusted host blocked or suspicious fails
    // here.
    for (const QString& host : PhishingDetector::trustedHosts()) {
        EXPECT_FALSE(PhishingDetector::analyzeUrl(QStringLiteral("https://") + host).isBlocked) << host.toStdString();
        EXPECT_FALSE(PhishingDetector::analyzeUrl(QStringLiteral("https://") + host).isSuspicious) << host.toStdString();
    }
}

TEST(PhishingDetectorTest, EditDistanceAndMainDomain)
{
    struct DistanceCase {
        const char* a;
        const char* b;
        int distance;
    };
    // Swapping two neighbours costs two edits, not one, so the look-alike limit has to reach two
    // to catch opensae. From flaw to lawn it is also two: drop the f, append an n.
    for (const DistanceCase& c : {DistanceCase{"", "abc", 3}, DistanceCase{"abc", "", 3}, DistanceCase{"same", "same", 0},
                                  DistanceCase{"kitten", "sitting", 3}, DistanceCase{"flaw", "lawn", 2},
                                  DistanceCase{"opensea", "opensae", 2}}) {
        EXPECT_EQ(PhishingDetector::levenshtein(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.distance)
            << c.a << " / " << c.b;
    }
    // The last two labels are kept without regard to public suffixes, so example.co.uk shrinks to
    // co.uk. A single label or an empty name comes back unchanged.
    EXPECT_EQ(PhishingDetector::mainDomain(QStringLiteral("a.b.example.co.uk")), QStringLiteral("co.uk"));
    EXPECT_EQ(PhishingDetector::mainDomain(QStringLiteral("app.uniswap.org")), QStringLiteral("uniswap.org"));
    EXPECT_EQ(PhishingDetector::mainDomain(QStringLiteral("localhost")), QStringLiteral("localhost"));
    EXPECT_EQ(PhishingDetector::mainDomain(QString()), QString());
}

} // namespace
