/*
 * Prices a swap by sending one GET request to the 0x API and turning its JSON answer into a single
 * quote. The static rows are first gathered into a per-chain lookup, which resolves both symbols
 * or addresses and supplies the decimals that scale amounts on the way out and back. A wallet
 * address decides the mode: with one, the answer must also carry a transaction to execute; without
 * one, just a price is asked for. Input and fee settings are checked before anything is sent.
 * After the one suspension the code works on locals and the request copy, not on the object's
 * members.
 */
#include "core/swap/zero_x_live_swap_quote_source.h"

#include "core/monetization/swap_fee_config.h"
#include "core/price/price_json.h"
#include "core/swap/swap_api_hosts.h"
#include "platform/clock.h"
#include "utils/decimal_amount.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// One known token on one chain. Decimals belong to the pair of chain and symbol, not to the symbol
// alone: USDC has 6 on chain 1 but 18 on chain 56, so copying a row to another chain without
// checking them would shift amounts by a factor of 10^12. A chain may have several native rows, as
// 137 does for MATIC and POL.
struct TokenRow {
    qint64 chainId;
    const char* symbol;
    const char* address;  ///< nullptr: the chain's native coin
    int decimals;
};

// The chains 0x serves with known tokens, in table order.
constexpr TokenRow kTokenRows[] = {
    {1, "ETH", nullptr, 18},
    {1, "WETH", "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2", 18},
    {1, "USDC", "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", 6},
    {1, "USDT", "0xdAC17F958D2ee523a2206206994597C13D831ec7", 6},
    {1, "DAI", "0x6B175474E89094C44Da98b954EedeAC495271d0F", 18},
    {1, "WBTC", "0x2260FAC5E5542a773Aa44fBCfeDf7C193bc2C599", 8},
    {56, "BNB", nullptr, 18},
    {56, "WBNB", "0xbb4CdB9CBd36B01bD1cBaEBF2De08d9173bc095c", 18},
    {56, "USDC", "0x8ac76a51cc950d9822d68b83fe1ad97b32cd580d", 18},
    {56, "USDT", "0x55d398326f99059fF775485246999027B3197955", 18},
    {56, "DAI", "0x1AF3F329e8BE154074D8769D1FFa4eE058B1DBc3", 18},
    {56, "WBTC", "0x7130d2A12B9BCbFAe4f2634d864A1Ee1Ce3Ead9c", 18},
    {137, "MATIC", nullptr, 18},
    {137, "POL", nullptr, 18},
    {137, "WMATIC", "0x0d500B1d8E8e8f31E21C99d1Db9A6444d3ADf127", 18},
    {137, "USDC", "0x3c499c542cEF5E3811e1192ce70d8cC03d5c3359", 6},
    {137, "USDT", "0xc2132D05D31c914a87C6611C10748AEb04B58e8F", 6},
    {137, "DAI", "0x8f3Cf7ad23Cd3CaDbD9735AFf958023239c6A063", 18},
    {137, "WBTC", "0x1BFD67037B42Cf73acF2047067bd4F2C47D9BfD6", 8},
    {42161, "ETH", nullptr, 18},
    {42161, "WETH", "0x82af49447d8a07e3bd95bd0d56f35241523fbab1", 18},
    {42161, "USDC", "0xaf88d065e77c8cC2239327C5EDb3A432268e5831", 6},
    {42161, "USDT", "0xFd086bC7CD5C481DCC9C85ebe478A1C0b69FCbb9", 6},
    {42161, "DAI", "0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1", 18},
    {42161, "WBTC", "0x2f2a2543B76A4166549F7AaB2e75Bef0aefC5B0f", 8},
    {10, "ETH", nullptr, 18},
    {10, "WETH", "0x4200000000000000000000000000000000000006", 18},
    {10, "USDC", "0x0b2c639c533813f4aa9d7837caf62653d097ff85", 6},
    {10, "USDT", "0x94b008aa00579c1307b0ef2c499ad98a8ce58e58", 6},
    {10, "DAI", "0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1", 18},
    {10, "WBTC", "0x68f180fcce6836688e9084f035309e29bf0a2095", 8},
    {8453, "ETH", nullptr, 18},
    {8453, "WETH", "0x4200000000000000000000000000000000000006", 18},
    {8453, "USDC", "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913", 6},
    {8453, "USDT", "0xfde4C96c8593536E31F229EA8f37b2ADa2699bb2", 6},
    {8453, "DAI", "0x50c5725949A6F0c72E6C4a641f24049A917DB0Cb", 18},
    {8453, "cbBTC", "0xcbB7C0000aB88B473b1f5aFd9ef808440eed33Bf", 8},
    {8453, "cbETH", "0x2Ae3F1Ec7F1F5012CFEab0185bfc7aa3cf0DEc22", 18},
    {8453, "DEGEN", "0x4ed4E862860beD51a9570b96d89aF5E1B0Efefed", 18},
    {8453, "BRETT", "0x532f27101965dd16442E59d40670FaF5eBB142E4", 18},
    {534352, "ETH", nullptr, 18},
    {534352, "WETH", "0x5300000000000000000000000000000000000004", 18},
    {534352, "USDC", "0x06eFdBFf2a14a7c8E15944D1F4A48F9F95F663A4", 6},
    {534352, "USDT", "0xf55BEC9cafDbE8730f096Aa55dad6D22d44099Df", 6},
    {534352, "WBTC", "0x3C1BCa5a656e69edCD0D4E36BEbb3FcDAcA60Cf1", 8},
    {81457, "ETH", nullptr, 18},
    {81457, "WETH", "0x4300000000000000000000000000000000000004", 18},
    {81457, "USDB", "0x4300000000000000000000000000000000000003", 18},
    {81457, "WBTC", "0xF7bc58b8D8f97ADC129cfC4c9f45Ce3C0D1463AD", 8},
    {5000, "MNT", nullptr, 18},
    {5000, "WMNT", "0x78c1b0C915c4FAA5FffA6CAbf0219DA63d7f4cb8", 18},
    {5000, "USDT", "0x201EBa5CC46D216Ce6DC03F6a759e8E766e956aE", 6},
    {5000, "USDC", "0x09Bc4E0D864854c6aFB6eB9A9cdF58aC190D0dF9", 6},
    {5000, "WETH", "0xdEAddEaDdeadDEadDEADDEAddEADDEAddead1111", 18},
    {34443, "ETH", nullptr, 18},
    {34443, "WETH", "0x4200000000000000000000000000000000000006", 18},
    {34443, "USDC", "0xd988097fb8612cc24eeC14542bC03424c656005f", 6},
    {34443, "USDT", "0xf0F161fDA2712DB8b566946122a5af183995e2eD", 6},
    {250, "FTM", nullptr, 18},
    {250, "WFTM", "0x21be370D5312f44cB42ce377BC9b8a0cEF1A4C83", 18},
    {250, "USDC", "0x04068DA6C83AFCFA0e13ba15A6696662335D5B75", 6},
    {250, "USDT", "0x049d68029688eAbF473097a2fC38ef61633A3C7A", 6},
    {250, "WETH", "0x74b23882a30290451A17c44f4F05243b6b58C76d", 18},
    {250, "WBTC", "0x321162Cd933E2Be498Cd2267a90534A804051b11", 8},
    {100, "xDAI", nullptr, 18},
    {100, "WETH", "0x6A023CCd1ff6F2045C3309768eAd9E68F978f6e1", 18},
    {100, "USDC", "0xDDAfbb505ad214D7b80b1f830fcCc89B60fb7A83", 6},
    {100, "USDT", "0x4ECaBa5870353805a9F068101A40E0f32ed605C6", 6},
    {100, "WBTC", "0x8e5bBbb09Ed1ebdE8674Cda39A0c169401db4252", 8},
    {324, "ETH", nullptr, 18},
    {324, "WETH", "0x5AEa5775959fBC2557Cc8789bC1bf90A239D9a91", 18},
    {324, "USDC", "0x3355df6D4c9C3035724Fd0e3914dE96A5a83aaf4", 6},
    {324, "USDT", "0x493257fD37EDB34451f62EDf8D2a0C418852bA4C", 6},
    {324, "WBTC", "0xBBeB516fb02a01611cBBE0453Fe3c580D7281011", 8},
};

