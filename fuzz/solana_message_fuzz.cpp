// Solana messages that a remote party (a dApp, Solana Pay, a node) built for the wallet.
#include "core/solana/solana_message_builder.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    const QByteArray bytes = fuzz::bytes(data, size);

    try {
        const SolanaShortVecResult length = SolanaMessageBuilder::decodeShortVec(bytes);
        fuzz::check(length.value >= 0 && length.value <= 0xffff, "compact-u16 beyond 16 bits");
        // Only the shortest form is valid, so the value encodes back to the bytes it came from.
        fuzz::check(SolanaMessageBuilder::encodeShortVecLength(length.value) == bytes.left(length.length),
                    "compact-u16 is not canonical");
    } catch (const FormatError&) {
    }

    try {
        const SolanaMessageInfo info = SolanaMessageBuilder::decodeMessage(bytes);
        fuzz::check(info.requiredSignatures <= info.staticKeys.size(), "more signers than keys");
        for (const QByteArray& key : info.staticKeys) fuzz::check(key.size() == 32, "a key is not 32 bytes");
        fuzz::check(info.recentBlockhash.size() == 32, "blockhash is not 32 bytes");
    } catch (const FormatError&) {
    }
    return 0;
}
