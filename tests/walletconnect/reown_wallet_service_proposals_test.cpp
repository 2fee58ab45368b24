// Session proposals: validation, the summary the user reads, approved namespaces, grants and
// every rejection code, over the scripted fake client.
#include "core/walletconnect/session_namespaces.h"
#include "wc_service_fixture.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Most tests raise a proposal at the fake client. The service validates it, asks the scripted
// approval handler, and answers through the client, whose approved and rejected lists the tests
// read. Those lists grow until cleared, so a loop has to empty them before each case. The tests at
// the end call the namespace functions directly. This helper leaves the chains key out when none
// are given, which the service treats as "use the selected chain".
QJsonObject ns(QStringList methods, QStringList chains = {}, QStringList events = {QStringLiteral("chainChanged")})
{
    QJsonObject out{{QStringLiteral("methods"), QJsonArray::fromStringList(methods)},
                    {QStringLiteral("events"), QJsonArray::fromStringList(events)}};
    if (!chains.isEmpty()) out.insert(QStringLiteral("chains"), QJsonArray::fromStringList(chains));
    return out;
}

// Builds a proposal with a new id and a pairing topic made from it. Since each proposal has its
// own pairing, the limits per pairing do not touch tests that raise several in a row.
WcSessionProposal proposal(QJsonObject required, QJsonObject optional = {}, QString url = QStringLiteral("https://dapp.example"))
{
    static int counter = 0;
    WcSessionProposal p;
    p.id = QString::number(++counter);
    p.pairingTopic = QStringLiteral("pairing-") + p.id;
    p.requiredNamespaces = std::move(required);
    p.optionalNamespaces = std::move(optional);
    p.proposer.name = QStringLiteral("Test dApp");
    p.proposer.url = std::move(url);
    p.sessionProperties = QJsonObject{{QStringLiteral("caip154-mandatory"), QStringLiteral("true")}};
    return p;
}

// Starts the service and attaches approvals that a test can answer at once, hold back or release.
class ProposalTest : public WcServiceTest {
protected:
    // The base SetUp and start() come first, because the handler is set on the service they bring
    // up.
    void SetUp() override
    {
        WcServiceTest::SetUp();
        start();
        service->globalApprovalHandler = approvals.handler();
    }
    // Raises the proposal and waits for the one answer it gets.
    void answer(const WcSessionProposal& p)
    {
        client->raiseProposal(p);
        // Any rejection ends the wait, even one left by an earlier proposal, so callers clear the
        // list first. The ASSERT leaves only this helper, and the test goes on after it.
        ASSERT_TRUE(spinUntil([&] { return client->approved.contains(p.id) || !client->rejected.isEmpty(); }));
    }
    // Joins code and message, which the client keeps in two parallel lists. With no rejection it
    // gives code 0, so a comparison fails plainly instead of reading from an empty list.
    std::pair<int, QString> rejection() const
    {
        if (client->rejected.isEmpty()) return {0, {}};
        return {client->rejected.last().second, client->rejectedMessages.last()};
    }
    ScriptedApprovals approvals;
};

