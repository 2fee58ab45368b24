// The send wizard's recipient step, driven through its widgets: validation and warnings per
// family, names resolved against a loopback resolver, the look-alike banner, paste, shortcuts
// and payment requests.
#include "core/address_resolution_service.h"
#include "core/repositories/contacts_repository_impl.h"
#include "core/security/secure_clipboard_service.h"
#include "features/qr/qr_scanner_screen.h"
#include "features/send/send_input_policy.h"
#include "features/send/send_recipient_step.h"
#include "features/send/unified_send_wizard_screen.h"
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/send_chain_stand_ins.h"
#include "support/send_wallet_fixture.h"
#include "support/unified_send_wizard_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"
#include "utils/errors.h"
#include "utils/wallet_ui_colors.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A valid BIP-39 phrase in wide use for testing: its last word carries the checksum, so changing
// one word usually makes it invalid.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The seeded wallet's own address. Entering it as recipient has to stay valid and only raise the
// own-wallet warning.
constexpr const char* kEvmAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
// The mixed case is significant, because it is the EIP-55 checksum of the address. The cases below
// also use it in lower case, which carries no checksum and is accepted, and with one letter
// flipped, which is refused.
constexpr const char* kVitalik = "0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045";
constexpr const char* kOther = "0x000000000000000000000000000000000000dEaD";
// Seeded as a token of the wallet, which is why it serves both as the token contract recipient
// that earns a warning and, lower-cased behind "erc20_", as an asset id.
constexpr const char* kUsdc = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48";
// This and the testnet address below share the same data part after the prefix and differ only in
// "bc" or "tb" and the closing checksum, so the selected network alone decides which one is valid.
constexpr const char* kBtcMain = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
constexpr const char* kBtcTest = "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx";
constexpr const char* kSolana = "So11111111111111111111111111111111111111112";
constexpr const char* kSplMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// Each test seeds the wallet, opens the wizard inside a real overlay host and then acts on widgets
// found by object name. Name lookups end at the local resolver or the scripted on-chain callback,
// and the name wait runs on a fake clock. Seeding has to come before open(), since opening is what
// loads the asset list.
class SendRecipientStepTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The timer follows the fake clock but looks at it in real time. A 2 ms step lets a jump
        // of the fake clock be noticed within the short spin in passNameWait().
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        // The service keeps the last copied address in static state. Left over from another test,
        // it could raise the "changed since copy" notice here.
        SecureClipboardService::resetForTests();
        chains.install();
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs; its
        // resets do nothing on pointers that are still null.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        adminConfig = std::make_unique<AdminConfigProvider>();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 1100);
        host->show();
        // Qt gives keyboard focus only to widgets of the active window, and the tests on focus and
        // on leaving the field depend on it.
        QApplication::setActiveWindow(host.get());
        // Collects the snack bar messages in the order shown. The lambda uses this fixture without
        // a context object, so the host must be destroyed while the fixture is still alive, which
        // TearDown does.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
    }
    void TearDown() override
    {
        // The host goes first because the wizard living under it was handed the wallet and the
        // admin config by reference; destroying those earlier could leave the screen with dangling
        // references.
        host.reset();
        adminConfig.reset();
        wallet.reset();
        chains.uninstall();
        SecureClipboardService::resetForTests();
        // The poll step is global, so it goes back to 0 to keep the 2 ms from reaching later
        // tests.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    // Gives the wallet one native coin priced at 2000 and one USDC token. Call it before open() or
    // openAtRecipient(), which load the assets from this wallet.
    void seed(qint64 chainId = 1)
    {
        SendWalletSeed s;
        s.address = QString::fromLatin1(kEvmAddress);
        s.chainId = chainId;
        s.nativeBalance = QStringLiteral("1");
        s.nativePrice = 2000;
        // Balances are in base units: 5,000,000 with 6 decimals is 5 USDC. The same 6 decimals
        // turn the scanned amount 2500000 into 2.5 further down.
        s.tokens = {TokenModel{.address = kUsdc, .symbol = "USDC", .name = "USD Coin", .decimals = 6,
                               .balance = BigInt(5'000'000)}};
        s.mnemonic = QString::fromLatin1(kPhrase);
        seedSendWallet(*wallet, s);
    }

    // Pushes a new wizard and returns once its assets have loaded, so that callers can select an
    // asset or read the fields at once. A payment request passed in is handed to the screen's
    // constructor.
    UnifiedSendWizardScreen& open(std::optional<PaymentUriParseResult> request = std::nullopt)
    {
        UnifiedSendWizardScreen::Options options;
        options.loader = chains.loaderOptions();
        options.addressResolution = std::make_shared<AddressResolutionService>(
            HttpClient::instance(),
            [this](QString name) -> QCoro::Task<std::optional<QString>> {
                // The on-chain lookup never finds a name. It records what it was asked, then
                // either throws or returns nothing, so a name can resolve only through an HTTP
                // route set on the resolver.
                onChainNames.append(name);
                if (onChainFails) throw AppError(QStringLiteral("RPC request failed: eth_call"));
                co_return std::nullopt;
            },
            resolver.url(), resolver.url());
        // Built here and not inside the route's builder, so that the pointer can also be kept in
        // the fixture and returned to the test.
        auto* screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::move(request), options);
        host->navigator()->push(new WalletPageRoute([screen] { return screen; }, QStringLiteral("send")));
        wizard = screen;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); }));
        return *screen;
    }
    /// The wizard on the Recipient step with `assetId` selected.
    UnifiedSendWizardScreen& openAtRecipient(const QString& assetId = QStringLiteral("ethereum"))
    {
        UnifiedSendWizardScreen& screen = open();
        UnifiedSendWizardScreenTestAccess access{screen};
        // The selection is awaited before the step changes, so the recipient step opens with the
        // wanted asset already in place. It is skipped when the asset is selected anyway.
        if (assetId != screen.selectedAsset().id) await(access.chooseAsset(assetId));
        // Jumps straight to the step without clicking Continue, so nothing entered on an earlier
        // step is needed. Step 1 is the recipient step, and a successful Continue leads to step 2.
        access.setStep(1);
        return screen;
    }
    // Built afresh from the current wizard on each call, so a wizard must be open.
    UnifiedSendWizardScreenTestAccess access() const { return {*wizard}; }

    template <typename T>
    T* child(const char* name) const
    {
        // Returns null when no widget of that type has the name; most callers use the result
        // unchecked.
        return wizard->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* field() const { return child<QLineEdit>("sendRecipientField"); }
    SendRecipientStep* step() const { return wizard->findChild<SendRecipientStep*>(); }
    QString statusText() const
    {
        QWidget* status = child<QWidget>("recipientNameStatus");
        // A missing or hidden status both read as empty text, so tests can compare with "" without
        // caring which of the two it is.
        if (!status || !status->isVisible()) return {};
        return status->findChild<StyledLabel*>()->text();
    }
    QString errorLine() const
    {
        auto* line = child<StyledLabel>("recipientErrorLine");
        // Hidden text does not count: a line that still holds an old message but is not visible
        // reads as no error. Unlike the name status, the line itself has to exist.
        return line->isVisible() ? line->text() : QString();
    }
    QStringList shownWarnings() const
    {
        QStringList texts;
        for (StyledLabel* label : wizard->findChildren<StyledLabel*>(QStringLiteral("recipientWarning"))) {
            // Hidden warning labels are left out, so the result can be compared as a whole list,
            // including the empty one.
            if (label->isVisible()) texts.append(label->text());
        }
        return texts;
    }
    void clickContinue() { QTest::mouseClick(child<WalletActionButtonShell>("sendContinueButton"), Qt::LeftButton); }
    /// Moves the fake clock past the name wait and lets the timer see it.
    void passNameWait(qint64 ms = 450)
    {
        clock->advance(ms);
        // The 20 ms are real time, room for about ten looks of a timer polling every 2 ms.
        // Advancing the fake clock alone would not run any timer.
        spinFor(std::chrono::milliseconds(20));
    }
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last(); }

    SendChainStandIns chains;
    LocalHttpServer resolver;
    // Names that reached the on-chain fallback, in order. A test can tell from it that the HTTP
    // lookup was tried and missed.
    QStringList onChainNames;
    // Read at the moment of each lookup, so a test can switch from "not found" to "failed" while
    // the wizard is open.
    bool onChainFails = false;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    // A guarded pointer: it turns null by itself when the screen is destroyed with its route or
    // host.
    QPointer<UnifiedSendWizardScreen> wizard;
    QStringList notices;
};

