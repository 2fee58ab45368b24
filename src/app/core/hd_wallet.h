#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/crypto/secret_text.h"
#include "core/evm/evm_private_key.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace corvane {

/// Mnemonics and the wallet's EVM account keys (BIP-39 seed, BIP-32 path
/// m/44'/60'/0'/0/<index>), and the seed that the other chains' key services derive from.
///
/// The seed of the last mnemonic used is cached process-wide, in wiping buffers, so that
/// deriving several accounts or several chains from one phrase computes PBKDF2 once.
/// Wallet state calls `clearSeedCache` when the wallet locks and when it is removed.
/// All functions are safe to call from any thread; the async ones run their heavy work
/// on a worker thread and resume on the caller's.
class HDWallet {
public:
    /// `mnemonic` without surrounding whitespace, in lower case. Inner whitespace is kept, so
    /// a phrase with two blanks between words stays invalid. Built in one buffer that is
    /// wiped when the result goes.
    static WipedText normalizeMnemonic(QStringView mnemonic);

    /// A new phrase from the secure random source: 24 words for `wordCount` 24, otherwise
    /// 12. Throws StateError("Mnemonic generation failed: <cause>").
    static QString generateMnemonic(int wordCount = 12);

    /// True when the normalised text is a BIP-39 English phrase of 12 to 24 words with a
    /// matching checksum.
    static bool isValidMnemonic(QStringView mnemonic);

    /// The EVM key of account `accountIndex` (m/44'/60'/0'/0/<index>). Throws
    /// InvalidArgumentError("Invalid mnemonic") before any work for an invalid phrase and
    /// RangeError("Index must be >= 0") for a negative index.
    static QCoro::Task<EvmPrivateKey> deriveAccountAsync(QString mnemonic, int accountIndex);

    /// The EVM keys of accounts 0 … count − 1 in index order, derived in one worker call.
    /// Fails as `deriveAccountAsync`; a count below 1 throws RangeError.
    static QCoro::Task<QList<EvmPrivateKey>> deriveAccountsAsync(QString mnemonic, int count = 1);

    /// An EVM key from 64 hex digits with an optional lower-case "0x". Throws
    /// InvalidArgumentError("Invalid private key length") for another length,
    /// FormatError("Invalid hexadecimal data") for a non-hex digit, and
    /// RangeError("Private key is out of range") for 0 or a value at or above the curve
    /// order.
    static EvmPrivateKey importFromPrivateKey(QStringView text);

    /// The 64-byte BIP-39 seed (empty passphrase) of the normalised phrase, through the
    /// cache, computed on the calling thread when it is not cached. The phrase is not
    /// validated here.
    static SecretBytes seedFor(QStringView mnemonic);

    /// As `seedFor`, computing on a worker thread.
    static QCoro::Task<SecretBytes> seedForAsync(QString mnemonic);

    /// Wipes the cached phrase and seed. A computation already running when this is called
    /// does not refill the cache.
    static void clearSeedCache();

    /// The EVM keys of accounts first … first + count − 1 of `seed`, on the calling thread.
    /// Throws StateError when BIP-32 declares one of the nodes invalid.
    static QList<SecretBytes> deriveEvmKeys(QByteArrayView seed, int first, int count);

    /// How many seeds were computed since the process started (for tests of the cache).
    static std::uint64_t seedComputationCount();
};

} // namespace corvane
