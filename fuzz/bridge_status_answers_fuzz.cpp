// Answers of the bridges' status interfaces (LI.FI, Socket, Across) as an open transfer is
// reconciled: nothing throws, only the status fields of the record change, the source's own
// hash is never taken for the destination, an unconfirmed source stays pending, and the
// record reads back from its stored text.
#include "core/bridge/bridge_settlement_service.h"
#include "support/fuzz_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

using namespace corvane;

namespace {

// Runs one open transfer through reconcileTransfer against scripted answers and compares the
// returned record with the one that went in. A shared Script feeds the HTTP stub: requests to kRpc
// get a receipt picked by the first input byte, and other requests get the next status body. The
// static text readers are tried on each body beforehand, without any request. The stub has to be
// installed before the transfer is reconciled, because the service is handed no client of its own.
const QString kSource = QStringLiteral("0x") + QString(64, u'a');
const QString kRpc = QStringLiteral("https://rpc.invalid/");

// Held by a shared_ptr in both the test body and the HTTP stub, so the position in the list
// carries over from one request to the next.
struct Script {
    QList<QByteArray> bodies;  // the status answers, in the order they are asked for
    qsizetype next = 0;
    int sourceReceipt = 0;       // 0: none yet, 1: succeeded, 2: reverted
    int destinationReceipt = 0;  // the same for any other hash
};

// Builds the JSON-RPC reply to a receipt request. A null result is how a node reports a
// transaction that is not mined yet; otherwise the receipt holds nothing but its status, so the
// service has no block number or logs to lean on.
QByteArray rpcAnswer(int receipt)
{
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1}};
    if (receipt == 0) {
        answer.insert(QStringLiteral("result"), QJsonValue::Null);
    } else {
        answer.insert(QStringLiteral("result"),
                      QJsonObject{{QStringLiteral("status"), receipt == 1 ? QStringLiteral("0x1") : QStringLiteral("0x0")}});
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Covers only bodies that are JSON objects. The result of classifyStatus is not compared with
// anything: the call just has to return for whatever status text was extracted.
void checkStatics(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return;
    const QJsonObject object = document.object();
    for (const QString& text : BridgeSettlementService::collectStrings(object)) {
        fuzz::check(!text.isEmpty() && text == text.trimmed(), "a collected text that is blank or untrimmed");
    }
    for (const QString& hash : BridgeSettlementService::collectTxHashes(object)) {
        fuzz::check(BridgeSettlementService::looksLikeTxHash(hash) || BridgeSettlementService::looksLikeSolanaSignature(hash),
                    "a collected hash that looks like none");
    }
    const QString status = BridgeSettlementService::extractStatus(object);
    fuzz::check(status == status.trimmed(), "an untrimmed status");
    (void)BridgeSettlementService::classifyStatus(status);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

// First byte: the bridge (bits 0-1), the source receipt (bits 2-3) and the destination
// receipt (bits 4-5). The rest: status answers separated by NUL bytes, handed out in order
// (the last one again when they run out).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) return 0;
    auto script = std::make_shared<Script>();
    // Splitting an empty array still gives one empty body, so the list has at least one entry and
    // the index of the last one is never negative.
    script->bodies = fuzz::bytes(data + 1, size - 1).split('\0');
    // The remainder is taken of the whole shifted byte, so higher bits count as well. Byte 0x14 is
    // 20: 20 >> 2 is 5, which leaves 2, a reverted source; 20 >> 4 is 1, a destination that
    // succeeded.
    script->sourceReceipt = (data[0] >> 2) % 3;
    script->destinationReceipt = (data[0] >> 4) % 3;
    for (const QByteArray& body : std::as_const(script->bodies)) checkStatics(body);

    HttpClient::install(std::make_shared<fuzz::ScriptedHttpClient>([script](const HttpRequest& request) {
        HttpResponse response;
        response.status = 200;
        // Only the address tells the two kinds of request apart, and a receipt request does not
        // use up a status body.
        if (request.url.toString().startsWith(kRpc)) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            // Qt gives an empty string when the body, the params or the first entry is missing,
            // and such a call gets the destination's receipt. Case is ignored below because hex
            // digits in another case name the same transaction.
            const QString hash = call.value(QStringLiteral("params")).toArray().at(0).toString();
            response.body = rpcAnswer(hash.compare(kSource, Qt::CaseInsensitive) == 0 ? script->sourceReceipt
                                                                                       : script->destinationReceipt);
        } else {
            // The counter itself is not capped, only the index is. With two bodies, four requests
            // get bodies 0, 1, 1 and 1.
            response.body = script->bodies.at(std::min(script->next, script->bodies.size() - 1));
            ++script->next;
        }
        return response;
    }));

    BridgeSettlementService::Options options;
    // Every chain id resolves to the same RPC address, so the stub can tell source from
    // destination only by the hash asked for.
    options.chainResolver = [](qint64 chainId) -> std::optional<ChainModel> {
        ChainModel chain;
        chain.chainId = chainId;
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = kRpc;
        return chain;
    };
    options.hosts = BridgeStatusHosts{QStringLiteral("https://lifi.invalid"), QStringLiteral("https://socket.invalid"),
                                      QStringLiteral("https://across.invalid")};
    BridgeSettlementService service(options);

    // Four entries, so the low two bits of the first byte are an index that cannot run past the
    // end.
    static const QString kProviders[] = {QStringLiteral("LI.FI"), QStringLiteral("Socket"), QStringLiteral("Across"),
                                         QStringLiteral("lifi")};
    BridgeTransferModel transfer;
    transfer.id = QStringLiteral("t-1");
    transfer.provider = kProviders[data[0] & 3];
    transfer.sourceChainId = 1;
    transfer.destinationChainId = 42161;
    transfer.assetSymbol = QStringLiteral("USDC");
    transfer.amountIn = 100;
    transfer.amountOutExpected = 99.5;
    transfer.minReceived = 99;
    // Starts as in transit, so the later check for pending can pass only if reconciling really
    // sets that status.
    transfer.status = BridgeTransferStatus::inTransit;
    transfer.sourceTxHash = kSource;
    transfer.statusSource = QStringLiteral("Recorded");
    transfer.createdAt = bridgeTransferTime(1'700'000'000'000'000, &transfer.createdAtSubMs);
    transfer.updatedAt = bridgeTransferTime(1'700'000'030'000'000, &transfer.updatedAtSubMs);

    // Nothing here catches, so an exception from the service ends the run as a finding.
    const BridgeTransferModel result = fuzz::await(service.reconcileTransfer(transfer));

    fuzz::check(result.id == transfer.id && result.provider == transfer.provider, "the record's identity changed");
    fuzz::check(result.sourceChainId == transfer.sourceChainId && result.destinationChainId == transfer.destinationChainId,
                "the record's chains changed");
    // Compared exactly, without a tolerance: the amounts have to be carried over as they are, not
    // computed again.
    fuzz::check(result.amountIn == transfer.amountIn && result.minReceived == transfer.minReceived
                    && result.amountOutExpected == transfer.amountOutExpected,
                "the record's amounts changed");
    fuzz::check(result.sourceTxHash == transfer.sourceTxHash && result.assetSymbol == transfer.assetSymbol,
                "the record's source changed");
    if (script->sourceReceipt == 0) {
        fuzz::check(result.status == BridgeTransferStatus::pending, "an unconfirmed source that is not pending");
    }
    if (result.destinationTxHash) {
        fuzz::check(result.destinationTxHash->compare(kSource, Qt::CaseInsensitive) != 0, "the source hash taken for the destination");
        fuzz::check(BridgeSettlementService::looksLikeTxHash(*result.destinationTxHash)
                        || BridgeSettlementService::looksLikeSolanaSignature(*result.destinationTxHash),
                    "a destination that is no transaction id");
    }
    // Holds in one direction only: a failed record without a reason passes.
    fuzz::check(!result.failureReason || result.status == BridgeTransferStatus::failed, "a failure reason on a record that did not fail");

    // Goes through the serialized text and the JSON parser, so the way numbers and strings are
    // written out is covered along with the field mapping.
    const QJsonDocument stored = QJsonDocument::fromJson(result.toJsonText());
    fuzz::check(stored.isObject(), "the stored text is no JSON object");
    fuzz::check(BridgeTransferModel::fromJson(stored.object()) == result, "the record reads back otherwise from its stored text");
    return 0;
}