TEST(SendRecipientAddressFunctions, ShortFormsBurnAddressesAndPastedNoise)
{
    EXPECT_EQ(send_recipient::shortAddress("0123456789abcdef"), "0123456789abcdef") << "16 characters stay whole";
    // Seventeen characters is the first length to be shortened: 8 from the front, three dots and 6
    // from the end, which again makes 17.
    EXPECT_EQ(send_recipient::shortAddress("0123456789abcdefg"), "01234567...bcdefg");
    struct Burn {
        const char* text;
        bool burn;
    };
    // A burn address needs the 0x prefix in either case and at least one digit, all of them zero;
    // surrounding spaces are ignored. So "0x" fails for lack of a digit, "0x0001" for its last
    // digit and "00" for the missing prefix.
    for (const Burn& c : {Burn{"0x", false}, Burn{"0x0", true}, Burn{" 0X000 ", true}, Burn{"0x0001", false},
                          Burn{"00", false}}) {
        EXPECT_EQ(send_recipient::isBurnAddress(c.text), c.burn) << c.text;
    }
    EXPECT_EQ(send_recipient::labelAddress("0x000"), QStringLiteral("\U0001F525 Burn address"));
    EXPECT_EQ(send_recipient::labelAddress(kVitalik), "0xd8dA6B...A96045");
    // Zero-width characters, a byte order mark and a no-break space sit at both ends and between
    // the digits, so trimming the ends would not be enough to get "0xabcd".
    const QString noisy = QStringLiteral(" \u200B0xab\u200C\u200D\u2060cd\uFEFF\u00A0 ");
    EXPECT_EQ(sanitizePastedAddress(noisy), "0xabcd");
    EXPECT_EQ(sanitizePastedAddress(QStringLiteral("\u00A0\u00A0")), "");
}