// Fallback naming of native coins, consulted when the token rows give a chain no native coin, as
// for 25 or 43114.
struct NativeRow {
    qint64 chainId;
    // Split at the comma without trimming, so a space after it would become part of the next
    // symbol.
    const char* symbols;  ///< comma-separated
};

// Native coins of the chains 0x quotes, also those without known tokens.
constexpr NativeRow kNativeRows[] = {
    {1, "ETH"},        {10, "ETH"},     {25, "CRO"},      {56, "BNB"},      {100, "xDAI"},
    {137, "POL,MATIC"}, {146, "S"},     {169, "ETH"},     {204, "BNB"},     {250, "FTM"},
    {324, "ETH"},      {1088, "METIS"}, {1101, "ETH"},    {1284, "GLMR"},   {2222, "KAVA"},
    {5000, "MNT"},     {8453, "ETH"},   {34443, "ETH"},   {42161, "ETH"},   {42220, "CELO"},
    {43114, "AVAX"},   {59144, "ETH"},  {81457, "ETH"},   {534352, "ETH"},  {1313161554, "ETH"},
};

// Lookup for a single chain, built afresh for each quote. A native symbol has decimals here but no
// address, so looking up its address yields an empty string.
struct ChainTokenConfig {
    // Keeps the spelling of the rows, unlike the hash keys: "xDAI" stays as it is here while its
    // decimals are filed under "XDAI".
    QStringList nativeSymbols;
    QHash<QString, QString> tokenAddresses;  ///< by upper-case symbol
    QHash<QString, int> tokenDecimals;       ///< by upper-case symbol, native symbols included
};

