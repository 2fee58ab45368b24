// The contacts and custom-token backup: its bytes checked against OpenSSL's own EVP calls, the
// restore rules, hostile pasted text that must change no store, and the trusted-mark question.
#include "core/sync/wallet_backup_service.h"

#include "support/coro.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kBook = QStringLiteral("wallet.contacts.v1");
const QString kTracked = QStringLiteral("wallet.tracked_tokens_by_chain");
const QString kPassword = QStringLiteral("correct horse ");  // the trailing space is part of it

SecretBytes secret(const QString& text) { return SecretBytes(QByteArrayView(text.toUtf8())); }

QByteArray evpKey(const QByteArray& password, const QByteArray& salt)
{
    QByteArray key(32, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                                     100000, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(key.data()));
    EXPECT_EQ(ok, 1);
    return key;
}

/// A backup text made by OpenSSL alone, as another install would write it.
QString evpBackup(const QByteArray& payload, const QString& password = kPassword)
{
    QByteArray salt(32, '\0');
    QByteArray iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 32);
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
    const QByteArray key = evpKey(password.toUtf8(), salt);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    QByteArray out(payload.size() + 16, '\0');
    int n = 0;
    int tail = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(payload.constData()), static_cast<int>(payload.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + tail);
    return QString::fromLatin1((salt + iv + out).toBase64());
}

/// The payload of a backup text, opened by OpenSSL alone; empty when the padding is refused.
QByteArray evpOpen(const QString& text, const QString& password = kPassword)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    const QByteArray key = evpKey(password.toUtf8(), bytes.left(32));
    const QByteArray iv = bytes.mid(32, 16);
    const QByteArray body = bytes.mid(48);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    QByteArray out(body.size() + 16, '\0');
    int n = 0;
    int tail = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(body.constData()), static_cast<int>(body.size()));
    const int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) return {};
    out.truncate(n + tail);
    return out;
}