TEST_F(SendRecipientStepTest, EachFamilyAcceptsRefusesAndWarnsAsItShould)
{
    seed();
    // Has to be set before the wizard opens, because its loader reads the token accounts then. The
    // account makes the "spl_" entry used at the end of the test available; 4200000 with 6
    // decimals is 4.2.
    chains.splAccounts = QJsonArray{SendChainStandIns::splAccount("TokenAcct1111", kSplMint, "4200000", 6)};
    UnifiedSendWizardScreen& screen = openAtRecipient();
    // Reads the label anew on each call, since the selected asset changes from case to case.
    const auto label = [&] { return screen.selectedAsset().networkLabel; };
    struct Case {
        const char* asset;
        QString text;
        bool valid;
        QStringList warnings;
        bool bitcoinTestnetSelected = false;
    };
    const QString differentEth = "Address looks like a different network than Ethereum.";
    // Refusal and warning are separate results. An address recognised as another family's gets
    // both, such as the Bitcoin address on Ethereum, while "alice.sol" on Ethereum or a testnet
    // address on Bitcoin mainnet gets the format error alone. Own-wallet and token contract
    // addresses are the reverse: valid, yet warned about.
    const QList<Case> cases = {
        {"ethereum", kVitalik, true, {}},
        {"ethereum", QString(kVitalik).toLower(), true, {}},
        // One letter's case flipped breaks the EIP-55 checksum.
        {"ethereum", QStringLiteral("0xD8dA6BF26964aF9D7eEd9e03E53415D37aA96045"), false, {}},
        {"ethereum", kEvmAddress, true, {"You are sending to your own wallet address."}},
        {"ethereum", kUsdc, true, {"Recipient appears to be a token contract address. Double-check destination."}},
        {"ethereum", kBtcMain, false, {differentEth}},
        {"ethereum", "alice.sol", false, {}},
        {"tron", kSolana, false, {"Address looks like a different network than Tron."}},
        {"solana", kSolana, true, {}},
        {"solana", kVitalik, false, {"Address looks like a different network than Solana."}},
        {"solana", "alice.eth", false, {}},
        {"btc", kBtcMain, true, {}},
        {"btc", kBtcTest, false, {}},
        {"btc", kBtcTest, true, {}, true},
        {"btc", kBtcMain, false, {}, true},
        {"sui", kVitalik, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.asset, c.text).toStdString());
        // Each case starts again from chain 1, so the testnet selected for two Bitcoin cases does
        // not carry over into the next one.
        ChainModel network = Chains::tryByChainId(1).value();
        if (c.bitcoinTestnetSelected) {
            network = ChainModel{};
            network.chainId = 100001;
            network.name = QStringLiteral("Bitcoin Testnet");
            network.symbol = QStringLiteral("tBTC");
            network.chainFamily = ChainFamily::bitcoin;
        }
        // The chain is set before the asset is chosen and the text entered, so that the entry is
        // judged against the right Bitcoin network.
        WalletProviderPricesTestAccess{*wallet}.setChain(network);
        await(access().chooseAsset(QString::fromLatin1(c.asset)));
        ASSERT_EQ(screen.selectedAsset().id, c.asset);
        field()->setText(c.text);
        spinFor(std::chrono::milliseconds(5));
        // The text follows the selected asset, for example "Invalid Ethereum address format." The
        // same sentence must appear under the field and as the reason that blocks Continue.
        const QString formatError = "Invalid " + label() + " address format.";
        EXPECT_EQ(errorLine(), c.valid ? QString() : formatError);
        EXPECT_EQ(access().blockingMessage(), c.valid ? std::nullopt : std::optional<QString>(formatError));
        EXPECT_EQ(shownWarnings(), c.warnings);
        EXPECT_TRUE(statusText().isEmpty()) << "no name for this entry";
    }
    // The SPL entry takes Solana addresses and ".sol" names.
    await(access().chooseAsset("spl_" + QString(kSplMint).toLower()));
    // The mint is what marks this entry as an SPL token; the placeholder checked next then has to
    // be the Solana one.
    ASSERT_TRUE(screen.selectedAsset().splMint.has_value());
    EXPECT_EQ(field()->placeholderText(), "Solana address or SNS name");
    savePicture(*host, QStringLiteral("send_recipient_warnings"));
}

