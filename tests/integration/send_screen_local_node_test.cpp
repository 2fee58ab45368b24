// The single-token send screen driven through its widgets against the real local node: what
// is typed is what arrives, MAX is what the node takes, and the guards stop a send before
// anything reaches the node.
#include "support/build_paths.h"
#include "core/repositories/contacts_repository_impl.h"
#include "features/send/send_input_policy.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "screens/send_screen.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"
#include "utils/decimal_amount.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// SetUp decodes this hex into the signing key and takes `sender` from it. The node must hold the
// same account unlocked, because the token deployment asks the node itself to sign for `sender`.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";

/// The contact store of a disk that takes the recent recipient and then reports a failure.
class FailingAfterWriteContacts : public ContactsRepositoryImpl {
public:
    // The base write is awaited to its end before the throw, so the caller sees a failed save
    // although the recipient is already stored.
    QCoro::Task<void> addRecentRecipient(QString address, qint64 chainId) override
    {
        auto writing = ContactsRepositoryImpl::addRecentRecipient(address, chainId);
        co_await std::move(writing);
        // The test of a late failure checks that no notice starts with this text, so the two
        // strings have to change together.
        throw std::runtime_error("disk full");
    }
};

// Each test gets a fresh wallet, settings and overlay host on the local node. The tests act on the
// screen through `type`, `click` and `sendAndSettle`, and then compare balances and nonces read
// from the node through `service`, not from the wallet.
class SendScreenLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or a fatal failure in the base SetUp does not leave this function by itself.
        // GoogleTest still calls TearDown afterwards, which then resets pointers that were never
        // filled.
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        // The stores and the clock are process-wide, so they are replaced before the wallet is
        // constructed; whatever it reads at its start must come from the memory versions.
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        Clock::install(std::make_shared<FakeClock>());
        WalletProviderOptions options;
        // The refresh after a broadcast is due after 1 ms whatever its argument, so that it falls
        // inside the waits of the tests.
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        EXPECT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node->url();
        // The network has to be added before the switch, since the next line looks the model up
        // again by its chain id.
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        const EvmPrivateKey key(SecretBytes(QByteArray::fromHex(kFundedKeyHex)));
        sender = key.address();
        // The key is handed over through the test access, without a password or a stored wallet,
        // so these tests cover sending and not unlocking.
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(key);
        syncBalance();
        settings = std::make_unique<SettingsProvider>();
        host = std::make_unique<OverlayHost>();
        // Without animations a pushed or closed page does not hold up the short waits used below.
        host->setAnimationsEnabled(false);
        host->resize(760, 1300);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // The page under the screen, so that closing it has somewhere to go.
        host->navigator()->push(new Route([] { return new QWidget; }));
        // Kept in lower case because the first test compares it as text with a lower-cased recent
        // address.
        recipient = account(3).toLower();
    }
    // The order matters: the host goes first because its screens hold references to the wallet and
    // the settings, and the process-wide stores are taken away only after the wallet that used
    // them.
    void TearDown() override
    {
        host.reset();
        settings.reset();
        wallet.reset();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }

    // Copies the node's balance into the wallet in both forms, whole wei and decimal text with 18
    // places. Call it again after a transfer or a deployment, which change the balance at the node
    // and would leave the wallet with the old amount.
    void syncBalance()
    {
        const BigInt wei = await(service->getBalance(sender));
        WalletProviderTransfersTestAccess{*wallet}.setNativeBalanceWei(wei);
        WalletProviderTestAccess{*wallet}.setBalance(formatAtomicToInput(wei, 18));
    }
    // An index past the node's accounts gives an empty string, because QJsonArray::at returns an
    // undefined value there instead of failing.
    QString account(int index)
    {
        return await(service->rawRequest(QStringLiteral("eth_accounts"))).toArray().at(index).toString();
    }
    // Lets the node sign and mine the creation, then reads the receipt at once without polling, so
    // it depends on a node that mines each transaction as it comes. The gas limit is 0x200000,
    // which is 2,097,152.
    QString deploySixDecimalToken()
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/six_decimal_erc20.hex")));
        EXPECT_TRUE(code.open(QIODevice::ReadOnly));
        const QJsonObject transaction{{"from", sender},
                                      {"data", QString::fromLatin1(code.readAll()).trimmed()},
                                      {"gas", "0x200000"}};
        const QString hash = await(service->rawRequest("eth_sendTransaction", {transaction})).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
        // here and the empty string tells the caller to stop.
        if (!receipt || !receipt->contractAddress) {
            ADD_FAILURE() << "deploying the token failed";
            return {};
        }
        return *receipt->contractAddress;
    }
    BigInt tokenBalance(const QString& token, const QString& owner)
    {
        return await(service->getTokenBalance(token, owner)).value;
    }
    // The pending count includes transactions that wait in the pool, so a send that reached the
    // node shows even before it is mined.
    qint64 senderNonce() { return qint64(await(service->getPendingNonce(sender))); }

    // The screen is built here and the route's builder only hands it over, so the test gets the
    // pointer at once. The pointer dangles after a send has closed the screen; a test that looks
    // at the screen afterwards holds it in a QPointer.
    SendScreen* open(bool isToken, std::optional<QString> token = std::nullopt,
                     std::shared_ptr<ContactsRepository> contacts = nullptr)
    {
        auto* screen = new SendScreen(*wallet, *settings, isToken, std::move(token), std::move(contacts));
        host->navigator()->push(new Route([screen] { return screen; }));
        QApplication::processEvents();
        spinFor(milliseconds(30));
        return screen;
    }
    // Key events are used instead of setText so that the text passes through the field's own input
    // handling, as a user's typing does. Clearing first replaces whatever an earlier case left.
    static void type(SendScreen* screen, const char* field, const QString& text)
    {
        auto* edit = screen->findChild<QLineEdit*>(QLatin1String(field));
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // ASSERT_NE leaves only this helper. After a missing button the caller runs on, with the
    // failure recorded.
    static void click(SendScreen* screen, const char* name)
    {
        QWidget* button = screen->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    /// Sends through the screen and waits until it settled; the notices it showed.
    QStringList sendAndSettle(SendScreen* screen)
    {
        notices.clear();
        // A successful send closes and deletes the screen, so the wait must not touch a raw
        // pointer. Settled means that the screen is gone or no longer sending, which also covers a
        // guard that refused at once.
        QPointer<SendScreen> alive(screen);
        click(screen, "sendSendButton");
        EXPECT_TRUE(spinUntil([&] { return !alive || !alive->isSending(); }, milliseconds(20000)));
        // A short extra turn of the event loop collects notices that are shown just after the
        // sending flag drops.
        spinFor(milliseconds(20));
        return notices;
    }
    // Matching the start is enough for "Sent: 0x", whose hash is not known beforehand; fixed
    // messages are compared whole with contains().
    bool hasNotice(const QString& prefix) const
    {
        for (const QString& notice : notices)
            if (notice.startsWith(prefix)) return true;
        return false;
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<OverlayHost> host;
    // Holds what was shown since the last clear. sendAndSettle clears it on its own; a test that
    // clicks the buttons itself has to clear it first, or it may match an older notice.
    QStringList notices;
    QString sender;
    QString recipient;
};

TEST_F(SendScreenLocalNodeTest, NativeAndTokenSendsArriveExactlyAndTheRecipientBecomesRecent)
{
    // Native: the typed amount arrives to the wei and the screen closes.
    const BigInt before = await(service->getBalance(recipient));
    QPointer<SendScreen> native = open(false);
    type(native, "sendRecipientField", recipient);
    // The comma is read as the decimal separator: 0,5 of a coin with 18 decimals is
    // 500000000000000000 wei, the difference checked below.
    type(native, "sendAmountField", QStringLiteral("0,5"));
    sendAndSettle(native);
    ASSERT_TRUE(hasNotice(QStringLiteral("Sent: 0x"))) << notices.join(u'|').toStdString();
    ASSERT_TRUE(spinUntil([&] { return await(service->getBalance(recipient)) == before + BigInt("500000000000000000"); },
                          milliseconds(10000)));
    EXPECT_TRUE(spinUntil([&] { return !native; })) << "a send closes the screen";

    // The six-decimal token: six digits and the scientific form arrive exactly.
    syncBalance();
    const QString token = deploySixDecimalToken();
    ASSERT_FALSE(token.isEmpty());
    const BigInt held = tokenBalance(token, sender);
    // Both cases together move 1,234,567 + 1,000 = 1,235,567 units, so more than 2,000,000 units,
    // or two tokens, is enough for them.
    ASSERT_GT(held, BigInt(2'000'000));
    struct Case {
        const char* typed;
        qint64 units;
    };
    // With six decimals 1.234567 becomes 1,234,567 units and uses every digit, while 1e-3 is 0.001
    // and becomes 1,000 units.
    for (const Case& c : {Case{"1.234567", 1'234'567}, Case{"1e-3", 1'000}}) {
        ASSERT_TRUE(settleNetwork());  // the refresh after the last send settles first
        syncBalance();
        // The list is set anew for each case, after the earlier refresh has settled, so that the
        // refresh cannot replace it and the token row carries the balance left by the previous
        // send.
        WalletProviderTransfersTestAccess{*wallet}.setTokens(
            {TokenModel{.address = QString(), .symbol = "ETH", .name = "Ether", .decimals = 18, .balance = 0, .isNative = true},
             TokenModel{.address = token, .symbol = "SIX", .name = "Six", .decimals = 6, .balance = tokenBalance(token, sender)}});
        // Read again in each case, because the recipient keeps what the case before has paid.
        const BigInt tokenBefore = tokenBalance(token, recipient);
        auto* screen = open(true, token);
        // The address given to open() must have selected the token, whose entry reads as symbol
        // and name; no test step picks it from the list.
        EXPECT_EQ(screen->findChild<QComboBox*>("sendTokenField")->currentText(), "SIX (Six)");
        type(screen, "sendRecipientField", recipient);
        type(screen, "sendAmountField", QString::fromLatin1(c.typed));
        sendAndSettle(screen);
        ASSERT_TRUE(hasNotice(QStringLiteral("Sent: 0x"))) << c.typed << notices.join(u'|').toStdString();
        EXPECT_TRUE(spinUntil([&] { return tokenBalance(token, recipient) == tokenBefore + BigInt(c.units); },
                              milliseconds(10000)))
            << c.typed;
    }

    // The recipient is the first recent one the next time the screen opens on this chain.
    auto* again = open(false);
    // The recent recipients are loaded after the screen is built, so an immediate look could find
    // the list still empty.
    ASSERT_TRUE(spinUntil([&] { return !again->recentRecipients().isEmpty(); }));
    EXPECT_EQ(again->recentRecipients().first().address.toLower(), recipient);
    EXPECT_NE(again->findChild<QWidget*>("sendRecentChip:0"), nullptr);
}

TEST_F(SendScreenLocalNodeTest, AFailureAfterTheBroadcastIsReportedApartFromTheSentTransfer)
{
    const BigInt before = await(service->getBalance(recipient));
    // Only the contacts differ from an ordinary send: the transfer really goes to the node and the
    // trouble starts when the recipient is saved.
    QPointer<SendScreen> screen = open(false, std::nullopt, std::make_shared<FailingAfterWriteContacts>());
    type(screen, "sendRecipientField", recipient);
    type(screen, "sendAmountField", QStringLiteral("0.25"));
    sendAndSettle(screen);
    EXPECT_TRUE(hasNotice(QStringLiteral("Sent: 0x"))) << notices.join(u'|').toStdString();
    // The user gets a fixed sentence that says the transfer did leave, and the next check makes
    // sure that the exception's own text does not take its place.
    EXPECT_TRUE(notices.contains("Sent, but the recipient could not be saved to recent recipients."));
    EXPECT_FALSE(hasNotice(QStringLiteral("disk full")));
    EXPECT_TRUE(spinUntil([&] { return !screen; })) << "the sent transfer still closes the screen";
    EXPECT_TRUE(spinUntil([&] { return await(service->getBalance(recipient)) == before + BigInt("250000000000000000"); },
                          milliseconds(10000)));
}

TEST_F(SendScreenLocalNodeTest, NativeMaxIsTakenByTheNodeToTheWei)
{
    auto* screen = open(false);
    type(screen, "sendRecipientField", recipient);
    auto* amount = screen->findChild<QLineEdit*>("sendAmountField");
    click(screen, "sendMaxButton");
    // MAX fills the field only once its amount is worked out, so the text is awaited before it is
    // parsed.
    ASSERT_TRUE(spinUntil([&] { return !amount->text().isEmpty(); }, milliseconds(10000)));
    const BigInt balance = wallet->nativeBalanceWei();
    // Parsing the text back into wei gives the exact amount that the send will use, which serves
    // both the reserve and the final balance check.
    const std::optional<BigInt> max = SendScreen::decimalAmountToUnits(amount->text(), 18);
    ASSERT_TRUE(max.has_value());
    ASSERT_LT(*max, balance);
    // The reserve is the send's own fee bound: 21,000 gas with its 20 % margin at the max fee.
    const BigInt reserve = balance - *max;
    // A gas limit of 21,000 × 1.2 = 25,200 times a whole number of wei per gas leaves no
    // remainder. At 2,000,000,000 wei per gas, for example, the reserve would be
    // 50,400,000,000,000 wei.
    EXPECT_EQ(reserve % BigInt(25200), 0) << toDecimalString(reserve).toStdString();
    const BigInt before = await(service->getBalance(recipient));
    sendAndSettle(screen);
    ASSERT_TRUE(hasNotice(QStringLiteral("Sent: 0x"))) << notices.join(u'|').toStdString();
    EXPECT_TRUE(spinUntil([&] { return await(service->getBalance(recipient)) == before + *max; }, milliseconds(10000)));
}

TEST_F(SendScreenLocalNodeTest, GuardsStopTheSendBeforeTheNodeAndThePreviewStillOpens)
{
    // A look-alike of a recent recipient: same head and tail.
    const QString known = QStringLiteral("0x1234560000000000000000000000000000009999");
    // The first six and the last four hex digits equal those of `known` and only the middle
    // differs, which is the part a shortened address hides.
    const QString lookAlike = QStringLiteral("0x123456ffffffffffffffffffffffffffffff9999");
    // Saved before the screen opens, because the screen has to find it among the recent recipients
    // for the look-alike check to have something to compare with.
    await(ContactsRepositoryImpl().addRecentRecipient(known, LocalEvmNode::chainId));
    await(settings->setRequireTrustedForLargeSends(true));
    // The limit counts as large itself: exactly 1 is blocked in the first case below, and 0.99
    // passes at the end.
    await(settings->setLargeSendThresholdNative(1.0));
    const qint64 nonce = senderNonce();

    auto* screen = open(false);
    // Without this wait the look-alike case could run against an empty list and would then not be
    // stopped.
    ASSERT_TRUE(spinUntil([&] { return !screen->recentRecipients().isEmpty(); }));
    EXPECT_TRUE(screen->findChild<QWidget*>("sendLargeSendLine")->isVisible());

    struct Case {
        QString to;
        const char* amount;
        const char* notice;
    };
    // Each case trips one guard. The look-alike sends 0.1 to stay under the large-send limit, and
    // the three bad amounts go to a valid recipient, so the amount alone is at fault. A refusal
    // leaves the screen open, which lets all cases share it.
    for (const Case& c : {Case{recipient, "1", "Large send blocked: recipient must be a trusted contact."},
                          Case{lookAlike, "0.1", "Address looks suspiciously similar to a recent recipient."},
                          Case{recipient, "1.2.3", "Enter valid recipient and amount"},
                          Case{recipient, "NaN", "Enter valid recipient and amount"},
                          Case{recipient, "Infinity", "Enter valid recipient and amount"}}) {
        type(screen, "sendRecipientField", c.to);
        type(screen, "sendAmountField", QString::fromLatin1(c.amount));
        const QStringList shown = sendAndSettle(screen);
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.notice))) << c.amount << shown.join(u'|').toStdString();
        EXPECT_FALSE(hasNotice(QStringLiteral("Sent: "))) << c.amount;
    }
    EXPECT_EQ(senderNonce(), nonce) << "nothing reached the node";

    // The preview of the look-alike opens after the same warning.
    type(screen, "sendRecipientField", lookAlike);
    type(screen, "sendAmountField", QStringLiteral("0.1"));
    // The warning is already visible from the typed address, before any button is pressed for it.
    EXPECT_TRUE(screen->findChild<QWidget*>("sendPoisoningNotice")->isVisible());
    notices.clear();
    click(screen, "sendPreviewButton");
    ASSERT_TRUE(spinUntil([&] { return host->findChild<QWidget*>("sendPreviewDialog") != nullptr; }, milliseconds(10000)));
    // The similarity only warns on the way to a preview, whereas Send stops on it.
    EXPECT_TRUE(notices.contains("Address looks suspiciously similar to a recent recipient."));
    EXPECT_TRUE(screen->isPreviewing()) << "the flag stays set while the dialog is open";
    QTest::mouseClick(host->findChild<QWidget*>("sendPreviewClose"), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return !screen->isPreviewing(); }));

    // Just under the threshold passes.
    syncBalance();
    const BigInt before = await(service->getBalance(recipient));
    type(screen, "sendRecipientField", recipient);
    type(screen, "sendAmountField", QStringLiteral("0.99"));
    sendAndSettle(screen);
    ASSERT_TRUE(hasNotice(QStringLiteral("Sent: 0x"))) << notices.join(u'|').toStdString();
    EXPECT_TRUE(spinUntil([&] { return await(service->getBalance(recipient)) == before + BigInt("990000000000000000"); },
                          milliseconds(10000)));
}

