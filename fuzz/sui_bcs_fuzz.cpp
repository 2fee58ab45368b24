// BCS TransactionData that a Sui node built for the wallet to sign.
#include "core/sui/sui_transaction_data.h"
#include "core/sui/sui_transaction_service.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

using namespace corvane;

namespace {

QString objectId(char c) { return QStringLiteral("0x") + QString(64, QLatin1Char(c)); }

// The payments the seeds were built for: 5000 MIST of SUI split from the gas coin, or 5000
// units of another coin split from its own object.
SuiExpectedPayment expectedPayment(bool payFromGas)
{
    SuiExpectedPayment expected;
    expected.sender = objectId('a');
    expected.recipient = objectId('b');
    expected.amount = BigInt(5000);
    expected.payFromGas = payFromGas;
    if (payFromGas) {
        expected.gasBudget = SuiTransactionService::kSuiGasBudget;
        expected.spendableCoinIds = {objectId('1'), objectId('2')};
        expected.gasCoinIds = {objectId('1'), objectId('2')};
    } else {
        expected.gasBudget = SuiTransactionService::kCoinGasBudget;
        expected.spendableCoinIds = {objectId('3')};
        expected.gasCoinIds = {objectId('1')};
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 8192);
    return 0;
}

// First byte even: a SUI payment is expected; odd: a payment of another coin.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 8192) return 0;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    fuzz::check(SuiTransactionData::digestOf(bytes).size() >= 32, "digest text too short");
    try {
        SuiTransactionData::verifyPayment(bytes, expectedPayment((data[0] & 1) == 0));
    } catch (const AppError&) {
    }
    return 0;
}
