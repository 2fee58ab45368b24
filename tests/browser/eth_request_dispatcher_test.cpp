// The Ethereum channel's dispatcher over a stand-in page: intake, rate limits, access,
// connection, message and typed-data signatures through the sheets, and the small rules of
// transactions that need no node.
#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"
#include "core/dapp_session_service.h"
#include "core/evm/add_chain_request.h"
#include "core/evm/evm_message_signer.h"
#include "core/evm/evm_private_key.h"
#include "core/security/dapp_request_policy.h"
#include "core/security/dapp_transaction_warning_service.h"
#include "core/security/signature_risk_service.h"
#include "core/typed_data_signer.h"
#include "features/browser/browser_screen.h"
#include "features/browser/eth_approval_dialogs.h"
#include "features/browser/eth_request_dispatcher.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "core/vault_service.h"
#include "state/dapp_signing_service.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "utils/untrusted_text.h"

#include "support/await.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_web_view.h"
#include "support/local_http_server.h"
#include "support/ui_test.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"

#include <QScopeGuard>
#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using browser::DappJson;

// Drives the dispatcher from the page's side: a test posts a JSON request under a document id, the
// dispatcher answers straight away or opens a sheet, and the reply is found among the script calls
// recorded by the fake page. Request ids tie the two ends together, and the document id separates
// pages that reuse the same numbers. Time comes from a fake clock that tests advance by 10000 ms
// to leave a rate-limit window, while waiting is done by spinning the event loop. The closing
// suites call static rules, text helpers and the JSON reader directly, without wallet or page.
const char* kKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
// A second account, used to change the wallet's selection while a sheet is open.
const char* kOtherKeyHex = "6cbed15c793ce57650b9877cf6fa156fbef513c4e6134f022a85b1ffdd59b2a1";

// Decodes the 64 hex digits into the 32 raw bytes of a key. A new object is built on each call, so
// tests can hand one away and derive the address from another.
EvmPrivateKey keyOf(const char* hex) { return EvmPrivateKey(SecretBytes(QByteArray::fromHex(hex))); }

