// The WalletBridge channel over a stand-in page: the Solana provider's connect, accounts and
// signatures through their prompts, the channel's Ethereum route and the WalletConnect
// request, and the per-site Solana permission store.
#include "core/chain_registry.h"
#include "core/crypto/ed25519.h"
#include "core/dapp_session_service.h"
#include "core/notifications/notification_center_service.h"
#include "core/encoding/base64_codec.h"
#include "core/evm/evm_private_key.h"
#include "core/multichain/base58_codec.h"
#include "core/security/dapp_request_policy.h"
#include "core/solana/solana_dapp_session_service.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "core/solana/solana_wallet_service.h"
#include "core/vault_service.h"
#include "features/browser/browser_screen.h"
#include "features/browser/wallet_bridge_handler.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/preferences_store.h"
#include "screens/screen_registry.h"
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

// One side of the wallet hangs on this phrase: SetUp stores it in the vault and derives
// `solanaAddress` from it at index 0, so changing it moves both the signing key and the expected
// address together.
const char* kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The EVM side uses this key, 64 hex digits for 32 bytes, and not one derived from the phrase. It
// goes both into the vault and into the unlocked provider.
const char* kKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const char* kBlockhash = "EkSnNWid2cvwEVnVx9aBqawnmiCNiDgp3gUdkDPTKN1N";

// Builds a fresh key object per call, so the fixture can unlock the provider again after a lock
// and get the same address back.
EvmPrivateKey evmKey() { return EvmPrivateKey(SecretBytes(QByteArray::fromHex(kKeyHex))); }

/// A serialized legacy transaction of `message` with `signers` empty signature slots.
QByteArray unsignedTransaction(const QByteArray& message, int signers = 1)
{
    // The wire layout is a count, one 64-byte slot per signer, then the message. The count takes
    // one byte for these small numbers, so with one signer the signature starts at byte 1 and the
    // message at byte 65; with two signers the message starts at byte 129.
    return SolanaMessageBuilder::encodeShortVecLength(signers) + QByteArray(64 * signers, '\0') + message;
}

