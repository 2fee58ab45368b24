/*
 * Turns contacts and tracked tokens into a password-encrypted Base64 text and restores them from
 * it. On export, limits are checked, the JSON is written by hand in a fixed key order, and a
 * worker thread derives the key and encrypts. On import, a worker reverses this; the entries are
 * then filtered one by one, the user may be asked about trusted marks, and contacts are merged
 * before token metadata and the tracked map are saved. A whole-file failure ends with one warning
 * and no writes, while a bad entry costs just itself. The salt, IV and ciphertext layout is shared
 * by both directions and must change in both together.
 */
#include "core/sync/wallet_backup_service.h"

#include "core/crypto/aes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/random.h"
#include "core/validation/address_validation.h"
#include "models/json_fields.h"
#include "platform/clock.h"
#include "utils/errors.h"
#include "utils/iso_date_time.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <limits>

namespace corvane {

const QString WalletBackupService::kDecryptionFailedMessage =
    QStringLiteral("Decryption failed \u2013 incorrect password or corrupt backup.");
const QString WalletBackupService::kInvalidFormatMessage = QStringLiteral("Invalid backup format.");
const QString WalletBackupService::kInvalidBackupFileMessage = QStringLiteral("Invalid backup file. The data may be corrupt.");

namespace {

// Record name given to the field readers, so that a thrown FormatError can say which type and key
// was at fault.
constexpr const char* kTokenRecord = "BackupCustomTokenEntry";
constexpr qsizetype kEnvelopeHeader = WalletBackupService::kSaltLength + WalletBackupService::kIvLength;
// Header of 32 + 16 bytes plus one 16-byte AES block, 64 in total. PKCS#7 padding adds at least
// one byte, so even an empty payload encrypts to a full block.
constexpr qsizetype kMinEnvelope = kEnvelopeHeader + 16;

// QtConcurrent carries only QException subclasses across threads; every failure comes back
// as a pointer instead.
template <typename T>
struct WorkerResult {
    // Value-initialized, so T needs a default constructor. When error is set, this is still the
    // default and must not be taken for a result.
    T value{};
    std::exception_ptr error;
};

// Runs work on the thread pool and hands back either its value or its exception. The callable is
// moved into the task, so whatever it needs must be captured by value or outlive the future.
// Callers have to look at error before value, because nothing is rethrown here.
template <typename T, typename F>
QFuture<WorkerResult<T>> runWorker(F work)
{
    return QtConcurrent::run([work = std::move(work)]() mutable {
        WorkerResult<T> result;
        try {
            result.value = work();
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard alphabet, whole quartets, "=" only as the last one or two characters. Anything
// else (line breaks inside, the URL alphabet, missing padding) is not a backup text.
std::optional<QByteArray> decodeStrictBase64(const QString& trimmed)
{
    // Cheap checks come first: empty or oversized text is refused before a byte copy of it is
    // made.
    if (trimmed.isEmpty() || trimmed.size() > WalletBackupService::kMaxBackupTextLength || trimmed.size() % 4 != 0)
        return std::nullopt;
    const QByteArray ascii = trimmed.toLatin1();
    const qsizetype n = ascii.size();
    qsizetype padding = 0;
    // The longer ending has to be tested first, since text ending in two signs also ends in one.
    if (ascii.endsWith("==")) padding = 2;
    else if (ascii.endsWith('=')) padding = 1;
    // Covers everything before the padding, so a "=" further in is refused: "AB=C" counts no
    // padding and fails at its third character, and "A===" counts two and fails at its second.
    for (qsizetype i = 0; i < n - padding; ++i) {
        const QChar original = trimmed.at(i);
        // The letter is checked in the Latin-1 copy and the range in the original text, so a
        // character changed by the conversion cannot pass as a letter.
        if (original.unicode() > 0x7f || !isBase64Letter(ascii.at(i))) return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
}

// Appends text as a quoted JSON string. Quotes, backslashes and control characters are escaped;
// other bytes, including multi-byte UTF-8 sequences, are copied as they are, which keeps the
// payload compact.
void appendJsonString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative, compare below 0x20 and be
        // escaped as control characters. The unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (byte < 0x20) {
                out.append("\\u00");
                out.append(hex[byte >> 4]);
                out.append(hex[byte & 0xf]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

// A tiny writer that keeps keys in the order they are given (QJsonObject sorts them).
class OrderedJsonObject {
public:
    // The brace opens here and closes in the destructor, so the object's scope decides where its
    // JSON ends. The buffer is held by reference and must outlive the writer.
    explicit OrderedJsonObject(QByteArray& out) : m_out(out) { m_out.append('{'); }
    ~OrderedJsonObject() { m_out.append('}'); }
    // A copy would append a second closing brace to the same buffer when destroyed.
    OrderedJsonObject(const OrderedJsonObject&) = delete;
    OrderedJsonObject& operator=(const OrderedJsonObject&) = delete;

    // Writes the comma, if one is due, and the quoted name, then returns the buffer so that the
    // caller can append exactly one value. The name is not escaped, so it must be a plain literal
    // without quotes or backslashes.
    QByteArray& key(const char* name)
    {
        if (!m_first) m_out.append(',');
        m_first = false;
        m_out.append('"').append(name).append("\":");
        return m_out;
    }
    void text(const char* name, const QString& value) { appendJsonString(key(name), value); }
    // A missing value is written as null rather than left out, so the set of keys stays the same
    // for each entry.
    void optionalText(const char* name, const std::optional<QString>& value)
    {
        if (value) text(name, *value);
        else key(name).append("null");
    }
    void integer(const char* name, qint64 value) { key(name).append(QByteArray::number(value)); }
    void optionalInteger(const char* name, const std::optional<qint64>& value)
    {
        if (value) integer(name, *value);
        else key(name).append("null");
    }
    void boolean(const char* name, bool value) { key(name).append(value ? "true" : "false"); }

private:
    QByteArray& m_out;
    bool m_first = true;
};

// The closing brace is written when o goes out of scope on return, so the caller can append a
// comma or bracket straight afterwards. Keys must match what WalletContactModel::fromJson reads
// during an import.
void writeContact(QByteArray& out, const WalletContactModel& contact)
{
    OrderedJsonObject o(out);
    o.integer("chainId", contact.chainId);
    o.text("address", contact.address);
    o.text("label", contact.label);
    o.boolean("isFavorite", contact.isFavorite);
    o.boolean("isTrusted", contact.isTrusted);
    o.text("createdAt", formatIso8601DateTime(contact.createdAt));
    o.text("updatedAt", formatIso8601DateTime(contact.updatedAt));
}

// Writes the same seven fields as BackupCustomTokenEntry::toJson, but in a fixed order. A field
// added to one has to be added to the other and to fromJson, or it is lost in a restore.
void writeToken(QByteArray& out, const BackupCustomTokenEntry& entry)
{
    OrderedJsonObject o(out);
    o.optionalInteger("chainId", entry.chainId);
    o.text("chainFamily", entry.chainFamily);
    o.text("address", entry.address);
    o.text("symbol", entry.symbol);
    o.text("name", entry.name);
    o.optionalInteger("decimals", entry.decimals ? std::optional<qint64>(*entry.decimals) : std::nullopt);
    o.optionalText("iconUrl", entry.iconUrl);
}

// Reads an optional text and throws FormatError when it has more than kMaxFieldLength UTF-16
// units: 256 pass, 257 fail. The parsers catch this per entry, so one overlong text drops one
// entry and not the backup.
std::optional<QString> boundedText(const QJsonObject& json, const char* key, const char* record)
{
    auto value = jsonfields::optionalText(json, key, record);
    if (value && value->size() > WalletBackupService::kMaxFieldLength)
        throw FormatError(QStringLiteral("%1.%2 is too long").arg(QLatin1String(record), QLatin1String(key)));
    return value;
}

// A picture address from a file is fetched later without asking: only over TLS.
bool isHttpsUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

// Builds the key under which two spellings of an address count as the same token. Solana addresses
// are case sensitive, so lowering them could merge two different mints; there only the surrounding
// spaces go.
QString addressKey(const QString& address, ChainFamily family)
{
    const QString trimmed = address.trimmed();
    return family == ChainFamily::solana ? trimmed : trimmed.toLower();
}

enum class DecryptOutcome { ok, decryptionFailed, invalidFormat };

struct DecryptedPayload {
    // Starts as a failure, so the early returns in decryptAndParse report a failed decryption
    // without setting anything.
    DecryptOutcome outcome = DecryptOutcome::decryptionFailed;
    QJsonObject root;
};

// Runs on a worker: derivation, decryption, UTF-8 and JSON parse. Pure, touches no store.
DecryptedPayload decryptAndParse(const QByteArray& envelope, const SecretBytes& password)
{
    DecryptedPayload result;
    if (envelope.size() < kMinEnvelope) return result;  // "Backup too short"
    const QByteArrayView bytes(envelope);
    // The three views point into envelope and copy nothing, so envelope has to stay alive and
    // unchanged until decryption is done. The size check above keeps the slices within range.
    const QByteArrayView salt = bytes.first(WalletBackupService::kSaltLength);
    const QByteArrayView iv = bytes.sliced(WalletBackupService::kSaltLength, WalletBackupService::kIvLength);
    const QByteArrayView ciphertext = bytes.sliced(kEnvelopeHeader);
    SecretBytes plain;
    try {
        const SecretBytes key =
            pbkdf2HmacSha256(password, salt, WalletBackupService::kIterations, WalletBackupService::kKeyLength);
        plain = aes256CbcDecrypt(key, iv, ciphertext);
    } catch (const std::exception&) {
        return result;
    }
    // Decryption went through, so from here a failure concerns the content. A wrong password can
    // also get this far when the last block happens to end in valid padding.
    result.outcome = DecryptOutcome::invalidFormat;
    // Stateless makes a multi-byte sequence cut off at the end count as an error instead of being
    // kept for a following call. The decoded text serves just this check; the JSON is parsed from
    // the bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(plain.view());
    if (utf8.hasError()) return result;
    text.clear();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(plain.toByteArrayUnsafe(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return result;
    result.root = document.object();
    // Counts are checked before any entry is parsed. 10,000 entries pass; 10,001 leave the outcome
    // at invalidFormat and empty the root, so the whole backup is refused. A value that is not an
    // array is not counted, and the parsers later read it as an empty list.
    for (const char* list : {"contacts", "customTokens"}) {
        const QJsonValue value = result.root.value(QLatin1String(list));
        if (value.isArray() && value.toArray().size() > WalletBackupService::kMaxEntries) {
            result.root = {};
            return result;
        }
    }
    result.outcome = DecryptOutcome::ok;
    return result;
}

// Salt and IV are drawn anew for each call, so the same contacts and password give a different
// text each time. Both are stored in front of the ciphertext because decryptAndParse needs them to
// derive the key and undo the first block.
QString encryptPayload(const QByteArray& payload, const SecretBytes& password)
{
    const QByteArray salt = secureRandomBytes(WalletBackupService::kSaltLength);
    const QByteArray iv = secureRandomBytes(WalletBackupService::kIvLength);
    const SecretBytes key =
        pbkdf2HmacSha256(password, salt, WalletBackupService::kIterations, WalletBackupService::kKeyLength);
    const QByteArray ciphertext = aes256CbcEncrypt(key, iv, payload);
    return QString::fromLatin1((salt + iv + ciphertext).toBase64());
}

struct ParsedContact {
    WalletContactModel contact;
    // One-based place in the file's array, kept so that later warnings name the same entry number
    // as the ones given while parsing.
    int position = 0;
};

// Keeps the usable contacts and adds one warning for each element it skips. A missing or non-array
// value gives an empty list without a warning. When a chain and address pair occurs again, the
// later entry replaces the earlier one in its old place: entries A, B, A2 become A2, B, with
// positions 3 and 2.
QList<ParsedContact> parseContacts(const QJsonValue& value, QStringList& warnings)
{
    QList<ParsedContact> kept;
    if (!value.isArray()) return kept;
    const QJsonArray array = value.toArray();
    QHash<QString, qsizetype> slotOf;
    int n = 0;
    for (const QJsonValue& element : array) {
        // Counted before any check, so numbers in warnings match the file even after skipped
        // entries.
        ++n;
        const QString malformed = QStringLiteral("Skipped malformed contact entry #%1.").arg(n);
        if (!element.isObject()) {
            warnings.append(malformed);
            continue;
        }
        const QJsonObject object = element.toObject();
        WalletContactModel contact;
        try {
            // Called for its length check; the values are discarded, and the model then reads the
            // object itself.
            for (const char* key : {"address", "label", "createdAt", "updatedAt"}) boundedText(object, key, "WalletContactModel");
            contact = WalletContactModel::fromJson(object);
        } catch (const std::exception&) {
            warnings.append(malformed);
            continue;
        }
        if (contact.address.isEmpty() || contact.label.isEmpty()) {
            warnings.append(QStringLiteral("Skipped invalid contact entry #%1.").arg(n));
            continue;
        }
        if (!WalletBackupService::isRestorableContactAddress(contact.chainId, contact.address)) {
            warnings.append(QStringLiteral("Skipped contact entry #%1 with an invalid address.").arg(n));
            continue;
        }
        const QString key = QString::number(contact.chainId) + u':' + contact.address.toLower();
        const auto slot = slotOf.constFind(key);
        if (slot != slotOf.cend()) {
            kept[*slot] = ParsedContact{std::move(contact), n};
        } else {
            // The size before the append is the index the new contact is about to get, so this
            // line must come before the append.
            slotOf.insert(key, kept.size());
            kept.append(ParsedContact{std::move(contact), n});
        }
    }
    return kept;
}

// Works like parseContacts but does not merge duplicates; importBackup and the map update do that
// by address key. An entry without a chain id is kept here, since its address cannot be checked
// against a family, and importBackup then skips it with its own warning.
QList<BackupCustomTokenEntry> parseCustomTokenEntries(const QJsonValue& value, QStringList& warnings)
{
    QList<BackupCustomTokenEntry> entries;
    if (!value.isArray()) return entries;
    const QJsonArray array = value.toArray();
    int n = 0;
    for (const QJsonValue& element : array) {
        ++n;
        if (!element.isObject()) {
            warnings.append(QStringLiteral("Skipped malformed custom token entry #%1.").arg(n));
            continue;
        }
        BackupCustomTokenEntry entry;
        try {
            entry = BackupCustomTokenEntry::fromJson(element.toObject());
        } catch (const std::exception&) {
            warnings.append(QStringLiteral("Skipped malformed custom token entry #%1.").arg(n));
            continue;
        }
        if (entry.address.isEmpty()) {
            warnings.append(QStringLiteral("Skipped custom token entry #%1 with empty address.").arg(n));
            continue;
        }
        if (entry.chainId) {
            // The chain id decides the family; a file that names another one is not ours.
            const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(*entry.chainId);
            // An empty family name is accepted, because the chain id alone settles the family.
            const bool familyAgrees = entry.chainFamily.isEmpty() || ChainFamilyX::tryParse(entry.chainFamily) == family;
            if (!familyAgrees || !WalletBackupService::isRestorableTokenAddress(family, entry.address)) {
                warnings.append(QStringLiteral("Skipped custom token entry #%1 with an invalid address.").arg(n));
                continue;
            }
        }
        entries.append(std::move(entry));
    }
    return entries;
}

// Built on first use and shared from then on; C++ guarantees that the static is initialized once
// even when threads arrive together.
const ChainAdapterRegistry& adapters()
{
    static const ChainAdapterRegistry registry = ChainAdapterRegistry::defaultRegistry();
    return registry;
}

// Nothing the import would refuse leaves the export: counts, the text size and contact texts
// are refused with a message; token metadata over the field limit is left out (the wallet
// reads it again from the chain), the token itself is kept.
void checkExportable(const QList<WalletContactModel>& contacts, QList<BackupCustomTokenEntry>& tokens)
{
    constexpr qsizetype limit = BackupLimits::kMaxFieldLength;
    if (contacts.size() > BackupLimits::kMaxEntries)
        throw BackupLimitError(QStringLiteral("Too many contacts to back up: %1 (at most %2).")
                                   .arg(contacts.size())
                                   .arg(BackupLimits::kMaxEntries));
    if (tokens.size() > BackupLimits::kMaxEntries)
        throw BackupLimitError(QStringLiteral("Too many tracked tokens to back up: %1 (at most %2).")
                                   .arg(tokens.size())
                                   .arg(BackupLimits::kMaxEntries));
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        const WalletContactModel& c = contacts.at(i);
        if (c.address.size() > limit || c.label.size() > limit)
            throw BackupLimitError(QStringLiteral("Contact #%1 has a label or address longer than %2 characters. "
                                                  "Shorten it, then export again.")
                                       .arg(i + 1)
                                       .arg(limit));
    }
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        BackupCustomTokenEntry& t = tokens[i];
        if (t.address.size() > limit || t.chainFamily.size() > limit)
            throw BackupLimitError(QStringLiteral("Tracked token #%1 has an address longer than %2 characters. "
                                                  "Remove it, then export again.")
                                       .arg(i + 1)
                                       .arg(limit));
        // Symbol, name and decimals go together because hasMetadata needs the three of them; a
        // remaining part would not be restored anyway. A name of 257 characters therefore clears
        // the symbol and the decimals too.
        if (t.symbol.size() > limit || t.name.size() > limit) {
            t.symbol.clear();
            t.name.clear();
            t.decimals.reset();
        }
        if (t.iconUrl && t.iconUrl->size() > limit) t.iconUrl.reset();
    }
}

// Leaves success false and the counts at zero, so it fits the failures found before anything has
// been written.
BackupImportResult failedImport(const QString& warning)
{
    BackupImportResult result;
    result.warnings = QStringList{warning};
    return result;
}

} // namespace

// ---- BackupCustomTokenEntry ---------------------------------------------------------------

bool BackupCustomTokenEntry::hasMetadata() const
{
    // A true result guarantees that decimals holds a value; importBackup dereferences it on that
    // promise.
    return !symbol.trimmed().isEmpty() && !name.trimmed().isEmpty() && decimals && *decimals >= 0 && *decimals <= 36;
}

// Missing optional values become null, so the seven keys are present each time. The payload itself
// does not come from here but from writeToken.
QJsonObject BackupCustomTokenEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("chainId"), jsonfields::integerOrNull(chainId)},
        {QStringLiteral("chainFamily"), chainFamily},
        {QStringLiteral("address"), address},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("name"), name},
        {QStringLiteral("decimals"), decimals ? QJsonValue(*decimals) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("iconUrl"), jsonfields::textOrNull(iconUrl)},
    };
}

BackupCustomTokenEntry BackupCustomTokenEntry::fromJson(const QJsonObject& json)
{
    BackupCustomTokenEntry entry;
    entry.chainId = jsonfields::optionalInteger(json, "chainId", kTokenRecord);
    if (const auto decimals = jsonfields::optionalInteger(json, "decimals", kTokenRecord)) {
        // The range is checked before the cast, which would otherwise wrap: 4294967314 would turn
        // into 18 and look like a sensible number of decimals.
        if (*decimals < std::numeric_limits<int>::min() || *decimals > std::numeric_limits<int>::max())
            throw FormatError(QStringLiteral("BackupCustomTokenEntry.decimals is out of range"));
        entry.decimals = static_cast<int>(*decimals);
    }
    // The length limit applies before trimming, so surrounding spaces count towards it. A missing
    // text becomes an empty one.
    entry.chainFamily = boundedText(json, "chainFamily", kTokenRecord).value_or(QString()).trimmed();
    entry.address = boundedText(json, "address", kTokenRecord).value_or(QString()).trimmed();
    entry.symbol = boundedText(json, "symbol", kTokenRecord).value_or(QString()).trimmed();
    entry.name = boundedText(json, "name", kTokenRecord).value_or(QString()).trimmed();
    if (auto icon = boundedText(json, "iconUrl", kTokenRecord)) {
        const QString trimmed = icon->trimmed();
        // Any other address is dropped without a warning and the entry stays, just without a
        // picture.
        if (isHttpsUrl(trimmed)) entry.iconUrl = trimmed;
    }
    return entry;
}

// ---- WalletBackupService ------------------------------------------------------------------

struct WalletBackupService::Stores {
    ContactsRepositoryImpl contacts;  // its interface is not const; it holds nothing
    WalletPreferencesRepository preferences;
    TokenMetadataCacheService metadataCache;
};

// The header only declares Stores, so it has to be created here, where the type is complete.
WalletBackupService::WalletBackupService() : m_stores(std::make_shared<Stores>()) {}

WalletBackupService::~WalletBackupService() = default;

bool WalletBackupService::isRestorableContactAddress(qint64 chainId, const QString& address)
{
    const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(chainId);
    // The chain id does not say which Bitcoin network a contact was saved for.
    if (family == ChainFamily::bitcoin)
        return AddressValidation::isValidBitcoinAddress(address, BitcoinNetwork::mainnet) ||
               AddressValidation::isValidBitcoinAddress(address, BitcoinNetwork::testnet);
    // The adapter is dereferenced directly, so the registry must have one for each family that a
    // chain id can resolve to.
    return adapters().adapterForFamily(family)->validateAddress(address);
}

// On Sui a token is named by a coin type, not by an address alone, so that form is tried first and
// a form accepted by the adapter passes as well. Other families go straight to their adapter.
bool WalletBackupService::isRestorableTokenAddress(ChainFamily family, const QString& address)
{
    if (family == ChainFamily::sui) {
        // An address of up to 64 hex digits, a module and a type name, optionally followed by one
        // bracketed part: both "0x2::sui::SUI" and "0x2::coin::Coin<0x2::sui::SUI>" match. The
        // bracketed part is limited in length and characters, but its nesting is not checked.
        // Static, so the pattern is set up once.
        static const QRegularExpression coinType(QStringLiteral(
            "^0x[0-9a-fA-F]{1,64}::[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*(<[A-Za-z0-9_:<>, ]{1,200}>)?$"));
        return coinType.match(address.trimmed()).hasMatch() || adapters().adapterForFamily(family)->validateAddress(address);
    }
    return adapters().adapterForFamily(family)->validateAddress(address);
}

QString WalletBackupService::exportTimestamp()
{
    const qint64 us = Clock::instance().nowUs();
    // Rounds down, also before 1970, so that the remainder stays within 0..999. For -1 µs this
    // gives ms = -1 and micros = 999, while plain division would give 0 and -1.
    const qint64 ms = us >= 0 ? us / 1000 : (us - 999) / 1000;
    const qint64 micros = us - ms * 1000;
    QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits so that they continue the milliseconds: 1500 µs ends in ".001500",
    // and a remainder of 7 is written as "007".
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QByteArray WalletBackupService::buildPayload(const QList<WalletContactModel>& contacts,
                                             const QList<BackupCustomTokenEntry>& customTokens, const QString& exportedAt)
{
    QByteArray out;
    // A rough guess that saves reallocations; the buffer still grows when the texts are longer.
    out.reserve(256 + contacts.size() * 220 + customTokens.size() * 200);
    {
        // The enclosing block ends the writer's life before the return, so that the final brace is
        // already in the returned bytes.
        OrderedJsonObject root(out);
        // Without tokens the payload is marked "1" but still carries an empty "customTokens"
        // array. importBackup goes by the arrays and does not read the version.
        root.text("version", customTokens.isEmpty() ? QStringLiteral("1") : QStringLiteral("2"));
        root.text("exportedAt", exportedAt);
        // key returns the buffer itself, so list and out name the same bytes and the appends below
        // follow directly after the key.
        QByteArray& list = root.key("contacts");
        list.append('[');
        for (qsizetype i = 0; i < contacts.size(); ++i) {
            if (i > 0) out.append(',');
            writeContact(out, contacts.at(i));
        }
        out.append(']');
        QByteArray& tokens = root.key("customTokens");
        tokens.append('[');
        for (qsizetype i = 0; i < customTokens.size(); ++i) {
            if (i > 0) out.append(',');
            writeToken(out, customTokens.at(i));
        }
        out.append(']');
    }
    return out;
}

QList<QJsonObject> WalletBackupService::serializeContacts(const QList<WalletContactModel>& contacts)
{
    QList<QJsonObject> result;
    result.reserve(contacts.size());
    for (const WalletContactModel& contact : contacts) result.append(contact.toJson());
    return result;
}

QList<QJsonObject> WalletBackupService::serializeCustomTokenEntries(const QList<BackupCustomTokenEntry>& entries)
{
    QList<QJsonObject> result;
    result.reserve(entries.size());
    for (const BackupCustomTokenEntry& entry : entries) result.append(entry.toJson());
    return result;
}

QList<QJsonObject> WalletBackupService::serializeTokens() { return {}; }

bool WalletBackupService::verifyBackupIntegrity(const QString& text)
{
    // Allows 64 characters of surrounding white space beyond the limit. Longer input is refused
    // before trimming, and the exact limit is applied to the trimmed text in decodeStrictBase64.
    if (text.size() > kMaxBackupTextLength + 64) return false;
    const auto decoded = decodeStrictBase64(text.trimmed());
    // Same minimum as kMinEnvelope. This tests the outer form without a password, so a text that
    // passes can still fail to decrypt.
    return decoded && decoded->size() >= 64;
}

QCoro::Task<QString> WalletBackupService::exportBackup(QList<WalletContactModel> contacts,
                                                       QList<BackupCustomTokenEntry> customTokens, SecretBytes password) const
{
    // Must run before buildPayload, since it may strip token metadata. The lists are this
    // coroutine's own parameters, so they remain valid across the await.
    checkExportable(contacts, customTokens);
    QByteArray payload = buildPayload(contacts, customTokens, exportTimestamp());
    // The final length follows from the payload size alone, so an oversized backup is refused
    // before the slow key derivation. For 100 bytes: padded to 112, plus 48 is 160, which gives 54
    // groups of three and 216 characters.
    if (BackupLimits::backupTextLength(payload.size()) > BackupLimits::kMaxBackupTextLength) {
        secureWipe(payload.data(), static_cast<std::size_t>(payload.size()));
        throw BackupLimitError(QStringLiteral("The backup would be larger than 4 MiB, more than a restore reads. "
                                              "Remove some contacts or tracked tokens, then export again."));
    }
    QFuture<WorkerResult<QString>> encrypting =
        runWorker<QString>([payload, password = std::move(password)] { return encryptPayload(payload, password); });
    WorkerResult<QString> encrypted = co_await std::move(encrypting);
    secureWipe(payload.data(), static_cast<std::size_t>(payload.size()));
    // Checked before the value is used; otherwise a failed encryption would be returned as an
    // empty backup text.
    if (encrypted.error) std::rethrow_exception(encrypted.error);
    co_return encrypted.value;
}

QCoro::Task<QList<BackupCustomTokenEntry>> WalletBackupService::loadCustomTokenEntriesForBackup() const
{
    // The coroutine's own reference keeps the stores alive while it is suspended, even if the
    // service is destroyed meanwhile.
    const std::shared_ptr<Stores> stores = m_stores;
    QList<BackupCustomTokenEntry> entries;
    auto loading = stores->preferences.loadTrackedTokenAddresses();
    const QMap<qint64, QStringList> tracked = co_await std::move(loading);
    for (auto chain = tracked.cbegin(); chain != tracked.cend(); ++chain) {
        const qint64 chainId = chain.key();
        const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(chainId);
        // One set per chain, so the same address on two chains gives two entries. Within a chain
        // the first spelling wins.
        QSet<QString> seen;
        for (const QString& stored : chain.value()) {
            const QString address = stored.trimmed();
            if (address.isEmpty()) continue;
            const QString key = addressKey(address, family);
            if (seen.contains(key)) continue;
            seen.insert(key);
            auto reading = stores->metadataCache.loadEntry(address, chainId);
            const std::optional<TokenMetadataCacheEntry> cached = co_await std::move(reading);
            BackupCustomTokenEntry entry;
            entry.chainId = chainId;
            entry.chainFamily = chainFamilyName(family);
            entry.address = address;
            // A token without cached metadata is still backed up, with empty texts and no
            // decimals. hasMetadata is then false, and an import tracks the address without
            // writing a cache entry.
            if (cached) {
                entry.symbol = cached->symbol;
                entry.name = cached->name;
                entry.decimals = cached->decimals;
                entry.iconUrl = cached->iconUrl;
            }
            entries.append(std::move(entry));
        }
    }
    co_return entries;
}

QCoro::Task<BackupImportResult> WalletBackupService::importBackup(QString text, SecretBytes password,
                                                                  TrustQuestion askKeepTrust) const
{
    // Held by this frame: the screen that owns the service may close while the key is derived.
    const std::shared_ptr<Stores> stores = m_stores;
    // Bounds the input before it is trimmed, with 64 characters of room for surrounding white
    // space. The check after trimming applies the exact limit and gives oversized text its own
    // message rather than the decryption one.
    if (text.size() > kMaxBackupTextLength + 64) co_return failedImport(kInvalidBackupFileMessage);
    const QString trimmed = text.trimmed();
    if (trimmed.size() > kMaxBackupTextLength) co_return failedImport(kInvalidBackupFileMessage);
    const std::optional<QByteArray> envelope = decodeStrictBase64(trimmed);
    if (!envelope) co_return failedImport(kDecryptionFailedMessage);

    QFuture<WorkerResult<DecryptedPayload>> decrypting = runWorker<DecryptedPayload>(
        [envelope = *envelope, password = std::move(password)] { return decryptAndParse(envelope, password); });
    const WorkerResult<DecryptedPayload> decrypted = co_await std::move(decrypting);
    if (decrypted.error || decrypted.value.outcome == DecryptOutcome::decryptionFailed)
        co_return failedImport(kDecryptionFailedMessage);
    if (decrypted.value.outcome == DecryptOutcome::invalidFormat) co_return failedImport(kInvalidFormatMessage);

    BackupImportResult result;
    // From here on the import counts as successful even if entries are skipped, the contact merge
    // fails or the file holds nothing to restore; the warnings and counts tell the difference.
    result.success = true;
    const QJsonObject& root = decrypted.value.root;
    QList<ParsedContact> contacts = parseContacts(root.value(QLatin1String("contacts")), result.warnings);
    const QList<BackupCustomTokenEntry> tokens =
        parseCustomTokenEntries(root.value(QLatin1String("customTokens")), result.warnings);

    // Restored contacts may skip the large-send check only when the user vouches for the file.
    int trustedCount = 0;
    for (const ParsedContact& parsed : contacts) trustedCount += parsed.contact.isTrusted ? 1 : 0;
    bool keepTrust = false;
    // Asked before the first write, and just when there is something to decide. Without a callback
    // keepTrust stays false and the marks are removed below.
    if (trustedCount > 0 && askKeepTrust) {
        auto asking = askKeepTrust(trustedCount);
        keepTrust = co_await std::move(asking);
    }
    QList<WalletContactModel> restoring;
    restoring.reserve(contacts.size());
    for (ParsedContact& parsed : contacts) {
        if (parsed.contact.isTrusted && !keepTrust) {
            result.warnings.append(QStringLiteral("Imported contact #%1 as untrusted.").arg(parsed.position));
            parsed.contact.isTrusted = false;
        }
        restoring.append(std::move(parsed.contact));
    }

    if (!restoring.isEmpty()) {
        // A failed merge becomes a warning, so the tokens below are still restored. Errors from
        // the token stores are not caught and reach the caller.
        try {
            auto merging = stores->contacts.mergeImportedContacts(restoring, keepTrust);
            result.contactsImported = co_await std::move(merging);
        } catch (...) {
            result.warnings.append(QStringLiteral("Failed to persist imported contacts."));
            result.contactsImported = 0;
        }
    }

    if (!tokens.isEmpty()) {
        struct Restore {
            qint64 chainId;
            ChainFamily family;
            QString address;
        };
        QList<Restore> restores;
        QList<TokenMetadataCacheService::Save> metadata;
        // Keys already counted, per chain. Two spellings of one token raise customTokensImported
        // once, though both go into restores, where the later one decides the stored spelling.
        QHash<qint64, QSet<QString>> restoredKeys;
        for (const BackupCustomTokenEntry& entry : tokens) {
            if (!entry.chainId) {
                result.warnings.append(QStringLiteral("Skipped legacy custom token \"%1\" because the backup does not "
                                                      "include a chain identifier.")
                                           .arg(entry.address));
                continue;
            }
            const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(*entry.chainId);
            QSet<QString>& keys = restoredKeys[*entry.chainId];
            const QString key = addressKey(entry.address, family);
            if (!keys.contains(key)) {
                keys.insert(key);
                ++result.customTokensImported;
            }
            restores.append(Restore{*entry.chainId, family, entry.address});
            if (entry.hasMetadata())
                metadata.append({entry.address, *entry.chainId, *entry.decimals, entry.iconUrl, entry.name, entry.symbol});
        }
        // One write of the cache for the whole restore, before the tracked map: a failure
        // here leaves the map as it was.
        auto saving = stores->metadataCache.saveEntries(std::move(metadata));
        co_await std::move(saving);
        if (!restores.isEmpty()) {
            // The callback refers to restores in this coroutine's frame, so the update has to be
            // awaited before the block ends, as happens below.
            auto updating = stores->preferences.updateTrackedTokenAddresses([&restores](QMap<qint64, QStringList>& map) {
                // The tracked list of one chain while it is merged: keys holds the order, values
                // the spelling to store for each key.
                struct Working {
                    QStringList keys;
                    QHash<QString, QString> values;
                };
                QHash<qint64, Working> chains;
                QList<qint64> touched;
                for (const Restore& restore : restores) {
                    auto found = chains.find(restore.chainId);
                    // The stored list is read when a chain first comes up; later restores for it
                    // build on the same working copy.
                    if (found == chains.end()) {
                        Working working;
                        for (const QString& stored : map.value(restore.chainId)) {
                            const QString key = addressKey(stored, restore.family);
                            if (!working.values.contains(key)) working.keys.append(key);
                            working.values.insert(key, stored);
                        }
                        found = chains.insert(restore.chainId, std::move(working));
                        touched.append(restore.chainId);
                    }
                    const QString key = addressKey(restore.address, restore.family);
                    // A known token keeps its place and takes the spelling from the backup; a new
                    // one goes to the end. On an EVM chain, stored "0xAb", "0xCd" with restored
                    // "0xab", "0xEf" becomes "0xab", "0xCd", "0xEf".
                    if (!found->values.contains(key)) found->keys.append(key);
                    found->values.insert(key, restore.address);
                }
                // Chains that the backup does not mention keep their lists untouched.
                for (const qint64 chainId : touched) {
                    const Working& working = chains.value(chainId);
                    QStringList list;
                    list.reserve(working.keys.size());
                    for (const QString& key : working.keys) list.append(working.values.value(key));
                    map.insert(chainId, list);
                }
                return true;
            });
            co_await std::move(updating);
        }
    }

    // Tokens count once per chain and key even if the wallet tracked them before, so this is what
    // the file contributed and not how much the lists grew.
    result.importedCount = result.contactsImported + result.customTokensImported;
    co_return result;
}

} // namespace corvane
