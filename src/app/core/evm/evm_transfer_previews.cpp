// The previews of EvmTransferOrchestrator: the checks of a send that need no signature,
// the simulation and the fee, as a map that the send screens read by key.
#include "core/evm/evm_transfer_helpers.h"
#include "core/evm/evm_transfer_orchestrator.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QJsonArray>

namespace corvane {

using namespace evm_transfer;

// Shared end of the three previews: it simulates the transaction, prices it and fills the map, and
// the caller then adds the tail keys. `native` tells whether `amount` is in wei, and so whether it
// may be added to the fee. The operation comes by value, so it stays valid across the wait.
QCoro::Task<QJsonObject> EvmTransferOrchestrator::buildPreviewResult(Operation operation, BigInt amount, bool native,
                                                                     qint64 estimate, QString symbol,
                                                                     EvmTransactionRequest transaction)
{
    std::optional<QJsonObject> simulation;
    try {
        // The callback is called inside the try as well as awaited there, so a throw before its
        // first wait is swallowed too. It gets a copy of the transaction, whose prices are read
        // again below.
        auto simulating = m_callbacks.previewTransaction(transaction);
        std::optional<QJsonObject> answer = co_await std::move(simulating);
        simulation = std::move(answer);
    } catch (...) {
        // An unavailable simulation leaves the preview without one; it never fails it.
    }
    // Placed outside the try, or the catch above would swallow its StateError and the code would
    // go on to read `m_callbacks` of a destroyed orchestrator.
    requireAlive(operation.alive);

    // Prices the same limit and prices that were simulated, so the fee and the simulation describe
    // one transaction. The estimate goes in as received, without `withSafetyMargin`.
    EvmGasParams bound;
    bound.gasLimit = estimate;
    bound.gasPrice = transaction.gasPrice;
    bound.maxPriorityFeePerGas = transaction.maxPriorityFeePerGas;
    bound.maxFeePerGas = transaction.maxFeePerGas;
    const BigInt fee = m_callbacks.estimatedGasCostWei(bound);

    QJsonArray warnings;
    const BigInt cachedBalance = m_callbacks.getNativeBalanceWei();
    // A shortage only warns here, judged by the cached balance. With a balance of 100 and a fee of
    // 15, a native amount of 90 needs 105 and warns; a token amount of 90 does not, because only
    // the fee is paid in the native coin.
    if (native && cachedBalance < amount + fee) {
        warnings.append(QStringLiteral("Insufficient native balance for amount + gas."));
    } else if (!native && cachedBalance < fee) {
        warnings.append(QStringLiteral("Insufficient native balance for gas."));
    }
    // A missing key reads as an undefined value, so a simulation of another shape adds no warning
    // instead of failing the preview.
    if (simulation) {
        const QJsonValue local = simulation->value(QStringLiteral("local"));
        if (local.isObject()) {
            const QJsonValue error = local.toObject().value(QStringLiteral("error"));
            if (error.isString() && !error.toString().isEmpty()) warnings.append(error.toString());
        }
    }

    QJsonObject map;
    // Only a JSON `true` counts, not 1 or "true". A missing simulation also gives false here; the
    // null under "simulation" tells that case from a simulation that failed.
    const bool simulated = simulation && simulation->value(QStringLiteral("success")) == QJsonValue(true);
    map.insert(QStringLiteral("success"), simulated);
    map.insert(QStringLiteral("simulation"), simulation ? QJsonValue(*simulation) : QJsonValue(QJsonValue::Null));
    map.insert(QStringLiteral("estimatedGas"), QString::number(estimate));
    // Wei go out as text because a JSON double is exact only up to 2^53, far below one whole coin
    // of 10^18 wei. A fee of 420000000000000 wei is 0.00042 coins in the next entry.
    map.insert(QStringLiteral("estimatedFeeWei"), toDecimalString(fee));
    map.insert(QStringLiteral("estimatedFeeNative"), approximateAtomicUnits(fee, 18));
    // In atomic units of whatever is sent: wei for the native coin, token units for ERC-20 and 0
    // for NFTs.
    map.insert(QStringLiteral("amountWei"), toDecimalString(amount));
    map.insert(QStringLiteral("symbol"), symbol);
    map.insert(QStringLiteral("warnings"), warnings);
    map.insert(QStringLiteral("network"), operation.chain.name);
    co_return map;
}

// Reads the callbacks without a liveness check of its own, so it must follow `buildPreviewResult`,
// which checks after its only wait.
void EvmTransferOrchestrator::addPreviewTail(QJsonObject& map, const QString& summary, GasSpeed speed,
                                             const QString& actionType) const
{
    map.insert(QStringLiteral("summary"), summary);
    // The cast picks the 64-bit integer constructor of QJsonValue; the count type of
    // `std::chrono::seconds` differs between platforms and may match none exactly.
    map.insert(QStringLiteral("estimatedConfirmationSeconds"),
               static_cast<qint64>(m_callbacks.estimatedConfirmationTime(speed).count()));
    map.insert(QStringLiteral("networkCongestion"), m_callbacks.getNetworkCongestionLabel());
    map.insert(QStringLiteral("actionType"), actionType);
}

// Address and amount are checked before the first wait, so bad input fails without asking a node.
// Unlike the ERC-20 preview it does not throw when the balance is short: that becomes a warning in
// the map.
QCoro::Task<QJsonObject> EvmTransferOrchestrator::previewNativeTransfer(EvmNativePreviewRequest request)
{
    const Operation operation = begin();
    const QString from = addressOrThrow(operation);
    // From whole coins to wei: "1.5" stands for 1500000000000000000.
    const BigInt amount = decimalStringToAtomic(request.amount);
    if (amount <= 0) throw InvalidArgumentError(QStringLiteral("Amount must be greater than 0"));
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);
    const QString recipient = parseRecipient(request.to, false);
    // The braces fill `EvmFeeRequest` by position, so their order must follow its fields. The
    // empty second one is `customGasPrice`, which preview requests do not carry.
    auto feeResolution = m_callbacks.resolveGasParams(
        {request.speed, std::nullopt, request.customMaxFeePerGas, request.customMaxPriorityFeePerGas});
    const EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);

    // An error thrown by the estimate ends the preview; only a failed simulation is tolerated.
    auto estimation = operation.rpc->estimateNativeTransferGas(from, recipient, amount, fees.fees());
    const qint64 estimate = co_await std::move(estimation);
    requireAlive(operation.alive);

    EvmTransactionRequest transaction;
    transaction.from = operation.address;
    transaction.to = recipient;
    transaction.gasLimit = estimate;
    transaction.gasPrice = fees.gasPrice;
    transaction.maxFeePerGas = fees.maxFeePerGas;
    transaction.maxPriorityFeePerGas = fees.maxPriorityFeePerGas;
    transaction.value = amount;

    const QString symbol = operation.chain.symbol;
    auto building = buildPreviewResult(operation, amount, true, estimate, symbol, std::move(transaction));
    QJsonObject map = co_await std::move(building);
    // The summary is given the amount and recipient as the caller wrote them, not their parsed
    // forms.
    addPreviewTail(map, nativeTransferSummary(request.amount, symbol, request.to), request.speed,
                   QStringLiteral("send_native"));
    co_return map;
}

