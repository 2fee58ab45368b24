// Session requests end to end: the real dApp SDK through the local relay asks the service,
// which works on the real wallet state holding the local node's first account, and ethers on
// the dApp's side checks what comes back (signatures recover the wallet, transactions decode
// and are mined).
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "core/evm/evm_address_text.h"
#include "core/hd_wallet.h"
#include "core/vault_service.h"
#include "core/walletconnect/session_namespaces.h"
#include "core/walletconnect/session_requests.h"
#include "core/walletconnect/wc_json.h"
#include "state/wallet_connect_wallet_access.h"
#include "state/wallet_provider.h"
#include "support/local_evm_node.h"
#include "support/local_http_server.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "wc_peers.h"
#include "wc_service_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The phrase the node derives its unlocked accounts from (--wallet.deterministic).
const QString kNodePhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");
// This text must name the same chain as LocalEvmNode::chainId. The session is granted under this
// string while the wallet's network is stored under that number, and 0x539 in the send test is
// 1337 once more.
const QString kLocal = QStringLiteral("eip155:1337");

// Holds the what() text of the exception that the dApp peer throws for a failed request. Message
// and numeric code arrive in the same text, so tests look for either as a substring. A default
// DappError has empty text and fails every has() check for a non-empty part.
struct DappError {
    std::string text;
    bool has(const char* part) const { return text.find(part) != std::string::npos; }
};

