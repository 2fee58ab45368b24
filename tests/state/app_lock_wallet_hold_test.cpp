// The application lock over real wallet state: a PIN set through the lock service, then
// locking drops every key and every signer refuses until the PIN opens it again.
#include "core/security/secure_clipboard_service.h"
#include "core/vault_service.h"
#include "core/vault_seal.h"
#include "state/app_lock_hold.h"
#include "features/security/app_lock_binding.h"
#include "features/security/app_lock_service.h"
#include "state/chain_wallet_provider.h"
#include "state/dapp_signing_service.h"
#include "state/wallet_connect_wallet_access.h"
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/hd_wallet.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/wallet_provider_test_access.h"
#include "utils/errors.h"

#include <functional>

namespace corvane {
namespace {

using test::await;

const QString kPhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");
const QString kPin = QStringLiteral("246810");

/// What a signer's attempt ended with: "signed", or the text of its refusal.
QString outcomeOf(const std::function<void()>& attempt)
{
    try {
        attempt();
        return QStringLiteral("signed");
    } catch (const AppError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

class AppLockWalletHoldTest : public test::BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        openGate();
        ChainRegistry::resetInstanceForTests();
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        AppLockService::resetInstanceForTests();
        AppLockService::setCheapPinHashForTests(true);
        setVaultSealed(false);
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        await(wallet->importFromMnemonic(kPhrase));
        ASSERT_FALSE(wallet->isLocked());
        context = std::make_unique<QObject>();
        bindAppLockToWallet(AppLockService::instance(), *wallet, context.get());
    }
    void TearDown() override
    {
        context.reset();
        wallet.reset();
        test::spinFor(std::chrono::milliseconds(5));
        AppLockService::resetInstanceForTests();
        AppLockService::setCheapPinHashForTests(false);
        setVaultSealed(false);
        SecureClipboardService::resetForTests();
        ChainRegistry::resetInstanceForTests();
        HDWallet::clearSeedCache();
        BackendTest::TearDown();
    }

    struct Signer {
        const char* name;
        std::function<void()> attempt;
    };
    std::vector<Signer> signers()
    {
        WalletProvider* w = wallet.get();
        return {
            {"EVM send", [w] { (void)await(w->signNativeTransactionHex(EvmSignRequest{kAddress(), BigInt(1)})); }},
            {"swap contract call",
             [w] {
                 EvmContractSendRequest request;
                 request.to = kAddress();
                 request.dataHex = QStringLiteral("0x");
                 (void)await(w->sendContractTransaction(request));
             }},
            {"revoke", [w] { (void)await(w->revokeTokenApproval(TokenApprovalModel{})); }},
            {"Solana transaction", [w] { (void)await(w->sendSerializedSolanaTransactionBase64(QStringLiteral("AAAA"))); }},
            {"dApp personal_sign",
             [w] { (void)await(DappSigningService::signPersonalMessage(QPointer<WalletProvider>(w), QByteArray("hello"))); }},
            {"WalletConnect personal_sign",
             [w] {
                 WalletConnectWalletAccess access(w);
                 (void)await(access.signPersonalMessage(QByteArray("hello")));
             }},
            {"Tron, Sui and Solana screens' phrase",
             [w] {
                 const std::optional<SecretBytes> phrase = await(ChainWalletAccess::of(*w).readPhrase());
                 if (!phrase) throw StateError(QStringLiteral("no phrase"));
             }},
            {"another vault object's key read", [] { (void)await(VaultService().loadMnemonic()); }},
        };
    }
    static QString kAddress() { return QStringLiteral("0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1"); }

    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<QObject> context;
};

TEST_F(AppLockWalletHoldTest, LockingDropsTheKeysAndEverySignerRefusesUntilThePinOpensIt)
{
    AppLockService& lock = AppLockService::instance();
    ASSERT_EQ(await(lock.setPin(kPin)), AppLockService::PinChange::done);
    EXPECT_EQ(prefs->getBool(QStringLiteral("app_lock.has_pin")), true);
    const QString stored = secureStore->items().value(QStringLiteral("app_lock.pin_hash"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(kPin));
    EXPECT_FALSE(lock.isLocked()) << "setting the PIN does not lock";

    // A sensitive copy is on the clipboard when the lock comes.
    await(SecureClipboardService::copySensitiveText(kPhrase));
    ASSERT_EQ(clipboard->text(), kPhrase);

    lock.lock();
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_TRUE(isWalletHeldByAppLock());
    EXPECT_TRUE(isVaultSealed());
    EXPECT_TRUE(clipboard->text().isEmpty()) << "the lock wipes a sensitive clipboard";
    EXPECT_EQ(wallet->address().value_or(QString()), kAddress()) << "addresses are not secret and stay";
    for (const Signer& signer : signers()) {
        SCOPED_TRACE(signer.name);
        EXPECT_EQ(outcomeOf(signer.attempt), QStringLiteral("Wallet is locked"));
    }

    // Wallet state's own unlock (the locked-wallet screen's) does nothing under the lock.
    await(wallet->unlock());
    EXPECT_TRUE(wallet->isLocked());
    await(wallet->unlockWithAuthenticationPolicy());
    EXPECT_TRUE(wallet->isLocked());

    // A wrong PIN keeps everything shut; the right one opens it.
    EXPECT_FALSE(await(lock.unlock(QStringLiteral("135790"))));
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_TRUE(await(lock.unlock(kPin)));
    ASSERT_TRUE(test::spinUntil([&] { return !wallet->isLocked(); }));
    EXPECT_FALSE(isVaultSealed());
    const QByteArray signature =
        await(DappSigningService::signPersonalMessage(QPointer<WalletProvider>(wallet.get()), QByteArray("hello")));
    EXPECT_EQ(signature.size(), 65);
    WalletConnectWalletAccess access(wallet.get());
    EXPECT_EQ(await(access.signPersonalMessage(QByteArray("hello"))).size(), 65);
    const std::optional<SecretBytes> phrase = await(ChainWalletAccess::of(*wallet).readPhrase());
    ASSERT_TRUE(phrase.has_value());
    EXPECT_EQ(QString::fromUtf8(phrase->view()), kPhrase);
}

TEST_F(AppLockWalletHoldTest, ALockThatEngagesDuringTheBootstrapHoldsWalletStateOnceItEnds)
{
    AppLockService& lock = AppLockService::instance();
    ASSERT_EQ(await(lock.setPin(kPin)), AppLockService::PinChange::done);
    context.reset();
    wallet.reset();
    AppLockService::resetInstanceForTests();

    // A restart: the PIN locks before wallet state's bootstrap could unlock it.
    auto restarted = std::make_unique<WalletProvider>(withoutPassLoads());
    QObject binding;
    AppLockService::instance().loadKnownState();
    bindAppLockToWallet(AppLockService::instance(), *restarted, &binding);
    ASSERT_TRUE(test::spinUntil([&] { return !restarted->isBootstrapping(); }));
    EXPECT_TRUE(restarted->isLocked());
    EXPECT_TRUE(isVaultSealed());
    EXPECT_FALSE(restarted->accounts().isEmpty()) << "the accounts' addresses are known under the lock";
    EXPECT_EQ(outcomeOf([&] { (void)await(DappSigningService::signPersonalMessage(QPointer<WalletProvider>(restarted.get()), "x")); }),
              QStringLiteral("Wallet is locked"));

    EXPECT_TRUE(await(AppLockService::instance().unlock(kPin)));
    ASSERT_TRUE(test::spinUntil([&] { return !restarted->isLocked(); }));
    EXPECT_EQ(await(DappSigningService::signPersonalMessage(QPointer<WalletProvider>(restarted.get()), "x")).size(), 65);
}

} // namespace
} // namespace corvane