// Runs a real BrowserScreen over a fake web view, a local node and a fake clock. A test posts JSON
// to the channel as the page would, works the dialogs that appear in the overlay host, then looks
// up the reply among the script calls the page recorded. Grants go through the same session
// services the handler reads, so a test can either click through a prompt or store a grant
// beforehand.
class WalletBridgeTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        clock = std::make_shared<FakeClock>();
        // Installed before the provider and the screen are built. Prompts are limited per method
        // within a time window, and the tests step past it with `clock->advance(10000)` instead of
        // waiting.
        Clock::install(clock);
        ClockTimer::setPollStepForTests(2ms);
        FakeWebView::installFactory();
        // Answers a POST on any path as a JSON-RPC call and echoes the request's id, so the client
        // can match the response. `sendTransaction` is the one method that can succeed here.
        node.route("POST", QStringLiteral("/*"), [this](const RecordedRequest& request) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            const QString method = call.value(QStringLiteral("method")).toString();
            QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), call.value(QStringLiteral("id"))}};
            if (method == QLatin1String("sendTransaction")) {
                const QByteArray tx = Base64Codec::decode(call.value(QStringLiteral("params")).toArray().at(0).toString());
                // Recorded before the signature is checked, so `sent` counts attempts to
                // broadcast, refused ones included. An unchanged size therefore shows that the
                // node was not asked at all.
                sent.append(tx);
                // The stand-in takes only what the fee payer really signed.
                const int start = 1 + 64;
                // The arguments are the signature in bytes 1 to 64, the message from byte 65 on,
                // and the payer's public key. The offsets hold for a single-signer transaction. A
                // bad signature comes back as an RPC error, so it would reach the page as a failed
                // request and not as a result.
                if (!Ed25519::verify(tx.mid(1, 64), tx.mid(start), addressBytes()))
                    body.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32003}, {QStringLiteral("message"), QStringLiteral("signature verification failure")}});
                else
                    body.insert(QStringLiteral("result"), SolanaPda::encodeBase58(tx.mid(1, 64)));
            } else {
                body.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32601}, {QStringLiteral("message"), QStringLiteral("Method not found")}});
            }
            return ScriptedResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        });
        // The registry is a process-wide singleton, so it is reset before it is pointed at this
        // fixture's node. TearDown resets it again because the node's address is of no use once
        // the fixture is gone.
        ChainRegistry::resetInstanceForTests();
        ChainRegistry::instance().setBuiltInEndpoints(ChainFamily::solana, {node.url(QStringLiteral("/rpc")).toString(), {}});

        solanaAddress = SolanaWalletService().deriveFromMnemonic(QString::fromLatin1(kPhrase), 0).publicKey;
        wallet = std::make_unique<WalletProvider>();
        // The provider starts up asynchronously. Waiting here keeps that start from overlapping
        // with the vault writes and the unlocked state set below.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        // The phrase is read when a request needs the Solana key, never kept by the browser.
        await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(QByteArray(kPhrase)))));
        await(VaultService().storePrivateKey(SecretBytes(QByteArrayView(QByteArray(kKeyHex)))));
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(evmKey());
        // Marks the wallet as one made from a phrase, as the Solana tests need. The tests that
        // make an EVM signature switch this off first, so that the held private key signs.
        WalletProviderTestAccess{*wallet}.setHdWallet(true);
        evmAddress = evmKey().address();
        host = std::make_unique<OverlayHost>();
        // Without animations a test can click a dialog or check `host->overlays()` without waiting
        // for a transition to finish.
        host->setAnimationsEnabled(false);
        host->resize(900, 800);
        host->show();
        // The builder runs when the navigator builds the route, so `screen` is null until then.
        // That is why the next step waits for it before asking for the web view the screen
        // created.
        host->navigator()->push(new Route([this] {
            auto* made = new BrowserScreen(QStringLiteral("https://a.example/"), std::nullopt, 1, wallet.get());
            screen = made;
            return made;
        }, QStringLiteral("browser")));
        ASSERT_TRUE(spinUntil([&] { return screen && screen->isVisible(); }));
        page = FakeWebView::last();
        // Commits the first document under the id "d1", which `post`, `replyTo` and `waitReply`
        // use by default. A test that navigates commits "d2" and has to pass that id explicitly.
        page->commitDocument(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("d1"));
    }
    void TearDown() override
    {
        // The order matters: the browser screen holds a raw pointer to the provider, so the host
        // and its screens go first. The short spin then lets queued work run before the provider
        // is handed to `keepUntilExit`, and the global clock, registry and web view factory are
        // restored after that.
        host.reset();
        spinFor(20ms);
        keepUntilExit(wallet);
        ChainRegistry::resetInstanceForTests();
        FakeWebView::removeFactory();
        ClockTimer::setPollStepForTests(0ms);
        Clock::reset();
        UiTest::TearDown();
    }

    // A Solana address is the Base58 form of the Ed25519 public key, so the decoded bytes can be
    // passed straight to `Ed25519::verify`.
    QByteArray addressBytes() const { return Base58Codec::decode(solanaAddress, 64).value_or(QByteArray()); }

    void post(int id, const QString& method, const QString& params = QStringLiteral("[]"), const QString& document = QStringLiteral("d1"))
    {
        // `params` is pasted in as raw JSON, so callers must pass valid JSON text. Filling method
        // and params in one `arg` call matters: a percent sign inside the params is then not taken
        // for a placeholder. For example, `post(7, "solana_accounts")` sends
        // {"id":7,"method":"solana_accounts","params":[]}.
        page->post(browser::kWalletBridgeChannel,
                   QStringLiteral(R"({"id":%1,"method":"%2","params":%3})").arg(id).arg(method, params), document);
    }
    std::optional<QJsonObject> replyTo(double id, const QString& document = QStringLiteral("d1")) const
    {
        // Both the id and the document must match, because ids start again at 1 after a navigation
        // and an older document's reply could otherwise be taken. A missing or non-numeric id
        // reads as 0, so tests should not use 0 as an id.
        for (const auto& call : page->callsOf(QStringLiteral("__walletBridgeRespond"))) {
            const QJsonObject reply = QJsonDocument::fromJson(call.arguments.at(0).toString().toUtf8()).object();
            if (call.documentId == document && reply.value(QStringLiteral("id")).toDouble() == id) return reply;
        }
        return std::nullopt;
    }
    QJsonObject waitReply(double id, const QString& document = QStringLiteral("d1"))
    {
        // A timeout after 8 seconds marks the test as failed but does not stop it: the caller gets
        // an empty object, and its own checks then fail on undefined values.
        EXPECT_TRUE(spinUntil([&] { return replyTo(id, document).has_value(); }, 8000ms)) << "no reply to " << id;
        return replyTo(id, document).value_or(QJsonObject{});
    }
    QJsonValue result(double id) { return waitReply(id).value(QStringLiteral("result")); }
    std::pair<int, QString> error(double id)
    {
        // For a reply that carries a result instead of an error this gives code 0 and an empty
        // text, so comparing with an expected pair also proves that the request failed.
        const QJsonObject e = waitReply(id).value(QStringLiteral("error")).toObject();
        return {e.value(QStringLiteral("code")).toInt(), e.value(QStringLiteral("message")).toString()};
    }
    Overlay* topOverlay() const
    {
        const auto overlays = host->overlays();
        return overlays.empty() ? nullptr : overlays.back();
    }
    QWidget* waitDialog(const QString& title)
    {
        // Polls for the title and not just for an overlay, so that an earlier dialog still on top
        // is not mistaken for the expected one. After a timeout the topmost content is returned
        // whatever it is, or null if there is none.
        auto shows = [&] {
            auto* label = topOverlay() ? topOverlay()->content()->findChild<QLabel*>(QStringLiteral("dappDialogTitle")) : nullptr;
            return label && label->text() == title;
        };
        EXPECT_TRUE(spinUntil(shows, 8000ms)) << "no dialog " << title.toStdString();
        return topOverlay() ? topOverlay()->content() : nullptr;
    }
    QString text(QWidget* dialog, const QString& name)
    {
        if (!dialog) return {};
        // Long payloads sit in a text box and short prompts in a label, so both types are tried
        // under the same object name. A missing widget reads as an empty string, which fails a
        // comparison without crashing.
        if (auto* edit = dialog->findChild<QPlainTextEdit*>(name)) return edit->toPlainText();
        auto* label = dialog->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    void click(QWidget* dialog, const QString& button)
    {
        // An ASSERT leaves just this helper, not the test that called it. After a missing button
        // the test runs on, and usually fails again while waiting for its reply.
        ASSERT_TRUE(dialog);
        auto* target = dialog->findChild<QAbstractButton*>(button);
        ASSERT_TRUE(target) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    void connectSolana()
    {
        // Stores the grant an approved connect would leave, so signing tests can start without the
        // connect prompt. The key is the origin without a trailing slash, although the page's URL
        // has one.
        await(SolanaDappSessionService().setPermission(true, QStringLiteral("https://a.example"), QStringLiteral("solana_connect")));
    }
    /// A transfer paid by `payer`; one that another pays goes to this wallet, which it names
    /// without asking it to sign.
    QString transferFrom(const QString& payer) const
    {
        // When another key pays, this wallet is made the recipient. Its address then appears in
        // the message's account list but not among the signers, which is the case the handler has
        // to tell apart from a real request to sign.
        const QString recipient = payer == solanaAddress ? QStringLiteral("11111111111111111111111111111112") : solanaAddress;
        const QByteArray message = SolanaMessageBuilder::buildSystemTransferMessage(
            payer, 1000, 0, QString::fromLatin1(kBlockhash), recipient);
        return Base64Codec::encode(unsignedTransaction(message));
    }

    std::shared_ptr<FakeClock> clock;
    LocalHttpServer node;
    // Raw transaction bytes as the node received them, decoded from Base64, in order of arrival.
    QList<QByteArray> sent;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OverlayHost> host;
    // The navigator's route owns the screen, and the screen its web view. These guarded pointers
    // turn null when the widgets are destroyed, so a late check sees null and not a dangling
    // pointer.
    QPointer<BrowserScreen> screen;
    QPointer<FakeWebView> page;
    QString evmAddress;
    QString solanaAddress;
};

TEST_F(WalletBridgeTest, ConnectAsksOnceAndThePageLearnsTheAddressOnlyAfterTheGrant)
{
    // Malformed messages get no reply at all.
    page->post(browser::kWalletBridgeChannel, QStringLiteral("{oops"), QStringLiteral("d1"));
    page->post(browser::kWalletBridgeChannel, QStringLiteral(R"({"id":"1","method":"solana_getAccounts"})"), QStringLiteral("d1"));
    page->post(browser::kWalletBridgeChannel, QStringLiteral(R"({"id":2})"), QStringLiteral("d1"));
    // This valid request doubles as a marker: once it is answered, the malformed ones posted
    // before it have had their turn, so a missing reply to them is a meaningful result. Without a
    // grant the page gets an empty list, not an error and not a prompt.
    post(3, QStringLiteral("solana_getAccounts"));
    EXPECT_EQ(result(3).toArray(), QJsonArray());
    EXPECT_FALSE(replyTo(1));
    EXPECT_FALSE(replyTo(2));
    // Replies carry a snapshot of the wallet state next to the result. It must not give away the
    // address that the result itself withholds.
    EXPECT_TRUE(waitReply(3).value(QStringLiteral("walletState")).toObject().value(QStringLiteral("solanaAddress")).isNull());

    post(4, QStringLiteral("solana_connect"));
    QWidget* dialog = waitDialog(QStringLiteral("Connect Solana Wallet"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")), QStringLiteral("Allow a.example to view your Solana address?"));
    // A burst of connects while the first is asked is refused.
    post(5, QStringLiteral("solana_connect"));
    EXPECT_EQ(error(5), std::make_pair(-32005, QStringLiteral("Rate limit exceeded. Please wait before retrying.")));
    click(dialog, QStringLiteral("dappDialogApprove"));
    const QJsonObject answer = result(4).toObject();
    EXPECT_EQ(answer.value(QStringLiteral("publicKey")).toString(), solanaAddress);
    EXPECT_EQ(answer.value(QStringLiteral("accounts")).toArray(), QJsonArray{solanaAddress});
    EXPECT_EQ(waitReply(4).value(QStringLiteral("walletState")).toObject().value(QStringLiteral("solanaAddress")).toString(), solanaAddress);
    EXPECT_TRUE(await(SolanaDappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("solana_connect"))));
    // Only the Solana side is connected: the EVM address stays hidden.
    EXPECT_TRUE(waitReply(4).value(QStringLiteral("walletState")).toObject().value(QStringLiteral("address")).isNull());
    // The screen may take the new grant in after the reply has gone out, hence the wait. A Solana
    // grant alone makes `isConnected` true while `isEvmConnected` stays false.
    EXPECT_TRUE(spinUntil([&] { return screen->isConnected() && !screen->isEvmConnected(); }));

    // A granted site is answered at once, also within the window.
    post(6, QStringLiteral("solana_connect"));
    EXPECT_EQ(result(6).toObject().value(QStringLiteral("publicKey")).toString(), solanaAddress);
    EXPECT_TRUE(host->overlays().empty());
    post(7, QStringLiteral("solana_accounts"));
    EXPECT_EQ(result(7).toArray(), QJsonArray{solanaAddress});

    // A rejection answers 4001 and grants nothing.
    page->commitDocument(QUrl(QStringLiteral("https://b.example/")), QStringLiteral("d2"));
    post(1, QStringLiteral("solana_requestAccounts"), QStringLiteral("[]"), QStringLiteral("d2"));
    click(waitDialog(QStringLiteral("Connect Solana Wallet")), QStringLiteral("dappDialogCancel"));
    const QJsonObject rejected = waitReply(1, QStringLiteral("d2")).value(QStringLiteral("error")).toObject();
    EXPECT_EQ(rejected.value(QStringLiteral("code")).toInt(), 4001);
    EXPECT_EQ(rejected.value(QStringLiteral("message")).toString(), QStringLiteral("User rejected Solana account access"));
    EXPECT_FALSE(await(SolanaDappSessionService().hasPermission(QStringLiteral("https://b.example"), QStringLiteral("solana_connect"))));
}

TEST_F(WalletBridgeTest, APageWithoutAHostIsAskedAsThisDappAndNothingIsStored)
{
    page->commitDocument(QUrl(QStringLiteral("about:blank")), QStringLiteral("d2"));
    post(1, QStringLiteral("solana_connect"), QStringLiteral("[]"), QStringLiteral("d2"));
    QWidget* dialog = waitDialog(QStringLiteral("Connect Solana Wallet"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")), QStringLiteral("Allow this dApp to view your Solana address?"));
    click(dialog, QStringLiteral("dappDialogApprove"));
    EXPECT_EQ(waitReply(1, QStringLiteral("d2")).value(QStringLiteral("result")).toObject().value(QStringLiteral("publicKey")).toString(),
              solanaAddress);
    // With no host there is no origin to file a grant under, so the approval serves this one
    // answer and the store stays empty.
    EXPECT_TRUE(await(SolanaDappSessionService().loadAllowedPermissionsByHost()).isEmpty());
}

TEST_F(WalletBridgeTest, EverySignatureIsAskedAndTheWholeMessageIsShown)
{
    // The grant is checked before any prompt, so an unconnected site cannot raise a signing
    // dialog. "aGk=" is the Base64 of "hi", so the payload itself is valid and the missing grant
    // is the reason for the refusal.
    post(1, QStringLiteral("solana_signMessage"), QStringLiteral(R"([{"message":"aGk="}])"));
    EXPECT_EQ(error(1), std::make_pair(4100, QStringLiteral("Unauthorized: call solana.connect first")));
    connectSolana();
    clock->advance(10000);
    // The payload is trimmed before it is tested, so two blanks count as missing and are refused
    // without a dialog.
    post(2, QStringLiteral("solana_signMessage"), QStringLiteral(R"([{"data":"  "}])"));
    EXPECT_EQ(error(2), std::make_pair(-32602, QStringLiteral("Missing Solana message payload")));

    // 300 letters followed by " end" make 304 characters. The tail is what shows that the dialog
    // does not cut a long message short.
    const QString longText = QString(300, u'x') + QStringLiteral(" end");
    const QString encoded = Base64Codec::encode(longText.toUtf8());
    clock->advance(10000);
    post(3, QStringLiteral("solana_signMessage"), QStringLiteral(R"(["%1"])").arg(encoded));
    QWidget* dialog = waitDialog(QStringLiteral("Sign Solana Message"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")), QStringLiteral("Allow a.example to sign a Solana message?"));
    // Everything that is signed is shown, in a box that scrolls and can be selected.
    auto* payload = dialog->findChild<QPlainTextEdit*>(QStringLiteral("dappDialogPayload"));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->toPlainText(), longText);
    EXPECT_TRUE(payload->isReadOnly());
    EXPECT_GT(payload->height(), 20);
    click(dialog, QStringLiteral("dappDialogApprove"));
    const QJsonObject signedAnswer = result(3).toObject();
    EXPECT_EQ(signedAnswer.value(QStringLiteral("publicKey")).toString(), solanaAddress);
    const QByteArray signature = Base64Codec::decode(signedAnswer.value(QStringLiteral("signature")).toString());
    // The signature covers the decoded bytes of the text, with no prefix added and not its Base64
    // form.
    EXPECT_TRUE(Ed25519::verify(signature, longText.toUtf8(), addressBytes()));
    // Approving also files a `sign_message` grant, but that grant does not stand in for the next
    // prompt, as the following request shows.
    EXPECT_TRUE(await(SolanaDappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("sign_message"))));

    // The approval of the first covers nothing later.
    clock->advance(10000);
    post(4, QStringLiteral("solana_signMessage"), QStringLiteral(R"(["%1"])").arg(encoded));
    click(waitDialog(QStringLiteral("Sign Solana Message")), QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(error(4), std::make_pair(4001, QStringLiteral("User rejected Solana message signature")));

    // Text that is no Base64 shows as binary and then fails when signed.
    clock->advance(10000);
    post(5, QStringLiteral("solana_signMessage"), QStringLiteral(R"(["not base64!"])"));
    dialog = waitDialog(QStringLiteral("Sign Solana Message"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogPayload")), QStringLiteral("Binary message"));
    click(dialog, QStringLiteral("dappDialogApprove"));
    EXPECT_EQ(error(5).first, -32000);
    // So does a message that is only blanks.
    clock->advance(10000);
    post(6, QStringLiteral("solana_signMessage"), QStringLiteral(R"(["%1"])").arg(Base64Codec::encode(QByteArray("  \n "))));
    dialog = waitDialog(QStringLiteral("Sign Solana Message"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogPayload")), QStringLiteral("Binary message"));
    click(dialog, QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(error(6).first, 4001);
}

TEST_F(WalletBridgeTest, AMessageThatIsATransactionOfThisWalletIsRefusedUnasked)
{
    connectSolana();
    // These are bare message bytes without signature slots, exactly what a Solana transaction
    // signature covers. Signing them as a plain message would yield a signature valid for the
    // transfer, while the user had been asked about a message. Hence the refusal comes before any
    // dialog, even for a connected site.
    const QByteArray message = SolanaMessageBuilder::buildSystemTransferMessage(
        solanaAddress, 5000, 0, QString::fromLatin1(kBlockhash), QStringLiteral("11111111111111111111111111111112"));
    post(1, QStringLiteral("solana_signMessage"), QStringLiteral(R"(["%1"])").arg(Base64Codec::encode(message)));
    EXPECT_EQ(error(1), std::make_pair(-32602, QStringLiteral("Message is a transaction; use signTransaction")));
    EXPECT_TRUE(host->overlays().empty());
}

TEST_F(WalletBridgeTest, TransactionsAreSignedInTheWalletsSlotOnlyWhenTheyNameIt)
{
    connectSolana();
    post(1, QStringLiteral("solana_signTransaction"), QStringLiteral(R"(["%1"])").arg(transferFrom(QStringLiteral("11111111111111111111111111111112"))));
    EXPECT_EQ(error(1), std::make_pair(-32000, QStringLiteral("This transaction does not ask this wallet to sign it")));
    EXPECT_TRUE(host->overlays().empty());

    // The signer writes the first slot: a transaction that wants this wallet second would
    // carry its signature where another key's belongs.
    const QByteArray blockhash = Base58Codec::decode(QString::fromLatin1(kBlockhash), 64).value_or(QByteArray(32, '\1'));
    // A message built by hand because the transfer builder makes single-signer ones. Its header
    // asks for two signatures and its account list has three keys: a foreign key first, this
    // wallet second, then one more. The blockhash and an instruction count of zero follow, giving
    // 4 + 96 + 32 + 1 = 133 bytes.
    const QByteArray secondSigner = QByteArray("\x02\x00\x01\x03", 4) + QByteArray(32, '\7') + addressBytes() + QByteArray(32, '\0') +
                                    blockhash + QByteArray(1, '\0');
    clock->advance(10000);
    post(6, QStringLiteral("solana_signAndSendTransaction"),
         QStringLiteral(R"(["%1"])").arg(Base64Codec::encode(unsignedTransaction(secondSigner, 2))));
    EXPECT_EQ(error(6), std::make_pair(-32000, QStringLiteral("This transaction does not ask this wallet to sign it")));
    EXPECT_TRUE(host->overlays().empty());
    EXPECT_TRUE(sent.isEmpty());

    clock->advance(10000);
    const QString transfer = transferFrom(solanaAddress);
    post(2, QStringLiteral("solana_signTransaction"), QStringLiteral(R"([{"serializedTransaction":"%1"}])").arg(transfer));
    QWidget* dialog = waitDialog(QStringLiteral("Sign Solana Transaction"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")), QStringLiteral("Allow a.example to sign this Solana transaction?"));
    click(dialog, QStringLiteral("dappDialogApprove"));
    const QByteArray signedTx = Base64Codec::decode(result(2).toObject().value(QStringLiteral("signedTransaction")).toString());
    const QByteArray unsignedTx = Base64Codec::decode(transfer);
    ASSERT_EQ(signedTx.size(), unsignedTx.size());
    // Signing fills the empty slot and nothing else: the size stays the same, and the message from
    // byte 65 on must be byte for byte what the page sent.
    EXPECT_EQ(signedTx.mid(65), unsignedTx.mid(65));
    EXPECT_TRUE(Ed25519::verify(signedTx.mid(1, 64), signedTx.mid(65), addressBytes()));
    EXPECT_TRUE(await(SolanaDappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("sign_transaction"))));

    // Batches: blanks only are no batch; three are counted in the prompt and signed in order.
    post(3, QStringLiteral("solana_signAllTransactions"), QStringLiteral(R"([["", "  ", 5]])"));
    EXPECT_EQ(error(3), std::make_pair(-32602, QStringLiteral("Missing transactions payload")));
    clock->advance(10000);
    // The placeholder stands three times and one `arg` call fills them all. Ed25519 signatures are
    // deterministic, so signing the same transfer again must give exactly the bytes of `signedTx`,
    // and each item can be compared with it directly.
    post(4, QStringLiteral("solana_signAllTransactions"), QStringLiteral(R"([{"transactions":["%1","%1","%1"]}])").arg(transfer));
    dialog = waitDialog(QStringLiteral("Sign Solana Transactions"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")), QStringLiteral("Allow a.example to sign 3 Solana transaction(s)?"));
    click(dialog, QStringLiteral("dappDialogApprove"));
    const QJsonArray all = result(4).toArray();
    ASSERT_EQ(all.size(), 3);
    for (const QJsonValue& item : all)
        EXPECT_EQ(Base64Codec::decode(item.toObject().value(QStringLiteral("signedTransaction")).toString()), signedTx);
}

TEST_F(WalletBridgeTest, SignAndSendHandsTheNodeTheSignedBytesAndThePageItsSignature)
{
    connectSolana();
    const QString transfer = transferFrom(solanaAddress);
    post(1, QStringLiteral("solana_signAndSendTransaction"), QStringLiteral(R"([{"transaction":"%1"}])").arg(transfer));
    QWidget* dialog = waitDialog(QStringLiteral("Sign & Send Solana Transaction"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")),
              QStringLiteral("Allow a.example to sign and broadcast this Solana transaction?"));
    click(dialog, QStringLiteral("dappDialogApprove"));
    const QJsonObject answer = result(1).toObject();
    // Checked after the reply has arrived, when the broadcast is already over. The page's
    // signature must be the Base58 form of the 64 bytes after the count in what the node received,
    // which is how Solana names a transaction.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(answer.value(QStringLiteral("signature")).toString(), SolanaPda::encodeBase58(sent.first().mid(1, 64)));
    EXPECT_EQ(answer.value(QStringLiteral("publicKey")).toString(), solanaAddress);

    clock->advance(10000);
    post(2, QStringLiteral("solana_signAndSendTransaction"), QStringLiteral(R"([{"transaction":"%1"}])").arg(transfer));
    click(waitDialog(QStringLiteral("Sign & Send Solana Transaction")), QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(error(2), std::make_pair(4001, QStringLiteral("User rejected Solana sign-and-send request")));
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(WalletBridgeTest, DisconnectDropsEverySolanaGrantOfTheOriginAndNoOtherOriginsOrTheEvmOne)
{
    connectSolana();
    const SolanaDappSessionService store;
    await(store.setPermission(true, QStringLiteral("https://a.example"), QStringLiteral("sign_message")));
    // Grants are filed per origin, so this entry shares the host with the page but differs in
    // scheme and port. The Ethereum grant below lives in another store and must also outlast the
    // disconnect.
    await(store.setPermission(true, QStringLiteral("http://a.example:8080"), QStringLiteral("sign_transaction")));
    await(DappSessionService().setPermission(true, QStringLiteral("https://a.example"), QStringLiteral("eth_accounts")));
    post(1, QStringLiteral("solana_disconnect"));
    EXPECT_EQ(result(1).toBool(), true);
    EXPECT_TRUE(waitReply(1).value(QStringLiteral("walletState")).toObject().value(QStringLiteral("solanaAddress")).isNull());
    // Another scheme and port of the same host is another site, with grants of its own.
    const auto left = await(store.loadAllowedPermissionsByHost());
    EXPECT_EQ(left.keys(), QStringList{QStringLiteral("http://a.example:8080")});
    EXPECT_TRUE(await(DappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("eth_accounts"))));
}

TEST_F(WalletBridgeTest, ALockedWalletGivesNoSolanaAccountUntilItIsUnlocked)
{
    connectSolana();
    // Locking leaves the stored grant alone and hides the account: the site gets an empty list and
    // no error. After the unlock the same grant is enough again, without a new prompt.
    WalletProviderTransfersTestAccess{*wallet}.lock();
    post(1, QStringLiteral("solana_accounts"));
    EXPECT_EQ(result(1).toArray(), QJsonArray());
    WalletProviderTransfersTestAccess{*wallet}.unlockWith(evmKey());
    post(2, QStringLiteral("solana_accounts"));
    EXPECT_EQ(result(2).toArray(), QJsonArray{solanaAddress});
}

TEST_F(WalletBridgeTest, TheBridgeRouteAsksWithItsOwnDialogsAndNotesAnApprovedHighRiskSignature)
{
    post(1, QStringLiteral("eth_requestAccounts"));
    QWidget* dialog = waitDialog(QStringLiteral("Connect Wallet"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")), QStringLiteral("Allow a.example to view your wallet address?"));
    click(dialog, QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(error(1), std::make_pair(4001, QStringLiteral("User rejected account access")));

    // Another method has its own window, so this prompt appears without moving the clock. Asking
    // the same method again further down needs the clock advanced first.
    post(2, QStringLiteral("wallet_requestPermissions"), QStringLiteral(R"([{"eth_accounts":{}}])"));
    dialog = waitDialog(QStringLiteral("Grant Permission"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")), QStringLiteral("Allow a.example to access your account?"));
    click(dialog, QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(error(2), std::make_pair(4001, QStringLiteral("User rejected permission request")));
    clock->advance(10000);
    post(3, QStringLiteral("wallet_requestPermissions"), QStringLiteral(R"([{"eth_accounts":{}}])"));
    click(waitDialog(QStringLiteral("Grant Permission")), QStringLiteral("dappDialogApprove"));
    EXPECT_EQ(result(3).toArray(), (QJsonArray{QJsonObject{{QStringLiteral("parentCapability"), QStringLiteral("eth_accounts")}}}));
    EXPECT_TRUE(await(DappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("eth_accounts"))));

    // An opaque payload rates high: approving it leaves a security note.
    WalletProviderTestAccess{*wallet}.setHdWallet(false);
    clock->advance(10000);
    // 600 hex digits make 300 bytes of 0xaa, which are not valid text. The sheet therefore has to
    // show the hex string itself, all 602 characters of it.
    const QString opaque = QStringLiteral("0x") + QString(600, u'a');
    post(4, QStringLiteral("personal_sign"), QStringLiteral(R"(["%1","%2"])").arg(opaque, evmAddress));
    // Signatures are approved on a sheet that is recognised by its object name, so `waitDialog`,
    // which looks for a title label, does not fit here.
    ASSERT_TRUE(spinUntil([&] { return topOverlay() && topOverlay()->content()->objectName() == QStringLiteral("signApprovalSheet"); }));
    EXPECT_EQ(text(topOverlay()->content(), QStringLiteral("dappMessage")), opaque);
    click(topOverlay()->content(), QStringLiteral("dappApprove"));
    // An Ethereum signature is 65 bytes: 130 hex digits plus the "0x" prefix make 132 characters.
    EXPECT_EQ(result(4).toString().size(), 132);
    const auto noted = [] {
        for (const AppNotificationModel& n : await(NotificationCenterService().loadEvents())) {
            if (n.title == QLatin1String("High-risk signature approved")) return n.body == QLatin1String("A high-risk personal_sign request was approved.");
        }
        return false;
    };
    // The note may be written after the reply has reached the page, so the stored events are
    // loaded again and again until it turns up or the wait runs out.
    EXPECT_TRUE(spinUntil(noted));
}

TEST_F(WalletBridgeTest, TheEthereumRouteUsesTheDispatchersChecksAndLimits)
{
    // A null `message` means that the expected text is the policy's own `ethSignRefusal`, so its
    // wording is kept in one place.
    struct Case {
        const char* method;
        const char* params;
        int code;
        const char* message;
    };
    // The methods all differ, so the loop can post them without moving the clock and none runs
    // into another's window. The site holds no grant yet, which is why the otherwise valid
    // requests end in 4100.
    const Case cases[] = {
        {"eth_coinbase", "[]", -32601, "Unsupported wallet method: eth_coinbase"},
        {"wallet_foo", "[]", -32601, "Unsupported wallet method: wallet_foo"},
        {"wallet_requestPermissions", "[{\"other\":{}}]", 4100, "Only eth_accounts permission is supported"},
        {"eth_sign", "[]", 4200, nullptr},
        {"personal_sign", "[\"hi\"]", 4100, "Unauthorized: call eth_requestAccounts first"},
        {"wallet_watchAsset", "[{\"type\":\"ERC20\",\"options\":{\"address\":\"0x0000000000000000000000000000000000000001\"}}]", 4100,
         "Unauthorized: call eth_requestAccounts first"},
        {"wallet_switchEthereumChain", "[{\"chainId\":\"0x1\"}]", 4100, "Unauthorized: call eth_requestAccounts first"},
    };
    int id = 1;
    for (const Case& c : cases) {
        post(id, QString::fromLatin1(c.method), QString::fromLatin1(c.params));
        const auto [code, message] = error(id);
        EXPECT_EQ(code, c.code) << c.method;
        EXPECT_EQ(message, c.message ? QString::fromLatin1(c.message) : DappRequestPolicy::ethSignRefusal) << c.method;
        ++id;
    }
    post(50, QStringLiteral("eth_chainId"));
    EXPECT_EQ(result(50).toString(), QStringLiteral("0x1"));
    post(51, QStringLiteral("eth_accounts"));
    EXPECT_EQ(result(51).toArray(), QJsonArray());
    // The page's prompts share one window per method with the Ethereum channel.
    post(52, QStringLiteral("personal_sign"), QStringLiteral(R"(["hi"])"));
    // The clock has not moved since the table's `personal_sign`, so this one falls into the same
    // window. That first call was refused without a prompt and still counts.
    EXPECT_EQ(error(52).first, -32005);

    // The EVM signature is the held key's, as for a wallet made from a private key.
    WalletProviderTestAccess{*wallet}.setHdWallet(false);
    await(DappSessionService().setPermission(true, QStringLiteral("https://a.example"), QStringLiteral("eth_accounts")));
    clock->advance(10000);
    const QString message = QString(300, u'm');
    post(53, QStringLiteral("personal_sign"), QStringLiteral(R"(["%1","%2"])").arg(message, evmAddress));
    ASSERT_TRUE(spinUntil([&] { return topOverlay() && topOverlay()->content()->objectName() == QStringLiteral("signApprovalSheet"); }));
    EXPECT_EQ(text(topOverlay()->content(), QStringLiteral("dappMessage")), message);
    click(topOverlay()->content(), QStringLiteral("dappApprove"));
    EXPECT_EQ(result(53).toString().size(), 132) << QJsonDocument(waitReply(53)).toJson().toStdString();
    // Once the grant exists, the state sent with the reply may show the EVM address. Both sides
    // are lowercased because the same address can be written with different letter case.
    EXPECT_EQ(waitReply(53).value(QStringLiteral("walletState")).toObject().value(QStringLiteral("address")).toString().toLower(),
              evmAddress.toLower());
}

TEST_F(WalletBridgeTest, WalletConnectOpensThePairingOnlyForAPairingLink)
{
    QList<std::pair<std::optional<QString>, bool>> opened;
    // The real pairing screen is replaced by a builder that records its arguments. It captures a
    // local list by reference, so it must not stay registered once the test is over; the last line
    // swaps in an empty one.
    ScreenRegistry::instance().walletConnectScreen.registerScreen([&opened](std::optional<QString> link, bool autoConnect) -> QWidget* {
        opened.append({link, autoConnect});
        return new QWidget;
    });
    // The blanks around the link are trimmed and the scheme is recognised in capitals too, but the
    // link is handed on with its letter case unchanged. A recognised link also sets `autoConnect`.
    post(1, QStringLiteral("walletconnect_open"), QStringLiteral(R"(["  WC:abc@2?relay-protocol=irn  "])"));
    EXPECT_EQ(result(1).toBool(), true);
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.at(0).first, std::optional<QString>(QStringLiteral("WC:abc@2?relay-protocol=irn")));
    EXPECT_TRUE(opened.at(0).second);
    // The browser has to be the visible screen again before the second request, so the pairing
    // screen is popped and the return awaited.
    host->navigator()->pop();
    ASSERT_TRUE(spinUntil([&] { return screen && screen->isVisible(); }));
    clock->advance(10000);
    // Anything but a pairing link still opens the screen, without a link and without connecting.
    // The answer `true` thus means that the screen was opened, not that the link was accepted.
    post(2, QStringLiteral("walletconnect_open"), QStringLiteral(R"(["javascript:void 0"])"));
    EXPECT_EQ(result(2).toBool(), true);
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.at(1).first, std::nullopt);
    EXPECT_FALSE(opened.at(1).second);
    ScreenRegistry::instance().walletConnectScreen.registerScreen({});
}

TEST(WalletBridgeReaders, PayloadsAreReadFromTheFirstParam)
{
    // The parse result is dereferenced unchecked, so the JSON given here must be valid.
    auto params = [](const char* json) { return DappJson::parse(QByteArray(json))->items; };
    EXPECT_EQ(WalletBridgeHandler::extractSolanaMessageBase64(params(R"([" aGk= "])")), QStringLiteral("aGk="));
    // An empty "message" does not end the search: the reader goes on to "data" and trims what it
    // finds. The transaction reader below does the same with "serializedTransaction" and
    // "transaction".
    EXPECT_EQ(WalletBridgeHandler::extractSolanaMessageBase64(params(R"([{"message":"","data":" eA== "}])")), QStringLiteral("eA=="));
    EXPECT_THROW(WalletBridgeHandler::extractSolanaMessageBase64(params(R"([5])")), BridgeRpcException);
    EXPECT_THROW(WalletBridgeHandler::extractSolanaMessageBase64(params(R"([])")), BridgeRpcException);
    EXPECT_EQ(WalletBridgeHandler::extractSolanaTransactionBase64(params(R"([{"serializedTransaction":"","transaction":"AQ=="}])")),
              QStringLiteral("AQ=="));
    EXPECT_EQ(WalletBridgeHandler::extractSolanaTransactionsBase64(params(R"([[" a ", "", 3, "b"]])")), (QStringList{"a", "b"}));
    // A value that is no list gives an empty batch and no exception here; the single-payload
    // readers throw instead.
    EXPECT_EQ(WalletBridgeHandler::extractSolanaTransactionsBase64(params(R"([{"transactions":"x"}])")), QStringList());
    // Bytes that are no text are shown as their hex, so two such messages never read alike.
    EXPECT_EQ(WalletBridgeHandler::extractMessagePreviewFromBase64(Base64Codec::encode(QByteArray("\xff\xfe ok"))),
              QStringLiteral("0xfffe206f6b\n\n") + QString::fromLatin1(untrusted_text::kHexNotTextReason));
    // Both inputs contain a byte that is invalid as UTF-8. Decoded leniently, both could turn into
    // the same replacement character, and two different messages would look alike to the user.
    EXPECT_NE(WalletBridgeHandler::extractMessagePreviewFromBase64(Base64Codec::encode(QByteArray::fromHex("ff00"))),
              WalletBridgeHandler::extractMessagePreviewFromBase64(Base64Codec::encode(QByteArray::fromHex("fe00"))));
    EXPECT_EQ(WalletBridgeHandler::extractMessagePreviewFromBase64(Base64Codec::encode(QByteArray("Sign in\nnonce 7"))),
              QStringLiteral("Sign in\nnonce 7"));
}

// Exercises the store without a browser or a wallet, so the platform fixture is enough.
class SolanaDappSessionStoreTest : public PlatformTest {};

TEST_F(SolanaDappSessionStoreTest, GrantsAreKeptPerOriginAndRevokedPerPermissionOrHost)
{
    const SolanaDappSessionService store;
    await(store.setPermission(true, QStringLiteral(" A.Example "), QStringLiteral(" Solana_Connect ")));
    EXPECT_TRUE(await(store.hasPermission(QStringLiteral("https://a.example"), QStringLiteral("solana_connect"))));
    EXPECT_FALSE(await(store.hasPermission(QStringLiteral("http://a.example"), QStringLiteral("solana_connect"))));
    EXPECT_FALSE(await(store.hasPermission(QString(), QStringLiteral("solana_connect"))));
    // Storing `false` records no permission: the allowed set loaded below holds `solana_connect`
    // alone for this origin.
    await(store.setPermission(false, QStringLiteral("https://a.example"), QStringLiteral("sign_message")));
    await(store.setPermission(true, QStringLiteral("http://a.example"), QStringLiteral("sign_message")));
    await(store.setPermission(true, QStringLiteral("https://b.example"), QStringLiteral("sign_message")));
    QMap<QString, QSet<QString>> allowed = await(store.loadAllowedPermissionsByHost());
    EXPECT_EQ(allowed.value(QStringLiteral("https://a.example")), QSet<QString>{QStringLiteral("solana_connect")});
    // The three are a.example under https, a.example under http, and b.example under https.
    EXPECT_EQ(allowed.size(), 3);

    // This was the origin's one permission, so the whole entry has to leave the stored JSON and
    // not stay behind as an empty one. The raw preference is read because the loading call might
    // hide such a remainder.
    await(store.revokePermission(QStringLiteral("https://b.example"), QStringLiteral("sign_message")));
    const QJsonObject stored = QJsonDocument::fromJson(PreferencesStore::instance().getString(SolanaDappSessionService::kPermissionsKey)->toUtf8()).object();
    EXPECT_FALSE(stored.contains(QStringLiteral("https://b.example")));
    // Here a bare host covers both schemes, unlike in `setPermission`, where it means https. The
    // http and https entries of a.example both go, and b.example is already gone, so nothing is
    // left.
    await(store.revokeHost(QStringLiteral("a.example")));
    EXPECT_TRUE(await(store.loadAllowedPermissionsByHost()).isEmpty());

    // Two changes started together both land.
    auto first = store.setPermission(true, QStringLiteral("c.example"), QStringLiteral("solana_connect"));
    auto second = store.setPermission(true, QStringLiteral("c.example"), QStringLiteral("sign_transaction"));
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(await(store.loadAllowedPermissionsByHost()).value(QStringLiteral("https://c.example")).size(), 2);
}

TEST_F(SolanaDappSessionStoreTest, AnUnreadableEntryReadsEmptyAndIsKeptAsideBeforeTheNextChange)
{
    auto& prefs = PreferencesStore::instance();
    // Written behind the store's back to stand for a damaged entry. Reading it must grant nothing
    // and must not fail.
    prefs.setString(SolanaDappSessionService::kPermissionsKey, QStringLiteral("{not json"));
    const SolanaDappSessionService store;
    EXPECT_FALSE(await(store.hasPermission(QStringLiteral("a.example"), QStringLiteral("solana_connect"))));
    EXPECT_TRUE(await(store.loadAllowedPermissionsByHost()).isEmpty());
    await(store.setPermission(true, QStringLiteral("a.example"), QStringLiteral("solana_connect")));
    // The first change would overwrite the damaged text, so the store copies it unchanged to a
    // second key beforehand. `clearAll` has to remove that copy as well as the live entry.
    EXPECT_EQ(prefs.getString(SolanaDappSessionService::kPermissionsKey + QStringLiteral(".unreadable")), QStringLiteral("{not json"));
    EXPECT_TRUE(await(store.hasPermission(QStringLiteral("a.example"), QStringLiteral("solana_connect"))));
    await(store.clearAll());
    EXPECT_FALSE(prefs.getString(SolanaDappSessionService::kPermissionsKey).has_value());
    EXPECT_FALSE(prefs.getString(SolanaDappSessionService::kPermissionsKey + QStringLiteral(".unreadable")).has_value());
}

} // namespace
} // namespace corvane::test
