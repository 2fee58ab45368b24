// The security overview: its score, what the repository reads of wallet state and the visit
// store, and the custom-network check of the use case.
#include "core/chain_registry.h"
#include "core/dapp_session_service.h"
#include "core/models/security_center_snapshot.h"
#include "core/usecases/security_usecases.h"
#include "state/repositories/provider_repositories.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_lifecycle_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <functional>
#include <limits>

namespace corvane::test {
namespace {

/// Everything on: biometrics, a confirmed backup, auto-lock at 5 minutes, nothing else.
SecurityCenterSnapshot allGood()
{
    // The baseline scores 0 risk, so the expected risk of each case is just the sum of the terms
    // its change switches on. Fields not set here rely on the defaults of the snapshot.
    SecurityCenterSnapshot s;
    s.biometricsEnabled = true;
    s.backupConfirmed = true;
    s.autoLockMinutes = 5;
    return s;
}

TEST(SecurityCenterSnapshotTest, ScoresAndLabels)
{
    struct Case {
        const char* what;
        // Each change edits a copy of the baseline. std::function gives the differently typed
        // lambdas one type, so they fit in one list.
        std::function<void(SecurityCenterSnapshot&)> change;
        int risk;
        QString label;
    };
    // The terms behind the numbers: biometrics off 15, backup missing 25, auto-lock above 5
    // minutes 15, insecure endpoint 10. Counts are capped: approvals add 3 each up to 25,
    // suspicious assets 2 each up to 20, stale sessions up to 15. Risk up to 10 is "Excellent", up
    // to 30 "Good", up to 60 "Medium Risk", and above that "High Risk".
    const QList<Case> cases{
        {"everything on", [](SecurityCenterSnapshot&) {}, 0, "Excellent"},
        {"fresh HD wallet",
         [](SecurityCenterSnapshot& s) {
             // 15 for biometrics plus 25 for the backup gives 40, which leaves a security score of
             // 60.
             s.biometricsEnabled = false;
             s.backupConfirmed = false;
         },
         40, "Medium Risk"},
        {"biometrics off alone", [](SecurityCenterSnapshot& s) { s.biometricsEnabled = false; }, 15, "Good"},
        {"backup alone", [](SecurityCenterSnapshot& s) { s.backupConfirmed = false; }, 25, "Good"},
        {"auto-lock 5 adds nothing", [](SecurityCenterSnapshot& s) { s.autoLockMinutes = 5; }, 0, "Excellent"},
        {"auto-lock 6", [](SecurityCenterSnapshot& s) { s.autoLockMinutes = 6; }, 15, "Good"},
        {"9 approvals add 25", [](SecurityCenterSnapshot& s) { s.riskyApprovalCount = 9; }, 25, "Good"},
        {"11 spam tokens add 20",
         [](SecurityCenterSnapshot& s) {
             s.hiddenSpamTokenCount = 11;
             // Eleven assets at 2 each would be 22; the cap holds the term at 20.
             s.suspiciousAssetCount = 11;
         },
         20, "Good"},
        {"4 stale sessions add 15", [](SecurityCenterSnapshot& s) { s.staleWcSessionCount = 4; }, 15, "Good"},
        {"counts beyond any sum",
         [](SecurityCenterSnapshot& s) {
             // Multiplying such a count by its weight in plain int would overflow, so the caps
             // must hold for extreme values too: 25 + 20 + 15 = 60.
             s.riskyApprovalCount = std::numeric_limits<int>::max();
             s.suspiciousAssetCount = std::numeric_limits<int>::max();
             s.staleWcSessionCount = std::numeric_limits<int>::max();
         },
         60, "Medium Risk"},
        {"everything at once",
         [](SecurityCenterSnapshot& s) {
             // The terms add up to 15 + 25 + 15 + 25 + 20 + 10 + 15 = 125. Risk is clamped to 100,
             // so the security score bottoms out at 0 and does not go negative.
             s.biometricsEnabled = false;
             s.backupConfirmed = false;
             s.autoLockMinutes = 60;
             s.riskyApprovalCount = 20;
             s.suspiciousAssetCount = 20;
             s.hasInsecureRpc = true;
             s.staleWcSessionCount = 9;
         },
         100, "High Risk"},
        // The label's edges: security 90 and 89, 70 and 69, 40 and 39.
        {"security 90", [](SecurityCenterSnapshot& s) { s.hasInsecureRpc = true; }, 10, "Excellent"},
        {"security 89",
         [](SecurityCenterSnapshot& s) {
             // 4 assets at 2 plus 1 approval at 3 make 11, one point past the "Excellent" band.
             s.suspiciousAssetCount = 4;
             s.riskyApprovalCount = 1;
         },
         11, "Good"},
        {"security 70",
         [](SecurityCenterSnapshot& s) {
             // 15 for auto-lock plus 15 for three stale sessions make 30, the last risk value that
             // is still "Good".
             s.autoLockMinutes = 6;
             s.staleWcSessionCount = 3;
         },
         30, "Good"},
        {"security 69",
         [](SecurityCenterSnapshot& s) {
             // 15 + 10 + 3 × 2 = 31, the first value of the medium band.
             s.autoLockMinutes = 6;
             s.hasInsecureRpc = true;
             s.suspiciousAssetCount = 3;
         },
         31, "Medium Risk"},
        {"security 40",
         [](SecurityCenterSnapshot& s) {
             // 15 + 25 + 10 × 2 = 60, the last value of the medium band; ten assets reach their
             // cap exactly.
             s.biometricsEnabled = false;
             s.backupConfirmed = false;
             s.suspiciousAssetCount = 10;
         },
         60, "Medium Risk"},
        {"security 39",
         [](SecurityCenterSnapshot& s) {
             // 15 + 25 + 15 + 3 × 2 = 61, the first value of the high band.
             s.biometricsEnabled = false;
             s.backupConfirmed = false;
             s.autoLockMinutes = 6;
             s.suspiciousAssetCount = 3;
         },
         61, "High Risk"},
        // Allowances that could not be read are a finding of their own: no score is "Excellent"
        // or "Good" on a guess, while a worse band keeps its own label.
        {"unread approvals at security 100", [](SecurityCenterSnapshot& s) { s.approvalsIncomplete = true; }, 0,
         "Approvals unchecked"},
        {"unread approvals at security 70",
         [](SecurityCenterSnapshot& s) {
             // The same 30 points as the "security 70" case. The flag adds no risk of its own and
             // only replaces the "Good" label.
             s.approvalsIncomplete = true;
             s.autoLockMinutes = 6;
             s.staleWcSessionCount = 3;
         },
         30, "Approvals unchecked"},
        {"unread approvals at security 69",
         [](SecurityCenterSnapshot& s) {
             s.approvalsIncomplete = true;
             s.autoLockMinutes = 6;
             s.hasInsecureRpc = true;
             s.suspiciousAssetCount = 3;
         },
         31, "Medium Risk"},
        {"unread approvals with a known one",
         [](SecurityCenterSnapshot& s) {
             // The approval that was read still adds its 3 points, so missing data does not
             // discard what is known.
             s.approvalsIncomplete = true;
             s.riskyApprovalCount = 1;
         },
         3, "Approvals unchecked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh baseline for each case keeps one change from leaking into the next.
        SecurityCenterSnapshot s = allGood();
        c.change(s);
        EXPECT_EQ(s.riskScore(), c.risk);
        EXPECT_EQ(s.securityScore(), 100 - c.risk);
        EXPECT_EQ(s.riskLabel(), c.label);
    }
}

TEST(SecurityCenterSnapshotTest, CopyWithChangesOnlyTheThreeLaterFields)
{
    SecurityCenterSnapshot s = allGood();
    // These two fields get values other than their defaults, so a copy that forgot to carry them
    // over would not compare equal.
    s.riskyApprovalCount = 2;
    s.approvalsIncomplete = true;
    const SecurityCenterSnapshot copy = s.copyWith(3, true, 4);
    SecurityCenterSnapshot expected = s;
    expected.customRpcCount = 3;
    expected.hasInsecureRpc = true;
    expected.staleWcSessionCount = 4;
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(s.copyWith(), s);
}

// Builds a custom network in which only the id and the URLs vary, the inputs that the
// insecure-endpoint cases turn on.
ChainModel network(qint64 chainId, const QString& rpcUrl, QStringList fallbacks = {})
{
    ChainModel c;
    c.chainId = chainId;
    c.name = QStringLiteral("Custom");
    c.symbol = QStringLiteral("ETH");
    c.rpcUrl = rpcUrl;
    c.rpcUrls = std::move(fallbacks);
    c.isCustom = true;
    return c;
}

TEST(SecurityOverviewRpcTest, OnlyThePrimaryUrlOfTheSixMainnetsIsFlagged)
{
    struct Case {
        ChainModel network;
        bool insecure;
    };
    const QList<Case> cases{
        {network(1, QStringLiteral(" HTTP://LOCALHOST:8545 ")), false},
        {network(1, QStringLiteral("http://127.0.0.1:8545")), false},
        {network(1, QStringLiteral("http://localhost.evil.example")), false},
        {network(1, QStringLiteral("http://rpc.example.org")), true},
        {network(56, QStringLiteral("  Http://10.0.0.5:8545")), true},
        {network(137, QStringLiteral("http://node.example")), true},
        {network(42161, QStringLiteral("http://node.example")), true},
        {network(10, QStringLiteral("http://node.example")), true},
        {network(8453, QStringLiteral("http://node.example")), true},
        {network(5, QStringLiteral("http://node.example")), false},
        {network(43114, QStringLiteral("http://node.example")), false},
        {network(1, QStringLiteral("https://rpc.example.org"), {QStringLiteral("http://plain.example")}), false},
        {network(1, QStringLiteral("ws://rpc.example.org")), false},
        {network(1, QStringLiteral("wss://rpc.example.org")), false},
    };
    for (const Case& c : cases) {
        // Several rows share chain 1, so the id alone would not identify a failing row; the URL is
        // traced as well.
        SCOPED_TRACE(c.network.chainId);
        SCOPED_TRACE(c.network.rpcUrl.toStdString());
        EXPECT_EQ(GetSecurityOverviewUseCase::isInsecureMainnetRpc(c.network), c.insecure);
    }
}

/// A repository that answers one fixed snapshot, or fails.
class FixedRepository : public SecurityCenterRepository {
public:
    // Both fields are public so that a test can change the answer between two runs of the same use
    // case, which holds this object through a shared pointer.
    SecurityCenterSnapshot snapshot;
    bool fail = false;
    QCoro::Task<SecurityCenterSnapshot> loadSnapshot() override
    {
        // The co_return below makes this a coroutine, so the exception is stored in the task and
        // thrown where it is awaited, not at the call.
        if (fail) throw StateError(QStringLiteral("wallet state is gone"));
        co_return snapshot;
    }
};

TEST(SecurityOverviewRpcTest, ExecuteCountsEveryNetworkAndPassesFailuresOn)
{
    auto repository = std::make_shared<FixedRepository>();
    repository->snapshot = allGood();
    QList<ChainModel> networks{network(5, QStringLiteral("http://node.example")),
                               network(1, QStringLiteral(" HTTP://LOCALHOST:8545 "))};
    // The list is captured by reference and copied at each call, so networks appended later show
    // up in the next execute.
    auto source = [&networks]() -> QCoro::Task<QList<ChainModel>> {
        QList<ChainModel> copy = networks;
        co_return copy;
    };
    GetSecurityOverviewUseCase useCase(repository, source);
    SecurityCenterSnapshot s = await(useCase.execute());
    EXPECT_EQ(s.customRpcCount, 2);
    EXPECT_FALSE(s.hasInsecureRpc) << "chain 5 is counted, not flagged; loopback is exempt";

    // The insecure network is placed before a harmless one, so a loop that stopped at the first
    // finding would count 3 instead of 4.
    networks.append(network(8453, QStringLiteral("http://rpc.example.org")));
    networks.append(network(10, QStringLiteral("https://rpc.example.org")));
    s = await(useCase.execute());
    EXPECT_EQ(s.customRpcCount, 4) << "the networks after the insecure one still count";
    EXPECT_TRUE(s.hasInsecureRpc);
    // Only the insecure endpoint costs points; having four custom networks adds nothing to the
    // risk.
    EXPECT_EQ(s.riskScore(), 10);

    GetSecurityOverviewUseCase failingSource(repository, []() -> QCoro::Task<QList<ChainModel>> {
        throw StorageError(QStringLiteral("custom networks unreadable"));
        // Never reached, but without a co_return the lambda would be an ordinary function and
        // would throw at the call, not through the task.
        co_return QList<ChainModel>{};
    });
    EXPECT_THROW(await(failingSource.execute()), StorageError);
    repository->fail = true;
    EXPECT_THROW(await(useCase.execute()), StateError);
}

// Loads snapshots from a real WalletProvider. The tests put its state in place through the access
// helpers, without running scans or unlocking, and then read it back through the repository.
class SecurityRepositoryTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Written before the wallet is built, so that its bootstrap finds the registry already
        // marked as validated.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        // Destroying the wallet first and then running the loop briefly lets leftover work end
        // before the registry and the platform fixture go away.
        wallet.reset();
        spinFor(std::chrono::milliseconds(5));
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }
    // The temporary repository lives until the end of the full expression, so it is still alive
    // while its task is awaited.
    SecurityCenterSnapshot load() { return await(SecurityCenterRepositoryImpl(*wallet, DappSessionService()).loadSnapshot()); }