// Each test starts with an unlocked wallet on the local chain, a started service and a settled
// session, so a test body only sends requests and looks at the answers, the recorded prompts and
// the nonce. The relay is shared by the suite; wallet, service and dApp peer are new for each
// test.
class RequestsSdkTest : public LocalEvmNodeTest {
protected:
    static void SetUpTestSuite()
    {
        LocalEvmNodeTest::SetUpTestSuite();
        relay = new WcRelayPeer;
        // A start error is kept instead of asserted, because SetUp decides for each test whether a
        // relay that did not start means a skip or a failure.
        relayError = relay->start();
    }
    static void TearDownTestSuite()
    {
        // The relay goes before the base class tears down its own suite state, the reverse of the
        // order in SetUpTestSuite. Clearing the pointer keeps a later suite run from seeing a
        // deleted peer.
        delete relay;
        relay = nullptr;
        LocalEvmNodeTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A gtest skip or fatal failure returns only from the function it is raised in, so the
        // base SetUp can give up and still come back here. Without this check the code below would
        // go on to use a node that may not be running.
        if (IsSkipped() || HasFatalFailure()) return;
        QString problem = relayError;
        // The dApp peer is started only when the relay came up, so the first cause is the one
        // reported.
        if (problem.isEmpty()) problem = dapp.start();
        if (!problem.isEmpty()) {
            // With this variable set, missing peers fail the run. Without it the tests are
            // skipped, so a machine that lacks the peers still gets a passing run.
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_WC_PEERS")) FAIL() << problem.toStdString();
            GTEST_SKIP() << problem.toStdString();
        }
        // Both stores go in before the WalletProvider is built, since it starts bootstrapping on
        // construction. The same two objects are passed to the sign client below, so wallet and
        // session data of one test live together and start empty.
        PreferencesStore::install(preferences);
        SecureStore::install(secure);
        // The lifecycle state is process wide. The background test sets it to hidden, and an
        // assertion that returns early there would leave it hidden for the next test, whose
        // prompts would then stay queued.
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        ChainRegistry::resetInstanceForTests();
        WalletProviderOptions options;
        // The refresh after a broadcast is scheduled after 1 ms whatever argument is passed, so no
        // test waits for a realistic delay.
        options.postBroadcastRefreshDelay = [](qint64) { return 1ms; };
        wallet = std::make_unique<WalletProvider>(options);
        // Bootstrapping goes on after the constructor returns. Networks are added only once it has
        // ended, so that it cannot run alongside the changes made below.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        // The local node, and a stand-in Polygon on the same node: signatures need no chain.
        for (const auto& [id, name] : {std::pair<qint64, QString>{LocalEvmNode::chainId, QStringLiteral("Local node")},
                                       std::pair<qint64, QString>{137, QStringLiteral("Polygon local")}}) {
            ChainModel chain;
            chain.chainId = id;
            chain.name = name;
            chain.symbol = QStringLiteral("ETH");
            chain.rpcUrl = node->url();
            chain.supportsEip1559 = true;
            await(wallet->addOrUpdateCustomNetwork(chain));
        }
        // Tests begin on the local chain. Those that need another one switch by themselves, as the
        // message signing test does for chain 137.
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        key = std::make_unique<EvmPrivateKey>(await(HDWallet::deriveAccountAsync(kNodePhrase, 0)));
        // The bytes from toUtf8() are a temporary that lives to the end of the full expression.
        // The await is inside that expression, so the view stays valid until the store call has
        // finished.
        await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kNodePhrase.toUtf8()))));
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(*key);
        // The node's account order matters: index 0 must be the wallet's own account, index 3
        // serves as the recipient. The check below compares in lower case because the two sides
        // may differ in checksum casing, and it stops the test if phrase and node do not match.
        accounts = await(service->rawRequest(QStringLiteral("eth_accounts"))).toArray();
        ASSERT_EQ(accounts.at(0).toString().toLower(), key->address().toLower());

        WalletConnectServiceSettings settings;
        settings.relay.relayUrl = relay->url();
        settings.stores = SignClientStores{secure, preferences};
        // The access object gets a raw pointer to the wallet and does not own it, so the service
        // has to be disposed and reset before the wallet goes away. TearDown keeps to that order.
        wcService = std::make_unique<ReownWalletService>(std::make_shared<WalletConnectWalletAccess>(wallet.get()), settings);
        await(wcService->init(QStringLiteral("test-project")));
        ASSERT_TRUE(wcService->isStarted());
        // The handler is set before pairing because the session proposal itself comes through it.
        // It records each prompt in approvals.asked and, unless a test changes answerAtOnce,
        // approves at once.
        wcService->globalApprovalHandler = approvals.handler();

        dapp.call(QStringLiteral("client.init"),
                  {{QStringLiteral("projectId"), QStringLiteral("test-project")}, {QStringLiteral("relayUrl"), relay->url()}}, 60000);
        QJsonArray methods;
        for (const QString& m : wc_namespaces::supportedMethods()) methods.append(m);
        // The session covers these two chains and the methods the service itself lists as
        // supported. The tests for refused requests depend on this: chain 10, a solana chain and
        // eth_getEncryptionPublicKey all lie outside it.
        const QJsonObject namespaces{{QStringLiteral("eip155"),
                                      QJsonObject{{QStringLiteral("chains"), QJsonArray{kLocal, QStringLiteral("eip155:137")}},
                                                  {QStringLiteral("methods"), methods},
                                                  {QStringLiteral("events"), QJsonArray{QStringLiteral("chainChanged"),
                                                                                        QStringLiteral("accountsChanged")}}}}};
        // Connecting only yields the pairing URI. The wallet pairs with it, the proposal is
        // approved through the handler, and only then can client.approval return the settled
        // session, whose topic every later request carries.
        const QString uri = dapp.call(QStringLiteral("client.connect"), {{QStringLiteral("requiredNamespaces"), namespaces}}).toString();
        await(wcService->pairUri(uri));
        ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 1; }));
        topic = dapp.call(QStringLiteral("client.approval"), {}, 30000).toObject().value(QStringLiteral("topic")).toString();
        ASSERT_FALSE(topic.isEmpty());
        // The session proposal was the first recorded prompt. Dropping it lets each test count its
        // own prompts from zero.
        approvals.asked.clear();
    }
    void TearDown() override
    {
        // The service is null when SetUp skipped or failed early, hence the checks here and for
        // the wallet. Dispose is awaited before the reset so that its asynchronous shutdown is not
        // cut off, and the short spin lets the event loop run what is still queued.
        if (wcService) await(wcService->dispose());
        wcService.reset();
        spinFor(50ms);
        if (wallet) keepUntilExit(wallet);
        ChainRegistry::resetInstanceForTests();
        PreferencesStore::install(nullptr);
        LocalEvmNodeTest::TearDown();
    }

    // Blocks until the wallet has answered over the relay. An error answer is thrown as
    // std::runtime_error, which fails the test unless the caller expects it through refused().
    QJsonValue request(const QString& method, const QJsonValue& params, const QString& chain = kLocal)
    {
        return dapp.call(QStringLiteral("client.request"),
                         {{QStringLiteral("topic"), topic},
                          {QStringLiteral("chainId"), chain},
                          {QStringLiteral("request"), QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("params"), params}}}},
                         60000);
    }
    // The opposite of request(): an answer is the failure. ADD_FAILURE does not stop the test, and
    // the empty DappError returned after it makes the caller's text check fail as well, so the log
    // shows which method was answered.
    DappError refused(const QString& method, const QJsonValue& params, const QString& chain = kLocal)
    {
        try {
            const QJsonValue result = request(method, params, chain);
            ADD_FAILURE() << method.toStdString() << " was answered " << wc::jsonText(result).toStdString();
            return {};
        } catch (const std::runtime_error& error) {
            return {error.what()};
        }
    }
    QString address() const { return key->address(); }
    QString recipient() const { return accounts.at(3).toString(); }
    // The pending count includes transactions not yet mined. Tests read it before and after a
    // request: one higher means exactly one transaction was sent from the account, unchanged means
    // none was.
    BigInt nonceOf(const QString& account) { return await(service->getPendingNonce(account)); }
    // Deploys creation code read from a hex file, sent by the node's unlocked account 0 and not
    // through WalletConnect. That is also the wallet's account, so each deployment uses up one of
    // its nonces. On failure the result is an empty string, which the caller has to check.
    QString deploy(const QString& file)
    {
        // Cleaned as text: this area keeps no data folder of its own for ".." to pass through.
        QFile hex(QDir::cleanPath((corvane::test::testDataDir() + QStringLiteral("/../../integration/data/")) + file));
        EXPECT_TRUE(hex.open(QIODevice::ReadOnly));
        const QJsonObject tx{{"from", accounts.at(0)}, {"data", QString::fromLatin1(hex.readAll()).trimmed()}, {"gas", "0x200000"}};
        const QString hash = await(service->rawRequest(QStringLiteral("eth_sendTransaction"), {tx})).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        EXPECT_TRUE(receipt && receipt->contractAddress);
        // The receipt and the contract address in it are both optional, so both are tested before
        // the dereference. The EXPECT above only records a failure and does not return.
        return receipt && receipt->contractAddress ? *receipt->contractAddress : QString();
    }

    static inline WcRelayPeer* relay = nullptr;
    static inline QString relayError;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<EvmPrivateKey> key;
    QJsonArray accounts;
    std::unique_ptr<ReownWalletService> wcService;
    WcDappPeer dapp;
    // answerAtOnce has three states in these tests: the initial one approves each prompt
    // immediately, false rejects it, and after reset() a prompt stays open until release(true) or
    // release(false).
    ScriptedApprovals approvals;
    QString topic;
};

