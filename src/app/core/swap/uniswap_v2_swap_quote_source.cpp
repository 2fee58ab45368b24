/*
 * Prices swaps on Uniswap V2-style routers by asking a chain's node directly, and prepares the
 * call data to execute them. A quote settles the two tokens, picks a path through the factory's
 * pairs, asks the router for the output, then encodes the swap with a minimum and a deadline.
 * Three sources share that sequence: one for a given config, one that finds the config in a
 * built-in table, and one that takes the router from the registry or probes for it. The last two
 * cache one source per chain. Pending calls work on copies or shared ownership, not on the source
 * object.
 */
#include "core/swap/uniswap_v2_swap_quote_source.h"

#include "core/config/chain_rpc_registry.h"
#include "core/swap/swap_diagnostics.h"
#include "platform/clock.h"
#include "utils/decimal_amount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace corvane {

namespace {

const QString kZeroAddressDigits = QString(40, u'0');

// One ABI word: 64 hex digits, padded on the left. rightJustified() pads but does not cut, so a
// value over 256 bits would give a longer word and shift everything encoded after it.
QString word(const BigInt& value) { return toHexString(value).rightJustified(64, u'0'); }
QString word(qint64 value) { return word(BigInt(value)); }
QString addressWord(const QString& address)
{
    // Forty address digits gain 24 leading zeros. The form is not checked here, so callers must
    // pass a real address.
    QString digits = address.trimmed().toLower();
    if (digits.startsWith(u"0x")) digits.remove(0, 2);
    return digits.rightJustified(64, u'0');
}

QString pathWords(const QStringList& path)
{
    // The tail of a dynamic array argument: its length first, then one word per address. A
    // two-step path gives three words.
    QString out = word(qint64(path.size()));
    for (const QString& address : path) out += addressWord(address);
    return out;
}

QString hexDigits(QString text)
{
    // Removes blanks and the prefix only; whether the rest is hex shows when a word of it is
    // parsed.
    text = text.trimmed();
    if (text.startsWith(u"0x") || text.startsWith(u"0X")) text.remove(0, 2);
    return text;
}

// The address in the last word of an answer; none when the answer is shorter than a word.
std::optional<QString> answerAddress(const std::optional<QString>& result)
{
    if (!result) return std::nullopt;
    const QString digits = hexDigits(*result);
    if (digits.size() < 64) return std::nullopt;
    return QStringLiteral("0x") + digits.right(40).toLower();
}

bool isRealAddress(const std::optional<QString>& address)
{
    // The zero address counts as no address: a contract can answer with a well-formed word that
    // names nothing.
    if (!address) return false;
    const QString text = address->trimmed().toLower();
    return isEvmAddressForm(text) && text.mid(2) != kZeroAddressDigits;
}

QByteArray ethCallBody(const QString& to, const QString& data)
{
    // The call names no sender and is only simulated by the node, against its newest block. The id
    // can stay fixed because each request carries a single call.
    const QJsonObject body{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("method"), QStringLiteral("eth_call")},
        {QStringLiteral("params"), QJsonArray{QJsonObject{{QStringLiteral("to"), to}, {QStringLiteral("data"), data}},
                                              QStringLiteral("latest")}},
        {QStringLiteral("id"), 1},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// One eth_call; its "result" text, or none for an error answer or any failure.
QCoro::Task<std::optional<QString>> ethCall(LiveQuoteHttp transport, QString rpcUrl, QString to, QString data)
{
    // The parameters are taken by value because the coroutine outlives the caller's expression:
    // references could dangle once it suspends in the fetch below.
    HttpRequest request = transport.request("POST", QUrl(rpcUrl), {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}});
    request.body = ethCallBody(to, data);
    QByteArray body;
    try {
        auto fetching = fetchSwapAnswer(transport.resolvedClient(), std::move(request), QStringLiteral("Router node"));
        body = co_await std::move(fetching);
    } catch (const AppError& error) {
        qCDebug(lcSwapDiagnostics).noquote() << "router eth_call failed:" << error.message();
        co_return std::nullopt;
    }
    const QJsonObject answer = swapAnswerObject(body);
    if (answer.contains(QLatin1String("error"))) co_return std::nullopt;
    const QJsonValue result = answer.value(QLatin1String("result"));
    if (!result.isString()) co_return std::nullopt;
    co_return result.toString();
}

// The probing call of discovery: an answer must be more than an empty "0x".
QCoro::Task<std::optional<QString>> probeCall(LiveQuoteHttp transport, QString rpcUrl, QString to, QString data)
{
    auto calling = ethCall(transport, rpcUrl, to, data);
    const std::optional<QString> result = co_await std::move(calling);
    if (!result || *result == QLatin1String("0x") || result->size() < 10) co_return std::nullopt;
    co_return result;
}

QCoro::Task<bool> pairExistsOn(UniswapV2Config config, LiveQuoteHttp transport, QString tokenA, QString tokenB)
{
    const QString factory = config.factoryAddress.value_or(QString()).trimmed();
    // Without a factory there is nobody to ask, so the pair is presumed to exist. If it does not,
    // the router's pricing call fails later and quoteOn() returns no quotes.
    if (factory.isEmpty()) co_return true;
    const QString data = QStringLiteral("0xe6a43905") + addressWord(tokenA) + addressWord(tokenB);
    auto calling = ethCall(transport, config.rpcUrl, factory, data);
    const std::optional<QString> result = co_await std::move(calling);
    // A failed call reads like a missing pair. The factory itself reports a missing pair as the
    // zero address, which the last line turns into false.
    if (!result || *result == QLatin1String("0x")) co_return false;
    const std::optional<QString> pair = answerAddress(result);
    co_return pair && pair->mid(2) != kZeroAddressDigits;
}

// Chooses the token path for a trade: direct when possible, otherwise one hop through the wrapped
// native coin. An empty list means no route. At most three factory calls are made, and each one is
// skipped once an earlier answer settles the matter.
QCoro::Task<QStringList> resolvePath(UniswapV2Config config, LiveQuoteHttp transport, QString sold, QString bought)
{
    const QString wrapped = config.wrappedNativeAddress.toLower();
    // With the wrapped coin already on one side there is no hop left to add, so the direct path is
    // the only choice and no pair is looked up. A missing pair then shows as a failed pricing
    // call.
    if (sold.toLower() == wrapped || bought.toLower() == wrapped) co_return QStringList{sold, bought};
    auto direct = pairExistsOn(config, transport, sold, bought);
    const bool hasDirect = co_await std::move(direct);
    if (hasDirect) co_return QStringList{sold, bought};
    auto first = pairExistsOn(config, transport, sold, config.wrappedNativeAddress);
    const bool hasFirst = co_await std::move(first);
    // Both legs are needed, so the second is not asked about when the first is missing.
    if (!hasFirst) co_return QStringList{};
    auto second = pairExistsOn(config, transport, config.wrappedNativeAddress, bought);
    const bool hasSecond = co_await std::move(second);
    if (!hasSecond) co_return QStringList{};
    co_return QStringList{sold, config.wrappedNativeAddress, bought};
}

// Does the work of every quote in this file. A request that cannot be served (another chain, an
// unresolved token, an amount of zero or less) throws an AppError, while a missing route or price
// gives an empty list. It is a free function holding its own copies, so it does not depend on the
// source that started it.
QCoro::Task<QList<SwapQuoteModel>> quoteOn(UniswapV2Config config, LiveQuoteHttp transport, SwapQuoteRequest request)
{
    // A request without a chain is taken to mean the config's own; one that names a different
    // chain is refused, since the addresses and the node belong to this chain.
    const qint64 chainId = request.chainId.value_or(config.chainId);
    const QString chainText = QString::number(chainId);
    if (chainId != config.chainId)
        throw AppError(QStringLiteral("UniswapV2SwapQuoteSource for chain ") + QString::number(config.chainId) +
                       QStringLiteral(" cannot serve chain ") + chainText + u'.');

    const QString fromSymbol = request.fromSymbol.trimmed().toUpper();
    const QString toSymbol = request.toSymbol.trimmed().toUpper();
    // A real contract address decides over the symbol: a token may call itself "ETH".
    const std::optional<EvmSwapAsset> sell = resolveEvmSwapAsset(fromSymbol, request.fromAddress, config.nativeSymbols, QString());
    const std::optional<EvmSwapAsset> buy = resolveEvmSwapAsset(toSymbol, request.toAddress, config.nativeSymbols, QString());
    if (!sell || !buy)
        throw AppError(QStringLiteral("Cannot resolve token addresses for ") + fromSymbol + QStringLiteral(" → ") + toSymbol +
                       QStringLiteral(" on chain ") + chainText + QStringLiteral(". Provide contract addresses."));
    // V2 pairs hold the wrapped coin, so a native side enters the path under the wrapped address.
    // isNative stays the only record of the difference, and later picks the router function, the
    // value and the approval.
    const QString soldAddress = sell->isNative ? config.wrappedNativeAddress : sell->address;
    const QString boughtAddress = buy->isNative ? config.wrappedNativeAddress : buy->address;

    const int fromDecimals = request.fromDecimals.value_or(18);
    const int toDecimals = request.toDecimals.value_or(18);
    // The typed text is preferred because it is exact. The fallback prints the double with the
    // token's decimals, held between 0 and 18: 1.5 with 6 decimals becomes "1.500000" and then
    // 1500000 units.
    QString amountText = request.amountText.trimmed();
    if (amountText.isEmpty()) amountText = QString::number(request.amount, 'f', std::min(std::max(fromDecimals, 0), 18));
    const BigInt amountIn = parseDecimalToAtomicUnits(amountText, fromDecimals);
    if (amountIn <= 0) throw AppError(QStringLiteral("Swap input amount must be greater than zero."));

    auto resolving = resolvePath(config, transport, soldAddress, boughtAddress);
    const QStringList path = co_await std::move(resolving);
    if (path.isEmpty()) co_return QList<SwapQuoteModel>{};

    auto pricing = ethCall(transport, config.rpcUrl, config.routerAddress, encodeGetAmountsOut(amountIn, path));
    const std::optional<QString> result = co_await std::move(pricing);
    // No answer covers both a node failure and a router that reverts, for instance because a
    // presumed pair does not exist.
    if (!result || *result == QLatin1String("0x")) co_return QList<SwapQuoteModel>{};
    const QList<BigInt> amounts = decodeAmountsOut(*result);
    // One amount per path step, or the last one read is some hop's amount, not the output.
    if (amounts.size() != path.size() || amounts.last() <= 0) co_return QList<SwapQuoteModel>{};
    const BigInt output = amounts.last();

    // Multiplying before dividing keeps the loss below one atomic unit, always downwards. An
    // output of 1000000 with 0.5 % slippage gives 1000000 * 9950 / 10000 = 995000. The factor
    // cannot go negative, as slippageBpsFromPct() stops at 10000.
    const BigInt minOut = output * (10000 - slippageBpsFromPct(request.slippagePct)) / 10000;
    // Unix seconds, 20 minutes ahead; the router rejects the swap after that. The quote itself
    // expires much sooner, after 30 seconds.
    const qint64 deadline = Clock::instance().nowMs() / 1000 + 1200;
    const QString recipient = request.walletAddress.value_or(QString()).trimmed();

    // Price impact and network fee are not worked out here. Both stay 0, so
    // SwapRouteComparator::score() takes nothing off for them. For a native sale the amount
    // travels as the transaction's value and no approval is needed; a token sale carries value 0
    // and needs one.
    SwapQuoteModel quote{
        .provider = config.dexName,
        .route = config.dexName + QStringLiteral(" · ") + fromSymbol +
                 (path.size() == 3 ? QStringLiteral(" → WETH → ") + toSymbol + QStringLiteral(" (2-hop)")
                                   : QStringLiteral(" → ") + toSymbol + QStringLiteral(" (direct)")),
        .fromSymbol = fromSymbol,
        .toSymbol = toSymbol,
        .amountIn = request.amount,
        .amountOut = approximateAtomicUnits(output, toDecimals),
        .priceImpactPct = 0,
        .networkFeeUsd = 0,
        .requiresApproval = !sell->isNative,
        .expiresAt = Clock::instance().now().addMSecs(30'000),
        .isIndicative = false,
        .note = config.dexName + QStringLiteral(" Router direct (chain ") + chainText + u')',
        .executionValueWei = sell->isNative ? amountIn : BigInt(0),
        .executionChainId = chainId,
    };
    // This figure is in whole tokens and comes from doubles, apart from the integer minOut that
    // goes into the call data. An output of 200 with 0.5 % slippage gives 199; slippage above 100
    // % would go negative and is held at 0.
    const double minimum = (1 - request.slippagePct / 100) * quote.amountOut;
    quote.minReceived = minimum < 0 ? 0 : minimum;
    // Only a recipient of the address form goes into call data; anything else gives a
    // price that cannot be broadcast.
    if (isEvmAddressForm(recipient)) {
        // Target and data are set together or not at all, so a quote without a usable recipient
        // has neither.
        quote.executionTo = config.routerAddress;
        quote.executionDataHex = UniswapV2SwapQuoteSource::buildSwapCalldata(amountIn, minOut, deadline, sell->isNative,
                                                                             buy->isNative, path, recipient);
        // The router pulls the sold token itself, so it is the spender. checkEvmSwapTransaction()
        // refuses a V2 quote whose spender differs from the contract it calls.
        if (!sell->isNative) quote.approvalSpender = config.routerAddress;
    }
    co_return QList<SwapQuoteModel>{quote};
}

// One row of the built-in table. Plain literals let the table be constexpr; configFor() turns a
// row into a UniswapV2Config.
struct BuiltInChain {
    qint64 chainId;
    const char* dexName;
    const char* router;
    const char* wrapped;
    const char* factory;
    const char* nativeSymbol;
};

// A row does more than enable quotes: isKnownUniswapV2Router() reads the table through
// configFor(), so its router also passes the check made on prepared transactions. The node's URL
// is not part of a row; it comes from UniswapV2RpcEndpoints.
constexpr BuiltInChain kBuiltInChains[] = {
    {250, "SpookySwap", "0xF491e7B69E4244ad4002BC14e878a34207E38c29", "0x21be370D5312f44cB42ce377BC9b8a0cEF1A4C83",
     "0x152eE697f2E276fA89E96742e9bB9aB1F2E61bE3", "FTM"},
    {100, "HoneySwap", "0x1C232F01118CB8B424793ae03F870aa7D0ac7f77", "0xe91D153E0b41518A2Ce8Dd3D7944Fa863463a97d",
     "0xA818b4F111Ccac7AA31D0Ad42Aa772EA131f40a7", "xDAI"},
    {42220, "Ubeswap", "0x7D28570135A2B1930F331c507F65039D4937f66c", "0x471EcE3750Da237f93B8E339c536989b8978a438",
     "0x62d5b84bE28a183aBB507E125B384122D2C25fAe", "CELO"},
    {1284, "StellaSwap", "0x96b244391D98B62D19aE89b1A4dCcf0fc56970C7", "0xAcc15dC74880C9944775448304B263D191c6077F",
     "0x68A384D826D3678f78BB9FB1533c7E9577dACc0E", "GLMR"},
};

// The one process-wide set of endpoints behind current(), setCurrent() and reset(). As a local
// static it is built on first use, so it does not depend on the order in which other statics are
// set up.
UniswapV2RpcEndpoints& endpointSlot()
{
    static UniswapV2RpcEndpoints endpoints;
    return endpoints;
}

// Chain ids the any-chain source turns away before it looks at the registry, so a registry entry
// with an RPC URL does not let them through.
bool isOtherFamilyChain(qint64 chainId)
{
    static const qint64 others[] = {101, 103, 100002, 728126428, 2494104990, 100004, 784, 100003, 0, 100001};
    for (const qint64 other : others) {
        if (other == chainId) return true;
    }
    return false;
}

// Tries the candidates in order, one at a time, and takes the first that names a real wrapped
// coin. None is returned when no candidate does, whether the contract is absent or the node fails.
QCoro::Task<std::optional<EvmAnyChainAutoSwapSource::DiscoveredRouter>> discoverRouter(LiveQuoteHttp transport, QString rpcUrl)
{
    for (const QString& candidate : EvmAnyChainAutoSwapSource::candidateRouters()) {
        auto askingWeth = probeCall(transport, rpcUrl, candidate, QStringLiteral("0xad5c4648"));
        const std::optional<QString> wethAnswer = co_await std::move(askingWeth);
        const std::optional<QString> weth = answerAddress(wethAnswer);
        if (!isRealAddress(weth)) continue;
        auto askingFactory = probeCall(transport, rpcUrl, candidate, QStringLiteral("0xc45a0155"));
        const std::optional<QString> factoryAnswer = co_await std::move(askingFactory);
        std::optional<QString> factory = answerAddress(factoryAnswer);
        // A router that names no usable factory is still accepted. pairExistsOn() then presumes
        // each pair exists, and the pricing call decides.
        if (!isRealAddress(factory)) factory.reset();
        co_return EvmAnyChainAutoSwapSource::DiscoveredRouter{candidate, *weth, factory};
    }
    co_return std::nullopt;
}

} // namespace

// The path is dynamic, so its slot holds a byte offset to the tail instead: two head words of 32
// bytes make 0x40. A two-step path gives five words, 330 characters with prefix and selector.
QString encodeGetAmountsOut(const BigInt& amountIn, const QStringList& path)
{
    return QStringLiteral("0xd06ca61f") + word(amountIn) + word(0x40) + pathWords(path);
}

// Five head words of 32 bytes put the path at 160, which is 0xa0. The offset must change whenever
// the number of arguments does.
QString encodeSwapExactTokensForTokens(const BigInt& amountIn, const BigInt& minOut, const QStringList& path,
                                       const QString& recipient, qint64 deadline)
{
    return QStringLiteral("0x38ed1739") + word(amountIn) + word(minOut) + word(0xa0) + addressWord(recipient) + word(deadline) +
           pathWords(path);
}

// The amount sold is no argument here, as it travels as the transaction's value. That leaves four
// head words, so the path starts at 128, which is 0x80.
QString encodeSwapExactETHForTokens(const BigInt& minOut, const QStringList& path, const QString& recipient, qint64 deadline)
{
    return QStringLiteral("0x7ff36ab5") + word(minOut) + word(0x80) + addressWord(recipient) + word(deadline) + pathWords(path);
}

// Same argument layout as the token-to-token call; only the selector differs. The path must end at
// the wrapped coin, which the router unwraps for the recipient.
QString encodeSwapExactTokensForETH(const BigInt& amountIn, const BigInt& minOut, const QStringList& path,
                                    const QString& recipient, qint64 deadline)
{
    return QStringLiteral("0x18cbafe5") + word(amountIn) + word(minOut) + word(0xa0) + addressWord(recipient) + word(deadline) +
           pathWords(path);
}

// Reads a uint256[] answer: an offset word, then at that offset the length and the amounts.
// Unusable text gives an empty list and a truncated one gives fewer amounts, so callers must
// compare the size with their path, as quoteOn() does.
QList<BigInt> decodeAmountsOut(const QString& result)
{
    const QString digits = hexDigits(result);
    // 192 digits are the least that can hold an offset, a length and one amount.
    if (digits.size() < 192) return {};
    // Offsets and lengths are read as small numbers: anything beyond the text is refused
    // before it is used as a position.
    const auto smallWord = [&digits](qsizetype at) -> std::optional<qint64> {
        // Reads the word at a digit position. None when it would run past the end, is unreadable,
        // or exceeds the number of digits in the text, which also makes the cast to qint64
        // lossless.
        if (at < 0 || at + 64 > digits.size()) return std::nullopt;
        const std::optional<BigInt> value = parseBigIntHex(QStringView(digits).mid(at, 64));
        if (!value || *value > BigInt(digits.size())) return std::nullopt;
        return static_cast<qint64>(*value);
    };
    const std::optional<BigInt> offsetValue = parseBigIntHex(QStringView(digits).left(64));
    // When the first word cannot be read, the array is looked for right behind it, at byte 32, its
    // usual place for a single return value.
    qint64 offset = 32;
    if (offsetValue) {
        // Offsets count bytes and the text has two digits per byte, so the length word needs
        // offset * 2 + 64 digits: 128 for the usual offset of 32. The test is done in BigInt,
        // before a huge offset could overflow the cast.
        if (*offsetValue * 2 + 64 > BigInt(digits.size())) return {};
        offset = static_cast<qint64>(*offsetValue);
    }
    const std::optional<qint64> length = smallWord(offset * 2);
    if (!length || *length == 0) return {};
    QList<BigInt> out;
    // The cap bounds the loop whatever length the answer claims.
    const qint64 count = std::min<qint64>(*length, kMaxAmountsOutEntries);
    for (qint64 i = 0; i < count; ++i) {
        // With offset 32 the length sits at digit 64 and the amounts at 128, 192 and so on.
        const qsizetype at = offset * 2 + 64 * (i + 1);
        if (at + 64 > digits.size()) break;
        // An unreadable word ends the list: skipping it would move every later amount into
        // the place of another path step.
        const std::optional<BigInt> value = parseBigIntHex(QStringView(digits).mid(at, 64));
        if (!value) break;
        out.append(*value);
    }
    return out;
}

// Percent to whole basis points, within 0 and 10000: 0.5 gives 50, and 0.125 gives 12.5, rounded
// to 13. Zero means no tolerance, so the minimum equals the quoted output; 10000 accepts any
// output.
int slippageBpsFromPct(double slippagePct)
{
    const double bps = std::round(slippagePct * 100);
    // Written as a negated comparison so that NaN also ends here, along with negative input.
    if (!(bps > 0)) return 0;
    // The limit is tested before the cast, because converting a double beyond int's range is
    // undefined.
    return bps >= 10000 ? 10000 : static_cast<int>(bps);
}

UniswapV2SwapQuoteSource::UniswapV2SwapQuoteSource(UniswapV2Config config, HttpClient* httpClient)
    : m_config(std::move(config))
{
    // One quote can make four node calls in a row through this transport: three pair checks and
    // the price.
    http.client = httpClient;
    http.requestTimeout = std::chrono::milliseconds(10'000);
}

QCoro::Task<QList<SwapQuoteModel>> UniswapV2SwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    // Copied before the first suspension: the source may be gone when the answer comes.
    auto quoting = quoteOn(m_config, http, std::move(request));
    const QList<SwapQuoteModel> quotes = co_await std::move(quoting);
    co_return quotes;
}

QCoro::Task<bool> UniswapV2SwapQuoteSource::pairExists(QString tokenA, QString tokenB)
{
    // Shares the factory check with path finding, so it also answers true when the config has no
    // factory.
    auto checking = pairExistsOn(m_config, http, std::move(tokenA), std::move(tokenB));
    const bool exists = co_await std::move(checking);
    co_return exists;
}

// Picks the router function by which side is native. The path must already hold the wrapped
// address on that side. For a native sale amountIn is dropped here, and the caller has to send it
// as the value.
QString UniswapV2SwapQuoteSource::buildSwapCalldata(const BigInt& amountIn, const BigInt& minOut, qint64 deadline,
                                                    bool soldIsNative, bool boughtIsNative, const QStringList& path,
                                                    const QString& recipient)
{
    if (soldIsNative) return encodeSwapExactETHForTokens(minOut, path, recipient, deadline);
    if (boughtIsNative) return encodeSwapExactTokensForETH(amountIn, minOut, path, recipient, deadline);
    return encodeSwapExactTokensForTokens(amountIn, minOut, path, recipient, deadline);
}

const UniswapV2RpcEndpoints& UniswapV2RpcEndpoints::current() { return endpointSlot(); }
// Configs are built with the endpoints of that moment, so this reaches sources created afterwards,
// not those already cached.
void UniswapV2RpcEndpoints::setCurrent(const UniswapV2RpcEndpoints& endpoints) { endpointSlot() = endpoints; }
void UniswapV2RpcEndpoints::reset() { endpointSlot() = UniswapV2RpcEndpoints{}; }

UniswapV2ChainAwareSwapQuoteSource::UniswapV2ChainAwareSwapQuoteSource(HttpClient* httpClient) : m_client(httpClient) {}

// Builds a fresh config on each call, with the endpoint set at that time. None for a chain outside
// the table.
std::optional<UniswapV2Config> UniswapV2ChainAwareSwapQuoteSource::configFor(qint64 chainId)
{
    for (const BuiltInChain& chain : kBuiltInChains) {
        if (chain.chainId != chainId) continue;
        return UniswapV2Config{
            .routerAddress = QString::fromLatin1(chain.router),
            .wrappedNativeAddress = QString::fromLatin1(chain.wrapped),
            .rpcUrl = UniswapV2RpcEndpoints::current().byChain.value(chainId),
            .chainId = chainId,
            .factoryAddress = QString::fromLatin1(chain.factory),
            .dexName = QString::fromLatin1(chain.dexName),
            .nativeSymbols = {QString::fromLatin1(chain.nativeSymbol)},
        };
    }
    return std::nullopt;
}

QCoro::Task<QList<SwapQuoteModel>> UniswapV2ChainAwareSwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    if (!request.chainId) throw AppError(QStringLiteral("UniswapV2ChainAwareSwapQuoteSource requires a chainId."));
    const qint64 chainId = *request.chainId;
    // The cache is read and filled before the first suspension. From then on the local shared_ptr
    // keeps the chain's source alive, and no member is touched.
    std::shared_ptr<UniswapV2SwapQuoteSource> source = m_sources.value(chainId);
    if (!source) {
        const std::optional<UniswapV2Config> config = configFor(chainId);
        if (!config)
            throw AppError(QStringLiteral("UniswapV2 direct swap not configured for chain ") + QString::number(chainId) + u'.');
        source = std::make_shared<UniswapV2SwapQuoteSource>(*config, m_client);
        m_sources.insert(chainId, source);
    }
    auto quoting = source->loadQuotes(std::move(request));
    const QList<SwapQuoteModel> quotes = co_await std::move(quoting);
    co_return quotes;
}