QByteArray payload(const QJsonValue& contacts, const QJsonValue& tokens = QJsonArray{})
{
    QJsonObject root{{"version", "2"}, {"exportedAt", "2026-01-02T03:04:05.678"}};
    if (!contacts.isUndefined()) root.insert("contacts", contacts);
    if (!tokens.isUndefined()) root.insert("customTokens", tokens);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QJsonObject contact(qint64 chainId, const QString& address, const QString& label, bool trusted = false)
{
    return QJsonObject{{"chainId", chainId}, {"address", address}, {"label", label}, {"isFavorite", false},
                       {"isTrusted", trusted}, {"createdAt", "2025-05-01T10:00:00.000Z"},
                       {"updatedAt", "2025-05-02T10:00:00.000Z"}};
}

QJsonObject token(const QJsonValue& chainId, const QString& address, const QJsonValue& decimals = 18,
                  const QString& family = QStringLiteral("evm"), const QString& symbol = QStringLiteral("TOK"))
{
    return QJsonObject{{"chainId", chainId}, {"chainFamily", family}, {"address", address}, {"symbol", symbol},
                       {"name", "Token"}, {"decimals", decimals}, {"iconUrl", "https://icons.example/t.png"}};
}

class WalletBackupServiceTest : public PlatformTest {
protected:
    WalletBackupService service;
    ContactsRepositoryImpl contacts;
    WalletPreferencesRepository preferences;
    TokenMetadataCacheService cache;

    BackupImportResult import(const QString& text, const QString& password = kPassword,
                              WalletBackupService::TrustQuestion ask = {})
    {
        return await(service.importBackup(text, secret(password), std::move(ask)));
    }
    QMap<QString, QString> snapshot() const
    {
        QMap<QString, QString> values;
        for (const QString& key : prefs->keys()) values.insert(key, prefs->getString(key).value_or(QStringLiteral("?")));
        return values;
    }
    QStringList tracked(qint64 chainId) { return await(preferences.loadTrackedTokenAddresses()).value(chainId); }
};

TEST_F(WalletBackupServiceTest, AnExportOpensWithOpenSslToTheExactPayloadAndAnOpenSslBackupRestores)
{
    WalletContactModel alice;
    alice.chainId = 137;
    alice.address = QStringLiteral("0xAbC");
    alice.label = QStringLiteral("Alice \"A\"\n");
    alice.isFavorite = true;
    alice.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    alice.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC);
    BackupCustomTokenEntry usdc{.chainId = 1, .chainFamily = QStringLiteral("evm"), .address = QStringLiteral("0xToKeN"),
                                .symbol = QStringLiteral("USDC"), .name = QStringLiteral("USD Coin"), .decimals = 6};

    clock->advanceUs(456);  // microseconds show as three more digits
    const QString stamp = WalletBackupService::exportTimestamp();
    EXPECT_EQ(stamp.size(), 26) << stamp.toStdString();
    const QString text = await(service.exportBackup({alice}, {usdc}, secret(kPassword)));
    const QByteArray expected =
        "{\"version\":\"2\",\"exportedAt\":\"" + stamp.toUtf8() +
        "\",\"contacts\":[{\"chainId\":137,\"address\":\"0xAbC\",\"label\":\"Alice \\\"A\\\"\\n\",\"isFavorite\":true,"
        "\"isTrusted\":false,\"createdAt\":\"2023-11-14T22:13:20.123Z\",\"updatedAt\":\"2023-11-14T22:15:00.000Z\"}],"
        "\"customTokens\":[{\"chainId\":1,\"chainFamily\":\"evm\",\"address\":\"0xToKeN\",\"symbol\":\"USDC\","
        "\"name\":\"USD Coin\",\"decimals\":6,\"iconUrl\":null}]}";
    EXPECT_EQ(evpOpen(text), expected);
    EXPECT_TRUE(evpOpen(text, kPassword.trimmed()).isEmpty() || evpOpen(text, kPassword.trimmed()) != expected)
        << "the password is taken as typed, not trimmed";

    // Nothing to back up: version "1" and two empty lists, still a whole envelope.
    const QString empty = await(service.exportBackup({}, {}, secret(kPassword)));
    EXPECT_TRUE(evpOpen(empty).startsWith("{\"version\":\"1\",\"exportedAt\":\""));
    EXPECT_TRUE(evpOpen(empty).endsWith("\",\"contacts\":[],\"customTokens\":[]}"));
    EXPECT_GT(QByteArray::fromBase64(empty.toLatin1()).size(), 64);

    // And the other way: OpenSSL writes, the service restores (with spaces and a line break).
    const QString made = evpBackup(payload(QJsonArray{contact(1, "0xAAA", "Bob")},
                                           QJsonArray{token(1, "0xBBB", 8), token(1, "0xCCC", QJsonValue::Null)}));
    const BackupImportResult result = import(QStringLiteral("  ") + made + QStringLiteral("\n"));
    EXPECT_EQ(result, (BackupImportResult{true, 3, 1, 2, {}}));
    EXPECT_EQ(await(contacts.loadContacts()).value(0).label, QStringLiteral("Bob"));
    EXPECT_EQ(tracked(1), (QStringList{"0xBBB", "0xCCC"}));
    EXPECT_EQ(await(cache.loadEntry("0xBBB", 1))->decimals, 8);
    EXPECT_FALSE(await(cache.loadEntry("0xCCC", 1))) << "no metadata, nothing cached";

    // A round trip through the service itself.
    await(preferences.saveTrackedTokenAddresses({{1, {"0xToKeN", "0xtoken", " "}}, {101, {"MiNt", "mint"}}}));
    await(cache.saveEntry("0xToKeN", 1, 6, std::nullopt, "USD Coin", "USDC"));
    const QList<BackupCustomTokenEntry> entries = await(service.loadCustomTokenEntriesForBackup());
    ASSERT_EQ(entries.size(), 3) << "case duplicates fold on EVM, never on Solana";
    EXPECT_EQ(entries[0], usdc);
    EXPECT_EQ(entries[1].chainFamily, QStringLiteral("solana"));
    EXPECT_EQ(entries[2].address, QStringLiteral("mint"));
    EXPECT_FALSE(entries[2].decimals);
}

