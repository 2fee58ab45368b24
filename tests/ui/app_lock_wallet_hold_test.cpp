// The application lock holds wallet state: locking drops the key and the seed cache, every
// signer refuses, nobody reads the phrase, and the right PIN brings signing back.
#include "features/security/app_lock_service.h"
#include "features/settings/security_settings_screen.h"

#include "core/chain_registry.h"
#include "core/hd_wallet.h"
#include "core/swap/jupiter_transaction_check.h"
#include "core/typed_data_signer.h"
#include "core/evm/evm_transfer_orchestrator.h"
#include "core/vault_service.h"
#include "state/chain_wallet_provider.h"
#include "state/dapp_signing_service.h"
#include "state/provider_graph.h"
#include "state/solana_provider.h"
#include "state/sui_provider.h"
#include "state/tron_provider.h"
#include "state/wallet_connect_wallet_access.h"
#include "state/wallet_provider.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/send_chain_stand_ins.h"
#include "support/wallet_provider_lifecycle_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "utils/errors.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <functional>

namespace corvane {
namespace {

using test::await;

// The wallet made from this phrase has the address below as its first account.
const QString kPhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");
const QString kAccount0 = QStringLiteral("0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1");
const QString kPin = QStringLiteral("482916");

/// The text a failed operation ended with, or "" when it succeeded.
QString failureOf(const std::function<void()>& run)
{
    // Turns an exception into text, so that a refusal can be compared word for word. An exception
    // with an empty text would look like success.
    try {
        run();
    } catch (const AppError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// A failed ASSERT leaves only this function; the caller goes on, and notices through its own
// waits.
void clickWidget(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    // Goes through all the parents, because a widget inside nested scroll areas has to be scrolled
    // into view in each of them before a click can land.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w);
    // Gives the scrolling time to take effect before the click position is used.
    test::spinFor(std::chrono::milliseconds(5));
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    test::spinFor(std::chrono::milliseconds(10));
}

/// Sets `pin` as a user does: the security settings' "Set PIN" row, the digits twice, "Save PIN".
void setPinThroughTheScreen(WalletProvider& wallet, const QString& pin)
{
    OverlayHost host;
    // The host and its navigator have separate switches; both are off so that nothing is still
    // moving when it is clicked.
    host.setAnimationsEnabled(false);
    host.navigator()->setAnimationsEnabled(false);
    host.resize(900, 1000);
    host.show();
    host.navigator()->push(new Route([&wallet] { return new SecuritySettingsScreen(wallet); }, QStringLiteral("security")));
    QWidget* setRow = nullptr;
    // The rows are built after the push, so they are searched again on each turn. Several widgets
    // share the object name, and the accessible name picks the right one.
    ASSERT_TRUE(test::spinUntil([&] {
        for (QWidget* w : host.findChildren<QWidget*>(QStringLiteral("securityRow")))
            if (w->accessibleName() == QStringLiteral("Set PIN") && w->isVisible()) setRow = w;
        return setRow != nullptr;
    }));
    clickWidget(setRow);
    QLineEdit* fresh = nullptr;
    QLineEdit* repeat = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        fresh = host.findChild<QLineEdit*>(QStringLiteral("pinNew"));
        repeat = host.findChild<QLineEdit*>(QStringLiteral("pinRepeat"));
        return fresh && repeat && fresh->isVisible();
    }));
    QTest::keyClicks(fresh, pin);
    QTest::keyClicks(repeat, pin);
    clickWidget(host.findChild<QWidget*>(QStringLiteral("pinSave")));
    // The PIN exists before the dialog has closed. Waiting for both lets the dialog finish before
    // the host, a local object, is destroyed with it.
    ASSERT_TRUE(test::spinUntil([] { return AppLockService::instance().hasPin(); }));
    ASSERT_TRUE(test::spinUntil([&] { return host.overlays().empty(); }));
}

// Builds real wallet state next to the lock. The test body decides when the wallet starts, because
// some tests need the PIN to exist, and the lock to be closed, before that.
class AppLockWalletHoldTest : public test::BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        openGate();
        ChainRegistry::resetInstanceForTests();
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        AppLockService::resetInstanceForTests();
        AppLockService::pinHashRounds = 10'000;
        // The phrase is in the vault before any test calls startWallet(), which then finds a
        // wallet to open.
        await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toUtf8()))));
    }
    void TearDown() override
    {
        // The wallet state goes first, since it is connected to the lock service that is dropped
        // below; the short spin lets work that is already queued run out in between.
        graph.reset();
        test::spinFor(std::chrono::milliseconds(5));
        AppLockService::resetInstanceForTests();
        AppLockService::pinHashRounds = AppLockService::defaultPinHashRounds;
        ChainRegistry::resetInstanceForTests();
        // The cache is static. A seed left in it would save the next test a derivation and spoil
        // its count.
        HDWallet::clearSeedCache();
        BackendTest::TearDown();
    }

    /// Wallet state made by the provider graph beside the application lock, as the program
    /// makes it, once its start-up has ended.
    WalletProvider& startWallet()
    {
        graph = std::make_unique<ProviderGraph>();
        // The wallet is made by the graph from this function, while the lock is handed over ready
        // made, so the wallet follows the same instance that the tests lock and unlock.
        graph->fill<WalletProvider>(ProviderGraph::Slot::wallet,
                                    [](ProviderGraph&) { return new WalletProvider(withoutPassLoads()); });
        graph->fillExisting(ProviderGraph::Slot::appLock, &AppLockService::instance());
        WalletProvider& wallet = graph->walletProvider();
        // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet.isBootstrapping(); }));
        return wallet;
    }

    // Empty until startWallet(); references to the wallet end when it is reset.
    std::unique_ptr<ProviderGraph> graph;
};