EvmAnyChainAutoSwapSource::EvmAnyChainAutoSwapSource(HttpClient* httpClient)
{
    http.client = httpClient;
    // This limit serves router discovery. The per-chain sources built later receive only the
    // client and set their own 10 seconds.
    http.requestTimeout = std::chrono::milliseconds(6000);
}

// The order matters, as discovery stops at the first candidate that answers. Each entry is also
// accepted as a known router on every chain by isKnownUniswapV2Router().
const QStringList& EvmAnyChainAutoSwapSource::candidateRouters()
{
    static const QStringList routers = {
        QStringLiteral("0x7a250d5630B4cF539739dF2C5dAcb4c659F2488D"), QStringLiteral("0x10ED43C718714eb63d5aA57B78B54704E256024E"),
        QStringLiteral("0xd9e1cE17f2641f24aE83637ab66a2cca9C378B9F"), QStringLiteral("0x1b02dA8Cb0d097eB8D57A175b88c7D8b47997506"),
        QStringLiteral("0xa5E0829CaCEd8fFDD4De3c43696c57F7D7A678ff"), QStringLiteral("0x9Ac64Cc6e4415144C455BD8E4837Fea55603e5c3"),
    };
    return routers;
}

// Finds the chain's router once, then hands the request to a cached source for it. A built source
// is used first, then a remembered discovery result, then the registry's own router, and only then
// are the candidates probed.
QCoro::Task<QList<SwapQuoteModel>> EvmAnyChainAutoSwapSource::loadQuotes(SwapQuoteRequest request)
{
    // The state outlives this source for as long as a call holds it.
    const std::shared_ptr<State> state = m_state;
    const LiveQuoteHttp transport = http;
    // A request without a chain is served as chain 1. The source built below has the same chain
    // id, so quoteOn() reaches the same answer.
    const qint64 chainId = request.chainId.value_or(1);
    if (isOtherFamilyChain(chainId)) throw AppError(QStringLiteral("EvmAnyChainAutoSwapSource only handles EVM chains."));
    const std::optional<ChainRpcRegistryEntry> entry = ChainRpcRegistry::instance().entry(chainId);
    if (!entry || entry->rpcUrl.trimmed().isEmpty())
        throw AppError(QStringLiteral("No RPC URL registered for chain ") + QString::number(chainId) + u'.');

    std::shared_ptr<UniswapV2SwapQuoteSource> source = state->sources.value(chainId);
    if (!source) {
        std::optional<DiscoveredRouter> router;
        if (state->discovered.contains(chainId)) {
            router = state->discovered.value(chainId);
        } else if (isRealAddress(entry->dexSwapRouterAddress) && isRealAddress(entry->dexWethAddress)) {
            // The registry's router wins over probing when both addresses are real. No factory
            // comes with it, so pairs are presumed and paths stay direct.
            router = DiscoveredRouter{entry->dexSwapRouterAddress->trimmed(), entry->dexWethAddress->trimmed(), std::nullopt};
            state->discovered.insert(chainId, router);
        } else {
            auto discovering = discoverRouter(transport, entry->rpcUrl);
            router = co_await std::move(discovering);
            // An empty result is stored as well, so later calls for this chain go straight to the
            // error below without probing again.
            state->discovered.insert(chainId, router);
        }
        if (router) {
            source = state->sources.value(chainId);  // a concurrent call may have built it meanwhile
            if (!source) {
                source = std::make_shared<UniswapV2SwapQuoteSource>(
                    UniswapV2Config{.routerAddress = router->routerAddress,
                                    .wrappedNativeAddress = router->wrappedNativeAddress,
                                    .rpcUrl = entry->rpcUrl,
                                    .chainId = chainId,
                                    .factoryAddress = router->factoryAddress,
                                    .dexName = QStringLiteral("DEX"),
                                    .nativeSymbols = {QStringLiteral("ETH"), QStringLiteral("NATIVE")}},
                    transport.client);
                state->sources.insert(chainId, source);
            }
        }
    }
    if (!source)
        throw AppError(QStringLiteral("No Uniswap V2-compatible router found on chain ") + QString::number(chainId) + u'.');
    // Moving the request is fine at this point: the chain id used in the messages above was copied
    // out first.
    auto quoting = source->loadQuotes(std::move(request));
    const QList<SwapQuoteModel> quotes = co_await std::move(quoting);
    co_return quotes;
}

} // namespace corvane
