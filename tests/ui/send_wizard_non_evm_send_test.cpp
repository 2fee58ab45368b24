// The send wizard sending Bitcoin, Solana, Sui and Tron assets through its widgets, against
// loopback nodes that check the signed payloads they are handed.
#include "core/bitcoin/btc_wallet_service.h"
#include "core/crypto/ed25519.h"
#include "core/observability/app_zone.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/transaction_service.h"
#include "core/tron/tron_wallet_service.h"
#include "features/send/send_non_evm_sender.h"
#include "features/send/unified_send_wizard_screen.h"
#include "platform/clock_timer.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/memory_preferences_store.h"
#include "support/send_chain_stand_ins.h"
#include "support/send_wallet_fixture.h"
#include "support/unified_send_wizard_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"
#include "features/send/send_input_policy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// The public BIP-39 test phrase. The fixture seeds the wallet with it and every other key here is
// derived from it by account index: 0 is the sender in the range test, 1 the usual recipient, 2
// the second Sui recipient.
const QString kPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
// Compared as a whole with both the notice label and the snack bar text, so a change of wording in
// the wizard has to be repeated here.
const QString kMaybeSent = QStringLiteral("The transfer may have been submitted. Check Activity before sending again.");
// Kept in its mixed case because base58 tells cases apart: the node data uses this form, and only
// the asset id is lower-cased. The same holds for kTrc20 below.
const QString kSplMint = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
const QString kTrc20 = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
const char* kSystemProgram = "11111111111111111111111111111111";

/// The phrase's second account of each family: a valid recipient that is not the sender.
struct Recipients {
    QString btc;
    QString sol;
    QString sui;
    QString tron;
};
const Recipients& recipients()
{
    // Derived once, on the first call, and then shared by reference. SetUp makes that first call,
    // so the Kind functions that read the addresses later, some of them inside a payload check,
    // find them ready.
    static const Recipients r = [] {
        Recipients out;
        out.btc = await(BtcWalletService().deriveFromMnemonicAsync(kPhrase, 1)).address;
        out.sol = await(SolanaWalletService().deriveFromMnemonicAsync(kPhrase, 1)).publicKey;
        out.sui = await(SuiWalletService().deriveFromMnemonicAsync(kPhrase, 1)).address;
        out.tron = await(TronWalletService().deriveFromMnemonicAsync(kPhrase, 1)).address;
        return out;
    }();
    return r;
}

/// One asset kind: how the nodes hold it, what is typed, and the check of what was signed.
struct Kind {
    // Becomes the test's name through kindName(), so two kinds must still differ once the
    // punctuation is dropped.
    const char* name;
    // Must equal the wizard's own asset id, since it is both the tail of the row's widget name,
    // sendAssetRow_ plus the id, and what selectedAsset() is compared with.
    QString assetId;
    QString node;  ///< the family's key in the stand-ins' broadcast records
    // Decimal text as a user types it, not atomic units. If it is empty, driveToStepTwo() leaves
    // the field alone and the test fills it itself.
    QString amount;
    // A function and not a string because gtest evaluates kinds() while it registers the tests,
    // before any fixture is set up. The key derivation waits until a running test asks for the
    // address.
    std::function<QString()> recipient;
    // Sets the balances the nodes report. The tests call it before openWizard(), because the
    // wizard loads its assets as it opens.
    std::function<void(SendChainStandIns&)> fund;
    /// Checks the payload the node got (and what it was asked to build).
    std::function<void(const SendChainStandIns&, const QByteArray&)> paysExactly;
};