// Dapps send the personal_sign parameters in either order, so the table mixes text and hex
// messages with the address first or last, on both chains. Recovery on the dApp's side succeeds
// only if the wallet told address and message apart correctly and signed the same bytes.
TEST_F(RequestsSdkTest, MessageSignaturesRecoverTheWalletOnEveryChainInEitherOrder)
{
    struct Case {
        const char* what;
        QString chain;
        QJsonArray params;
        QString message;
        // Tells ethers to read the message as bytes instead of text. 0x48656c6c6f counts as five
        // bytes when true, not as twelve characters, and the recovered address matches only if the
        // wallet made the same choice.
        bool hex;
    } cases[] = {
        {"text, address on the local chain", kLocal, {QStringLiteral("Sign in to dapp.example"), address()},
         QStringLiteral("Sign in to dapp.example"), false},
        {"address, hex on the local chain", kLocal, {address(), QStringLiteral("0x48656c6c6f")}, QStringLiteral("0x48656c6c6f"), true},
        {"hex, address on chain 137", QStringLiteral("eip155:137"), {QStringLiteral("0xdeadbeef"), address().toLower()},
         QStringLiteral("0xdeadbeef"), true},
        {"address, text on chain 137", QStringLiteral("eip155:137"), {address(), QStringLiteral("gm")}, QStringLiteral("gm"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wallet is moved to the chain the request names before each case, so the signature is
        // asked for on the active chain.
        await(wallet->switchChainModel(wallet->chainModelForChainId(c.chain == kLocal ? LocalEvmNode::chainId : 137)));
        const QString signature = request(QStringLiteral("personal_sign"), c.params, c.chain).toString();
        // A signature is 65 bytes: r and s with 32 each and one byte v. That gives 130 hex digits,
        // and 132 characters with the 0x prefix. The last two digits are v, expected as 27 or 28
        // (1b or 1c) and not as 0 or 1.
        ASSERT_EQ(signature.size(), 132) << signature.toStdString();
        const QString v = signature.right(2);
        EXPECT_TRUE(v == QLatin1String("1b") || v == QLatin1String("1c")) << v.toStdString();
        const QString recovered = dapp.call(QStringLiteral("ethers.verifyMessage"), {{QStringLiteral("message"), c.message},
                                                                                    {QStringLiteral("hex"), c.hex},
                                                                                    {QStringLiteral("signature"), signature}})
                                      .toString();
        EXPECT_EQ(recovered, address());
    }
    // One prompt for each of the four cases. The count is compared again after eth_sign below and
    // must still be four, which shows that the refusal came without a prompt.
    EXPECT_EQ(approvals.asked.size(), 4);
    EXPECT_EQ(approvals.asked.front().dappHost, QStringLiteral("dapp.example"));

    // eth_sign is refused on the relay too, before anything is shown.
    const DappError error = refused(QStringLiteral("eth_sign"), QJsonArray{address(), QStringLiteral("0x00")}, QStringLiteral("eip155:137"));
    EXPECT_TRUE(error.has("eth_sign is disabled")) << error.text;
    EXPECT_TRUE(error.has("-32601")) << error.text;
    EXPECT_EQ(approvals.asked.size(), 4);
}

TEST_F(RequestsSdkTest, TypedDataSignaturesRecoverInV4AndV3AndV1MatchesTheSigner)
{
    // The domain names chain 1337, the one the wallet is on. The permit value is 10^21, too large
    // for an exact JSON number, so it is written as a decimal string, while the small nonce can
    // stay a number.
    const QJsonObject permit{
        {"types", QJsonObject{{"EIP712Domain", QJsonArray{QJsonObject{{"name", "name"}, {"type", "string"}},
                                                           QJsonObject{{"name", "version"}, {"type", "string"}},
                                                           QJsonObject{{"name", "chainId"}, {"type", "uint256"}},
                                                           QJsonObject{{"name", "verifyingContract"}, {"type", "address"}}}},
                              {"Permit", QJsonArray{QJsonObject{{"name", "owner"}, {"type", "address"}},
                                                    QJsonObject{{"name", "spender"}, {"type", "address"}},
                                                    QJsonObject{{"name", "value"}, {"type", "uint256"}},
                                                    QJsonObject{{"name", "nonce"}, {"type", "uint256"}},
                                                    QJsonObject{{"name", "deadline"}, {"type", "uint256"}}}}}},
        {"primaryType", "Permit"},
        {"domain", QJsonObject{{"name", "Permit Token"}, {"version", "1"}, {"chainId", 1337},
                               {"verifyingContract", "0x5FbDB2315678afecb367f032d93F642f64180aa3"}}},
        {"message", QJsonObject{{"owner", address()}, {"spender", recipient()}, {"value", "1000000000000000000000"},
                                {"nonce", 0}, {"deadline", "99999999999"}}}};
    for (const QString& method : {QStringLiteral("eth_signTypedData_v4"), QStringLiteral("eth_signTypedData_v3")}) {
        SCOPED_TRACE(method.toStdString());
        // The v4 request sends the data as a JSON text, v3 as an object.
        const QJsonValue data = method.endsWith(u'4') ? QJsonValue(wc::jsonText(permit)) : QJsonValue(permit);
        const QString signature = request(method, QJsonArray{address(), data}).toString();
        // The same permit object is used to check both methods, so the JSON text and the object
        // form must lead the wallet to the same hash. Any change to a field or type on the way
        // would recover a different address.
        const QString recovered =
            dapp.call(QStringLiteral("ethers.verifyTypedData"), {{QStringLiteral("typed"), permit}, {QStringLiteral("signature"), signature}})
                .toString();
        EXPECT_EQ(recovered, address());
    }
    ASSERT_EQ(approvals.asked.size(), 2);
    EXPECT_EQ(approvals.asked.front().title, QStringLiteral("WalletConnect Sign Typed Data"));
    // A permit lets the spender move tokens, and its prompt has to open with the warning sign. The
    // front entry is the v4 request, since that one is sent first.
    EXPECT_TRUE(approvals.asked.front().message.startsWith(QStringLiteral("\u26A0 "))) << approvals.asked.front().message.toStdString();

    // The older format is a flat list of typed values without domain or primary type. Its
    // parameters are also the other way round: the data comes first, then the address.
    const QJsonArray legacy{QJsonObject{{"type", "string"}, {"name", "Message"}, {"value", "Hi, Alice!"}},
                            QJsonObject{{"type", "uint32"}, {"name", "A number"}, {"value", "1337"}}};
    const QString v1 = request(QStringLiteral("eth_signTypedData"), QJsonArray{legacy, address()}).toString();
    // There is no ethers check for v1 here. The answer is compared with what TypedDataSigner gives
    // for the same key and data, so this shows that the request reaches the signer unchanged, not
    // that the v1 hash itself is right.
    EXPECT_EQ(v1, TypedDataSigner::sign(key->toHex(), wc::jsonText(legacy), TypedDataSignVersion::v1));
}

TEST_F(RequestsSdkTest, ASendIsMinedAndReadBackWhileASignatureOnlyLeavesTheNonce)
{
    const BigInt nonce = nonceOf(address());
    // The sender is given in lower case and must still be accepted as the active account. The
    // chainId 0x539 is 1337 and therefore agrees with the wallet's current chain.
    const QString hash = request(QStringLiteral("eth_sendTransaction"),
                                 QJsonArray{QJsonObject{{"from", address().toLower()}, {"to", recipient()}, {"value", "0x2386f26fc10000"},
                                                        {"data", "0x"}, {"chainId", "0x539"}}})
                             .toString();
    ASSERT_TRUE(hash.startsWith(QStringLiteral("0x"))) << hash.toStdString();
    ASSERT_EQ(approvals.asked.size(), 1);
    // The prompt shows the recipient with checksum casing and the amount both raw and converted:
    // 0x2386f26fc10000 is 10^16 wei, which is 0.01 ETH. The gas figure is left out of the
    // comparison because the request gave none and the wallet picks it.
    EXPECT_TRUE(approvals.asked.front().message.startsWith(QStringLiteral("To: ") + evm::checksummedAddress(recipient()) +
                                                            QStringLiteral("\nValue: 0x2386f26fc10000 (0.01 ETH)\nData: 0x\nGas limit: ")))
        << approvals.asked.front().message.toStdString();
    // Ethers reads the transaction from the node's own URL, not over the relay, so the result does
    // not depend on what the wallet says about it.
    const QJsonObject mined = dapp.call(QStringLiteral("ethers.receipt"), {{QStringLiteral("url"), node->url()},
                                                                          {QStringLiteral("chainId"), LocalEvmNode::chainId},
                                                                          {QStringLiteral("hash"), hash}})
                                  .toObject();
    EXPECT_EQ(mined.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(mined.value(QStringLiteral("from")).toString(), address());
    EXPECT_EQ(mined.value(QStringLiteral("value")).toString(), QStringLiteral("10000000000000000"));
    EXPECT_EQ(nonceOf(address()), nonce + 1);

    // No nonce is given, so the wallet has to fill in the next one, which is nonce + 1 after the
    // send above. The decoded transaction shows that, and the unchanged count afterwards shows
    // that signing did not broadcast.
    const QString raw = request(QStringLiteral("eth_signTransaction"),
                                QJsonArray{QJsonObject{{"to", recipient()}, {"value", "0x3e8"}, {"gas", "0x5208"}}})
                            .toString();
    const QJsonObject decoded = dapp.call(QStringLiteral("ethers.parseTransaction"), {{QStringLiteral("raw"), raw}}).toObject();
    EXPECT_EQ(decoded.value(QStringLiteral("from")).toString(), address());
    EXPECT_EQ(decoded.value(QStringLiteral("to")).toString(), evm::checksummedAddress(recipient()));
    EXPECT_EQ(decoded.value(QStringLiteral("value")).toString(), QStringLiteral("1000"));
    EXPECT_EQ(decoded.value(QStringLiteral("chainId")).toString(), QStringLiteral("1337"));
    EXPECT_EQ(decoded.value(QStringLiteral("nonce")).toInt(), static_cast<int>(nonce + 1));
    EXPECT_EQ(nonceOf(address()), nonce + 1);

    struct Refusal {
        const char* what;
        QJsonObject tx;
        const char* text;
    } refusals[] = {
        {"another account", {{"from", recipient()}, {"to", recipient()}}, "From address does not match active wallet account"},
        {"chain 1", {{"to", recipient()}, {"chainId", "0x1"}}, "Wrong network: switch to chainId 1"},
        {"no recipient", {{"value", "0x1"}}, "Missing recipient"},
    };
    // Each request breaks one rule for sends and is recognised by its message. approvals still
    // approves at this point, so the refusal cannot come from a rejected prompt.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const DappError error = refused(QStringLiteral("eth_sendTransaction"), QJsonArray{r.tx});
        EXPECT_TRUE(error.has(r.text)) << error.text;
    }
    // From here the user says no. The final nonce check covers this rejection and the three
    // refusals above together: still only the one send from the start of the test.
    approvals.answerAtOnce = false;
    EXPECT_TRUE(refused(QStringLiteral("eth_sendTransaction"), QJsonArray{QJsonObject{{"to", recipient()}}}).has("User rejected transaction"));
    EXPECT_EQ(nonceOf(address()), nonce + 1);
}

// Two equal requests must not be merged into one, and one approval must not cover both. The test
// holds them in the background queue, then approves one prompt and rejects the other.
TEST_F(RequestsSdkTest, TwoIdenticalSendsInTheBackgroundAreTwoPromptsAndOneSendPerApproval)
{
    const BigInt nonce = nonceOf(address());
    // Without an immediate answer the first prompt stays open, which gives the test control over
    // when the second can follow. The app is hidden before anything is sent so that both requests
    // land in the queue.
    approvals.answerAtOnce.reset();
    AppLifecycle::instance().setState(AppLifecycleState::hidden);
    const QJsonObject send{{QStringLiteral("topic"), topic},
                           {QStringLiteral("chainId"), kLocal},
                           {QStringLiteral("request"), QJsonObject{{QStringLiteral("method"), QStringLiteral("eth_sendTransaction")},
                                                                   {QStringLiteral("params"), QJsonArray{QJsonObject{{"to", recipient()}, {"value", "0x1"}}}}}}};
    // begin() returns an id without waiting for the answer, so both requests can be under way at
    // once. finish() collects each answer later by that id.
    const int first = dapp.begin(QStringLiteral("client.request"), send);
    const int second = dapp.begin(QStringLiteral("client.request"), send);
    ASSERT_TRUE(spinUntil([&] { return wcService->queuedApprovalCount() == 2; }, 30000ms));
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 1; }, 30000ms));
    approvals.release(true);
    ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 2; }, 30000ms));
    // Equal texts show that both prompts are for the same send. Approving the first and rejecting
    // the second then leaves exactly one transaction.
    EXPECT_EQ(approvals.asked.at(0).message, approvals.asked.at(1).message);
    approvals.release(false);
    QStringList hashes;
    QStringList refusals;
    // The relay may deliver the two requests in either order, so the test does not assume which
    // one was approved. It sorts the outcomes and expects one hash and one rejection.
    for (const int id : {first, second}) {
        try {
            hashes << dapp.finish(id, QStringLiteral("client.request"), 60000).toString();
        } catch (const std::runtime_error& error) {
            refusals << QString::fromUtf8(error.what());
        }
    }
    ASSERT_EQ(hashes.size(), 1);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals.front().contains(QStringLiteral("User rejected transaction"))) << refusals.front().toStdString();
    EXPECT_EQ(nonceOf(address()), nonce + 1);
    EXPECT_EQ(approvals.asked.size(), 2);
}

