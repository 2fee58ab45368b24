// The browser's Ethereum requests against the local node: sends, signing, token watching and
// network requests through the sheets over a stand-in page, and a real page using ethers in
// the web engine that finds the wallet, signs and sends through the same sheets.
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "core/crypto/ed25519.h"
#include "core/dapp_session_service.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/rlp.h"
#include "core/multichain/base58_codec.h"
#include "core/solana/solana_dapp_session_service.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "core/solana/solana_wallet_service.h"
#include "core/evm/evm_message_signer.h"
#include "core/evm/json_rpc_quantity.h"
#include "core/hd_wallet.h"
#include "core/vault_service.h"
#include "core/typed_data_signer.h"
#include "features/browser/browser_screen.h"
#include "features/browser/eth_request_dispatcher.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "screens/screen_registry.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"
#include "utils/dapp_origin.h"
#include "utils/untrusted_text.h"

#include "support/await.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_web_view.h"
#include "support/local_http_server.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/ui_test.h"
#include "support/wallet_provider_prices_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QLabel>
#include <QTest>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The phrase the node derives its unlocked accounts from (--wallet.deterministic).
const QString kNodePhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");

class DappRequestsNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The stores, the clock, the poll step and the chain registry are process-wide, so they
        // are replaced before the wallet is built and put back in TearDown.
        PreferencesStore::install(std::make_shared<MemoryPreferencesStore>());
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
        Clock::install(clock);
        ClockTimer::setPollStepForTests(2ms);
        ChainRegistry::resetInstanceForTests();
        WalletUiColors::resetForTests();
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
        WalletProviderOptions options;
        // The refresh that follows a broadcast is cut to 1 ms so that the tests do not sit through
        // the normal delay.
        options.postBroadcastRefreshDelay = [](qint64) { return 1ms; };
        wallet = std::make_unique<WalletProvider>(options);
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node->url();
        chain.supportsEip1559 = true;
        await(wallet->addOrUpdateCustomNetwork(chain));
        // The wallet switches to the model it returns for this id rather than to the local
        // variable, so the tests run on the entry it really saved.
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        // Account 0 of the node's own phrase gives the wallet a key whose address the node has
        // already funded. The comparison with eth_accounts below stops the test early if the two
        // derivations ever disagree.
        key = std::make_unique<EvmPrivateKey>(await(HDWallet::deriveAccountAsync(kNodePhrase, 0)));
        // Unlocking supplies only the EVM key. The phrase goes into the vault too, so that code
        // reading the mnemonic from there finds the one this key was derived from.
        await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kNodePhrase.toUtf8()))));
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(*key);
        accounts = await(service->rawRequest(QStringLiteral("eth_accounts"))).toArray();
        ASSERT_EQ(accounts.at(0).toString().toLower(), key->address().toLower());

        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 900);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
    }
    void TearDown() override
    {
        // The host goes first because its screens use the wallet, and the short spin lets work
        // they left behind finish before the stores and the clock are replaced.
        host.reset();
        spinFor(20ms);
        // The wallet is null when SetUp returned early, for example on a skip.
        if (wallet) keepUntilExit(wallet);
        FakeWebView::removeFactory();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        ClockTimer::setPollStepForTests(0ms);
        Clock::reset();
        WalletUiColors::resetForTests();
        LocalEvmNodeTest::TearDown();
    }

    /// The browser on `start` over a stand-in page, its site granted access.
    void openFakePage(const QString& start = QStringLiteral("https://dapp.example/"))
    {
        // The factory has to be in place before the screen is built, since the screen creates its
        // web view through it; last() then finds the view that was made.
        FakeWebView::installFactory();
        host->navigator()->push(new Route([this, start] {
            auto* made = new BrowserScreen(start, std::nullopt, 1, wallet.get());
            screen = made;
            return made;
        }, QStringLiteral("browser")));
        ASSERT_TRUE(spinUntil([&] { return screen && screen->isVisible(); }));
        page = FakeWebView::last();
        // The document id given here must equal the one post() sends, because a message is tied to
        // the document it came from.
        page->commitDocument(QUrl(start), QStringLiteral("d1"));
        // Access is granted directly in the session store, so requests lead straight to their own
        // sheet and not to a connection prompt.
        await(DappSessionService().setPermission(true, dappOrigin(QUrl(start)), QStringLiteral("eth_accounts")));
    }
    void post(int id, const QString& method, const QString& params)
    {
        // params is raw JSON text. The two-string arg() fills both remaining places in one pass,
        // so a percent marker inside params would not be replaced by mistake.
        page->post(browser::kEthereumChannel, QStringLiteral(R"({"id":%1,"method":"%2","params":%3})").arg(id).arg(method, params),
                   QStringLiteral("d1"));
    }
    std::optional<QJsonArray> answerTo(double id) const
    {
        // The wallet answers by calling this page function with the request id, the result and the
        // error. The returned array therefore holds the result at index 0 and the error at index
        // 1.
        for (const auto& call : page->callsOf(QStringLiteral("__flutterEthResolve"))) {
            if (call.arguments.at(0).toDouble() == id) return QJsonArray{call.arguments.at(1), call.arguments.at(2)};
        }
        return std::nullopt;
    }
    QJsonArray waitAnswer(double id)
    {
        // The function returns a value, so it cannot use a fatal assertion. On a timeout the
        // caller gets an empty array, whose elements read as undefined, and its own checks fail
        // without a crash.
        EXPECT_TRUE(spinUntil([&] { return answerTo(id).has_value(); }, 20000ms)) << "no answer to " << id;
        return answerTo(id).value_or(QJsonArray{});
    }
    Overlay* topOverlay() const
    {
        // The last overlay is the one on top, the only one a user could answer.
        const auto overlays = host->overlays();
        return overlays.empty() ? nullptr : overlays.back();
    }
    QWidget* waitSheet(const QString& name)
    {
        // On a timeout this still returns whatever is on top, or null when nothing is open; text()
        // and click() both accept null.
        EXPECT_TRUE(spinUntil([&] { return topOverlay() && topOverlay()->content()->objectName() == name; }, 20000ms))
            << "no " << name.toStdString();
        return topOverlay() ? topOverlay()->content() : nullptr;
    }
    static QString text(QWidget* sheet, const QString& name)
    {
        // A missing label gives the same empty string as an empty one, so a test that must tell
        // them apart has to look for the widget itself.
        auto* label = sheet ? sheet->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }
    static void click(QWidget* sheet, const QString& button)
    {
        auto* target = sheet ? sheet->findChild<QAbstractButton*>(button) : nullptr;
        // The assertion leaves only this helper. The calling test goes on and usually fails next
        // while waiting for an answer.
        ASSERT_TRUE(target) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    BigInt balanceOf(const QString& address) { return await(service->getBalance(address)); }
    // The pending nonce also counts a transaction still waiting for its block, so an unchanged
    // value means that nothing was broadcast for the address.
    BigInt nonceOf(const QString& address) { return await(service->getPendingNonce(address)); }
    // Account 3 is not the wallet's account 0 and pays no gas in these tests, so its balance grows
    // by exactly the value sent to it.
    QString recipient() const { return accounts.at(3).toString(); }

    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<EvmPrivateKey> key;
    QJsonArray accounts;
    std::unique_ptr<OverlayHost> host;
    // The browser screen belongs to the navigator and the view to the screen. These guarded
    // pointers become null when the widgets are destroyed and do not dangle.
    QPointer<BrowserScreen> screen;
    QPointer<FakeWebView> page;
    QStringList notices;
};

