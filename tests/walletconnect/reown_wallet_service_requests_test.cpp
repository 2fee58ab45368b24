// Session requests of the WalletConnect service over the scripted client: the checks every
// request passes in order, the dispatch table, what the user is shown, the rechecks after an
// approval, rate limits, and requests whose session is gone.
#include "core/evm/add_chain_request.h"
#include "core/walletconnect/session_requests.h"
#include "core/evm/json_rpc_quantity.h"
#include "wc_service_fixture.h"

#include <QScopeGuard>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Topic of the broad session. SetUp grants it kAllMethods on chains 1, 10, 56, 137 and 1337 for
// kWcAddress, and raise() and ask() use it unless told otherwise.
const QString kTopic = QStringLiteral("t1");
// Topic of a session limited to four methods on chain 1. A request on chain 10, or for
// eth_signTransaction, is therefore outside this grant although kTopic holds both.
const QString kNarrow = QStringLiteral("mainnet-only");
// Topic of a session whose granted accounts name kRecipient instead of the wallet's own
// kWcAddress, so a request on it has a granted method and chain but the wrong account.
const QString kOtherAccount = QStringLiteral("other-account");
// Plays two parts: the target of transactions, and the foreign account wherever a test needs a
// signer, sender or session account that is not the wallet's. It is written in lower case on
// purpose, since the transaction prompt is expected to show the checksummed form ending in dEaD.
const QString kRecipient = QStringLiteral("0x000000000000000000000000000000000000dead");

// Builds the namespaces object of a session with the single key eip155. Chains and accounts are
// filled from the same ids, so they cannot drift apart: the id 56 adds "eip155:56" to chains and
// "eip155:56:" followed by the account to accounts. The methods are granted for the namespace as a
// whole, not per chain.
QJsonObject grantedNamespaces(const QStringList& methods, const QList<qint64>& chainIds = {1, 10, 56, 137, 1337},
                              const QString& account = kWcAddress)
{
    QJsonArray list;
    for (const QString& method : methods) list.append(method);
    QJsonArray chains;
    QJsonArray accounts;
    for (const qint64 id : chainIds) {
        chains.append(QStringLiteral("eip155:") + QString::number(id));
        accounts.append(QStringLiteral("eip155:") + QString::number(id) + u':' + account);
    }
    return {{QStringLiteral("eip155"),
             QJsonObject{{QStringLiteral("chains"), chains},
                         {QStringLiteral("accounts"), accounts},
                         {QStringLiteral("methods"), list},
                         {QStringLiteral("events"), QJsonArray{QStringLiteral("chainChanged")}}}}};
}

// What kTopic is granted. eth_sign and eth_unknownMethod are in the list so that requests for them
// get past the grant check and are refused further on with -32601. eth_signTypedData_v3 and
// eth_blockNumber are left out because the first test needs them to fail with 3001; adding either
// here would break those rows.
const QStringList kAllMethods{
    QStringLiteral("eth_chainId"),        QStringLiteral("net_version"),          QStringLiteral("eth_accounts"),
    QStringLiteral("wallet_getPermissions"), QStringLiteral("personal_sign"),     QStringLiteral("eth_sign"),
    QStringLiteral("eth_signTypedData_v4"), QStringLiteral("eth_sendTransaction"), QStringLiteral("eth_signTransaction"),
    QStringLiteral("wallet_switchEthereumChain"), QStringLiteral("wallet_addEthereumChain"),
    QStringLiteral("wallet_watchAsset"),  QStringLiteral("eth_unknownMethod"),
};

// Shared fixture. raise() pushes a request through the fake client into the service, the service
// puts its questions to the scripted approvals and its work to the fake wallet, and the answer
// comes back through client->responses, where answer() picks it up by id. A test therefore checks
// three places: the response, approvals.asked, and the lists of what the wallet signed or sent.
class RequestsTest : public WcServiceTest {
protected:
    // Runs before each test. The sessions are handed over before start(), so they are already
    // present when the service comes up, and the approval handler is installed before any test
    // raises a request.
    void SetUp() override
    {
        WcServiceTest::SetUp();
        const QStringList narrow{QStringLiteral("eth_chainId"), QStringLiteral("personal_sign"), QStringLiteral("eth_signTypedData_v4"),
                                 QStringLiteral("eth_sendTransaction")};
        // Expiry is given in seconds, one day ahead (86400), so none of the three sessions runs
        // out while a test is running.
        initialSessions = {wcSession(kTopic, nowSeconds() + 86400, QStringLiteral("Test dApp"), grantedNamespaces(kAllMethods)),
                           wcSession(kNarrow, nowSeconds() + 86400, QStringLiteral("Mainnet dApp"), grantedNamespaces(narrow, {1})),
                           wcSession(kOtherAccount, nowSeconds() + 86400, QStringLiteral("Old dApp"),
                                     grantedNamespaces(narrow, {1}, kRecipient))};
        start();
        service->globalApprovalHandler = approvals.handler();
    }