TEST_F(WalletBackupServiceTest, RestoreRulesOfContactsAndTokens)
{
    await(preferences.saveTrackedTokenAddresses({{1, {"0xAaaa", "0xBBBB"}}}));
    const QJsonArray book{
        contact(1, "0xDup", "First"), contact(1, "0xOther", "Other"), contact(1, "0xDUP", "Second"),
        QJsonObject{{"chainId", 1}, {"address", "0xNoLabel"}},  // #4
        QJsonValue(7),                                           // #5
    };
    const QJsonArray tokens{
        token(1, "0xaaaa", 36),  // EVM case duplicate of a tracked one: spelled as in the backup, in place
        token(101, "MintA", 37, "solana"),
        token(101, "minta", -1, "solana"),  // Solana: case matters
        token(784, "0x2::sui::SUI", 9, ""),  // empty family on 784 is Sui
        token(QJsonValue::Null, "0xLegacy"),
        QJsonObject{{"chainId", 1}, {"address", "  "}},  // #6
        QJsonObject{{"chainId", "1"}, {"address", "0xText"}},  // #7
    };
    const BackupImportResult result = import(evpBackup(payload(book, tokens)));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.contactsImported, 2);
    EXPECT_EQ(result.customTokensImported, 4);
    EXPECT_EQ(result.importedCount, 6);
    EXPECT_EQ(result.warnings,
              (QStringList{"Skipped invalid contact entry #4.", "Skipped malformed contact entry #5.",
                           "Skipped custom token entry #6 with empty address.", "Skipped malformed custom token entry #7.",
                           "Skipped legacy custom token \"0xLegacy\" because the backup does not include a chain identifier."}));
    const QList<WalletContactModel> stored = await(contacts.loadContacts());
    ASSERT_EQ(stored.size(), 2);
    const QStringList labels{stored[0].label, stored[1].label};
    EXPECT_TRUE(labels.contains("Second")) << "the later duplicate wins";
    EXPECT_EQ(tracked(1), (QStringList{"0xaaaa", "0xBBBB"}));
    EXPECT_EQ(tracked(101), (QStringList{"MintA", "minta"}));
    EXPECT_EQ(tracked(784), QStringList{"0x2::sui::SUI"});
    EXPECT_EQ(await(cache.loadEntry("0xaaaa", 1))->decimals, 36);
    EXPECT_FALSE(await(cache.loadEntry("MintA", 101))) << "37 decimals are not metadata";

    // Only contacts; an array payload; a wrong password.
    EXPECT_EQ(import(evpBackup(QJsonDocument(QJsonObject{{"contacts", QJsonArray{contact(5, "0x5", "Five")}}}).toJson()))
                  .contactsImported,
              1);
    const QMap<QString, QString> before = snapshot();
    EXPECT_EQ(import(evpBackup("[1,2]")), (BackupImportResult{false, 0, 0, 0, {"Invalid backup format."}}));
    EXPECT_EQ(import(evpBackup("{\"contacts\":[] trailing")).warnings, QStringList{"Invalid backup format."});
    EXPECT_EQ(import(evpBackup("{\"a\":\"\xff\"}")).warnings, QStringList{"Invalid backup format."}) << "not UTF-8";
    EXPECT_EQ(import(evpBackup(payload(book)), QStringLiteral("wrong password")).warnings,
              QStringList{WalletBackupService::kDecryptionFailedMessage});
    EXPECT_EQ(snapshot(), before);
}

