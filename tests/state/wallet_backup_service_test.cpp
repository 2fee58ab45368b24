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

// Storage keys, named here so that StoreFailuresFollowTheirRules can make the write of one of them
// fail.
const QString kBook = QStringLiteral("wallet.contacts.v1");
const QString kTracked = QStringLiteral("wallet.tracked_tokens_by_chain");
const QString kPassword = QStringLiteral("correct horse ");  // the trailing space is part of it

/// A well-formed EVM address ending in `tail` (one case only, so no checksum to match).
QString evm(const char* tail)
{
    const QString digits = QString::fromLatin1(tail);
    // Pads on the left to 40 digits: "aaa" becomes 0x, 37 zeros, then aaa. A tail of more than 40
    // digits would give an address of the wrong length.
    return QStringLiteral("0x") + QString(40 - digits.size(), u'0') + digits;
}

const QString kWrappedSol = QStringLiteral("So11111111111111111111111111111111111111112");
// The same letters in lower case: another valid mint, which Solana keeps apart.
const QString kWrappedSolLower = QStringLiteral("so11111111111111111111111111111111111111112");

SecretBytes secret(const QString& text) { return SecretBytes(QByteArrayView(text.toUtf8())); }

// PBKDF2 with HMAC-SHA256, 100,000 rounds and a 32-byte result for AES-256. These parameters are
// part of the backup format: if the service used others, neither side could open the other's text.
QByteArray evpKey(const QByteArray& password, const QByteArray& salt)
{
    QByteArray key(32, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                                     100000, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(key.data()));
    // A failed EXPECT does not leave the helper, so the cause is reported here and the caller
    // carries on with the returned bytes.
    EXPECT_EQ(ok, 1);
    return key;
}

/// A backup text made by OpenSSL alone, as another install would write it.
QString evpBackup(const QByteArray& payload, const QString& password = kPassword)
{
    QByteArray salt(32, '\0');
    QByteArray iv(16, '\0');
    // A new salt and IV each time, so the same payload and password give a different text on every
    // call; tests compare opened payloads, not texts.
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 32);
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
    const QByteArray key = evpKey(password.toUtf8(), salt);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    // CBC padding adds 1 to 16 bytes, so 16 spare bytes are enough: 20 bytes of payload become 32,
    // and 32 become 48.
    QByteArray out(payload.size() + 16, '\0');
    int n = 0;
    int tail = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(payload.constData()), static_cast<int>(payload.size()));
    // Writes the padded last block straight after the n bytes already produced; n + tail is then
    // the true length of the ciphertext.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + tail);
    // The envelope is salt (32 bytes), IV (16), then ciphertext, all in one Base64 text. evpOpen
    // cuts at the same offsets, 32 and 48.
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
    // OpenSSL asks for room for one block beyond the input when decrypting with padding, although
    // the payload ends up shorter than the body.
    QByteArray out(body.size() + 16, '\0');
    int n = 0;
    int tail = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(body.constData()), static_cast<int>(body.size()));
    const int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    // A wrong key usually ends here, but not each time: random bytes happen to end in valid
    // padding about once in 256 tries, and then garbage is returned.
    if (ok != 1) return {};
    out.truncate(n + tail);
    return out;
}

// Builds the JSON by hand rather than through the service, so a test can put in entries the export
// would not write. An undefined value leaves that member out.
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

// chainId and decimals are raw JSON values so that tests can pass null, a negative number or one
// far out of range.
QJsonObject token(const QJsonValue& chainId, const QString& address, const QJsonValue& decimals = 18,
                  const QString& family = QStringLiteral("evm"), const QString& symbol = QStringLiteral("TOK"))
{
    return QJsonObject{{"chainId", chainId}, {"chainFamily", family}, {"address", address}, {"symbol", symbol},
                       {"name", "Token"}, {"decimals", decimals}, {"iconUrl", "https://icons.example/t.png"}};
}

// The repositories and the cache here are separate objects from the service, so what they load
// shows what the import put into the shared store, not what the service remembers.
class WalletBackupServiceTest : public PlatformTest {
protected:
    WalletBackupService service;
    ContactsRepositoryImpl contacts;
    WalletPreferencesRepository preferences;
    TokenMetadataCacheService cache;