/// The wallet, the browser screen over a stand-in page inside the window's overlay host, and
/// the page's side of the conversation.
class EthDispatcherTest : public UiTest {
protected:
    // The order matters: the clock and the web view factory are installed before the wallet and
    // the screen are created, so that both find the fakes from the start.
    void SetUp() override
    {
        UiTest::SetUp();
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ClockTimer::setPollStepForTests(2ms);
        FakeWebView::installFactory();
        wallet = std::make_unique<WalletProvider>();
        // The wallet's start-up work has to finish first, so the unlocked account and the other
        // state set below are applied to a settled wallet.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(keyOf(kKeyHex));
        WalletProviderTestAccess{*wallet}.setHdWallet(false);
        // The vault receives the key as its hex text, 64 characters, whereas the unlock call above
        // takes the decoded bytes. Both describe the same account.
        await(VaultService().storePrivateKey(SecretBytes(QByteArrayView(QByteArray(kKeyHex)))));
        address = keyOf(kKeyHex).address();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 800);
        host->show();
        // The screen is made inside the route's builder, so the pointer is filled when the
        // navigator runs it. The wait below therefore checks the pointer before asking for
        // visibility.
        host->navigator()->push(new Route([this] {
            auto* made = new BrowserScreen(QStringLiteral("https://a.example/"), std::nullopt, 1, wallet.get());
            screen = made;
            return made;
        }, QStringLiteral("browser")));
        ASSERT_TRUE(spinUntil([&] { return screen && screen->isVisible(); }));
        // The fake page can be fetched once the screen exists, because the screen's own
        // construction creates it through the installed factory.
        page = FakeWebView::last();
        page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    }
    void TearDown() override
    {
        // The screen goes first, with its page. The short spin then lets pending events and
        // coroutines run out while the wallet and the fake clock are still in place.
        host.reset();
        spinFor(20ms);
        // The wallet is handed to keepUntilExit and not simply reset here. The factory, the poll
        // step and the global clock are restored afterwards so that the next test starts from the
        // defaults.
        keepUntilExit(wallet);
        FakeWebView::removeFactory();
        ClockTimer::setPollStepForTests(0ms);
        Clock::reset();
        UiTest::TearDown();
    }

    void post(int id, const QString& method, const QString& params = QStringLiteral("[]"), const QString& document = QStringLiteral("d1"))
    {
        // The parameters are inserted as raw JSON, so callers must pass valid text. Method and
        // parameters go in through one two-argument call, which keeps a percent marker inside the
        // parameters from being replaced in turn.
        page->post(browser::kEthereumChannel,
                   QStringLiteral(R"({"id":%1,"method":"%2","params":%3})").arg(id).arg(method, params), document);
    }
    /// The answer to `id`: [result, error], or nothing yet.
    std::optional<QJsonArray> answerTo(double id, const QString& document = QStringLiteral("d1")) const
    {
        // Each recorded call carries the id, the result and the error in that order. Matching the
        // document as well is needed because a second page in these tests starts again at id 1.
        for (const auto& call : page->callsOf(QStringLiteral("__flutterEthResolve"))) {
            if (call.documentId == document && call.arguments.at(0).toDouble() == id)
                return QJsonArray{call.arguments.at(1), call.arguments.at(2)};
        }
        // No match means no reply so far, which is distinct from a reply whose result is null.
        return std::nullopt;
    }
    QJsonArray waitAnswer(double id, const QString& document = QStringLiteral("d1"))
    {
        // A timeout is recorded as a failure without ending the test. The empty array returned
        // then yields undefined values on access, so the callers' comparisons fail without a
        // crash.
        EXPECT_TRUE(spinUntil([&] { return answerTo(id, document).has_value(); })) << "no answer to " << id;
        return answerTo(id, document).value_or(QJsonArray{});
    }
    QJsonValue result(double id) { return waitAnswer(id).at(0); }
    std::pair<int, QString> error(double id)
    {
        // A successful reply has no error object and gives code 0 with an empty message. Tests
        // that expect some refusal without fixing its code therefore compare with 0. The lookup
        // uses the default document.
        const QJsonObject e = waitAnswer(id).at(1).toObject();
        return {e.value(QStringLiteral("code")).toInt(), e.value(QStringLiteral("message")).toString()};
    }
    Overlay* topOverlay() const
    {
        const auto overlays = host->overlays();
        return overlays.empty() ? nullptr : overlays.back();
    }
    /// Waits for a sheet or dialog whose content is `name`.
    QWidget* waitSheet(const QString& name)
    {
        // Matching the content's name makes the wait pass over another prompt still on top. After
        // a timeout the topmost content, if there is any, is returned all the same.
        EXPECT_TRUE(spinUntil([&] { return topOverlay() && topOverlay()->content()->objectName() == name; }, 5000ms))
            << "no " << name.toStdString();
        return topOverlay() ? topOverlay()->content() : nullptr;
    }
    void click(QWidget* sheet, const QString& button)
    {
        // These assertions end the helper and not the calling test, which then fails at its next
        // wait for a reply.
        ASSERT_TRUE(sheet);
        auto* target = sheet->findChild<QAbstractButton*>(button);
        ASSERT_TRUE(target) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    QString text(QWidget* sheet, const QString& name)
    {
        if (!sheet) return {};
        // The same object name may belong to a text editor or to a label, so the editor is tried
        // first. A missing sheet or widget gives an empty string.
        if (auto* edit = sheet->findChild<QPlainTextEdit*>(name)) return edit->toPlainText();
        auto* label = sheet->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    // Stores the account permission directly for the first page's origin, so a test about signing
    // need not go through the connection sheet.
    void grant() { await(DappSessionService().setPermission(true, QStringLiteral("https://a.example"), QStringLiteral("eth_accounts"))); }

    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OverlayHost> host;
    // The host's widgets own the screen and the page, hence the guarded pointers: they turn null
    // when the host is torn down.
    QPointer<BrowserScreen> screen;
    QPointer<FakeWebView> page;
    QString address;
};

TEST_F(EthDispatcherTest, IntakeAnswersOnlyRequestsWithANumericIdAndATextMethod)
{
    // Three posts that must stay silent: text that is no JSON, an id given as a string, and a
    // method given as a number.
    page->post(browser::kEthereumChannel, QStringLiteral("not json"), QStringLiteral("d1"));
    page->post(browser::kEthereumChannel, QStringLiteral(R"({"id":"3","method":"eth_chainId"})"), QStringLiteral("d1"));
    page->post(browser::kEthereumChannel, QStringLiteral(R"({"id":4,"method":5})"), QStringLiteral("d1"));
    // A fractional id is accepted and cut to its whole part, so the reply to 7.9 arrives under 7.
    page->post(browser::kEthereumChannel, QStringLiteral(R"({"id":7.9,"method":"eth_chainId"})"), QStringLiteral("d1"));
    // Waiting for this later request first gives the earlier ones their chance to be answered; the
    // two checks for silence below would otherwise pass too soon.
    EXPECT_EQ(result(7).toString(), QStringLiteral("0x1"));
    EXPECT_FALSE(answerTo(3));
    EXPECT_FALSE(answerTo(4));

    post(8, QStringLiteral("net_version"));
    EXPECT_EQ(result(8).toString(), QStringLiteral("1"));
    post(9, QStringLiteral("eth_chainIdd"));
    EXPECT_EQ(error(9), std::make_pair(4200, QStringLiteral("Method not supported")));
    // Parameters given as an object instead of an array are refused with the general code.
    page->post(browser::kEthereumChannel, QStringLiteral(R"({"id":10,"method":"eth_blockNumber","params":{"a":1}})"), QStringLiteral("d1"));
    EXPECT_EQ(error(10).first, -32000);
    QString many = QStringLiteral("[");
    // Builds an array of 65 entries, with a comma before each one except the first. That many
    // parameters are refused as invalid before the signing method looks at them.
    for (int i = 0; i < 65; ++i) many += (i ? QStringLiteral(",") : QString()) + QStringLiteral("1");
    post(11, QStringLiteral("personal_sign"), many + u']');
    EXPECT_EQ(error(11).first, -32602);
}

TEST_F(EthDispatcherTest, EthSignIsRefusedWithoutASheet)
{
    // Access is granted first so that the refusal can come from the method itself and not from a
    // missing permission.
    grant();
    post(1, QStringLiteral("eth_sign"), QStringLiteral(R"(["%1","0x%2"])").arg(address, QString(64, u'a')));
    EXPECT_EQ(error(1), std::make_pair(4200, DappRequestPolicy::ethSignRefusal));
    // The refusal must arrive without a prompt having been opened, and the next line checks that
    // the same policy lets personal_sign through.
    EXPECT_TRUE(host->overlays().empty());
    EXPECT_EQ(DappRequestPolicy::refusal(QStringLiteral("personal_sign")), std::nullopt);
}

TEST_F(EthDispatcherTest, AccountsStayHiddenUntilTheConnectionSheetIsApproved)
{
    // Before any grant the methods reveal nothing in different ways: an empty list, a null, and
    // for signing an error that names the method to call first.
    post(1, QStringLiteral("eth_accounts"));
    EXPECT_EQ(result(1).toArray(), QJsonArray());
    post(2, QStringLiteral("eth_coinbase"));
    EXPECT_TRUE(result(2).isNull());
    post(3, QStringLiteral("personal_sign"), QStringLiteral(R"(["hi"])"));
    EXPECT_EQ(error(3), std::make_pair(4100, QStringLiteral("Unauthorized: call eth_requestAccounts first")));

    // A title of spaces counts as no title, which forces the fallback to the host checked below.
    page->setTitle(QStringLiteral("  "));
    post(4, QStringLiteral("eth_requestAccounts"));
    QWidget* sheet = waitSheet(QStringLiteral("connectionApprovalSheet"));
    // Without a title both header lines name the asking host.
    EXPECT_EQ(text(sheet, QStringLiteral("dappSheetTitle")), QStringLiteral("a.example"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappSheetHost")), QStringLiteral("a.example"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappAccount")), address.left(10) + QChar(0x2026) + address.right(8));
    // A stray tap on the scrim answers nothing.
    QTest::mouseClick(topOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
    spinFor(20ms);
    // The content must be the very widget seen before the tap; a new sheet in its place would also
    // mean that the first had been answered.
    ASSERT_EQ(topOverlay() ? topOverlay()->content() : nullptr, sheet);
    click(sheet, QStringLiteral("dappApprove"));
    EXPECT_EQ(result(4).toArray(), QJsonArray{address});
    // Approval also changes the screen's connection state, and the account methods below answer
    // from the stored permission without asking again.
    EXPECT_TRUE(screen->isEvmConnected());
    post(5, QStringLiteral("eth_accounts"));
    EXPECT_EQ(result(5).toArray(), QJsonArray{address});
    post(6, QStringLiteral("eth_coinbase"));
    EXPECT_EQ(result(6).toString(), address);
    // A site that already holds access connects without a sheet (after the limit's window).
    clock->advance(10000);
    // This is the same method as request 4, so the clock has to pass the ten-second window first;
    // otherwise the limit would answer instead of the stored permission.
    post(7, QStringLiteral("eth_requestAccounts"));
    EXPECT_EQ(result(7).toArray(), QJsonArray{address});
    EXPECT_TRUE(host->overlays().empty());
}

TEST_F(EthDispatcherTest, RateLimitIsPerOriginAndMethodFromAcceptanceOnAMonotonicClock)
{
    // Accepted at fake time 0. The window runs from this moment, whatever happens to the sheet
    // later.
    post(1, QStringLiteral("eth_requestAccounts"));
    QWidget* sheet = waitSheet(QStringLiteral("connectionApprovalSheet"));
    // The first is still on screen: a repeat is refused all the same.
    post(2, QStringLiteral("eth_requestAccounts"));
    EXPECT_EQ(error(2), std::make_pair(-32005, QStringLiteral("Rate limit exceeded. Please wait before retrying.")));
    // Chain id queries are not held up by the open sheet or by the limit on connecting; five in a
    // row get through.
    for (int id = 3; id < 8; ++id) post(id, QStringLiteral("eth_chainId"));
    EXPECT_EQ(result(7).toString(), QStringLiteral("0x1"));
    // At 9999 ms the window is still closed by one millisecond.
    clock->advance(9999);
    post(8, QStringLiteral("eth_requestAccounts"));
    EXPECT_EQ(error(8).first, -32005);
    // The refusal is given at 9999 ms. If the window started at the answer, the request one
    // millisecond later would still be refused; that it opens a sheet proves the start is at
    // acceptance.
    click(sheet, QStringLiteral("dappReject"));
    EXPECT_EQ(error(1), std::make_pair(4001, QStringLiteral("User rejected account access")));
    clock->advance(1);
    post(9, QStringLiteral("eth_requestAccounts"));
    sheet = waitSheet(QStringLiteral("connectionApprovalSheet"));
    // Escape rejects as well.
    QTest::keyClick(topOverlay(), Qt::Key_Escape);
    EXPECT_EQ(error(9).first, 4001);

    // Another origin has its own memory; the read-only budget is 100 per window.
    page->commitDocument(QUrl(QStringLiteral("https://b.example/")), QStringLiteral("d2"));
    // The first request is turned away for lack of access and still uses up its method's window,
    // so the identical second one meets the rate limit. The connection request after them is a
    // different method and is free to open its sheet.
    post(1, QStringLiteral("wallet_watchAsset"), QStringLiteral("[]"), QStringLiteral("d2"));
    post(2, QStringLiteral("wallet_watchAsset"), QStringLiteral("[]"), QStringLiteral("d2"));
    post(3, QStringLiteral("eth_requestAccounts"), QStringLiteral("[]"), QStringLiteral("d2"));
    // A separate reader is needed because error() looks at the first document's replies, where id
    // 1 already has another meaning.
    auto codeIn = [&](double id) {
        return waitAnswer(id, QStringLiteral("d2")).at(1).toObject().value(QStringLiteral("code")).toInt();
    };
    EXPECT_EQ(codeIn(1), 4100);
    EXPECT_EQ(codeIn(2), -32005);
    EXPECT_TRUE(waitSheet(QStringLiteral("connectionApprovalSheet")));
    QTest::keyClick(topOverlay(), Qt::Key_Escape);
    EXPECT_EQ(codeIn(3), 4001);
    // A stand-in node answers every read-only call.
    LocalHttpServer node;
    node.route("POST", QStringLiteral("/*"), [](const RecordedRequest& request) {
        // The reply must repeat the request's id, since a JSON-RPC client matches answers by it.
        const QJsonValue id = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("id"));
        const QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                                 {QStringLiteral("result"), QStringLiteral("0x1")}};
        return ScriptedResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    });
    ChainModel chain = wallet->currentChain();
    // A copy of the current chain is pointed at the local node and its list of other addresses is
    // emptied, so that no call can go elsewhere.
    chain.rpcUrl = node.url(QStringLiteral("/")).toString();
    chain.rpcUrls = {};
    WalletProviderTestAccess{*wallet}.setCurrentChain(chain);
    // The client is replaced after the chain has been changed, so that the new one is built for
    // the local address.
    WalletProviderTransfersTestAccess{*wallet}.replaceRpcClient();
    // Ids 10 to 109 make exactly 100 calls, the whole budget.
    for (int id = 10; id < 110; ++id) post(id, QStringLiteral("eth_blockNumber"), QStringLiteral("[]"), QStringLiteral("d2"));
    // Call 101 uses another read-only method and is still refused, which shows that these methods
    // share one budget. Id 109, the hundredth, must have gone through.
    post(110, QStringLiteral("eth_gasPrice"), QStringLiteral("[]"), QStringLiteral("d2"));
    EXPECT_EQ(codeIn(110), -32005);
    EXPECT_EQ(waitAnswer(109, QStringLiteral("d2")).at(0).toString(), QStringLiteral("0x1"));
    clock->advance(10000);
    post(111, QStringLiteral("eth_gasPrice"), QStringLiteral("[]"), QStringLiteral("d2"));
    // Any outcome other than the rate limit is accepted here; a plain success reads as code 0.
    EXPECT_NE(codeIn(111), -32005);
}