TEST_F(SendScreenLocalNodeTest, CustomFeesReachTheNodeAsTypedAndATipAboveTheMaxFeeIsRefused)
{
    auto* screen = open(false);
    QTest::mouseClick(screen->findChild<QWidget*>("sendFeeTile"), Qt::LeftButton);
    auto* mode = screen->findChild<QComboBox*>("sendModeField");
    ASSERT_TRUE(mode->isVisible());
    // Index 3 is the custom entry, as the next line confirms; a new entry before it in the list
    // would break this step.
    mode->setCurrentIndex(3);
    ASSERT_EQ(screen->speed(), GasSpeed::custom);
    type(screen, "sendRecipientField", recipient);
    type(screen, "sendAmountField", QStringLiteral("0.01"));
    const qint64 nonce = senderNonce();
    // A max fee of 2.5 with a tip of 3 breaks the rule that the tip is part of the max fee and
    // cannot be larger.
    type(screen, "sendMaxFeeField", QStringLiteral("2.5"));
    type(screen, "sendMaxPriorityFeeField", QStringLiteral("3"));
    sendAndSettle(screen);
    EXPECT_TRUE(notices.contains("Priority tip cannot exceed max fee")) << notices.join(u'|').toStdString();
    EXPECT_EQ(senderNonce(), nonce);

    // Only the tip is typed again, since the refused send left the other fields as they were.
    type(screen, "sendMaxPriorityFeeField", QStringLiteral("1"));
    sendAndSettle(screen);
    QString hash;
    // "Sent: " has six characters, so mid(6) leaves the bare hash for the lookup.
    for (const QString& notice : notices)
        if (notice.startsWith(QStringLiteral("Sent: "))) hash = notice.mid(6);
    ASSERT_FALSE(hash.isEmpty()) << notices.join(u'|').toStdString();
    const QJsonObject sent = await(service->rawRequest("eth_getTransactionByHash", {hash})).toObject();
    // The fields are in gwei, 10^9 wei each: 2.5 becomes 2,500,000,000 and the tip of 1 becomes
    // 1,000,000,000.
    EXPECT_EQ(parseBigIntHex(sent.value("maxFeePerGas").toString()), BigInt(2'500'000'000));
    EXPECT_EQ(parseBigIntHex(sent.value("maxPriorityFeePerGas").toString()), BigInt(1'000'000'000));
}

TEST_F(SendScreenLocalNodeTest, WhatAPreviewOrASendReadIsWhatTheNodeGets)
{
    const QString other = QStringLiteral("0x5555555555555555555555555555555555555555");
    auto* screen = open(false);
    auto* amount = screen->findChild<QLineEdit*>("sendAmountField");
    auto* to = screen->findChild<QLineEdit*>("sendRecipientField");

    // More digits than the coin has are refused, never cut.
    const qint64 nonce = senderNonce();
    type(screen, "sendRecipientField", recipient);
    // The only non-zero digit stands one place past the 18 that the coin has. Cut to 18 places,
    // the amount would silently become zero.
    type(screen, "sendAmountField", QStringLiteral("0.0000000000000000001"));
    const QStringList refused = sendAndSettle(screen);
    EXPECT_TRUE(refused.contains("Too many decimal places for ETH (at most 18).")) << refused.join(u'|').toStdString();
    EXPECT_EQ(senderNonce(), nonce);

    // An edit while the preview is priced: that preview is not what Send would send.
    type(screen, "sendAmountField", QStringLiteral("0.1"));
    click(screen, "sendPreviewButton");
    // Checked straight after the click, before the event loop turns again: the flag has to be set
    // by the press itself.
    ASSERT_TRUE(screen->isPreviewing());
    EXPECT_TRUE(amount->isReadOnly()) << "the fields wait for the preview";
    // Read-only stops a user's typing but not setText, so this makes the change that the locked
    // field would otherwise prevent.
    amount->setText(QStringLiteral("0.3"));
    ASSERT_TRUE(spinUntil([&] { return !screen->isPreviewing(); }, milliseconds(10000)));
    // Leaves time for a dialog that would open late, so that the following check for none means
    // something.
    spinFor(milliseconds(30));
    EXPECT_EQ(host->findChild<QWidget*>("sendPreviewDialog"), nullptr) << "the late preview is dropped";
    EXPECT_FALSE(amount->isReadOnly());
    EXPECT_EQ(senderNonce(), nonce);

    // A change during the send: the node gets what was read when Send was pressed.
    syncBalance();
    const BigInt toBefore = await(service->getBalance(recipient));
    const BigInt otherBefore = await(service->getBalance(other));
    type(screen, "sendAmountField", QStringLiteral("0.2"));
    QPointer<SendScreen> alive(screen);
    notices.clear();
    click(screen, "sendSendButton");
    // The send must already be under way here, or the two changes below would come before the
    // input was read and prove nothing.
    ASSERT_TRUE(screen->isSending());
    to->setText(other);
    amount->setText(QStringLiteral("0.4"));
    ASSERT_TRUE(spinUntil([&] { return !alive || !alive->isSending(); }, milliseconds(20000)));
    ASSERT_TRUE(hasNotice(QStringLiteral("Sent: 0x"))) << notices.join(u'|').toStdString();
    // 0.2 to the first recipient is 200000000000000000 wei. The edited 0.4 and the other address
    // must leave no trace, which the unchanged balance below completes.
    EXPECT_TRUE(spinUntil([&] { return await(service->getBalance(recipient)) == toBefore + BigInt("200000000000000000"); },
                          milliseconds(10000)));
    EXPECT_EQ(await(service->getBalance(other)), otherBefore);
}

} // namespace
} // namespace corvane::test