    // Without `ask` there is nobody to confirm trusted marks, so the import drops them and adds a
    // warning for each.
    BackupImportResult import(const QString& text, const QString& password = kPassword,
                              WalletBackupService::TrustQuestion ask = {})
    {
        return await(service.importBackup(text, secret(password), std::move(ask)));
    }
    // Copies the entire store, so comparing two snapshots shows a change under any key and not
    // just the two a backup concerns. A value that does not read as a string appears as "?", which
    // still records that its key exists.
    QMap<QString, QString> snapshot() const
    {
        QMap<QString, QString> values;
        for (const QString& key : prefs->keys()) values.insert(key, prefs->getString(key).value_or(QStringLiteral("?")));
        return values;
    }
    // A chain with no entry gives an empty list, so tests compare lists without first checking
    // that the chain is there.
    QStringList tracked(qint64 chainId) { return await(preferences.loadTrackedTokenAddresses()).value(chainId); }
};

TEST_F(WalletBackupServiceTest, AnExportOpensWithOpenSslToTheExactPayloadAndAnOpenSslBackupRestores)
{
    WalletContactModel alice;
    alice.chainId = 137;
    alice.address = QStringLiteral("0xAbC");
    // The quotes and the line break have to come out escaped in the JSON, as the expected text
    // below spells them.
    alice.label = QStringLiteral("Alice \"A\"\n");
    alice.isFavorite = true;
    // This is 2023-11-14T22:13:20.123Z, and the update time is 100 seconds later less the 123
    // milliseconds: 22:15:00.000Z. Both show that milliseconds are written even when zero.
    alice.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    alice.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC);
    BackupCustomTokenEntry usdc{.chainId = 1, .chainFamily = QStringLiteral("evm"), .address = QStringLiteral("0xToKeN"),
                                .symbol = QStringLiteral("USDC"), .name = QStringLiteral("USD Coin"), .decimals = 6};

    clock->advanceUs(456);  // microseconds show as three more digits
    // The expected payload embeds this text, so the export has to read the same instant from the
    // fixture's clock. The length of 26 is 19 for date and time, a dot and six digits, with no
    // zone letter.
    const QString stamp = WalletBackupService::exportTimestamp();
    EXPECT_EQ(stamp.size(), 26) << stamp.toStdString();
    const QString text = await(service.exportBackup({alice}, {usdc}, secret(kPassword)));
    // Comparing bytes rather than parsed JSON also fixes the order of members, the absence of
    // spaces, the spelling of addresses and a null for the missing icon.
    const QByteArray expected =
        "{\"version\":\"2\",\"exportedAt\":\"" + stamp.toUtf8() +
        "\",\"contacts\":[{\"chainId\":137,\"address\":\"0xAbC\",\"label\":\"Alice \\\"A\\\"\\n\",\"isFavorite\":true,"
        "\"isTrusted\":false,\"createdAt\":\"2023-11-14T22:13:20.123Z\",\"updatedAt\":\"2023-11-14T22:15:00.000Z\"}],"
        "\"customTokens\":[{\"chainId\":1,\"chainFamily\":\"evm\",\"address\":\"0xToKeN\",\"symbol\":\"USDC\","
        "\"name\":\"USD Coin\",\"decimals\":6,\"iconUrl\":null}]}";
    EXPECT_EQ(evpOpen(text), expected);
    // Two conditions, because a wrong key passes the padding check by chance about once in 256
    // runs; the bytes must then still differ from the payload.
    EXPECT_TRUE(evpOpen(text, kPassword.trimmed()).isEmpty() || evpOpen(text, kPassword.trimmed()) != expected)
        << "the password is taken as typed, not trimmed";

    // Nothing to back up: version "1" and two empty lists, still a whole envelope.
    const QString empty = await(service.exportBackup({}, {}, secret(kPassword)));
    EXPECT_TRUE(evpOpen(empty).startsWith("{\"version\":\"1\",\"exportedAt\":\""));
    EXPECT_TRUE(evpOpen(empty).endsWith("\",\"contacts\":[],\"customTokens\":[]}"));
    // Salt, IV and a single cipher block make 64 bytes, the smallest possible envelope. Even an
    // empty backup has more than one block of JSON.
    EXPECT_GT(QByteArray::fromBase64(empty.toLatin1()).size(), 64);

    // And the other way: OpenSSL writes, the service restores (with spaces and a line break).
    const QString made = evpBackup(payload(QJsonArray{contact(1, evm("aaa"), "Bob")},
                                           QJsonArray{token(1, evm("bbb"), 8), token(1, evm("ccc"), QJsonValue::Null)}));
    const BackupImportResult result = import(QStringLiteral("  ") + made + QStringLiteral("\n"));
    // The fields are success, total, contacts, tokens and warnings: one contact and two tokens
    // make three. The null decimals cause no warning.
    EXPECT_EQ(result, (BackupImportResult{true, 3, 1, 2, {}}));
    EXPECT_EQ(await(contacts.loadContacts()).value(0).label, QStringLiteral("Bob"));
    EXPECT_EQ(tracked(1), (QStringList{evm("bbb"), evm("ccc")}));
    EXPECT_EQ(await(cache.loadEntry(evm("bbb"), 1))->decimals, 8);
    EXPECT_FALSE(await(cache.loadEntry(evm("ccc"), 1))) << "no metadata, nothing cached";

    // A round trip through the service itself.
    await(preferences.saveTrackedTokenAddresses({{1, {"0xToKeN", "0xtoken", " "}}, {101, {"MiNt", "mint"}}}));
    // The arguments here run icon, name, symbol, while BackupCustomTokenEntry has the symbol
    // before the name. Loading must give back an entry equal to `usdc` above.
    await(cache.saveEntry("0xToKeN", 1, 6, std::nullopt, "USD Coin", "USDC"));
    const QList<BackupCustomTokenEntry> entries = await(service.loadCustomTokenEntriesForBackup());
    // Five tracked strings give three entries: the two EVM spellings fold into the first, the
    // blank one is dropped, and both Solana spellings stay.
    ASSERT_EQ(entries.size(), 3) << "case duplicates fold on EVM, never on Solana";
    EXPECT_EQ(entries[0], usdc);
    // The tracked map holds only chain ids and addresses, so the family has to be worked out from
    // chain 101.
    EXPECT_EQ(entries[1].chainFamily, QStringLiteral("solana"));
    EXPECT_EQ(entries[2].address, QStringLiteral("mint"));
    // Nothing was cached for this mint, so it goes into the backup with its decimals unset instead
    // of being left out.
    EXPECT_FALSE(entries[2].decimals);
}

