#include "core/swap/swap_transaction_check.h"

#include "core/config/chain_rpc_registry.h"
#include "core/encoding/abi_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/swap/live_quote_support.h"
#include "core/swap/uniswap_v2_swap_quote_source.h"

#include <QHash>
#include <QSet>
#include <cmath>

namespace corvane {

namespace {

[[noreturn]] void mismatch() { throw SwapTransactionMismatchError(); }

bool sameAddress(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// 0x AllowanceHolder, the allowance target and entry point of the allowance-holder API:
// one deterministic address on the Cancun chains, from 0x's published contract list
// ("0x Contracts: Settler, AllowanceHolder & Permit2", 0x.org/docs/developer-resources).
// Chains whose deployment we could not confirm are left out and their quotes refused.
constexpr const char* kZeroXAllowanceHolder = "0x0000000000001fF3684f28c67538d4D072C22734";
constexpr qint64 kZeroXChains[] = {1, 10, 56, 137, 8453, 42161, 43114, 59144, 534352, 81457, 34443};

// 1inch Aggregation Router v6, router and spender alike, from 1inch's published deployment
// list (portal.1inch.dev documentation, "Aggregation Protocol v6"): one address everywhere
// but zkSync Era, which has its own.
constexpr const char* kOneInchRouterV6 = "0x111111125421cA6dc452d289314280a0f8842A65";
constexpr const char* kOneInchRouterV6ZkSync = "0x6fd4383cB451173D5f9304F041C7BCBf27d561fF";
constexpr qint64 kOneInchChains[] = {1, 10, 56, 100, 137, 250, 8453, 42161, 43114};

QHash<qint64, QSet<QString>>& registeredRouters()
{
    static QHash<qint64, QSet<QString>> routers;
    return routers;
}

/// The call's selector and arguments; an unknown shape of data reads as a mismatch.
struct Call {
    QByteArray selector;
    QByteArray arguments;
};

Call splitCall(const std::optional<QString>& dataHex)
{
    const std::optional<QByteArray> data = HexCodec::tryDecode(dataHex.value_or(QString()).trimmed());
    if (!data || data->size() < 4) mismatch();
    return Call{data->left(4), data->mid(4)};
}

std::vector<AbiValue> decodeArguments(const QString& signature, const QByteArray& arguments)
{
    const AbiSignature parsed = AbiCodec::parseSignature(signature);
    try {
        return AbiCodec::decode(parsed.inputs, arguments);
    } catch (const std::exception&) {
        mismatch();
    }
}

bool is(const Call& call, const QString& signature) { return call.selector == AbiCodec::selector(signature); }

QString addressOf(const AbiValue& value) { return value.addressText(); }

/// The token an aggregator names: the placeholder for the native coin.
bool namesToken(const AbiValue& value, const std::optional<QString>& token)
{
    return sameAddress(addressOf(value), token.value_or(evmNativeTokenPlaceholder()));
}

void requireValue(const SwapQuoteModel& quote, const ReviewedEvmSwap& reviewed)
{
    const BigInt expected = reviewed.soldToken ? BigInt(0) : reviewed.soldAtomic;
    if (quote.executionValueWei != expected) mismatch();
}

const QString kZeroXExec = QStringLiteral("exec(address,address,uint256,address,bytes)");
const QString kZeroXSettlerExecute = QStringLiteral("execute((address,address,uint256),bytes[],bytes32)");
const QString kOneInchSwap = QStringLiteral("swap(address,(address,address,address,address,uint256,uint256,uint256),bytes)");
const QString kUniTokensForTokens = QStringLiteral("swapExactTokensForTokens(uint256,uint256,address[],address,uint256)");
const QString kUniTokensForTokensFee =
    QStringLiteral("swapExactTokensForTokensSupportingFeeOnTransferTokens(uint256,uint256,address[],address,uint256)");
const QString kUniEthForTokens = QStringLiteral("swapExactETHForTokens(uint256,address[],address,uint256)");
const QString kUniEthForTokensFee = QStringLiteral("swapExactETHForTokensSupportingFeeOnTransferTokens(uint256,address[],address,uint256)");
const QString kUniTokensForEth = QStringLiteral("swapExactTokensForETH(uint256,uint256,address[],address,uint256)");
const QString kUniTokensForEthFee =
    QStringLiteral("swapExactTokensForETHSupportingFeeOnTransferTokens(uint256,uint256,address[],address,uint256)");

// The allowance holder moves `amount` of `token` for `operator` while it calls `target`
// with `data`; the settler behind it pays `recipient` at least `minAmountOut`.
void checkZeroX(const Call& call, const ReviewedEvmSwap& reviewed)
{
    if (!is(call, kZeroXExec)) mismatch();
    const std::vector<AbiValue> exec = decodeArguments(kZeroXExec, call.arguments);
    if (!namesToken(exec[1], reviewed.soldToken) || exec[2].integer() != reviewed.soldAtomic) mismatch();
    // The allowance goes to the operator: it must be the contract that runs the trade.
    if (!sameAddress(addressOf(exec[0]), addressOf(exec[3]))) mismatch();
    const QByteArray inner = exec[4].bytes();
    if (inner.size() < 4 || inner.left(4) != AbiCodec::selector(kZeroXSettlerExecute)) mismatch();
    const std::vector<AbiValue> settle = decodeArguments(kZeroXSettlerExecute, inner.mid(4));
    const std::vector<AbiValue>& slippage = settle[0].items();
    if (!sameAddress(addressOf(slippage[0]), reviewed.owner)) mismatch();
    if (!namesToken(slippage[1], reviewed.boughtToken)) mismatch();
    if (slippage[2].integer() < reviewed.minOutAtomic) mismatch();
}

// The router pulls `amount` of `srcToken` and pays `dstReceiver` (the caller when zero) at
// least `minReturnAmount` of `dstToken`, or reverts.
void checkOneInch(const Call& call, const ReviewedEvmSwap& reviewed)
{
    if (!is(call, kOneInchSwap)) mismatch();
    const std::vector<AbiValue> args = decodeArguments(kOneInchSwap, call.arguments);
    const std::vector<AbiValue>& desc = args[1].items();
    if (!namesToken(desc[0], reviewed.soldToken) || !namesToken(desc[1], reviewed.boughtToken)) mismatch();
    const QString receiver = addressOf(desc[3]);
    if (!sameAddress(receiver, reviewed.owner) && !sameAddress(receiver, QStringLiteral("0x0000000000000000000000000000000000000000")))
        mismatch();
    if (desc[4].integer() != reviewed.soldAtomic) mismatch();
    if (desc[5].integer() < reviewed.minOutAtomic) mismatch();
}

// The router itself refuses an ETH path that does not start (or end) at its wrapped coin,
// so the native side needs no address here; the token sides must be the reviewed ones.
void checkUniswapV2(const Call& call, const ReviewedEvmSwap& reviewed)
{
    const bool soldNative = !reviewed.soldToken;
    const bool boughtNative = !reviewed.boughtToken;
    QString signature;
    if (soldNative && !boughtNative) {
        signature = is(call, kUniEthForTokens) ? kUniEthForTokens : is(call, kUniEthForTokensFee) ? kUniEthForTokensFee : QString();
    } else if (!soldNative && boughtNative) {
        signature = is(call, kUniTokensForEth) ? kUniTokensForEth : is(call, kUniTokensForEthFee) ? kUniTokensForEthFee : QString();
    } else if (!soldNative && !boughtNative) {
        signature = is(call, kUniTokensForTokens)      ? kUniTokensForTokens
                    : is(call, kUniTokensForTokensFee) ? kUniTokensForTokensFee
                                                       : QString();
    }
    if (signature.isEmpty()) mismatch();
    const std::vector<AbiValue> args = decodeArguments(signature, call.arguments);
    // ETH-in calls have no amount argument: the value is the amount.
    const int shift = soldNative ? 1 : 0;
    if (!soldNative && args[0].integer() != reviewed.soldAtomic) mismatch();
    if (args[1 - shift].integer() < reviewed.minOutAtomic) mismatch();
    const std::vector<AbiValue>& path = args[2 - shift].items();
    if (path.size() < 2) mismatch();
    if (reviewed.soldToken && !sameAddress(addressOf(path.front()), *reviewed.soldToken)) mismatch();
    if (reviewed.boughtToken && !sameAddress(addressOf(path.back()), *reviewed.boughtToken)) mismatch();
    if (!sameAddress(addressOf(args[3 - shift]), reviewed.owner)) mismatch();
}

} // namespace

std::optional<QString> zeroXAllowanceHolderFor(qint64 chainId)
{
    for (qint64 chain : kZeroXChains)
        if (chain == chainId) return QString::fromLatin1(kZeroXAllowanceHolder);
    return std::nullopt;
}

std::optional<QString> oneInchRouterFor(qint64 chainId)
{
    if (chainId == 324) return QString::fromLatin1(kOneInchRouterV6ZkSync);
    for (qint64 chain : kOneInchChains)
        if (chain == chainId) return QString::fromLatin1(kOneInchRouterV6);
    return std::nullopt;
}

bool isKnownUniswapV2Router(qint64 chainId, const QString& router)
{
    if (!isEvmAddressForm(router.trimmed())) return false;
    if (const std::optional<UniswapV2Config> builtIn = UniswapV2ChainAwareSwapQuoteSource::configFor(chainId))
        if (sameAddress(builtIn->routerAddress, router)) return true;
    for (const QString& candidate : EvmAnyChainAutoSwapSource::candidateRouters())
        if (sameAddress(candidate, router)) return true;
    if (const std::optional<ChainRpcRegistryEntry> entry = ChainRpcRegistry::instance().entry(chainId))
        if (entry->dexSwapRouterAddress && sameAddress(*entry->dexSwapRouterAddress, router)) return true;
    return registeredRouters().value(chainId).contains(router.trimmed().toLower());
}

void registerUniswapV2Router(qint64 chainId, const QString& router)
{
    if (isEvmAddressForm(router.trimmed())) registeredRouters()[chainId].insert(router.trimmed().toLower());
}

void resetRegisteredUniswapV2RoutersForTests() { registeredRouters().clear(); }

BigInt reviewedMinimumAtomic(double minReceived, int decimals)
{
    if (!std::isfinite(minReceived) || minReceived <= 0 || decimals < 0) return BigInt(0);
    const int shown = std::min(decimals, 6);
    // Cut to the printed digits: the review never promised more than it showed. The figure
    // came through a double, so a hair below it still counts as it.
    const QString text = QString::number(std::floor(minReceived * std::pow(10.0, shown) * (1 - 1e-12)), 'f', 0);
    const std::optional<BigInt> units = parseBigIntDecimal(text);
    if (!units) return BigInt(0);
    return *units * pow10(decimals - shown);
}

CheckedEvmSwap checkEvmSwapTransaction(const SwapQuoteModel& quote, const ReviewedEvmSwap& reviewed)
{
    if (quote.executionChainId && *quote.executionChainId != reviewed.chainId) mismatch();
    if (quote.executionSerializedTransactionBase64) mismatch();
    const QString to = quote.executionTo.value_or(QString()).trimmed();
    if (!isEvmAddressForm(to) || !isEvmAddressForm(reviewed.owner.trimmed())) mismatch();
    if (reviewed.soldAtomic <= 0) mismatch();
    requireValue(quote, reviewed);
    const Call call = splitCall(quote.executionDataHex);

    const QString provider = quote.provider.trimmed().toLower();
    CheckedEvmSwap checked;
    if (provider == QLatin1String("0x")) {
        const std::optional<QString> holder = zeroXAllowanceHolderFor(reviewed.chainId);
        if (!holder || !sameAddress(*holder, to)) mismatch();
        checkZeroX(call, reviewed);
        checked = CheckedEvmSwap{to, *holder};
    } else if (provider == QLatin1String("1inch")) {
        const std::optional<QString> router = oneInchRouterFor(reviewed.chainId);
        if (!router || !sameAddress(*router, to)) mismatch();
        checkOneInch(call, reviewed);
        checked = CheckedEvmSwap{to, *router};
    } else {
        if (!isKnownUniswapV2Router(reviewed.chainId, to)) mismatch();
        checkUniswapV2(call, reviewed);
        checked = CheckedEvmSwap{to, to};
    }
    // The quote may name its spender; it must be the table's, since an approval goes nowhere else.
    if (quote.approvalSpender && !quote.approvalSpender->trimmed().isEmpty() && !sameAddress(*quote.approvalSpender, checked.spender))
        mismatch();
    return checked;
}

} // namespace corvane