TEST_F(SendRecipientStepTest, ANameResolvesAfterTheQuietTimeAndBlocksContinueUntilThen)
{
    resolver.route("GET", "/ens/resolve/alice.eth", ScriptedResponse::json(QByteArray(R"({"address":")") + kVitalik + "\"}"));
    seed();
    UnifiedSendWizardScreen& screen = openAtRecipient();
    EXPECT_TRUE(field()->hasFocus()) << "the step opens with the field focused";
    EXPECT_EQ(field()->placeholderText(), "0x\u2026 address or ENS name");
    EXPECT_TRUE(child<StyledLabel>("recipientHelpLine")->text().endsWith(" \u2022 0x\u2026 (42 hex chars) \u2022 ENS supported"));
    savePicture(*host, QStringLiteral("send_recipient_empty"));

    // Typed key by key, as a user would, with a pause of 300 ms before the last letter completes
    // the name.
    QTest::keyClicks(field(), "alice.et");
    passNameWait(300);
    QTest::keyClicks(field(), "h");
    EXPECT_EQ(statusText(), "Resolving ENS\u2026");
    EXPECT_TRUE(screen.isResolvingName());
    // Now 749 ms have passed since typing began but only 449 since the last key, so a wait counted
    // from the first key would already have sent the request.
    passNameWait(449);
    EXPECT_TRUE(resolver.requests().isEmpty()) << "a request leaves only after 450 ms of quiet";
    // Continue during the wait must leave the step at 1 and explain why, because there is no
    // address to send to yet.
    clickContinue();
    EXPECT_EQ(lastNotice(), "Address name is still resolving. Please wait a moment.");
    EXPECT_EQ(screen.step(), 1);
    savePicture(*host, QStringLiteral("send_recipient_resolving"));

    // The last millisecond completes the 450. From here the answer comes over a real local
    // connection, hence the spin until resolving ends.
    passNameWait(1);
    ASSERT_TRUE(spinUntil([&] { return !screen.isResolvingName(); }));
    // Exactly one request: neither the partial name nor the early click on Continue caused
    // another.
    EXPECT_EQ(resolver.requestsTo("/ens/resolve/alice.eth").size(), 1);
    EXPECT_EQ(statusText(), "Resolved to 0xd8dA6B...A96045");
    EXPECT_EQ(screen.resolvedRecipientForAsset(screen.selectedAsset()), kVitalik);
    EXPECT_EQ(errorLine(), "");
    savePicture(*host, QStringLiteral("send_recipient_resolved"));
    clickContinue();
    EXPECT_EQ(screen.step(), 2);
}

TEST_F(SendRecipientStepTest, AMissAFailureAndALateAnswerForAnOlderName)
{
    // The answer is held back for 400 ms so that the second name can be entered while this one is
    // still outstanding. It carries a different address, so a late overwrite would be visible.
    resolver.route("GET", "/ens/resolve/slow.eth",
                   ScriptedResponse{.status = 200, .body = QByteArray(R"({"address":")") + kOther + "\"}", .delayMs = 400});
    resolver.route("GET", "/ens/resolve/fast.eth", ScriptedResponse::json(QByteArray(R"({"address":")") + kVitalik + "\"}"));
    seed();
    UnifiedSendWizardScreen& screen = openAtRecipient();

    // No route exists for this name, so the HTTP lookup misses and the on-chain callback is asked,
    // which finds nothing.
    field()->setText("missing.eth");
    passNameWait();
    ASSERT_TRUE(spinUntil([&] { return !screen.isResolvingName(); }));
    EXPECT_EQ(onChainNames, QStringList{"missing.eth"}) << "the HTTP miss falls back on chain";
    EXPECT_EQ(statusText(), "ENS name not found");
    EXPECT_EQ(errorLine(), "ENS name not found");
    EXPECT_EQ(access().blockingMessage(), "ENS name not found");

    // A lookup that throws must read differently from one that finds nothing. The flag stays set
    // for the rest of the test; the two names that follow have HTTP routes and do not need the
    // fallback.
    onChainFails = true;
    field()->setText("broken.eth");
    passNameWait();
    ASSERT_TRUE(spinUntil([&] { return !screen.isResolvingName(); }));
    EXPECT_EQ(statusText(), "Unable to resolve ENS name");
    EXPECT_EQ(access().blockingMessage(), "Unable to resolve ENS name");

    // The first name's answer arrives after the second name took over: it is dropped.
    field()->setText("slow.eth");
    passNameWait();
    // Waits until the server has the request. Otherwise the new text could replace the name before
    // anything was sent, and there would be no late answer to drop.
    ASSERT_TRUE(spinUntil([&] { return resolver.requestsTo("/ens/resolve/slow.eth").size() == 1; }));
    field()->setText("fast.eth");
    passNameWait();
    ASSERT_TRUE(spinUntil([&] { return !screen.isResolvingName(); }));
    // Without this wait the checks below could pass simply because the old answer had not come in
    // yet.
    ASSERT_TRUE(settleNetwork());  // the slow name's answer arrives
    EXPECT_EQ(statusText(), "Resolved to 0xd8dA6B...A96045");
    EXPECT_EQ(screen.resolvedRecipientForAsset(screen.selectedAsset()), kVitalik);

    // Leaving names clears every trace of them.
    field()->setText(kOther);
    // Checked without any spin: the status is cleared as part of the text change, and a plain
    // address is its own resolved recipient.
    EXPECT_EQ(statusText(), "");
    EXPECT_EQ(screen.resolvedRecipientForAsset(screen.selectedAsset()), kOther);
}