TEST_F(WalletBackupServiceTest, RestoreRulesOfContactsAndTokens)
{
    await(preferences.saveTrackedTokenAddresses({{1, {evm("AAAA"), evm("BBBB")}}}));
    // Entries #1 and #3 differ only in the case of the address and count as one contact. #4 is an
    // object without a label, so it is invalid; #5 is not an object at all, so it is malformed.
    const QJsonArray book{
        contact(1, evm("d0"), "First"), contact(1, evm("e0"), "Other"), contact(1, evm("D0"), "Second"),
        QJsonObject{{"chainId", 1}, {"address", evm("f0")}},  // #4
        QJsonValue(7),                                        // #5
    };
    // Decimals of 0 to 36 count as metadata. A token with 37 or -1 is still tracked, but nothing
    // is cached for it. A null chain id marks an entry of an older format, while the text "1" is
    // simply malformed.
    const QJsonArray tokens{
        token(1, evm("aaaa"), 36),  // EVM case duplicate of a tracked one: spelled as in the backup, in place
        token(101, kWrappedSol, 37, "solana"),
        token(101, kWrappedSolLower, -1, "solana"),  // Solana: case matters
        token(784, "0x2::sui::SUI", 9, ""),           // empty family on 784 is Sui
        token(QJsonValue::Null, "0xLegacy"),
        QJsonObject{{"chainId", 1}, {"address", "  "}},        // #6
        QJsonObject{{"chainId", "1"}, {"address", evm("9")}},  // #7
    };
    const BackupImportResult result = import(evpBackup(payload(book, tokens)));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.contactsImported, 2);
    // The EVM token, both Solana mints and the Sui token are imported, one of them over an address
    // already tracked; with two contacts the total is six.
    EXPECT_EQ(result.customTokensImported, 4);
    EXPECT_EQ(result.importedCount, 6);
    // Numbers count from one in the backup's own list. Contact warnings come first, and the legacy
    // token, though fifth in its list, is reported after #6 and #7.
    EXPECT_EQ(result.warnings,
              (QStringList{"Skipped invalid contact entry #4.", "Skipped malformed contact entry #5.",
                           "Skipped custom token entry #6 with empty address.", "Skipped malformed custom token entry #7.",
                           "Skipped legacy custom token \"0xLegacy\" because the backup does not include a chain identifier."}));
    const QList<WalletContactModel> stored = await(contacts.loadContacts());
    ASSERT_EQ(stored.size(), 2);
    const QStringList labels{stored[0].label, stored[1].label};
    EXPECT_TRUE(labels.contains("Second")) << "the later duplicate wins";
    // The restored spelling takes the place of the old one at the same position; the other tracked
    // address keeps both its place and its spelling.
    EXPECT_EQ(tracked(1), (QStringList{evm("aaaa"), evm("BBBB")}));
    EXPECT_EQ(tracked(101), (QStringList{kWrappedSol, kWrappedSolLower}));
    EXPECT_EQ(tracked(784), QStringList{"0x2::sui::SUI"});
    EXPECT_EQ(await(cache.loadEntry(evm("aaaa"), 1))->decimals, 36);
    EXPECT_FALSE(await(cache.loadEntry(kWrappedSol, 101))) << "37 decimals are not metadata";

    // Only contacts; an array payload; a wrong password.
    EXPECT_EQ(import(evpBackup(QJsonDocument(QJsonObject{{"contacts", QJsonArray{contact(5, evm("5"), "Five")}}}).toJson()))
                  .contactsImported,
              1);
    // Taken after the successful imports, so each refused text below is compared with a store that
    // has contents to lose.
    const QMap<QString, QString> before = snapshot();
    EXPECT_EQ(import(evpBackup("[1,2]")), (BackupImportResult{false, 0, 0, 0, {"Invalid backup format."}}));
    // The contacts array is complete but the object is never closed, so the whole payload is
    // refused rather than read up to the break.
    EXPECT_EQ(import(evpBackup("{\"contacts\":[] trailing")).warnings, QStringList{"Invalid backup format."});
    EXPECT_EQ(import(evpBackup("{\"a\":\"\xff\"}")).warnings, QStringList{"Invalid backup format."}) << "not UTF-8";
    EXPECT_EQ(import(evpBackup(payload(book)), QStringLiteral("wrong password")).warnings,
              QStringList{WalletBackupService::kDecryptionFailedMessage});
    EXPECT_EQ(snapshot(), before);
}