    /// Raises one request and gives the id it was raised with.
    QString raise(const QString& method, const QString& paramsJson, const QString& chain = QStringLiteral("eip155:1"),
                  const QString& topic = kTopic)
    {
        WcSessionRequest request;
        // Ids count up from "1" within a test and are not reused, which is what lets responseTo()
        // tell apart requests that wait at the same time.
        request.id = QString::number(++m_nextId);
        request.topic = topic;
        request.method = method;
        // The request carries its params twice: as the raw text, and as a parsed value on the next
        // line. The raw form matters for integers that a QJsonValue cannot hold exactly, such as
        // 100000000000000000001 in the transaction test.
        request.paramsJson = paramsJson.toUtf8();
        // QJsonDocument is built around a top-level array or object, so the text is wrapped in one
        // more pair of brackets and unwrapped with at(0). For example "[]" is parsed as "[[]]" and
        // gives back the empty array, and a bare object such as the one for wallet_watchAsset
        // works the same way.
        request.params = QJsonDocument::fromJson(("[" + paramsJson + "]").toUtf8()).array().at(0);
        request.chainId = chain;
        client->raiseRequest(request);
        return request.id;
    }
    // Finds the first response with this id and does not wait. An empty result means no answer so
    // far, which is what the test on vanished sessions relies on.
    std::optional<FakeWalletConnectClient::Response> responseTo(const QString& id) const
    {
        for (const auto& response : client->responses) {
            if (response.requestId == id) return response;
        }
        return std::nullopt;
    }
    // Runs the event loop until the response arrives. On a timeout it records a failure and
    // returns a default response, so the test continues instead of reading an empty optional; the
    // comparisons that follow may then fail as a consequence.
    FakeWalletConnectClient::Response answer(const QString& id)
    {
        EXPECT_TRUE(spinUntil([&] { return responseTo(id).has_value(); })) << "no answer to " << id.toStdString();
        return responseTo(id).value_or(FakeWalletConnectClient::Response{});
    }
    // Raises and waits in one step, on kTopic only. Tests that use another session, or that must
    // act while a prompt is open, call raise() and answer() themselves, because ask() would block
    // on a question nobody has released.
    FakeWalletConnectClient::Response ask(const QString& method, const QString& paramsJson,
                                          const QString& chain = QStringLiteral("eip155:1"))
    {
        return answer(raise(method, paramsJson, chain));
    }
    // Compares code and message exactly. A successful response fails here too, since its errorCode
    // is empty and does not equal the expected code.
    static void expectError(const FakeWalletConnectClient::Response& response, int code, const QString& message)
    {
        EXPECT_EQ(response.errorCode, std::optional<int>(code)) << response.errorMessage.toStdString();
        EXPECT_EQ(response.errorMessage, message);
    }

    // Stands in for the user. It records each question in asked and replies according to
    // answerAtOnce: as it starts out it approves, false rejects, and after reset() the question
    // stays open until release() is called.
    ScriptedApprovals approvals;

private:
    int m_nextId = 0;
};