TEST_F(SendRecipientStepTest, ASolNameResolvesOnTheSplEntryThroughSns)
{
    // This endpoint answers with a bare JSON string, unlike the ENS one, whose answer is an object
    // with an "address" member.
    resolver.route("GET", "/resolve/bonfida.sol", ScriptedResponse::json(QByteArray("\"") + kSolana + "\""));
    seed();
    chains.splAccounts = QJsonArray{SendChainStandIns::splAccount("TokenAcct1111", kSplMint, "4200000", 6)};
    UnifiedSendWizardScreen& screen = openAtRecipient("spl_" + QString(kSplMint).toLower());
    field()->setText("bonfida.sol");
    // The status appears as soon as the text is set, before the wait has run and a request has
    // left.
    EXPECT_EQ(statusText(), "Resolving SNS\u2026");
    passNameWait();
    ASSERT_TRUE(spinUntil([&] { return !screen.isResolvingName(); }));
    EXPECT_EQ(screen.resolvedRecipientForAsset(screen.selectedAsset()), kSolana);
    EXPECT_EQ(access().blockingMessage(), std::nullopt);
}

TEST_F(SendRecipientStepTest, ALookAlikeOfAContactShowsTheBannerWhichBlocksNothing)
{
    const QString known = QString(kVitalik).toLower();
    // Same first 6 and last 4 characters: all a short form shows.
    const QString lookAlike = known.left(6) + QString(32, u'0') + known.right(4);
    // 6 + 32 + 4 = 42 characters, the full length of an address. A shorter text would be an
    // unfinished entry and not a look-alike.
    ASSERT_EQ(lookAlike.size(), known.size());
    await(ContactsRepositoryImpl().upsertContact(known, 1, "Exchange", false, true));
    seed();
    UnifiedSendWizardScreen& screen = openAtRecipient();
    // Contacts arrive after the screen opens. Checking an address before they are there would
    // compare it with nothing and flag nothing.
    ASSERT_TRUE(spinUntil([&] { return screen.recipientContacts().size() == 1; }));
    RecipientPoisoningBanner* banner = step()->banner();

    struct Case {
        QString text;
        bool flagged;
    };
    // Only a complete address that resembles a contact without being equal to it is flagged. The
    // contact's own address and its first 10 characters are not.
    for (const Case& c : {Case{lookAlike, true}, Case{known, false}, Case{known.left(10), false}}) {
        SCOPED_TRACE(c.text.toStdString());
        // Enter took the focus away in the previous round, so it is given back each time; the
        // check runs when the edit ends, not on setText().
        field()->setFocus();
        ASSERT_TRUE(field()->hasFocus());
        field()->setText(c.text);
        // Enter finishes the edit: the field lets go of the focus and the check runs.
        QTest::keyClick(field(), Qt::Key_Return);
        EXPECT_FALSE(field()->hasFocus());
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(banner->isVisible(), c.flagged);
        EXPECT_EQ(screen.poisoningSignal().has_value(), c.flagged);
    }

    field()->setFocus();
    field()->setText(lookAlike);
    // Losing the focus without Enter has to trigger the check as well.
    field()->clearFocus();
    ASSERT_TRUE(spinUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->messageText(), "This address looks similar to Exchange (" + known +
                                         ") but is different. It may be a poisoned address. Double-check every "
                                         "character before proceeding.");
    EXPECT_EQ(banner->enteredAddress(), lookAlike);
    EXPECT_EQ(banner->knownAddress(), known);
    // Worked out by comparison because the filler can match by chance. The middle covers indices 6
    // to 37; at index 24 the known address has a "0" too, so 31 of the 32 positions differ.
    QList<int> expected;
    for (int i = 0; i < known.size(); ++i) {
        if (known.at(i) != lookAlike.at(i)) expected.append(i);
    }
    EXPECT_EQ(banner->diffIndices(), expected);

    // The differing characters are drawn in the error colour, at every width.
    for (int width : {720, 900, 1280}) {
        host->resize(width, 1100);
        spinFor(std::chrono::milliseconds(20));
        auto* entered = banner->findChild<QWidget*>(QStringLiteral("poisoningEntered"));
        const QImage line = entered->grab().toImage();
        int errorPixels = 0;
        for (int y = 0; y < line.height(); ++y) {
            for (int x = 0; x < line.width(); ++x) {
                const QColor c = line.pixelColor(x, y);
                // Counts strongly red pixels within a range, not one exact colour, because
                // smoothed glyph edges blend with the background. More than 20 of them show that
                // coloured text was drawn.
                if (c.red() > 200 && c.green() < 120 && c.blue() > 70 && c.blue() < 150) ++errorPixels;
            }
        }
        EXPECT_GT(errorPixels, 20) << width;
        // The banner's rectangle is moved into host coordinates to show that it does not run past
        // the window at this width.
        const QRect inWindow(banner->mapTo(host.get(), QPoint(0, 0)), banner->size());
        EXPECT_TRUE(host->rect().contains(inWindow)) << width;
        // The text wraps, so its needed height depends on the width; a widget lower than that
        // would hide part of the address.
        EXPECT_GE(entered->height(), entered->heightForWidth(entered->width())) << "no character is cut off";
    }
    host->resize(900, 1100);
    savePicture(*host, QStringLiteral("send_recipient_poisoning_banner"));

    clickContinue();
    EXPECT_EQ(screen.step(), 2) << "the banner informs only";
    EXPECT_TRUE(screen.poisoningSignal().has_value()) << "still there for the later steps";
    // An edit away from the candidate drops the signal.
    field()->setText(known);
    // The field is still reachable after moving to step 2, and the change drops the signal at
    // once, without waiting for the edit to end.
    EXPECT_FALSE(screen.poisoningSignal().has_value());
}