// `sign` returns normally on success and throws on refusal, the form failureOf() expects.
struct Signer {
    const char* name;
    std::function<void(WalletProvider&)> sign;
};

/// Signers that go on to a node once they hold the key: only their refusal is checked here.
QList<Signer> sendingSigners()
{
    // The signers below copy this transaction, because they are called after the function has
    // returned.
    WalletConnectTransaction tx;
    tx.to = kAccount0;
    tx.valueWei = BigInt(1);
    return {
        {"WalletConnect eth_sendTransaction",
         [tx](WalletProvider& w) {
             WalletConnectWalletAccess access(&w);
             static_cast<void>(await(access.sendTransaction(tx)));
         }},
        {"WalletConnect eth_signTransaction",
         [tx](WalletProvider& w) {
             WalletConnectWalletAccess access(&w);
             static_cast<void>(await(access.signTransaction(tx)));
         }},
        {"native send",
         [](WalletProvider& w) {
             EvmNativeSendRequest request;
             request.to = kAccount0;
             request.valueWei = BigInt(1);
             static_cast<void>(await(w.sendNativeWei(request)));
         }},
        {"swap",
         [](WalletProvider& w) {
             EvmContractSendRequest request;
             request.to = kAccount0;
             request.dataHex = QStringLiteral("0x");
             request.transferType = QStringLiteral("swap");
             static_cast<void>(await(w.sendContractTransaction(request)));
         }},
        {"revoke",
         [](WalletProvider& w) {
             TokenApprovalModel approval;
             approval.token.address = QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7");
             approval.spenderAddress = kAccount0;
             approval.allowance = BigInt(1);
             static_cast<void>(await(w.revokeTokenApproval(approval)));
         }},
        {"Solana swap",
         [](WalletProvider& w) { static_cast<void>(await(w.sendSerializedSolanaTransactionBase64(QStringLiteral("AQ=="), SolanaSwapBounds{}))); }},
    };
}

// Signers that need no node and so can finish here. They are expected to succeed before the lock
// and after the unlock, and to be refused in between. Their EXPECTs report a bad signature on
// their own, without throwing.
QList<Signer> signers()
{
    return {
        {"dApp personal_sign",
         [](WalletProvider& w) {
             const QByteArray signature = await(DappSigningService::signPersonalMessage(&w, QByteArrayLiteral("hello")));
             // An Ethereum signature has 65 bytes: 32 for r, 32 for s and 1 for the recovery
             // value.
             EXPECT_EQ(signature.size(), 65);
         }},
        {"dApp typed data",
         [](WalletProvider& w) {
             const QString json = QStringLiteral(
                 R"({"types":{"EIP712Domain":[{"name":"name","type":"string"}],"M":[{"name":"a","type":"uint256"}]},)"
                 R"("primaryType":"M","domain":{"name":"x"},"message":{"a":"1"}})");
             EXPECT_FALSE(await(DappSigningService::signTypedData(&w, json, TypedDataSignVersion::v4)).isEmpty());
         }},
        {"WalletConnect personal_sign",
         [](WalletProvider& w) {
             WalletConnectWalletAccess access(&w);
             EXPECT_EQ(await(access.signPersonalMessage(QByteArrayLiteral("hello"))).size(), 65);
         }},
        {"WalletConnect typed data",
         [](WalletProvider& w) {
             WalletConnectWalletAccess access(&w);
             const QString json = QStringLiteral(
                 R"({"types":{"EIP712Domain":[{"name":"name","type":"string"}],"M":[{"name":"a","type":"uint256"}]},)"
                 R"("primaryType":"M","domain":{"name":"x"},"message":{"a":"1"}})");
             EXPECT_FALSE(await(access.signTypedData(json, TypedDataSignVersion::v4)).isEmpty());
         }},
        {"chain screen key read",
         [](WalletProvider& w) {
             // Stands for how a chain screen gets its key: it asks for the lock first and then
             // reads the phrase. It throws the wallet's own text, so the same comparison fits all
             // signers.
             ChainWalletAccess access = ChainWalletAccess::of(w);
             if (access.isLocked()) throw AppError(ChainWalletProvider::kWalletLocked);
             const std::optional<SecretBytes> phrase = await(access.readPhrase());
             if (!phrase) throw AppError(QStringLiteral("no phrase"));
         }},
    };
}