TEST_F(RequestsSdkTest, RequestsOutsideTheSessionGetThePublishedCodesAndNothingIsShownOrSigned)
{
    const BigInt nonce = nonceOf(address());
    // Works like refused() but goes through client.requestUnchecked and leaves chainId out
    // altogether when the case passes null, which request() cannot do.
    const auto unchecked = [&](const QString& method, const QJsonValue& params, const QJsonValue& chain) -> DappError {
        QJsonObject arguments{{QStringLiteral("topic"), topic},
                              {QStringLiteral("request"), QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("params"), params}}}};
        if (!chain.isNull()) arguments.insert(QStringLiteral("chainId"), chain);
        try {
            const QJsonValue result = dapp.call(QStringLiteral("client.requestUnchecked"), arguments, 60000);
            ADD_FAILURE() << method.toStdString() << " was answered " << wc::jsonText(result).toStdString();
            return {};
        } catch (const std::runtime_error& error) {
            return {error.what()};
        }
    };
    // The session approved only the local chain and 137.
    const QJsonArray send{QJsonObject{{"to", recipient()}, {"value", "0x1"}}};
    const QJsonArray sign{QStringLiteral("hello"), address()};
    struct Case {
        const char* what;
        QString method;
        QJsonValue params;
        QJsonValue chain;
        // The error code expected in the text: 5100 for a chain that is outside the session or
        // missing, 5103 for another account, 3001 for a method that was not granted.
        const char* code;
    } cases[] = {
        {"a send on a chain the session did not approve", QStringLiteral("eth_sendTransaction"), send, QStringLiteral("eip155:10"), "5100"},
        {"a signature on a solana chain", QStringLiteral("personal_sign"), sign, QStringLiteral("solana:5eykt4UsFv8P8NJdTREpY1vzqKqZKvdp"),
         "5100"},
        {"a signature without a chain", QStringLiteral("personal_sign"), sign, QJsonValue(), "5100"},
        {"a signature for another account", QStringLiteral("personal_sign"), QJsonArray{QStringLiteral("hello"), recipient()}, kLocal, "5103"},
        {"a method the session was not granted", QStringLiteral("eth_getEncryptionPublicKey"), QJsonArray{address()}, kLocal, "3001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DappError error = unchecked(c.method, c.params, c.chain);
        EXPECT_TRUE(error.has(c.code)) << error.text;
    }
    // approvals would have approved any prompt at once, so an empty list shows that each request
    // was turned down before the user was asked.
    EXPECT_TRUE(approvals.asked.isEmpty());
    EXPECT_EQ(nonceOf(address()), nonce);
}