// Checks the token balance before any fee is resolved and throws when it is short, while a lack of
// native coin for gas only adds a warning later.
QCoro::Task<QJsonObject> EvmTransferOrchestrator::previewErc20Transfer(EvmErc20PreviewRequest request)
{
    const Operation operation = begin();
    const QString from = addressOrThrow(operation);
    if (request.amount <= 0) throw InvalidArgumentError(QStringLiteral("Amount must be greater than 0"));
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);
    // Without a row the token is not held: its balance counts as 0 and the preview stops here.
    const std::optional<TokenModel> row = tokenRow(request.tokenAddress);
    // The order matters: `row` is dereferenced only once it is known to exist, and the uses of
    // `row->symbol` and `row->decimals` below rely on this throw. Sending the entire balance
    // passes.
    if (!row || row->balance < request.amount) throw AppError(QStringLiteral("Insufficient token balance"));

    const QString recipient = parseRecipient(request.to, false);
    auto feeResolution = m_callbacks.resolveGasParams(
        {request.speed, std::nullopt, request.customMaxFeePerGas, request.customMaxPriorityFeePerGas});
    const EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);
    auto estimation =
        operation.rpc->estimateErc20TransferGas(request.amount, from, recipient, request.tokenAddress, fees.fees());
    const qint64 estimate = co_await std::move(estimation);
    requireAlive(operation.alive);

    EvmTransactionRequest transaction;
    transaction.from = operation.address;
    // The call goes to the token contract with a value of 0; the recipient and the amount travel
    // in the encoded data.
    transaction.to = request.tokenAddress;
    transaction.gasLimit = estimate;
    transaction.gasPrice = fees.gasPrice;
    transaction.maxFeePerGas = fees.maxFeePerGas;
    transaction.maxPriorityFeePerGas = fees.maxPriorityFeePerGas;
    transaction.value = BigInt(0);
    transaction.data = RpcService::encodeErc20TransferData(request.amount, recipient, request.tokenAddress);

    // `native` is false because token units cannot be added to a fee in wei.
    auto building = buildPreviewResult(operation, request.amount, false, estimate, row->symbol, std::move(transaction));
    QJsonObject map = co_await std::move(building);
    addPreviewTail(map, erc20TransferSummary(request.amount, row->decimals, row->symbol, request.to), request.speed,
                   QStringLiteral("send_erc20"));
    co_return map;
}