// Signs, locks, is refused and signs again with one wallet, and looks in between at what the lock
// has removed: the key, the cached seed and access to the phrase.
TEST_F(AppLockWalletHoldTest, LockingStopsEverySignerAndTheRightPinBringsSigningBack)
{
    WalletProvider& wallet = startWallet();
    ASSERT_FALSE(wallet.isLocked());
    setPinThroughTheScreen(wallet, kPin);
    ASSERT_FALSE(AppLockService::instance().isLocked()) << "setting a PIN does not lock";
    ASSERT_FALSE(wallet.isLocked());
    // Everything signs before the lock, so the refusals below can only come from the lock.
    for (const Signer& s : signers()) EXPECT_EQ(failureOf([&] { s.sign(wallet); }), QString()) << s.name;

    // Read after the signers have run. The derivation below raises it by one only if the cache is
    // empty; a seed still cached would leave it unchanged.
    const std::uint64_t seedsBefore = HDWallet::seedComputationCount();
    AppLockService::instance().lock();
    EXPECT_TRUE(wallet.isLocked());
    EXPECT_TRUE(wallet.isLockHeld());
    EXPECT_FALSE(WalletProviderLifecycleTestAccess{wallet}.holdsKey());
    // The cached seed went with the lock: the next derivation computes it again.
    static_cast<void>(HDWallet::seedFor(kPhrase));
    EXPECT_EQ(HDWallet::seedComputationCount(), seedsBefore + 1);
    // Removes the seed that this check itself has just put into the cache, so the signers below
    // find none.
    HDWallet::clearSeedCache();
    // The addresses stay for the screens under the cover.
    EXPECT_EQ(wallet.accounts(), QStringList{kAccount0});
    // The phrase comes back as an empty optional and not as an error, so callers must test for it.
    EXPECT_FALSE(await(wallet.loadHdMnemonic()).has_value());

    for (const Signer& s : signers() + sendingSigners()) {
        const QString failure = failureOf([&] { s.sign(wallet); });
        // The exact text matters: a signer that failed later for another reason, such as an
        // unreachable node, would have passed the lock.
        EXPECT_EQ(failure, QStringLiteral("Wallet is locked")) << s.name;
    }
    // The locked-wallet screen's own attempt does not open what the application lock holds.
    EXPECT_FALSE(await(wallet.unlockWithAuthenticationPolicy()));
    EXPECT_TRUE(wallet.isLocked());

    // A wrong PIN must leave the wallet held as it was.
    EXPECT_FALSE(await(AppLockService::instance().unlock(QStringLiteral("111111"))));
    EXPECT_TRUE(wallet.isLocked());
    ASSERT_TRUE(await(AppLockService::instance().unlock(kPin)));
    // The service opens first and the wallet gets its key back on a later turn, so signing has to
    // wait for the wallet.
    ASSERT_TRUE(test::spinUntil([&] { return !wallet.isLocked(); }));
    EXPECT_FALSE(wallet.isLockHeld());
    for (const Signer& s : signers()) EXPECT_EQ(failureOf([&] { s.sign(wallet); }), QString()) << s.name << " after unlock";
}