TEST_F(RequestsSdkTest, TheDappsFeeFieldsAreShownAndSignedAndAnExcessiveCapIsRefused)
{
    const BigInt nonce = nonceOf(address());
    const BigInt current = await(service->getGasPriceReliably());
    // Twice the current price differs clearly from what the node reports, yet stays below the
    // limit of ten times that the last part of this test runs into.
    const BigInt maxFee = current * 2;
    // Half the price rounds down to zero when the price is 1 wei, so the tip is then raised to 1.
    const BigInt tip = current / 2 > 0 ? current / 2 : BigInt(1);
    // The lambda is called on the spot, so hexOf is the hex text of maxFee and not a function.
    const QString hexOf = [](const BigInt& value) { return QStringLiteral("0x") + toHexString(value); }(maxFee);
    const QString raw = request(QStringLiteral("eth_signTransaction"),
                                QJsonArray{QJsonObject{{"to", recipient()},
                                                       {"value", "0x3e8"},
                                                       {"gas", "0x5300"},
                                                       {"nonce", QStringLiteral("0x") + toHexString(nonce)},
                                                       {"maxFeePerGas", hexOf},
                                                       {"maxPriorityFeePerGas", QStringLiteral("0x") + toHexString(tip)}}})
                            .toString();
    const QJsonObject decoded = dapp.call(QStringLiteral("ethers.parseTransaction"), {{QStringLiteral("raw"), raw}}).toObject();
    // 0x5300 is 21248, deliberately not the 21000 of a plain transfer, so the decoded limit can
    // only have come from the dApp's request.
    EXPECT_EQ(decoded.value(QStringLiteral("gasLimit")).toString(), QStringLiteral("21248"));
    EXPECT_EQ(decoded.value(QStringLiteral("maxFeePerGas")).toString(), toDecimalString(maxFee));
    EXPECT_EQ(decoded.value(QStringLiteral("maxPriorityFeePerGas")).toString(), toDecimalString(tip));
    EXPECT_EQ(decoded.value(QStringLiteral("nonce")).toInt(), static_cast<int>(nonce));
    ASSERT_EQ(approvals.asked.size(), 1);
    const QString shown = approvals.asked.front().message;
    EXPECT_TRUE(shown.contains(QStringLiteral("\nGas limit: 21248\nNonce: ") + toDecimalString(nonce))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Max fee per gas: ") + wc_requests::formatGwei(maxFee) + QStringLiteral(" gwei"))) << shown.toStdString();
    // The largest possible fee is the cap times the gas limit. With a cap of 2 gwei, 21248 gas
    // would come to 42496 gwei.
    EXPECT_TRUE(shown.contains(QStringLiteral("Max network fee: ") + wc_requests::formatNativeValue(maxFee * 21248) + QStringLiteral(" ETH")))
        << shown.toStdString();

    // A legacy gas price from the dApp is signed too.
    const QString legacy = request(QStringLiteral("eth_signTransaction"),
                                   QJsonArray{QJsonObject{{"to", recipient()}, {"gas", "0x5208"}, {"gasPrice", hexOf}}})
                               .toString();
    const QJsonObject legacyDecoded = dapp.call(QStringLiteral("ethers.parseTransaction"), {{QStringLiteral("raw"), legacy}}).toObject();
    // The wallet may sign the legacy price as gasPrice or carry it over as maxFeePerGas, and a
    // field that is absent reads as an empty string. Joining the two accepts either form as long
    // as the dApp's figure is in it.
    const QString signedCap = legacyDecoded.value(QStringLiteral("gasPrice")).toString() + legacyDecoded.value(QStringLiteral("maxFeePerGas")).toString();
    EXPECT_TRUE(signedCap.contains(toDecimalString(maxFee))) << wc::jsonText(legacyDecoded).toStdString();

    approvals.asked.clear();
    // The cap is 50 times the current price or 50 times 1 gwei, whichever is larger: 100 gwei at a
    // price of 2 gwei, 50 gwei at a price of 1 wei. It is above the tenfold limit at any price,
    // and the request must fail before a prompt appears.
    const DappError error = refused(QStringLiteral("eth_sendTransaction"),
                                    QJsonArray{QJsonObject{{"to", recipient()}, {"maxFeePerGas", QStringLiteral("0x") + toHexString((current > 1'000'000'000 ? current : BigInt(1'000'000'000)) * 50)}}});
    EXPECT_TRUE(error.has("more than 10 times")) << error.text;
    EXPECT_TRUE(approvals.asked.isEmpty());
    EXPECT_EQ(nonceOf(address()), nonce);
}