// A fixed seed gives the same well-formed 32-byte address in every run, so the token account
// passes for a real one without being derived from the owner.
QString splTokenAccount() { return SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x51'))); }

/// The instruction data of `program` in the signed Solana transaction.
QByteArray solanaInstruction(const QByteArray& tx, const QString& program)
{
    const auto read = stand_in_wire::readSolanaTransaction(tx);
    EXPECT_TRUE(read.has_value());
    // EXPECT does not leave the function, so the empty result does. Callers check the size of the
    // data before they read any offset, which turns an unreadable transaction into a failed test
    // and not a read past the end.
    if (!read) return {};
    EXPECT_TRUE(read->signedByFeePayer) << "the fee payer signed the message";
    for (const auto& [id, data] : read->instructions)
        if (id == program) return data;
    ADD_FAILURE() << "no instruction of " << program.toStdString();
    return {};
}

// The order is part of the contract: the confirmed-value test takes Bitcoin as entry 0 and Sui as
// entry 3. Append new kinds at the end. Each entry then runs through every suite that is
// instantiated over this list.
QList<Kind> kinds()
{
    QList<Kind> out;
    out.append(Kind{
        "BTC", QStringLiteral("btc"), QStringLiteral("btc"), QStringLiteral("0.001"), [] { return recipients().btc; },
        [](SendChainStandIns& c) {
            // The address total and the list of unspent outputs are separate answers of the node,
            // so both are set and have to agree: one output of 1,000,000 sats.
            c.btcFundedSats = 1'000'000;
            c.btcUtxoSats = {1'000'000};
        },
        [](const SendChainStandIns&, const QByteArray& hex) {
            // Bitcoin broadcasts are recorded as hex text, so they are decoded first. The Solana
            // checks below read their payload as it stands.
            const auto read = stand_in_wire::readBitcoinTransaction(QByteArray::fromHex(hex));
            ASSERT_TRUE(read.has_value());
            quint64 paid = 0;
            int payments = 0;
            // 0.001 BTC is 100,000 sats, and exactly one output must carry that value. All outputs
            // together must stay between 990,001 and 999,999, which leaves a fee of 1 to 9,999
            // sats. With a fee of 1,500, for example, the change is 898,500 and the sum 998,500.
            // Lost change would show as a sum near 100,000.
            for (const auto& [value, script] : read->outputs) {
                if (value == 100'000) ++payments;
                paid += value;
            }
            EXPECT_EQ(payments, 1) << "one output of 100,000 sats";
            EXPECT_LT(paid, 1'000'000u) << "the rest is change, less the fee";
            EXPECT_GT(paid, 990'000u);
        }});
    out.append(Kind{
        "SOL", QStringLiteral("solana"), QStringLiteral("sol"), QStringLiteral("0.25"), [] { return recipients().sol; },
        [](SendChainStandIns& c) { c.lamports = 2'000'000'000; },
        [](const SendChainStandIns&, const QByteArray& tx) {
            const QByteArray data = solanaInstruction(tx, QString::fromLatin1(kSystemProgram));
            // A system transfer is a 4-byte little-endian instruction number followed by an 8-byte
            // little-endian amount, 12 bytes in all. The size is asserted first because the amount
            // is read from offset 4. 0.25 SOL times 10^9 is 250,000,000.
            ASSERT_EQ(data.size(), 12);
            EXPECT_EQ(data.left(4), QByteArray::fromHex("02000000")) << "a system transfer";
            EXPECT_EQ(stand_in_wire::littleU64(data, 4), 250'000'000u) << "0.25 SOL in lamports";
        }});
    out.append(Kind{
        "SPL", QStringLiteral("spl_") + kSplMint.toLower(), QStringLiteral("sol"), QStringLiteral("1.5"),
        [] { return recipients().sol; },
        [](SendChainStandIns& c) {
            // A token transfer pays its network fee in SOL, so the account needs lamports beside
            // the tokens. 4200000 at 6 decimals is 4.2 tokens, enough for the 1.5 that are typed.
            c.lamports = 2'000'000'000;
            c.splAccounts = QJsonArray{SendChainStandIns::splAccount(splTokenAccount(), kSplMint, "4200000", 6)};
        },
        [](const SendChainStandIns&, const QByteArray& tx) {
            const QByteArray data = solanaInstruction(tx, QString::fromLatin1(SolanaPda::splTokenProgramId));
            ASSERT_GE(data.size(), 9);
            // Instruction 3 is Transfer and 12 is TransferChecked. Both put the 8-byte amount
            // right after the first byte, so either passes and the amount is read from offset 1;
            // hence at least 9 bytes.
            EXPECT_TRUE(data[0] == '\x03' || data[0] == '\x0c') << "a token transfer";
            EXPECT_EQ(stand_in_wire::littleU64(data, 1), 1'500'000u) << "1.5 tokens of 6 decimals";
        }});
    out.append(Kind{
        "SUI", QStringLiteral("sui"), QStringLiteral("sui"), QStringLiteral("1.25"), [] { return recipients().sui; },
        [](SendChainStandIns& c) { c.suiMist = QStringLiteral("5000000000"); },
        [](const SendChainStandIns& c, const QByteArray& payload) {
            // The node builds the Sui transaction from a request, so the payment is checked in the
            // last build request: element 2 lists the recipients and element 3 the amounts as
            // decimal strings. 1.25 times 10^9 is 1250000000.
            ASSERT_FALSE(c.suiBuildRequests.isEmpty());
            const QJsonArray built = c.suiBuildRequests.last();
            EXPECT_EQ(built.at(3).toArray().at(0).toString(), "1250000000") << "1.25 SUI in mist";
            EXPECT_EQ(built.at(2).toArray().at(0).toString(), recipients().sui);
            EXPECT_TRUE(payload.contains('|')) << "executed with its signature";
        }});
    out.append(Kind{
        "TRX", QStringLiteral("tron"), QStringLiteral("tron"), QStringLiteral("1.5"), [] { return recipients().tron; },
        [](SendChainStandIns& c) { c.sun = 10'000'000; },
        [](const SendChainStandIns& c, const QByteArray& payload) {
            // As with Sui, the amount and the recipient are read from what the node was asked to
            // build. The broadcast itself is JSON and is only checked for carrying one signature.
            ASSERT_FALSE(c.tronBuildRequests.isEmpty());
            const QJsonObject built = c.tronBuildRequests.last();
            EXPECT_EQ(built.value("amount").toInteger(), 1'500'000) << "1.5 TRX in sun";
            EXPECT_EQ(built.value("to_address").toString(), recipients().tron);
            const QJsonObject sent = QJsonDocument::fromJson(payload).object();
            EXPECT_EQ(sent.value("signature").toArray().size(), 1);
        }});
    out.append(Kind{
        "TRC-20", QStringLiteral("trc20_") + kTrc20.toLower(), QStringLiteral("tron"), QStringLiteral("2.5"),
        [] { return recipients().tron; },
        [](SendChainStandIns& c) {
            // The TRX pays for the token transfer. The contract's symbol and decimals come from a
            // separate metadata entry, and with 6 decimals the 5000000 units read as 5 tokens.
            c.sun = 10'000'000;
            c.trc20 = QJsonArray{QJsonObject{{kTrc20, "5000000"}}};
            c.trc20Metadata.insert(kTrc20, QJsonObject{{"symbol", "USDT"}, {"name", "Tether USD"}, {"decimals", 6}});
        },
        [](const SendChainStandIns& c, const QByteArray& payload) {
            ASSERT_FALSE(c.tronBuildRequests.isEmpty());
            const QJsonObject built = c.tronBuildRequests.last();
            EXPECT_EQ(built.value("contract_address").toString(), kTrc20);
            // The last 64 hex digits are the last 32-byte word of the call's arguments, the
            // amount. 2.5 tokens at 6 decimals are 2,500,000 units, 0x2625a0, padded on the left
            // with 58 zeros to 64 digits.
            EXPECT_EQ(built.value("parameter").toString().right(64), QString(58, u'0') + "2625a0") << "2,500,000 units";
            EXPECT_EQ(QJsonDocument::fromJson(payload).object().value("signature").toArray().size(), 1);
        }});
    return out;
}

// gtest finds this by argument lookup when it prints a parameter, so it has to stay in Kind's
// namespace. Without it a failure would show the struct as raw bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

// A wallet, an overlay host and loopback nodes for one wizard at a time. A test funds the nodes,
// opens the wizard, drives it to a step and presses Confirm. The helpers assert, and a fatal
// failure in one returns from that helper only, so tests that loop over cases check
// HasFatalFailure() after each call.
class NonEvmWizardFixture : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // A process-wide setting, so TearDown puts it back to 0 for the tests that follow.
        ClockTimer::setPollStepForTests(milliseconds(2));
        recipients();
        // The nodes are set up and installed before the WalletProvider exists, so any request it
        // makes while it bootstraps already reaches the loopback.
        chains.takesSends = true;
        chains.install();
        WalletProviderOptions options;
        // Replaces the wait before the refresh that follows a broadcast with one millisecond,
        // whatever the argument, so that the tests do not sit through it.
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(withoutPassLoads(options));
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        adminConfig = std::make_unique<AdminConfigProvider>();
        host = std::make_unique<OverlayHost>();
        // Without animations a page or sheet is in place as soon as it is shown, which click()
        // relies on when it asserts that a widget is visible and then presses it.
        host->setAnimationsEnabled(false);
        host->resize(900, 1000);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // An empty page at the bottom of the stack. closeWizard() pops for as long as it can and
        // ends here, and a wizard that closes itself has a page to return to.
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
        SendWalletSeed seed;
        seed.address = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
        seed.chainId = 1;
        seed.mnemonic = kPhrase;
        seedSendWallet(*wallet, seed);
    }
    void TearDown() override
    {
        // The order matters. The wizard holds references to the wallet and the admin
        // configuration, so the host goes first and takes its pages along. Requests still under
        // way settle while the provider lives, and the nodes are uninstalled last. gtest also runs
        // this after a failed SetUp, when some of these pointers may still be null.
        host.reset();
        settleNetwork();
        adminConfig.reset();
        keepUntilExit(wallet);
        chains.uninstall();
        ClockTimer::setPollStepForTests(milliseconds(0));
        UiTest::TearDown();
    }

    /// Pushes the wizard as the home shell does; `result` gets what the page closes with.
    void openWizard()
    {
        UnifiedSendWizardScreen::Options options;
        options.loader = chains.loaderOptions();
        // Runs after the defaults are filled in, so a test can override any of them. It has to be
        // set before openWizard() is called.
        if (tweakOptions) tweakOptions(options);
        // The options are captured by copy because the builder may run after this function's local
        // is gone. The raw pointer serves both pushForResult() and the route, and is not deleted
        // here.
        auto* route = new Route([this, options] {
            screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::nullopt, options);
            return screen.data();
        });
        // The lambda takes what it needs as parameters and captures nothing. The closure is a
        // temporary that dies at the end of this statement, while the coroutine stays suspended
        // until the page closes: captures would dangle, whereas parameters are copied into the
        // coroutine's frame. The shared pointer also keeps the result slot alive if the page
        // closes late.
        AppZone::spawn([](Navigator* navigator, Route* pushed, std::shared_ptr<std::optional<QVariant>> out)
                           -> QCoro::Task<void> { *out = co_await navigator->pushForResult(pushed); }(
                               host->navigator(), route, result));
        // The page may be built after the push returns, so the wait covers the pointer first and
        // then the loading of the assets.
        ASSERT_TRUE(spinUntil([&] { return screen && !screen->isLoadingAssets(); }, milliseconds(10000)));
    }

    /// Closes every page above the root; the wizard is gone once this returns. The routes
    /// delete their pages later, and only an explicit flush runs that outside an event loop.
    void closeWizard()
    {
        while (host->navigator()->canPop()) host->navigator()->pop();
        ASSERT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !screen;
        }));
    }

    void click(const QString& name)
    {
        // The search starts at the host, so it finds sheets as well as the wizard's own widgets.
        // It goes by name alone, which is why only one wizard should exist at a time.
        auto* widget = host->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        ASSERT_TRUE(widget->isVisible()) << name.toStdString();
        // The stand-ins know no prices, so every send here asks the device owner first.
        if (name == QLatin1String("sendConfirmButton")) localAuth->queue(ScriptedLocalAuthentication::Answer::success);
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    /// The asset row, the recipient and the amount typed, on the Amount step.
    void driveToStepTwo(const Kind& kind)
    {
        click(QStringLiteral("sendAssetRow_") + kind.assetId);
        // Steps count from 0: asset, recipient, amount, preview. The selection is asserted before
        // moving on, so a wrong row fails here and not later as a wrong payment.
        ASSERT_EQ(screen->selectedAsset().id, kind.assetId);
        click(QStringLiteral("sendContinueButton"));
        ASSERT_TRUE(spinUntil([&] { return screen->step() == 1; }));
        QTest::keyClicks(screen->findChild<QLineEdit*>("sendRecipientField"), kind.recipient());
        click(QStringLiteral("sendContinueButton"));
        ASSERT_TRUE(spinUntil([&] { return screen->step() == 2; }));
        // Fees load after the step appears. Waiting for them keeps the checks on the amount and
        // the MAX button from running against a fee that is about to change.
        ASSERT_TRUE(spinUntil([&] { return !UnifiedSendWizardScreenTestAccess{*screen}.loadingFees(); }, milliseconds(10000)));
        if (!kind.amount.isEmpty()) QTest::keyClicks(screen->findChild<QLineEdit*>("sendAmountField"), kind.amount);
    }

    /// The asset row, the recipient, the amount, then Review Transaction.
    void driveToPreview(const Kind& kind)
    {
        click(QStringLiteral("sendAssetRow_") + kind.assetId);
        ASSERT_EQ(screen->selectedAsset().id, kind.assetId);
        click(QStringLiteral("sendContinueButton"));
        ASSERT_TRUE(spinUntil([&] { return screen->step() == 1; }));
        QTest::keyClicks(screen->findChild<QLineEdit*>("sendRecipientField"), kind.recipient());
        click(QStringLiteral("sendContinueButton"));
        ASSERT_TRUE(spinUntil([&] { return screen->step() == 2; }));
        ASSERT_TRUE(spinUntil([&] { return !UnifiedSendWizardScreenTestAccess{*screen}.loadingFees(); }, milliseconds(10000)));
        QTest::keyClicks(screen->findChild<QLineEdit*>("sendAmountField"), kind.amount);
        // Typing may have started a build, so Review Transaction is pressed only once none is
        // running.
        ASSERT_TRUE(spinUntil([&] { return !screen->isBuildingPreview(); }, milliseconds(10000)));
        click(QStringLiteral("sendContinueButton"));
        // The step can change before the preview is ready, so both conditions are awaited. A
        // failed build also ends the wait, and the next line then prints its error.
        ASSERT_TRUE(spinUntil([&] { return screen->step() == 3 && !screen->isBuildingPreview(); }, milliseconds(15000)));
        ASSERT_TRUE(screen->builtPreview().has_value()) << screen->previewError().value_or(QString()).toStdString();
    }

    /// The success sheet's hash label, once the sheet is up.
    QLabel* waitForSheet()
    {
        QLabel* hashLabel = nullptr;
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After
        // a timeout the result may be null, so callers assert on it before they read the text.
        EXPECT_TRUE(spinUntil([&] {
            hashLabel = host->findChild<QLabel*>("sendSuccessHash");
            return hashLabel != nullptr && hashLabel->isVisible();
        }, milliseconds(20000))) << "sending " << screen->isSending() << " notices " << notices.join(" | ").toStdString();
        return hashLabel;
    }

    /// Whether a "Confirm Send" the user could press is drawn.
    bool confirmOffered() const
    {
        auto* confirm = host->findChild<QWidget*>("sendConfirmButton");
        // A missing, hidden or disabled button all count as not offered. The tests care whether
        // the user can send again, not how the wizard prevents it.
        return confirm && confirm->isVisible() && confirm->isEnabled();
    }

    int recordsOf(const QString& hash) const
    {
        // Each comparison adds 0 or 1. Case is ignored because a record may spell the hash
        // differently from the sheet. The tests expect exactly 1: 0 means the send left no record,
        // 2 that it was recorded twice.
        int records = 0;
        for (const TransactionModel& record : wallet->allTransactions())
            records += record.hash.compare(hash, Qt::CaseInsensitive) == 0;
        return records;
    }

    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    // Turns null by itself when the page is deleted. closeWizard() waits for that, and tests have
    // to expect it after the page has closed.
    QPointer<UnifiedSendWizardScreen> screen;
    // Empty until the page closes with a value. It is not cleared between wizards, so tests that
    // open several do not read it.
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();
    // Every snack bar text since SetUp, in order. A test that wants to match one press exactly
    // clears the list first.
    QStringList notices;
    std::function<void(UnifiedSendWizardScreen::Options&)> tweakOptions;
};

