/*
 * Runs PendingTxService against scripted resolvers, short real timers and the fixture's clock and
 * preferences. An added item goes into the list and into storage and arms a timer for its chain
 * type; each poll asks the resolver, drops items that are too old, announces changes and writes
 * the result back. Many tests hold a resolver open to change the list, dispose of the tracker or
 * destroy it in the middle of a poll. Timers and resolvers run on the event loop, so a test has to
 * await or spin before it can see their effect.
 */
#include "core/pending_tx_service.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Short enough for a test to sit through several polls. The Solana period has to stay the shorter
// one, because a test below compares how often each chain type was asked.
constexpr auto kEvmPeriod = 40ms;
constexpr auto kSolanaPeriod = 20ms;

/// Resolvers that count their calls, answer from a table by hash (pending otherwise) and can
/// be held open, as a node that is slow to answer.
struct ScriptedResolvers {
    // Looked up by the exact hash, so the letter case matters here even though the tracker ignores
    // it.
    QHash<QString, PendingTxPollResult> answers;
    QStringList evmAsked;
    QStringList solanaAsked;
    // While set, every resolver call stays suspended; clearing it lets them continue within about
    // 2 ms.
    bool hold = false;
    // Calls that have started and not yet finished. A test that sets hold waits for this to reach
    // 1 to know that a poll is in flight.
    int waiting = 0;

    // The returned resolver keeps a pointer to this object, so the object has to outlive every
    // tracker and every call still waiting.
    PendingTxService::StatusResolver evm()
    {
        return [this](PendingTransactionModel item) { return answer(this, item, &evmAsked); };
    }
    PendingTxService::StatusResolver solana()
    {
        return [this](PendingTransactionModel item) { return answer(this, item, &solanaAsked); };
    }

private:
    // Static, with everything passed in as parameters, so the coroutine frame holds its own copy
    // of the item and does not depend on the lambda that started it.
    static QCoro::Task<PendingTxPollResult> answer(ScriptedResolvers* self, PendingTransactionModel item,
                                                   QStringList* asked)
    {
        // Recorded before the wait, so a held call already counts as asked.
        asked->append(item.txHash);
        ++self->waiting;
        while (self->hold) co_await QCoro::sleepFor(2ms);
        --self->waiting;
        // Read only after the wait, which lets a test choose the answer while the call is being
        // held.
        co_return self->answers.value(item.txHash, PendingTxPollResult{});
    }
};

class PendingTxServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // The lifecycle state is shared by the whole process. Setting it here and in TearDown
        // keeps a test that ends in the background from stopping the polls of the next one.
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
    }
    void TearDown() override
    {
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        PlatformTest::TearDown();
    }

    std::unique_ptr<PendingTxService> makeTracker()
    {
        // The intervals are set before any item is added, so the first timer to be armed already
        // uses them.
        auto tracker = std::make_unique<PendingTxService>(resolvers.evm(), resolvers.solana());
        tracker->evmPollInterval = kEvmPeriod;
        tracker->solanaPollInterval = kSolanaPeriod;
        return tracker;
    }

    // Age is counted back from the fixture's clock, so an item of 60000 ms was submitted one
    // minute ago by that clock.
    PendingTransactionModel item(const QString& hash, qint64 ageMs, ChainType chainType = ChainType::evm,
                                 std::optional<qint64> chainId = 1)
    {
        PendingTransactionModel model;
        model.id = hash;
        model.txHash = hash;
        model.chainType = chainType;
        // Solana items carry no chain id, whatever the caller passes.
        model.chainId = chainType == ChainType::evm ? chainId : std::nullopt;
        model.fromTokenSymbol = QStringLiteral("ETH");
        model.amount = 0.5;
        model.submittedAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs() - ageMs);
        return model;
    }

    // Parses the stored text directly instead of asking a tracker, so it shows what was really
    // written. A missing key gives an empty list.
    QList<PendingTransactionModel> stored() const
    {
        QList<PendingTransactionModel> list;
        const QJsonArray array =
            QJsonDocument::fromJson(prefs->getString(PendingTxService::kStorageKey).value_or(QString()).toUtf8()).array();
        for (const QJsonValue& value : array) list.append(PendingTransactionModel::fromJson(value.toObject()));
        return list;
    }

    static QStringList hashes(const QList<PendingTransactionModel>& items)
    {
        QStringList list;
        for (const auto& entry : items) list.append(entry.txHash);
        return list;
    }

    // Part of the fixture, and so still alive when the tracker inside a test body is destroyed.
    ScriptedResolvers resolvers;
};

