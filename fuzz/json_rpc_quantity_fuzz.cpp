// Quantities and hex data in JSON-RPC answers from nodes and requests from dApps.
#include "core/evm/json_rpc_quantity.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace corvane;

namespace {

void readQuantity(const QJsonValue& value)
{
    std::optional<BigInt> quantity;
    try {
        quantity = parseJsonRpcQuantity(value);
    } catch (const FormatError&) {
    }
    // Decimal text may reach 78 digits (up to 10^78 - 1) while hex stops at 64 digits, so
    // only a quantity that fits 256 bits has a hex form to read back.
    static const BigInt kMaxWord = (BigInt(1) << 256) - 1;
    if (quantity) fuzz::check(*quantity >= 0, "negative quantity");
    if (quantity && *quantity <= kMaxWord) {
        // Canonical hex of the quantity reads back as the same number.
        const QString hex = evm::toQuantityHex(*quantity);
        fuzz::check(parseJsonRpcQuantity(QJsonValue(hex)) == *quantity, "quantity hex does not round-trip");
        fuzz::check(evm::parseHexBigInt(hex) == quantity, "tolerant read differs on canonical hex");
    }
    try {
        (void)etherAmountFromJsonRpcQuantity(value);
    } catch (const FormatError&) {
    }
    const std::optional<BigInt> tolerant = evm::parseHexBigInt(value);
    fuzz::check(!tolerant || *tolerant >= 0, "negative tolerant read");
    const std::optional<qint64> narrow = evm::parseHexInt(value);
    fuzz::check(!narrow || (tolerant && BigInt(*narrow) == *tolerant), "64-bit read differs from the wide one");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 2048);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 2048) return 0;
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);

    readQuantity(QJsonValue(text));
    // The same bytes as a JSON value, the way a node's answer brings numbers in.
    const QJsonDocument document = QJsonDocument::fromJson("[" + input + "]");
    if (document.isArray() && !document.array().isEmpty()) readQuantity(document.array().at(0));

    if (const std::optional<QByteArray> hexData = evm::decodeHexData(text)) {
        fuzz::check(evm::decodeHexData(evm::bytesToHex(*hexData)) == hexData, "hex data does not round-trip");
    }
    return 0;
}