class NonEvmSendTest : public NonEvmWizardFixture, public ::testing::WithParamInterface<Kind> {};

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    std::string name;
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

TEST_P(NonEvmSendTest, SendsTheTypedAmountRecordsItAndClosesWithTheHash)
{
    const Kind& kind = GetParam();
    kind.fund(chains);
    openWizard();
    driveToPreview(kind);
    click(QStringLiteral("sendConfirmButton"));
    QLabel* hashLabel = waitForSheet();
    ASSERT_NE(hashLabel, nullptr);
    const QString hash = hashLabel->text();
    ASSERT_FALSE(hash.isEmpty());
    // kindName() expects gtest's parameter record and reads only the parameter, so an index of 0
    // will do.
    savePicture(*host, QStringLiteral("send_non_evm_success_") + QString::fromStdString(kindName({kind, 0})));

    // The payload is checked on the node's side and the hash on the sheet's side. Together they
    // show that the transfer the user is told about is the one the node accepted.
    const QList<QByteArray> sent = chains.broadcasts.value(kind.node);
    ASSERT_EQ(sent.size(), 1) << "one broadcast";
    kind.paysExactly(chains, sent.first());
    EXPECT_TRUE(chains.landed.value(kind.node).contains(hash)) << "the sheet shows the id the node holds";
    EXPECT_FALSE(confirmOffered());

    click(QStringLiteral("sendSuccessDone"));
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }, milliseconds(10000)));
    EXPECT_EQ(result->value().toString(), hash) << "the page closes with the hash";
    const QList<TransactionModel> history = wallet->allTransactions();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_EQ(history.first().hash.toLower(), hash.toLower()) << "the pending record heads the history";
    EXPECT_EQ(history.first().chainId, screen ? screen->selectedAsset().chainId : history.first().chainId);
    EXPECT_EQ(history.first().to, kind.recipient());
    EXPECT_EQ(recordsOf(hash), 1);
}

