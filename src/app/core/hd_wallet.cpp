#include "core/hd_wallet.h"

#include "core/bip32.h"
#include "core/bip39.h"
#include "core/crypto/random.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <exception>

namespace corvane {

namespace {

class SeedCache {
public:
    std::optional<SecretBytes> find(const SecretBytes& phrase)
    {
        QMutexLocker lock(&m_mutex);
        if (m_seed.isEmpty() || !(m_phrase == phrase)) return std::nullopt;
        return m_seed;
    }

    std::uint64_t generation()
    {
        QMutexLocker lock(&m_mutex);
        return m_generation;
    }

    /// Stores unless the cache was cleared since `generation` was read: a seed computed
    /// before a lock must not outlive it.
    void store(const SecretBytes& phrase, const SecretBytes& seed, std::uint64_t generation)
    {
        QMutexLocker lock(&m_mutex);
        if (generation != m_generation) return;
        m_phrase = phrase;
        m_seed = seed;
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        ++m_generation;
        m_phrase.clear();
        m_seed.clear();
    }

private:
    QMutex m_mutex;
    SecretBytes m_phrase;
    SecretBytes m_seed;
    std::uint64_t m_generation = 0;
};

SeedCache& seedCache()
{
    static SeedCache cache;
    return cache;
}

std::atomic<std::uint64_t> g_seedComputations{0};

SecretBytes computeSeed(const SecretBytes& phrase)
{
    ++g_seedComputations;
    const WipedText text(QString::fromUtf8(phrase.view()));
    return Bip39::mnemonicToSeed(text.text);
}

SecretBytes phraseBytes(QStringView mnemonic)
{
    const WipedText normalized = HDWallet::normalizeMnemonic(mnemonic);
    return SecretBytes::adopt(normalized.text.toUtf8());
}

/// What a worker hands back: the value or the failure, so any exception type reaches the
/// awaiting coroutine intact (QtConcurrent only carries QException subclasses).
template <typename T>
struct WorkerResult {
    T value{};
    std::exception_ptr error;
};

template <typename T, typename F>
QFuture<WorkerResult<T>> runWorker(F work)
{
    return QtConcurrent::run([work = std::move(work)]() {
        WorkerResult<T> result;
        try {
            result.value = work();
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}

void checkIndex(int index)
{
    if (index < 0) throw RangeError(QStringLiteral("Index must be >= 0"));
}

QList<EvmPrivateKey> toEvmKeys(QList<SecretBytes> keys)
{
    QList<EvmPrivateKey> result;
    result.reserve(keys.size());
    for (auto& key : keys) result.append(EvmPrivateKey(std::move(key)));
    return result;
}

} // namespace

WipedText HDWallet::normalizeMnemonic(QStringView mnemonic)
{
    const QStringView trimmed = mnemonic.trimmed();
    WipedText normalized;
    // Reserved up front, so the buffer never grows and leaves a copy behind; lowered one
    // character at a time, so no intermediate text is made.
    normalized.text.reserve(trimmed.size());
    for (const QChar c : trimmed) normalized.text.append(c.toLower());
    return normalized;
}

QString HDWallet::generateMnemonic(int wordCount)
{
    try {
        const SecretBytes entropy = secureRandomSecret(wordCount == 24 ? 32 : 16);
        return Bip39::entropyToMnemonic(entropy);
    } catch (const AppError& error) {
        throw StateError(QStringLiteral("Mnemonic generation failed: ") + error.message());
    } catch (const std::exception& error) {
        throw StateError(QStringLiteral("Mnemonic generation failed: ") + QString::fromUtf8(error.what()));
    }
}

bool HDWallet::isValidMnemonic(QStringView mnemonic)
{
    const WipedText normalized = normalizeMnemonic(mnemonic);
    return Bip39::isValid(normalized.text);
}

SecretBytes HDWallet::seedFor(QStringView mnemonic)
{
    const SecretBytes phrase = phraseBytes(mnemonic);
    if (auto cached = seedCache().find(phrase)) return std::move(*cached);
    const std::uint64_t generation = seedCache().generation();
    SecretBytes seed = computeSeed(phrase);
    seedCache().store(phrase, seed, generation);
    return seed;
}

QCoro::Task<SecretBytes> HDWallet::seedForAsync(QString mnemonic)
{
    SecretBytes phrase = phraseBytes(mnemonic);
    if (auto cached = seedCache().find(phrase)) co_return std::move(*cached);
    const std::uint64_t generation = seedCache().generation();
    auto future = runWorker<SecretBytes>([phrase]() { return computeSeed(phrase); });
    WorkerResult<SecretBytes> result = co_await future;
    if (result.error) std::rethrow_exception(result.error);
    seedCache().store(phrase, result.value, generation);
    co_return std::move(result.value);
}

void HDWallet::clearSeedCache()
{
    seedCache().clear();
}

QList<SecretBytes> HDWallet::deriveEvmKeys(QByteArrayView seed, int first, int count)
{
    checkIndex(first);
    const StateError failed(QStringLiteral("Unable to derive EVM private key"));
    auto master = Bip32Node::fromSeed(seed);
    if (!master) throw failed;
    // The account level's parent is shared, so walk the hardened part once.
    auto parent = master->derivePath(u"m/44'/60'/0'/0");
    if (!parent) throw failed;
    QList<SecretBytes> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto child = parent->derive(static_cast<std::uint32_t>(first + i));
        if (!child) throw failed;
        keys.append(child->privateKey());
    }
    return keys;
}

QCoro::Task<EvmPrivateKey> HDWallet::deriveAccountAsync(QString mnemonic, int accountIndex)
{
    if (!isValidMnemonic(mnemonic)) throw InvalidArgumentError(QStringLiteral("Invalid mnemonic"));
    checkIndex(accountIndex);
    SecretBytes seed = co_await seedForAsync(std::move(mnemonic));
    auto future = runWorker<QList<SecretBytes>>([seed, accountIndex]() { return deriveEvmKeys(seed, accountIndex, 1); });
    WorkerResult<QList<SecretBytes>> result = co_await future;
    if (result.error) std::rethrow_exception(result.error);
    co_return EvmPrivateKey(std::move(result.value.front()));
}

QCoro::Task<QList<EvmPrivateKey>> HDWallet::deriveAccountsAsync(QString mnemonic, int count)
{
    if (!isValidMnemonic(mnemonic)) throw InvalidArgumentError(QStringLiteral("Invalid mnemonic"));
    if (count < 1) throw RangeError(QStringLiteral("Account count must be at least 1"));
    SecretBytes seed = co_await seedForAsync(std::move(mnemonic));
    auto future = runWorker<QList<SecretBytes>>([seed, count]() { return deriveEvmKeys(seed, 0, count); });
    WorkerResult<QList<SecretBytes>> result = co_await future;
    if (result.error) std::rethrow_exception(result.error);
    co_return toEvmKeys(std::move(result.value));
}

EvmPrivateKey HDWallet::importFromPrivateKey(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(u"0x")) digits = digits.sliced(2);
    if (digits.size() != 64) throw InvalidArgumentError(QStringLiteral("Invalid private key length"));
    // HexCodec alone would also take a second "0X" prefix inside the 64 characters.
    for (QChar c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F) {
            throw FormatError(QStringLiteral("Invalid hexadecimal data"));
        }
    }
    return EvmPrivateKey(SecretBytes::adopt(HexCodec::decode(digits)));
}

std::uint64_t HDWallet::seedComputationCount()
{
    return g_seedComputations.load();
}

} // namespace corvane