    // The spender is the same for all approvals; the token address tells them apart and the
    // allowance decides whether one counts as risky.
    static TokenApprovalModel approval(const QString& token, BigInt allowance)
    {
        TokenApprovalModel a;
        a.token.address = token;
        a.token.symbol = QStringLiteral("TK");
        a.token.decimals = 18;
        a.spenderAddress = QStringLiteral("0x00000000000000000000000000000000000000aa");
        a.allowance = std::move(allowance);
        return a;
    }

    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(SecurityRepositoryTest, ReadsWalletStateAndTheVisitStore)
{
    const QString address = QStringLiteral("0x1111111111111111111111111111111111111111");
    WalletProviderTestAccess access{*wallet};
    // The backup flag only counts against a wallet that is not watch-only, so the kind of wallet
    // is fixed before the flag is cleared.
    access.setHdWallet(true);
    access.setWatchOnly(false);
    access.setAccounts({address});
    access.setAddress(address);
    access.setBackupConfirmed(false);
    WalletProviderLifecycleTestAccess security{*wallet};
    security.setLocked(false);
    security.setAutoLockMinutesValue(30);
    // 2^256 - 1 is the largest uint256, the value commonly used for an unlimited ERC-20 allowance.
    // The approval of 5 between the two unlimited ones must not be counted, hence 2 risky ones
    // below.
    const BigInt unlimited = (BigInt(1) << 256) - 1;
    security.setTokenApprovals({approval(QStringLiteral("0x00000000000000000000000000000000000000b1"), unlimited),
                              approval(QStringLiteral("0x00000000000000000000000000000000000000b2"), BigInt(5)),
                              approval(QStringLiteral("0x00000000000000000000000000000000000000b3"), unlimited)});
    TokenModel spam;
    spam.address = QStringLiteral("0x00000000000000000000000000000000000000C1");
    spam.symbol = QStringLiteral("FREE");
    // This single token shows up in two fields of the snapshot, as a hidden spam token and as a
    // suspicious asset.
    security.setSpamTokens({spam});
    // Each call uses a new service object, so the visits must travel through the stored
    // preferences to reach the service that load() creates.
    await(DappSessionService().saveVisit(1, QStringLiteral("One"), QStringLiteral("https://one.example/app")));
    await(DappSessionService().saveVisit(1, QStringLiteral("Two"), QStringLiteral("https://two.example")));

    const SecurityCenterSnapshot s = load();
    EXPECT_FALSE(s.isLocked);
    EXPECT_FALSE(s.biometricsEnabled) << "wallet state turns biometric protection off on this platform";
    EXPECT_FALSE(s.backupConfirmed);
    EXPECT_EQ(s.autoLockMinutes, 30);
    EXPECT_EQ(s.connectedDappCount, 2);
    EXPECT_EQ(s.riskyApprovalCount, 2);
    EXPECT_FALSE(s.approvalsIncomplete);
    EXPECT_EQ(s.hiddenSpamTokenCount, 1);
    EXPECT_EQ(s.suspiciousAssetCount, 1);
    // No network findings come with this snapshot. The use case fills in the custom network count
    // and the insecure flag from its own network source.
    EXPECT_EQ(s.customRpcCount, 0);
    EXPECT_FALSE(s.hasInsecureRpc);
    EXPECT_EQ(s.staleWcSessionCount, 0);

    // A scan that missed allowances: the known ones still count, and the snapshot says so.
    security.setTokenApprovals({approval(QStringLiteral("0x00000000000000000000000000000000000000b1"), unlimited)}, true);
    const SecurityCenterSnapshot partial = load();
    EXPECT_TRUE(partial.approvalsIncomplete);
    EXPECT_EQ(partial.riskyApprovalCount, 1);

    // A malformed visit store reads as no visits.
    prefs->setString(DappSessionService::kSessionsKey, QStringLiteral("{not json"));
    // The two visits saved earlier sat under the overwritten key, so the count falls from 2 to 0
    // and the load itself still succeeds.
    EXPECT_EQ(load().connectedDappCount, 0);
}

TEST_F(SecurityRepositoryTest, AWatchOnlyWalletIsNotChargedForTheBackup)
{
    await(wallet->importWatchOnlyAddress(QStringLiteral("0x2222222222222222222222222222222222222222")));
    WalletProviderTestAccess access{*wallet};
    // Cleared after the import, so a true value in the snapshot can only come from the watch-only
    // rule and not from the stored flag.
    access.setBackupConfirmed(false);
    // Five minutes is the longest auto-lock that adds no risk. With the 25 backup points waived as
    // well, the 15 for biometrics are all that is left.
    WalletProviderLifecycleTestAccess{*wallet}.setAutoLockMinutesValue(5);
    ASSERT_TRUE(wallet->isWatchOnly());
    const SecurityCenterSnapshot s = load();
    EXPECT_TRUE(s.backupConfirmed);
    EXPECT_EQ(s.riskScore(), 15) << "only the biometric term remains";
}

TEST_F(SecurityRepositoryTest, AWalletStateThatIsGoneFailsTheLoad)
{
    // The repository is built while the wallet is still alive, so the test covers a wallet that
    // disappears between construction and load.
    SecurityCenterRepositoryImpl repository(*wallet, DappSessionService());
    wallet.reset();
    EXPECT_THROW(await(repository.loadSnapshot()), StateError);
}

} // namespace
} // namespace corvane::test