// Rows that share a method and differ in one condition show which check answers. eth_chainId
// succeeds on the selected chain 56, gives 4100 when the wallet is locked or has no account, and
// gives 4901 on chain 1, which the session does hold but the wallet has not selected. Only a
// granted method on the right chain gets as far as the table, where -32601 is the answer for one
// that is not served.
TEST_F(RequestsTest, TheChecksRunInOrderBeforeTheDispatchTable)
{
    struct Case {
        const char* what;
        // Puts the fake wallet into the row's state; an empty function leaves the defaults set at
        // the top of the loop.
        std::function<void(FakeWcWallet&)> arrange;
        QString method;
        QString params;
        QString chain;
        // Empty means the row must succeed, and then result is compared; otherwise the code and
        // message are compared and result is ignored.
        std::optional<int> code;
        QJsonValue result;
        QString message;
    } cases[] = {
        {"eth_chainId of the selected chain", {}, QStringLiteral("eth_chainId"), QStringLiteral("[]"), QStringLiteral("eip155:56"),
         std::nullopt, QStringLiteral("0x38"), {}},
        {"net_version in decimal", {}, QStringLiteral("net_version"), QStringLiteral("[]"), QStringLiteral("eip155:56"), std::nullopt,
         QStringLiteral("56"), {}},
        {"accounts", {}, QStringLiteral("eth_accounts"), QStringLiteral("[]"), QStringLiteral("eip155:56"), std::nullopt,
         QJsonArray{kWcAddress}, {}},
        {"permissions", {}, QStringLiteral("wallet_getPermissions"), QStringLiteral("[]"), QStringLiteral("eip155:56"), std::nullopt,
         QJsonArray{QJsonObject{{QStringLiteral("parentCapability"), QStringLiteral("eth_accounts")}}}, {}},
        {"a locked wallet", [](FakeWcWallet& w) { w.unlocked = false; }, QStringLiteral("eth_chainId"), QStringLiteral("[]"),
         QStringLiteral("eip155:56"), 4100, {}, QStringLiteral("Wallet is locked")},
        {"no account", [](FakeWcWallet& w) { w.address.reset(); }, QStringLiteral("eth_chainId"), QStringLiteral("[]"),
         QStringLiteral("eip155:56"), 4100, {}, QStringLiteral("Wallet is locked")},
        {"a method the session was not granted", {}, QStringLiteral("eth_signTypedData_v3"), QStringLiteral("[]"),
         QStringLiteral("eip155:56"), 3001, {}, QStringLiteral("Unauthorized method. The session was not granted eth_signTypedData_v3")},
        {"another chain than the selected one", {}, QStringLiteral("eth_chainId"), QStringLiteral("[]"), QStringLiteral("eip155:1"), 4901,
         {}, QStringLiteral("Chain disconnected. Switch network first.")},
        {"eth_sign, refused before anything is shown", {}, QStringLiteral("eth_sign"),
         QStringLiteral(R"(["0x9858EfFD232B4033E47d90003D41EC34EcaEda94","0x00"])"), QStringLiteral("eip155:56"), -32601, {},
         QStringLiteral("eth_sign is disabled: it can authorize any transaction. Use personal_sign.")},
        {"a granted method nobody serves", {}, QStringLiteral("eth_unknownMethod"), QStringLiteral("[]"), QStringLiteral("eip155:56"),
         -32601, {}, QStringLiteral("Unsupported method: eth_unknownMethod")},
        {"a node read the session was not granted", {}, QStringLiteral("eth_blockNumber"), QStringLiteral("[]"), QStringLiteral("eip155:56"), 3001, {},
         QStringLiteral("Unauthorized method. The session was not granted eth_blockNumber")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wallet is put back for each row, because arrange changes it for good: without this
        // the row after the locked wallet would fail with 4100 as well.
        wallet->selected = 56;
        wallet->unlocked = true;
        wallet->address = kWcAddress;
        if (c.arrange) c.arrange(*wallet);
        const auto response = ask(c.method, c.params, c.chain);
        EXPECT_EQ(response.errorCode, c.code) << response.errorMessage.toStdString();
        if (c.code) EXPECT_EQ(response.errorMessage, c.message);
        else EXPECT_EQ(response.result, c.result);
    }
    // Checked once for the whole table, so it covers the read methods, the refusals and eth_sign
    // alike: none of them may put a question to the user.
    EXPECT_TRUE(approvals.asked.isEmpty());
}

// Holds requests against what their own session was granted. The codes separate the reasons: 5100
// for a chain outside the session, 5103 for an account that does not match, 3001 for a method.
// Most rows use the narrow session, so a grant held by kTopic must not leak into it.
TEST_F(RequestsTest, RequestsOutsideTheirSessionAreRefusedBeforeAnyPrompt)
{
    // Valid typed data, so that the row using it can fail only on the signer address placed before
    // it.
    const QString typed = QStringLiteral(
        R"({"types":{"EIP712Domain":[{"name":"name","type":"string"}],"M":[{"name":"a","type":"uint256"}]},)"
        R"("primaryType":"M","domain":{"name":"T"},"message":{"a":1}})");
    struct Case {
        const char* what;
        // In the chain 10 rows the wallet is on 10 as well, so the request and the wallet agree.
        // The refusal can then come only from the session's grant (5100), not from the check for
        // the selected chain (4901).
        qint64 selected;
        QString topic;
        QString method;
        QString params;
        // The malformed references matter because a tolerant integer parse would accept them:
        // "eip155: 1" read with its blank skipped would become chain 1, which the session does
        // hold.
        QString chain;
        int code;
    } cases[] = {
        {"a chain the session did not approve, selected in the wallet", 10, kNarrow, QStringLiteral("personal_sign"),
         QStringLiteral(R"(["hi","%1"])").arg(kWcAddress), QStringLiteral("eip155:10"), 5100},
        {"a send on an unapproved chain", 10, kNarrow, QStringLiteral("eth_sendTransaction"),
         QStringLiteral(R"([{"to":"%1"}])").arg(kRecipient), QStringLiteral("eip155:10"), 5100},
        {"another namespace", 1, kNarrow, QStringLiteral("personal_sign"), QStringLiteral(R"(["hi","%1"])").arg(kWcAddress),
         QStringLiteral("solana:5eykt4UsFv8P8NJdTREpY1vzqKqZKvdp"), 5100},
        {"no chain", 1, kNarrow, QStringLiteral("personal_sign"), QStringLiteral(R"(["hi","%1"])").arg(kWcAddress), QString(), 5100},
        {"a chain reference with a sign", 1, kNarrow, QStringLiteral("eth_chainId"), QStringLiteral("[]"), QStringLiteral("eip155:-1"), 5100},
        {"a chain reference with a blank", 1, kNarrow, QStringLiteral("eth_chainId"), QStringLiteral("[]"), QStringLiteral("eip155: 1"), 5100},
        {"a session of another account", 1, kOtherAccount, QStringLiteral("personal_sign"),
         QStringLiteral(R"(["hi","%1"])").arg(kRecipient), QStringLiteral("eip155:1"), 5103},
        {"personal_sign naming another signer", 1, kNarrow, QStringLiteral("personal_sign"),
         QStringLiteral(R"(["hi","%1"])").arg(kRecipient), QStringLiteral("eip155:1"), 5103},
        {"personal_sign naming another signer first", 1, kNarrow, QStringLiteral("personal_sign"),
         QStringLiteral(R"(["%1","hi"])").arg(kRecipient), QStringLiteral("eip155:1"), 5103},
        {"typed data for another signer", 1, kNarrow, QStringLiteral("eth_signTypedData_v4"),
         QStringLiteral(R"(["%1",%2])").arg(kRecipient, typed), QStringLiteral("eip155:1"), 5103},
        {"a method granted on the whole but not in this session", 1, kNarrow, QStringLiteral("eth_signTransaction"),
         QStringLiteral(R"([{"to":"%1"}])").arg(kRecipient), QStringLiteral("eip155:1"), 3001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wallet->selected = c.selected;
        const auto response = answer(raise(c.method, c.params, c.chain, c.topic));
        EXPECT_EQ(response.errorCode, std::optional<int>(c.code)) << response.errorMessage.toStdString();
    }
    // An error code alone would not prove that nothing happened on the way, so the prompts and the
    // wallet's four lists are checked to be empty as well.
    EXPECT_TRUE(approvals.asked.isEmpty());
    EXPECT_TRUE(wallet->signedMessages.isEmpty());
    EXPECT_TRUE(wallet->signedTypedData.isEmpty());
    EXPECT_TRUE(wallet->sent.isEmpty());
    EXPECT_TRUE(wallet->signedOnly.isEmpty());

    // Inside the grant the same session is served; a hex chain reference names the same chain.
    wallet->selected = 1;
    // The positive counterpart of the table: without it, a service that refused everything on this
    // session would pass. The signer is written in lower case, so this also requires that
    // addresses are compared without regard to case.
    EXPECT_FALSE(answer(raise(QStringLiteral("personal_sign"), QStringLiteral(R"(["hi","%1"])").arg(kWcAddress.toLower()),
                              QStringLiteral("eip155:0x1"), kNarrow))
                     .errorCode);
    EXPECT_EQ(wallet->signedMessages.size(), 1);
}

// Each row follows one message through three forms: the params as the dApp sent them, the text put
// before the user, and the bytes handed to the wallet.
TEST_F(RequestsTest, PersonalSignTakesEitherOrderAndSignsWith65BytesOnEveryChain)
{
    struct Case {
        const char* what;
        qint64 chain;
        QString params;
        // The bytes after decoding: 0x48656c6c6f must reach the wallet as the five bytes of Hello,
        // not as its hex digits. The binary row gives an explicit length of 3 because its first
        // byte is zero and would otherwise end the string.
        QByteArray signedBytes;
        // Hex that decodes to readable text is shown both ways, digits first. 0x00ff10 is shown as
        // digits alone, since 0xff cannot occur in UTF-8.
        QString shown;
    } cases[] = {
        {"hex message first", 1, QStringLiteral(R"(["0x48656c6c6f","%1"])").arg(kWcAddress), "Hello",
         QStringLiteral("0x48656c6c6f\n\nAs text:\nHello")},
        {"address first, text", 1, QStringLiteral(R"(["%1","Sign in to dapp.example"])").arg(kWcAddress), "Sign in to dapp.example",
         QStringLiteral("Sign in to dapp.example")},
        {"binary hex is shown as digits only", 137, QStringLiteral(R"(["0x00ff10","%1"])").arg(kWcAddress), QByteArray("\x00\xff\x10", 3),
         QStringLiteral("0x00ff10")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wallet->list << wcNetwork(137, QStringLiteral("Polygon"));
        wallet->selected = c.chain;
        // Questions pile up across rows, so the list is emptied to make front() this row's
        // question. signedMessages is not emptied, which is why last() is used for it.
        approvals.asked.clear();
        const auto response = ask(QStringLiteral("personal_sign"), c.params, QStringLiteral("eip155:") + QString::number(c.chain));
        ASSERT_FALSE(response.errorCode) << response.errorMessage.toStdString();
        const QString signature = response.result.toString();
        // Two characters for 0x and 130 hex digits for 65 bytes.
        EXPECT_EQ(signature.size(), 2 + 130);
        // The last byte is 27 or 28 on chain 137 too. A message signature does not mix the chain
        // id into v the way an EIP-155 transaction does, where chain 137 would give 309 or 310.
        EXPECT_TRUE(signature.endsWith(QStringLiteral("1b")) || signature.endsWith(QStringLiteral("1c"))) << signature.toStdString();
        ASSERT_EQ(approvals.asked.size(), 1);
        EXPECT_EQ(approvals.asked.front().title, QStringLiteral("WalletConnect Sign Message"));
        EXPECT_EQ(approvals.asked.front().message, c.shown);
        EXPECT_EQ(approvals.asked.front().method, std::optional<QString>(QStringLiteral("personal_sign")));
        EXPECT_EQ(approvals.asked.front().dappHost, QStringLiteral("dapp.example"));
        EXPECT_EQ(wallet->signedMessages.last(), c.signedBytes);
    }
    // The loop leaves the wallet on chain 137, so the requests from here on must name eip155:137
    // or they would stop at the chain check.
    approvals.answerAtOnce = false;
    expectError(ask(QStringLiteral("personal_sign"), QStringLiteral(R"(["hi","%1"])").arg(kWcAddress), QStringLiteral("eip155:137")),
                4001, QStringLiteral("User rejected request"));
    expectError(ask(QStringLiteral("personal_sign"), QStringLiteral("[]"), QStringLiteral("eip155:137")), -32000,
                QStringLiteral("Exception: Invalid sign params"));
    // The params are not empty here, but neither item is a string, so there is no payload to pick;
    // this has its own text, apart from that of the empty list.
    expectError(ask(QStringLiteral("personal_sign"), QStringLiteral("[1,2]"), QStringLiteral("eip155:137")), -32000,
                QStringLiteral("Exception: Missing sign payload"));
}

TEST_F(RequestsTest, LongTypedDataIsShownCutAfterItsWarningsAndSignedWhole)
{
    // A permit whose message pads the text past 1500 characters; its value exceeds 2^53.
    const QString filler(1400, u'a');
    // The three values are passed to a single arg() call, which fills the placeholders in one pass
    // and does not search the inserted text again.
    const QString typed = QStringLiteral(
        R"({"types":{"EIP712Domain":[{"name":"name","type":"string"},{"name":"chainId","type":"uint256"}],)"
        R"("Permit":[{"name":"owner","type":"address"},{"name":"spender","type":"address"},{"name":"value","type":"uint256"},)"
        R"({"name":"nonce","type":"uint256"},{"name":"deadline","type":"uint256"},{"name":"note","type":"string"}]},)"
        R"("primaryType":"Permit","domain":{"name":"Token","chainId":1},)"
        R"("message":{"owner":"%1","spender":"%2","value":100000000000000000000000000001,"nonce":0,"deadline":99999999999,"note":"%3"}})")
                              .arg(kWcAddress, kRecipient, filler);
    // Guards the premise of the test: if the payload were shortened below the limit, nothing would
    // be cut and the checks below would fail for a misleading reason.
    ASSERT_GT(typed.size(), 1500);
    const auto response = ask(QStringLiteral("eth_signTypedData_v4"), QStringLiteral(R"(["%1",%2])").arg(kWcAddress, typed));
    ASSERT_FALSE(response.errorCode) << response.errorMessage.toStdString();
    EXPECT_EQ(response.result.toString().size(), 132);
    ASSERT_EQ(approvals.asked.size(), 1);
    const QString shown = approvals.asked.front().message;
    // The warnings have to come first: placed after the JSON they would fall victim to the cut.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\u26A0 "))) << shown.left(200).toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
    // The search finds the blank line between the warnings and the JSON, and adding 2 skips its
    // two line breaks. What remains is the JSON part alone: 1200 characters and the three dots
    // make 1203, so the length of the warnings does not count towards the cut.
    EXPECT_EQ(shown.mid(shown.indexOf(QStringLiteral("\n\n{")) + 2).size(), 1203);
    ASSERT_EQ(wallet->signedTypedData.size(), 1);
    // The wallet gets the payload at full length, although the user saw a shortened one.
    EXPECT_EQ(wallet->signedTypedData.front().size(), typed.size());
    // The value has 30 digits. Passing it through a double would round it, and the signature would
    // then cover another amount than the dApp asked for.
    EXPECT_TRUE(wallet->signedTypedData.front().contains(QStringLiteral("100000000000000000000000000001")));

    expectError(ask(QStringLiteral("eth_signTypedData_v4"), QStringLiteral("[]")), -32602, QStringLiteral("Invalid typed-data params"));
    approvals.answerAtOnce = false;
    // The params hold only the typed data and no address. The request still gets as far as the
    // question, so naming the signer is optional here, while naming a wrong one is refused.
    expectError(ask(QStringLiteral("eth_signTypedData_v4"), QStringLiteral("[%1]").arg(typed)), 4001,
                QStringLiteral("User rejected typed-data signing"));
}

// Follows one transaction from params to prompt to wallet, then the same fields through the
// signing-only method, then the refusals that must come before any prompt.
TEST_F(RequestsTest, ATransactionIsCheckedAskedAsSentAndSentAsConfirmed)
{
    const QString to = kRecipient;
    const auto sent = ask(QStringLiteral("eth_sendTransaction"),
                          QStringLiteral(R"([{"from":"%1","to":"%2","value":"0x2386f26fc10000","data":"0x","chainId":"0x1"}])")
                              .arg(kWcAddress.toLower(), to));
    ASSERT_FALSE(sent.errorCode) << sent.errorMessage.toStdString();
    EXPECT_EQ(sent.result.toString(), wallet->nextHash);
    ASSERT_EQ(approvals.asked.size(), 1);
    EXPECT_EQ(approvals.asked.front().title, QStringLiteral("WalletConnect Transaction"));
    // 0x2386f26fc10000 is 10^16 wei, hence 0.01 ETH. Gas and fee were not given, so the text has
    // to say that the wallet sets them instead of leaving the lines out.
    EXPECT_EQ(approvals.asked.front().message,
              QStringLiteral("To: 0x000000000000000000000000000000000000dEaD\nValue: 0x2386f26fc10000 (0.01 ETH)\nData: 0x\n"
                             "Gas limit: set by the wallet\nNetwork fee: set by the wallet at the current market price"));
    ASSERT_EQ(wallet->sent.size(), 1);
    // Data of "0x" is empty and counts as a plain transfer; the next request carries four bytes of
    // data.
    EXPECT_FALSE(wallet->sent.front().isContractCall());
    EXPECT_EQ(wallet->sent.front().valueWei, BigInt(10000000000000000ULL));

    // Exact digits beyond 2^64 reach the transaction; data is a contract call; nothing sent.
    const auto signedOnly = ask(QStringLiteral("eth_signTransaction"),
                                QStringLiteral(R"([{"to":"%1","value":100000000000000000001,"data":"0xa9059cbb","gas":"0x5208"}])").arg(to));
    ASSERT_FALSE(signedOnly.errorCode) << signedOnly.errorMessage.toStdString();
    ASSERT_EQ(wallet->signedOnly.size(), 1);
    EXPECT_EQ(toDecimalString(wallet->signedOnly.front().valueWei), QStringLiteral("100000000000000000001"));
    EXPECT_EQ(wallet->signedOnly.front().dataHex, QStringLiteral("0xa9059cbb"));
    // 0x5208 is 21000, so a gas limit in hex is read to the same number as a decimal one.
    EXPECT_EQ(wallet->signedOnly.front().gasLimit, std::optional<qint64>(21000));
    // Still the one transaction from the first request: signing only must not broadcast.
    EXPECT_EQ(wallet->sent.size(), 1);

    struct Refusal {
        const char* what;
        QString params;
        int code;
        QString message;
    } refusals[] = {
        {"another account", QStringLiteral(R"([{"from":"%1","to":"%1"}])").arg(to), -32602,
         QStringLiteral("From address does not match active wallet account")},
        {"another chain", QStringLiteral(R"([{"to":"%1","chainId":"0x38"}])").arg(to), 4901, QStringLiteral("Wrong network: switch to chainId 56")},
        {"no recipient", QStringLiteral(R"([{"value":"0x1"}])"), -32602, QStringLiteral("Missing recipient")},
        {"a negative value", QStringLiteral(R"([{"to":"%1","value":"-1"}])").arg(to), -32602, QStringLiteral("Invalid transaction value")},
        {"no params", QStringLiteral("[]"), -32000, QStringLiteral("Exception: Invalid transaction params")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Emptied for each row, so that the check below speaks of this refusal alone and not of
        // the approvals given earlier.
        approvals.asked.clear();
        expectError(ask(QStringLiteral("eth_sendTransaction"), r.params), r.code, r.message);
        // What the user would confirm is checked before the user is asked.
        EXPECT_TRUE(approvals.asked.isEmpty());
    }
    EXPECT_EQ(wallet->sent.size(), 1);
    approvals.answerAtOnce = false;
    expectError(ask(QStringLiteral("eth_sendTransaction"), QStringLiteral(R"([{"to":"%1"}])").arg(to)), 4001,
                QStringLiteral("User rejected transaction"));
    // Rejecting the signing-only method has its own text, so a dApp can tell it from a rejected
    // send.
    expectError(ask(QStringLiteral("eth_signTransaction"), QStringLiteral(R"([{"to":"%1"}])").arg(to)), 4001,
                QStringLiteral("User rejected transaction signing"));
    EXPECT_EQ(wallet->sent.size(), 1);
    EXPECT_EQ(wallet->signedOnly.size(), 1);
}

// A gas limit far from normal brings a second question after the usual transaction prompt. 20999
// is one below the 21000 that a plain transfer costs, and 2000001 lies on the high side; 1500000
// passes with a single question.
TEST_F(RequestsTest, UnusualGasLimitsAskASecondTime)
{
    struct Case {
        QString gas;
        // Empty when no second question is expected.
        std::optional<QString> warning;
    } cases[] = {
        {QStringLiteral("1500000"), std::nullopt},
        {QStringLiteral("2000001"),
         QStringLiteral("This dApp is requesting an unusually high gas limit of 2000001. This could drain your ETH in fees. Proceed with caution.")},
        {QStringLiteral("20999"),
         QStringLiteral("This dApp is requesting an unusually low gas limit of 20999. This could drain your ETH in fees. Proceed with caution.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gas.toStdString());
        approvals.asked.clear();
        const auto response = ask(QStringLiteral("eth_sendTransaction"), QStringLiteral(R"([{"to":"%1","gas":"%2"}])").arg(kRecipient, c.gas));
        EXPECT_FALSE(response.errorCode) << response.errorMessage.toStdString();
        // The order counts too: the transaction prompt is at index 0 and the warning at index 1,
        // so the user sees what is sent before being warned about its gas.
        ASSERT_EQ(approvals.asked.size(), c.warning ? 2 : 1);
        if (c.warning) {
            EXPECT_EQ(approvals.asked.at(1).title, QStringLiteral("Unusual gas limit"));
            EXPECT_EQ(approvals.asked.at(1).message, *c.warning);
        }
    }
    // The warning does not block by itself: the approvals say yes to both questions, so the two
    // unusual transactions are sent like the normal one.
    EXPECT_EQ(wallet->sent.size(), 3);
}

// When the wallet cannot say whether the network took a transaction, the dApp must still get the
// hash. An error would invite it to send again, and the payment could then be made twice.
TEST_F(RequestsTest, AMaybeSentSendAnswersItsHash)
{
    wallet->maybeSent = true;
    const auto response = ask(QStringLiteral("eth_sendTransaction"), QStringLiteral(R"([{"to":"%1","value":"0x1"}])").arg(kRecipient));
    EXPECT_FALSE(response.errorCode);
    EXPECT_EQ(response.result.toString(), wallet->nextHash);
    // A send that failed before any broadcast is an error, with the wallet's text.
    wallet->sendFailure = QStringLiteral("insufficient funds for gas * price + value");
    // maybeSent is still set from above, so this also shows that a definite failure wins over it.
    expectError(ask(QStringLiteral("eth_sendTransaction"), QStringLiteral(R"([{"to":"%1","value":"0x1"}])").arg(kRecipient)), -32000,
                QStringLiteral("Exception: insufficient funds for gas * price + value"));
}

// The user's approval holds only for the wallet state it was asked in. Each row changes that state
// while the question is open and then approves, and the service must notice it: 4901 for another
// chain, 4100 for another account or a locked wallet.
TEST_F(RequestsTest, ASwitchOrALockDuringTheApprovalSignsNothing)
{
    approvals.answerAtOnce.reset();
    struct Case {
        const char* what;
        QString method;
        QString params;
        std::function<void(FakeWcWallet&)> change;
        int code;
    } cases[] = {
        {"chain switch during a send", QStringLiteral("eth_sendTransaction"), QStringLiteral(R"([{"to":"%1"}])").arg(kRecipient),
         [](FakeWcWallet& w) { w.selected = 10; }, 4901},
        {"chain switch during a message signature", QStringLiteral("personal_sign"), QStringLiteral(R"(["hi","%1"])").arg(kWcAddress),
         [](FakeWcWallet& w) { w.selected = 10; }, 4901},
        {"another account during a signature", QStringLiteral("personal_sign"), QStringLiteral(R"(["hi","%1"])").arg(kWcAddress),
         [](FakeWcWallet& w) { w.address = kRecipient; }, 4100},
        {"a lock during a send", QStringLiteral("eth_sendTransaction"), QStringLiteral(R"([{"to":"%1"}])").arg(kRecipient),
         [](FakeWcWallet& w) { w.unlocked = false; }, 4100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The change made by a row stays in the fake wallet, so the state is restored before the
        // next request; otherwise that request would be refused before its question.
        wallet->selected = 1;
        wallet->address = kWcAddress;
        wallet->unlocked = true;
        // asked is not emptied in this loop, so the wait below looks for one question more than
        // there were before.
        const int asked = approvals.asked.size();
        const QString id = raise(c.method, c.params);
        ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == asked + 1; }));
        // Must come after the question has been recorded and before release(). Earlier, the first
        // checks would refuse the request; later, the signature might already be made.
        c.change(*wallet);
        approvals.release(true);
        EXPECT_EQ(answer(id).errorCode, std::optional<int>(c.code));
    }
    EXPECT_TRUE(wallet->sent.isEmpty());
    EXPECT_TRUE(wallet->signedMessages.isEmpty());
}

// Two separate limits share one code, -32005: how many prompts may wait at the same time, and how
// many requests are accepted within a second.
TEST_F(RequestsTest, AFourthWaitingPromptAndATwentyFirstRequestInASecondAreRefused)
{
    approvals.answerAtOnce.reset();
    QStringList waiting;
    // Not answered at once, so the three prompts stay open together. Their messages m0, m1 and m2
    // differ, which keeps the requests distinct.
    for (int i = 0; i < 3; ++i) waiting << raise(QStringLiteral("personal_sign"), QStringLiteral(R"(["m%1","%2"])").arg(i).arg(kWcAddress));
    ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 3; }));
    expectError(ask(QStringLiteral("personal_sign"), QStringLiteral(R"(["m4","%1"])").arg(kWcAddress)), -32005,
                QStringLiteral("Too many requests"));
    // The fourth request is refused without a prompt, so a flood of requests cannot bury the user
    // in questions.
    EXPECT_EQ(approvals.asked.size(), 3);
    // One call settles the three waiting questions, and the loop below shows that the refused
    // fourth did not disturb them.
    approvals.release(true);
    for (const QString& id : waiting) EXPECT_FALSE(answer(id).errorCode);

    // Four requests were made so far. Moving the clock on by a second keeps them from counting
    // against the burst, which needs room for exactly 20.
    clock->advance(1000);
    QStringList burst;
    // The requests are raised without waiting for answers and without moving the clock, so all 21
    // fall into the same second.
    for (int i = 0; i < 21; ++i) burst << raise(QStringLiteral("eth_chainId"), QStringLiteral("[]"));
    // Requests within the limit are still served in full; only the one beyond it is refused.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(answer(burst.at(i)).result, QJsonValue(QStringLiteral("0x1")));
    expectError(answer(burst.last()), -32005, QStringLiteral("Too many requests"));
    // Another second frees the limit again, so the refusal does not last.
    clock->advance(1000);
    EXPECT_FALSE(ask(QStringLiteral("eth_chainId"), QStringLiteral("[]")).errorCode);
}

// Covers two ways to have no session: a topic that was never there, and one that disappears while
// its prompt is open. In the second case the user's approval comes too late and must not lead to a
// signature.
TEST_F(RequestsTest, ASessionThatIsGoneOrEndsDuringTheApprovalGetsNoAnswer)
{
    const QString unknown = raise(QStringLiteral("eth_chainId"), QStringLiteral("[]"), QStringLiteral("eip155:1"), QStringLiteral("gone"));
    approvals.answerAtOnce.reset();
    const QString waiting = raise(QStringLiteral("personal_sign"), QStringLiteral(R"(["hi","%1"])").arg(kWcAddress));
    ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 1; }));
    // Removed between the question and the approval, so the service has to look the session up
    // again after the user has answered.
    client->sessions.clear();
    approvals.release(true);
    drainEvents();
    // A missing answer cannot be waited for, so the loop runs a little longer to let a late one
    // arrive before the checks for none.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(responseTo(unknown));
    EXPECT_FALSE(responseTo(waiting));
    EXPECT_TRUE(wallet->signedMessages.isEmpty());
}