TEST_F(EthDispatcherTest, ANewDocumentClosesItsPredecessorsSheetsWithoutAGrant)
{
    post(1, QStringLiteral("eth_requestAccounts"));
    ASSERT_TRUE(waitSheet(QStringLiteral("connectionApprovalSheet")));
    // The page moves to another origin while the first one's question is still open.
    page->commitDocument(QUrl(QStringLiteral("https://evil.example/")), QStringLiteral("d2"));
    ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
    // A grant written late by the closing sheet would appear during this spin, so the permission
    // checks come after it. Neither the asking origin nor its successor may hold one.
    spinFor(20ms);
    EXPECT_FALSE(await(DappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("eth_accounts"))));
    EXPECT_FALSE(await(DappSessionService().hasPermission(QStringLiteral("https://evil.example"), QStringLiteral("eth_accounts"))));
    // The old document is gone, so its answer reaches no page.
    EXPECT_FALSE(answerTo(1, QStringLiteral("d2")));
}

TEST_F(EthDispatcherTest, PersonalSignSignsWhatTheSheetShowsAsAStandardSixtyFiveByteSignature)
{
    grant();
    // The doubled backslash puts a JSON escape into the request; the reader turns it into a real
    // line break, which is what the sheet shows and the digest covers.
    const QString message = QStringLiteral("Log in to a.example\\nNonce 42");  // escaped as the page sends it
    post(1, QStringLiteral("personal_sign"), QStringLiteral(R"(["%1","%2"])").arg(message, address));
    QWidget* sheet = waitSheet(QStringLiteral("signApprovalSheet"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappMessage")), QStringLiteral("Log in to a.example\nNonce 42"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappSheetHost")), QStringLiteral("a.example"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappCautionText")), QStringLiteral("Only sign if you trust this site."));
    click(sheet, QStringLiteral("dappApprove"));
    const QString signature = result(1).toString();
    // The text is 0x followed by two digits for each of 65 bytes, so 2 + 130 = 132 characters.
    ASSERT_EQ(signature.size(), 132);
    const QByteArray bytes = QByteArray::fromHex(signature.mid(2).toLatin1());
    // The last byte tells which of the possible public keys made the signature. It is 27 or 28
    // here, and 27 is subtracted below to give the 0 or 1 that recovery expects.
    const int v = static_cast<unsigned char>(bytes.at(64));
    EXPECT_TRUE(v == 27 || v == 28) << v;
    const QByteArray digest = EvmMessageSigner::personalMessageDigest(QByteArray("Log in to a.example\nNonce 42"));
    // Recovering the key checks the signature without trusting the signer's own report. The
    // uncompressed key has a one-byte prefix, which is dropped before hashing; the last 20 bytes
    // of the hash are the address.
    const QByteArray publicKey = Secp256k1::recoverPublicKey(digest, bytes.left(64), v - 27, false);
    EXPECT_EQ(keccak256(publicKey.mid(1)).right(20), keyOf(kKeyHex).addressBytes());

    // The other order signs the same message; a hexadecimal payload of readable text is shown as it.
    clock->advance(10000);
    // The address comes first this time. An equal signature shows that the message was picked
    // correctly and that signing is deterministic.
    post(2, QStringLiteral("personal_sign"), QStringLiteral(R"(["%1","%2"])").arg(address, message));
    click(waitSheet(QStringLiteral("signApprovalSheet")), QStringLiteral("dappApprove"));
    EXPECT_EQ(result(2).toString(), signature);
    clock->advance(10000);
    // The payload is the hex of readable text and comes without an address. It is decoded for
    // display, and no note is added since nothing had to be shown as hex.
    post(3, QStringLiteral("personal_sign"), QStringLiteral(R"(["0x%1"])").arg(QString::fromLatin1(QByteArray("Hi there").toHex())));
    sheet = waitSheet(QStringLiteral("signApprovalSheet"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappMessage")), QStringLiteral("Hi there"));
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("dappMessageNote")));
    EXPECT_EQ(text(sheet, QStringLiteral("dappCautionText")), QStringLiteral("Only sign if you trust this site."));
    click(sheet, QStringLiteral("dappReject"));
    EXPECT_EQ(error(3), std::make_pair(4001, QStringLiteral("User rejected request")));
}

TEST_F(EthDispatcherTest, MessageBytesThatAreNotPlainTextAreShownAsTheirExactHex)
{
    grant();
    // Bytes a lossy decoding shows alike, an odd digit count, and text that reads backwards.
    const QString rlo = QStringLiteral("0x") + QString::fromLatin1(QStringLiteral("\u202EHTE 0001 yap.").toUtf8().toHex());
    // The bytes ff and fe never occur in UTF-8, so a lenient decoder would draw the first two
    // payloads alike; hex keeps them apart. The third has five digits and gains a leading zero,
    // which makes 0x48692 into 0x048692, exactly the three bytes concerned.
    const struct {
        QString payload;
        QString shown;
        QString note;
    } cases[] = {
        {QStringLiteral("0xff00"), QStringLiteral("0xff00"), untrusted_text::kHexNotTextReason},
        {QStringLiteral("0xfe00"), QStringLiteral("0xfe00"), untrusted_text::kHexNotTextReason},
        {QStringLiteral("0x48692"), QStringLiteral("0x048692"), untrusted_text::kHexNotTextReason},
        {rlo, rlo.toLower(), untrusted_text::kHexHiddenCharactersReason},
    };
    int id = 1;
    for (const auto& c : cases) {
        // Every round posts the same method, so each must begin in a fresh rate-limit window.
        clock->advance(10000);
        post(id, QStringLiteral("personal_sign"), QStringLiteral(R"(["%1","%2"])").arg(c.payload, address));
        QWidget* sheet = waitSheet(QStringLiteral("signApprovalSheet"));
        EXPECT_EQ(text(sheet, QStringLiteral("dappMessage")), c.shown) << c.payload.toStdString();
        EXPECT_EQ(text(sheet, QStringLiteral("dappMessageNote")), c.note) << c.payload.toStdString();
        click(sheet, QStringLiteral("dappReject"));
        EXPECT_EQ(error(id).first, 4001);
        ++id;
    }
}

TEST_F(EthDispatcherTest, AnAccountSwitchOrLockWhileTheSheetIsOpenSignsNothing)
{
    grant();
    post(1, QStringLiteral("personal_sign"), QStringLiteral(R"(["hello"])"));
    QWidget* sheet = waitSheet(QStringLiteral("signApprovalSheet"));
    // The sheet was opened for the first account. Approving it after the switch must give an
    // error, not a signature by the account now selected.
    WalletProviderTransfersTestAccess{*wallet}.switchAccountTo(keyOf(kOtherKeyHex));
    click(sheet, QStringLiteral("dappApprove"));
    EXPECT_EQ(error(1).first, 4100);

    // Brings back the first account for the second half, which locks the wallet instead of
    // switching it.
    WalletProviderTransfersTestAccess{*wallet}.unlockWith(keyOf(kKeyHex));
    clock->advance(10000);
    post(2, QStringLiteral("personal_sign"), QStringLiteral(R"(["hello"])"));
    sheet = waitSheet(QStringLiteral("signApprovalSheet"));
    WalletProviderTransfersTestAccess{*wallet}.lock();
    click(sheet, QStringLiteral("dappApprove"));
    EXPECT_EQ(error(2), std::make_pair(4100, QStringLiteral("Wallet is locked")));
    // The signing service makes its own check: called directly on the locked wallet, it throws
    // without the dispatcher being involved.
    EXPECT_THROW(await(DappSigningService::signPersonalMessage(wallet.get(), QByteArray("x"))), StateError);
}

TEST_F(EthDispatcherTest, TypedDataKeepsNumbersAboveTwoToTheFiftyThirdExact)
{
    grant();
    // Seven message fields are declared, and the third holds 1000000000000000000001. A double is
    // exact up to 2^53, about 9.007 × 10^15, and would lose the final 1.
    const QString permit = QStringLiteral(
        R"({"types":{"EIP712Domain":[{"name":"name","type":"string"},{"name":"chainId","type":"uint256"},{"name":"verifyingContract","type":"address"}],)"
        R"("Permit":[{"name":"owner","type":"address"},{"name":"spender","type":"address"},{"name":"value","type":"uint256"},{"name":"nonce","type":"uint256"},{"name":"deadline","type":"uint256"},{"name":"a","type":"uint256"},{"name":"b","type":"uint256"}]},)"
        R"("primaryType":"Permit","domain":{"name":"Token","chainId":1,"verifyingContract":"0x5FbDB2315678afecb367f032d93F642f64180aa3"},)"
        R"("message":{"owner":"%1","spender":"0x70997970C51812dc3A010C7d01b50e0d17dc79C8","value":1000000000000000000001,"nonce":0,"deadline":1900000000,"a":1,"b":2}})")
                               .arg(address);
    // The typed data is passed as a JSON object, not as a string that contains JSON, so its
    // numbers go through the request's own parser.
    post(1, QStringLiteral("eth_signTypedData_v4"), QStringLiteral(R"(["%1",%2])").arg(address, permit));
    QWidget* sheet = waitSheet(QStringLiteral("typedDataApprovalSheet"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappDomain")), QStringLiteral("Token · chainId 1"));
    // Five of the seven fields are drawn and the other two are counted in the line below them.
    EXPECT_EQ(sheet->findChildren<QLabel*>(QStringLiteral("dappFieldName")).size(), 5);
    EXPECT_EQ(text(sheet, QStringLiteral("dappMoreFields")), QStringLiteral("and 2 more…"));
    EXPECT_TRUE(text(sheet, QStringLiteral("dappCautionText")).contains(SignatureRiskService::permitText.left(40)));
    const auto values = sheet->findChildren<QLabel*>(QStringLiteral("dappFieldValue"));
    // The next line reads the entry at index 2, so a shorter list has to stop the test here.
    ASSERT_GE(values.size(), 3);
    EXPECT_EQ(values.at(2)->text(), QStringLiteral("1000000000000000000001"));
    click(sheet, QStringLiteral("dappApprove"));
    // The expected signature is computed separately from the text the page sent. If any number had
    // been rounded on the way through the dispatcher, the two would differ.
    const QString expected = TypedDataSigner::sign(QString::fromLatin1(kKeyHex), TypedDataSigner::normalizePayloadJson(permit.toUtf8()),
                                                   TypedDataSignVersion::v4);
    EXPECT_EQ(result(1).toString(), expected);

    clock->advance(10000);
    post(2, QStringLiteral("eth_signTypedData_v4"), QStringLiteral("[]"));
    EXPECT_EQ(error(2), std::make_pair(-32602, QStringLiteral("Invalid typed-data params")));
    // No clock step is needed: version 3 is a method of its own, and its window has not been used
    // yet.
    post(3, QStringLiteral("eth_signTypedData_v3"), QStringLiteral(R"(["%1",%2])").arg(address, permit));
    click(waitSheet(QStringLiteral("typedDataApprovalSheet")), QStringLiteral("dappReject"));
    EXPECT_EQ(error(3), std::make_pair(4001, QStringLiteral("User rejected typed-data signature")));
}

TEST_F(EthDispatcherTest, TypedDataForAnotherChainIsRefusedBeforeAnySheetAndTheDomainIsAlwaysShown)
{
    grant();
    // Builds a permit around the given domain text, which is inserted as raw JSON so that each
    // case can choose the chain's form, a number or a string.
    const auto permitOn = [&](const QString& domain) {
        return QStringLiteral(
                   R"({"types":{"EIP712Domain":[{"name":"name","type":"string"},{"name":"version","type":"string"},{"name":"chainId","type":"uint256"},{"name":"verifyingContract","type":"address"}],)"
                   R"("Permit":[{"name":"owner","type":"address"},{"name":"value","type":"uint256"}]},)"
                   R"("primaryType":"Permit","domain":%1,"message":{"owner":"%2","value":5}})")
            .arg(domain, address);
    };
    // On chain 1, a permit naming 137 (as a number or as hex text) is refused: no sheet, no signature.
    int id = 1;
    // Hex 0x89 is 8 × 16 + 9 = 137, so both forms name the same chain and must give the same
    // message.
    for (const QString chain : {QStringLiteral("137"), QStringLiteral(R"("0x89")")}) {
        clock->advance(10000);
        post(id, QStringLiteral("eth_signTypedData_v4"),
             QStringLiteral(R"(["%1",%2])").arg(address, permitOn(QStringLiteral(R"({"name":"Permit2","version":"1","chainId":%1,"verifyingContract":"0x000000000022D473030F116dDEE9F6B43aC78BA3"})").arg(chain))));
        EXPECT_EQ(error(id), std::make_pair(4901, QStringLiteral("Wrong network selected. Requested chainId 137")));
        EXPECT_TRUE(host->overlays().empty());
        ++id;
    }
    clock->advance(10000);
    post(id, QStringLiteral("eth_signTypedData_v3"),
         QStringLiteral(R"(["%1",%2])").arg(address, permitOn(QStringLiteral(R"({"name":"P","version":"1","chainId":"ten","verifyingContract":"0x000000000022D473030F116dDEE9F6B43aC78BA3"})"))));
    // A chain that is no number must be refused as well; the exact code is left open.
    EXPECT_NE(error(id).first, 0);
    EXPECT_TRUE(host->overlays().empty());

    // A blank name still shows the chain, version and contract it binds; a value that turns text
    // around is shown escaped.
    clock->advance(10000);
    const QString contract = QStringLiteral("0x5FbDB2315678afecb367f032d93F642f64180aa3");
    post(++id, QStringLiteral("eth_signTypedData_v4"),
         QStringLiteral(R"(["%1",%2])")
             .arg(address, permitOn(QStringLiteral(R"({"name":"","version":"2\u202e1","chainId":1,"verifyingContract":"%1"})").arg(contract))));
    QWidget* sheet = waitSheet(QStringLiteral("typedDataApprovalSheet"));
    // The empty name is replaced by a word, so the line still has a subject beside the chain.
    EXPECT_EQ(text(sheet, QStringLiteral("dappDomain")), QStringLiteral("Unknown · chainId 1"));
    EXPECT_TRUE(text(sheet, QStringLiteral("dappDomainChain")).contains(QStringLiteral("(1)")));
    EXPECT_EQ(text(sheet, QStringLiteral("dappDomainVersion")), QStringLiteral("2\\u{202E}1"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappVerifyingContract")), contract);
    click(sheet, QStringLiteral("dappReject"));
    EXPECT_EQ(error(id).first, 4001);

    // A domain without a chain says so.
    clock->advance(10000);
    // This domain has a name and nothing else, so there is no chain to compare and the request
    // reaches its sheet.
    const QString unbound = QStringLiteral(
        R"({"types":{"EIP712Domain":[{"name":"name","type":"string"}],"Mail":[{"name":"to","type":"string"}]},)"
        R"("primaryType":"Mail","domain":{"name":"T"},"message":{"to":"bob"}})");
    post(++id, QStringLiteral("eth_signTypedData_v4"), QStringLiteral(R"(["%1",%2])").arg(address, unbound));
    sheet = waitSheet(QStringLiteral("typedDataApprovalSheet"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappDomainChain")), QStringLiteral("Not named: the signature is not tied to one chain"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappDomainVersion")), QStringLiteral("—"));
    click(sheet, QStringLiteral("dappReject"));
    EXPECT_EQ(error(id).first, 4001);
}

TEST_F(EthDispatcherTest, LegacyTypedDataShowsItsEntriesAndSignsThem)
{
    grant();
    // The old format is a plain list of typed entries, and here the data comes first and the
    // address second, the reverse of the later versions.
    const QString legacy = QStringLiteral(R"([{"type":"string","name":"Message","value":"Hi, Alice!"},{"type":"uint32","name":"A number","value":"1337"}])");
    post(1, QStringLiteral("eth_signTypedData"), QStringLiteral(R"([%1,"%2"])").arg(legacy, address));
    QWidget* sheet = waitSheet(QStringLiteral("typedDataApprovalSheet"));
    QStringList names, values;
    for (QLabel* l : sheet->findChildren<QLabel*>(QStringLiteral("dappFieldName"))) names << l->text();
    for (QLabel* l : sheet->findChildren<QLabel*>(QStringLiteral("dappFieldValue"))) values << l->text();
    // Each entry's type is shown beside its name, in the order in which the page sent them.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Message · string"), QStringLiteral("A number · uint32")}));
    EXPECT_EQ(values, (QStringList{QStringLiteral("Hi, Alice!"), QStringLiteral("1337")}));
    click(sheet, QStringLiteral("dappApprove"));
    // The comparison uses the version 1 rules, on the same normalised text the page sent, since
    // the same method name must not lead to a later version's hash.
    EXPECT_EQ(result(1).toString(),
              TypedDataSigner::sign(QString::fromLatin1(kKeyHex), TypedDataSigner::normalizePayloadJson(legacy.toUtf8()), TypedDataSignVersion::v1));
    // An EIP-712 object sent under the legacy method is refused before a sheet.
    clock->advance(10000);
    // The first parameter is an object where this method expects a list.
    post(2, QStringLiteral("eth_signTypedData"), QStringLiteral(R"([{"types":{},"message":{}},"%1"])").arg(address));
    EXPECT_NE(error(2).first, 0);
    EXPECT_TRUE(host->overlays().empty());
}

TEST_F(EthDispatcherTest, APageHasOnePromptOpenAtATimeAndAFullQueueIsRefused)
{
    // The six requests below use six different methods, so the per-method rate limit cannot be
    // mistaken for the full queue.
    grant();
    const QString legacy = QStringLiteral(R"([{"type":"string","name":"m","value":"x"}])");
    const QString mail = QStringLiteral(
        R"({"types":{"EIP712Domain":[{"name":"name","type":"string"}],"Mail":[{"name":"to","type":"string"}]},)"
        R"("primaryType":"Mail","domain":{"name":"T"},"message":{"to":"bob"}})");
    // This one opens its sheet and holds the page's single prompt while the others arrive.
    post(1, QStringLiteral("personal_sign"), QStringLiteral(R"(["one"])"));
    ASSERT_TRUE(waitSheet(QStringLiteral("signApprovalSheet")));
    post(2, QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{"chainId":"0x89"}])"));
    post(3, QStringLiteral("eth_signTypedData"), QStringLiteral(R"([%1,"%2"])").arg(legacy, address));
    post(4, QStringLiteral("eth_signTypedData_v3"), QStringLiteral(R"(["%1",%2])").arg(address, mail));
    post(5, QStringLiteral("eth_signTypedData_v4"), QStringLiteral(R"(["%1",%2])").arg(address, mail));
    post(6, QStringLiteral("wallet_addEthereumChain"),
         QStringLiteral(R"([{"chainId":"0x309","chainName":"Dev","nativeCurrency":{"symbol":"DEV"},"rpcUrls":["https://rpc.x"]}])"));
    // Four wait behind the open one; the fifth finds the queue full.
    const auto refusedAsFull = [&] {
        // Counts the refusals among ids 2 to 6 instead of naming one, because requests may reach
        // the queue in a different order from the one they were posted in.
        int full = 0;
        for (int id = 2; id <= 6; ++id) {
            const auto answer = answerTo(id);
            if (answer && answer->at(1).toObject().value(QStringLiteral("message")).toString() == QLatin1String("Too many pending requests"))
                ++full;
        }
        return full;
    };
    ASSERT_TRUE(spinUntil([&] { return refusedAsFull() == 1; }, 5000ms));
    // Even with four requests waiting, a single overlay is on screen.
    EXPECT_EQ(host->overlays().size(), 1u);
    // Each answer lets exactly the next prompt in.
    QPointer<Overlay> last;
    // Five prompts appear in turn, the open one and the four from the queue.
    for (int shown = 0; shown < 5; ++shown) {
        // A new prompt is recognised by its overlay differing from the last one, or by the last
        // one having been destroyed. Otherwise the loop could press a button on a sheet that is
        // still closing.
        ASSERT_TRUE(spinUntil([&] { return topOverlay() && (last.isNull() || topOverlay() != last.data()); }, 5000ms)) << shown;
        EXPECT_EQ(host->overlays().size(), 1u) << shown;
        last = topOverlay();
        QWidget* content = last->content();
        // Sheets and confirmation dialogs name their refusing button differently, and the queue
        // holds both kinds.
        auto* reject = content->findChild<QAbstractButton*>(QStringLiteral("dappReject"));
        if (!reject) reject = content->findChild<QAbstractButton*>(QStringLiteral("dappDialogCancel"));
        ASSERT_TRUE(reject) << content->objectName().toStdString();
        QTest::mouseClick(reject, Qt::LeftButton);
    }
    // All six end with 4001: the five refused by the user and the one turned away by the full
    // queue, which carries the same code under its own message.
    for (int id = 1; id <= 6; ++id) EXPECT_EQ(error(id).first, 4001) << id;
    EXPECT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
}

TEST_F(EthDispatcherTest, APermissionRequestAsksForAccountsAloneWithItsOwnQuestion)
{
    // A request for some other permission is refused outright, with no dialog.
    post(1, QStringLiteral("wallet_requestPermissions"), QStringLiteral(R"([{"eth_chainId":{}}])"));
    EXPECT_EQ(error(1), std::make_pair(4100, QStringLiteral("Only eth_accounts permission is supported")));
    clock->advance(10000);
    post(2, QStringLiteral("wallet_requestPermissions"), QStringLiteral(R"([{"eth_accounts":{}}])"));
    QWidget* dialog = waitSheet(QStringLiteral("dappActionConfirmationDialog"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogTitle")), QStringLiteral("Grant Permission"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")), QStringLiteral("Allow a.example to access your account?"));
    click(dialog, QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(error(2), std::make_pair(4001, QStringLiteral("User rejected permission request")));
    // Declining must leave no permission in the store; the approval below does leave one.
    EXPECT_FALSE(await(DappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("eth_accounts"))));
    clock->advance(10000);
    post(3, QStringLiteral("wallet_requestPermissions"), QStringLiteral(R"([{"eth_accounts":{}}])"));
    click(waitSheet(QStringLiteral("dappActionConfirmationDialog")), QStringLiteral("dappDialogApprove"));
    // The granted permission is reported as a list with one entry that names the capability.
    EXPECT_EQ(result(3).toArray(), (QJsonArray{QJsonObject{{QStringLiteral("parentCapability"), QStringLiteral("eth_accounts")}}}));
    EXPECT_TRUE(await(DappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("eth_accounts"))));
}

TEST_F(EthDispatcherTest, NetworkRequestsCheckTheirBoundsBeforeAnyQuestion)
{
    grant();
    // Each row spoils one thing in an otherwise acceptable request. For example, 9007199254740992
    // is 2^53, just past the range in which every whole number is exact in a double, and another
    // row lists eleven node addresses. The explorer row needs a longer raw-string delimiter
    // because its text contains a bracket followed by a quote.
    const struct {
        const char* params;
        int code;
        const char* message;
    } cases[] = {
        {R"([{"chainId":"0x10","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://rpc.x","ftp://rpc.x"]}])", -32602, "Invalid RPC URL"},
        {R"x([{"chainId":"0x10","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://rpc.x"],"blockExplorerUrls":["javascript:alert(1)"]}])x", -32602, "Invalid explorer URL"},
        {R"([{"chainId":"0x10","chainName":"X","nativeCurrency":{},"rpcUrls":["https://rpc.x"]}])", -32602, "Invalid chain payload"},
        {R"([{"chainId":"0x0","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://rpc.x"]}])", -32602, "Invalid chain payload"},
        {R"([{"chainId":"9007199254740992","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://rpc.x"]}])", -32602, "Invalid chain payload"},
        {R"([{"chainId":"0x10","chainName":"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://rpc.x"]}])", -32602, "Invalid chain payload"},
        {R"([{"chainId":"0x10","chainName":"X","nativeCurrency":{"symbol":"XXXXXXXXXXXXXXXXX"},"rpcUrls":["https://rpc.x"]}])", -32602, "Invalid chain payload"},
        {R"([{"chainId":"0x10","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://1","https://2","https://3","https://4","https://5","https://6","https://7","https://8","https://9","https://10","https://11"]}])", -32602, "Invalid RPC URL"},
        // Plain http away from this machine, and the user's own network, never serve a chain.
        // A first address that cannot serve leaves no node: the payload is refused.
        {R"([{"chainId":"0x309","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["http://rpc.x"]}])", -32602, "Invalid chain payload"},
        {R"([{"chainId":"0x309","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://rpc.x","http://rpc.x"]}])", -32602, "Invalid RPC URL"},
        {R"([{"chainId":"0x309","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://rpc.x","https://192.168.1.1:8545"]}])", -32602, "Invalid RPC URL"},
        {R"([{"chainId":"0x309","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://169.254.169.254"]}])", -32602, "Invalid chain payload"},
    };
    int id = 1;
    for (const auto& c : cases) {
        clock->advance(10000);
        post(id, QStringLiteral("wallet_addEthereumChain"), QString::fromUtf8(c.params));
        EXPECT_EQ(error(id), std::make_pair(c.code, QString::fromUtf8(c.message))) << c.params;
        ++id;
    }
    // One check after the loop covers all rows: had any of them opened a dialog, it would still be
    // unanswered on screen.
    EXPECT_TRUE(host->overlays().empty());

    // A host name is judged by the addresses it resolves to: one inside the user's own network
    // is refused before any question, as its literal address is.
    {
        // The replaced lookup sends one name to a private address and finds nothing for the
        // others, so the outcome does not depend on the machine's resolver.
        setHostLookupForTesting([](QString name) {
            return name == u"intranet.x" ? QList<QHostAddress>{QHostAddress(QStringLiteral("10.0.0.7"))} : QList<QHostAddress>{};
        });
        // The guard removes the replacement at the end of this block, including when an assertion
        // leaves the test early, so later lookups are not affected.
        const auto restore = qScopeGuard([] { setHostLookupForTesting({}); });
        clock->advance(10000);
        post(18, QStringLiteral("wallet_addEthereumChain"),
             QStringLiteral(R"([{"chainId":"0x309","chainName":"X","nativeCurrency":{"symbol":"X"},"rpcUrls":["https://intranet.x"]}])"));
        // The result is the same as for a literal private address in first place: no usable node
        // is left, and the whole payload is refused.
        EXPECT_EQ(error(18), std::make_pair(-32602, QStringLiteral("Invalid chain payload")));
        EXPECT_TRUE(host->overlays().empty());
    }

    // A copy of a built-in network's name and symbol is asked about with a warning, and the
    // question names the node and the explorer.
    clock->advance(10000);
    // Hex 0x309 is 777, the number the question shows in decimal. The claimed name and symbol
    // belong to a different chain, which is what brings the warning.
    post(19, QStringLiteral("wallet_addEthereumChain"),
         QStringLiteral(R"([{"chainId":"0x309","chainName":"Ethereum","nativeCurrency":{"symbol":"ETH"},"rpcUrls":["https://rpc.x:8443/a"],"blockExplorerUrls":["https://scan.x"]}])"));
    QWidget* asked = waitSheet(QStringLiteral("dappActionConfirmationDialog"));
    const QString question = text(asked, QStringLiteral("dappDialogMessage"));
    // Of the node's address the question shows host and port, without the path. The comparison
    // stops before the end of the warning, so the rest of its wording is free.
    EXPECT_TRUE(question.startsWith(QStringLiteral("Allow this dApp to add and switch to Ethereum (777)?\n\nRPC: rpc.x:8443\nExplorer: scan.x\n\nWarning: the name is that of ")))
        << question.toStdString();
    click(asked, QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(error(19), std::make_pair(4001, QStringLiteral("User rejected adding network")));

    clock->advance(10000);
    post(20, QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{"chainId":"0xdeadbeef"}])"));
    // The chain number is reported in decimal: 0xdeadbeef is 3735928559.
    EXPECT_EQ(error(20), std::make_pair(4902, QStringLiteral("Unsupported chain: 3735928559")));
    clock->advance(10000);
    post(21, QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{}])"));
    EXPECT_EQ(error(21), std::make_pair(-32602, QStringLiteral("chainId is required")));
    clock->advance(10000);
    post(22, QStringLiteral("wallet_switchEthereumChain"), QStringLiteral(R"([{"chainId":"0x89"}])"));
    QWidget* dialog = waitSheet(QStringLiteral("dappActionConfirmationDialog"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogTitle")), QStringLiteral("Switch Network"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")),
              QStringLiteral("Allow this dApp to switch network to ") + wallet->chainModelForChainId(137).name + u'?');
    click(dialog, QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(error(22), std::make_pair(4001, QStringLiteral("User rejected chain switch")));
    // After both dialogs were declined the wallet must still be on the chain it started with.
    EXPECT_EQ(wallet->currentChain().chainId, 1);
}

TEST_F(EthDispatcherTest, TransactionParamsAreRefusedBeforeAnySheet)
{
    grant();
    const QString to = QStringLiteral("0x70997970C51812dc3A010C7d01b50e0d17dc79C8");
    // Each row is refused for one reason. The longer numbers sit just past a limit: 0x1 with 64
    // zeros is 2^256, 0x1 with 16 zeros is 2^64, and the nonce is 2^64 written in decimal. An
    // empty message means that the row checks the code alone.
    const struct {
        QString tx;
        int code;
        QString message;
    } cases[] = {
        {QStringLiteral(R"({"from":"0x70997970c51812dc3a010c7d01b50e0d17dc79c8","to":"%1"})").arg(to), -32602,
         QStringLiteral("From address does not match selected account")},
        {QStringLiteral(R"({"chainId":5,"to":"%1"})").arg(to), 4901, QStringLiteral("Wrong network selected. Requested chainId 5")},
        {QStringLiteral(R"({"value":"0x1"})"), -32602, QStringLiteral("Missing transaction recipient")},
        {QStringLiteral(R"({"to":"%1","value":"-1"})").arg(to), -32602, QStringLiteral("Invalid transaction value")},
        {QStringLiteral(R"({"to":"%1","value":"0x1%2"})").arg(to, QString(64, u'0')), -32000, QString()},
        {QStringLiteral(R"({"to":"%1","gas":"0x1%2"})").arg(to, QString(16, u'0')), -32602, QStringLiteral("Invalid gas limit")},
        {QStringLiteral(R"({"to":"%1","nonce":18446744073709551616})").arg(to), -32602, QStringLiteral("Invalid nonce")},
    };
    int id = 1;
    for (const auto& c : cases) {
        clock->advance(10000);
        // The row's object becomes the single element of the parameter array.
        post(id, QStringLiteral("eth_sendTransaction"), u'[' + c.tx + u']');
        const auto [code, message] = error(id);
        EXPECT_EQ(code, c.code) << c.tx.toStdString();
        if (!c.message.isEmpty()) EXPECT_EQ(message, c.message) << c.tx.toStdString();
        ++id;
    }
    clock->advance(10000);
    // The signing variant is given an empty object and must also fail before anything is shown.
    post(id, QStringLiteral("eth_signTransaction"), QStringLiteral("[{}]"));
    EXPECT_EQ(error(id), std::make_pair(-32000, QStringLiteral("Invalid transaction params")));
    EXPECT_TRUE(host->overlays().empty());
}

TEST(DappTransactionWarnings, BoundariesOfTheGasAndNonceWarnings)
{
    // No limit given means nothing to warn about. Both ends of the normal range, 21000 and
    // 2000000, are still accepted; one step outside either end brings the warning.
    EXPECT_EQ(buildDappGasLimitWarning(std::nullopt), std::nullopt);
    EXPECT_EQ(buildDappGasLimitWarning(21000), std::nullopt);
    EXPECT_EQ(buildDappGasLimitWarning(2000000), std::nullopt);
    EXPECT_EQ(buildDappGasLimitWarning(20999),
              QStringLiteral("This dApp is requesting an unusually low gas limit of 20999. This could drain your ETH in fees. Proceed with caution."));
    EXPECT_EQ(buildDappGasLimitWarning(2000001),
              QStringLiteral("This dApp is requesting an unusually high gas limit of 2000001. This could drain your ETH in fees. Proceed with caution."));
    // The first argument is the account's pending nonce and the second the one requested. A nonce
    // equal to or above the pending one passes; a lower one has been used.
    EXPECT_EQ(buildDappNonceReplayWarning(5, 5), std::nullopt);
    EXPECT_EQ(buildDappNonceReplayWarning(5, 6), std::nullopt);
    EXPECT_EQ(buildDappNonceReplayWarning(5, 4),
              QStringLiteral("This transaction uses nonce 4 which is already used (current pending: 5). This transaction will fail on-chain."));
}

TEST(EthDispatcherRules, PayloadsGasTableSimulationTextsAndAmounts)
{
    using D = EthRequestDispatcher;
    // The parse result is dereferenced without a check, so each literal passed in must be valid
    // JSON. The top-level array's elements are returned.
    auto params = [](const char* json) { return DappJson::parse(QByteArray(json))->items; };
    const QString a = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");
    const QString b = QStringLiteral("0x8617E340B3D01FA5F11F306F4090FD50E238070D");
    // The payload is recognised as the text that is not an address, in either position. When both
    // are addresses the first one is taken, and entries that are not text are skipped.
    EXPECT_EQ(D::extractSignPayload(params(R"(["msg","0x52908400098527886E0F7030069857D2E4169EE7"])")), QStringLiteral("msg"));
    EXPECT_EQ(D::extractSignPayload(params(R"(["0x52908400098527886E0F7030069857D2E4169EE7","msg"])")), QStringLiteral("msg"));
    EXPECT_EQ(D::extractSignPayload(params(R"(["0x52908400098527886E0F7030069857D2E4169EE7","0x8617E340B3D01FA5F11F306F4090FD50E238070D"])")), a);
    EXPECT_EQ(D::extractSignPayload(params(R"([1,"only"])")), QStringLiteral("only"));
    // With no text among the parameters there is nothing to sign, so the call throws instead of
    // returning an empty message.
    EXPECT_THROW(D::extractSignPayload(params("[]")), AppError);
    EXPECT_THROW(D::extractSignPayload(params("[1,2]")), AppError);
    Q_UNUSED(b);

    // An odd number of digits is completed with a zero in front, so abc becomes the bytes 0a and
    // bc. A bare 0x is valid and gives no bytes, while other letters throw.
    EXPECT_EQ(D::hexToBytes(QStringLiteral("0xabc")), QByteArray::fromHex("0abc"));
    EXPECT_EQ(D::hexToBytes(QStringLiteral("0x")), QByteArray());
    EXPECT_THROW(D::hexToBytes(QStringLiteral("0xzz")), FormatError);
    EXPECT_EQ(D::decodeUtf8OrHex(QStringLiteral("héllo")), QStringLiteral("héllo").toUtf8());

    // Absent or empty data gets the plain amount of 21000. Otherwise the first four bytes decide,
    // in either letter case and whatever follows them; data that is too short or not in the table
    // falls back to 350000.
    const struct {
        std::optional<QString> data;
        quint64 gas;
    } gasCases[] = {
        {std::nullopt, 21000}, {QStringLiteral("0x"), 21000}, {QStringLiteral("0x1234"), 350000},
        {QStringLiteral("0xA9059CBB00"), 90000}, {QStringLiteral("0x095ea7b3"), 90000}, {QStringLiteral("0x23b872dd"), 180000},
        {QStringLiteral("0x42842e0e"), 180000}, {QStringLiteral("0xf242432a"), 220000}, {QStringLiteral("0xdeadbeef"), 350000},
    };
    for (const auto& c : gasCases) EXPECT_EQ(D::fallbackDappGasEstimate(c.data), c.gas) << c.data.value_or("none").toStdString();

    // Builds a failed simulation with two error texts, one from the outside service and one from
    // the local attempt. Either may be empty.
    auto failed = [](const QString& tenderlyError, const QString& localError) {
        return QJsonObject{{"success", false},
                           {"tenderly", QJsonObject{{"success", false}, {"error", tenderlyError}}},
                           {"local", QJsonObject{{"success", false}, {"error", localError}}}};
    };
    const QString sign = QStringLiteral("⚠️ ");
    EXPECT_EQ(D::simulationWarningMessage(std::nullopt), std::nullopt);
    EXPECT_EQ(D::simulationWarningMessage(QJsonObject{{"success", true}}), std::nullopt);
    // With both texts empty a general sentence is used; when just the local text is present, as in
    // the next case, that one decides.
    EXPECT_EQ(D::simulationWarningMessage(failed({}, {})), sign + QStringLiteral("Simulation failed: Unable to confirm this transaction"));
    EXPECT_EQ(D::simulationWarningMessage(failed({}, QStringLiteral("execution reverted: nope"))),
              sign + QStringLiteral("Simulation: Transaction will revert. This may waste your gas."));
    // The outside service's error comes first, even when it only says it is unavailable.
    EXPECT_EQ(D::simulationWarningMessage(failed(QStringLiteral("Insufficient funds for gas"), QStringLiteral("execution reverted"))),
              sign + QStringLiteral("Simulation: Insufficient ETH balance for this transaction"));
    // An unrecognised error is quoted up to 120 characters. At exactly 120 it stays whole; at 121
    // it is cut to 120 and three dots are added.
    EXPECT_EQ(D::simulationWarningMessage(failed(QString(120, u'x'), {})), sign + QStringLiteral("Simulation failed: ") + QString(120, u'x'));
    EXPECT_EQ(D::simulationWarningMessage(failed(QString(121, u'x'), {})),
              sign + QStringLiteral("Simulation failed: ") + QString(120, u'x') + QStringLiteral("..."));

    // Amounts are counted in units of 10^-18. Zeros at the end are dropped, so 10^16 units become
    // 0.01, but a single unit beside a thousand whole coins is still written out.
    EXPECT_EQ(D::formatNativeValue(BigInt(0)), QStringLiteral("0"));
    EXPECT_EQ(D::formatNativeValue(BigInt(1)), QStringLiteral("0.000000000000000001"));
    EXPECT_EQ(D::formatNativeValue(pow10(16)), QStringLiteral("0.01"));
    EXPECT_EQ(D::formatNativeValue(pow10(21) + 1), QStringLiteral("1000.000000000000000001"));

    // An error that already has a bridge code keeps it. A text about the user rejecting is matched
    // without regard to case and gets the standard wording, and anything else falls back to
    // -32000.
    EXPECT_EQ(mapBridgeError(std::make_exception_ptr(BridgeRpcException(4902, QStringLiteral("x")))).code(), 4902);
    EXPECT_EQ(mapBridgeError(std::make_exception_ptr(AppError(QStringLiteral("User Rejected the request")))).message(),
              QStringLiteral("User rejected request"));
    EXPECT_EQ(mapBridgeError(std::make_exception_ptr(std::runtime_error("boom"))).code(), -32000);
}

TEST(EthApprovalText, MiddleTruncationHostsAndRiskLines)
{
    const QString address = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");
    // The ten leading characters include 0x; the second argument sets how many remain at the end.
    EXPECT_EQ(eth_approval::truncateMiddle(address, 8), QStringLiteral("0x52908400") + QChar(0x2026) + QStringLiteral("E4169EE7"));
    EXPECT_EQ(eth_approval::truncateMiddle(address, 6), QStringLiteral("0x52908400") + QChar(0x2026) + QStringLiteral("169EE7"));
    // With eight at the end the short form has 10 + 1 + 8 = 19 characters. A text of 21 is left
    // whole and one of 22 is shortened.
    EXPECT_EQ(eth_approval::truncateMiddle(QString(21, u'a'), 8), QString(21, u'a'));
    EXPECT_EQ(eth_approval::truncateMiddle(QString(22, u'a'), 8).size(), 19);
    EXPECT_EQ(eth_approval::hostForUrl(QStringLiteral("https://app.example/x")), QStringLiteral("app.example"));
    // Text that yields no host is returned as it came, so the header is not left blank.
    EXPECT_EQ(eth_approval::hostForUrl(QStringLiteral("not a url")), QStringLiteral("not a url"));
    // One line of a million characters must not reach the sheet at full length. Lines are limited
    // one by one, so the short first line stays as it is while the second is cut to 300.
    const QString risk = eth_approval::boundedRiskText(QStringLiteral("short\n") + QString(1000000, u'x'));
    EXPECT_EQ(risk.split(u'\n').at(0), QStringLiteral("short"));
    EXPECT_EQ(risk.split(u'\n').at(1).size(), 300);
    EXPECT_TRUE(risk.endsWith(QChar(0x2026)));
}

TEST(DappJsonReader, NumbersKeepTheirDigitsAndDepthIsBounded)
{
    const auto value = DappJson::parse(QByteArray(R"({"v":1000000000000000000001,"f":1.50,"s":"x"})"));
    ASSERT_TRUE(value);
    // The number is kept as its text; turning it into a double would lose the last digit.
    EXPECT_EQ(value->member(u"v")->text, QStringLiteral("1000000000000000000001"));
    // The raw form gives back the input exactly: 1.50 keeps its closing zero and the members keep
    // their order.
    EXPECT_EQ(value->raw(), QByteArray(R"({"v":1000000000000000000001,"f":1.50,"s":"x"})"));
    // Anything after the first complete value makes the whole text invalid.
    EXPECT_FALSE(DappJson::parse(QByteArray("{} x")));
    // Nesting is accepted to a depth of 64 and refused at 65, which bounds how deep a page's input
    // can drive the parser.
    EXPECT_FALSE(DappJson::parse(QByteArray(65, '[') + QByteArray(65, ']')));
    EXPECT_TRUE(DappJson::parse(QByteArray(64, '[') + QByteArray(64, ']')));
}

} // namespace
} // namespace corvane::test