TEST_P(NonEvmSendTest, AFailedRecordAfterTheBroadcastStillShowsTheSheetAndWarns)
{
    const Kind& kind = GetParam();
    kind.fund(chains);
    openWizard();
    driveToPreview(kind);
    // The transfer leaves; its local record cannot be written.
    prefs->failingKeys.insert(TransactionService::kLocalTransactionsKey);
    click(QStringLiteral("sendConfirmButton"));
    QLabel* hashLabel = waitForSheet();
    ASSERT_NE(hashLabel, nullptr);
    const QString hash = hashLabel->text();
    EXPECT_EQ(chains.broadcasts.value(kind.node).size(), 1) << "exactly one broadcast";
    EXPECT_EQ(screen->sentHash(), hash);
    bool warned = false;
    for (const QString& notice : notices)
        warned = warned || notice.startsWith(QStringLiteral("Transaction sent, but a later step failed: "));
    EXPECT_TRUE(warned) << notices.join(" | ").toStdString();
    EXPECT_FALSE(confirmOffered()) << "the transfer is never offered again";
    if (kind.assetId == QLatin1String("solana")) savePicture(*host, QStringLiteral("send_non_evm_follow_up_failed"));
    // The store works again before Done is pressed, so closing the page is tested without the
    // fault.
    prefs->failingKeys.clear();
    click(QStringLiteral("sendSuccessDone"));
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }, milliseconds(10000)));
    EXPECT_EQ(result->value().toString(), hash);
    // Counted again after the page has closed, to show that neither the warning nor closing led to
    // a second broadcast.
    EXPECT_EQ(chains.broadcasts.value(kind.node).size(), 1);
}