TEST_F(ProposalTest, APairingGetsTwoWaitingProposalsAndFiveAMinute)
{
    const QJsonObject required{{QStringLiteral("eip155"), ns({QStringLiteral("eth_chainId")}, {QStringLiteral("eip155:1")})}};
    // Puts several proposals on one pairing, which proposal() alone would not do.
    const auto onPairing = [&](const QString& pairing) {
        WcSessionProposal p = proposal(required);
        p.pairingTopic = pairing;
        return p;
    };
    // With no preset answer the handler keeps each question open until release(), so the proposals
    // pile up as waiting.
    approvals.answerAtOnce.reset();
    const WcSessionProposal first = onPairing(QStringLiteral("busy"));
    const WcSessionProposal second = onPairing(QStringLiteral("busy"));
    const WcSessionProposal third = onPairing(QStringLiteral("busy"));
    client->raiseProposal(first);
    client->raiseProposal(second);
    ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 2; }));
    client->raiseProposal(third);
    ASSERT_TRUE(spinUntil([&] { return !client->rejected.isEmpty(); }));
    // The third is turned away without reaching the user, so the number of questions stays at two.
    EXPECT_EQ(client->rejected.last(), (QPair<QString, int>{third.id, 5000}));
    EXPECT_EQ(client->rejectedMessages.last(), QStringLiteral("Too many session proposals"));
    EXPECT_EQ(approvals.asked.size(), 2);
    // Another pairing is not held up by this one.
    client->raiseProposal(onPairing(QStringLiteral("calm")));
    ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 3; }));
    approvals.release(false);
    // Releasing with a no rejects the two on the busy pairing and the one on the calm pairing.
    // With the earlier refusal that makes four.
    ASSERT_TRUE(spinUntil([&] { return client->rejected.size() == 4; }));

    // Answered one by one, still no more than five a minute.
    approvals.answerAtOnce = false;
    // Both lists are emptied together, because they are read as pairs by position.
    client->rejected.clear();
    client->rejectedMessages.clear();
    // The busy pairing has used two of its five; the refused third did not count. So three more
    // are asked and turned down by the user, which makes five, and the fourth round meets the
    // limit. Each round waits for its answer, so the limit on waiting proposals plays no part.
    for (int i = 1; i <= 4; ++i) {
        client->raiseProposal(onPairing(QStringLiteral("busy")));
        ASSERT_TRUE(spinUntil([&] { return client->rejected.size() == i; }));
    }
    EXPECT_EQ(client->rejectedMessages, (QStringList{QStringLiteral("User rejected session proposal"), QStringLiteral("User rejected session proposal"),
                                                     QStringLiteral("User rejected session proposal"), QStringLiteral("Too many session proposals")}));
    // Two and three from the busy pairing, plus one from the calm one.
    EXPECT_EQ(approvals.asked.size(), 6);
    // After 60,000 ms the earlier proposals no longer count. The next one reaches the user again,
    // which shows in the code: 4001 is the user's no, while the limit gives 5000.
    clock->advance(60000);
    client->rejected.clear();
    client->raiseProposal(onPairing(QStringLiteral("busy")));
    ASSERT_TRUE(spinUntil([&] { return client->rejected.size() == 1; }));
    EXPECT_EQ(client->rejected.last().second, 4001);
}

