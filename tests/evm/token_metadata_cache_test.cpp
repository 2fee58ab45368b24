/*
 * Checks a token metadata cache that keeps one JSON document under a single preferences key, laid
 * out as chain id, then lower-case address, then entry. The tests either save through the service
 * or plant JSON directly, then load entries and inspect the stored document. Age is measured
 * against the fixture's clock, which a test moves by hand, so freshness and expiry can be checked
 * at exact distances. The last test starts many saves at once on two service objects that share
 * the document.
 */
#include "core/token_metadata_cache_service.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr qint64 kDayMs = 86'400'000;

class TokenMetadataCacheTest : public PlatformTest {
protected:
    // Reads past the service to what is really stored. A missing key, broken JSON or a top-level
    // value that is not an object comes back as an empty object.
    QJsonObject stored() const
    {
        return QJsonDocument::fromJson(prefs->getString(TokenMetadataCacheService::kStorageKey).value_or(QString()).toUtf8())
            .object();
    }
    // Plants a document without going through saveEntry, so that a test can set up missing fields
    // and wrong kinds of value.
    void store(const QJsonObject& cache)
    {
        prefs->setString(TokenMetadataCacheService::kStorageKey, QString::fromUtf8(QJsonDocument(cache).toJson()));
    }
    void save(const QString& address, qint64 chainId, const QString& symbol)
    {
        await(cache.saveEntry(address, chainId, 6, QStringLiteral("https://icons.example/t.png"),
                              symbol + QStringLiteral(" Token"), symbol));
    }

    TokenMetadataCacheService cache;
};