TEST_F(DappRequestsNodeTest, ASendShowsTheExactValueAndMovesExactlyThatMuch)
{
    openFakePage();
    // With a price of 3000 the send of 0.01 ETH must show as 30.00. Choosing EUR shows that the
    // sheet uses the wallet's currency and not a fixed dollar sign.
    WalletProviderPricesTestAccess{*wallet}.setNativePrice(3000, 0);
    WalletProviderPricesTestAccess{*wallet}.setFiatCurrency(QStringLiteral("EUR"));
    const BigInt before = balanceOf(recipient());
    // The value 0x2386f26fc10000 is 10^16 wei, which is 0.01 ETH, and chain id 0x539 is 1337, the
    // chain the wallet is on.
    post(1, QStringLiteral("eth_sendTransaction"),
         QStringLiteral(R"([{"from":"%1","to":"%2","value":"0x2386f26fc10000","chainId":"0x539"}])").arg(key->address().toLower(), recipient()));
    QWidget* sheet = waitSheet(QStringLiteral("sendTxApprovalSheet"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappValue")), QStringLiteral("0.01 ETH  (~€30.00)"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappRecipient")).toLower(), recipient().toLower());
    // The fee is shown as the most it can cost, in coin and in the wallet's currency.
    const QString fee = text(sheet, QStringLiteral("dappFee"));
    EXPECT_TRUE(fee.startsWith(QStringLiteral("Up to ")) && fee.contains(QStringLiteral(" ETH  (~€"))) << fee.toStdString();
    EXPECT_EQ(text(sheet, QStringLiteral("dappSimulationSuccessText")), QStringLiteral("\u2713 Transaction simulated successfully"));
    // A transfer of 0.01 ETH must not raise the large-value notice; the signing test below expects
    // it for a little over 1 ETH.
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("dappLargeValue")), nullptr);
    click(sheet, QStringLiteral("dappApprove"));
    const QJsonArray answer = waitAnswer(1);
    const QString hash = answer.at(0).toString();
    ASSERT_TRUE(hash.startsWith(QStringLiteral("0x"))) << QJsonDocument(answer).toJson().toStdString();
    const auto receipt = await(service->getTransactionReceipt(hash));
    ASSERT_TRUE(receipt);
    // The difference is compared because the recipient is one of the node's own accounts and
    // already holds funds.
    EXPECT_EQ(balanceOf(recipient()) - before, pow10(16));
}

/// The fee fields of a signed type-2 transaction: tip, cap and gas limit.
struct SignedFees {
    BigInt priority;
    BigInt cap;
    BigInt gas;
};
// Expects the raw text to start with 0x02. It drops the 0x, takes the first byte as the
// transaction type and decodes the rest as one RLP list.
SignedFees signedFeesOf(const QString& raw)
{
    const QByteArray bytes = QByteArray::fromHex(raw.mid(2).toLatin1());
    EXPECT_EQ(bytes.left(1), QByteArray("\x02", 1));
    const RlpItem fields = Rlp::decode(bytes.mid(1));
    // A type-2 list starts with chain id and nonce, so the tip, the cap and the gas limit are at
    // indices 2, 3 and 4.
    return {fields.items().at(2).toUint(), fields.items().at(3).toUint(), fields.items().at(4).toUint()};
}

TEST_F(DappRequestsNodeTest, ASitesFeeCapsAreShownAsTheMostItCostsAndSignedExactlyAsShown)
{
    openFakePage();
    WalletProviderPricesTestAccess{*wallet}.setNativePrice(3000, 0);
    // 2,000,000 gas at 5 * 10^15 wei each: up to 10,000 ETH, far above what the node asks.
    post(1, QStringLiteral("eth_signTransaction"),
         QStringLiteral(R"([{"to":"%1","value":"0x1","gas":"0x1e8480","maxFeePerGas":"0x11c37937e08000","maxPriorityFeePerGas":"0x3b9aca00"}])")
             .arg(recipient()));
    QWidget* sheet = waitSheet(QStringLiteral("sendTxApprovalSheet"));
    // The sheet multiplies the gas limit by the cap, not by the network's price: 2 * 10^6 times 5
    // * 10^15 is 10^22 wei, or 10,000 ETH at 10^18 wei each.
    const QString shown = text(sheet, QStringLiteral("dappFee"));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Up to 10000.000000 ETH  (~"))) << shown.toStdString();
    EXPECT_TRUE(text(sheet, QStringLiteral("dappFeeWarningText")).contains(QStringLiteral("times the network's current fee")));
    click(sheet, QStringLiteral("dappApprove"));
    QString raw = waitAnswer(1).at(0).toString();
    ASSERT_TRUE(raw.startsWith(QStringLiteral("0x02"))) << raw.toStdString();
    SignedFees fees = signedFeesOf(raw);
    // The high cap draws a warning but is not lowered. The signed bytes must carry the site's own
    // numbers, or the sheet would have shown a different transaction.
    EXPECT_EQ(fees.cap, BigInt(5) * pow10(15));
    EXPECT_EQ(fees.priority, BigInt(1000000000));
    EXPECT_EQ(fees.gas, BigInt(2000000));

    // Without fee fields the wallet prices it once, before the sheet; that is what is signed.
    clock->advance(10000);
    post(2, QStringLiteral("eth_signTransaction"), QStringLiteral(R"([{"to":"%1","value":"0x1"}])").arg(recipient()));
    sheet = waitSheet(QStringLiteral("sendTxApprovalSheet"));
    const QString own = text(sheet, QStringLiteral("dappFee"));
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("dappFeeWarning")), nullptr);
    click(sheet, QStringLiteral("dappApprove"));
    raw = waitAnswer(2).at(0).toString();
    ASSERT_TRUE(raw.startsWith(QStringLiteral("0x02"))) << raw.toStdString();
    fees = signedFeesOf(raw);
    // Gas and cap are read back from the signed bytes and multiplied again. If the wallet fetched
    // prices a second time after approval, this product could differ from the amount the user saw.
    EXPECT_TRUE(own.startsWith(QStringLiteral("Up to ") + EthRequestDispatcher::formatMaxFee(fees.gas * fees.cap) + QStringLiteral(" ETH")))
        << own.toStdString();
}