TEST_F(PendingTxServiceTest, AddReplacesByHashInAnyLetterCaseWithinTheSameChainOnly)
{
    auto tracker = makeTracker();
    await(tracker->add(item(QStringLiteral("0xAbCd"), 60'000)));
    PendingTransactionModel sameLower = item(QStringLiteral("0xabcd"), 1'000);
    sameLower.amount = 2.0;
    await(tracker->add(sameLower));
    // The second add replaced the first although the letter case differs, and the entry took over
    // the new spelling and amount.
    ASSERT_EQ(tracker->items().size(), 1);
    EXPECT_EQ(tracker->items().first().txHash, QStringLiteral("0xabcd"));
    EXPECT_EQ(tracker->items().first().amount, 2.0);

    // The same hash on another chain id, or with no chain id, is another transaction.
    await(tracker->add(item(QStringLiteral("0xABCD"), 2'000, ChainType::evm, 137)));
    await(tracker->add(item(QStringLiteral("0xABCD"), 3'000, ChainType::evm, std::nullopt)));
    // The same letters now stand for three transactions: on chain 1, on chain 137 and without a
    // chain id.
    EXPECT_EQ(tracker->items().size(), 3);

    // Newest first, in memory and in storage.
    await(tracker->add(item(QStringLiteral("0xnewest"), 0)));
    // Ordered by submission time, with ages of 0, 1, 2 and 3 seconds. The two entries with equal
    // hashes are the one on chain 137 and then the one without a chain id.
    const QStringList expected{QStringLiteral("0xnewest"), QStringLiteral("0xabcd"), QStringLiteral("0xABCD"),
                               QStringLiteral("0xABCD")};
    EXPECT_EQ(hashes(tracker->items()), expected);
    EXPECT_EQ(hashes(stored()), expected);
}

TEST_F(PendingTxServiceTest, AnItemOlderThanThirtyMinutesIsDroppedWithoutAskingAndKeepsItsOwnErrorText)
{
    auto tracker = makeTracker();
    PendingTransactionModel withError = item(QStringLiteral("0xerr"), 31 * 60'000);
    withError.errorMessage = QStringLiteral("replacement underpriced");
    // Two items are 31 minutes old, just past the limit of 30, and one of them already has an
    // error text.
    await(tracker->replaceAll({item(QStringLiteral("0xold"), 31 * 60'000), withError, item(QStringLiteral("0xyoung"), 60'000)}));

    QList<PendingTransactionModel> announced;
    QObject::connect(tracker.get(), &PendingTxService::updated,
                     [&](const PendingTransactionModel& update) { announced.append(update); });
    ASSERT_TRUE(spinUntil([&] { return announced.size() == 2; }));

    ASSERT_FALSE(resolvers.evmAsked.isEmpty());
    // The counts are equal only if every call was for 0xyoung, which means the old items never
    // reached the resolver.
    EXPECT_EQ(resolvers.evmAsked.count(QStringLiteral("0xyoung")), resolvers.evmAsked.size());
    for (const auto& update : announced) EXPECT_EQ(update.status, PendingTxStatus::dropped);
    const auto byHash = [&](const QString& hash) {
        for (const auto& entry : tracker->items()) {
            if (entry.txHash == hash) return entry;
        }
        return PendingTransactionModel{};
    };
    // Waits again because the announcement does not promise that the list has already been
    // updated.
    ASSERT_TRUE(spinUntil([&] { return byHash(QStringLiteral("0xold")).status == PendingTxStatus::dropped; }));
    EXPECT_EQ(byHash(QStringLiteral("0xold")).errorMessage, QStringLiteral("Transaction was not confirmed within 30 minutes."));
    // The standard text is only filled in where there was none; an earlier error says more and is
    // kept.
    EXPECT_EQ(byHash(QStringLiteral("0xerr")).errorMessage, QStringLiteral("replacement underpriced"));
    EXPECT_EQ(byHash(QStringLiteral("0xyoung")).status, PendingTxStatus::pending);
    EXPECT_EQ(stored(), tracker->items());
}

TEST_F(PendingTxServiceTest, AResolverAnswerReplacesStatusAndDetailsAndIsAnnouncedOnce)
{
    auto tracker = makeTracker();
    // In order: the status, no error text, the block number and the number of confirmations.
    resolvers.answers.insert(QStringLiteral("0xdone"),
                             PendingTxPollResult{PendingTxStatus::confirmed, std::nullopt, 19'000'000, 3});
    await(tracker->add(item(QStringLiteral("0xdone"), 5'000)));
    QList<PendingTransactionModel> announced;
    QObject::connect(tracker.get(), &PendingTxService::updated,
                     [&](const PendingTransactionModel& update) { announced.append(update); });
    ASSERT_TRUE(spinUntil([&] { return tracker->items().first().status == PendingTxStatus::confirmed; }));
    EXPECT_EQ(tracker->items().first().blockNumber, 19'000'000);
    EXPECT_EQ(tracker->items().first().confirmations, 3);
    // Final items are no longer polled, and no timer is left for them.
    spinFor(kEvmPeriod * 4);
    // Four periods of 40 ms leave 160 ms in which a second poll or a repeated announcement would
    // have shown up.
    EXPECT_EQ(announced.size(), 1);
    EXPECT_EQ(resolvers.evmAsked.size(), 1);
    EXPECT_FALSE(tracker->isEvmPollArmed());
}

TEST_F(PendingTxServiceTest, TimersFollowTheChainTypesThatArePending)
{
    auto tracker = makeTracker();
    EXPECT_FALSE(tracker->isEvmPollArmed());
    EXPECT_FALSE(tracker->isSolanaPollArmed());

    PendingTransactionModel confirmed = item(QStringLiteral("0xfinal"), 1'000);
    confirmed.status = PendingTxStatus::confirmed;
    await(tracker->replaceAll({confirmed}));
    // A final item in the list is not enough to arm a timer; it takes a pending one.
    EXPECT_FALSE(tracker->isEvmPollArmed());
    EXPECT_FALSE(tracker->isSolanaPollArmed());

    await(tracker->add(item(QStringLiteral("5sig"), 1'000, ChainType::solana)));
    EXPECT_FALSE(tracker->isEvmPollArmed());
    EXPECT_TRUE(tracker->isSolanaPollArmed());
    // Nothing polls at once: the first poll comes one period after arming.
    EXPECT_TRUE(resolvers.solanaAsked.isEmpty());
    // The resolver keeps answering pending, so repeated calls show that the poll goes on until an
    // item becomes final.
    ASSERT_TRUE(spinUntil([&] { return resolvers.solanaAsked.size() >= 3; }));
    EXPECT_TRUE(resolvers.evmAsked.isEmpty());

    // With both pending, the slower EVM poll keeps its own period beside the Solana one.
    await(tracker->add(item(QStringLiteral("0xevm"), 1'000)));
    EXPECT_TRUE(tracker->isEvmPollArmed());
    ASSERT_TRUE(spinUntil([&] { return resolvers.evmAsked.size() >= 2; }));
    // Solana was already ahead by at least three calls when the EVM item was added, and its period
    // is half as long.
    EXPECT_GT(resolvers.solanaAsked.size(), resolvers.evmAsked.size());
}

TEST_F(PendingTxServiceTest, BackgroundCancelsBothTimersAndResumeArmsThemAgain)
{
    auto tracker = makeTracker();
    await(tracker->replaceAll({item(QStringLiteral("0xevm"), 1'000), item(QStringLiteral("5sig"), 1'000, ChainType::solana)}));
    ASSERT_TRUE(tracker->isEvmPollArmed());
    ASSERT_TRUE(tracker->isSolanaPollArmed());

    // Inactive, hidden, paused and detached all mean background.
    for (AppLifecycleState state : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::paused,
                                    AppLifecycleState::detached}) {
        // Goes back to the foreground first, so that each state is entered with the timers armed
        // and has to cancel them itself.
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        AppLifecycle::instance().setState(state);
        EXPECT_FALSE(tracker->isForeground());
        EXPECT_FALSE(tracker->isEvmPollArmed());
        EXPECT_FALSE(tracker->isSolanaPollArmed());
    }
    // The loop ends in the background, so these counts should stay as they are until the app
    // resumes.
    const qsizetype evmBefore = resolvers.evmAsked.size();
    const qsizetype solanaBefore = resolvers.solanaAsked.size();
    // An add in the background stores the item but starts no poll.
    await(tracker->add(item(QStringLiteral("0xlater"), 0)));
    EXPECT_FALSE(tracker->isEvmPollArmed());
    // Three EVM periods, or 120 ms, which is also six Solana periods.
    spinFor(kEvmPeriod * 3);
    EXPECT_EQ(resolvers.evmAsked.size(), evmBefore);
    EXPECT_EQ(resolvers.solanaAsked.size(), solanaBefore);

    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    // Checked without spinning in between: resuming arms the timers directly, and the polls follow
    // one period later.
    EXPECT_TRUE(tracker->isEvmPollArmed());
    EXPECT_TRUE(tracker->isSolanaPollArmed());
    ASSERT_TRUE(spinUntil([&] { return resolvers.evmAsked.size() > evmBefore && resolvers.solanaAsked.size() > solanaBefore; }));
}

// A poll works on the items it started with and may wait a long time for an answer. Its result has
// to be merged into the list as it is by then; writing back the starting list would erase
// 0xsecond.
TEST_F(PendingTxServiceTest, AnItemAddedWhileAResolverWaitsSurvivesThePollsWriteBack)
{
    auto tracker = makeTracker();
    resolvers.answers.insert(QStringLiteral("0xfirst"), PendingTxPollResult{PendingTxStatus::failed, QStringLiteral("reverted"), 5, 1});
    await(tracker->add(item(QStringLiteral("0xfirst"), 10'000)));
    resolvers.hold = true;
    // The poll is now inside the resolver, with only 0xfirst in its hands.
    ASSERT_TRUE(spinUntil([&] { return resolvers.waiting == 1; }));

    await(tracker->add(item(QStringLiteral("0xsecond"), 0)));
    resolvers.hold = false;
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& entry : tracker->items()) {
            // Looks the item up by hash because 0xsecond, being newer, now stands at the front.
            if (entry.txHash == QLatin1String("0xfirst")) return entry.status == PendingTxStatus::failed;
        }
        return false;
    }));
    const QStringList expected{QStringLiteral("0xsecond"), QStringLiteral("0xfirst")};
    EXPECT_EQ(hashes(tracker->items()), expected);
    EXPECT_EQ(hashes(stored()), expected);
    // The last entry is 0xfirst, the older one, so the resolver's error text has reached storage
    // as well.
    EXPECT_EQ(stored().last().errorMessage, QStringLiteral("reverted"));
}

// The reverse of the case above: the item being polled is removed during the wait, and its late
// answer must not put it back.
TEST_F(PendingTxServiceTest, AnItemReplacedAwayDuringAPollIsNotBroughtBack)
{
    auto tracker = makeTracker();
    resolvers.answers.insert(QStringLiteral("0xgone"), PendingTxPollResult{PendingTxStatus::confirmed, {}, 9, 1});
    await(tracker->add(item(QStringLiteral("0xgone"), 10'000)));
    resolvers.hold = true;
    ASSERT_TRUE(spinUntil([&] { return resolvers.waiting == 1; }));
    QList<PendingTransactionModel> announced;
    QObject::connect(tracker.get(), &PendingTxService::updated,
                     [&](const PendingTransactionModel& update) { announced.append(update); });
    await(tracker->replaceAll({item(QStringLiteral("0xother"), 0)}));
    resolvers.hold = false;
    // The answer is still announced though the item has left the list. This serves as the sign
    // that the poll has come through its wait.
    ASSERT_TRUE(spinUntil([&] { return !announced.isEmpty(); }));
    // Gives a write-back after the announcement time to happen before the list is checked.
    spinFor(5ms);
    EXPECT_EQ(hashes(tracker->items()), QStringList{QStringLiteral("0xother")});
    EXPECT_EQ(hashes(stored()), QStringList{QStringLiteral("0xother")});
}

TEST_F(PendingTxServiceTest, InitLoadsOnceAndAnEarlyAddIsNotOverwritten)
{
    PendingTransactionModel storedItem = item(QStringLiteral("0xstored"), 5'000);
    // Written before the tracker exists, as if left over from an earlier run.
    prefs->setString(PendingTxService::kStorageKey,
                     QString::fromUtf8(QJsonDocument(QJsonArray{storedItem.toJson()}).toJson()));
    auto tracker = makeTracker();
    // Creating a tracker loads nothing; that is left to init or to the first add.
    EXPECT_TRUE(tracker->items().isEmpty());
    int changes = 0;
    QObject::connect(tracker.get(), &PendingTxService::changed, [&] { ++changes; });

    // An add before init waits for the load, then adds.
    await(tracker->add(item(QStringLiteral("0xearly"), 0)));
    // Had the add not waited for the load, one of the two items would be missing, either
    // overwritten by the load or never read.
    EXPECT_EQ(hashes(tracker->items()), (QStringList{QStringLiteral("0xearly"), QStringLiteral("0xstored")}));

    // Storage is emptied behind the tracker's back, so a second load would show up as a shorter
    // list.
    prefs->setString(PendingTxService::kStorageKey, QStringLiteral("[]"));
    await(tracker->init());
    await(tracker->init());
    EXPECT_EQ(tracker->items().size(), 2);
    EXPECT_EQ(changes, 2);  // the load and the add
}

// Bad text must neither stop init nor take good items with it. Text that is unusable as a whole
// gives an empty list, while inside an array only the bad elements are skipped.
TEST_F(PendingTxServiceTest, StoredItemsThatCannotBeReadAreSkippedAndTheOthersKept)
{
    struct Case {
        const char* name;
        QString stored;
        QStringList expected;
    };
    const QString good = item(QStringLiteral("0xgood"), 1'000).toString();
    // Placed before the newer item in the stored array, yet expected after it, so loading has to
    // sort as well.
    const QString older = item(QStringLiteral("0xolder"), 9'000).toString();
    const std::vector<Case> cases{
        {"not JSON", QStringLiteral("[{\"txHash\": "), {}},
        {"not an array", QStringLiteral("{\"txHash\": \"0x1\"}"), {}},
        {"empty", QString(), {}},
        {"non-objects and an out-of-range date among good items",
         QStringLiteral("[%1, 7, \"text\", {\"txHash\": \"0xbad\", \"submittedAt\": 1e300}, %2]").arg(older, good),
         {QStringLiteral("0xgood"), QStringLiteral("0xolder")}},
    };
    for (const Case& c : cases) {
        prefs->setString(PendingTxService::kStorageKey, c.stored);
        auto tracker = makeTracker();
        await(tracker->init());
        EXPECT_EQ(hashes(tracker->items()), c.expected) << c.name;
    }
}

TEST_F(PendingTxServiceTest, AStoreFailureFailsTheAddAfterTheListChanged)
{
    auto tracker = makeTracker();
    await(tracker->init());
    prefs->failingKeys.insert(PendingTxService::kStorageKey);
    // The list changes first and storage second, so a caller that sees this error must not assume
    // that the item was refused.
    EXPECT_THROW(await(tracker->add(item(QStringLiteral("0xunsaved"), 0))), StorageError);
    EXPECT_EQ(hashes(tracker->items()), QStringList{QStringLiteral("0xunsaved")});
    EXPECT_FALSE(prefs->contains(PendingTxService::kStorageKey));

    // The next successful store writes the whole list.
    prefs->failingKeys.clear();
    await(tracker->add(item(QStringLiteral("0xsaved"), 0)));
    // Both items are there: a store writes the full list, which makes up for the one that failed.
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(PendingTxServiceTest, DisposeStopsPollingAndAnnouncements)
{
    auto tracker = makeTracker();
    await(tracker->add(item(QStringLiteral("0xevm"), 1'000)));
    resolvers.hold = true;
    ASSERT_TRUE(spinUntil([&] { return resolvers.waiting == 1; }));
    // Set while the call is held, so that on release it returns a final status, which would be
    // announced if the tracker were still active.
    resolvers.answers.insert(QStringLiteral("0xevm"), PendingTxPollResult{PendingTxStatus::confirmed, {}, 1, 1});
    int announced = 0;
    QObject::connect(tracker.get(), &PendingTxService::updated, [&] { ++announced; });
    tracker->dispose();
    EXPECT_FALSE(tracker->isEvmPollArmed());
    resolvers.hold = false;
    spinFor(kEvmPeriod * 2);
    EXPECT_EQ(announced, 0);
    // The one call is the one that was already waiting when dispose ran.
    EXPECT_EQ(resolvers.evmAsked.size(), 1);

    // A tracker destroyed while its resolver waits leaves nothing behind to resume into.
    auto second = makeTracker();
    await(second->add(item(QStringLiteral("0xdying"), 1'000)));
    resolvers.hold = true;
    // The first tracker's call has finished by now, so this count belongs to the second tracker
    // alone.
    ASSERT_TRUE(spinUntil([&] { return resolvers.waiting == 1; }));
    // Destroys the tracker while its poll is suspended inside the resolver.
    second.reset();
    resolvers.hold = false;
    // Lets the held call wake up and finish. There is nothing to compare afterwards: the test is
    // that resuming does not touch the destroyed tracker.
    spinFor(10ms);
}

} // namespace
