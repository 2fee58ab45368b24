// Base58 and Base58Check texts: Solana and Tron addresses, WIF keys and extended keys.
#include "core/multichain/base58_codec.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

using namespace corvane;

namespace {
// Above the 256-byte input bound once encoded, so round trips of any input fit.
constexpr qsizetype kLimit = 512;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Addresses and keys are at most 112 characters; a little beyond that is still tried.
    fuzz::initialize(argc, argv, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 256) return 0;
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);

    // Text to bytes: the encoding has one form per byte string, so the trimmed text comes back.
    const std::optional<QByteArray> decoded = Base58Codec::decode(text, kLimit);
    if (decoded) {
        fuzz::check(Base58Codec::encode(*decoded) == text.trimmed(), "decode then encode changed the text");
        fuzz::check(Base58Codec::decodeOrThrow(text, kLimit) == *decoded, "the two decoders disagree");
    } else {
        bool threw = false;
        try {
            (void)Base58Codec::decodeOrThrow(text, kLimit);
        } catch (const FormatError&) {
            threw = true;
        }
        fuzz::check(threw, "decodeOrThrow accepted what decode refused");
    }
    if (const std::optional<QByteArray> payload = Base58Codec::decodeCheck(text, kLimit)) {
        fuzz::check(Base58Codec::encodeCheck(*payload) == text.trimmed(), "Base58Check does not round-trip");
    }

    // Bytes to text and back.
    fuzz::check(Base58Codec::decode(Base58Codec::encode(input), kLimit) == input, "encode then decode changed the bytes");
    // Base58Check needs at least one payload byte (the empty payload is refused by design).
    if (!input.isEmpty()) {
        fuzz::check(Base58Codec::decodeCheck(Base58Codec::encodeCheck(input), kLimit) == input, "encodeCheck then decodeCheck");
    }
    return 0;
}
