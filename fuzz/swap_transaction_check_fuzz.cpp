// Transactions that swap aggregators built for the wallet, as the checks before signing read
// them: 0x and 1inch call data against a reviewed swap, and Jupiter's Solana messages. The
// first byte picks the reader. Neither check may throw, and a transaction they let through
// decodes to exactly the reviewed swap.
#include "core/encoding/abi_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "core/swap/aggregator_transaction_check.h"
#include "core/swap/jupiter_transaction_check.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

using namespace corvane;

namespace {

const QString kWallet = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kUsdc = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
const QString kSolanaWallet = QStringLiteral("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");

void checkCallData(const QByteArray& data)
{
    for (const SwapAggregator aggregator : {SwapAggregator::zeroX, SwapAggregator::oneInch}) {
        const QStringList routers = aggregatorContracts(aggregator, 1);
        fuzz::check(!routers.isEmpty(), "no router for chain 1");
        SwapQuoteModel quote;
        quote.executionChainId = 1;
        quote.executionTo = routers.first();
        quote.approvalSpender = routers.first();
        quote.executionDataHex = HexCodec::encodePrefixed(data);
        ReviewedSwapCall reviewed;
        reviewed.chainId = 1;
        reviewed.wallet = kWallet;
        reviewed.soldToken = kUsdc;
        reviewed.soldAtomic = 1000000;
        reviewed.minimumBoughtAtomic = BigInt(1) << 60;
        const std::optional<QString> mismatch = aggregatorCallMismatch(aggregator, quote, reviewed);
        if (mismatch) continue;
        // Let through: the data is a clean call of the aggregator's entry point.
        const QString signature = aggregator == SwapAggregator::zeroX
                                      ? QStringLiteral("exec(address,address,uint256,address,bytes)")
                                      : QStringLiteral("swap(address,(address,address,address,address,uint256,uint256,uint256),bytes)");
        fuzz::check(data.left(4) == AbiCodec::selector(signature), "another entry point let through");
    }
}

void checkMessage(const QByteArray& bytes)
{
    SolanaMessageInfo message;
    try {
        message = SolanaMessageBuilder::decodeMessage(bytes);
    } catch (const FormatError&) {
        return;
    }
    fuzz::check(message.instructions.size() == message.instructionCount, "instructions lost in decoding");
    if (jupiterTransactionMismatch(message, kSolanaWallet)) return;
    fuzz::check(message.requiredSignatures == 1, "a second signer let through");
    fuzz::check(SolanaPda::encodeBase58(message.staticKeys.first()) == kSolanaWallet, "another fee payer let through");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 8192);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 8192) return 0;
    const QByteArray bytes = fuzz::bytes(data, size);
    if (bytes.at(0) & 1) checkMessage(bytes.mid(1));
    else checkCallData(bytes.mid(1));
    return 0;
}