TEST_F(ProposalTest, InvalidRequiredNamespacesAreRefusedWithoutAsking)
{
    const QString e = QStringLiteral("eip155");
    // One unsupported entry refuses the whole proposal, even next to supported ones, and the
    // message names only the entry at fault. The second case has both an unsupported method and an
    // unsupported event but reports just the method, so methods are checked before events.
    struct Case {
        QJsonObject required;
        QString message;
    } cases[] = {
        {{{QStringLiteral("solana"), ns({QStringLiteral("solana_signMessage")})}, {e, ns({QStringLiteral("eth_chainId")})}},
         QStringLiteral("Unsupported namespaces: solana")},
        {{{e, ns({QStringLiteral("eth_chainId"), QStringLiteral("eth_subscribe")}, {}, {QStringLiteral("message")})}},
         QStringLiteral("Unsupported methods: eth_subscribe")},
        {{{e, ns({}, {}, {QStringLiteral("message")})}}, QStringLiteral("Unsupported events: message")},
        {{{e, ns({QStringLiteral("eth_chainId")}, {QStringLiteral("eip155:1"), QStringLiteral("eip155:999999")})}},
         QStringLiteral("Unsupported chains: eip155:999999")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // A leftover rejection would end the wait in answer() at once, and the old result would be
        // compared.
        client->rejected.clear();
        answer(proposal(c.required));
        EXPECT_EQ(rejection(), (std::pair<int, QString>{5001, c.message}));
    }
    // Validation comes before the question, so none of these proposals reached the user.
    EXPECT_TRUE(approvals.asked.isEmpty());
    EXPECT_TRUE(client->approved.isEmpty());
}

TEST_F(ProposalTest, RequiredEip155WithoutChainsIsApprovedOnTheSelectedChainAndGranted)
{
    // The required namespace names no chain, so the selected chain 56 takes that place. Chain 10
    // comes from the optional one.
    wallet->selected = 56;
    const WcSessionProposal p = proposal({{QStringLiteral("eip155"), ns({QStringLiteral("personal_sign")})}},
                                         {{QStringLiteral("eip155"), ns({QStringLiteral("eth_subscribe"), QStringLiteral("eth_chainId")},
                                                                        {QStringLiteral("eip155:10")})}});
    answer(p);
    ASSERT_EQ(client->approved, QStringList{p.id});
    ASSERT_EQ(approvals.asked.size(), 1);
    EXPECT_EQ(approvals.asked[0].title, QStringLiteral("WalletConnect Session Request"));
    EXPECT_EQ(approvals.asked[0].method, std::nullopt);
    EXPECT_EQ(approvals.asked[0].topic, p.pairingTopic);
    EXPECT_EQ(approvals.asked[0].dappHost, QStringLiteral("dapp.example"));
    const QJsonObject eip155 = client->approvedNamespaces[0].value(QStringLiteral("eip155")).toObject();
    // One account entry per chain, all with the same address, those for required chains before the
    // optional ones.
    EXPECT_EQ(eip155.value(QStringLiteral("accounts")).toArray(),
              (QJsonArray{QStringLiteral("eip155:56:") + kWcAddress, QStringLiteral("eip155:10:") + kWcAddress}));
    EXPECT_EQ(eip155.value(QStringLiteral("chains")).toArray(), (QJsonArray{QStringLiteral("eip155:56"), QStringLiteral("eip155:10")}));
    // eth_subscribe is left out without a complaint, because it is only optional. As a required
    // method it would have refused the proposal.
    EXPECT_EQ(eip155.value(QStringLiteral("methods")).toArray(),
              (QJsonArray{QStringLiteral("personal_sign"), QStringLiteral("eth_chainId")}));
    // The unsupported optional method is in no grant.
    const QJsonObject grants =
        QJsonDocument::fromJson(prefs->getString(WalletConnectSessionStore::kGrantsKey)->toUtf8()).object();
    // Grants are stored under the session topic, which the fake client forms from the proposal's
    // id, and not under the pairing topic. They are sorted, so the order differs from the approved
    // methods above.
    EXPECT_EQ(grants.value(QStringLiteral("session-") + p.id).toArray(),
              (QJsonArray{QStringLiteral("eth_chainId"), QStringLiteral("personal_sign")}));
}

TEST_F(ProposalTest, EveryNoIsAnsweredWithItsCode)
{
    const QJsonObject plain{{QStringLiteral("eip155"), ns({QStringLiteral("eth_chainId")}, {QStringLiteral("eip155:1")})}};
    struct Case {
        const char* what;
        // Spoils exactly one thing for its case. It runs after the loop has put the normal state
        // back.
        std::function<void()> arrange;
        int code;
        QString message;
    } cases[] = {
        {"the user declines", [&] { approvals.answerAtOnce = false; }, 4001, QStringLiteral("User rejected session proposal")},
        {"no handler at all", [&] { service->globalApprovalHandler = {}; }, 4001, QStringLiteral("User rejected session proposal")},
        {"the approval fails at the client", [&] { client->failNext(QStringLiteral("relay down")); }, 5000,
         QStringLiteral("Session approval failed: SocketException: relay down")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores what an earlier case changed: the first leaves a no as the preset answer, and
        // the second removes the handler.
        service->globalApprovalHandler = approvals.handler();
        approvals.answerAtOnce = true;
        client->rejected.clear();
        // Has to come after the resets, which would otherwise undo it. The injected failure hits
        // one call only: the approval fails, and the rejection that follows still goes out, with
        // the error's type and text in its message.
        c.arrange();
        const WcSessionProposal p = proposal(plain);
        client->raiseProposal(p);
        // An approval does not end this wait, so a case that is wrongly approved fails here.
        ASSERT_TRUE(spinUntil([&] { return !client->rejected.isEmpty(); }));
        EXPECT_EQ(rejection(), (std::pair<int, QString>{c.code, c.message}));
    }
}

TEST_F(ProposalTest, NoNamespacesPassesButIsRefusedOnceApproved)
{
    // With nothing required there is nothing unsupported to find, so validation lets it through
    // and the user is asked. Only after the yes does building the namespaces come out empty, and
    // the proposal is refused with 5001.
    const WcSessionProposal p = proposal({});
    answer(p);
    ASSERT_EQ(approvals.asked.size(), 1);
    EXPECT_TRUE(approvals.asked[0].message.contains(QStringLiteral("Required chains: none\nOptional chains: none\n")));
    EXPECT_EQ(rejection(), (std::pair<int, QString>{5001, QStringLiteral("Unsupported namespaces")}));
}

TEST_F(ProposalTest, AnAccountSwitchDuringTheApprovalStopsIt)
{
    // The question stays open, so the account can change between asking and answering.
    approvals.answerAtOnce.reset();
    const WcSessionProposal p = proposal({{QStringLiteral("eip155"), ns({QStringLiteral("eth_chainId")})}});
    client->raiseProposal(p);
    ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 1; }));
    // The user was asked on behalf of the former account. The service compares again after the
    // yes, so the new account is not connected by a consent given for the old one.
    wallet->address = QStringLiteral("0x0000000000000000000000000000000000000001");
    approvals.release(true);
    ASSERT_TRUE(spinUntil([&] { return !client->rejected.isEmpty(); }));
    EXPECT_EQ(rejection().first, 5000);
    EXPECT_TRUE(client->approved.isEmpty());
}

