// Serialised Tron transactions (protobuf) that a node built for the wallet to sign.
#include "core/tron/tron_raw_transaction.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 8192);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 8192) return 0;
    const QByteArray raw = fuzz::bytes(data, size);
    TronRawTransaction transaction;
    try {
        transaction = TronRawTransaction::decode(raw);
    } catch (const FormatError&) {
        return 0;
    }
    for (const TronRawTransaction::Contract& contract : transaction.contracts) {
        fuzz::check(contract.typeUrl.size() <= raw.size() && contract.data.size() <= raw.size(),
                    "a field is longer than the input");
    }
    return 0;
}