TEST_F(RequestsSdkTest, AUsedNonceWarnsAndAChainSwitchDuringTheApprovalSignsNothing)
{
    // One send uses nonce 0.
    await(service->rawRequest(QStringLiteral("eth_sendTransaction"), {QJsonObject{{"from", accounts.at(0)}, {"to", recipient()}, {"value", "0x1"}}}));
    const BigInt nonce = nonceOf(address());
    static_cast<void>(request(QStringLiteral("eth_signTransaction"), QJsonArray{QJsonObject{{"to", recipient()}, {"nonce", "0x0"}}}));
    // Signing with nonce 0 takes two prompts, the transaction itself and then the warning about
    // the used nonce. Both are approved at once here, so the request is answered.
    ASSERT_EQ(approvals.asked.size(), 2);
    EXPECT_EQ(approvals.asked.at(1).title, QStringLiteral("Used nonce supplied by dApp"));
    EXPECT_TRUE(approvals.asked.at(1).message.startsWith(QStringLiteral("This transaction uses nonce 0 which is already used")));

    approvals.answerAtOnce.reset();
    const int pending = dapp.begin(QStringLiteral("client.request"),
                                   {{QStringLiteral("topic"), topic},
                                    {QStringLiteral("chainId"), kLocal},
                                    {QStringLiteral("request"), QJsonObject{{QStringLiteral("method"), QStringLiteral("eth_sendTransaction")},
                                                                            {QStringLiteral("params"), QJsonArray{QJsonObject{{"to", recipient()}, {"value", "0x1"}}}}}}});
    // Two prompts are already recorded, so the third is the send, and it stays open. The chain is
    // switched while it waits and only then is it approved, so the wallet must check the chain
    // again after the answer.
    ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 3; }, 30000ms));
    await(wallet->switchChainModel(wallet->chainModelForChainId(137)));
    approvals.release(true);
    try {
        dapp.finish(pending, QStringLiteral("client.request"), 60000);
        ADD_FAILURE() << "the send was answered";
    } catch (const std::runtime_error& error) {
        // The approval came too late: the dApp gets code 4901 instead of a hash, and the unchanged
        // nonce below shows that nothing was sent on either chain entry, as both point to the same
        // node.
        EXPECT_NE(std::string(error.what()).find("4901"), std::string::npos) << error.what();
    }
    EXPECT_EQ(nonceOf(address()), nonce);
}