TEST_F(ProposalTest, WithoutAnAccountAProposalGetsNoAnswer)
{
    wallet->address.reset();
    client->raiseProposal(proposal({}));
    // There is no event to wait for, so the pending work is run to its end and the lists must
    // still be empty.
    drainEvents();
    EXPECT_TRUE(client->rejected.isEmpty());
    EXPECT_TRUE(approvals.asked.isEmpty());
}

TEST(ProposalSummaryTest, ShowsWarningsClassesAndMarksExactly)
{
    WcSessionProposal p;
    p.proposer.name = QStringLiteral("Test dApp");
    p.proposer.url = QStringLiteral("https://dapp.example");
    // Everything is optional, so the summary says that no chain is required even though chain 1 is
    // passed as the selected one.
    p.optionalNamespaces = {{QStringLiteral("eip155"),
                             ns({QStringLiteral("eth_sendTransaction"), QStringLiteral("eth_sign"), QStringLiteral("eth_chainId"),
                                 QStringLiteral("wallet_switchEthereumChain"), QStringLiteral("eth_subscribe")},
                                {QStringLiteral("eip155:137"), QStringLiteral("eip155:1")})}};
    // The whole text is compared, so a change of wording or line breaks fails here. Chains are
    // sorted, although 137 was given first. Methods are grouped by what they can do, and the
    // high-risk mark is independent of the group: wallet_switchEthereumChain is read-only and
    // still marked. The unsupported eth_subscribe does not appear.
    EXPECT_EQ(wc_namespaces::buildProposalSummary(p, 1, PhishingDetector::analyzeUrl(p.proposer.url)),
              QStringLiteral("dApp: Test dApp\nURL: https://dapp.example\n(name and URL as stated by the dApp, not verified)\n\n"
                             "Required chains: none\nOptional chains: eip155:1, eip155:137\n"
                             "\n⚠ This dApp can request transactions from your wallet.\n"
                             "\n⚠ HIGH-RISK methods requested: eth_sign, wallet_switchEthereumChain\n"
                             "These methods can sign arbitrary data. Only approve if you fully trust this dApp.\n"
                             "Read only:\n• eth_chainId\n• wallet_switchEthereumChain [HIGH RISK]\n\n"
                             "Sign:\n• eth_sign [HIGH RISK]\n\n"
                             "Send transactions:\n• eth_sendTransaction"));
}