TEST_F(WalletBackupServiceTest, HostileTextChangesNoStore)
{
    // With a contact already stored, an import that cleared the book before failing would show up
    // as a changed snapshot.
    await(contacts.upsertContact(evm("ee"), 1, "Kept"));
    const QMap<QString, QString> before = snapshot();
    const QString good = evpBackup(payload(QJsonArray{contact(1, evm("1"), "One")}));
    const QByteArray envelope = QByteArray::fromBase64(good.toLatin1());
    QByteArray badPadding = envelope;
    // The block before the last one XORs into the last plaintext byte: the padding value
    // (1..16) turns into one above 16 every time.
    const qsizetype flip = badPadding.size() - 17;
    // The last byte of the block before the final one is XORed into the padding byte. Padding 1
    // becomes 0x5b (91) and 16 becomes 0x4a (74), both above the block size.
    badPadding[flip] = static_cast<char>(badPadding.at(flip) ^ 0x5a);

    QJsonArray manyContacts;
    // The <= makes one entry more than the limit. The addresses are distinct, so folding
    // duplicates could not bring the count back under it.
    for (int i = 0; i <= WalletBackupService::kMaxEntries; ++i) manyContacts.append(contact(1, evm(QByteArray::number(i, 16).constData()), "x"));
    QJsonArray manyTokens;
    // Zeros are not even objects, yet the expected warning is the single format one: the count has
    // to be checked before the entries are looked at.
    for (int i = 0; i <= WalletBackupService::kMaxEntries; ++i) manyTokens.append(QJsonValue(0));

    // `integrity` is what verifyBackupIntegrity should say. It takes no password and so judges
    // only the envelope, which is why a text can pass it and still fail to import.
    struct Row {
        const char* what;
        QString text;
        bool integrity;
        QString warning;
    };
    const QString decryption = WalletBackupService::kDecryptionFailedMessage;
    const QString file = WalletBackupService::kInvalidBackupFileMessage;
    // Four extra characters keep the length a multiple of four, so only its size can be at fault.
    // Likewise 63 bytes encode with no '=' and are one short of the smallest envelope. Spaces
    // around a text are accepted, as an earlier test shows, but a line break within it is not.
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
        // A backup whose byte count divides by three has no '=' to remove. The row would then hold
        // the good text and import it, so its checks run only when there was padding.
        if (QString(row.what) != "padding missing" || good.endsWith(u'=')) {
            EXPECT_EQ(WalletBackupService::verifyBackupIntegrity(row.text), row.integrity);
            const BackupImportResult result = import(row.text);
            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.warnings, QStringList{row.warning});
        }
        // Compared after each row, so a change is reported against the text that caused it.
        EXPECT_EQ(snapshot(), before);
    }

    // Entries out of range are malformed one by one; a foreign icon scheme is dropped.
    const QString tooLong(257, u'x');
    // 1e300 is a valid JSON number but does not fit the integer type of a chain id, so it has to
    // be checked before the conversion.
    const QJsonArray book{QJsonObject{{"chainId", 1e300}, {"address", evm("b1")}, {"label", "Big"}},
                          contact(1, tooLong, "Long"), contact(1, evm("b2"), tooLong)};
    QJsonObject icon = token(1, evm("c1"), 6);
    icon.insert("iconUrl", "javascript:alert(1)");
    QJsonObject file2 = token(1, evm("c2"), 6);
    file2.insert("iconUrl", "file:///etc/passwd");
    // Decimals of 1e300 make the whole entry malformed, unlike the 37 of the previous test, which
    // cost only the metadata. #4 and #5 have unwanted icons and are still imported.
    const QJsonArray tokens{token(1e300, evm("c3")), token(1, evm("c4"), 1e300), token(1, tooLong), icon, file2,
                            token(1, evm("c5"), 6, "evm", tooLong)};
    const BackupImportResult result = import(evpBackup(payload(book, tokens)));
    EXPECT_EQ(result.warnings,
              (QStringList{"Skipped malformed contact entry #1.", "Skipped malformed contact entry #2.",
                           "Skipped malformed contact entry #3.", "Skipped malformed custom token entry #1.",
                           "Skipped malformed custom token entry #2.", "Skipped malformed custom token entry #3.",
                           "Skipped malformed custom token entry #6."}));
    EXPECT_EQ(result.customTokensImported, 2);
    EXPECT_EQ(tracked(1), (QStringList{evm("c1"), evm("c2")}));
    // The cache entry itself must exist here; only the icon is missing from it, and the decimals
    // and names are kept.
    EXPECT_EQ(await(cache.loadEntry(evm("c1"), 1))->iconUrl, std::nullopt);
    EXPECT_EQ(await(cache.loadEntry(evm("c2"), 1))->iconUrl, std::nullopt);
}