TEST_P(NonEvmSendTest, AnUnansweredBroadcastReadsAsMaybeSubmittedWithoutConfirm)
{
    const Kind& kind = GetParam();
    kind.fund(chains);
    chains.unansweredBroadcasts = true;
    openWizard();
    driveToPreview(kind);
    bool finished = false;
    // Connected before the press, so that the signal cannot be missed. With the screen as context
    // the connection ends when the page is deleted.
    QObject::connect(screen, &UnifiedSendWizardScreen::sendFinished, screen, [&] { finished = true; });
    click(QStringLiteral("sendConfirmButton"));
    ASSERT_TRUE(spinUntil([&] { return finished; }, milliseconds(30000)));

    const QList<QByteArray> sent = chains.broadcasts.value(kind.node);
    ASSERT_FALSE(sent.isEmpty());
    // Repeating is allowed, signing again is not. The same bytes carry the same transaction id and
    // can take effect only once, while a newly signed transfer could pay a second time.
    for (const QByteArray& again : sent) EXPECT_EQ(again, sent.first()) << "one signed transfer, repeated";
    ASSERT_TRUE(screen->sentHash().has_value()) << notices.join(" | ").toStdString();
    auto* notice = screen->findChild<QLabel*>("previewSentNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), kMaybeSent);
    EXPECT_TRUE(notices.contains(kMaybeSent)) << notices.join(" | ").toStdString();
    EXPECT_FALSE(confirmOffered());
    // The sheet must not exist at all. A hidden one would also fail this check.
    EXPECT_EQ(host->findChild<QLabel*>("sendSuccessHash"), nullptr) << "no success sheet";
    if (kind.assetId == QLatin1String("tron")) savePicture(*host, QStringLiteral("send_non_evm_maybe_sent"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonEvmSendTest, ::testing::ValuesIn(kinds()), kindName);

class NonEvmLostAnswerTest : public NonEvmWizardFixture,
                             public ::testing::WithParamInterface<std::tuple<Kind, BroadcastFault>> {};

TEST_P(NonEvmLostAnswerTest, TheRepeatedBroadcastCarriesTheSameBytesAndRecordsOnce)
{
    const auto& [kind, fault] = GetParam();
    kind.fund(chains);
    // One fault for this family's broadcast, set up before the wizard opens. Faults that are to
    // last for the whole test go into everyBroadcast, as takenCases() does.
    chains.broadcastFaults[kind.node] = {fault};
    openWizard();
    driveToPreview(kind);
    click(QStringLiteral("sendConfirmButton"));
    QLabel* hashLabel = waitForSheet();
    ASSERT_NE(hashLabel, nullptr);
    const QString hash = hashLabel->text();

    const QList<QByteArray> sent = chains.broadcasts.value(kind.node);
    ASSERT_FALSE(sent.isEmpty());
    // A lost answer is asked about again (the HTTP stack may resend a request whose
    // connection closed, too) or looked up; a second transfer is never signed.
    if (fault == BroadcastFault::takenThenDropped) {
        // A dropped connection leaves no answer at all, so a second request is required. After a
        // 503 the id lookup alone may settle the matter, so there a single broadcast is enough.
        EXPECT_GE(sent.size(), 2);
    }
    for (const QByteArray& again : sent) EXPECT_EQ(again, sent.first()) << "byte-identical";
    kind.paysExactly(chains, sent.first());
    // However often the bytes arrived, the node holds one transfer, and its id is the one on the
    // sheet.
    EXPECT_EQ(chains.landed.value(kind.node).size(), 1);
    EXPECT_TRUE(chains.landed.value(kind.node).contains(hash));

    click(QStringLiteral("sendSuccessDone"));
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }, milliseconds(10000)));
    EXPECT_EQ(result->value().toString(), hash);
    EXPECT_EQ(recordsOf(hash), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NonEvmLostAnswerTest,
    ::testing::Combine(::testing::ValuesIn(kinds()),
                       ::testing::Values(BroadcastFault::takenThenDropped, BroadcastFault::takenThen503)),
    [](const ::testing::TestParamInfo<std::tuple<Kind, BroadcastFault>>& info) {
        // Six kinds by two faults give twelve tests, with names such as SOL_Dropped and TRC20_503.
        return kindName({std::get<0>(info.param), 0}) +
               (std::get<1>(info.param) == BroadcastFault::takenThenDropped ? "_Dropped" : "_503");
    });

/// What the node and its gateway do with a broadcast once the wizard hands it over.
struct TakenCase {
    // Part of the test's name and also what the test compares to pick the maybe-sent branch.
    // Renaming LookupNeverLearns means changing that comparison too.
    const char* name;
    // Sets the faults for one family. Like Kind::fund it runs before the wizard opens.
    std::function<void(SendChainStandIns&, const QString& node)> arrange;
    /// The node took the transfer (false: it refused and holds nothing).
    bool taken;
};

QList<TakenCase> takenCases()
{
    return {
        {"Every503", [](SendChainStandIns& c, const QString& n) { c.everyBroadcast[n] = BroadcastFault::takenThen503; }, true},
        {"DroppedThenRefused",
         [](SendChainStandIns& c, const QString& n) {
             // The node takes the first copy and its answer is lost; the repeat is then refused.
             // That refusal says nothing against the first copy, so the wizard must not report a
             // failure.
             c.broadcastFaults[n] = {BroadcastFault::takenThenDropped, BroadcastFault::refusedByNode};
             c.everyBroadcast[n] = BroadcastFault::refusedByNode;
         },
         true},
        {"Garbage", [](SendChainStandIns& c, const QString& n) { c.everyBroadcast[n] = BroadcastFault::takenThenGarbage; }, true},
        {"LookupLearnsLate",
         [](SendChainStandIns& c, const QString& n) {
             c.everyBroadcast[n] = BroadcastFault::takenThen503;
             // The lookup misses twice before it finds the id, so giving up after the first miss
             // would wrongly end as maybe sent.
             c.blindLookups[n] = 2;
         },
         true},
        {"LookupNeverLearns",
         [](SendChainStandIns& c, const QString& n) {
             c.everyBroadcast[n] = BroadcastFault::takenThenDropped;
             // Far more misses than the wizard makes lookups, so it has to give up without ever
             // learning that the node holds the transfer.
             c.blindLookups[n] = 1'000'000;
         },
         true},
        {"RefusedBeforeTaking", [](SendChainStandIns& c, const QString& n) { c.everyBroadcast[n] = BroadcastFault::refusedByNode; },
         false},
    };
}

class NonEvmTakenTransferTest : public NonEvmWizardFixture,
                                public ::testing::WithParamInterface<std::tuple<Kind, TakenCase>> {};

// A node that took the bytes is never reported as "could not be sent", whatever its gateway
// answers: the id lookup settles it, and one it never finds is "maybe sent". Only a refusal
// before the node took anything is a failure.
TEST_P(NonEvmTakenTransferTest, ATakenTransferIsSentOrMaybeSentAndOnlyARefusalFails)
{
    const auto& [kind, taken] = GetParam();
    kind.fund(chains);
    taken.arrange(chains, kind.node);
    openWizard();
    driveToPreview(kind);
    bool finished = false;
    QObject::connect(screen, &UnifiedSendWizardScreen::sendFinished, screen, [&] { finished = true; });
    click(QStringLiteral("sendConfirmButton"));
    // A send can end in two ways: with the success sheet, which stays open until Done is pressed,
    // or with sendFinished and no sheet. Waiting for one of them alone could time out on the
    // other.
    const auto sheetShown = [&] {
        auto* label = host->findChild<QLabel*>("sendSuccessHash");
        return label != nullptr && label->isVisible();
    };
    ASSERT_TRUE(spinUntil([&] { return finished || sheetShown(); }, milliseconds(30000)))
        << notices.join(" | ").toStdString();

    const QList<QByteArray> sent = chains.broadcasts.value(kind.node);
    ASSERT_FALSE(sent.isEmpty());
    for (const QByteArray& again : sent) EXPECT_EQ(again, sent.first()) << "one signed transfer, repeated";
    // Checked in the refused case as well: the node records what it was handed even if it does not
    // keep it, so a refusal cannot hide a wrong payload.
    kind.paysExactly(chains, sent.first());

    if (!taken.taken) {
        EXPECT_TRUE(chains.landed.value(kind.node).isEmpty()) << "nothing on the node";
        EXPECT_FALSE(screen->sentHash().has_value()) << "reported as failed";
        EXPECT_EQ(host->findChild<QLabel*>("sendSuccessHash"), nullptr);
        // The opposite of the other cases: nothing landed, so sending again cannot pay twice, and
        // Confirm has to come back.
        EXPECT_TRUE(confirmOffered()) << "a refused transfer may be sent again";
        return;
    }
    for (const QString& notice : notices)
        EXPECT_FALSE(notice.contains(QLatin1String("could not be sent"))) << notice.toStdString();
    ASSERT_EQ(chains.landed.value(kind.node).size(), 1) << "one transfer on the node";
    // The set was just asserted to hold one entry, so reading its first is valid. This id is the
    // reference for what the screen and the sheet show.
    const QString id = *chains.landed.value(kind.node).cbegin();
    ASSERT_TRUE(screen->sentHash().has_value()) << notices.join(" | ").toStdString();
    EXPECT_EQ(screen->sentHash()->toLower(), id.toLower());
    EXPECT_FALSE(confirmOffered()) << "the transfer is never offered again";
    if (QLatin1String(taken.name) == QLatin1String("LookupNeverLearns")) {
        auto* notice = screen->findChild<QLabel*>("previewSentNotice");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), kMaybeSent);
        EXPECT_EQ(host->findChild<QLabel*>("sendSuccessHash"), nullptr);
    } else {
        QLabel* sheet = waitForSheet();
        ASSERT_NE(sheet, nullptr) << "the lookup found it: sent";
        EXPECT_EQ(sheet->text().toLower(), id.toLower());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NonEvmTakenTransferTest, ::testing::Combine(::testing::ValuesIn(kinds()), ::testing::ValuesIn(takenCases())),
    [](const ::testing::TestParamInfo<std::tuple<Kind, TakenCase>>& info) {
        // Six kinds by six cases give thirty-six tests, named for example TRX_Every503.
        return kindName({std::get<0>(info.param), 0}) + "_" + std::get<1>(info.param).name;
    });

class NonEvmSendRangeTest : public NonEvmWizardFixture {};