TEST_F(DappRequestsNodeTest, SigningOnlySignsAndAChainSwitchWhileTheSheetIsOpenSignsNothing)
{
    openFakePage();
    const BigInt nonce = nonceOf(key->address());
    // The value is a bare JSON number, 10^18 + 1, far above 2^53, so reading it as a double would
    // lose the final 1. In the signed bytes it appears as 88, the RLP prefix for eight bytes,
    // followed by 0de0b6b3a7640001.
    post(1, QStringLiteral("eth_signTransaction"), QStringLiteral(R"([{"to":"%1","value":1000000000000000001,"gas":"0x5208"}])").arg(recipient()));
    QWidget* sheet = waitSheet(QStringLiteral("sendTxApprovalSheet"));
    EXPECT_EQ(text(sheet, QStringLiteral("dappValue")), QStringLiteral("1.000000000000000001 ETH"));
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("dappLargeValue")));
    click(sheet, QStringLiteral("dappApprove"));
    const QString raw = waitAnswer(1).at(0).toString();
    ASSERT_TRUE(raw.startsWith(QStringLiteral("0x"))) << raw.toStdString();
    // 10^18 + 1 wei, digit for digit, in the signed bytes.
    EXPECT_TRUE(raw.contains(QStringLiteral("880de0b6b3a7640001"))) << raw.toStdString();
    // The request was eth_signTransaction, so the wallet hands back the raw bytes and the
    // account's nonce on the node must stay where it was.
    EXPECT_EQ(nonceOf(key->address()), nonce);

    // The copy differs in id and name only and still points at the same node. A transaction sent
    // by mistake would therefore reach that node and show up in the nonce check at the end.
    ChainModel other = wallet->currentChain();
    other.chainId = 31337;
    other.name = QStringLiteral("Other local");
    await(wallet->addOrUpdateCustomNetwork(other));
    post(2, QStringLiteral("eth_sendTransaction"), QStringLiteral(R"([{"to":"%1","value":"0x1"}])").arg(recipient()));
    sheet = waitSheet(QStringLiteral("sendTxApprovalSheet"));
    // The switch happens between showing the sheet and approving it, so the approval belongs to a
    // chain the wallet has already left.
    await(wallet->switchChainModel(wallet->chainModelForChainId(31337)));
    click(sheet, QStringLiteral("dappApprove"));
    const QJsonObject error = waitAnswer(2).at(1).toObject();
    // 4901 is the EIP-1193 code for a provider not connected to the requested chain. It has to
    // arrive even though the user pressed approve.
    EXPECT_EQ(error.value(QStringLiteral("code")).toInt(), 4901);
    EXPECT_EQ(nonceOf(key->address()), nonce);
}