TEST(ProposalSummaryTest, PeerTextsAreCleanedAndAFlaggedHostLeads)
{
    WcSessionProposal p;
    // U+202E reverses the display direction of the text after it and U+0007 is a control
    // character, so either could disguise a name. Without them it is 7 + 300 = 307 characters
    // long, which is over the limit.
    p.proposer.name = QStringLiteral("Uni") + QChar(0x202E) + QStringLiteral("swap") + QChar(0x07) + QString(300, u'x');
    p.proposer.url = QStringLiteral("https://claimether.com/airdrop");
    p.requiredNamespaces = {{QStringLiteral("eip155"), ns({QStringLiteral("eth_chainId")})}};
    const QString summary = wc_namespaces::buildProposalSummary(p, 1, PhishingDetector::analyzeUrl(p.proposer.url));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("⚠ DANGER"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Known phishing domain")));
    // The warning takes up the first two lines, so the name is on the third, at index 2.
    const QString nameLine = summary.section(u'\n', 2, 2);
    EXPECT_TRUE(nameLine.startsWith(QStringLiteral("dApp: Uniswapxxx")));
    // Six characters for "dApp: ", then the name cut to exactly the limit.
    EXPECT_EQ(nameLine.size(), 6 + wc_namespaces::kMaxPeerTextLength);
    EXPECT_FALSE(summary.contains(QChar(0x202E)));
    // Here a required namespace without chains does show the selected chain 1, unlike a proposal
    // that requires nothing.
    EXPECT_TRUE(summary.contains(QStringLiteral("Required chains: eip155:1\nOptional chains: none\n")));
}

TEST(ChainReferenceTest, ReadsDigitsOrHexOnlyAndPositive)
{
    // Decimal and hex are both read, with or without the prefix: 0x38 is 3 x 16 + 8 = 56, and 0x89
    // is 8 x 16 + 9 = 137. The upper bound is 2^53 - 1 = 9007199254740991, the largest value up to
    // which a double holds each integer exactly; one more is refused.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"eip155:1", 1},    {"eip155:0x38", 56}, {"0x89", 137},       {"10", 10},          {"", std::nullopt},
        {"cosmos:1", std::nullopt}, {"eip155:1:2", std::nullopt}, {"eip155:", std::nullopt}, {"abc", std::nullopt},
        {"0x", std::nullopt},
        // What a lenient number reader would take: a sign, blanks, zero, more than 53 bits.
        {"eip155:-24", std::nullopt}, {"-24", std::nullopt}, {"eip155:+1", std::nullopt}, {"eip155: 1", std::nullopt},
        {" eip155:0x38 ", std::nullopt}, {"eip155:1 ", std::nullopt}, {"eip155:0", std::nullopt}, {"eip155:0x0", std::nullopt},
        {"eip155:9007199254740992", std::nullopt}, {"eip155:9007199254740991", 9007199254740991LL}, {"eip155:1e3", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(wc_namespaces::chainIdFromNamespace(QString::fromLatin1(text)), id) << text;
}

TEST(ApprovedNamespacesTest, ChainKeysAndOptionalNamespacesFollowTheStandardConstruction)
{
    WcSessionProposal p;
    // The key itself names the chain, so this namespace needs no chains list.
    p.requiredNamespaces = {{QStringLiteral("eip155:1"), ns({QStringLiteral("eth_chainId")})}};
    p.optionalNamespaces = {{QStringLiteral("eip155"), ns({QStringLiteral("personal_sign")}, {QStringLiteral("eip155:137")})},
                            {QStringLiteral("eip155:1"), ns({QStringLiteral("eth_accounts")})}};
    // The optional entry with the same key is merged into the required one, while the plain eip155
    // entry stays separate. Chain 1 is also passed as the selected chain.
    const QJsonObject built = wc_namespaces::buildNamespaces(p, kWcAddress, 1);
    // QJsonObject returns its keys sorted, so this order says nothing about which namespace was
    // required.
    EXPECT_EQ(built.keys(), (QStringList{QStringLiteral("eip155"), QStringLiteral("eip155:1")}));
    const QJsonObject chainKey = built.value(QStringLiteral("eip155:1")).toObject();
    EXPECT_EQ(chainKey.value(QStringLiteral("accounts")).toArray(), QJsonArray{QStringLiteral("eip155:1:") + kWcAddress});
    // Required methods come first and the optional ones are appended.
    EXPECT_EQ(chainKey.value(QStringLiteral("methods")).toArray(),
              (QJsonArray{QStringLiteral("eth_chainId"), QStringLiteral("eth_accounts")}));
    // This entry lists its own chain, so it gets an account on 137 only and the selected chain is
    // not added.
    EXPECT_EQ(built.value(QStringLiteral("eip155")).toObject().value(QStringLiteral("accounts")).toArray(),
              QJsonArray{QStringLiteral("eip155:137:") + kWcAddress});
}

} // namespace
} // namespace corvane::test