TEST_F(WalletBackupServiceTest, TrustedMarksAreKeptOnlyWhenTheUserSaysSo)
{
    const QString a = evm("a");
    const QString b = evm("b");
    const QString storedAddress = evm("5");
    // The last two arguments are the favourite and trusted marks. The backup lists this same
    // contact as not trusted.
    await(contacts.upsertContact(storedAddress, 1, "Stored", false, true));
    const QString text = evpBackup(payload(QJsonArray{contact(1, a, "A", true), contact(1, b, "B", true),
                                                      contact(1, storedAddress, "Stored", false)}));
    // Also returns false for an address that is not in the book.
    auto trustOf = [this](const QString& address) {
        for (const WalletContactModel& c : await(contacts.loadContacts()))
            if (c.address == address) return c.isTrusted;
        return false;
    };

    QList<int> asked;
    // Makes a question that gives a fixed answer and records how many marks it was asked about.
    // `asked` is captured by reference, so it has to outlive each import.
    auto answer = [&asked](bool keep) {
        return [&asked, keep](int count) -> QCoro::Task<bool> {
            asked.append(count);
            co_return keep;
        };
    };
    const BackupImportResult untrusted = import(text, kPassword, answer(false));
    // One question for the whole import, with a count of two: the contact without a mark in the
    // backup is not part of it.
    EXPECT_EQ(asked, QList<int>{2});
    EXPECT_EQ(untrusted.warnings, (QStringList{"Imported contact #1 as untrusted.", "Imported contact #2 as untrusted."}));
    EXPECT_FALSE(trustOf(a));
    EXPECT_FALSE(trustOf(b));
    EXPECT_TRUE(trustOf(storedAddress)) << "an import never lowers a mark the user set";

    // The contacts now exist as untrusted, so this run shows that a confirmed mark also raises a
    // stored contact, not just a new one.
    const BackupImportResult kept = import(text, kPassword, answer(true));
    EXPECT_EQ(asked, (QList<int>{2, 2}));
    EXPECT_TRUE(kept.warnings.isEmpty());
    EXPECT_TRUE(trustOf(a));
    EXPECT_TRUE(trustOf(b));

    // Without anyone to ask, marks are dropped.
    await(contacts.setTrusted(a, 1, false));
    // Two warnings again, although the second contact is still trusted in the store: they follow
    // the marks in the backup. The mark cleared above must not come back.
    EXPECT_EQ(import(text).warnings.size(), 2);
    EXPECT_FALSE(trustOf(a));
}