// Follows the same path as the ERC-20 preview, but with prebuilt call data, no custom fees and no
// check against a held token row.
QCoro::Task<QJsonObject> EvmTransferOrchestrator::previewNftTransfer(EvmNftPreviewRequest request)
{
    const Operation operation = begin();
    const QString from = addressOrThrow(operation);
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);
    const QString recipient = parseRecipient(request.to, true);
    const BigInt tokenId = parseBigIntFlexible(request.nft.tokenId);
    // ERC-721 ignores a requested amount: asking for 5 gives 1. ERC-1155 without an amount also
    // gives 1, while an explicit 0 stays 0 and is refused by the next check.
    const BigInt amount = isErc1155Nft(request.nft) && request.amount ? *request.amount : BigInt(1);
    if (amount <= 0) throw InvalidArgumentError(QStringLiteral("Amount must be greater than 0"));
    auto feeResolution = m_callbacks.resolveGasParams({request.speed, std::nullopt, std::nullopt, std::nullopt});
    const EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);
    // A member call, so it has to come after the liveness check. The same bytes are then estimated
    // and simulated.
    const QByteArray data = buildNftTransferData(operation, amount, request.nft, recipient, tokenId);

    auto estimation = operation.rpc->estimateNftTransferGas(data, from, request.nft.tokenAddress, fees.fees());
    const qint64 estimate = co_await std::move(estimation);
    requireAlive(operation.alive);

    EvmTransactionRequest transaction;
    transaction.from = operation.address;
    transaction.to = request.nft.tokenAddress;
    transaction.gasLimit = estimate;
    transaction.gasPrice = fees.gasPrice;
    transaction.maxFeePerGas = fees.maxFeePerGas;
    transaction.maxPriorityFeePerGas = fees.maxPriorityFeePerGas;
    transaction.value = BigInt(0);
    transaction.data = data;

    // The amount is 0 because no coin moves, so "amountWei" is "0" even when several ERC-1155
    // units are sent; the real count goes into the summary.
    auto building =
        buildPreviewResult(operation, BigInt(0), false, estimate, QStringLiteral("NFT"), std::move(transaction));
    QJsonObject map = co_await std::move(building);
    addPreviewTail(map, nftTransferSummary(request.nft, amount, request.to), request.speed, QStringLiteral("send_nft"));
    map.insert(QStringLiteral("nftStandard"), request.nft.contractType);
    co_return map;
}

} // namespace corvane