TEST_F(SendRecipientStepTest, PasteStripsNoiseAndWarnsWhenTheClipboardChangedSinceTheCopy)
{
    seed();
    openAtRecipient();
    auto* paste = child<QWidget>("recipientPasteButton");
    clipboard->setText(QString(kVitalik) + QStringLiteral("\u00A0\u200D"));
    QTest::mouseClick(paste, Qt::LeftButton);
    EXPECT_EQ(field()->text(), kVitalik);
    // Nothing was copied through the clipboard service yet, so there is no earlier address to
    // compare with and no notice.
    EXPECT_TRUE(notices.isEmpty());

    // Typed or inserted invisible characters never reach the field either.
    field()->insert(QStringLiteral("\u200D"));
    EXPECT_EQ(field()->text(), kVitalik);

    // The service remembers the address it copied. Setting the clipboard directly afterwards
    // imitates another program replacing it.
    await(SecureClipboardService::copyAddress(kOther));
    clipboard->setText(kVitalik);
    QTest::mouseClick(paste, Qt::LeftButton);
    EXPECT_EQ(lastNotice(), "Clipboard address changed since copy.\nExpected 0x000000...00dEaD but got 0xd8dA6B...A96045.");
    EXPECT_EQ(field()->text(), kVitalik);

    clipboard->failReads = true;
    // Emptied first, so that the check below sees whether something was pasted and not the text
    // from before.
    field()->clear();
    QTest::mouseClick(paste, Qt::LeftButton);
    EXPECT_EQ(field()->text(), "") << "an unreadable clipboard pastes nothing";
}

