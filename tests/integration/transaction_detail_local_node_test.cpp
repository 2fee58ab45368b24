// Speed-up and cancel through the transaction detail screen's own controls and dialog, against
// the real local node with mining stopped so the originals stay pending.
#include "core/chain_registry.h"
#include "features/history/transaction_detail_screen.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/theme_provider.h"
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
#include "ui_kit/pressable.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"
#include "utils/string_extension.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// SetUp unlocks the wallet with this key and account() derives the address from it, so the
// wallet's sends and the node's own send in the test share one nonce sequence.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const QString kRecipient = QStringLiteral("0x2222222222222222222222222222222222222222");
const QString kOther = QStringLiteral("0x3333333333333333333333333333333333333333");

// The fixture joins a wallet that can sign, the local node and an overlay host that shows real
// screens. A test sends through the wallet, opens the resulting record with open(), and drives the
// dialog with replace(), which returns the dialog's text. Results are then read from three places:
// the notices, the wallet's records and the node's receipts. The minerStopped flag must follow
// each stop and start of mining, because TearDown relies on it.
class TransactionDetailLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ChainRegistry::resetInstanceForTests();
        // Gives the last validation an age of zero on the fake clock. It has to be stored before
        // the wallet is built.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));

        WalletProviderOptions options = withoutPassLoads();
        // Pauses of 10 ms keep retries from slowing the test down.
        options.rpcTuning = [](RpcService& client) {
            client.readRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
            client.writeRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
        };
        // The delay is 1 ms whatever the argument, so the refresh after a broadcast comes almost
        // at once.
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        // A failure here leaves SetUp early, but TearDown still runs, so it must cope with a host
        // that was never built.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node->url();
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        // Balance and fee suggestion are read from the node and put in by hand, so the sends have
        // real figures to work with.
        WalletProviderTransfersTestAccess access{*wallet};
        access.unlockWith(EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFundedKeyHex))));
        access.setNativeBalanceWei(await(service->getBalance(account())));
        access.setGasSuggestion(await(service->getGasFeeSuggestion(true)));

        host = std::make_unique<OverlayHost>();
        // Without animations a dialog or page does not have to be waited for while it moves.
        host->setAnimationsEnabled(false);
        host->resize(900, 1400);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
    }
    void TearDown() override
    {
        // Still true when a test ended between stop and start, for instance on a failed assertion.
        // The call needs the service, so it comes before the base TearDown.
        if (minerStopped) rpc("miner_start");
        // The screens hold a reference to the wallet, so the host that shows them is destroyed
        // before it.
        host.reset();
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }
    static QString account() { return EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFundedKeyHex))).address(); }
    QJsonValue rpc(const QString& method, QJsonArray params = {}) { return await(service->rawRequest(method, std::move(params))); }
    // Returns a copy of the record as it is now; call it again after a step to see what changed.
    std::optional<TransactionModel> local(const QString& hash) const
    {
        for (const TransactionModel& record : wallet->transactions())
            if (record.hash == hash) return record;
        return std::nullopt;
    }
    // The route hands out this one screen as its page, so the pointer returned is the widget on
    // show.
    TransactionDetailScreen* open(const TransactionModel& tx)
    {
        auto* screen = new TransactionDetailScreen(*wallet, tx);
        host->navigator()->push(new Route([screen] { return screen; }));
        QApplication::processEvents();
        return screen;
    }
    void press(QWidget* root, const QString& label)
    {
        // Clicks the first enabled button with this text. If there is none, the failure is
        // recorded and the test goes on.
        for (auto* b : root->findChildren<Pressable*>())
            if (b->text() == label && b->isEnabled()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no button " << label.toStdString();
    }
    /// Runs one flow through the dialog; the dialog's body text.
    QString replace(TransactionDetailScreen* screen, const char* control, const QString& confirm)
    {
        QTest::mouseClick(screen->findChild<Pressable*>(control), Qt::LeftButton);
        // The dialog does not open within the click itself, so the loop turns until an overlay
        // exists, for up to 20 seconds.
        EXPECT_TRUE(spinUntil([&] { return !host->overlays().empty(); }, milliseconds(20000)));
        // The expectation above does not stop the method, and back() on an empty list would be
        // undefined.
        if (host->overlays().empty()) return {};
        // The text is copied before the button is pressed, as the dialog may be gone afterwards.
        const QString body = host->overlays().back()->findChild<QLabel*>("replacementBody")->text();
        press(host->overlays().back(), confirm);
        // Returns only when the screen has finished, so callers can look up the new record and
        // notice at once.
        EXPECT_TRUE(spinUntil([&] { return !screen->isReplacementRunning(); }, milliseconds(60000)));
        return body;
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OverlayHost> host;
    QStringList notices;
    bool minerStopped = false;
};

TEST_F(TransactionDetailLocalNodeTest, SpeedUpAndCancelFromTheScreenReplaceTheStuckTransactions)
{
    // This node mines copies of a nonce-0 transaction again: use nonce 0 up first.
    if (await(service->getPendingNonce(account())) == 0)
        rpc("eth_sendTransaction", {QJsonObject{{"from", account()}, {"to", kOther}, {"value", "0x0"}}});
    // This comes after the filler transaction, which has to be mined to use up its nonce. What is
    // sent from here on stays pending.
    rpc("miner_stop");
    minerStopped = true;
    // Both are sent through the wallet, not by raw request, because the screens are opened on the
    // wallet's own records.
    const QString slow = await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 1000}));
    const QString doomed = await(wallet->sendNativeWei({.to = kOther, .valueWei = 2000}));
    ASSERT_TRUE(local(slow) && local(doomed));
    ASSERT_TRUE(local(slow)->isPending);

    auto* speedUp = open(*local(slow));
    ASSERT_TRUE(speedUp->pendingControls());
    const QString speedBody = replace(speedUp, "speedUpButton", "Speed up");
    EXPECT_TRUE(speedBody.startsWith("This rebroadcasts your transaction with a higher fee using the same nonce.\n\n"
                                     "Estimated new fee: "))
        << speedBody.toStdString();
    EXPECT_TRUE(speedBody.endsWith(" ETH)")) << speedBody.toStdString();
    ASSERT_FALSE(notices.isEmpty());
    QString faster;
    // A replacement has a hash of its own; the link back to the original is how it is found.
    for (const TransactionModel& record : wallet->transactions())
        if (record.replacementOfHash == slow) faster = record.hash;
    ASSERT_FALSE(faster.isEmpty());
    // The expected notice is built from the hash in the record, so message and record must agree.
    EXPECT_EQ(notices.last(), "Replacement submitted (" + StringExtension::truncateMiddle(faster, 10, 6) +
                                  "). This will replace your pending transaction if it processes first.");
    // Submitted once: the controls are gone, so no second replacement of the same nonce.
    EXPECT_FALSE(speedUp->pendingControls()->isVisible());
    // Sharing the nonce is what lets only one of the two be mined.
    EXPECT_EQ(local(faster)->nonce, local(slow)->nonce);

    auto* cancel = open(*local(doomed));
    replace(cancel, "cancelButton", "Cancel transaction");
    QString cancellation;
    for (const TransactionModel& record : wallet->transactions())
        if (record.replacementOfHash == doomed) cancellation = record.hash;
    ASSERT_FALSE(cancellation.isEmpty());
    EXPECT_EQ(notices.last(), "Cancellation submitted (" + StringExtension::truncateMiddle(cancellation, 10, 6) +
                                  "). Your original transaction may still confirm first.");
    // The cancellation goes to the sender's own account instead of the original recipient, and the
    // record keeps that address in lower case.
    EXPECT_EQ(local(cancellation)->to, account().toLower());

    // Mined: the replacements win.
    rpc("miner_start");
    // Cleared straight after the start, so TearDown does not start mining again if a check below
    // fails.
    minerStopped = false;
    // Asks for a block right away, so the receipts do not depend on when the miner would make one.
    rpc("evm_mine");
    EXPECT_TRUE(await(service->getTransactionReceipt(faster)).has_value());
    EXPECT_TRUE(await(service->getTransactionReceipt(cancellation)).has_value());
    // The original can have no receipt, since its nonce was used by the faster one.
    EXPECT_FALSE(await(service->getTransactionReceipt(slow)).has_value());
}

} // namespace
} // namespace corvane::test