TEST_F(NonEvmSendRangeTest, LamportsBeyondTheSigned64BitRangeAreRefusedBeforeSigning)
{
    chains.lamports = 2'000'000'000;
    openWizard();
    // The wizard is opened only to load a real SendAsset. The sends below go straight to
    // sendNonEvm() and touch no widget. If the asset is missing the default one is returned, and
    // the next assertion stops the test.
    const SendAsset sol = [&] {
        for (const SendAsset& asset : screen->assets())
            if (asset.id == QLatin1String("solana")) return asset;
        return SendAsset{};
    }();
    ASSERT_EQ(sol.id, "solana");
    // Account 0 of the phrase is the sender, so it differs from the recipient, which is account 1.
    const ResolvedAccount from{await(SolanaWalletService().deriveFromMnemonicAsync(kPhrase, 0)).publicKey,
                               SendKeySource::mnemonic, 0};
    // Held as a BigInt so that max + 1 below is really 2^63 and not an overflow.
    const BigInt max = BigInt(std::numeric_limits<qint64>::max());
    // The last case is the telling one: 2^64 + 5 cut to 64 bits is 5, a plausible small transfer
    // that would go out unnoticed. The first two cases pin the limit from both sides, so an
    // off-by-one in the check shows.
    const struct {
        const char* what;
        BigInt lamports;
        bool sent;
    } cases[] = {
        {"2^63 - 1", max, true},
        {"2^63", max + 1, false},
        {"2^64 + 5 (5 when cut to 64 bits)", (BigInt(1) << 64) + 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both records are cleared for each case, so the counts below belong to this send alone.
        // Without it the accepted first case would make the refused ones look as if they had been
        // broadcast.
        chains.broadcasts.clear();
        chains.nodes.clearRequests();
        NonEvmSendRequest request;
        request.asset = sol;
        request.recipient = recipients().sol;
        request.atomic = c.lamports;
        request.account = from;
        QString refusal;
        // Only RangeError counts as the expected refusal. Another kind of exception is not caught
        // here and fails the test.
        try {
            const NonEvmSendResult sent = await(sendNonEvm(request, wallet.get()));
            EXPECT_FALSE(sent.hash.isEmpty());
        } catch (const RangeError& e) {
            refusal = e.message();
        }
        if (c.sent) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
            ASSERT_EQ(chains.broadcasts.value("sol").size(), 1);
            const QByteArray data =
                solanaInstruction(chains.broadcasts.value("sol").first(), QString::fromLatin1(kSystemProgram));
            // The amount is 9,223,372,036,854,775,807 lamports, far above the 2 SOL the node
            // reports. This case is about how the number is encoded, not about whether the balance
            // covers it.
            EXPECT_EQ(stand_in_wire::littleU64(data, 4), quint64(std::numeric_limits<qint64>::max())) << "never cut";
        } else {
            EXPECT_EQ(refusal, "Amount is too large for one transfer");
            EXPECT_TRUE(chains.broadcasts.value("sol").isEmpty());
            // No request of any kind reached the Solana node, so the check comes before the sender
            // fetches what it needs to build the transaction.
            EXPECT_TRUE(chains.nodes.requestsTo("/sol").isEmpty()) << "nothing was built or signed";
        }
    }
}

// ---- what was confirmed is what is signed ---------------------------------------------------

class NonEvmConfirmedValueTest : public NonEvmWizardFixture {
protected:
    QLineEdit* field(const char* name) const { return screen->findChild<QLineEdit*>(name); }

    /// How a race ends: the node got exactly the preview that was confirmed, or nothing was
    /// signed and the wizard is before the Preview with no Confirm to press.
    void expectConfirmedOrNothing(const Kind& kind, const std::optional<SendPreview>& confirmed)
    {
        // A race can stop the build, the prompt or the send, so all three have to be idle before
        // the outcome is judged.
        ASSERT_TRUE(spinUntil([&] {
            return !screen->isBuildingPreview() && !screen->isAuthenticating() && !screen->isSending();
        }, milliseconds(20000)));
        // A race at the prompt passes the preview the user confirmed. A race during the build
        // passes none, and if a preview survives it, that preview is confirmed here and becomes
        // the one to compare with.
        std::optional<SendPreview> paid = confirmed;
        if (!paid && confirmOffered()) {
            // The build outlived the race: what it shows is what Confirm must pay.
            paid = screen->builtPreview();
            bool finished = false;
            QObject::connect(screen, &UnifiedSendWizardScreen::sendFinished, screen, [&] { finished = true; });
            click(QStringLiteral("sendConfirmButton"));
            ASSERT_TRUE(spinUntil([&] { return finished || host->findChild<QLabel*>("sendSuccessHash"); },
                                  milliseconds(20000)));
        }
        const QList<QByteArray> sent = chains.broadcasts.value(kind.node);
        if (sent.isEmpty()) {
            // Nothing was sent, so the wizard must be on the amount step or earlier with no
            // preview left. Staying on step 3 would show values that no longer match the input.
            EXPECT_LE(screen->step(), 2) << "back before the Preview";
            EXPECT_FALSE(screen->builtPreview().has_value());
            EXPECT_FALSE(confirmOffered()) << "Confirm stays empty until a new preview";
            return;
        }
        ASSERT_TRUE(paid.has_value()) << "a transfer left without a preview";
        ASSERT_EQ(sent.size(), 1);
        // Knows two families: Sui is checked through its build request, and everything else is
        // read as a Bitcoin transaction. A new family needs a branch of its own.
        if (kind.node == QLatin1String("sui")) {
            const QJsonArray built = chains.suiBuildRequests.last();
            EXPECT_EQ(built.at(3).toArray().at(0).toString(), toDecimalString(paid->inputs.atomic)) << "the amount shown";
            EXPECT_EQ(built.at(2).toArray().at(0).toString(), paid->recipient) << "the recipient shown";
            // Ties the exact units to the number displayed: 1250000000 at 9 decimals is 1.25.
            EXPECT_EQ(approximateAtomicUnits(paid->inputs.atomic, 9), paid->amount);
        } else {
            const auto read = stand_in_wire::readBitcoinTransaction(QByteArray::fromHex(sent.first()));
            ASSERT_TRUE(read.has_value());
            ASSERT_TRUE(paid->btcPlan.has_value());
            int payments = 0;
            for (const auto& [value, script] : read->outputs) payments += BigInt(value) == paid->inputs.atomic;
            EXPECT_EQ(payments, 1) << "one output of the amount shown, " << toDecimalString(paid->inputs.atomic).toStdString();
        }
    }

    /// Presses Review Transaction and runs `race` once the build has read its inputs.
    void reviewWith(const std::function<void()>& race)
    {
        // The generation is noted before the press, so a higher number means that this press
        // started a build. The second condition ends the wait if the press led to no build or the
        // build is already over.
        UnifiedSendWizardScreenTestAccess access{*screen};
        const quint64 before = access.previewGeneration();
        click(QStringLiteral("sendContinueButton"));
        ASSERT_TRUE(spinUntil([&] { return access.previewGeneration() > before || !screen->isBuildingPreview(); },
                              milliseconds(10000)));
        race();
    }

