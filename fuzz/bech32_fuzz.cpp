// Bech32, Bech32m and segwit addresses as the user pastes or scans them.
#include "core/encoding/bech32.h"
#include "core/encoding/segwit_address_codec.h"
#include "support/fuzz_support.h"

using namespace corvane;

// Feeds one fuzzed text to the Bech32 decoder and then to the segwit decoder for the prefixes bc
// and tb. Whatever either of them accepts must encode back to the lower-cased input; a refused
// text passes without further checks.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 256) return 0;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));

    if (const std::optional<Bech32Data> decoded = Bech32::decode(text)) {
        // One case throughout, so the lower-case form is the one canonical text.
        fuzz::check(Bech32::encode(decoded->hrp, decoded->values, decoded->encoding) == text.toLower(),
                    "Bech32 decode then encode changed the text");
        for (const char value : decoded->values) fuzz::check(value >= 0 && value < 32, "data value beyond 5 bits");
        // Regrouping without padding may refuse the leftover bits, so a refusal is skipped. Two
        // values are 10 bits: one byte and 2 spare bits, which the padded way back fills in again
        // to give two values.
        if (const auto regrouped = Bech32::convertBits(decoded->values, 5, 8, false)) {
            fuzz::check(Bech32::convertBits(*regrouped, 8, 5, true) == decoded->values, "convertBits round-trip");
        }
    }
    for (const QString& hrp : {QStringLiteral("bc"), QStringLiteral("tb")}) {
        if (const std::optional<SegwitAddress> address = SegwitAddressCodec::decode(hrp, text)) {
            fuzz::check(SegwitAddressCodec::encode(hrp, address->version, address->program) == text.toLower(),
                        "segwit decode then encode changed the address");
        }
    }
    return 0;
}