TEST_F(WalletBackupServiceTest, StoreFailuresFollowTheirRules)
{
    const QString text = evpBackup(payload(QJsonArray{contact(1, evm("a"), "A")}, QJsonArray{token(1, evm("7"), 6)}));
    // A contacts write that fails costs a warning and a count of zero, while the import still
    // succeeds and goes on to the tokens.
    prefs->failingKeys = {kBook};
    const BackupImportResult result = import(text);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.contactsImported, 0);
    EXPECT_EQ(result.customTokensImported, 1);
    EXPECT_EQ(result.warnings, QStringList{"Failed to persist imported contacts."});

    // Assigning replaces the set, so contacts can be written again and only the tracked map fails.
    // That failure is thrown to the caller instead of becoming a warning.
    prefs->failingKeys = {kTracked};
    EXPECT_THROW(import(text), std::exception);
    EXPECT_TRUE(await(cache.loadEntry(evm("7"), 1))) << "metadata stored before the failure stays";
}

TEST_F(WalletBackupServiceTest, TheTrackedMapHasOneWriter)
{
    await(preferences.saveTrackedTokenAddresses({{1, {"0xA"}}}));
    // Two changes started together: the second reads what the first wrote.
    auto first = preferences.updateTrackedTokenAddresses([](QMap<qint64, QStringList>& map) {
        map[1].append("0xB");
        return true;
    });
    // Started before the first task has been awaited. If both read the map at the same time, the
    // later write would lose 0xB and leave only 0xA and 0xC.
    auto second = preferences.updateTrackedTokenAddresses([](QMap<qint64, QStringList>& map) {
        map[1].append("0xC");
        return true;
    });
    await(std::move(first));
    // The task also returns the map as it was saved, so a caller need not load it again.
    EXPECT_EQ(await(std::move(second)).value(1), (QStringList{"0xA", "0xB", "0xC"}));
    EXPECT_EQ(tracked(1), (QStringList{"0xA", "0xB", "0xC"}));

    const QMap<QString, QString> before = snapshot();
    await(preferences.updateTrackedTokenAddresses([](QMap<qint64, QStringList>& map) {
        // The map has been changed by now, but false means "do not save", so the edit has to stay
        // in the working copy.
        map[1].clear();
        return false;
    }));
    // The exception has to come out of the awaited task with its own type, and leave the stored
    // map as it was.
    EXPECT_THROW(await(preferences.updateTrackedTokenAddresses([](QMap<qint64, QStringList>& map) -> bool {
                     map[1].clear();
                     throw std::runtime_error("no");
                 })),
                 std::runtime_error);
    EXPECT_EQ(snapshot(), before) << "a change that declines or throws writes nothing";
}

/// `count` contacts on chain 1 with distinct addresses and the given label.
QList<WalletContactModel> book(int count, const QString& label)
{
    QList<WalletContactModel> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        WalletContactModel c;
        c.chainId = 1;
        // Numbering starts at one and addresses are padded to equal length, so a larger book
        // begins with the same addresses as a smaller one and each contact takes the same space.
        c.address = evm(QByteArray::number(i + 1, 16).constData());
        c.label = label;
        c.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        c.updatedAt = c.createdAt;
        list.append(c);
    }
    return list;
}

