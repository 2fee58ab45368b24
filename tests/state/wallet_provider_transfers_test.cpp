// Wallet state's sends, records, pending monitor and replacements without a node: the pure
// rules as tables, the monitor's timer, the tracker's updates, and Bitcoin against an
// Esplora-style local server.
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/chain_registry.h"
#include "core/swap/jupiter_transaction_check.h"
#include "core/notifications/app_notification_model.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/evm_transfer_harness.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_transfers_test_access.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;
using Access = WalletProviderTransfersTestAccess;

// One gwei in wei, the smallest step that a replacement fee is raised by.
const BigInt kGwei = BigInt(1'000'000'000);
// The Bitcoin test derives both the wallet's own address (index 0) and the payee's (index 1) from
// this phrase, so both are valid addresses whose output scripts can be built.
const QString kPhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");

// Fixture with in-memory stores, a fake clock and a local server in place of the Bitcoin endpoint.
// Tests seed records through `store`, drive the wallet's internals through `access()` and read
// results back through `local`, with record ages set relative to the fake `now()`.
class WalletProviderTransfersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stores and the clock are installed process-wide, and this must happen before the
        // wallet is built, since its bootstrap starts at once. The shared pointers are kept so
        // that tests can count writes and read the time.
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ChainRegistry::resetInstanceForTests();
        ChainRegistry::instance().setBuiltInEndpoints(ChainFamily::bitcoin, {server.url(QStringLiteral("/btc")).toString(), {}});
        WalletProviderOptions options;
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        // The wallet is destroyed before the services under it are taken away. The secure store
        // goes through a helper that waits until it is idle, and the others are simply reset.
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
    }
    Access access() { return {*wallet}; }
    // The clock counts milliseconds and record timestamps are in seconds, so a record of `now() -
    // 660` is eleven minutes old.
    qint64 now() const { return clock->nowMs() / 1000; }
    // Compares hashes exactly, case included, and returns a copy of the first match. A test must
    // call it again after an update to see the new state, and must know the record exists before
    // it dereferences the result.
    std::optional<TransactionModel> local(const QString& hash) const
    {
        for (const TransactionModel& record : wallet->transactions())
            if (record.hash == hash) return record;
        return std::nullopt;
    }
    // Fills both the saved history and the wallet's in-memory list, so that the two agree before
    // the step under test. Each call sets the whole in-memory list, so earlier records are gone
    // from it.
    void store(const QList<TransactionModel>& records)
    {
        await(wallet->transactionService().saveLocalTransactions(records));
        access().setTransactions(records);
    }

    // Declared before the wallet, so it also outlives it when the members are destroyed; SetUp
    // already needs its address for the endpoint.
    LocalHttpServer server;
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
};

TEST(WalletProviderTransferRulesTest, FingerprintIsFnv1aOfTheNormalisedPayload)
{
    const QString to = QStringLiteral("0x2222222222222222222222222222222222222222");
    // FNV-1a 64 of "0x2222…2222|12345|0x|1337".
    EXPECT_EQ(WalletProvider::fingerprintTransactionPayload(to, 12345, QStringLiteral("0x"), 1337), "523f774f4e0815f8");
    // Spaces around the address and a null data string give the same value as the plain payload
    // above, so the address is trimmed and missing data is hashed as 0x.
    EXPECT_EQ(WalletProvider::fingerprintTransactionPayload(" " + to.toUpper().replace("0X", "0x") + " ", 12345, QString(), 1337),
              "523f774f4e0815f8");
    EXPECT_EQ(WalletProvider::fingerprintTransactionPayload(QStringLiteral("0xABCDEFabcdefabcdefabcdefabcdefabcdefabcd"), 0,
                                                            QStringLiteral(" 0xA9059CBB00 "), 1),
              "6314368858862c91");
}