TEST_F(TokenMetadataCacheTest, AddressesMatchInAnyLetterCaseAndChainsStayApart)
{
    save(QStringLiteral("0xA0b86991C6218b36c1d19D4a2e9Eb0cE3606eB48"), 1, QStringLiteral("USDC"));
    // The same address on another chain. It must not replace the entry above, which the two
    // different symbols would reveal.
    save(QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"), 8453, QStringLiteral("USDbC"));

    const auto entry = await(cache.loadEntry(QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"), 1));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->address, QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"));
    EXPECT_EQ(entry->symbol, QStringLiteral("USDC"));
    EXPECT_EQ(entry->decimals, 6);
    EXPECT_EQ(entry->iconUrl, QStringLiteral("https://icons.example/t.png"));
    // An exact match is possible because the clock does not move between the save and this check.
    EXPECT_EQ(entry->savedAt, clock->nowMs());
    EXPECT_FALSE(entry->isStale);
    EXPECT_EQ(await(cache.loadEntry(QStringLiteral("0xA0B86991C6218B36C1D19D4A2E9EB0CE3606EB48"), 8453))->symbol,
              QStringLiteral("USDbC"));
    EXPECT_FALSE(await(cache.loadEntry(QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"), 137)));

    // Both save-time keys are written, and the key under the chain is the lower-case address.
    const QJsonObject entryJson = stored().value(QStringLiteral("1")).toObject().value(
        QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48")).toObject();
    // The exact count makes a dropped or an added stored field fail the test.
    EXPECT_EQ(entryJson.keys().size(), 7);
    EXPECT_EQ(entryJson.value(QStringLiteral("savedAt")).toInteger(), clock->nowMs());
    EXPECT_EQ(entryJson.value(QStringLiteral("updatedAt")).toInteger(), clock->nowMs());
}

// The clock moves 1, 1 and 6 days, so by the checks the entries are 8, 7 and 6 days old. An age of
// exactly seven days still counts as fresh, both for isStale and for clearExpired.
TEST_F(TokenMetadataCacheTest, SixDaysIsFreshEightIsStaleAndClearedSevenExactlyIsKept)
{
    save(QStringLiteral("0xeight"), 1, QStringLiteral("OLD"));
    clock->advance(1 * kDayMs);
    save(QStringLiteral("0xseven"), 1, QStringLiteral("EDGE"));
    clock->advance(1 * kDayMs);
    save(QStringLiteral("0xsix"), 1, QStringLiteral("NEW"));
    clock->advance(6 * kDayMs);

    EXPECT_FALSE(await(cache.loadEntry(QStringLiteral("0xsix"), 1))->isStale);
    EXPECT_FALSE(await(cache.loadEntry(QStringLiteral("0xseven"), 1))->isStale);
    // Loading does not remove a stale entry: its data is still returned with the flag set, and it
    // stays until clearExpired runs.
    const auto old = await(cache.loadEntry(QStringLiteral("0xeight"), 1));
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->isStale);
    EXPECT_EQ(old->symbol, QStringLiteral("OLD"));

    await(cache.clearExpired());
    EXPECT_FALSE(await(cache.loadEntry(QStringLiteral("0xeight"), 1)));
    EXPECT_TRUE(await(cache.loadEntry(QStringLiteral("0xseven"), 1)));
    EXPECT_TRUE(await(cache.loadEntry(QStringLiteral("0xsix"), 1)));
}

TEST_F(TokenMetadataCacheTest, SaveTimeFallsBackToUpdatedAtThenTheEpochAndMissingFieldsReadAsDefaults)
{
    const qint64 now = clock->nowMs();
    // Chain 56 mixes a two-day-old entry, an empty one and a number where an object belongs. Chain
    // 10 is no object at all, and the only entry of chain 137 is nine days old.
    store(QJsonObject{
        {QStringLiteral("56"),
         QJsonObject{
             {QStringLiteral("0xupdated"), QJsonObject{{QStringLiteral("address"), QStringLiteral("0xupdated")},
                                                       {QStringLiteral("updatedAt"), now - 2 * kDayMs}}},
             {QStringLiteral("0xneither"), QJsonObject{}},
             {QStringLiteral("0xnotanobject"), 5},
         }},
        {QStringLiteral("10"), QStringLiteral("not a chain object")},
        {QStringLiteral("137"), QJsonObject{{QStringLiteral("0xoldonly"), QJsonObject{{QStringLiteral("updatedAt"), now - 9 * kDayMs}}}}},
    });

    const auto updated = await(cache.loadEntry(QStringLiteral("0xUPDATED"), 56));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->savedAt, now - 2 * kDayMs);
    EXPECT_FALSE(updated->isStale);
    EXPECT_EQ(updated->symbol, QStringLiteral("TKN"));
    EXPECT_EQ(updated->name, QStringLiteral("Unknown Token"));
    EXPECT_EQ(updated->decimals, 18);
    EXPECT_EQ(updated->iconUrl, std::nullopt);

    const auto neither = await(cache.loadEntry(QStringLiteral("0xneither"), 56));
    ASSERT_TRUE(neither);
    EXPECT_EQ(neither->savedAt, 0);
    // The address comes from the entry's own field, so an entry without it gives an empty string
    // and not the address that was asked for.
    EXPECT_EQ(neither->address, QString());
    EXPECT_TRUE(neither->isStale);
    EXPECT_FALSE(await(cache.loadEntry(QStringLiteral("0xnotanobject"), 56)));
    EXPECT_FALSE(await(cache.loadEntry(QStringLiteral("0xanything"), 10)));

    // Clearing also drops what cannot be an entry. The undated entry counts as saved at 0 and
    // expires, the number and chain 10 go, and chain 137 is removed once its only entry has
    // expired.
    await(cache.clearExpired());
    const QJsonObject after = stored();
    EXPECT_EQ(after.keys(), QStringList{QStringLiteral("56")});
    EXPECT_EQ(after.value(QStringLiteral("56")).toObject().keys(), QStringList{QStringLiteral("0xupdated")});
}

TEST_F(TokenMetadataCacheTest, UnreadableCachesCountAsEmptyAndWrongKindsFailTheLoad)
{
    EXPECT_FALSE(await(cache.loadEntry(QStringLiteral("0xany"), 1)));
    await(cache.clearExpired());
    // Clearing with nothing stored still writes a document, the empty object.
    EXPECT_EQ(prefs->getString(TokenMetadataCacheService::kStorageKey), QStringLiteral("{}"));

    // Cut-off JSON, an array and a bare string. Each reads as an empty cache, and the next save
    // replaces it, leaving only the new entry.
    for (const char* text : {"{\"1\": {\"0xa\": ", "[1, 2]", "\"text\""}) {
        prefs->setString(TokenMetadataCacheService::kStorageKey, QString::fromUtf8(text));
        EXPECT_FALSE(await(cache.loadEntry(QStringLiteral("0xa"), 1))) << text;
        save(QStringLiteral("0xB"), 1, QStringLiteral("B"));
        EXPECT_EQ(stored().value(QStringLiteral("1")).toObject().keys(), QStringList{QStringLiteral("0xb")}) << text;
    }

    // A field of the wrong kind raises an error, whereas a missing symbol reads as a default.
    store(QJsonObject{{QStringLiteral("1"), QJsonObject{{QStringLiteral("0xa"), QJsonObject{{QStringLiteral("symbol"), 5}}}}}});
    EXPECT_THROW(await(cache.loadEntry(QStringLiteral("0xa"), 1)), FormatError);

    prefs->failWrites = true;
    EXPECT_THROW(save(QStringLiteral("0xc"), 1, QStringLiteral("C")), StorageError);
    // A failed operation releases the line for the next one.
    prefs->failWrites = false;
    save(QStringLiteral("0xc"), 1, QStringLiteral("C"));
    EXPECT_TRUE(await(cache.loadEntry(QStringLiteral("0xc"), 1)));
}

// Each save changes one shared document, so two overlapping saves could each write back a copy
// that lacks the other's entry. Using two service objects shows that the ordering must hold across
// instances, not just within one.
TEST_F(TokenMetadataCacheTest, FiftySavesStartedTogetherAllSurviveInCallOrder)
{
    TokenMetadataCacheService other;
    int done = 0;
    // The counter is passed as a parameter because parameters live in the coroutine's frame, while
    // captures live in the lambda object.
    auto run = [](QCoro::Task<void> task, int* counter) -> QCoro::Task<void> {
        co_await std::move(task);
        ++*counter;
    };
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 50; ++i) {
        const TokenMetadataCacheService& service = i % 2 == 0 ? cache : other;
        tasks.push_back(run(service.saveEntry(QStringLiteral("0xtoken%1").arg(i), 1 + i % 3, 18, std::nullopt,
                                              QStringLiteral("Token %1").arg(i), QStringLiteral("T%1").arg(i)),
                            &done));
    }
    // Two saves of one address: the later call wins.
    tasks.push_back(run(cache.saveEntry(QStringLiteral("0xtoken0"), 1, 8, std::nullopt, QStringLiteral("Renamed"),
                                        QStringLiteral("R")),
                        &done));
    ASSERT_TRUE(spinUntil([&] { return done == 51; }));

    int entries = 0;
    for (const QJsonValue& chain : stored()) entries += int(chain.toObject().size());
    // 51 saves give 50 entries, because 0xtoken0 is saved twice on chain 1 (1 + 0 % 3).
    EXPECT_EQ(entries, 50);
    for (int i = 1; i < 50; ++i) {
        const auto entry = await(cache.loadEntry(QStringLiteral("0xtoken%1").arg(i), 1 + i % 3));
        ASSERT_TRUE(entry) << i;
        EXPECT_EQ(entry->symbol, QStringLiteral("T%1").arg(i));
    }
    EXPECT_EQ(await(cache.loadEntry(QStringLiteral("0xtoken0"), 1))->symbol, QStringLiteral("R"));
}

} // namespace