TEST_F(WalletBackupServiceTest, WhatTheExportWritesTheImportRestores)
{
    // Returns the message of a refused export, or an empty text when it went through. Other
    // exceptions are not caught and fail the test.
    auto refusal = [this](QList<WalletContactModel> contacts, QList<BackupCustomTokenEntry> tokens) -> QString {
        try {
            await(service.exportBackup(std::move(contacts), std::move(tokens), secret(kPassword)));
        } catch (const BackupLimitError& refused) {
            return refused.message();
        }
        return {};
    };

    // The count limit: 10,000 contacts go out and come back; one more is refused before anything is made.
    const QString atLimit = await(service.exportBackup(book(BackupLimits::kMaxEntries, "x"), {}, secret(kPassword)));
    const BackupImportResult restored = import(atLimit);
    EXPECT_TRUE(restored.success);
    EXPECT_EQ(restored.contactsImported, BackupLimits::kMaxEntries);
    EXPECT_TRUE(restored.warnings.isEmpty());
    EXPECT_EQ(refusal(book(BackupLimits::kMaxEntries + 1, "x"), {}),
              QStringLiteral("Too many contacts to back up: 10001 (at most 10000)."));
    QList<BackupCustomTokenEntry> tokens;
    for (int i = 0; i <= BackupLimits::kMaxEntries; ++i)
        tokens.append(BackupCustomTokenEntry{.chainId = 1, .chainFamily = QStringLiteral("evm"),
                                             .address = evm(QByteArray::number(i, 16).constData())});
    EXPECT_EQ(refusal({}, tokens), QStringLiteral("Too many tracked tokens to back up: 10001 (at most 10000)."));

    // The text limit, with 256-character labels of three UTF-8 bytes each: the largest book that
    // fits restores whole, one contact more is refused.
    const QString label(BackupLimits::kMaxFieldLength, QChar(0x20ac));
    const qsizetype one = WalletBackupService::buildPayload(book(1, label), {}, WalletBackupService::exportTimestamp()).size();
    // The difference between the two sizes is the cost of one more contact, its comma included,
    // which allows an estimate without building a payload for each count.
    const qsizetype two = WalletBackupService::buildPayload(book(2, label), {}, WalletBackupService::exportTimestamp()).size();
    // The loop tests the size for fits + 1 contacts: with fits = 1 it is one + (two - one), a book
    // of two. It stops when the next contact would not fit. A contact takes a little under 1,000
    // bytes, so that happens at some three thousand, well below the entry limit.
    int fits = 1;
    while (BackupLimits::backupTextLength(one + (two - one) * fits) <= BackupLimits::kMaxBackupTextLength) ++fits;
    // `fits` contacts is the largest that fits; longer hex addresses add bytes, so look again.
    while (BackupLimits::backupTextLength(
               WalletBackupService::buildPayload(book(fits, label), {}, WalletBackupService::exportTimestamp()).size()) >
           BackupLimits::kMaxBackupTextLength)
        --fits;
    const QString large = await(service.exportBackup(book(fits, label), {}, secret(kPassword)));
    EXPECT_LE(large.size(), BackupLimits::kMaxBackupTextLength);
    // The export and the integrity check must agree on the limit, or the largest allowed backup
    // could be written and then not be read.
    EXPECT_TRUE(WalletBackupService::verifyBackupIntegrity(large));
    const BackupImportResult largeRestored = import(large);
    EXPECT_TRUE(largeRestored.success);
    EXPECT_TRUE(largeRestored.warnings.isEmpty());
    EXPECT_EQ(await(contacts.loadContacts()).size(), BackupLimits::kMaxEntries) << "the same addresses again";
    for (const WalletContactModel& c : await(contacts.loadContacts()))
        if (c.address == evm("1")) EXPECT_EQ(c.label, label) << "the restored label replaced the earlier one";
    EXPECT_TRUE(refusal(book(fits + 1, label), {}).startsWith(QStringLiteral("The backup would be larger than 4 MiB")));

    // A contact text the import would call malformed is refused; token metadata over the limit
    // is left out and the token itself goes out.
    EXPECT_EQ(refusal(book(2, QString(BackupLimits::kMaxFieldLength + 1, u'x')), {}),
              QStringLiteral("Contact #1 has a label or address longer than 256 characters. Shorten it, then export again."));
    // The name and the icon link are over 256 characters, while the symbol and decimals are fine.
    // The metadata is still dropped as a whole, so no cache entry is made on restore.
    BackupCustomTokenEntry longName{.chainId = 1, .chainFamily = QStringLiteral("evm"), .address = evm("abc"),
                                    .symbol = QStringLiteral("LONG"), .name = QString(300, u'n'), .decimals = 6,
                                    .iconUrl = QStringLiteral("https://icons.example/") + QString(300, u'i')};
    // Starts from an empty map, so the tracked list at the end can only come from this backup.
    await(preferences.saveTrackedTokenAddresses({}));
    const BackupImportResult tokenRestored = import(await(service.exportBackup({}, {longName}, secret(kPassword))));
    EXPECT_EQ(tokenRestored.customTokensImported, 1);
    EXPECT_TRUE(tokenRestored.warnings.isEmpty());
    EXPECT_EQ(tracked(1), QStringList{evm("abc")});
    EXPECT_FALSE(await(cache.loadEntry(evm("abc"), 1))) << "no metadata was carried";
}

