/*
 * Checks how a link's text is turned into a route, without an engine, a window or a wallet. The
 * first test feeds whole links to the router and compares the complete result, the second follows
 * amounts both through the amount parser and through a link, and the third covers the separate
 * step that finds a wallet pairing link inside another link. The tests are tables of input and
 * expected result that share no changing state, so a new rule usually needs just one more row.
 */
#include "core/deep_links/deep_link_router.h"
#include "screens/deep_link_handling.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString kEvmAddress = QStringLiteral("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
const QString kLegacyBitcoin = QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2");

// The link is read as Latin-1, so a row that needs other characters has to percent-encode them.
struct RouteCase {
    const char* link;
    DeepLinkRouteResult expected;
};

PaymentUriParseResult appSend(const char* to, std::optional<qint64> chain, std::optional<BigInt> amount = std::nullopt)
{
    PaymentUriParseResult p;
    p.to = QString::fromLatin1(to);
    p.chainId = chain;
    p.amount = std::move(amount);
    return p;
}

TEST(DeepLinkRouter, ResolvesTheLinkGrammar)
{
    const QString pairing = QStringLiteral("wc:7f6e504bfad60b485450578e05678ed3e8e8c4751d3c6160be17160d63ec90f9@2?relay-protocol=irn&symKey=587d5484ce2a2a6ee3ba1962fdd7e8588e06200c46823bd18fbd67def96ad303");
    // A chain may be decimal, hexadecimal (0x89 is 8 * 16 + 9 = 137) or a known name in any letter
    // case. One that cannot be read or is too large is left out while the rest of the link still
    // counts. A missing hash, recipient or referral code, even one made only of encoded spaces,
    // makes the whole link unknown.
    const std::vector<RouteCase> cases = {
        {"", DeepLinkRouteResult::unknownRoute},
        {"app://tx/0xab12?chain=137", DeepLinkRouteResult::transaction(QStringLiteral("0xab12"), 137)},
        {"app://tx/0xab12?chain=0x89", DeepLinkRouteResult::transaction(QStringLiteral("0xab12"), 137)},
        {"app://tx/0xab12?chain=ten", DeepLinkRouteResult::transaction(QStringLiteral("0xab12"), std::nullopt)},
        {"app://tx/0xab12?chain=99999999999999999999999", DeepLinkRouteResult::transaction(QStringLiteral("0xab12"), std::nullopt)},
        {"app://tx", DeepLinkRouteResult::unknownRoute},
        {"app://token/0xcd34", DeepLinkRouteResult::token(QStringLiteral("0xcd34"), std::nullopt)},
        {"app://send?to=0xef56&amount=0.5&chain=polygon",
         DeepLinkRouteResult::send(appSend("0xef56", 137, BigInt(500'000'000'000'000'000LL)))},
        {"app://send?to=0xef56&chain=10", DeepLinkRouteResult::send(appSend("0xef56", 10))},
        {"app://send?to=0xef56&chain=Polygon", DeepLinkRouteResult::send(appSend("0xef56", 137))},
        {"app://send?to=0xef56&chain=fantom", DeepLinkRouteResult::send(appSend("0xef56", std::nullopt))},
        {"app://send?amount=1", DeepLinkRouteResult::unknownRoute},
        {"app://ref/FRIEND42", DeepLinkRouteResult::referral(QStringLiteral("FRIEND42"))},
        {"corvaneevm://ref/ABC", DeepLinkRouteResult::referral(QStringLiteral("ABC"))},
        {"app://ref/ABC", DeepLinkRouteResult::referral(QStringLiteral("ABC"))},
        {"app://ref/", DeepLinkRouteResult::unknownRoute},
        {"app://ref/%20%20", DeepLinkRouteResult::unknownRoute},
        {"app://nothing/here", DeepLinkRouteResult::unknownRoute},
        {"https://x.example/?q=wc:abc", DeepLinkRouteResult::unknownRoute},
        {"mailto:someone@example.com", DeepLinkRouteResult::unknownRoute},
        {"solana:0xnotasolanaaddress", DeepLinkRouteResult::unknownRoute},
        {"bitcoin:notanaddress", DeepLinkRouteResult::unknownRoute},
    };
    for (const RouteCase& c : cases) {
        EXPECT_EQ(DeepLinkRouter::resolve(QUrl(QString::fromLatin1(c.link))), c.expected) << c.link;
    }

    EXPECT_EQ(DeepLinkRouter::resolve(QUrl(pairing)), DeepLinkRouteResult::walletConnect(pairing));
    // The pairing link has its own '&', which would end the uri parameter early if it were not
    // percent-encoded.
    const QUrl wrapped(QStringLiteral("corvaneevm://wallet-connect?uri=") + QString::fromLatin1(QUrl::toPercentEncoding(pairing)));
    EXPECT_EQ(DeepLinkRouter::resolve(wrapped), DeepLinkRouteResult::walletConnect(pairing));

    const DeepLinkRouteResult payment = DeepLinkRouter::resolve(QUrl(QStringLiteral("ethereum:") + kEvmAddress + QStringLiteral("@137?value=1e18")));
    // Fatal, because the lines below read the optional payment, which only a send is sure to
    // carry.
    ASSERT_EQ(payment.kind, DeepLinkRouteKind::send);
    EXPECT_EQ(payment.payment->to, kEvmAddress);
    EXPECT_EQ(payment.payment->chainId, 137);
    EXPECT_EQ(DeepLinkRouter::resolve(QUrl(QStringLiteral("bitcoin:") + kLegacyBitcoin)).kind, DeepLinkRouteKind::send);
}

TEST(DeepLinkRouter, AppSendAmountsAreExactDecimalsAt18Places)
{
    // The text is scaled by 10^18: 0.5 gives 5 * 10^17, and the smallest accepted amount, with 18
    // decimals, gives 1. A nineteenth decimal is refused rather than rounded away, and so are
    // zero, signs, exponents and a decimal comma. Results such as 10^21 do not fit in 64 bits, so
    // those expected values are built from text.
    const std::vector<std::pair<const char*, std::optional<BigInt>>> cases = {
        {"0.5", BigInt(500'000'000'000'000'000LL)},
        {"1", BigInt(1'000'000'000'000'000'000LL)},
        {"0.000000000000000001", BigInt(1)},
        {"0.1", BigInt(100'000'000'000'000'000LL)},
        {"1000", BigInt("1000000000000000000000")},
        {"123456789.123456789123456789", BigInt("123456789123456789123456789")},
        {"1e-3", std::nullopt},
        {"abc", std::nullopt},
        {"0", std::nullopt},
        {"0.0000000000000000001", std::nullopt},
        {"-1", std::nullopt},
        {"0,5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(DeepLinkRouter::parseAmountToAtomicUnits(QString::fromLatin1(text)), expected) << text;
        // The same through the link: a refused amount leaves the send without one.
        const DeepLinkRouteResult r = DeepLinkRouter::resolve(QUrl(QStringLiteral("app://send?to=0xef56&amount=") + QString::fromLatin1(text)));
        // A bad amount does not spoil the link: the route is still a send, just without an amount.
        ASSERT_EQ(r.kind, DeepLinkRouteKind::send) << text;
        EXPECT_EQ(r.payment->amount, expected) << text;
    }
}

TEST(DeepLinkHandlingExtract, FindsPairingLinksOnlyWhereTheyBelong)
{
    const QString pairing = QStringLiteral("wc:abc@2?relay-protocol=irn&symKey=00ff");
    const QString once = QString::fromLatin1(QUrl::toPercentEncoding(pairing));
    // Encoding twice turns ':' first into %3A and then into %253A, so one round of decoding still
    // leaves an encoded link.
    const QString twice = QString::fromLatin1(QUrl::toPercentEncoding(once));
    // A pairing link counts when it is the whole link or the value of a uri parameter, encoded
    // once or twice, even on a web address. A uri parameter that holds something else, or only
    // spaces, gives nothing, and neither does an empty link.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {pairing, pairing},
        {QStringLiteral("wc://open?uri=") + twice, pairing},
        {QStringLiteral("corvaneevm://wallet-connect?uri=") + once, pairing},
        {QStringLiteral("corvaneevm://wallet-connect?uri=") + twice, pairing},
        {QStringLiteral("https://dapp.example/connect?uri=") + once, pairing},
        // A "wc:" inside some other part of a link is not a pairing request.
        {QStringLiteral("https://x.example/?q=wc:abc"), std::nullopt},
        {QStringLiteral("https://x.example/wc:abc"), std::nullopt},
        {QStringLiteral("app://ref/wc:abc"), std::nullopt},
        {QStringLiteral("ethereum:0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed?memo=wc:abc"), std::nullopt},
        {QStringLiteral("https://x.example/?uri=https%3A%2F%2Fy.example"), std::nullopt},
        {QStringLiteral("https://x.example/?uri=%20%20"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [link, expected] : cases) {
        EXPECT_EQ(DeepLinkHandling::extractWalletConnectUri(QUrl(link)), expected) << link.toStdString();
    }
}

} // namespace