// The same send is tried under the lock and after it. Under the lock it must stop before the node
// hears of it; afterwards it need only get past the lock.
TEST_F(AppLockWalletHoldTest, TheChainScreensSendNothingUnderTheLock)
{
    // Nodes that answer the account reads only: an unlocked send gets as far as the node's
    // refusal to build, quickly, which is all the second half needs.
    test::SendChainStandIns chains;
    chains.install();
    WalletProvider& wallet = startWallet();
    setPinThroughTheScreen(wallet, kPin);
    TronProvider tron(ChainWalletAccess::of(wallet));
    SolanaProvider solana(ChainWalletAccess::of(wallet));
    SuiProvider sui(ChainWalletAccess::of(wallet));
    // Short times, so that a send that starts waiting for a confirmation gives up within 50 ms.
    tron.confirmationPollInterval = solana.confirmationPollInterval = sui.confirmationPollInterval = std::chrono::milliseconds(5);
    tron.confirmationTimeout = solana.confirmationTimeout = sui.confirmationTimeout = std::chrono::milliseconds(50);
    for (ChainWalletProvider* chain : std::initializer_list<ChainWalletProvider*>{&tron, &solana, &sui}) {
        // Done while the wallet is open, since the phrase cannot be loaded under the lock. The
        // chains therefore have their accounts, and only the lock stands in the way of the sends.
        await(chain->initialize(await(wallet.loadHdMnemonic())));
        ASSERT_TRUE(chain->hasAccount());
    }
    // Each sends to its own address, so no other account is needed. The providers are captured by
    // reference and must outlive this list.
    const QList<Signer> sends = {
        {"Tron", [&](WalletProvider&) { static_cast<void>(await(tron.sendTrx(QStringLiteral("1"), *tron.address()))); }},
        {"Solana",
         [&](WalletProvider&) { static_cast<void>(await(solana.sendSol(QStringLiteral("0.5"), *solana.address(), 0.5))); }},
        {"Sui", [&](WalletProvider&) { static_cast<void>(await(sui.sendSui(QStringLiteral("1"), *sui.address()))); }},
    };

    AppLockService::instance().lock();
    ASSERT_TRUE(wallet.isLocked());
    for (const Signer& s : sends) EXPECT_EQ(failureOf([&] { s.sign(wallet); }), QStringLiteral("Wallet is locked")) << s.name;
    // Refused text alone would not show when the send stopped. Empty lists mean no node was even
    // asked to build a transaction.
    EXPECT_TRUE(chains.tronBuildRequests.isEmpty());
    EXPECT_TRUE(chains.suiBuildRequests.isEmpty());
    EXPECT_TRUE(chains.broadcasts.isEmpty()) << "nothing signed, nothing sent";

    ASSERT_TRUE(await(AppLockService::instance().unlock(kPin)));
    ASSERT_TRUE(test::spinUntil([&] { return !wallet.isLocked(); }));
    // The sends may still fail at the node here, so only the refusal of the lock is ruled out.
    for (const Signer& s : sends) EXPECT_NE(failureOf([&] { s.sign(wallet); }), QStringLiteral("Wallet is locked")) << s.name;
    test::spinFor(std::chrono::milliseconds(20));
    chains.uninstall();
}

// The lock is closed before the wallet exists. The wallet has to start without a key and get it
// only when the PIN is right.
TEST_F(AppLockWalletHoldTest, AStartUnderTheLockReadsNoKeyUntilThePinIsRight)
{
    await(AppLockService::instance().setPin(kPin));
    AppLockService::resetInstanceForTests();  // a restart
    // Comes before startWallet(), so the wallet finds the lock already closed when it starts.
    AppLockService::instance().loadKnownState();
    ASSERT_TRUE(AppLockService::instance().isLocked());

    WalletProvider& wallet = startWallet();
    EXPECT_TRUE(wallet.isLocked());
    EXPECT_FALSE(WalletProviderLifecycleTestAccess{wallet}.holdsKey());
    // One signer is enough here; the whole list is checked in the first test.
    EXPECT_EQ(failureOf([&] { signers().first().sign(wallet); }), QStringLiteral("Wallet is locked"));

    ASSERT_TRUE(await(AppLockService::instance().unlock(kPin)));
    ASSERT_TRUE(test::spinUntil([&] { return !wallet.isLocked(); }));
    EXPECT_EQ(wallet.address(), kAccount0);
    EXPECT_EQ(failureOf([&] { signers().first().sign(wallet); }), QString());
}

// Without a PIN nobody could open the lock again, so lock() must leave the wallet open and
// signing.
TEST_F(AppLockWalletHoldTest, WithoutAPinLockingLeavesTheWalletAlone)
{
    WalletProvider& wallet = startWallet();
    ASSERT_FALSE(wallet.isLocked());
    AppLockService::instance().lock();
    EXPECT_FALSE(wallet.isLocked());
    EXPECT_EQ(failureOf([&] { signers().first().sign(wallet); }), QString());
}

} // namespace
} // namespace corvane