TEST_F(DappRequestsNodeTest, DappGasAndNonceWarningsAskBeforeTheSheet)
{
    openFakePage();
    // A plain transfer costs 21000 gas, so 20999 is the largest limit that can never succeed. It
    // is given as a decimal string, which the wallet must read as well as hex.
    post(1, QStringLiteral("eth_sendTransaction"), QStringLiteral(R"([{"to":"%1","gas":"20999"}])").arg(recipient()));
    QWidget* dialog = waitSheet(QStringLiteral("dappActionConfirmationDialog"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogTitle")), QStringLiteral("Unusual gas limit"));
    click(dialog, QStringLiteral("dappDialogCancel"));
    // Cancelling the warning ends the request at once: the page gets its error and the approval
    // sheet is never reached.
    EXPECT_EQ(waitAnswer(1).at(1).toObject().value(QStringLiteral("message")).toString(), QStringLiteral("User rejected transaction"));

    // Nonce 0 after one send is a used nonce.
    await(service->rawRequest(QStringLiteral("eth_sendTransaction"),
                              {QJsonObject{{"from", accounts.at(0)}, {"to", recipient()}, {"value", "0x1"}}}));
    post(2, QStringLiteral("eth_signTransaction"), QStringLiteral(R"([{"to":"%1","nonce":"0x0"}])").arg(recipient()));
    dialog = waitSheet(QStringLiteral("dappActionConfirmationDialog"));
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogTitle")), QStringLiteral("Used nonce supplied by dApp"));
    EXPECT_TRUE(text(dialog, QStringLiteral("dappDialogMessage")).startsWith(QStringLiteral("This transaction uses nonce 0 which is already used")));
    click(dialog, QStringLiteral("dappDialogApprove"));
    // Accepting the warning does not approve the transaction. The normal sheet still follows, and
    // rejecting it there gives 4001, the EIP-1193 code for a user's refusal.
    QWidget* sheet = waitSheet(QStringLiteral("sendTxApprovalSheet"));
    click(sheet, QStringLiteral("dappReject"));
    EXPECT_EQ(waitAnswer(2).at(1).toObject().value(QStringLiteral("code")).toInt(), 4001);
}

TEST_F(DappRequestsNodeTest, WatchAssetReadsTheContractAndNetworkRequestsReachTheNode)
{
    openFakePage();
    QFile file((corvane::test::testDataDir() + QStringLiteral("/minimal_erc20.hex")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The contract's bytecode is read as text and trimmed, because a trailing line break would not
    // be valid hex in the data field.
    const QJsonObject deploy{{"from", accounts.at(0)}, {"data", QString::fromLatin1(file.readAll()).trimmed()}, {"gas", "0x100000"}};
    const QString hash = await(service->rawRequest(QStringLiteral("eth_sendTransaction"), {deploy})).toString();
    const auto receipt = await(service->getTransactionReceipt(hash));
    ASSERT_TRUE(receipt && receipt->contractAddress);
    const QString token = *receipt->contractAddress;

    // The site claims symbol foo and 6 decimals, while the contract reports TST and 18. The dialog
    // must show both, and the contract's values are the ones that count.
    post(1, QStringLiteral("wallet_watchAsset"),
         QStringLiteral(R"([{"type":"erc20","options":{"address":"%1","symbol":"foo","decimals":6}}])").arg(token));
    QWidget* dialog = waitSheet(QStringLiteral("dappActionConfirmationDialog"));
    const QString message = text(dialog, QStringLiteral("dappDialogMessage"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Allow dapp.example to add token?\n\nAddress: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("\nOn-chain: TST (decimals 18)\nRequested: FOO (decimals 6)\n\nNote: on-chain metadata will be used.")))
        << message.toStdString();
    click(dialog, QStringLiteral("dappDialogApprove"));
    EXPECT_EQ(waitAnswer(1).at(0), QJsonValue(true));
    // The page may get its answer before the token list has changed, so the list is polled.
    // Matching on TST also shows that the site's symbol was not stored.
    EXPECT_TRUE(spinUntil([&] {
        for (const TokenModel& t : wallet->tokens()) {
            if (t.address.compare(token, Qt::CaseInsensitive) == 0 && t.symbol == QLatin1String("TST")) return true;
        }
        return false;
    }, 20000ms));

    clock->advance(10000);
    // This address is an ordinary account without code, so there is no contract to read and the
    // request fails without a dialog to answer.
    post(2, QStringLiteral("wallet_watchAsset"), QStringLiteral(R"([{"type":"ERC20","options":{"address":"%1"}}])").arg(recipient()));
    EXPECT_EQ(waitAnswer(2).at(1).toObject().value(QStringLiteral("message")).toString(), QStringLiteral("No contract deployed at address"));

    post(3, QStringLiteral("eth_blockNumber"), QStringLiteral("[]"));
    EXPECT_TRUE(waitAnswer(3).at(0).toString().startsWith(QStringLiteral("0x")));
    post(4, QStringLiteral("eth_getBalance"), QStringLiteral(R"(["%1","latest"])").arg(recipient()));
    // The quantity the page receives is parsed and compared with a direct read from the node,
    // which shows that the request was passed through unchanged.
    EXPECT_EQ(evm::parseHexBigInt(waitAnswer(4).at(0)), balanceOf(recipient()));

    // The node's own chain is already known: the switch question, and its addresses unused.
    post(5, QStringLiteral("wallet_addEthereumChain"),
         QStringLiteral(R"([{"chainId":"0x539","chainName":"Other","nativeCurrency":{"symbol":"ETH"},"rpcUrls":["https://elsewhere.example"]}])"));
    dialog = waitSheet(QStringLiteral("dappActionConfirmationDialog"));
    // The question uses the wallet's saved name, Local node, and not the name Other that the site
    // supplied.
    EXPECT_EQ(text(dialog, QStringLiteral("dappDialogMessage")),
              QStringLiteral("This network is already added. Allow this dApp to switch to Local node?"));
    click(dialog, QStringLiteral("dappDialogApprove"));
    // A null result is how wallet_addEthereumChain reports success.
    EXPECT_TRUE(waitAnswer(5).at(0).isNull());
    // A new chain whose address answers another id is refused after the question.
    clock->advance(10000);
    post(6, QStringLiteral("wallet_addEthereumChain"),
         QStringLiteral(R"([{"chainId":"0x2a","chainName":"Stand-in","nativeCurrency":{"symbol":"sti"},"rpcUrls":["%1"]}])").arg(node->url()));
    dialog = waitSheet(QStringLiteral("dappActionConfirmationDialog"));
    EXPECT_TRUE(text(dialog, QStringLiteral("dappDialogMessage"))
                    .startsWith(QStringLiteral("Allow this dApp to add and switch to Stand-in (42)?\n\nRPC: 127.0.0.1:")));
    click(dialog, QStringLiteral("dappDialogApprove"));
    // The site asks for id 0x2a, which is 42, but the address it gives is the local node, which
    // answers 1337. The mismatch is reported as -32602, the JSON-RPC code for invalid parameters,
    // and the wallet stays on its chain.
    EXPECT_EQ(waitAnswer(6).at(1).toObject().value(QStringLiteral("code")).toInt(), -32602);
    EXPECT_EQ(wallet->currentChain().chainId, LocalEvmNode::chainId);
}

TEST_F(DappRequestsNodeTest, AddingAChainOfAnotherIdSavesItAndSwitchesToIt)
{
    // A stand-in node of chain 31337 in front of the local node: it answers its own id and
    // passes every other call on.
    LocalHttpServer standIn;
    const LocalHttpServer::Handler upstream = LocalHttpServer::forwardTo(QUrl(node->url()));
    // The handler copies the forwarding function into its capture. It intercepts one method only,
    // so the remaining calls the wallet makes to the new chain still get real answers from the
    // local node.
    standIn.route("POST", QStringLiteral("/*"), [upstream](const RecordedRequest& request) {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        // 0x7a69 is 31337. The reply repeats the id of the call, since a JSON-RPC client pairs
        // answers with requests by it.
        if (call.value(QStringLiteral("method")).toString() == QLatin1String("eth_chainId"))
            return ScriptedResponse::json(QStringLiteral(R"({"jsonrpc":"2.0","id":%1,"result":"0x7a69"})")
                                              .arg(call.value(QStringLiteral("id")).toInt())
                                              .toUtf8());
        return upstream(request);
    });
    openFakePage();
    const QString url = standIn.url(QStringLiteral("/rpc")).toString();
    // The chain id is sent in decimal here, where the test above used hex, and the symbol in lower
    // case; the saved network must have id 31337 and symbol STI.
    post(1, QStringLiteral("wallet_addEthereumChain"),
         QStringLiteral(R"([{"chainId":"31337","chainName":"Stand-in","nativeCurrency":{"symbol":"sti"},"rpcUrls":["%1"],"blockExplorerUrls":["https://scan.example"]}])")
             .arg(url));
    click(waitSheet(QStringLiteral("dappActionConfirmationDialog")), QStringLiteral("dappDialogApprove"));
    const QJsonArray answer = waitAnswer(1);
    EXPECT_TRUE(answer.at(0).isNull()) << QJsonDocument(answer).toJson().toStdString();
    EXPECT_EQ(wallet->currentChain().chainId, 31337);
    EXPECT_EQ(wallet->currentChain().symbol, QStringLiteral("STI"));
    // The single address given by the site becomes the main one, and the list of further addresses
    // must stay empty and not repeat it.
    EXPECT_EQ(wallet->currentChain().rpcUrl, url);
    EXPECT_TRUE(wallet->currentChain().rpcUrls.isEmpty());
    EXPECT_TRUE(wallet->currentChain().isCustom);
}

// The typed data both sides sign: a permit whose value and deadline are above 2^53.
const char* kPermitDomain = R"({"name":"Permit Token","version":"1","chainId":1337,"verifyingContract":"0x5FbDB2315678afecb367f032d93F642f64180aa3"})";
// The text is used twice: the page takes it as a script object, and the test cuts the field list
// out of it by dropping the first 10 characters, {"Permit":, and the closing brace. A space or
// another type placed in front would break that cut.
const char* kPermitTypes =
    R"({"Permit":[{"name":"owner","type":"address"},{"name":"spender","type":"address"},{"name":"value","type":"uint256"},{"name":"nonce","type":"uint256"},{"name":"deadline","type":"uint256"}]})";

// Builds a page that talks to the wallet through ethers. Each entry of window.steps starts one
// action, and record() files its outcome in window.out under the action's name, as ok with the
// value or as err with the code and message. The test starts steps with step() and polls the
// results with outcome(), so the page never needs to call back.
QByteArray dappPage()
{
    // The listener is added before the request event goes out, because providers announce
    // themselves in reply to it and an earlier announcement would be missed. Large amounts are
    // written as BigInt, such as 2n ** 60n + 1n, since a plain script number would already have
    // rounded them before the wallet saw them.
    return QByteArray(R"(<!doctype html><html><head><title>Ethers dApp</title><script src="/ethers.umd.min.js"></script></head><body><script>
window.out = {};
window.found = null;
window.addEventListener('eip6963:announceProvider', (e) => { if (e.detail.info.name === 'Corvane') window.found = e.detail.provider; });
window.dispatchEvent(new Event('eip6963:requestProvider'));
const DOMAIN = )") + kPermitDomain + R"(;
const TYPES = )" + kPermitTypes + R"(;
function record(name, promise) {
  promise.then((v) => { window.out[name] = { ok: v }; },
               (e) => { window.out[name] = { err: { code: e.code === undefined ? null : e.code,
                                                    inner: (e.error && e.error.code) || (e.info && e.info.error && e.info.error.code) || null,
                                                    message: String(e.message) } }; });
}
window.steps = {
  connect: () => record('connect', (async () => {
    window.provider = new ethers.BrowserProvider(window.found);
    window.signer = await window.provider.getSigner();
    return await window.signer.getAddress();
  })()),
  sign: () => record('sign', (async () => {
    const sig = await window.signer.signMessage('hello corvane');
    return { sig: sig, recovered: ethers.verifyMessage('hello corvane', sig) };
  })()),
  typed: (owner, spender) => record('typed', (async () => {
    const value = { owner: owner, spender: spender, value: 2n ** 60n + 1n, nonce: 0n, deadline: 9007199254740993n };
    const sig = await window.signer.signTypedData(DOMAIN, TYPES, value);
    return { sig: sig, recovered: ethers.verifyTypedData(DOMAIN, TYPES, value, sig) };
  })()),
  send: (to) => record('send', (async () => {
    const tx = await window.signer.sendTransaction({ to: to, value: 10n ** 16n });
    const receipt = await tx.wait();
    return { hash: tx.hash, status: receipt.status };
  })()),
  chain: () => record('chain', window.found.request({ method: 'eth_chainId' })),
  reject: (to) => record('reject', window.found.request({ method: 'eth_signTransaction', params: [{ to: to, value: '0x1' }] })),
  ethSign: (from) => record('ethSign', window.found.request({ method: 'eth_sign', params: [from, '0x' + '11'.repeat(32)] })),
  typedOn: (chainId, owner, spender) => record('typedOn', (async () => {
    const value = { owner: owner, spender: spender, value: 1n, nonce: 0n, deadline: 1n };
    return await window.signer.signTypedData(Object.assign({}, DOMAIN, { chainId: chainId }), TYPES, value);
  })()),
  message: (name, hex) => record(name, window.signer.signMessage(ethers.getBytes(hex))),
};
</script></body></html>)";
}

class EthersPageNodeTest : public DappRequestsNodeTest {
protected:
    void SetUp() override
    {
        DappRequestsNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The library is served from the local install, so the page needs no outside network. The
        // assertion stops the test here if it is not installed, instead of letting the page wait
        // for a script that never loads.
        QFile ethers((corvane::test::testDataDir() + QStringLiteral("/../node_modules/ethers/dist/ethers.umd.min.js")));
        ASSERT_TRUE(ethers.open(QIODevice::ReadOnly)) << "ethers is installed by scripts/install-deps.sh";
        ScriptedResponse script;
        script.body = ethers.readAll();
        script.headers = {{"Content-Type", "application/javascript"}};
        server.route("GET", QStringLiteral("/ethers.umd.min.js"), script);
        ScriptedResponse html;
        html.body = dappPage();
        html.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        server.route("GET", QStringLiteral("/"), html);
        // Web engines ask for this icon unprompted, so the request gets a definite answer of 404.
        ScriptedResponse none;
        none.status = 404;
        server.route("GET", QStringLiteral("/favicon.ico"), none);
        // openScreen() builds the browser through this registry entry. Registering a builder here
        // passes in the fixture's wallet and keeps the pointer that evaluate() and step() need.
        ScreenRegistry::instance().browserScreen.registerScreen([this](QString url, std::optional<QString> account, qint64 chainId) -> QWidget* {
            auto* made = new BrowserScreen(std::move(url), std::move(account), chainId, wallet.get());
            screen = made;
            return made;
        });
    }
    /// Opens the browser screen at `page` on the local chain and waits until its view shows and
    /// `ready` (a script) holds on the page.
    [[nodiscard]] bool openPage(const QString& page, const QString& ready)
    {
        openScreen(ScreenRegistry::instance().browserScreen, QPointer<Navigator>(host->navigator()), QPointer<QWidget>(),
                   page, std::optional<QString>(), qint64(LocalEvmNode::chainId));
        // The second wait depends on the first: ready runs inside the page and can only be
        // evaluated once the screen has a web view.
        return spinUntil([&] { return screen && screen->isVisible() && screen->webView(); }, 20000ms) &&
               spinUntil([&] { return evaluate(ready).toBool(); }, 60000ms);
    }
    void TearDown() override
    {
        // The registered builder captures this fixture, so it has to be removed before the fixture
        // goes away.
        ScreenRegistry::resetForTesting();
        DappRequestsNodeTest::TearDown();
    }
    QJsonValue evaluate(const QString& source) { return await(screen->webView()->evaluate(source)); }
    // Only starts the step. The page's promise often cannot settle until a sheet is answered, so
    // waiting for it here would block the test before it could click.
    void step(const QString& call) { await(screen->webView()->runScript(QStringLiteral("window.steps.") + call)); }
    // Polls until the page has recorded something under this name. A step run twice with one name
    // on one document would return the earlier result at once, so repeated steps need names of
    // their own.
    QJsonObject outcome(const QString& name)
    {
        QJsonObject found;
        EXPECT_TRUE(spinUntil([&] {
            // The result crosses over as JSON text. An unfinished step gives the text null, which
            // is not an object, so the polling goes on.
            const QJsonValue v = evaluate(QStringLiteral("JSON.stringify(window.out['%1'] || null)").arg(name));
            const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
            if (!doc.isObject()) return false;
            found = doc.object();
            return true;
        }, 60000ms)) << "no outcome of " << name.toStdString();
        return found;
    }
    /// Clicks `button` of the sheet `name` as soon as it shows.
    void answerSheet(const QString& name, const QString& button)
    {
        QWidget* sheet = waitSheet(name);
        click(sheet, button);
    }

    LocalHttpServer server;
};

TEST_F(EthersPageNodeTest, AnEthersPageConnectsSignsAndSendsThroughTheSheets)
{
    const QString page = server.url(QStringLiteral("/")).toString();
    ASSERT_TRUE(openPage(page, QStringLiteral("window.found !== null && typeof ethers === 'object'")));

    // Reading the chain id works before connecting and opens no sheet.
    step(QStringLiteral("chain()"));
    EXPECT_EQ(outcome(QStringLiteral("chain")).value(QStringLiteral("ok")).toString(), QStringLiteral("0x539"));

    step(QStringLiteral("connect()"));
    // getSigner() asks for the accounts, and that request is what brings up the connection sheet.
    answerSheet(QStringLiteral("connectionApprovalSheet"), QStringLiteral("dappApprove"));
    const QString address = outcome(QStringLiteral("connect")).value(QStringLiteral("ok")).toString();
    EXPECT_EQ(address.toLower(), accounts.at(0).toString().toLower());

    step(QStringLiteral("sign()"));
    answerSheet(QStringLiteral("signApprovalSheet"), QStringLiteral("dappApprove"));
    const QJsonObject signed_ = outcome(QStringLiteral("sign")).value(QStringLiteral("ok")).toObject();
    // ethers recovers the signer from the signature by itself, so agreement here does not depend
    // on the wallet's own signing code.
    EXPECT_EQ(signed_.value(QStringLiteral("recovered")).toString(), address);
    const QString signature = signed_.value(QStringLiteral("sig")).toString();
    // 132 characters are the 0x prefix and 65 bytes in hex: 32 for r, 32 for s and one for v,
    // which is 27 or 28 in this form.
    ASSERT_EQ(signature.size(), 132);
    const int v = signature.right(2).toInt(nullptr, 16);
    EXPECT_TRUE(v == 27 || v == 28) << v;

    const QString spender = accounts.at(1).toString();
    step(QStringLiteral("typed('%1','%2')").arg(address, spender));
    answerSheet(QStringLiteral("typedDataApprovalSheet"), QStringLiteral("dappApprove"));
    const QJsonObject typed = outcome(QStringLiteral("typed")).value(QStringLiteral("ok")).toObject();
    EXPECT_EQ(typed.value(QStringLiteral("recovered")).toString(), address);
    // Writes the same permit by hand with its integers in full: 1152921504606846977 is 2^60 + 1
    // and 9007199254740993 is 2^53 + 1. Rounding either on the way from the page would change the
    // hash and so the signature.
    const QString payload = QStringLiteral(R"({"types":{"EIP712Domain":[{"name":"name","type":"string"},{"name":"version","type":"string"},)"
                                           R"({"name":"chainId","type":"uint256"},{"name":"verifyingContract","type":"address"}],"Permit":%1},)"
                                           R"("primaryType":"Permit","domain":%2,"message":{"owner":"%3","spender":"%4",)"
                                           R"("value":1152921504606846977,"nonce":0,"deadline":9007199254740993}})")
                                .arg(QString::fromLatin1(kPermitTypes).mid(10).chopped(1), QString::fromLatin1(kPermitDomain), address, spender);
    // Comparing whole signatures works because the signer gives the same result for the same key
    // and data. It adds to the recovery check above that both sides hashed identical field values.
    EXPECT_EQ(typed.value(QStringLiteral("sig")).toString(), TypedDataSigner::sign(key->toHex(), payload, TypedDataSignVersion::v4));

    const QString to = recipient();
    const BigInt before = balanceOf(to);
    step(QStringLiteral("send('%1')").arg(to));
    answerSheet(QStringLiteral("sendTxApprovalSheet"), QStringLiteral("dappApprove"));
    const QJsonObject sent = outcome(QStringLiteral("send"));
    // The page waits for its own receipt through the injected provider, so status 1 also shows
    // that receipt lookups from the page reach the node.
    EXPECT_EQ(sent.value(QStringLiteral("ok")).toObject().value(QStringLiteral("status")).toInt(), 1)
        << QJsonDocument(sent).toJson().toStdString();
    EXPECT_EQ(balanceOf(to) - before, pow10(16));

    // This step calls the provider directly and not through ethers, which puts codes of its own on
    // errors, so the wallet's 4001 arrives as sent.
    step(QStringLiteral("reject('%1')").arg(to));
    answerSheet(QStringLiteral("sendTxApprovalSheet"), QStringLiteral("dappReject"));
    EXPECT_EQ(outcome(QStringLiteral("reject")).value(QStringLiteral("err")).toObject().value(QStringLiteral("code")).toInt(), 4001);

    step(QStringLiteral("ethSign('%1')").arg(address));
    const QJsonObject refused = outcome(QStringLiteral("ethSign")).value(QStringLiteral("err")).toObject();
    // 4200 is the EIP-1193 code for an unsupported method. The raw eth_sign is turned down by the
    // wallet itself, and the empty overlay list shows that the user was not asked.
    EXPECT_EQ(refused.value(QStringLiteral("code")).toInt(), 4200);
    EXPECT_TRUE(host->overlays().empty());
}

TEST_F(EthersPageNodeTest, APermitForAnotherChainIsRefusedAndMessageBytesAreShownExactly)
{
    const QString page = server.url(QStringLiteral("/")).toString();
    ASSERT_TRUE(openPage(page, QStringLiteral("window.found !== null && typeof ethers === 'object'")));
    step(QStringLiteral("connect()"));
    answerSheet(QStringLiteral("connectionApprovalSheet"), QStringLiteral("dappApprove"));
    const QString address = outcome(QStringLiteral("connect")).value(QStringLiteral("ok")).toString();
    ASSERT_FALSE(address.isEmpty());

    // The wallet is on the local chain; a permit that names chain 137 is refused unseen.
    step(QStringLiteral("typedOn(137, '%1', '%2')").arg(address, accounts.at(1).toString()));
    const QJsonObject refused = outcome(QStringLiteral("typedOn")).value(QStringLiteral("err")).toObject();
    // ethers may wrap the provider's error, so the code is accepted either on the error itself or
    // on the inner one that record() digs out.
    EXPECT_TRUE(refused.value(QStringLiteral("code")).toInt() == 4901 || refused.value(QStringLiteral("inner")).toInt() == 4901)
        << QJsonDocument(refused).toJson().toStdString();
    EXPECT_TRUE(refused.value(QStringLiteral("message")).toString().contains(QStringLiteral("Requested chainId 137")))
        << refused.value(QStringLiteral("message")).toString().toStdString();
    EXPECT_TRUE(host->overlays().empty());

    // Bytes a lossy decoding shows alike, and text that reads backwards: each shown as its own
    // hex, with the line that says why.
    const QString backwards = QStringLiteral("0x") + QString::fromLatin1(QStringLiteral("\u202EHTE 0001 yap.").toUtf8().toHex());
    // The bytes ff and fe never occur in UTF-8, so those two cases are not text at all. The third
    // is valid UTF-8 but starts with U+202E, the right-to-left override, so it carries a different
    // reason.
    const struct {
        const char* name;
        QString hex;
        const char* note;
    } cases[] = {
        {"ff", QStringLiteral("0xff00"), untrusted_text::kHexNotTextReason},
        {"fe", QStringLiteral("0xfe00"), untrusted_text::kHexNotTextReason},
        {"rlo", backwards, untrusted_text::kHexHiddenCharactersReason},
    };
    for (const auto& c : cases) {
        clock->advance(10000);
        // The case name doubles as the key of the result, which keeps the three outcomes apart on
        // the same document.
        step(QStringLiteral("message('%1', '%2')").arg(QLatin1String(c.name), c.hex));
        QWidget* sheet = waitSheet(QStringLiteral("signApprovalSheet"));
        auto* shown = sheet ? sheet->findChild<QPlainTextEdit*>(QStringLiteral("dappMessage")) : nullptr;
        ASSERT_TRUE(shown) << c.name;
        // The whole text must equal the hex the page sent, so nothing is shortened, decoded or
        // altered in case.
        EXPECT_EQ(shown->toPlainText(), c.hex) << c.name;
        EXPECT_EQ(text(sheet, QStringLiteral("dappMessageNote")), QString::fromUtf8(c.note)) << c.name;
        click(sheet, QStringLiteral("dappReject"));
        EXPECT_FALSE(outcome(QString::fromLatin1(c.name)).value(QStringLiteral("err")).isUndefined()) << c.name;
        // The next round waits for a sheet of the same name, so this one has to be gone first or
        // it would be taken for the new one.
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }, 20000ms)) << c.name;
    }
}

// Builds the Solana page with the same steps and record() pattern. Transactions and signatures
// pass between test and page as Base64, because script calls and JSON results carry text and not
// raw bytes; the two helper functions convert at the edge. The key step only reads the provider's
// current key and asks for nothing, which is how the test sees a connection that outlived a
// reload.
QByteArray solanaPage()
{
    return QByteArray(R"(<!doctype html><html><head><title>Solana dApp</title></head><body><script>
window.out = {};
function b64(bytes) { let t = ''; for (const b of bytes) t += String.fromCharCode(b); return btoa(t); }
function bytes(text) { const raw = atob(text); const out = new Uint8Array(raw.length); for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i); return out; }
function record(name, promise) {
  promise.then((v) => { window.out[name] = { ok: v }; },
               (e) => { window.out[name] = { err: { code: e.code === undefined ? null : e.code, message: String(e.message) } }; });
}
window.steps = {
  connect: () => record('connect', window.solana.connect().then((r) => r.publicKey.toBase58())),
  key: () => record('key', Promise.resolve(window.solana.publicKey ? window.solana.publicKey.toBase58() : null)),
  sign: (name) => record(name, window.solana.signMessage(new TextEncoder().encode('hello solana')).then((r) => b64(r.signature))),
  signTx: (name, tx) => record(name, window.solana.signTransaction(bytes(tx)).then((r) => b64(r))),
  send: (tx) => record('send', window.solana.signAndSendTransaction(bytes(tx))),
};
</script></body></html>)");
}

/// A real page using the injected Solana provider, answered by a Solana stand-in node whose
/// "sendTransaction" takes only a transaction the fee payer really signed.
class SolanaPageNodeTest : public EthersPageNodeTest {
protected:
    void SetUp() override
    {
        EthersPageNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ScriptedResponse html;
        html.body = solanaPage();
        html.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        server.route("GET", QStringLiteral("/solana"), html);
        // The handler reads payerKey through this, so the key can be filled in further down as
        // long as that happens before a page sends anything.
        solanaNode.route("POST", QStringLiteral("/*"), [this](const RecordedRequest& request) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), call.value(QStringLiteral("id"))}};
            const QByteArray tx = Base64Codec::decode(call.value(QStringLiteral("params")).toArray().at(0).toString());
            // A transaction with one signature is a count byte, 64 signature bytes and then the
            // message from byte 65. The size check keeps the message from being empty, and the
            // signature must match the wallet's key. Everything else, other methods included, gets
            // the error.
            if (call.value(QStringLiteral("method")).toString() == QLatin1String("sendTransaction") && tx.size() > 65 &&
                Ed25519::verify(tx.mid(1, 64), tx.mid(65), payerKey)) {
                sentTransactions.append(tx);
                // As on a real node, the result of a send is the transaction's first signature in
                // Base58.
                body.insert(QStringLiteral("result"), SolanaPda::encodeBase58(tx.mid(1, 64)));
            } else {
                body.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32003}, {QStringLiteral("message"), QStringLiteral("Transaction signature verification failure")}});
            }
            return ScriptedResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        });
        ChainRegistry::instance().setBuiltInEndpoints(ChainFamily::solana, {solanaNode.url(QStringLiteral("/")).toString(), {}});
        WalletProviderTestAccess{*wallet}.setHdWallet(true);
        // Derives the expected address from the same phrase that the base SetUp put in the vault,
        // at the same index 0, so it can be compared with what the page is told.
        solanaAddress = SolanaWalletService().deriveFromMnemonic(kNodePhrase, 0).publicKey;
        payerKey = Base58Codec::decode(solanaAddress, 64).value_or(QByteArray());
    }
    /// An unsigned legacy transfer paid by `payer`, as Base64.
    QString transferFrom(const QString& payer) const
    {
        // For the wallet as payer the recipient is some other address. For a different payer the
        // wallet becomes the recipient, so it occurs in the message but not as the account that
        // has to sign.
        const QString recipient = payer == solanaAddress ? QStringLiteral("11111111111111111111111111111112") : solanaAddress;
        const QByteArray message = SolanaMessageBuilder::buildSystemTransferMessage(
            payer, 1000, 0, QStringLiteral("EkSnNWid2cvwEVnVx9aBqawnmiCNiDgp3gUdkDPTKN1N"), recipient);
        // Puts a count of one and 64 zero bytes in front of the message. Signing fills that slot
        // in place, so the signed transaction keeps the same length.
        return Base64Codec::encode(SolanaMessageBuilder::encodeShortVecLength(1) + QByteArray(64, '\0') + message);
    }
    void answerDialog(const QString& title, const QString& button)
    {
        // Prompts are told apart by their title. Waiting for the right title also keeps a
        // differently titled prompt that is still closing from being clicked.
        auto shows = [&] {
            auto* label = topOverlay() ? topOverlay()->content()->findChild<QLabel*>(QStringLiteral("dappDialogTitle")) : nullptr;
            return label && label->text() == title;
        };
        ASSERT_TRUE(spinUntil(shows, 20000ms)) << "no dialog " << title.toStdString();
        click(topOverlay()->content(), button);
    }

    LocalHttpServer solanaNode;
    QString solanaAddress;
    QByteArray payerKey;
    QList<QByteArray> sentTransactions;
};

