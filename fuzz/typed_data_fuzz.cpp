// eth_signTypedData payloads (v1, v3, v4) as a dApp sends them.
#include "core/typed_data_signer.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 16384);
    return 0;
}

// First byte: the version; the rest is the request param's raw JSON.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 16384) return 0;
    const TypedDataSignVersion versions[] = {TypedDataSignVersion::v1, TypedDataSignVersion::v3,
                                             TypedDataSignVersion::v4};
    const TypedDataSignVersion version = versions[data[0] % 3];
    const QByteArray param = fuzz::bytes(data + 1, size - 1);

    QString payload;
    try {
        payload = TypedDataSigner::normalizePayloadJson(param);
    } catch (const AppError&) {
        payload = QString::fromUtf8(param);
    }

    QByteArray hash;
    try {
        hash = TypedDataSigner::hash(payload, version);
    } catch (const AppError&) {
        return 0;
    }
    fuzz::check(hash.size() == 32, "hash is not 32 bytes");
    // The text shown to the user is the normalised one: it must sign the same hash.
    const QString normalized = TypedDataSigner::normalizeTypedData(payload);
    fuzz::check(TypedDataSigner::hash(normalized, version) == hash, "normalising changed the hash");
    if (version != TypedDataSignVersion::v1) {
        const TypedDataHashes parts = TypedDataSigner::hashTypedMessage(payload, version);
        fuzz::check(parts.digest == hash, "digest differs from the signed hash");
    }
    return 0;
}
