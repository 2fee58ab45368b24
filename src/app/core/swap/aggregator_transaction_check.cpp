// Reads the call data an aggregator built and holds it against the reviewed swap before
// anything is signed: the aggregator chooses the bytes, so every word that moves value is
// decoded here rather than trusted.
#include "core/swap/aggregator_transaction_check.h"

#include "core/encoding/abi_codec.h"
#include "core/encoding/hex_codec.h"

#include <QHash>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

// The native coin as both aggregators write it in their calls.
const QString kNativePlaceholder = QStringLiteral("0xeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
const QString kZeroAddress = QStringLiteral("0x0000000000000000000000000000000000000000");

// 0x's AllowanceHolder: target of every /swap/allowance-holder transaction and the only
// spender its answers name. Addresses as published on 0x's contracts page
// (0x.org/docs/developer-resources/core-concepts/contracts) and in the 0x-settler README:
// one deployment on chains with the Cancun upgrade, another on Mantle.
constexpr const char* kAllowanceHolderCancun = "0x0000000000001ff3684f28c67538d4d072c22734";
constexpr const char* kAllowanceHolderShanghai = "0x0000000000005e88410ccdfade4a5efae4b49562";

// 1inch Aggregation Router v6, the target and spender of the /swap/v6.0 answers, as 1inch
// publishes it in its Aggregation Protocol contract list and its /approve/spender answers:
// one address on every chain except zkSync Era.
constexpr const char* kOneInchRouterV6 = "0x111111125421ca6dc452d289314280a0f8842a65";
constexpr const char* kOneInchRouterV6ZkSync = "0x6fd4383cb451173d5f9304f041c7bcbf27d561ff";

struct ContractRow {
    qint64 chainId;
    const char* address;
};

constexpr ContractRow kZeroXContracts[] = {
    {1, kAllowanceHolderCancun},      {10, kAllowanceHolderCancun},     {56, kAllowanceHolderCancun},
    {137, kAllowanceHolderCancun},    {8453, kAllowanceHolderCancun},   {34443, kAllowanceHolderCancun},
    {42161, kAllowanceHolderCancun},  {43114, kAllowanceHolderCancun},  {59144, kAllowanceHolderCancun},
    {81457, kAllowanceHolderCancun},  {534352, kAllowanceHolderCancun}, {5000, kAllowanceHolderShanghai},
};

constexpr ContractRow kOneInchContracts[] = {
    {1, kOneInchRouterV6},     {10, kOneInchRouterV6},    {56, kOneInchRouterV6},
    {100, kOneInchRouterV6},   {137, kOneInchRouterV6},   {250, kOneInchRouterV6},
    {8453, kOneInchRouterV6},  {42161, kOneInchRouterV6}, {43114, kOneInchRouterV6},
    {324, kOneInchRouterV6ZkSync},
};

QHash<QPair<int, qint64>, QStringList>& testContracts()
{
    static QHash<QPair<int, qint64>, QStringList> contracts;
    return contracts;
}

bool sameAddress(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

/// The address a call names for a side of the swap: the native placeholder for the coin.
QString sideAddress(const QString& token) { return token.trimmed().isEmpty() ? kNativePlaceholder : token.trimmed(); }

bool isAddress(const AbiValue& v) { return v.kind() == AbiValue::Kind::address; }
bool isInteger(const AbiValue& v) { return v.kind() == AbiValue::Kind::integer; }

/// Decodes call data of one known entry point; nothing when the selector is another or the
/// arguments are not a clean encoding of its parameters.
std::optional<std::vector<AbiValue>> decodeCall(const QByteArray& data, const QString& signature)
{
    const QByteArray selector = AbiCodec::selector(signature);
    if (data.size() < 4 || data.left(4) != selector) return std::nullopt;
    try {
        const AbiSignature parsed = AbiCodec::parseSignature(signature);
        return AbiCodec::decode(parsed.inputs, QByteArrayView(data).sliced(4));
    } catch (...) {
        return std::nullopt;
    }
}

/// What a swap call, once decoded, says about the reviewed sides.
std::optional<QString> sidesMismatch(const QString& sold, const BigInt& amount, const QString& bought, const QString& recipient,
                                     const BigInt& minimum, const ReviewedSwapCall& reviewed)
{
    if (!sameAddress(sold, sideAddress(reviewed.soldToken))) return QStringLiteral("sold token");
    if (amount != reviewed.soldAtomic) return QStringLiteral("sold amount");
    if (!sameAddress(bought, sideAddress(reviewed.boughtToken))) return QStringLiteral("bought token");
    if (!sameAddress(recipient, reviewed.wallet)) return QStringLiteral("recipient");
    if (minimum < reviewed.minimumBoughtAtomic) return QStringLiteral("minimum output");
    return std::nullopt;
}

// AllowanceHolder.exec(operator, token, amount, target, data): it lends `amount` of `token`
// to `operator` for the one call of `target`, which is 0x Settler's execute with the
// slippage record (recipient, buy token, minimum out) that Settler enforces at the end.
std::optional<QString> zeroXMismatch(const QByteArray& data, const ReviewedSwapCall& reviewed)
{
    const auto exec = decodeCall(data, QStringLiteral("exec(address,address,uint256,address,bytes)"));
    if (!exec || exec->size() != 5) return QStringLiteral("unknown entry point");
    const AbiValue& operatorAddress = (*exec)[0];
    const AbiValue& token = (*exec)[1];
    const AbiValue& amount = (*exec)[2];
    const AbiValue& target = (*exec)[3];
    const AbiValue& inner = (*exec)[4];
    if (!isAddress(operatorAddress) || !isAddress(token) || !isInteger(amount) || !isAddress(target)
        || inner.kind() != AbiValue::Kind::bytes)
        return QStringLiteral("unknown entry point");
    // The lent tokens may be pulled only by the contract that is called with the checked data.
    if (operatorAddress.bytes() != target.bytes()) return QStringLiteral("operator");
    const auto execute = decodeCall(inner.bytes(), QStringLiteral("execute((address,address,uint256),bytes[],bytes32)"));
    if (!execute || execute->size() != 3 || (*execute)[0].kind() != AbiValue::Kind::list || (*execute)[0].items().size() != 3)
        return QStringLiteral("unknown entry point");
    const std::vector<AbiValue>& slippage = (*execute)[0].items();
    if (!isAddress(slippage[0]) || !isAddress(slippage[1]) || !isInteger(slippage[2])) return QStringLiteral("unknown entry point");
    return sidesMismatch(token.addressText(), amount.integer(), slippage[1].addressText(), slippage[0].addressText(), slippage[2].integer(),
                         reviewed);
}

// AggregationRouterV6.swap(executor, desc, data) with desc = (srcToken, dstToken, srcReceiver,
// dstReceiver, amount, minReturnAmount, flags). The router takes `amount` from the sender and
// refuses to finish below minReturnAmount at dstReceiver; a zero receiver is the sender.
std::optional<QString> oneInchMismatch(const QByteArray& data, const ReviewedSwapCall& reviewed)
{
    const auto swap = decodeCall(data, QStringLiteral("swap(address,(address,address,address,address,uint256,uint256,uint256),bytes)"));
    if (!swap || swap->size() != 3 || (*swap)[1].kind() != AbiValue::Kind::list || (*swap)[1].items().size() != 7)
        return QStringLiteral("unknown entry point");
    const std::vector<AbiValue>& desc = (*swap)[1].items();
    for (int i = 0; i < 4; ++i)
        if (!isAddress(desc[i])) return QStringLiteral("unknown entry point");
    if (!isInteger(desc[4]) || !isInteger(desc[5])) return QStringLiteral("unknown entry point");
    QString receiver = desc[3].addressText();
    if (sameAddress(receiver, kZeroAddress)) receiver = reviewed.wallet;
    return sidesMismatch(desc[0].addressText(), desc[4].integer(), desc[1].addressText(), receiver, desc[5].integer(), reviewed);
}

} // namespace

std::optional<SwapAggregator> swapAggregatorOf(const SwapQuoteModel& quote)
{
    const QString provider = quote.provider.trimmed().toLower();
    if (provider == QLatin1String("0x")) return SwapAggregator::zeroX;
    if (provider == QLatin1String("1inch")) return SwapAggregator::oneInch;
    return std::nullopt;
}

QStringList aggregatorContracts(SwapAggregator aggregator, qint64 chainId)
{
    QStringList contracts;
    const auto add = [&](const auto& rows) {
        for (const ContractRow& row : rows)
            if (row.chainId == chainId) contracts.append(QString::fromLatin1(row.address));
    };
    if (aggregator == SwapAggregator::zeroX) add(kZeroXContracts);
    else add(kOneInchContracts);
    contracts.append(testContracts().value({int(aggregator), chainId}));
    return contracts;
}

void addAggregatorContractForTests(SwapAggregator aggregator, qint64 chainId, const QString& address)
{
    testContracts()[{int(aggregator), chainId}].append(address);
}

void resetAggregatorContractsForTests() { testContracts().clear(); }

std::optional<BigInt> reviewedMinimumAtomic(double minReceived, int decimals)
{
    if (!std::isfinite(minReceived) || !(minReceived > 0) || decimals < 0 || decimals > 77) return std::nullopt;
    // A hair below the shown figure, so the double's last bits never lift it above the call's.
    const int shown = std::min(decimals, 6);
    const double scaled = std::floor(minReceived * std::pow(10.0, shown) * (1.0 - 1e-12));
    if (!std::isfinite(scaled) || !(scaled >= 1)) return std::nullopt;
    const std::optional<BigInt> units = parseBigIntDecimal(QString::number(scaled, 'f', 0));
    if (!units) return std::nullopt;
    return *units * pow10(decimals - shown);
}

std::optional<QString> aggregatorCallMismatch(SwapAggregator aggregator, const SwapQuoteModel& quote, const ReviewedSwapCall& reviewed)
{
    if (!quote.executionChainId || *quote.executionChainId != reviewed.chainId) return QStringLiteral("chain");
    const QString to = quote.executionTo.value_or(QString()).trimmed();
    const QStringList contracts = aggregatorContracts(aggregator, reviewed.chainId);
    bool known = false;
    for (const QString& contract : contracts) known = known || sameAddress(contract, to);
    if (to.isEmpty() || !known) return QStringLiteral("router");
    if (!reviewed.soldToken.trimmed().isEmpty()) {
        // A token is approved only to the router the call goes to.
        if (!quote.approvalSpender || !sameAddress(*quote.approvalSpender, to)) return QStringLiteral("spender");
    } else if (quote.approvalSpender && !quote.approvalSpender->trimmed().isEmpty() && !sameAddress(*quote.approvalSpender, to)) {
        return QStringLiteral("spender");
    }
    const BigInt expectedValue = reviewed.soldToken.trimmed().isEmpty() ? reviewed.soldAtomic : BigInt(0);
    if (quote.executionValueWei != expectedValue) return QStringLiteral("value");
    if (reviewed.soldAtomic <= 0 || reviewed.minimumBoughtAtomic <= 0 || reviewed.wallet.trimmed().isEmpty())
        return QStringLiteral("nothing reviewed");
    const std::optional<QByteArray> data = HexCodec::tryDecode(quote.executionDataHex.value_or(QString()).trimmed());
    if (!data) return QStringLiteral("call data");
    return aggregator == SwapAggregator::zeroX ? zeroXMismatch(*data, reviewed) : oneInchMismatch(*data, reviewed);
}

} // namespace corvane