TEST_F(SendRecipientStepTest, SuggestionsChipsAndTheAddressBookSheetFillTheField)
{
    await(ContactsRepositoryImpl().upsertContact(kVitalik, 1, "Vitalik", false, true));
    await(ContactsRepositoryImpl().addRecentRecipient(kVitalik, 1));
    await(ContactsRepositoryImpl().addRecentRecipient(kOther, 1));
    // Stored under another chain id, so only two of the three recents may show up in the wizard.
    await(ContactsRepositoryImpl().addRecentRecipient(kSolana, 100002));
    seed();
    UnifiedSendWizardScreen& screen = openAtRecipient();
    ASSERT_TRUE(spinUntil([&] { return screen.recentRecipients().size() == 2; }));
    // Upper-cases the digits but restores the "0x" prefix: the lookup must find the address
    // whatever the case of its letters.
    EXPECT_TRUE(screen.hasSentToRecipientBefore(QString(kOther).toUpper().replace("0X", "0x")));
    EXPECT_FALSE(screen.hasSentToRecipientBefore(kSolana)) << "recents of another chain do not count";

    const auto chips = [&](const char* name) { return wizard->findChildren<QWidget*>(QString::fromLatin1(name)); };
    EXPECT_EQ(chips("recipientContactChip").size(), 1);
    EXPECT_EQ(chips("recipientRecentChip").size(), 2);
    // A contact hides the recent recipient with the same address.
    field()->setText("0x");
    spinFor(std::chrono::milliseconds(10));
    QList<QWidget*> rows = chips("recipientSuggestion");
    // One contact and two recents make three candidates for "0x"; the recent with the contact's
    // address is left out, which gives two rows, the contact first. The chips above do not merge
    // them and show one contact and two recents.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(step()->view().suggestions.at(0).title, "Vitalik");
    EXPECT_EQ(step()->view().suggestions.at(1).address, kOther);
    QTest::mouseClick(rows.at(1), Qt::LeftButton);
    EXPECT_EQ(field()->text(), kOther);
    // The cursor goes to the end, so typing after a pick continues behind the address.
    EXPECT_EQ(field()->cursorPosition(), field()->text().size());

    QTest::mouseClick(chips("recipientContactChip").at(0), Qt::LeftButton);
    EXPECT_EQ(field()->text(), kVitalik);

    QTest::mouseClick(child<QWidget>("recipientAddressBookButton"), Qt::LeftButton);
    ASSERT_EQ(host->overlays().size(), 1u);
    Overlay* sheet = host->overlays().front();
    EXPECT_LE(sheet->content()->width(), RecipientAddressBookSheet::maxWidth);
    savePicture(*host, QStringLiteral("send_recipient_address_book_sheet"));
    const QList<QWidget*> recents = sheet->findChildren<QWidget*>(QStringLiteral("addressBookRecent"));
    ASSERT_EQ(recents.size(), 2);
    // The field holds the contact's address at this point, so picking the other recent gives a
    // visible change. The choice also closes the sheet.
    QTest::mouseClick(recents.at(1), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
    EXPECT_EQ(field()->text(), kOther);
}

TEST_F(SendRecipientStepTest, TheAddressBookSheetWithNothingSaysSo)
{
    seed();
    openAtRecipient();
    QTest::mouseClick(child<QWidget>("recipientAddressBookButton"), Qt::LeftButton);
    ASSERT_EQ(host->overlays().size(), 1u);
    auto* empty = host->overlays().front()->findChild<StyledLabel*>(QStringLiteral("addressBookEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No contacts or recents yet");
    savePicture(*host, QStringLiteral("send_recipient_address_book_sheet_empty"));
}

TEST_F(SendRecipientStepTest, AScannedBitcoinRequestSwitchesAssetAndFillsBothFields)
{
    seed();
    // Starts on Solana so that the switch to Bitcoin can only come from the scanned request.
    UnifiedSendWizardScreen& screen = openAtRecipient("solana");
    QTest::mouseClick(child<QWidget>("recipientScanButton"), Qt::LeftButton);
    QrScannerScreen* scanner = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (scanner = host->findChild<QrScannerScreen*>()) != nullptr; }));
    // The scanner has a text field, so the code's content can be entered without a camera; Enter
    // submits it.
    QTest::keyClicks(scanner->field(), QStringLiteral("bitcoin:%1?amount=0.5").arg(kBtcMain));
    QTest::keyClick(scanner->field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return field()->text() == kBtcMain; }));
    EXPECT_EQ(screen.selectedAsset().id, "btc");
    EXPECT_EQ(child<QLineEdit>("sendAmountField")->text(), "0.5");
    // The amount is marked as coming from the code and its text is kept, which lets the wizard
    // tell a scanned amount from a typed one.
    EXPECT_TRUE(access().amountFromQr());
    EXPECT_EQ(access().qrAmountText(), "0.5");
    EXPECT_EQ(screen.step(), 1) << "the step stays";
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(SendRecipientStepTest, RequestsThatOnlyWarnOrFillWhatTheyCan)
{
    seed();
    UnifiedSendWizardScreen& screen = openAtRecipient();
    const QString chainName = wallet->currentChain().name;

    // A pairing code is no payment, so it only leads to a notice and the recipient stays empty.
    await(access().applyScannedPaymentUri(
        "wc:7f6e504bfad60b485450578e05678ed3e8e8c4751d3c6160be17160d63ec90f9@2?relay-protocol=irn&symKey="
        "587d5484ce2a2a6ee3ba1962fdd7e8588e06200c46823bd18fbd67def96ad303"));
    EXPECT_EQ(lastNotice(), "This is a WalletConnect code. Use the WalletConnect tab to connect.");
    EXPECT_EQ(field()->text(), "");

    const QString unknownToken = "0x1111111111111111111111111111111111111111";
    // The recipient is usable, but 1000000 units mean nothing without the token's decimals. The
    // address is therefore filled in, the amount stays empty and the selected asset does not
    // change.
    await(access().applyScannedPaymentUri(
        QStringLiteral("ethereum:%1@1/transfer?address=%2&uint256=1000000").arg(unknownToken, kVitalik)));
    EXPECT_EQ(field()->text(), kVitalik);
    EXPECT_EQ(child<QLineEdit>("sendAmountField")->text(), "") << "an unknown token's units are never applied";
    EXPECT_TRUE(notices.contains("This QR code references token " + unknownToken + " which is not in your wallet."));
    EXPECT_EQ(screen.selectedAsset().id, "ethereum");

    // A token of the list selects its entry and takes its decimals.
    await(access().applyScannedPaymentUri(QStringLiteral("ethereum:%1@1/transfer?address=%2&uint256=2500000").arg(kUsdc, kOther)));
    EXPECT_EQ(screen.selectedAsset().id, "erc20_" + QString(kUsdc).toLower());
    // 2500000 units with the seeded 6 decimals are 2.5.
    EXPECT_EQ(child<QLineEdit>("sendAmountField")->text(), "2.5");

    // Another chain's coin or token is refused whole: nothing is filled.
    const QString usdcEntry = screen.selectedAsset().id;
    field()->clear();
    // The second request names the same contract as the wallet's USDC, so only the chain id tells
    // them apart. Applied by mistake, the requests would show an amount of 1 or 7 in place of 2.5.
    for (const QString& request : {QStringLiteral("ethereum:%1@137?value=1000000000000000000").arg(kVitalik),
                                   QStringLiteral("ethereum:%1@137/transfer?address=%2&uint256=7000000").arg(kUsdc, kVitalik)}) {
        SCOPED_TRACE(request.toStdString());
        notices.clear();
        await(access().applyScannedPaymentUri(request));
        EXPECT_EQ(lastNotice(), "This request is for chain ID 137, not " + chainName + ". Switch to that network to pay it.");
        EXPECT_EQ(field()->text(), "");
        EXPECT_EQ(child<QLineEdit>("sendAmountField")->text(), "2.5");
        EXPECT_EQ(screen.selectedAsset().id, usdcEntry);
    }

    // What the send cannot carry is refused in words, and the text never becomes the recipient.
    for (const QString& request : {QStringLiteral("solana:%1?amount=1&memo=deposit-77").arg(kSolana),
                                   QStringLiteral("ethereum:%1?value=1&data=0xa9059cbb").arg(kOther)}) {
        SCOPED_TRACE(request.toStdString());
        notices.clear();
        await(access().applyScannedPaymentUri(request));
        // The parser's own reason is the expected notice. Dereferencing it requires that the
        // parser refuses both requests, one for its memo and one for its call data.
        EXPECT_EQ(lastNotice(), *PaymentUriParser::refusalReason(request));
        EXPECT_EQ(field()->text(), "");
    }

    // A text the parser does not know goes into the field as typed.
    await(access().applyScannedPaymentUri("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"));
    EXPECT_EQ(field()->text(), "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
}

TEST_F(SendRecipientStepTest, AnOpeningRequestIsAppliedOnceAndARefreshKeepsTheEdits)
{
    seed();
    PaymentUriParseResult request;
    request.to = QString::fromLatin1(kVitalik);
    request.chainId = 1;
    // In wei: 250,000,000,000,000,000 of 10^18 is 0.25 of the native coin.
    request.amount = BigInt(250'000'000'000'000'000);
    UnifiedSendWizardScreen& screen = open(request);
    // The request is applied after the screen has opened, so the test waits for the recipient
    // before it reads the amount.
    ASSERT_TRUE(spinUntil([&] { return field()->text() == kVitalik; }));
    EXPECT_EQ(child<QLineEdit>("sendAmountField")->text(), "0.25");
    EXPECT_TRUE(access().amountFromQr());

    field()->setText(kOther);
    child<QLineEdit>("sendAmountField")->setText("0.3");
    EXPECT_FALSE(access().amountFromQr()) << "an edit clears the mark";
    // Loads the assets a second time, as a refresh does. If the request were applied again, the
    // first address and 0.25 would replace the edits.
    await(access().loadInitial());
    EXPECT_EQ(field()->text(), kOther);
    EXPECT_EQ(child<QLineEdit>("sendAmountField")->text(), "0.3");
    EXPECT_FALSE(screen.isLoadingAssets());
}

} // namespace
} // namespace corvane::test
