// The decrypted payload of a contacts and custom-token backup (.cvbak), read past its
// envelope: an import never fails on what the file says, drops every trusted mark unless the
// user keeps them, stores only entries within the bounds, and each entry the reader takes
// reads back the same from the payload the export writes.
#include "core/crypto/aes.h"
#include "core/crypto/kdf.h"
#include "core/repositories/contacts_repository_impl.h"
#include "core/repositories/wallet_preferences_repository.h"
#include "core/sync/wallet_backup_service.h"
#include "support/fuzz_support.h"
#include "support/memory_preferences_store.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <openssl/crypto.h>

using namespace corvane;

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

// Every import derives its key with 100,000 rounds, and OpenSSL allocates in each of them:
// through the sanitizer's allocator that costs over a second an import. OpenSSL is not the
// code under test, so its memory comes from the C library's own allocator, taken before
// OpenSSL's first allocation (OpenSSL refuses the switch later, and then runs as it was).
void* sslMalloc(std::size_t size, const char*, int) { return __libc_malloc(size); }
void* sslRealloc(void* pointer, std::size_t size, const char*, int) { return __libc_realloc(pointer, size); }
void sslFree(void* pointer, const char*, int) { __libc_free(pointer); }
[[maybe_unused]] const int kPlainSslMemory = CRYPTO_set_mem_functions(sslMalloc, sslRealloc, sslFree);

const QByteArray kPassword = "fuzzing password";
const QByteArray kSalt(WalletBackupService::kSaltLength, '\x42');
const QByteArray kIv(WalletBackupService::kIvLength, '\x24');

const SecretBytes& backupKey()
{
    static const SecretBytes key =
        pbkdf2HmacSha256(kPassword, kSalt, WalletBackupService::kIterations, WalletBackupService::kKeyLength);
    return key;
}

// The backup text of `payload` as the export writes it, under the fixed password.
QString sealed(const QByteArray& payload)
{
    return QString::fromLatin1((kSalt + kIv + aes256CbcEncrypt(backupKey().view(), kIv, payload)).toBase64());
}

QJsonObject readBack(const QByteArray& payload, const char* list)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    fuzz::check(document.isObject(), "the export's payload is no JSON object");
    const QJsonArray entries = document.object().value(QLatin1String(list)).toArray();
    fuzz::check(entries.size() == 1 && entries.first().isObject(), "the export's payload lost its entry");
    return entries.first().toObject();
}

void checkEntryRoundTrip(const QJsonObject& object, bool contact)
{
    if (contact) {
        WalletContactModel read;
        try {
            read = WalletContactModel::fromJson(object);
        } catch (const FormatError&) {
            return;
        }
        const QByteArray payload = WalletBackupService::buildPayload({read}, {}, QStringLiteral("2024-01-01T00:00:00.000"));
        const WalletContactModel back = WalletContactModel::fromJson(readBack(payload, "contacts"));
        fuzz::check(back.chainId == read.chainId && back.address == read.address && back.label == read.label,
                    "a contact reads back otherwise from the export");
        fuzz::check(back.isFavorite == read.isFavorite && back.isTrusted == read.isTrusted, "a contact's marks read back otherwise");
        return;
    }
    BackupCustomTokenEntry read;
    try {
        read = BackupCustomTokenEntry::fromJson(object);
    } catch (const FormatError&) {
        return;
    }
    for (const QString* text : {&read.chainFamily, &read.address, &read.symbol, &read.name}) {
        fuzz::check(text->size() <= WalletBackupService::kMaxFieldLength, "a token text longer than the bound");
        fuzz::check(*text == text->trimmed(), "an untrimmed token text");
    }
    fuzz::check(!read.iconUrl || read.iconUrl->startsWith(QStringLiteral("http"), Qt::CaseInsensitive), "an icon that is no web address");
    const QByteArray payload = WalletBackupService::buildPayload({}, {read}, QStringLiteral("2024-01-01T00:00:00.000"));
    BackupCustomTokenEntry back;
    try {
        back = BackupCustomTokenEntry::fromJson(readBack(payload, "customTokens"));
    } catch (const FormatError&) {
        fuzz::fail("the export's token entry is refused");
    }
    fuzz::check(back == read, "a token entry reads back otherwise from the export");
}

void checkImport(const QByteArray& payload)
{
    PreferencesStore::install(std::make_shared<test::MemoryPreferencesStore>());
    const WalletBackupService service;
    const BackupImportResult result =
        fuzz::await(service.importBackup(sealed(payload), SecretBytes(QByteArrayView(kPassword))));
    if (!result.success) {
        fuzz::check(result.warnings == QStringList{WalletBackupService::kInvalidFormatMessage},
                    "a payload refused with another message than its format");
        fuzz::check(result.importedCount == 0, "a refused payload that imported something");
        return;
    }
    fuzz::check(result.importedCount == result.contactsImported + result.customTokensImported, "counts that do not add up");
    const QJsonObject root = QJsonDocument::fromJson(payload).object();
    fuzz::check(result.contactsImported <= root.value(QStringLiteral("contacts")).toArray().size(), "more contacts than the file holds");
    fuzz::check(result.customTokensImported <= root.value(QStringLiteral("customTokens")).toArray().size(),
                "more tokens than the file holds");

    ContactsRepositoryImpl contacts;
    const QList<WalletContactModel> stored = fuzz::await(contacts.loadContacts());
    fuzz::check(stored.size() == result.contactsImported, "stored contacts other than the count");
    for (const WalletContactModel& contact : stored) {
        fuzz::check(!contact.isTrusted, "a trusted mark kept without the user's word");
        fuzz::check(!contact.address.isEmpty() && !contact.label.isEmpty(), "a contact stored without address or label");
        fuzz::check(contact.address.size() <= WalletBackupService::kMaxFieldLength
                        && contact.label.size() <= WalletBackupService::kMaxFieldLength,
                    "a contact text longer than the bound stored");
    }
    WalletPreferencesRepository preferences;
    const QMap<qint64, QStringList> tracked = fuzz::await(preferences.loadTrackedTokenAddresses());
    for (const QStringList& addresses : tracked) {
        for (const QString& address : addresses) {
            fuzz::check(!address.trimmed().isEmpty() && address.size() <= WalletBackupService::kMaxFieldLength,
                        "a tracked token stored empty or too long");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 16384);
    (void)backupKey();
    return 0;
}

// First byte with its low three bits clear: the rest is a payload, sealed here and imported
// into empty stores (each import derives its key, which is slow by design, so most inputs
// take the other way). Otherwise: the rest is one entry (a contact when bit 1 is set, else a
// custom token), read and written back through the export's payload.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 16384) return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    if ((data[0] & 7) == 0) {
        checkImport(rest);
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(rest);
        if (document.isObject()) checkEntryRoundTrip(document.object(), (data[0] & 2) != 0);
    }
    return 0;
}
