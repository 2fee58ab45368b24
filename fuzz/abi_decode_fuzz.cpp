// ABI type texts and ABI data, as dApps and contracts hand them to the wallet.
#include "core/encoding/abi_codec.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 8192);
    return 0;
}

// The input is a type text, a line break, then the data to decode as that type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 8192) return 0;
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\n');
    if (split < 0) return 0;
    const QString typeText = QString::fromUtf8(input.left(split));
    const QByteArray encoded = input.mid(split + 1);

    std::vector<AbiType> types;
    try {
        types.push_back(AbiType::parse(typeText));
    } catch (const InvalidArgumentError&) {
        return 0;
    }
    // The canonical name is a type text that names the same type.
    fuzz::check(AbiType::parse(types.front().canonicalName()) == types.front(), "canonical name reads differently");

    std::vector<AbiValue> values;
    try {
        values = AbiCodec::decode(types, encoded);
    } catch (const FormatError&) {
        return 0;
    }
    // What decodes encodes, and its encoding (offsets in order, nothing shared) is canonical.
    const QByteArray canonical = AbiCodec::encode(types, values);
    fuzz::check(AbiCodec::decode(types, canonical) == values, "re-encoded data decodes differently");
    fuzz::check(AbiCodec::encode(types, AbiCodec::decode(types, canonical)) == canonical, "encoding is not stable");
    return 0;
}
