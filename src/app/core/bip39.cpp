#include "core/bip39.h"
#include "core/crypto/secret_text.h"

#include "core/crypto/hashes.h"
#include "core/crypto/kdf.h"
#include "utils/errors.h"

#include <QFile>
#include <QHash>

namespace corvane {

namespace {

constexpr int kWordCount = 2048;
constexpr int kSeedRounds = 2048;
constexpr int kSeedSize = 64;

struct WordTable {
    QStringList words;
    QHash<QString, int> indexes;
    QString failure;
};

WordTable loadWordTable()
{
    WordTable table;
    QFile file(QStringLiteral(":/corvane/bip39/english.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        table.failure = QStringLiteral("The BIP-39 word list is missing");
        return table;
    }
    const QString text = QString::fromLatin1(file.readAll());
    QStringList words = text.split(u'\n', Qt::SkipEmptyParts);
    if (words.size() != kWordCount) {
        table.failure = QStringLiteral("The BIP-39 word list is damaged");
        return table;
    }
    table.indexes.reserve(kWordCount);
    for (int i = 0; i < words.size(); ++i) table.indexes.insert(words[i], i);
    if (table.indexes.size() != kWordCount) {
        table.failure = QStringLiteral("The BIP-39 word list is damaged");
        return table;
    }
    table.words = std::move(words);
    return table;
}

const WordTable& wordTable()
{
    static const WordTable table = loadWordTable();
    if (!table.failure.isEmpty()) throw StateError(table.failure);
    return table;
}

int bitAt(const SecretBytes& bytes, int bit)
{
    return (bytes.data()[bit / 8] >> (7 - bit % 8)) & 1;
}

} // namespace

const QStringList& Bip39::wordList()
{
    return wordTable().words;
}

std::optional<int> Bip39::indexOf(QStringView word)
{
    const auto& indexes = wordTable().indexes;
    const auto found = indexes.constFind(word.toString());
    if (found == indexes.constEnd()) return std::nullopt;
    return found.value();
}

QString Bip39::entropyToMnemonic(QByteArrayView entropy)
{
    const qsizetype size = entropy.size();
    if (size < 16 || size > 32 || size % 4 != 0) {
        throw InvalidArgumentError(QStringLiteral("Mnemonic entropy must be 16, 20, 24, 28 or 32 bytes"));
    }
    const auto& words = wordList();
    const int checksumBits = static_cast<int>(size) / 4;
    SecretBytes bits(entropy);
    bits.append(static_cast<std::uint8_t>(sha256(entropy).at(0)));
    const int totalBits = static_cast<int>(size) * 8 + checksumBits;

    QString phrase;
    for (int start = 0; start < totalBits; start += 11) {
        int index = 0;
        for (int bit = start; bit < start + 11; ++bit) index = (index << 1) | bitAt(bits, bit);
        if (!phrase.isEmpty()) phrase += u' ';
        phrase += words[index];
    }
    return phrase;
}

std::optional<SecretBytes> Bip39::mnemonicToEntropy(QStringView mnemonic)
{
    const auto parts = mnemonic.split(u' ');
    const int count = static_cast<int>(parts.size());
    if (count < 12 || count > 24 || count % 3 != 0) return std::nullopt;

    const int totalBits = count * 11;
    const int checksumBits = totalBits / 33;
    const int entropyBytes = (totalBits - checksumBits) / 8;
    // One spare byte holds the checksum bits that follow the entropy.
    SecretBytes bits(entropyBytes + 1);
    int bit = 0;
    for (const auto& word : parts) {
        const auto index = indexOf(word);
        if (!index) return std::nullopt;
        for (int i = 10; i >= 0; --i, ++bit) {
            if ((*index >> i) & 1) bits.data()[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
    }
    SecretBytes entropy = bits.mid(0, entropyBytes);
    const auto expected = static_cast<std::uint8_t>(sha256(entropy).at(0));
    const auto given = bits.data()[entropyBytes];
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - checksumBits));
    if ((expected & mask) != (given & mask)) return std::nullopt;
    return entropy;
}

bool Bip39::isValid(QStringView mnemonic)
{
    return mnemonicToEntropy(mnemonic).has_value();
}

SecretBytes Bip39::mnemonicToSeed(QStringView mnemonic, QStringView passphrase)
{
    // Every text form of the phrase and the passphrase is wiped, as are the UTF-8 forms that
    // reach PBKDF2.
    const WipedText phrase(mnemonic.toString());
    const WipedText phraseNfkd(phrase.text.normalized(QString::NormalizationForm_KD));
    SecretBytes password = SecretBytes::adopt(phraseNfkd.text.toUtf8());
    WipedText saltText(QStringLiteral("mnemonic"));
    saltText.text.reserve(8 + passphrase.size());
    saltText.text.append(passphrase);
    const WipedText saltNfkd(saltText.text.normalized(QString::NormalizationForm_KD));
    SecretBytes salt = SecretBytes::adopt(saltNfkd.text.toUtf8());
    return pbkdf2HmacSha512(password, salt, kSeedRounds, kSeedSize);
}

} // namespace corvane
