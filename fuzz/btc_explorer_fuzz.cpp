// Answers of an Esplora-style Bitcoin explorer: address summaries, transaction lists,
// unspent outputs with their funding transactions, and recommended fees.
#include "core/bitcoin/btc_address_balance.h"
#include "core/bitcoin/btc_fee_service.h"
#include "core/bitcoin/btc_history_service.h"
#include "core/bitcoin/btc_json_fields.h"
#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_utxo_service.h"
#include "core/non_evm/non_evm_transaction_history_service.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

#include <memory>

using namespace corvane;

namespace {

const QString kAddress = QStringLiteral("bc1qme");

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

// First byte: which reader. The rest: answer bodies separated by NUL bytes, handed out in
// the order the requests are made (the last one again when they run out).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) return 0;
    const QList<QByteArray> bodies = fuzz::bytes(data + 1, size - 1).split('\0');
    auto next = std::make_shared<qsizetype>(0);
    HttpClient::install(std::make_shared<fuzz::ScriptedHttpClient>([bodies, next](const HttpRequest&) {
        HttpResponse response;
        response.status = 200;
        response.body = bodies.at(std::min(*next, bodies.size() - 1));
        ++*next;
        return response;
    }));
    // A port nothing listens on: the scripted client answers before any connection.
    BtcRpcService rpc(QStringLiteral("http://127.0.0.1:9/api"), {});

    try {
        switch (data[0] % 5) {
        case 0: {
            const BtcAddressBalance balance = fuzz::await(BtcAddressBalance::load(rpc, kAddress));
            fuzz::check(balance.confirmedSats <= btc_json::kMaxMoneySats, "balance beyond the money supply");
            break;
        }
        case 1: {
            BtcHistoryService history(rpc);
            const QList<BtcTransactionModel> rows = fuzz::await(history.loadHistory(kAddress));
            fuzz::check(rows.size() <= BtcHistoryService::kLimit, "more rows than the limit");
            for (const BtcTransactionModel& row : rows) {
                fuzz::check(!row.txid.isEmpty(), "a row without a txid");
                fuzz::check(row.amountSats >= 0, "negative net amount");
            }
            break;
        }
        case 2: {
            BtcUtxoService utxos(rpc);
            for (const BtcUtxoModel& utxo : fuzz::await(utxos.loadSpendableUtxos(kAddress))) {
                fuzz::check(utxo.valueSats >= 1 && utxo.valueSats <= btc_json::kMaxMoneySats, "unspendable value");
            }
            break;
        }
        case 3: {
            // Pages are cached process-wide; each input must be read afresh.
            NonEvmTransactionHistoryService::clearCacheForTests();
            const NonEvmHistoryPage page = fuzz::await(NonEvmTransactionHistoryService().fetchBitcoin(kAddress, rpc));
            fuzz::check(page.items.size() <= NonEvmTransactionHistoryService::kBitcoinLimit,
                        "more activity records than the limit");
            break;
        }
        default: {
            BtcFeeService fees(rpc);
            const BtcFeeLevels levels = fuzz::await(fees.loadFeeRates());
            fuzz::check(levels.slow >= 1 && levels.slow <= levels.market && levels.market <= levels.fast,
                        "fee levels out of order");
            break;
        }
        }
    } catch (const AppError&) {
    }
    return 0;
}