    /// Confirm with the device-password prompt held open while `race` runs.
    std::optional<SendPreview> confirmWith(const std::function<void()>& race)
    {
        // Copied before the press, since the race may clear the preview on the screen, and the
        // copy is what the user agreed to.
        std::optional<SendPreview> shown = screen->builtPreview();
        // Set before the press because click() queues a successful answer. Without the hold that
        // answer could end the prompt before the race has run. Once released, the prompt succeeds,
        // so only the wizard's own check of its inputs can stop the send.
        localAuth->hold = true;
        click(QStringLiteral("sendConfirmButton"));
        EXPECT_TRUE(spinUntil([&] { return screen->isAuthenticating(); }));
        race();
        localAuth->hold = false;
        localAuth->release();
        return shown;
    }
};

TEST_F(NonEvmConfirmedValueTest, AnInputChangedBeforeTheSignatureIsSignedAsShownOrNotAtAll)
{
    const Kind sui = kinds()[3];
    const Kind btc = kinds()[0];
    ASSERT_EQ(QString::fromLatin1(sui.name), "SUI");
    // Account 2, so the new recipient is neither the sender nor the one first typed.
    const QString otherSui = await(SuiWalletService().deriveFromMnemonicAsync(kPhrase, 2)).address;
    // The kind members refer to the two locals above, which outlive the array.
    const struct {
        const char* what;
        const Kind& kind;
        bool max;
        /// true: the race runs while the prompt is open; false: while the preview builds.
        bool atPrompt;
        std::function<void()> race;
    } cases[] = {
        {"the amount edited during Building…", sui, false, false,
         [this] { field("sendAmountField")->setText(QStringLiteral("2.5")); }},
        {"Back and a new recipient during the build", sui, false, false,
         [this, otherSui] {
             if (auto* back = screen->findChild<QWidget*>("sendBackButton")) QTest::mouseClick(back, Qt::LeftButton);
             field("sendRecipientField")->setText(otherSui);
         }},
        {"the amount edited while the prompt is open", sui, false, true,
         [this] { field("sendAmountField")->setText(QStringLiteral("2.5")); }},
        {"a fee refresh rewrites MAX while the prompt is open", btc, true, true,
         [this] {
             // A higher request count shows that the fees were really fetched again with the bump,
             // and loadingFees() that the wizard has taken them in. The ASSERT leaves only this
             // lambda; the loop notices it through HasFatalFailure().
             const auto before = chains.nodes.requestsTo(QStringLiteral("/btc/v1/fees/recommended")).size();
             chains.btcFeeBump = 7;
             // The fee timer runs on the fake clock: one period on, it renews the fees.
             clock->advance(20);
             ASSERT_TRUE(spinUntil([&] {
                 return chains.nodes.requestsTo(QStringLiteral("/btc/v1/fees/recommended")).size() > before &&
                        !UnifiedSendWizardScreenTestAccess{*screen}.loadingFees();
             }, milliseconds(10000)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // On the first pass there is no wizard and this returns at once. On later passes the old
        // page must be gone first, or a lookup by name could find its widgets.
        closeWizard();
        if (HasFatalFailure()) return;
        // The cases share one set of nodes, so the records and the fee bump are reset. A broadcast
        // left from an earlier case would be taken for this one's.
        chains.broadcasts.clear();
        chains.suiBuildRequests.clear();
        chains.btcFeeBump = 0;
        c.kind.fund(chains);
        // The fee timer renews the Preview step's fees on every tick here.
        tweakOptions = [](UnifiedSendWizardScreen::Options& o) {
            // The interval matches the 20 that the MAX race advances the clock by, so one advance
            // is one tick, and an age limit of 0 makes any fee old enough to renew.
            o.tickInterval = milliseconds(20);
            o.autoFeeRefreshAge = milliseconds(0);
        };
        openWizard();
        if (HasFatalFailure()) return;
        // A copy, because the MAX case empties the amount so that driveToStepTwo() types nothing
        // and the button fills the field.
        Kind kind = c.kind;
        if (c.max) kind.amount = QString();
        driveToStepTwo(kind);
        if (HasFatalFailure()) return;
        if (c.max) {
            click(QStringLiteral("sendMaxButton"));
            ASSERT_TRUE(spinUntil([&] { return !field("sendAmountField")->text().isEmpty(); }, milliseconds(10000)));
        }
        std::optional<SendPreview> confirmed;
        if (c.atPrompt) {
            click(QStringLiteral("sendContinueButton"));
            ASSERT_TRUE(spinUntil([&] { return screen->step() == 3 && !screen->isBuildingPreview(); }, milliseconds(15000)));
            ASSERT_TRUE(screen->builtPreview().has_value()) << screen->previewError().value_or(QString()).toStdString();
            confirmed = confirmWith(c.race);
        } else {
            reviewWith(c.race);
        }
        if (HasFatalFailure()) return;
        expectConfirmedOrNothing(kind, confirmed);
        if (HasFatalFailure()) return;
        // Stricter than the shared check, which would also accept the confirmed transfer. In these
        // cases the input has certainly changed before the prompt is answered, so nothing may be
        // sent.
        if (c.atPrompt) {
            EXPECT_TRUE(chains.broadcasts.value(kind.node).isEmpty()) << "the prompt outlived the change";
        }
    }
}

class NonEvmAmountUnitsTest : public NonEvmWizardFixture {};

TEST_F(NonEvmAmountUnitsTest, AmountsAreAtomicUnitsFromTheFirstParseAndMaxIsTheExactSpendable)
{
    // One seed byte per token gives distinct, well-formed mint addresses that stay the same in
    // every run.
    auto mint = [](char seed) { return SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, seed))); };
    // The balances end in odd digits so that rounding shows. 1234567890123456789 is beyond 2^53,
    // where a double no longer holds every integer, so a path through floating point would change
    // its last digits.
    const struct Token {
        const char* what;
        QString mint;
        const char* raw;
        int decimals;
    } tokens[] = {
        {"0-decimal token", mint('\x60'), "7", 0},
        {"6-decimal token", mint('\x61'), "4200001", 6},
        {"9-decimal token", mint('\x62'), "123456789", 9},
        {"18-decimal token", mint('\x63'), "1234567890123456789", 18},
    };
    QJsonArray accounts;
    for (const Token& token : tokens) {
        accounts.append(SendChainStandIns::splAccount(
            SolanaPda::encodeBase58(Ed25519::publicKey(token.mint.toUtf8().left(32))), token.mint,
            QString::fromLatin1(token.raw), token.decimals));
    }
    chains.splAccounts = accounts;
    chains.lamports = 2'000'000'000;
    chains.sun = 10'000'000;
    chains.btcFundedSats = 1'000'000;
    // Two outputs that add up to the balance, so the maximum is right only if the planner spends
    // both.
    chains.btcUtxoSats = {600'000, 400'000};

    struct Case {
        QString what;
        QString assetId;
        QString recipient;
        int decimals;
        /// The exact spendable maximum; none where only the planner knows it (Bitcoin).
        std::function<std::optional<BigInt>(UnifiedSendWizardScreen&)> max;
    };
    QList<Case> cases;
    for (const Token& token : tokens) {
        const BigInt raw = parseBigIntDecimal(QString::fromLatin1(token.raw)).value();
        cases.append({QString::fromLatin1(token.what), QStringLiteral("spl_") + token.mint.toLower(), recipients().sol,
                      token.decimals, [raw](UnifiedSendWizardScreen&) { return std::optional<BigInt>(raw); }});
    }
    cases.append({QStringLiteral("lamports"), QStringLiteral("solana"), recipients().sol, 9,
                  [](UnifiedSendWizardScreen& w) {
                      // The balance less the fee and a reserve of 1,000,000 lamports. A fee of
                      // 0.000005 SOL is 5,000 lamports and gives 1,998,995,000. llround is needed
                      // because the product of doubles may fall just below the whole number.
                      const qint64 fee = std::llround(w.selectedFeeEstimateFor(w.selectedAsset()).fee * 1e9);
                      return std::optional<BigInt>(BigInt(2'000'000'000 - fee - 1'000'000));
                  }});
    cases.append({QStringLiteral("sun"), QStringLiteral("tron"), recipients().tron, 6, [](UnifiedSendWizardScreen& w) {
                      double fee = w.selectedFeeEstimateFor(w.selectedAsset()).fee;
                      // Written so that zero, a negative value and NaN all fall back to 0.1 TRX.
                      // That is 100,000 sun, above the floor of 10,000, so the maximum is then
                      // 9,900,000 sun. A fee of 0.001 TRX would be 1,000 sun and be raised to the
                      // floor.
                      if (!(fee > 0)) fee = 0.1;
                      const qint64 reserve = std::max<qint64>(std::llround(fee * 1e6), 10'000);
                      return std::optional<BigInt>(BigInt(10'000'000 - reserve));
                  }});
    cases.append({QStringLiteral("sats"), QStringLiteral("btc"), recipients().btc, 8,
                  [](UnifiedSendWizardScreen&) { return std::optional<BigInt>(); }});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        closeWizard();
        if (HasFatalFailure()) return;
        openWizard();
        if (HasFatalFailure()) return;
        Kind kind{};
        kind.name = "";
        kind.assetId = c.assetId;
        kind.recipient = [r = c.recipient] { return r; };
        driveToStepTwo(kind);
        if (HasFatalFailure()) return;
        UnifiedSendWizardScreenTestAccess access{*screen};
        QLineEdit* amount = screen->findChild<QLineEdit*>("sendAmountField");
        const SendAsset asset = screen->selectedAsset();

        // One digit finer than the asset's unit is refused, never cut.
        amount->setText(QStringLiteral("0.") + QString(c.decimals, u'0') + u'1');
        const QString tooFine = QStringLiteral("Too many decimal places for ") + asset.symbol +
                                QStringLiteral(" (at most ") + QString::number(c.decimals) + QStringLiteral(").");
        EXPECT_EQ(access.blockingMessage(), tooFine);
        // Cleared so that the list holds only what this press reports. The press must explain
        // itself once and leave the wizard on the amount step.
        notices.clear();
        click(QStringLiteral("sendContinueButton"));
        EXPECT_EQ(notices, QStringList{tooFine});
        EXPECT_EQ(screen->step(), 2);
        // Text that reads as no units is the zero amount.
        amount->setText(c.decimals > 0 ? QStringLiteral("0.") + QString(c.decimals, u'0') : QStringLiteral("0"));
        EXPECT_EQ(access.blockingMessage(), QStringLiteral("Enter an amount greater than zero."));
        // The least amount the chain takes, to the unit: one unit where the unit is coarser.
        const BigInt least = std::max(screen->minimumAtomicFor(asset), BigInt(1));
        amount->setText(formatAtomicToInput(least, c.decimals));
        EXPECT_EQ(access.blockingMessage(), std::nullopt) << amount->text().toStdString();
        // With a least amount of 1, one unit less is zero, which was checked above and has a
        // different message.
        if (least > 1) {
            amount->setText(formatAtomicToInput(least - 1, c.decimals));
            EXPECT_TRUE(access.blockingMessage().value_or(QString()).startsWith(QStringLiteral("Minimum amount for ")));
        }

        click(QStringLiteral("sendMaxButton"));
        // The field still holds the text typed last, so waiting for it to be non-empty would pass
        // before MAX has done anything. Both earlier texts are ruled out instead.
        ASSERT_TRUE(spinUntil([&] { return !amount->text().isEmpty() && amount->text() != formatAtomicToInput(least - 1, c.decimals) &&
                                           amount->text() != formatAtomicToInput(least, c.decimals); },
                              milliseconds(10000)));
        const QString maxText = amount->text();
        const std::optional<BigInt> max = tryParseDecimalToAtomicUnits(maxText, c.decimals);
        ASSERT_TRUE(max.has_value()) << maxText.toStdString();
        // Worked out only now because the Solana and Tron maxima read the fee the screen currently
        // uses. Bitcoin gives none here and is checked through its plan below.
        if (const std::optional<BigInt> expected = c.max(*screen)) {
            EXPECT_EQ(*max, *expected) << "balance less the reserve, to the unit: " << maxText.toStdString();
        }
        // One unit more than MAX is refused; MAX itself is accepted by the review.
        amount->setText(formatAtomicToInput(*max + 1, c.decimals));
        EXPECT_TRUE(access.blockingMessage().value_or(QString()).startsWith(QStringLiteral("Amount exceeds spendable balance")))
            << access.blockingMessage().value_or(QStringLiteral("accepted")).toStdString();
        amount->setText(maxText);
        click(QStringLiteral("sendContinueButton"));
        ASSERT_TRUE(spinUntil([&] { return !screen->isBuildingPreview(); }, milliseconds(15000)));
        ASSERT_TRUE(screen->builtPreview().has_value()) << screen->previewError().value_or(QString()).toStdString();
        EXPECT_EQ(screen->step(), 3);
        EXPECT_EQ(screen->builtPreview()->inputs.atomic, *max);
        if (c.assetId == QLatin1String("btc")) {
            // The plan has to pay exactly the maximum, and amount and fee together must use up the
            // 1,000,000 sats. With a fee of 1,000, for example, the amount is 999,000.
            const BtcTransferPlanModel& plan = *screen->builtPreview()->btcPlan;
            EXPECT_EQ(BigInt(plan.amountSats), *max);
            EXPECT_EQ(plan.amountSats + plan.feeSats, 1'000'000) << "every output spent, no change left";
        }
    }
}

} // namespace
} // namespace corvane::test