TEST_F(SolanaPageNodeTest, ASolanaPageConnectsSignsAndSendsThroughThePrompts)
{
    const QString page = server.url(QStringLiteral("/solana")).toString();
    ASSERT_TRUE(openPage(page, QStringLiteral("typeof window.steps === 'object' && !!window.solana")));

    step(QStringLiteral("connect()"));
    answerDialog(QStringLiteral("Connect Solana Wallet"), QStringLiteral("dappDialogApprove"));
    EXPECT_EQ(outcome(QStringLiteral("connect")).value(QStringLiteral("ok")).toString(), solanaAddress);

    step(QStringLiteral("sign('sign1')"));
    answerDialog(QStringLiteral("Sign Solana Message"), QStringLiteral("dappDialogApprove"));
    const QByteArray signature = Base64Codec::decode(outcome(QStringLiteral("sign1")).value(QStringLiteral("ok")).toString());
    // The signature is checked against the plain message bytes, so a wallet that added a prefix
    // before signing would fail here.
    EXPECT_TRUE(Ed25519::verify(signature, QByteArray("hello solana"), payerKey));

    const QString transfer = transferFrom(solanaAddress);
    step(QStringLiteral("signTx('tx1','%1')").arg(transfer));
    answerDialog(QStringLiteral("Sign Solana Transaction"), QStringLiteral("dappDialogApprove"));
    const QByteArray signedTx = Base64Codec::decode(outcome(QStringLiteral("tx1")).value(QStringLiteral("ok")).toString());
    // Equal length means that the signature went into the empty slot and nothing was added to the
    // transaction.
    ASSERT_EQ(signedTx.size(), Base64Codec::decode(transfer).size());
    EXPECT_TRUE(Ed25519::verify(signedTx.mid(1, 64), signedTx.mid(65), payerKey));

    step(QStringLiteral("send('%1')").arg(transfer));
    answerDialog(QStringLiteral("Sign & Send Solana Transaction"), QStringLiteral("dappDialogApprove"));
    const QJsonObject sent = outcome(QStringLiteral("send")).value(QStringLiteral("ok")).toObject();
    ASSERT_EQ(sentTransactions.size(), 1);
    // Ed25519 is deterministic, so signing the same transfer again for the send gives exactly the
    // bytes signed before. Any change made to the message before sending would show up here.
    EXPECT_EQ(sentTransactions.first(), signedTx);
    EXPECT_EQ(sent.value(QStringLiteral("signature")).toString(), SolanaPda::encodeBase58(signedTx.mid(1, 64)));

    // A transaction that does not name the wallet is refused unasked.
    clock->advance(10000);
    // The fee payer here is another address, which the wallet has no key for. The error has to
    // come back without a prompt, as the empty overlay list below confirms.
    step(QStringLiteral("signTx('tx2','%1')").arg(transferFrom(QStringLiteral("11111111111111111111111111111112"))));
    EXPECT_EQ(outcome(QStringLiteral("tx2")).value(QStringLiteral("err")).toObject().value(QStringLiteral("code")).toInt(), -32000);
    EXPECT_TRUE(host->overlays().empty());

    // A reload keeps the connection and asks again for every signature.
    clock->advance(10000);
    // The old document answers until the new one replaces it: wait for a document without
    // the old one's mark, then for its provider to learn the key.
    await(screen->webView()->runScript(QStringLiteral("window.beforeReload = true; location.reload()")));
    ASSERT_TRUE(spinUntil([&] {
        return evaluate(QStringLiteral("!window.beforeReload && typeof window.steps === 'object' && typeof window.out === 'object' && "
                                       "!!window.solana && !!window.solana.publicKey")).toBool();
    }, 60000ms));
    // The new document never calls connect(), so a key at this point can only come from the
    // remembered connection.
    step(QStringLiteral("key()"));
    EXPECT_EQ(outcome(QStringLiteral("key")).value(QStringLiteral("ok")).toString(), solanaAddress);
    // The permission is read back from the session store under the page's origin, which is what
    // lets the reloaded page reconnect.
    EXPECT_TRUE(await(SolanaDappSessionService().hasPermission(dappOrigin(QUrl(page)), QStringLiteral("solana_connect"))));
    step(QStringLiteral("sign('sign2')"));
    // The remembered connection does not extend to signatures: the prompt appears again, and
    // cancelling it gives the page 4001.
    answerDialog(QStringLiteral("Sign Solana Message"), QStringLiteral("dappDialogCancel"));
    EXPECT_EQ(outcome(QStringLiteral("sign2")).value(QStringLiteral("err")).toObject().value(QStringLiteral("code")).toInt(), 4001);
}

} // namespace
} // namespace corvane::test