TEST_F(WalletBackupServiceTest, EntriesThatAreNotAddressesOfTheirChainAreSkippedAndCounted)
{
    QJsonObject httpIcon = token(1, evm("d1"), 6);
    httpIcon.insert("iconUrl", "http://icons.example/t.png");
    // An address has to suit the chain of its own entry: the EVM one in #3 is well formed but
    // belongs to no Solana chain, and #5 has 42 hex digits instead of 40.
    const QJsonArray book{
        contact(1, evm("1"), "Fine"),
        contact(1, "javascript:alert(1)", "Script"),         // #2
        contact(101, evm("2"), "An EVM address on Solana"),  // #3
        contact(101, kWrappedSol, "Solana"),
        contact(1, evm("1") + "00", "Too long for EVM"),  // #5
    };
    // #2 has a proper address for chain 1 but claims the Solana family, and that contradiction is
    // enough to skip it. #4 begins as a valid Sui type, so the check has to cover the whole text
    // and not just its start.
    const QJsonArray tokens{
        token(1, "not-an-address"),                    // #1
        token(1, evm("d2"), 6, "solana"),              // #2: the file names another family
        token(101, evm("d3"), 6, "solana"),            // #3
        token(784, "0x2::sui::SUI\" onerror=\"x", 9, "sui"),  // #4
        httpIcon,
        token(784, "0x2::sui::SUI", 9, "sui"),
        token(1, evm("d4"), 6),
    };
    const BackupImportResult result = import(evpBackup(payload(book, tokens)));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.contactsImported, 2);
    EXPECT_EQ(result.customTokensImported, 3);
    // The numbers keep counting skipped entries, so they point to positions in the file: the fifth
    // contact is #5 although two before it were dropped.
    EXPECT_EQ(result.warnings,
              (QStringList{"Skipped contact entry #2 with an invalid address.", "Skipped contact entry #3 with an invalid address.",
                           "Skipped contact entry #5 with an invalid address.",
                           "Skipped custom token entry #1 with an invalid address.",
                           "Skipped custom token entry #2 with an invalid address.",
                           "Skipped custom token entry #3 with an invalid address.",
                           "Skipped custom token entry #4 with an invalid address."}));
    QStringList addresses;
    for (const WalletContactModel& c : await(contacts.loadContacts())) addresses.append(c.address);
    // Sorted because the order in which contacts are loaded is not what is tested; "0x" comes
    // before "So".
    addresses.sort();
    EXPECT_EQ(addresses, (QStringList{evm("1"), kWrappedSol}));
    EXPECT_EQ(tracked(1), (QStringList{evm("d1"), evm("d4")}));
    EXPECT_EQ(tracked(784), QStringList{"0x2::sui::SUI"});
    EXPECT_EQ(await(cache.loadEntry(evm("d1"), 1))->iconUrl, std::nullopt) << "plain http is never fetched";
    EXPECT_EQ(await(cache.loadEntry(evm("d4"), 1))->iconUrl, QStringLiteral("https://icons.example/t.png"));
}

TEST_F(WalletBackupServiceTest, ARestoreFinishesWhenItsServiceIsGoneDuringDecryption)
{
    const QString text = evpBackup(payload(QJsonArray{contact(1, evm("a1"), "A")}, QJsonArray{token(1, evm("a2"), 6)}));
    // A service of its own, because the fixture's member lives until the test ends and could not
    // be destroyed halfway.
    auto owned = std::make_unique<WalletBackupService>();
    // A QCoro task starts running when it is called, not when it is awaited, so the restore is
    // already under way when its service is destroyed.
    auto restoring = owned->importBackup(text, secret(kPassword));
    owned.reset();  // the screen closed while the key is derived on a worker
    // The rest of the restore runs after the service has gone, so it may use only what the
    // coroutine itself holds: its text, password, repositories and cache cannot be reached through
    // the destroyed object.
    const BackupImportResult result = await(std::move(restoring));
    EXPECT_EQ(result, (BackupImportResult{true, 2, 1, 1, {}}));
    // Read through the fixture's own repositories, which shows that the late restore really
    // reached the store and did not just report success.
    EXPECT_EQ(await(contacts.loadContacts()).value(0).address, evm("a1"));
    EXPECT_EQ(tracked(1), QStringList{evm("a2")});
}

} // namespace