TEST_F(WalletBackupServiceTest, HostileTextChangesNoStore)
{
    await(contacts.upsertContact("0xKeep", 1, "Kept"));
    const QMap<QString, QString> before = snapshot();
    const QString good = evpBackup(payload(QJsonArray{contact(1, "0x1", "One")}));
    const QByteArray envelope = QByteArray::fromBase64(good.toLatin1());
    QByteArray badPadding = envelope;
    // The block before the last one XORs into the last plaintext byte: the padding value
    // (1..16) turns into one above 16 every time.
    const qsizetype flip = badPadding.size() - 17;
    badPadding[flip] = static_cast<char>(badPadding.at(flip) ^ 0x5a);

    QJsonArray manyContacts;
    for (int i = 0; i <= WalletBackupService::kMaxEntries; ++i) manyContacts.append(contact(1, QString::number(i), "x"));
    QJsonArray manyTokens;
    for (int i = 0; i <= WalletBackupService::kMaxEntries; ++i) manyTokens.append(QJsonValue(0));

    struct Row {
        const char* what;
        QString text;
        bool integrity;
        QString warning;
    };
    const QString decryption = WalletBackupService::kDecryptionFailedMessage;
    const QString file = WalletBackupService::kInvalidBackupFileMessage;
    const QList<Row> rows{
        {"over 4 MiB", QString(WalletBackupService::kMaxBackupTextLength + 4, u'A'), false, file},
        {"63 bytes", QString::fromLatin1(envelope.left(63).toBase64()), false, decryption},
        {"a line break inside", good.left(40) + u'\n' + good.mid(40), false, decryption},
        {"the URL alphabet", QStringLiteral("-_") + good.mid(2), false, decryption},
        {"padding missing", good.left(good.size() - 4) + good.mid(good.size() - 4).remove(u'='), false, decryption},
        {"bad padding", QString::fromLatin1(badPadding.toBase64()), true, decryption},
        {"over 10,000 contacts", evpBackup(payload(manyContacts)), true, "Invalid backup format."},
        {"over 10,000 tokens", evpBackup(payload(QJsonArray{}, manyTokens)), true, "Invalid backup format."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (QString(row.what) != "padding missing" || good.endsWith(u'=')) {
            EXPECT_EQ(WalletBackupService::verifyBackupIntegrity(row.text), row.integrity);
            const BackupImportResult result = import(row.text);
            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.warnings, QStringList{row.warning});
        }
        EXPECT_EQ(snapshot(), before);
    }

    // Entries out of range are malformed one by one; a foreign icon scheme is dropped.
    const QString tooLong(257, u'x');
    const QJsonArray book{QJsonObject{{"chainId", 1e300}, {"address", "0xBig"}, {"label", "Big"}},
                          contact(1, tooLong, "Long"), contact(1, "0xOk", tooLong)};
    QJsonObject icon = token(1, "0xIcon", 6);
    icon.insert("iconUrl", "javascript:alert(1)");
    QJsonObject file2 = token(1, "0xFile", 6);
    file2.insert("iconUrl", "file:///etc/passwd");
    const QJsonArray tokens{token(1e300, "0xHuge"), token(1, "0xDec", 1e300), token(1, tooLong), icon, file2,
                            token(1, "0xSym", 6, "evm", tooLong)};
    const BackupImportResult result = import(evpBackup(payload(book, tokens)));
    EXPECT_EQ(result.warnings,
              (QStringList{"Skipped malformed contact entry #1.", "Skipped malformed contact entry #2.",
                           "Skipped malformed contact entry #3.", "Skipped malformed custom token entry #1.",
                           "Skipped malformed custom token entry #2.", "Skipped malformed custom token entry #3.",
                           "Skipped malformed custom token entry #6."}));
    EXPECT_EQ(result.customTokensImported, 2);
    EXPECT_EQ(tracked(1), (QStringList{"0xIcon", "0xFile"}));
    EXPECT_EQ(await(cache.loadEntry("0xIcon", 1))->iconUrl, std::nullopt);
    EXPECT_EQ(await(cache.loadEntry("0xFile", 1))->iconUrl, std::nullopt);
}