TEST_F(RequestsTest, SwitchAndAddChainAskEvenForTheSelectedChainAndRefuseInsecureUrls)
{
    // Success is a null result, not a value. The wallet is already on chain 1, and the question is
    // put all the same.
    EXPECT_TRUE(ask(QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{"chainId":"0x1"}])")).result.isNull());
    ASSERT_EQ(approvals.asked.size(), 1);
    EXPECT_EQ(approvals.asked.front().message, QStringLiteral("Switch to Ethereum?"));
    // A switch request may name its target chain.
    EXPECT_TRUE(ask(QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{"chainId":"0xa"}])"), QStringLiteral("eip155:10"))
                    .result.isNull());
    // The wallet was told to switch to 1 although it was there already, and then to 10. From here
    // on 10 is selected, so the following requests name eip155:10.
    EXPECT_EQ(wallet->switches, (QList<qint64>{1, 10}));
    // 0x2a is 42, which the wallet does not have. The answer is 4902, the code on which a dApp
    // would normally go on to wallet_addEthereumChain.
    expectError(ask(QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{"chainId":"0x2a"}])"), QStringLiteral("eip155:10")),
                4902, QStringLiteral("Unsupported chain: 42"));
    expectError(ask(QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{}])"), QStringLiteral("eip155:10")), -32000,
                QStringLiteral("Exception: chainId is required"));

    struct Case {
        const char* what;
        QString payload;
        // The text tells where a bad URL was found: a first RPC URL that is refused makes the
        // whole payload invalid, while a later one is reported as an RPC URL of its own.
        QString message;
    } cases[] = {
        {"http first", QStringLiteral(R"({"chainId":"0x2a","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["http://a.example"]})"),
         QStringLiteral("Invalid chain payload")},
        {"http second",
         QStringLiteral(R"({"chainId":"0x2a","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://a.example","http://b.example"]})"),
         QStringLiteral("Invalid RPC URL")},
        {"http explorer",
         QStringLiteral(R"({"chainId":"0x2a","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://a.example"],"blockExplorerUrls":["http://scan.example"]})"),
         QStringLiteral("Invalid explorer URL")},
        {"no symbol", QStringLiteral(R"({"chainId":"0x2a","chainName":"X","rpcUrls":["https://a.example"]})"),
         QStringLiteral("Invalid chain payload")},
        {"chain id 0", QStringLiteral(R"({"chainId":"0x0","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://a.example"]})"),
         QStringLiteral("Invalid chainId: must be a positive integer")},
        // A name is judged by what it resolves to (the lookup below).
        {"intranet name first",
         QStringLiteral(R"({"chainId":"0x2a","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://intranet.example"]})"),
         QStringLiteral("Invalid chain payload")},
        {"intranet name second",
         QStringLiteral(R"({"chainId":"0x2a","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://a.example","https://intranet.example"]})"),
         QStringLiteral("Invalid RPC URL")},
    };
    // Replaces name lookup, so the test needs no network. intranet.example resolves to fd00::7, an
    // address in the private IPv6 range, and other names resolve to nothing. An empty result is no
    // ground for refusal, otherwise the rows with a.example first would not reach their later
    // checks.
    setHostLookupForTesting([](QString name) {
        return name == u"intranet.example" ? QList<QHostAddress>{QHostAddress(QStringLiteral("fd00::7"))} : QList<QHostAddress>{};
    });
    // The replacement lives outside the fixture, so it is removed by a guard, which also runs when
    // an ASSERT leaves the test early.
    const auto restoreLookup = qScopeGuard([] { setHostLookupForTesting({}); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        approvals.asked.clear();
        expectError(ask(QStringLiteral("wallet_addEthereumChain"), QStringLiteral("[") + c.payload + u']', QStringLiteral("eip155:10")),
                    -32602, c.message);
        // A payload is judged before the user is asked, so nobody is invited to approve a network
        // that would then be refused.
        EXPECT_TRUE(approvals.asked.isEmpty());
    }
    // A known chain is a switch question.
    approvals.asked.clear();
    // The id is given as decimal text, "56", where the rows above use hex; both are read.
    EXPECT_TRUE(ask(QStringLiteral("wallet_addEthereumChain"),
                    QStringLiteral(R"([{"chainId":"56","chainName":"BSC","nativeCurrency":{"symbol":"BNB"},"rpcUrls":["https://bsc.example"]}])"),
                    QStringLiteral("eip155:10"))
                    .result.isNull());
    ASSERT_EQ(approvals.asked.size(), 1);
    EXPECT_EQ(approvals.asked.front().title, QStringLiteral("WalletConnect Switch Chain"));
    // The name comes from the wallet's own list. The payload calls the chain BSC, and showing that
    // would let a dApp choose the name under which a known network appears.
    EXPECT_EQ(approvals.asked.front().message, QStringLiteral("This network is already added. Switch to BNB Smart Chain?"));
    // Approving the question switches the wallet, so the requests below have to name eip155:56.
    // The payload's RPC URL is not taken over, since nothing is added.
    EXPECT_EQ(wallet->selected, 56);
    EXPECT_TRUE(wallet->added.isEmpty());
    approvals.answerAtOnce = false;
    expectError(ask(QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{"chainId":"0x1"}])"), QStringLiteral("eip155:56")),
                4001, QStringLiteral("User rejected chain switch"));
    // The approvals are set to reject at this point, yet the answer is about the asset type, so
    // the type is checked without depending on the user. The params are a bare object here, not a
    // list.
    expectError(ask(QStringLiteral("wallet_watchAsset"), QStringLiteral(R"({"type":"ERC721","options":{"address":"%1"}})").arg(kRecipient),
                    QStringLiteral("eip155:56")),
                4100, QStringLiteral("Only ERC20 wallet_watchAsset is supported"));
}

// Calls the text builders directly, without service or fixture, for inputs that would be tedious
// to bring about through a request.
TEST(SessionRequestHelpers, SummariesAndShownTexts)
{
    using namespace wc_requests;
    // The parse result is dereferenced unchecked, so the literals passed in must be valid JSON.
    const auto object = [](const char* json) { return *DappJson::parse(QByteArray(json)); };
    // Missing fields still get their lines: an empty recipient, a value of zero and empty data.
    EXPECT_EQ(buildTxSummary(object(R"({})"), QStringLiteral("ETH")), QStringLiteral("To: \nValue: 0x0 (0 ETH)\nData: 0x"));
    // A value that is no number is shown as the dApp wrote it and without an amount in coins,
    // instead of being taken for zero.
    EXPECT_EQ(buildTxSummary(object(R"({"to":"nobody","value":"lots","data":"0x1234"})"), QStringLiteral("BNB")),
              QStringLiteral("To: nobody\nValue: lots\nData: 0x1234"));
    // 102 characters with the prefix, so it is cut: the first 80 are kept, 0x included, and three
    // dots are added. The value beside it, 10^21 wei, comes out as 1000 ETH.
    const QString longData = QStringLiteral("0x") + QString(100, u'f');
    EXPECT_EQ(buildTxSummary(object(QStringLiteral(R"({"value":1000000000000000000000,"data":"%1"})").arg(longData).toUtf8().constData()),
                             QStringLiteral("ETH")),
              QStringLiteral("To: \nValue: 1000000000000000000000 (1000 ETH)\nData: ") + longData.left(80) + QStringLiteral("..."));
    // No bytes, so there is no text to add below the digits.
    EXPECT_EQ(signMessageShown(QStringLiteral("0x")), QStringLiteral("0x"));
    // c3 a9 is the UTF-8 form of one accented letter. The next case ends after c3, which is an
    // incomplete sequence, so only the digits are shown.
    EXPECT_EQ(signMessageShown(QStringLiteral("0xc3a9")), QStringLiteral("0xc3a9\n\nAs text:\n\u00e9"));
    EXPECT_EQ(signMessageShown(QStringLiteral("0xc3")), QStringLiteral("0xc3"));
    // Without warnings the JSON stands alone, with no blank line in front.
    EXPECT_EQ(typedDataShown({}, QStringLiteral("{}")), QStringLiteral("{}"));
    EXPECT_EQ(typedDataShown({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("{}")), QStringLiteral("\u26A0 a\n\u26A0 b\n\n{}"));
    // Three digits are no whole number of bytes. This has to throw, because treating it as plain
    // text would sign something other than what the prefix announces.
    EXPECT_THROW(decodeUtf8OrHex(QStringLiteral("0xabc")), FormatError);
    // The fee part: what was given, and the most it can cost.
    EXPECT_EQ(buildFeeSummary(21000, BigInt(7), std::nullopt, BigInt(1'500'000'000), BigInt(100'000'000), QStringLiteral("ETH"),
                              QStringLiteral("\u2248 $0.10")),
              QStringLiteral("Gas limit: 21000\nNonce: 7\nMax fee per gas: 1.5 gwei\nMax priority fee per gas: 0.1 gwei\n"
                             "Max network fee: 0.0000315 ETH (\u2248 $0.10)"));
    // With no gas limit there is nothing to multiply, so no maximum is given, even though the gas
    // price is known. In the case above both are known: 21000 times 1.5 gwei is 31500 gwei, or
    // 0.0000315 ETH. The missing nonce drops its line altogether.
    EXPECT_EQ(buildFeeSummary(std::nullopt, std::nullopt, BigInt(30'000'000'000LL), std::nullopt, std::nullopt, QStringLiteral("BNB"),
                              std::nullopt),
              QStringLiteral("Gas limit: set by the wallet\nGas price: 30 gwei\nNetwork fee: set by the wallet at the current market price"));
    // One wei is the smallest amount and needs all nine decimals; it must not be rounded to zero.
    EXPECT_EQ(formatGwei(BigInt(1)), QStringLiteral("0.000000001"));
    // eth_sign's address-shaped message: the first (the account) is taken.
    EXPECT_EQ(extractSignPayload(itemsOf(object(R"(["0x9858effd232b4033e47d90003d41ec34ecaeda94","0x000000000000000000000000000000000000dead"])"))),
              QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda94"));
}

} // namespace
} // namespace corvane::test
