/*
 * Exercises the stored list of local transactions through TransactionService, with the fixture's
 * preferences standing in for storage. A list is written as one JSON array under one key and read
 * back from there, so tests either go through the service or place raw text under the key to
 * imitate older or damaged data. Text the service cannot fully read must first be copied under a
 * second key before a write replaces it. Writes and updates take turns in call order, across
 * service instances as well, and a failed one must leave the stored list as it was and let the
 * next one run.
 */
#include "core/transaction_service.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Derives every field from i, so a test can rebuild the same record wherever it needs it. The
// remainders switch optional fields on in different mixes: record(1) is a plain confirmed outgoing
// ETH transfer on chain 1, while record(0) meets every condition and is pending, incoming, on
// chain 137, with token, failure and replacement fields set.
TransactionModel record(int i)
{
    TransactionModel tx;
    // Pads to 64 lower-case hex digits after the prefix, so record(10) ends in 0a.
    tx.hash = QStringLiteral("0x%1").arg(i, 64, 16, QLatin1Char('0'));
    tx.from = QStringLiteral("0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c");
    tx.to = QStringLiteral("0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be");
    // Far above the 64-bit range, so the exact digits survive only if the amount is never squeezed
    // into a native integer or a double.
    tx.valueWei = BigInt("123456789012345678901234567890") + i;
    tx.timestamp = 1'700'000'000 - i;
    tx.isIncoming = i % 2 == 0;
    tx.isPending = i % 7 == 0;
    tx.chainId = i % 3 == 0 ? 137 : 1;
    tx.symbol = i % 3 == 0 ? QStringLiteral("POL") : QStringLiteral("ETH");
    if (i % 5 == 0) tx.failureReason = QStringLiteral("execution reverted");
    if (i % 4 == 0) {
        tx.tokenAddress = QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7");
        tx.tokenDecimals = 6;
        tx.transferType = QStringLiteral("token");
    }
    tx.gasUsed = BigInt(21000 + i);
    tx.gasPriceWei = BigInt("30000000000");
    // For i = 1 this is 21001 * 30000000000 = 630030000000000.
    tx.gasFeeWei = *tx.gasUsed * *tx.gasPriceWei;
    tx.maxFeePerGasWei = BigInt("40000000000");
    tx.maxPriorityFeePerGasWei = BigInt(1'500'000'000);
    tx.nonce = i;
    tx.blockNumber = 19'000'000 + i;
    tx.status = tx.isPending ? QStringLiteral("pending") : QStringLiteral("confirmed");
    if (i % 11 == 0) tx.replacedByHash = QStringLiteral("0xreplacement");
    return tx;
}

class LocalTransactionsTest : public PlatformTest {
protected:
    QString storedText() const
    {
        // A missing key reads as empty text here; tests that must tell the two apart ask
        // prefs->contains.
        return prefs->getString(TransactionService::kLocalTransactionsKey).value_or(QString());
    }
    static QStringList hashes(const QList<TransactionModel>& records)
    {
        QStringList list;
        for (const auto& tx : records) list.append(tx.hash);
        return list;
    }

    TransactionService service;
};

TEST_F(LocalTransactionsTest, AThousandRecordsRoundTripInOrder)
{
    QList<TransactionModel> records;
    for (int i = 0; i < 1000; ++i) records.append(record(i));
    await(service.saveLocalTransactions(records));
    EXPECT_EQ(await(service.loadLocalTransactions()), records);
    EXPECT_EQ(QJsonDocument::fromJson(storedText().toUtf8()).array().size(), 1000);
    // No copy may be set aside when there was no unreadable text to replace.
    EXPECT_FALSE(prefs->contains(TransactionService::kUnreadableLocalTransactionsKey));
}

// Covers both forms of nothing: a key that was never written and a key that holds empty text.
TEST_F(LocalTransactionsTest, NothingStoredLoadsEmpty)
{
    EXPECT_TRUE(await(service.loadLocalTransactions()).isEmpty());
    prefs->setString(TransactionService::kLocalTransactionsKey, QString());
    EXPECT_TRUE(await(service.loadLocalTransactions()).isEmpty());
}

TEST_F(LocalTransactionsTest, AnElementThatCannotBeReadIsSkippedAndKeptAsideBeforeTheNextWrite)
{
    // Six elements, three of them unreadable: a number, an object whose hash is not text, and a
    // bare string. The 0xlegacy object carries its value, time and decimals as strings and must
    // still load.
    const QJsonArray stored{record(1).toJson(), 42, QJsonObject{{"hash", 5}}, QStringLiteral("text"),
                            QJsonObject{{"hash", "0xlegacy"}, {"value", "7"}, {"timeStamp", "1600000000"}, {"decimals", "6"}},
                            record(2).toJson()};
    const QString text = QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
    prefs->setString(TransactionService::kLocalTransactionsKey, text);

    const QList<TransactionModel> loaded = await(service.loadLocalTransactions());
    ASSERT_EQ(hashes(loaded), (QStringList{record(1).hash, QStringLiteral("0xlegacy"), record(2).hash}));
    EXPECT_EQ(loaded[1].valueWei, 7);
    EXPECT_EQ(loaded[1].timestamp, 1600000000);
    EXPECT_EQ(loaded[1].tokenDecimals, 6);
    // Loading changes nothing stored.
    EXPECT_EQ(storedText(), text);

    // The first rewrite keeps the text with the unreadable elements aside.
    const auto saved = await(service.updateLocalTransactions([](QList<TransactionModel> list) {
        list.prepend(record(3));
        return list;
    }));
    // Three readable elements plus the prepended record(3).
    EXPECT_EQ(saved.size(), 4);
    EXPECT_EQ(prefs->getString(TransactionService::kUnreadableLocalTransactionsKey), text);
    EXPECT_EQ(hashes(await(service.loadLocalTransactions())), hashes(saved));
}

TEST_F(LocalTransactionsTest, TextThatDoesNotDecodeIsCopiedAsideBeforeItIsReplaced)
{
    // One text cut off in the middle, one that is valid JSON but an object instead of an array,
    // and one that is no JSON.
    for (const char* damaged : {"[{\"hash\": \"0x1\"", "{\"hash\": \"0x1\"}", "not json at all"}) {
        // Starts each round without the copy of the round before, so a copy found below was made
        // in this round.
        prefs->remove(TransactionService::kUnreadableLocalTransactionsKey);
        prefs->setString(TransactionService::kLocalTransactionsKey, QString::fromUtf8(damaged));
        EXPECT_TRUE(await(service.loadLocalTransactions()).isEmpty()) << damaged;
        EXPECT_EQ(storedText(), QString::fromUtf8(damaged));

        // If the copy cannot be written, the damaged text is not replaced either.
        prefs->failingKeys = {TransactionService::kUnreadableLocalTransactionsKey};
        // The copy has to be written before the list: in the opposite order this failure would
        // come after the damaged text was already lost.
        EXPECT_THROW(await(service.saveLocalTransactions({record(1)})), StorageError) << damaged;
        EXPECT_EQ(storedText(), QString::fromUtf8(damaged));
        prefs->failingKeys.clear();

        await(service.saveLocalTransactions({record(1)}));
        EXPECT_EQ(prefs->getString(TransactionService::kUnreadableLocalTransactionsKey), QString::fromUtf8(damaged));
        EXPECT_EQ(hashes(await(service.loadLocalTransactions())), QStringList{record(1).hash});

        // A readable list is replaced without a copy: the aside copy stays as it was.
        await(service.saveLocalTransactions({record(2)}));
        EXPECT_EQ(prefs->getString(TransactionService::kUnreadableLocalTransactionsKey), QString::fromUtf8(damaged));
    }
}

TEST_F(LocalTransactionsTest, UpdatesStartedTogetherAllLandInCallOrder)
{
    await(service.saveLocalTransactions({record(0)}));
    // A second instance, so that the turns must hold between services that share the same storage,
    // not just within one.
    TransactionService other;
    int done = 0;
    // Awaits the task and then counts it, which lets three updates be in flight together while the
    // test spins the event loop.
    auto run = [](QCoro::Task<QList<TransactionModel>> task, int* counter) -> QCoro::Task<void> {
        co_await std::move(task);
        ++*counter;
    };
    auto appending = [](int i) {
        // Captures i by value because the service may run the change after appending has returned.
        return [i](QList<TransactionModel> list) {
            list.append(record(i));
            return list;
        };
    };
    auto first = run(service.updateLocalTransactions(appending(1)), &done);
    auto second = run(other.updateLocalTransactions(appending(2)), &done);
    // A whole-list save started in between waits its turn too, and later updates see it.
    bool saved = false;
    // Takes the task and the flag as parameters because a coroutine keeps its parameters in its
    // own frame. Captures would live in this temporary lambda, which is gone when the statement
    // ends.
    auto save = [](QCoro::Task<void> task, bool* flag) -> QCoro::Task<void> {
        co_await std::move(task);
        *flag = true;
    }(service.saveLocalTransactions({record(0), record(1), record(2), record(9)}), &saved);
    auto third = run(service.updateLocalTransactions(appending(3)), &done);
    ASSERT_TRUE(spinUntil([&] { return done == 3 && saved; }));

    // The first two updates give 0, 1, 2, the save replaces that with 0, 1, 2, 9, and the third
    // update appends 3. A save that ran last would lose 3, and one that ran first would leave 1
    // and 2 in the list twice.
    EXPECT_EQ(hashes(await(service.loadLocalTransactions())),
              (QStringList{record(0).hash, record(1).hash, record(2).hash, record(9).hash, record(3).hash}));
}

TEST_F(LocalTransactionsTest, AChangeThatThrowsSavesNothingAndReleasesTheWriter)
{
    await(service.saveLocalTransactions({record(0)}));
    const int writes = prefs->writeCount;
    EXPECT_THROW(await(service.updateLocalTransactions([](QList<TransactionModel>) -> QList<TransactionModel> {
                     throw StateError(QStringLiteral("Wallet is locked"));
                 })),
                 StateError);
    // The exception comes from the change itself, so the service must not have reached the write.
    EXPECT_EQ(prefs->writeCount, writes);

    prefs->failWrites = true;
    EXPECT_THROW(await(service.saveLocalTransactions({record(5)})), StorageError);
    prefs->failWrites = false;
    // This update finishes only if both failures before it gave up their turn. It also starts from
    // record(0), since record(5) never reached storage.
    const auto saved = await(service.updateLocalTransactions([](QList<TransactionModel> list) {
        list.append(record(1));
        return list;
    }));
    EXPECT_EQ(hashes(saved), (QStringList{record(0).hash, record(1).hash}));
}

} // namespace