// Collects the rows of one chain and makes sure at least one native symbol comes out. Chain 137
// yields MATIC and POL plus its token addresses; chain 43114 has no token rows and yields just
// AVAX with 18 decimals; a chain in neither table yields ETH with 18 decimals and no addresses, so
// its tokens cannot be found by symbol.
ChainTokenConfig chainTokenConfig(qint64 chainId)
{
    ChainTokenConfig config;
    for (const TokenRow& row : kTokenRows) {
        if (row.chainId != chainId) continue;
        const QString symbol = QString::fromLatin1(row.symbol);
        if (row.address) {
            config.tokenAddresses.insert(symbol.toUpper(), QString::fromLatin1(row.address));
        } else {
            config.nativeSymbols.append(symbol);
        }
        // Runs for native and token rows alike, and needs the same upper-casing as the address key
        // because callers look up both with one upper-case symbol.
        config.tokenDecimals.insert(symbol.toUpper(), row.decimals);
    }
    // A native row among the tokens settles the matter, its decimals being stored already; the
    // fallback below would replace the list.
    if (!config.nativeSymbols.isEmpty()) return config;
    // Stands unless a row below matches the chain and overwrites it.
    config.nativeSymbols = QStringList{QStringLiteral("ETH")};
    for (const NativeRow& row : kNativeRows) {
        if (row.chainId == chainId) config.nativeSymbols = QString::fromLatin1(row.symbols).split(u',');
    }
    for (const QString& symbol : config.nativeSymbols) config.tokenDecimals.insert(symbol.toUpper(), 18);
    return config;
}

// Picks the decimals of one side in falling order of trust: the caller's own count, the table's,
// then a default derived from the address argument. For example, on chain 56 the symbol USDC alone
// gives 18, and so does its table address in any letter case, while a different contract labelled
// USDC skips the table and gets the default. `symbol` must already be upper case.
int sideDecimals(const ChainTokenConfig& config, const QString& symbol, const EvmSwapAsset& asset,
                 const std::optional<QString>& addressArgument, std::optional<int> given)
{
    // Taken as it is, even where the table disagrees.
    if (given) return *given;
    // The table's count belongs to the table's token: a contract given by address under a
    // known symbol only takes it when it is that very contract.
    const bool tableToken = !asset.givenByAddress
        || config.tokenAddresses.value(symbol).compare(asset.address, Qt::CaseInsensitive) == 0;
    // A known symbol is not enough: the entry counts only together with `tableToken`.
    const auto known = config.tokenDecimals.constFind(symbol);
    if (tableToken && known != config.tokenDecimals.cend()) return *known;
    return evmDefaultTokenDecimals(addressArgument.value_or(QString()));
}

} // namespace

// The client is borrowed, not owned, and may be null; which client is used is settled at the start
// of each quote.
ZeroXLiveSwapQuoteSource::ZeroXLiveSwapQuoteSource(QString apiKey, HttpClient* httpClient)
    : m_apiKey(std::move(apiKey))
{
    http.client = httpClient;
}