TEST_F(RequestsSdkTest, AddingAChainBehindTlsEndsAddedAndSwitched)
{
    // A second node with its own chain id, because the added network must be reachable and report
    // the id the dApp claims: 0x7a69 is 31337.
    LocalEvmNode second(31337);
    const QString startError = second.start();
    ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
    LocalHttpServer tls(LocalHttpServer::Transport::tls);
    // The node itself is reached over plain HTTP, while the wallet wants https for an added
    // network. The TLS server passes each POST on to the node, so the wallet talks to a real chain
    // through an https address.
    tls.route("POST", QStringLiteral("/*"), LocalHttpServer::forwardTo(QUrl(second.url())));
    const QString url = tls.url(QStringLiteral("/rpc")).toString();
    ASSERT_TRUE(url.startsWith(QStringLiteral("https://")));

    const QJsonValue added = request(QStringLiteral("wallet_addEthereumChain"),
                                     QJsonArray{QJsonObject{{"chainId", "0x7a69"}, {"chainName", "Second local"},
                                                            {"nativeCurrency", QJsonObject{{"symbol", "sec"}, {"decimals", 18}}},
                                                            {"rpcUrls", QJsonArray{url}}, {"blockExplorerUrls", QJsonArray{"https://scan.example"}}}});
    // Null is the success answer for this method. A single approval covers both steps, so the new
    // chain is already the current one below, with the symbol turned from sec into SEC.
    EXPECT_TRUE(added.isNull());
    ASSERT_EQ(approvals.asked.size(), 1);
    // The question names where the network is served from and its explorer.
    EXPECT_EQ(approvals.asked.front().message, QStringLiteral("Add and switch to Second local (31337)?\n\nRPC: ") +
                                                   QUrl(url).host() + u':' + QString::number(QUrl(url).port()) +
                                                   QStringLiteral("\nExplorer: scan.example"));
    EXPECT_EQ(wallet->currentChain().chainId, 31337);
    EXPECT_EQ(wallet->currentChain().symbol, QStringLiteral("SEC"));
    EXPECT_EQ(wallet->currentChain().rpcUrl, url);
    EXPECT_TRUE(wallet->currentChain().isCustom);

    // The first URL is the good one from above, so a single plain http entry is enough to refuse
    // the whole list. The request still names the local chain, because the session was never
    // extended to 31337.
    const DappError insecure = refused(QStringLiteral("wallet_addEthereumChain"),
                                       QJsonArray{QJsonObject{{"chainId", "0x2a"}, {"chainName", "X"}, {"nativeCurrency", QJsonObject{{"symbol", "X"}}},
                                                              {"rpcUrls", QJsonArray{url, "http://192.168.1.5:8545"}}}},
                                       kLocal);
    EXPECT_TRUE(insecure.has("Invalid RPC URL")) << insecure.text;
}

