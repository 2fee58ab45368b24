#pragma once

#include "core/crypto/secret_bytes.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace corvane {

/// BIP-39 mnemonics over the official English word list (shipped as the resource
/// ":/corvane/bip39/english.txt").
///
/// Phrases are read exactly as given: words separated by single ASCII spaces, lower case.
/// Callers that accept typed input normalise it first (see HDWallet::normalizeMnemonic).
class Bip39 {
public:
    /// The 2048 words in list order. Throws StateError when the resource is missing or
    /// damaged (a build fault, never user input).
    static const QStringList& wordList();

    /// The index of `word` in the list, or nothing.
    static std::optional<int> indexOf(QStringView word);

    /// The phrase that encodes `entropy` (16, 20, 24, 28 or 32 bytes: 12 to 24 words).
    /// Other sizes throw InvalidArgumentError.
    static QString entropyToMnemonic(QByteArrayView entropy);

    /// The entropy a phrase encodes, or nothing when it is not a BIP-39 phrase: 12, 15,
    /// 18, 21 or 24 known words separated by single spaces with a matching checksum.
    static std::optional<SecretBytes> mnemonicToEntropy(QStringView mnemonic);

    /// True when `mnemonicToEntropy` gives a value.
    static bool isValid(QStringView mnemonic);

    /// The 64-byte seed: PBKDF2-HMAC-SHA512, 2048 rounds, over the NFKD forms of the
    /// phrase and of "mnemonic" followed by `passphrase`. The phrase is not checked
    /// (BIP-39 defines the seed of any text). Slow (milliseconds): keep it off the UI
    /// thread where the caller can.
    static SecretBytes mnemonicToSeed(QStringView mnemonic, QStringView passphrase = {});
};

} // namespace corvane