// Pins the conversion of a decimal text to wei at 18 decimals, exponent forms included. Empty text
// counts as zero and a minus sign passes, so a caller must still check that the amount is
// positive.
TEST(WalletProviderTransferRulesTest, DecimalAmountsToWeiRefuseWhatIsNotANumber)
{
    const struct {
        const char* text;
        std::optional<BigInt> wei;  // nothing: refused
    } cases[] = {
        {"1.5", BigInt(1'500'000'000'000'000'000LL)},
        {"0.0000000000000000019", BigInt(1)},  // the 19th fraction digit is cut
        {"1e-3", BigInt(1'000'000'000'000'000LL)},
        {" 2.5E+2 ", BigInt(250) * BigInt(1'000'000'000'000'000'000LL)},
        {"", BigInt(0)},
        {"-1", BigInt(-1'000'000'000'000'000'000LL)},  // refused later as not positive
        {"1.2.3", std::nullopt},
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
        {"12e", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.wei) {
            EXPECT_EQ(Access::decimalStringToRaw(QString::fromUtf8(c.text)), *c.wei);
        } else {
            // The call must throw an AppError with this exact text. Without the explicit failure
            // after it, a value that was wrongly accepted would pass unnoticed.
            try {
                Access::decimalStringToRaw(QString::fromUtf8(c.text));
                ADD_FAILURE() << "accepted";
            } catch (const AppError& error) {
                EXPECT_EQ(error.message(), "Invalid amount");
            }
        }
    }
}

// A bumped fee is the larger of +12.5 % and +1 gwei, and the max fee is then raised to at least
// twice the bumped tip. For a tip of 20 and a max of 30 gwei, the tip becomes 22.5 and the max
// 33.75, which is below 45, so 45 is used.
TEST(WalletProviderTransferRulesTest, ReplacementFeesBumpTheOriginalsFees)
{
    const auto gwei = [](double value) { return BigInt(static_cast<long long>(value * 1e9)); };
    // Takes the tip first and the max fee second, in gwei, and builds a record that carries its
    // own EIP-1559 fees.
    const auto eip1559 = [&](double priority, double max) {
        return TransactionModel{.chainId = 1, .maxFeePerGasWei = gwei(max), .maxPriorityFeePerGasWei = gwei(priority)};
    };
    // The last resort before the built-in defaults: a market tip of 1 and max of 40 gwei, and a
    // legacy price of 9. Legacy rows that use it expect 10.125, and EIP-1559 rows expect 2 and 45.
    GasFeeSuggestion held;
    held.market = {gwei(1), gwei(40)};
    held.fallbackGasPrice = gwei(9);
    const struct {
        const char* name;
        TransactionModel record;
        bool chainEip1559;
        EvmGasParams suggested;
        std::optional<GasFeeSuggestion> held;
        // The expected results. An empty optional means the field must be unset, so a row also
        // checks that a legacy price and EIP-1559 fees do not appear together.
        std::optional<BigInt> gasPrice, priority, maxFee;
    } cases[] = {
        {"+1 gwei beats +12.5 %", eip1559(2, 30), true, {}, held, std::nullopt, gwei(3), gwei(33.75)},
        {"max fee at least twice the tip", eip1559(20, 30), true, {}, held, std::nullopt, gwei(22.5), gwei(45)},
        {"legacy record price", TransactionModel{.chainId = 56, .gasPriceWei = gwei(5)}, false, {}, held, gwei(6), {}, {}},
        {"legacy suggested price", TransactionModel{.chainId = 56}, false, {.gasPrice = gwei(10)}, held, gwei(11.25), {}, {}},
        {"legacy held price", TransactionModel{.chainId = 56}, false, {}, held, gwei(10.125), {}, {}},
        {"legacy default", TransactionModel{.chainId = 56}, false, {}, std::nullopt, gwei(3), {}, {}},
        {"1559 suggested fees", TransactionModel{.chainId = 1}, true,
         {.maxPriorityFeePerGas = gwei(1), .maxFeePerGas = gwei(50)}, held, std::nullopt, gwei(2), gwei(56.25)},
        {"1559 held market", TransactionModel{.chainId = 1}, true, {}, held, std::nullopt, gwei(2), gwei(45)},
        {"1559 defaults", TransactionModel{.chainId = 1}, true, {}, std::nullopt, std::nullopt, gwei(2.5), gwei(6)},
        {"1559 record on a legacy chain stays 1559", eip1559(2, 30), false, {}, held, std::nullopt, gwei(3), gwei(33.75)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows take the fee sources away one by one: the record's own fees, the suggested
        // ones, the held suggestion, then the defaults. The last row shows that the record's own
        // kind wins over the chain's, so a record with EIP-1559 fees is not turned into a legacy
        // one.
        const Access::Gas gas = Access::replacementGas(c.record, c.chainEip1559, c.suggested, c.held);
        EXPECT_EQ(gas.gasPrice, c.gasPrice);
        EXPECT_EQ(gas.maxPriorityFeePerGas, c.priority);
        EXPECT_EQ(gas.maxFeePerGas, c.maxFee);
    }
    // Zero and negative prices have nothing to bump, so they give a flat 2 gwei. For a price of 1
    // wei, 12.5 % would add nothing, and the 1 gwei step decides.
    EXPECT_EQ(WalletProvider::bumpGasPriceWei(0), 2 * kGwei);
    EXPECT_EQ(WalletProvider::bumpGasPriceWei(-5), 2 * kGwei);
    EXPECT_EQ(WalletProvider::bumpGasPriceWei(1), kGwei + 1);
}

// The reason is the trimmed text after the "execution reverted" prefix, whatever its case. A bare
// prefix or a blank reason gives a general sentence, while other text gives nothing, even when it
// contains the word revert.
TEST(WalletProviderTransferRulesTest, RevertReasonsFollowExecutionReverted)
{
    const struct {
        const char* text;
        std::optional<QString> reason;
    } cases[] = {
        {"execution reverted: nope", QString("nope")},
        {"  Execution Reverted:   too late  ", QString("too late")},
        {"execution reverted", QString("Transaction reverted by contract")},
        {"execution reverted:   ", QString("Transaction reverted by contract")},
        {"VM Exception while processing transaction: revert nope", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Access::extractEvmRevertReason(QString::fromUtf8(c.text)), c.reason) << c.text;
}

// The chain family decides what is offered, but the record must first be outgoing and flagged
// pending. The second row has the status text "pending" without the flag and is refused, so the
// text alone is not enough here.
TEST_F(WalletProviderTransfersTest, CapabilitiesByFamilyAndOnlyForOutgoingPendingRecords)
{
    const QString none;
    const struct {
        TransactionModel record;
        bool can;
        const char* speedUp;
        const char* cancel;
        // Empty for a record that is incoming or not pending, because no replacement policy
        // applies to it; a pending record on a family without replacement gets a note that says
        // so.
        const char* note;
    } cases[] = {
        {{.isIncoming = true, .isPending = true, .chainId = 1}, false, "Speed up", "Cancel tx", ""},
        {{.isPending = false, .chainId = 1, .status = "pending"}, false, "Speed up", "Cancel tx", ""},
        {{.isPending = true, .chainId = 8453}, true, "Speed up", "Cancel tx", "Replacement transaction policy (nonce replacement)."},
        {{.isPending = true, .chainId = 100001}, true, "Speed up (RBF)", "Cancel (RBF)",
         "Bitcoin RBF replacement (requires RBF-signaled tx)."},
        {{.isPending = true, .chainId = 101}, false, "Speed up", "Cancel tx", "SOLANA does not support mempool replacement in this wallet."},
        {{.isPending = true, .chainId = 728126428}, false, "Speed up", "Cancel tx", "TRON does not support mempool replacement in this wallet."},
        {{.isPending = true, .chainId = 784}, false, "Speed up", "Cancel tx", "SUI does not support mempool replacement in this wallet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.chainId);
        const auto capabilities = wallet->pendingTransactionCapabilities(c.record);
        EXPECT_EQ(capabilities.canSpeedUp, c.can);
        EXPECT_EQ(capabilities.canCancel, c.can);
        EXPECT_EQ(capabilities.speedUpLabel, c.speedUp);
        EXPECT_EQ(capabilities.cancelLabel, c.cancel);
        EXPECT_EQ(capabilities.policyNote, c.note);
    }
    // The actions apply the same rule themselves instead of relying on the caller to have hidden
    // the button, and speed-up and cancel each have their own message.
    EXPECT_EQ(failureOf(wallet->speedUpPendingTransaction({.isPending = true, .chainId = 101})),
              "Speed-up is not supported for this pending transaction on the selected chain.");
    EXPECT_EQ(failureOf(wallet->cancelPendingTransaction({.isIncoming = true, .isPending = true, .chainId = 1})),
              "Cancel is not supported for this pending transaction on the selected chain.");
    // Locked: refused before anything reaches a node.
    EXPECT_EQ(failureOf(wallet->speedUpPendingTransaction({.isPending = true, .chainId = 1})), "Wallet is locked");
    // A preview for a family without replacement is simply absent, while one for a supported chain
    // that is not the selected network is an error the user can act on.
    EXPECT_EQ(await(wallet->previewPendingTransactionReplacement(false, {.isPending = true, .chainId = 101})), std::nullopt);
    EXPECT_EQ(failureOf(wallet->previewPendingTransactionReplacement(true, {.isPending = true, .chainId = 137})),
              "Switch to the transaction network before previewing replacement fees.");
}

// Each chain with a pending record asks for its own interval and the shortest one wins: 3 s for
// 8453, 5 s for 137 and 56, 10 s for 1, and 15 s when nothing is pending.
TEST_F(WalletProviderTransfersTest, TheMonitorTicksAtTheFastestIntervalItsRecordsNeed)
{
    const auto pending = [](const char* hash, qint64 chainId) {
        return TransactionModel{.hash = hash, .isPending = true, .chainId = chainId};
    };
    // Sits in the list as a decoy: it is confirmed, so its chain must not influence the interval.
    const TransactionModel settled{.hash = "0xs", .chainId = 42161, .status = "confirmed"};
    access().setTransactions({pending("0xa", 8453), pending("0xb", 1), settled});
    access().startPendingMonitor();
    EXPECT_EQ(access().pendingMonitorInterval(), milliseconds(3000));
    // The pointer is kept to show below that a restart with an unchanged interval reuses the same
    // timer. A new timer each time would restart the countdown and could put off the next tick
    // again and again.
    const QTimer* armed = access().pendingMonitorTimer();
    ASSERT_NE(armed, nullptr);
    EXPECT_TRUE(armed->isActive());
    EXPECT_EQ(armed->interval(), 3000);
    access().startPendingMonitor();  // the same interval keeps the running timer
    EXPECT_EQ(access().pendingMonitorTimer(), armed);

    // With the 8453 record gone the interval must grow again, so the monitor works from the
    // current records and not from the fastest interval it has seen.
    access().setTransactions({pending("0xb", 1), settled});
    access().startPendingMonitor();
    EXPECT_EQ(access().pendingMonitorInterval(), milliseconds(10000));
    access().setTransactions({pending("0xb", 1), pending("0xc", 137)});
    access().startPendingMonitor();
    EXPECT_EQ(access().pendingMonitorInterval(), milliseconds(5000));
    // The pending flag is unset here, yet the result is 5 s and not the idle 15 s: for the monitor
    // a status text of "pending" is enough, after trimming and ignoring case. The replacement
    // capabilities above are stricter.
    access().setTransactions({settled, TransactionModel{.hash = "0xd", .chainId = 56, .status = " Pending "}});
    access().startPendingMonitor();
    EXPECT_EQ(access().pendingMonitorInterval(), milliseconds(5000));
    access().setTransactions({settled});
    access().startPendingMonitor();
    EXPECT_EQ(access().pendingMonitorInterval(), milliseconds(15000));
    EXPECT_EQ(access().pendingMonitorTimer()->interval(), 15000);
    access().stopPendingMonitor();
}

// The amount is the raw value divided by ten to the power of the decimals. When none are given,
// the chain's native count applies: 10^18 gives 1.0 on chain 1, and 3,000,000,000 gives 3.0 on the
// Solana id 101.
TEST_F(WalletProviderTransfersTest, TrackerRecordsByFamilyTypeAndDecimals)
{
    const BigInt eth = BigInt(1'000'000'000'000'000'000LL);
    const struct {
        qint64 chainId;
        std::optional<int> decimals;
        std::optional<QString> type;
        BigInt value;
        std::optional<ChainType> chainType;  // nothing: not tracked
        PendingTxType expectedType;
        double amount;
    } cases[] = {
        {1, std::nullopt, QString(" Swap "), eth, ChainType::evm, PendingTxType::swap, 1.0},
        {137, 6, QString("approval"), BigInt(2'500'000), ChainType::evm, PendingTxType::send, 2.5},
        {8453, std::nullopt, QString("APPROVE"), eth / 2, ChainType::evm, PendingTxType::approve, 0.5},
        {101, std::nullopt, QString("bridge"), BigInt(3'000'000'000LL), ChainType::solana, PendingTxType::bridge, 3.0},
        {100001, std::nullopt, std::nullopt, BigInt(1), std::nullopt, PendingTxType::send, 0},
        {728126428, std::nullopt, std::nullopt, BigInt(1), std::nullopt, PendingTxType::send, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chainId);
        const auto item = access().buildTracked(c.chainId, "0xAbC", "TKN", c.decimals, c.type, c.value);
        // Bitcoin and Tron records yield no item, so their rows stop here and the remaining
        // expectations in them are placeholders.
        ASSERT_EQ(item.has_value(), c.chainType.has_value());
        if (!item) continue;
        // The id is built from the lowercase hash, so the same transaction in another case maps to
        // the same item, while `txHash` keeps the case it came in.
        EXPECT_EQ(item->id, QString::number(c.chainId) + ":0xabc");
        EXPECT_EQ(item->txHash, "0xAbC");
        EXPECT_EQ(item->chainType, *c.chainType);
        EXPECT_EQ(item->type, c.expectedType);
        EXPECT_DOUBLE_EQ(item->amount, c.amount);
        EXPECT_EQ(item->chainId, c.chainId);
        EXPECT_EQ(item->status, PendingTxStatus::pending);
    }
}

// First sends an update through the tracker's signal, then calls the handler directly, which can
// be awaited. Hashes match in any case but the chain id must be equal, because the same hash text
// on another chain is another transaction.
TEST_F(WalletProviderTransfersTest, TrackerUpdatesReachTheHistoryOnceAndOnlyForTheirChain)
{
    store({TransactionModel{.hash = "0xAbC", .timestamp = now() - 5, .isPending = true, .chainId = 1},
           TransactionModel{.hash = "0xdef", .timestamp = now() - 1, .isPending = true, .chainId = 10}});
    const PendingTransactionModel update{.txHash = "0xabc", .status = PendingTxStatus::confirmed, .blockNumber = 7,
                                         .chainId = 1};
    // The baseline is taken after `store`, whose own writes would otherwise be counted.
    const int writes = prefs->writeCount;
    Q_EMIT wallet->pendingTxService().updated(update);
    Q_EMIT wallet->pendingTxService().updated(update);
    ASSERT_TRUE(spinUntil([&] { return local("0xAbC") && local("0xAbC")->status == "confirmed"; }));
    // The handler runs asynchronously, so a second write could still come after the status has
    // changed. This pause gives it time to show up before the count is compared.
    spinFor(milliseconds(50));
    EXPECT_EQ(prefs->writeCount, writes + 1);  // the repeat was dropped before the handler
    EXPECT_FALSE(local("0xAbC")->isPending);
    EXPECT_EQ(local("0xAbC")->blockNumber, 7);
    EXPECT_EQ(wallet->transactions().first().hash, "0xdef");  // newest first

    // Another chain id matches nothing; a failure carries its message.
    await(access().applyPendingTxStatusChange({.txHash = "0xdef", .status = PendingTxStatus::failed,
                                               .errorMessage = QString("Transaction failed on-chain."), .chainId = 1}));
    EXPECT_EQ(local("0xdef")->status, "pending");
    // The same failure as before but with the right chain id, and with the hash in capitals: now
    // the stored "0xdef" record takes the status and the message.
    await(access().applyPendingTxStatusChange({.txHash = "0xDEF", .status = PendingTxStatus::failed,
                                               .errorMessage = QString("Transaction failed on-chain."), .chainId = 10}));
    EXPECT_EQ(local("0xdef")->status, "failed");
    EXPECT_EQ(local("0xdef")->failureReason, "Transaction failed on-chain.");

    // The tracker giving up after its time limit is no verdict: the record stays pending.
    store({TransactionModel{.hash = "0x99", .timestamp = now(), .isPending = true, .chainId = 1}});
    await(access().applyPendingTxStatusChange({.txHash = "0x99", .status = PendingTxStatus::dropped,
                                               .errorMessage = PendingTxService::kTimeoutMessage, .chainId = 1}));
    EXPECT_TRUE(local("0x99")->isPending);
    EXPECT_EQ(local("0x99")->status, "pending");
    EXPECT_FALSE(local("0x99")->isDropped);
}

// The tracker is rebuilt from the wallet's records: pending ones on tracked chains go in, settled
// tracker items stay, and a pending item with no matching record goes. That leaves out 0xstale,
// the Bitcoin record and the confirmed 0xold.
TEST_F(WalletProviderTransfersTest, StartUpSyncKeepsSettledTrackerItemsAndRebuildsThePendingOnes)
{
    await(wallet->pendingTxService().init());
    await(wallet->pendingTxService().add({.id = "1:0xdone", .txHash = "0xdone", .status = PendingTxStatus::confirmed,
                                          .chainId = 1}));
    await(wallet->pendingTxService().add({.id = "1:0xstale", .txHash = "0xstale", .chainId = 1}));
    access().setTransactions({TransactionModel{.hash = "0xp1", .timestamp = now(), .isPending = true, .chainId = 1},
                              TransactionModel{.hash = "0xp2", .timestamp = now() - 60, .isPending = true, .chainId = 1},
                              TransactionModel{.hash = "0xbtc", .isPending = true, .chainId = 100001},
                              TransactionModel{.hash = "0xold", .chainId = 1, .status = "confirmed"}});
    await(access().syncPendingTracker());
    // The hashes are sorted because the test pins which items remain, not their order.
    QStringList hashes;
    for (const PendingTransactionModel& item : wallet->pendingTxService().items()) hashes.append(item.txHash);
    hashes.sort();
    EXPECT_EQ(hashes, (QStringList{"0xdone", "0xp1", "0xp2"}));
}

// Two records are eleven minutes old and one is 30 seconds old. An old record that the server
// still reports as unconfirmed becomes unknown, one it reports as mined is confirmed with its
// block, and the young one stays pending.
TEST_F(WalletProviderTransfersTest, BitcoinRecordsAskTheNetworkBeforeTheyBecomeUnknown)
{
    server.route("GET", "/btc/tx/*", [](const RecordedRequest& request) {
        const bool confirmed = request.path.endsWith("c0ffee");
        QJsonObject status{{"confirmed", confirmed}};
        if (confirmed) status.insert("block_height", 840000);
        return ScriptedResponse::json(QJsonDocument(QJsonObject{{"status", status}}).toJson());
    });
    // Both ids are padded to 64 characters, the length of a real transaction id, and the endings
    // tell them apart; the server treats an id that ends in c0ffee as mined.
    const QString slow = QString(60, u'a') + "beef";
    const QString mined = QString(58, u'a') + "c0ffee";
    store({TransactionModel{.hash = slow, .timestamp = now() - 660, .isPending = true, .chainId = 100001, .symbol = "BTC"},
           TransactionModel{.hash = mined, .timestamp = now() - 660, .isPending = true, .chainId = 100001, .symbol = "BTC"},
           TransactionModel{.hash = "0xyoung", .timestamp = now() - 30, .isPending = true, .chainId = 100001}});
    await(access().refreshPendingTransactions());

    EXPECT_GE(server.requestsTo("/btc/tx/" + slow).size(), 1);  // asked before giving up
    EXPECT_EQ(local(slow)->status, "unknown");
    EXPECT_FALSE(local(slow)->isPending);
    EXPECT_EQ(local(slow)->failureReason, "Confirmation is taking longer than expected. The current status is unknown.");
    EXPECT_EQ(local(mined)->status, "confirmed");
    EXPECT_EQ(local(mined)->blockNumber, 840000);
    EXPECT_EQ(local("0xyoung")->status, "pending");
    // The young record is still pending after the pass, so the monitor uses the Bitcoin interval
    // of 5 s instead of the idle one.
    EXPECT_EQ(access().pendingMonitorInterval(), milliseconds(5000));
    access().stopPendingMonitor();
}

// ---- Bitcoin replace-by-fee ---------------------------------------------------------------

struct DecodedOutput {
    qint64 sats = 0;
    QByteArray script;
};
// Holds just what the replace-by-fee test compares. The sequence is kept with each outpoint
// because it decides whether the transaction can be replaced.
struct DecodedTransaction {
    QList<QPair<QByteArray, quint32>> inputs;  // outpoint, sequence
    QList<DecodedOutput> outputs;
    QString txid;
};

// Bitcoin's variable-length integer: a first byte below 0xfd is the value itself, and 0xfd, 0xfe
// and 0xff announce 2, 4 or 8 little-endian bytes. So FD 03 02 reads as 0x0203, or 515. `at` is
// left just after the number; the caller must pass complete bytes, as the end is not checked.
quint64 readVarInt(const QByteArray& bytes, qsizetype& at)
{
    const quint8 first = quint8(bytes.at(at++));
    if (first < 0xfd) return first;
    const int width = first == 0xfd ? 2 : first == 0xfe ? 4 : 8;
    quint64 value = 0;
    for (int i = 0; i < width; ++i) value |= quint64(quint8(bytes.at(at++))) << (8 * i);
    return value;
}

quint64 readLe(const QByteArray& bytes, qsizetype& at, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i) value |= quint64(quint8(bytes.at(at++))) << (8 * i);
    return value;
}

/// A segwit transaction's inputs, outputs and id (the double SHA-256 of its form without
/// witnesses, byte-reversed).
DecodedTransaction decodeSegwit(const QByteArray& raw)
{
    DecodedTransaction tx;
    // Skips the four version bytes. The next two must be the segwit marker and flag, since the
    // offsets below hold for that form alone.
    qsizetype at = 4;
    EXPECT_EQ(raw.mid(4, 2), QByteArray::fromHex("0001"));
    at += 2;
    // The part from here to `bodyEnd`, the inputs and outputs with their counts, is what the id
    // covers; the marker before it and the witnesses after it are left out.
    const qsizetype bodyStart = at;
    const quint64 inputs = readVarInt(raw, at);
    for (quint64 i = 0; i < inputs; ++i) {
        // An outpoint is the 32-byte id of the funding transaction followed by its four-byte
        // output index.
        const QByteArray outpoint = raw.mid(at, 36);
        at += 36;
        // Steps over the input script. The right side runs first, so `at` has already moved past
        // the length when the length is added; this order is guaranteed since C++17.
        at += qsizetype(readVarInt(raw, at));
        tx.inputs.append({outpoint, quint32(readLe(raw, at, 4))});
    }
    const quint64 outputs = readVarInt(raw, at);
    for (quint64 i = 0; i < outputs; ++i) {
        DecodedOutput output;
        output.sats = qint64(readLe(raw, at, 8));
        const qsizetype length = qsizetype(readVarInt(raw, at));
        output.script = raw.mid(at, length);
        at += length;
        tx.outputs.append(output);
    }
    const qsizetype bodyEnd = at;
    // Witnesses carry no count of their own: there is one stack per input, in input order, so the
    // input count drives the loop. Their content is skipped just to find the lock time behind
    // them.
    for (quint64 i = 0; i < inputs; ++i) {
        const quint64 items = readVarInt(raw, at);
        for (quint64 j = 0; j < items; ++j) at += qsizetype(readVarInt(raw, at));
    }
    // Version, body and the four lock-time bytes, joined as in the old format. Hashing the raw
    // bytes instead would give the witness id, which is not what the network calls the transaction
    // id.
    const QByteArray stripped = raw.left(4) + raw.mid(bodyStart, bodyEnd - bodyStart) + raw.mid(at, 4);
    QByteArray id = QCryptographicHash::hash(QCryptographicHash::hash(stripped, QCryptographicHash::Sha256),
                                             QCryptographicHash::Sha256);
    std::reverse(id.begin(), id.end());
    tx.txid = QString::fromLatin1(id.toHex());
    return tx;
}

TEST_F(WalletProviderTransfersTest, BehindASlowNodeOneMonitorPassRunsAtATime)
{
    server.route("GET", "/btc/tx/*", [](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(R"({"status":{"confirmed":false}})");
        // The delay keeps a pass waiting on the node long enough for the next two calls to arrive
        // while it is still running.
        response.delayMs = 80;
        return response;
    });
    // Eleven minutes old, so a single pass settles the record as unknown and a later pass has
    // nothing left to ask about it.
    const auto record = [this](const QString& hash) {
        return TransactionModel{.hash = hash, .timestamp = now() - 660, .isPending = true, .chainId = 100001, .symbol = "BTC"};
    };
    // What one pass asks about one record, alone.
    const QString alone = QString(60, u'a') + "0001";
    store({record(alone)});
    await(access().refreshPendingTransactions());
    // The number of requests in one pass is measured here and not written down, so the test still
    // holds if a pass comes to ask more than once.
    const qsizetype onePass = server.requestsTo("/btc/tx/" + alone).size();
    ASSERT_GE(onePass, 1);

    // Ticks and requests while a pass waits on the node start no pass beside it: they wait
    // for it and for one more pass after it, however many they are, which finds the record
    // already settled.
    const QString slow = QString(60, u'a') + "0002";
    store({record(slow)});
    // The tasks start when they are created and run until they first wait, so all three calls are
    // made before the event loop turns. Awaiting each in turn here would run them one after
    // another and prove nothing.
    QCoro::Task<void> first = access().refreshPendingTransactions();
    QCoro::Task<void> second = access().refreshPendingTransactions();
    QCoro::Task<void> third = access().refreshPendingTransactions();
    EXPECT_FALSE(second.isReady());
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    // The same count as for one pass alone: the second and third calls sent no requests of their
    // own for this record.
    EXPECT_EQ(server.requestsTo("/btc/tx/" + slow).size(), onePass);
    EXPECT_EQ(local(slow)->status, "unknown");

    // Once it ended, the next pass runs.
    const QString later = QString(60, u'a') + "0003";
    store({record(later)});
    await(access().refreshPendingTransactions());
    EXPECT_EQ(server.requestsTo("/btc/tx/" + later).size(), onePass);
    access().stopPendingMonitor();
}

// Speeds up a replaceable payment, checks two refusals, then cancels. The server decodes each
// broadcast, so the expectations are about the bytes that went out and not about what the wallet
// says it sent.
TEST_F(WalletProviderTransfersTest, BitcoinReplaceByFeeKeepsThePaymentAndTakesTheFeeFromTheChange)
{
    await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toLatin1()))));
    const QString own = BtcWalletService().deriveFromMnemonic(kPhrase, 0).address;
    const QString payee = BtcWalletService().deriveFromMnemonic(kPhrase, 1).address;
    const QString funding = QString(64, u'1');
    // Builds the server's JSON for an unconfirmed payment with one input. The fee is what remains:
    // 100,000 - 60,000 - 39,000 = 1,000 sats. A change of 0 leaves the change output out entirely,
    // as in the `tight` case.
    const auto original = [&](qint64 inputSats, qint64 paid, qint64 change, qint64 sequence) {
        QJsonArray vout{QJsonObject{{"scriptpubkey_address", payee}, {"value", paid}}};
        if (change > 0) vout.append(QJsonObject{{"scriptpubkey_address", own}, {"value", change}});
        return QJsonObject{
            {"vin", QJsonArray{QJsonObject{{"txid", funding},
                                           {"vout", 0},
                                           {"sequence", sequence},
                                           {"prevout", QJsonObject{{"scriptpubkey", "0014" + QString(40, u'0')},
                                                                   {"scriptpubkey_address", own},
                                                                   {"value", inputSats}}}}}},
            {"vout", vout},
            {"fee", inputSats - paid - change},
            {"status", QJsonObject{{"confirmed", false}}}};
    };
    const QString rbf = QString(63, u'b') + "1";
    const QString final = QString(63, u'b') + "2";
    const QString tight = QString(63, u'b') + "3";
    // The three originals differ in what decides a replacement. Sequence 0xFFFFFFFD signals that
    // it is allowed and 0xFFFFFFFF does not, while `tight` signals it but has no change output to
    // pay a higher fee from.
    QHash<QString, QJsonObject> known{{rbf, original(100000, 60000, 39000, 0xFFFFFFFD)},
                                      {final, original(100000, 60000, 39000, 0xFFFFFFFF)},
                                      {tight, original(61000, 60000, 0, 0xFFFFFFFD)}};
    server.route("GET", "/btc/tx/*", [&](const RecordedRequest& request) {
        const QString id = request.path.section(u'/', -1);
        // An id that is not in the table is reported as unconfirmed, so a lookup of the new
        // replacement gets an answer too.
        return ScriptedResponse::json(QJsonDocument(known.value(id, QJsonObject{{"status", QJsonObject{{"confirmed", false}}}})).toJson());
    });
    server.route("GET", "/btc/v1/fees/recommended",
                 ScriptedResponse::json(R"({"fastestFee":10,"halfHourFee":8,"hourFee":5})"));
    QList<DecodedTransaction> broadcasts;
    // Answers with the id computed from the received bytes, as a real server would, so the hash
    // the wallet returns can be checked against the transaction itself.
    server.route("POST", "/btc/tx", [&](const RecordedRequest& request) {
        broadcasts.append(decodeSegwit(QByteArray::fromHex(request.body.trimmed())));
        return ScriptedResponse::text(broadcasts.last().txid.toLatin1());
    });
    const auto record = [&](const QString& hash) {
        return TransactionModel{.hash = hash, .from = own, .to = payee, .valueWei = 60000, .timestamp = now(),
                                .isPending = true, .chainId = 100001, .symbol = "BTC"};
    };
    store({record(rbf)});

    const QString replacement = await(wallet->speedUpPendingTransaction(record(rbf)));
    ASSERT_EQ(broadcasts.size(), 1);
    // Points into `broadcasts`, so it must not be used after the next broadcast, when the append
    // may move the elements.
    const DecodedTransaction& sent = broadcasts.first();
    EXPECT_EQ(sent.txid, replacement);
    ASSERT_EQ(sent.inputs.size(), 1);
    EXPECT_LT(sent.inputs.first().second, 0xFFFFFFFEu);  // the replacement signals again
    ASSERT_EQ(sent.outputs.size(), 2);
    // The payee gets exactly the original amount; the fee of rate 14 (10 × 1.35, rounded
    // up) for 141 vbytes comes out of the change.
    EXPECT_EQ(sent.outputs.at(0).script, BtcTransactionBuilder::scriptPubKeyFromAddress(payee));
    EXPECT_EQ(sent.outputs.at(0).sats, 60000);
    EXPECT_EQ(sent.outputs.at(1).script, BtcTransactionBuilder::scriptPubKeyFromAddress(own));
    // The change is 100,000 - 60,000 - 1,974 = 38,026 sats, down from 39,000, while the fee rises
    // from 1,000 to 1,974.
    EXPECT_EQ(sent.outputs.at(1).sats, 100000 - 60000 - 14 * 141);

    // The two records point at each other, so the history can lead from the original to its
    // replacement and back, and the replacement keeps the original's amount and payee.
    EXPECT_EQ(local(rbf)->status, "replaced");
    EXPECT_EQ(local(rbf)->replacedByHash, replacement);
    EXPECT_EQ(local(replacement)->replacementOfHash, rbf);
    EXPECT_EQ(local(replacement)->valueWei, 60000);
    EXPECT_EQ(local(replacement)->to, payee);

    EXPECT_EQ(failureOf(wallet->speedUpPendingTransaction(record(final))),
              "Original BTC tx is not RBF-signaled. Speed-up/cancel is unavailable.");
    EXPECT_EQ(failureOf(wallet->speedUpPendingTransaction(record(tight))),
              "The change of the original transaction cannot cover the higher fee.");
    // Still the one broadcast from the speed-up: both refusals came before anything was sent.
    EXPECT_EQ(broadcasts.size(), 1);

    // A cancel sends everything back to the wallet, less the fee.
    const QString cancelled = await(wallet->cancelPendingTransaction(record(tight)));
    ASSERT_EQ(broadcasts.size(), 2);
    EXPECT_EQ(broadcasts.last().txid, cancelled);
    ASSERT_EQ(broadcasts.last().outputs.size(), 1);
    EXPECT_EQ(broadcasts.last().outputs.at(0).script, BtcTransactionBuilder::scriptPubKeyFromAddress(own));
    // The record that could not be sped up can be cancelled, because the whole input comes back
    // instead of the payee's part: 61,000 - 14 × 110 = 59,460 sats. With a single output the
    // transaction is smaller, 110 vbytes instead of 141.
    EXPECT_EQ(broadcasts.last().outputs.at(0).sats, 61000 - 14 * 110);
    access().stopPendingMonitor();
}

TEST_F(WalletProviderTransfersTest, LockedWalletSignsAndSimulatesNothing)
{
    EvmTransactionRequest transaction;
    transaction.to = QStringLiteral("0x2222222222222222222222222222222222222222");
    // While locked, a preview is quietly absent and leaves no fingerprint behind, whereas the
    // calls that would sign throw.
    EXPECT_EQ(await(wallet->previewTransaction(transaction)), std::nullopt);
    EXPECT_FALSE(access().lastPreviewFingerprint().has_value());
    EXPECT_EQ(failureOf(wallet->revokeTokenApproval({})), "Wallet is locked");
    // The payload is far too short for a transaction and the bounds are empty, yet the lock is
    // what gets reported, so it is checked before either of them.
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64("AQ==", SolanaSwapBounds{})), "Wallet is locked");
    // The time estimates need no key and are answered while the wallet is locked.
    EXPECT_EQ(wallet->estimatedConfirmationTime(GasSpeed::custom), std::chrono::seconds(60));
    EXPECT_EQ(wallet->estimatedConfirmationTime(GasSpeed::market), std::chrono::seconds(45));
}

} // namespace
} // namespace corvane::test