TEST_F(WalletBackupServiceTest, TrustedMarksAreKeptOnlyWhenTheUserSaysSo)
{
    await(contacts.upsertContact("0xStored", 1, "Stored", false, true));
    const QString text = evpBackup(payload(QJsonArray{contact(1, "0xA", "A", true), contact(1, "0xB", "B", true),
                                                      contact(1, "0xStored", "Stored", false)}));
    auto trustOf = [this](const QString& address) {
        for (const WalletContactModel& c : await(contacts.loadContacts()))
            if (c.address == address) return c.isTrusted;
        return false;
    };

    QList<int> asked;
    auto answer = [&asked](bool keep) {
        return [&asked, keep](int count) -> QCoro::Task<bool> {
            asked.append(count);
            co_return keep;
        };
    };
    const BackupImportResult untrusted = import(text, kPassword, answer(false));
    EXPECT_EQ(asked, QList<int>{2});
    EXPECT_EQ(untrusted.warnings, (QStringList{"Imported contact #1 as untrusted.", "Imported contact #2 as untrusted."}));
    EXPECT_FALSE(trustOf("0xA"));
    EXPECT_FALSE(trustOf("0xB"));
    EXPECT_TRUE(trustOf("0xStored")) << "an import never lowers a mark the user set";

    const BackupImportResult kept = import(text, kPassword, answer(true));
    EXPECT_EQ(asked, (QList<int>{2, 2}));
    EXPECT_TRUE(kept.warnings.isEmpty());
    EXPECT_TRUE(trustOf("0xA"));
    EXPECT_TRUE(trustOf("0xB"));

    // Without anyone to ask, marks are dropped.
    await(contacts.setTrusted("0xA", 1, false));
    EXPECT_EQ(import(text).warnings.size(), 2);
    EXPECT_FALSE(trustOf("0xA"));
}

TEST_F(WalletBackupServiceTest, StoreFailuresFollowTheirRules)
{
    const QString text = evpBackup(payload(QJsonArray{contact(1, "0xA", "A")}, QJsonArray{token(1, "0xT", 6)}));
    prefs->failingKeys = {kBook};
    const BackupImportResult result = import(text);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.contactsImported, 0);
    EXPECT_EQ(result.customTokensImported, 1);
    EXPECT_EQ(result.warnings, QStringList{"Failed to persist imported contacts."});

    prefs->failingKeys = {kTracked};
    EXPECT_THROW(import(text), std::exception);
    EXPECT_TRUE(await(cache.loadEntry("0xT", 1))) << "metadata stored before the failure stays";
}

TEST_F(WalletBackupServiceTest, TheTrackedMapHasOneWriter)
{
    await(preferences.saveTrackedTokenAddresses({{1, {"0xA"}}}));
    // Two changes started together: the second reads what the first wrote.
    auto first = preferences.updateTrackedTokenAddresses([](QMap<qint64, QStringList>& map) {
        map[1].append("0xB");
        return true;
    });
    auto second = preferences.updateTrackedTokenAddresses([](QMap<qint64, QStringList>& map) {
        map[1].append("0xC");
        return true;
    });
    await(std::move(first));
    EXPECT_EQ(await(std::move(second)).value(1), (QStringList{"0xA", "0xB", "0xC"}));
    EXPECT_EQ(tracked(1), (QStringList{"0xA", "0xB", "0xC"}));

    const QMap<QString, QString> before = snapshot();
    await(preferences.updateTrackedTokenAddresses([](QMap<qint64, QStringList>& map) {
        map[1].clear();
        return false;
    }));
    EXPECT_THROW(await(preferences.updateTrackedTokenAddresses([](QMap<qint64, QStringList>& map) -> bool {
                     map[1].clear();
                     throw std::runtime_error("no");
                 })),
                 std::runtime_error);
    EXPECT_EQ(snapshot(), before) << "a change that declines or throws writes nothing";
}

} // namespace