QCoro::Task<QList<SwapQuoteModel>> ZeroXLiveSwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    // Copied before the first suspension: the source may be gone when the answer comes.
    const LiveQuoteHttp transport = http;
    // Resolved once, so the whole call stays with one client even if another is installed
    // meanwhile. The pointer is not owned and has to stay valid until the answer arrives.
    HttpClient* client = transport.resolvedClient();
    const QString apiKey = m_apiKey.trimmed();

    // A request without a chain id is treated as chain 1.
    const qint64 chainId = request.chainId.value_or(1);
    const QString chainText = QString::number(chainId);
    const ChainTokenConfig config = chainTokenConfig(chainId);
    // Upper-casing makes the symbol match the lookup keys, so "cbBTC" is found as "CBBTC"; the
    // quote reports this normalized form too.
    const QString fromSymbol = request.fromSymbol.trimmed().toUpper();
    const QString toSymbol = request.toSymbol.trimmed().toUpper();
    const std::optional<EvmSwapAsset> sell =
        resolveEvmSwapAsset(fromSymbol, request.fromAddress, config.nativeSymbols, config.tokenAddresses.value(fromSymbol));
    const std::optional<EvmSwapAsset> buy =
        resolveEvmSwapAsset(toSymbol, request.toAddress, config.nativeSymbols, config.tokenAddresses.value(toSymbol));
    // Both sides must resolve before their values are dereferenced below.
    if (!sell || !buy)
        throw AppError(QStringLiteral("Selected pair is not supported in live mode on chain ") + chainText + u'.');

    const int sellDecimals = sideDecimals(config, fromSymbol, *sell, request.fromAddress, request.fromDecimals);
    const int buyDecimals = sideDecimals(config, toSymbol, *buy, request.toAddress, request.toDecimals);
    // The API takes whole base units, so this depends on the right decimals: a wrong count would
    // ask for a different amount than the user typed.
    const BigInt sellAmount = decimalStringToBaseUnits(swapAmountText(request), sellDecimals);
    if (sellAmount <= 0) throw AppError(QStringLiteral("Sell amount must be greater than 0."));

    // Read anew for each quote, so changed fee settings apply to the next call. The check comes
    // before the request is built, so an unusable fee wallet stops the quote instead of silently
    // dropping the fee.
    const SwapFeeConfig fee = SwapFeeConfigHolder::config();
    fee.assertUsableForFamily(FeeWalletAddressFamily::evm, chainId);
    const bool feeActive = fee.isActiveForFamily(FeeWalletAddressFamily::evm, chainId);

    // A blank wallet counts as none. This one value drives three places that must agree: the taker
    // parameter, the endpoint, and whether a transaction is demanded from the answer.
    const QString wallet = request.walletAddress.value_or(QString()).trimmed();
    SwapQuery query = {
        {QStringLiteral("chainId"), chainText},
        {QStringLiteral("sellToken"), sell->address},
        {QStringLiteral("buyToken"), buy->address},
        {QStringLiteral("sellAmount"), toDecimalString(sellAmount)},
        {QStringLiteral("slippageBps"), QString::number(slippageBasisPoints(request.slippagePct))},
    };
    if (!wallet.isEmpty()) query.append({QStringLiteral("taker"), wallet});
    if (feeActive) {
        query.append({QStringLiteral("swapFeeRecipient"), fee.feeWalletAddressForChain(chainId)});
        // Held within 0 to 1000 basis points, at most 10 percent: a configured 1500 goes out as
        // 1000.
        query.append({QStringLiteral("swapFeeBps"), QString::number(std::clamp(fee.feeBps(), 0, 1000))});
        // The fee is denominated in the sold token, not the bought one.
        query.append({QStringLiteral("swapFeeToken"), sell->address});
    }
    const QString path = wallet.isEmpty() ? QStringLiteral("/swap/allowance-holder/price")
                                          : QStringLiteral("/swap/allowance-holder/quote");

    HttpHeaders headers;
    if (!apiKey.isEmpty()) headers.append({QByteArrayLiteral("0x-api-key"), apiKey.toUtf8()});
    headers.append({QByteArrayLiteral("0x-version"), QByteArrayLiteral("v2")});
    headers.append({QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")});
    HttpRequest httpRequest = transport.request("GET", swapApiUrl(SwapApiHosts::current().zeroX, path, query), headers);
    auto fetching = fetchSwapAnswer(client, std::move(httpRequest), QStringLiteral("0x"));
    // The only suspension point. `request` was passed by value and lives in the coroutine frame,
    // so it can still be read afterwards, but `this` must not be touched from here on.
    const QByteArray body = co_await std::move(fetching);
    const QJsonObject answer = swapAnswerObject(body);

    // A missing or unreadable amount becomes 0 and ends in the same error as a real zero, so no
    // quote with an empty result gets out.
    const BigInt buyAmount = decimalIntegerField(answer.value(QLatin1String("buyAmount"))).value_or(BigInt(0));
    if (buyAmount <= 0) throw AppError(QStringLiteral("Live quote provider returned empty quote amount."));

    // Absent objects turn into empty ones, so the lookups below give undefined values rather than
    // failing when the answer has no transaction or no allowance issue.
    const QJsonObject transaction = answer.value(QLatin1String("transaction")).toObject();
    const QJsonObject allowance =
        answer.value(QLatin1String("issues")).toObject().value(QLatin1String("allowance")).toObject();
    // Reads a transaction field from the nested object, or from the top level of the answer when
    // the nested one is missing, null or blank text. A numeric 0 is not blank and is kept.
    const auto field = [&](const QString& key) {
        const QJsonValue inner = transaction.value(key);
        const bool blank = inner.isUndefined() || inner.isNull() || (inner.isString() && inner.toString().trimmed().isEmpty());
        return blank ? answer.value(key) : inner;
    };

    // The clock is read after the answer has arrived, so a slow response does not eat into the 30
    // seconds. Approval is required for any non-native sale; the wallet's existing allowance is
    // not considered.
    SwapQuoteModel quote{
        .provider = QStringLiteral("0x"),
        .route = QStringLiteral("0x Aggregation Router · chain ") + chainText,
        .fromSymbol = fromSymbol,
        .toSymbol = toSymbol,
        .amountIn = request.amount,
        .requiresApproval = !sell->isNative,
        .expiresAt = Clock::instance().now().addMSecs(30'000),
        .isIndicative = false,
        .note = QStringLiteral("0x API live quote (chain ") + chainText + u')',
        .executionChainId = chainId,
    };
    // Target and call data are both mandatory, since a transaction lacking either cannot be run. A
    // missing value means that no native coin is sent along, and a missing gas limit is left to
    // whoever executes the quote.
    if (!wallet.isEmpty()) {
        quote.executionTo = payloadAddress(field(QStringLiteral("to")));
        quote.executionDataHex = payloadCallData(field(QStringLiteral("data")));
        if (!quote.executionTo || !quote.executionDataHex) throwMissingPayload();
        quote.executionValueWei = payloadQuantity(field(QStringLiteral("value"))).value_or(BigInt(0));
        quote.executionGasLimit = payloadGas(field(QStringLiteral("gas")));
    }
    // The first well-formed address wins: the spender named in the allowance issue, then the
    // top-level target, then the transaction's recipient. It stays unset if none is found, and it
    // may be filled even for a native sale, so `requiresApproval` decides whether it matters.
    quote.approvalSpender = payloadAddress(allowance.value(QLatin1String("spender")));
    if (!quote.approvalSpender) quote.approvalSpender = payloadAddress(answer.value(QLatin1String("allowanceTarget")));
    if (!quote.approvalSpender) quote.approvalSpender = payloadAddress(transaction.value(QLatin1String("to")));

    std::optional<double> impact = jsonDecimal(answer.value(QLatin1String("estimatedPriceImpact")));
    if (!impact) impact = jsonDecimal(answer.value(QLatin1String("priceImpact")));
    // Zero also stands for an impact that is absent or not finite, so it does not prove that there
    // is none.
    quote.priceImpactPct = impact && std::isfinite(*impact) ? *impact : 0;
    const std::optional<double> gasUsd = jsonDecimal(
        answer.value(QLatin1String("fees")).toObject().value(QLatin1String("gasFee")).toObject().value(QLatin1String("amountUsd")));
    quote.networkFeeUsd = isPositivePrice(gasUsd) ? *gasUsd : 0;

    quote.amountOut = approximateAtomicUnits(buyAmount, buyDecimals);
    const BigInt minBuy = decimalIntegerField(answer.value(QLatin1String("minBuyAmount"))).value_or(BigInt(0));
    // The provider's own minimum takes precedence; the local estimate from the request's slippage
    // steps in when that field is missing, unreadable or not positive. Both use the bought token's
    // decimals.
    quote.minReceived =
        minBuy > 0 ? approximateAtomicUnits(minBuy, buyDecimals) : minimumAfterSlippage(quote.amountOut, request.slippagePct);
    co_return QList<SwapQuoteModel>{quote};
}

} // namespace corvane
