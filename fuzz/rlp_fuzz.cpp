// RLP as signed transactions and node answers carry it.
#include "core/encoding/rlp.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

using namespace corvane;

namespace {

void checkIntegers(const RlpItem& item)
{
    if (item.isList()) {
        for (const RlpItem& child : item.items()) checkIntegers(child);
        return;
    }
    try {
        const BigInt value = item.toUint();
        fuzz::check(RlpItem::fromUint(value) == item, "integer read is not the canonical form");
    } catch (const FormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    const QByteArray input = fuzz::bytes(data, size);
    RlpItem item;
    try {
        item = Rlp::decode(input);
    } catch (const FormatError&) {
        return 0;
    }
    // Only the canonical encoding decodes, so encoding gives back the very bytes.
    fuzz::check(Rlp::encode(item) == input, "decode then encode changed the bytes");
    checkIntegers(item);
    return 0;
}