// The dApp states 18 decimals for a contract that reports 6. Trusting the request would make
// balances wrong by a factor of 10^12, so the prompt shows both figures and the stored token has
// to use 6.
TEST_F(RequestsSdkTest, WatchAssetUsesTheContractsOwnDecimals)
{
    const QString token = deploy(QStringLiteral("six_decimal_erc20.hex"));
    ASSERT_FALSE(token.isEmpty());
    const QJsonArray params{QJsonObject{{"type", "ERC20"},
                                        {"options", QJsonObject{{"address", token.toLower()}, {"symbol", "SIX"}, {"decimals", 18},
                                                                {"image", "javascript:alert(1)"}}}}};
    EXPECT_EQ(request(QStringLiteral("wallet_watchAsset"), params), QJsonValue(true));
    ASSERT_EQ(approvals.asked.size(), 1);
    const QString message = approvals.asked.front().message;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Allow dApp to add token?\n\nAddress: ") + evm::checksummedAddress(token))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("(decimals 6)\nRequested: SIX (decimals 18)\n\nNote: on-chain metadata will be used.")))
        << message.toStdString();
    // The token may show up in the list only after the request has been answered, so the test
    // polls for it. The address is compared without regard to case because the request sent it in
    // lower case.
    ASSERT_TRUE(spinUntil([&] {
        for (const TokenModel& t : wallet->tokens()) {
            if (t.address.compare(token, Qt::CaseInsensitive) == 0) return t.decimals == 6 && !t.iconUrl;
        }
        return false;
    }, 20000ms));

    approvals.answerAtOnce = false;
    // A rejected token is answered with false, not with an error as a rejected send is, so this
    // goes through request() and not refused().
    EXPECT_EQ(request(QStringLiteral("wallet_watchAsset"), params), QJsonValue(false));
    // The recipient is an ordinary account without code, so there is no token to read. Prompts are
    // still being rejected here, and the error text shows that the missing contract is the reason
    // given.
    const DappError noCode = refused(QStringLiteral("wallet_watchAsset"),
                                     QJsonArray{QJsonObject{{"type", "ERC20"}, {"options", QJsonObject{{"address", recipient()}}}}});
    EXPECT_TRUE(noCode.has("No contract deployed at address")) << noCode.text;
    EXPECT_TRUE(noCode.has("4100")) << noCode.text;
}

} // namespace
} // namespace corvane::test
