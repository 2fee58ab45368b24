#include "core/swap/one_inch_live_swap_quote_source.h"

#include "core/evm/json_rpc_quantity.h"
#include "core/monetization/swap_fee_config.h"
#include "core/price/price_json.h"
#include "core/swap/swap_api_hosts.h"
#include "platform/clock.h"
#include "utils/decimal_amount.h"

#include <QLocale>
#include <cmath>

namespace corvane {

namespace {

struct NativeRow {
    qint64 chainId;
    const char* symbols;  ///< comma-separated
};

// The chains 1inch serves here, in table order.
constexpr NativeRow kNativeRows[] = {
    {1, "ETH"},   {10, "ETH"},  {56, "BNB"},  {100, "xDAI"},  {137, "MATIC,POL"},
    {250, "FTM"}, {324, "ETH"}, {8453, "ETH"}, {42161, "ETH"}, {43114, "AVAX"},
};

struct TokenRow {
    qint64 chainId;
    const char* symbol;
    const char* address;
};

constexpr TokenRow kTokenRows[] = {
    {1, "WETH", "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2"},
    {1, "USDC", "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48"},
    {1, "USDT", "0xdAC17F958D2ee523a2206206994597C13D831ec7"},
    {1, "DAI", "0x6B175474E89094C44Da98b954EedeAC495271d0F"},
    {1, "WBTC", "0x2260FAC5E5542a773Aa44fBCfeDf7C193bc2C599"},
    {56, "WBNB", "0xbb4CdB9CBd36B01bD1cBaEBF2De08d9173bc095c"},
    {56, "USDC", "0x8ac76a51cc950d9822d68b83fe1ad97b32cd580d"},
    {56, "USDT", "0x55d398326f99059fF775485246999027B3197955"},
    {56, "DAI", "0x1AF3F329e8BE154074D8769D1FFa4eE058B1DBc3"},
    {56, "WBTC", "0x7130d2A12B9BCbFAe4f2634d864A1Ee1Ce3Ead9c"},
    {100, "WETH", "0x6A023CCd1ff6F2045C3309768eAd9E68F978f6e1"},
    {100, "USDC", "0xDDAfbb505ad214D7b80b1f830fcCc89B60fb7A83"},
    {100, "USDT", "0x4ECaBa5870353805a9F068101A40E0f32ed605C6"},
    {100, "WBTC", "0x8e5bBbb09Ed1ebdE8674Cda39A0c169401db4252"},
    {137, "WMATIC", "0x0d500B1d8E8e8f31E21C99d1Db9A6444d3ADf127"},
    {137, "USDC", "0x3c499c542cEF5E3811e1192ce70d8cC03d5c3359"},
    {137, "USDT", "0xc2132D05D31c914a87C6611C10748AEb04B58e8F"},
    {137, "DAI", "0x8f3Cf7ad23Cd3CaDbD9735AFf958023239c6A063"},
    {137, "WBTC", "0x1BFD67037B42Cf73acF2047067bd4F2C47D9BfD6"},
    {250, "WFTM", "0x21be370D5312f44cB42ce377BC9b8a0cEF1A4C83"},
    {250, "USDC", "0x04068DA6C83AFCFA0e13ba15A6696662335D5B75"},
    {250, "USDT", "0x049d68029688eAbF473097a2fC38ef61633A3C7A"},
    {250, "WETH", "0x74b23882a30290451A17c44f4F05243b6b58C76d"},
    {250, "WBTC", "0x321162Cd933E2Be498Cd2267a90534A804051b11"},
    {324, "WETH", "0x5AEa5775959fBC2557Cc8789bC1bf90A239D9a91"},
    {324, "USDC", "0x3355df6D4c9C3035724Fd0e3914dE96A5a83aaf4"},
    {324, "USDT", "0x493257fD37EDB34451f62EDf8D2a0C418852bA4C"},
    {324, "WBTC", "0xBBeB516fb02a01611cBBE0453Fe3c580D7281011"},
    {42161, "WETH", "0x82af49447d8a07e3bd95bd0d56f35241523fbab1"},
    {42161, "USDC", "0xaf88d065e77c8cC2239327C5EDb3A432268e5831"},
    {42161, "USDT", "0xFd086bC7CD5C481DCC9C85ebe478A1C0b69FCbb9"},
    {42161, "DAI", "0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1"},
    {42161, "WBTC", "0x2f2a2543B76A4166549F7AaB2e75Bef0aefC5B0f"},
    {10, "WETH", "0x4200000000000000000000000000000000000006"},
    {10, "USDC", "0x0b2c639c533813f4aa9d7837caf62653d097ff85"},
    {10, "USDT", "0x94b008aa00579c1307b0ef2c499ad98a8ce58e58"},
    {10, "DAI", "0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1"},
    {10, "WBTC", "0x68f180fcce6836688e9084f035309e29bf0a2095"},
    {8453, "WETH", "0x4200000000000000000000000000000000000006"},
    {8453, "USDC", "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913"},
    {8453, "USDT", "0xfde4C96c8593536E31F229EA8f37b2ADa2699bb2"},
    {8453, "DAI", "0x50c5725949A6F0c72E6C4a641f24049A917DB0Cb"},
};

std::optional<QStringList> nativeSymbolsOf(qint64 chainId)
{
    for (const NativeRow& row : kNativeRows) {
        if (row.chainId == chainId) return QString::fromLatin1(row.symbols).split(u',');
    }
    return std::nullopt;
}

QString tokenAddressOf(qint64 chainId, const QString& symbol)
{
    for (const TokenRow& row : kTokenRows) {
        if (row.chainId == chainId && symbol.compare(QLatin1String(row.symbol), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(row.address);
    }
    return QString();
}

} // namespace

OneInchLiveSwapQuoteSource::OneInchLiveSwapQuoteSource(QString apiKey, HttpClient* httpClient)
    : m_apiKey(std::move(apiKey))
{
    http.client = httpClient;
}

QCoro::Task<QList<SwapQuoteModel>> OneInchLiveSwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    // Copied before the first suspension: the source may be gone when the answer comes.
    const LiveQuoteHttp transport = http;
    HttpClient* client = transport.resolvedClient();
    const QString apiKey = m_apiKey.trimmed();

    const qint64 chainId = request.chainId.value_or(1);
    const QString chainText = QString::number(chainId);
    const std::optional<QStringList> nativeSymbols = nativeSymbolsOf(chainId);
    if (!nativeSymbols)
        throw AppError(QStringLiteral("1inch live quote not available for chain ") + chainText + u'.');

    const QString fromSymbol = request.fromSymbol.trimmed().toUpper();
    const QString toSymbol = request.toSymbol.trimmed().toUpper();
    const std::optional<EvmSwapAsset> sell =
        resolveEvmSwapAsset(fromSymbol, request.fromAddress, *nativeSymbols, tokenAddressOf(chainId, fromSymbol));
    const std::optional<EvmSwapAsset> buy =
        resolveEvmSwapAsset(toSymbol, request.toAddress, *nativeSymbols, tokenAddressOf(chainId, toSymbol));
    if (!sell || !buy)
        throw AppError(QStringLiteral("1inch pair unsupported for selected symbols on chain ") + chainText + u'.');

    const int sellDecimals = request.fromDecimals.value_or(evmDefaultTokenDecimals(request.fromAddress.value_or(QString())));
    const int buyDecimals = request.toDecimals.value_or(evmDefaultTokenDecimals(request.toAddress.value_or(QString())));
    const BigInt sellAmount = decimalStringToBaseUnits(swapAmountText(request), sellDecimals);
    if (sellAmount <= 0) throw AppError(QStringLiteral("Sell amount must be greater than 0."));

    const SwapFeeConfig fee = SwapFeeConfigHolder::config();
    fee.assertUsableForFamily(FeeWalletAddressFamily::evm, chainId);
    const bool feeActive = fee.isActiveForFamily(FeeWalletAddressFamily::evm, chainId);

    const QString wallet = request.walletAddress.value_or(QString()).trimmed();
    const bool withWallet = isEvmAddressForm(wallet);
    SwapQuery query = {
        {QStringLiteral("src"), sell->address},
        {QStringLiteral("dst"), buy->address},
        {QStringLiteral("amount"), toDecimalString(sellAmount)},
    };
    if (withWallet) {
        query.append({QStringLiteral("from"), wallet});
        query.append({QStringLiteral("slippage"), QString::number(request.slippagePct, 'f', 2)});
        query.append({QStringLiteral("disableEstimate"), QStringLiteral("false")});
        query.append({QStringLiteral("allowPartialFill"), QStringLiteral("false")});
    }
    if (feeActive) {
        query.append({QStringLiteral("referrerAddress"), fee.feeWalletAddressForChain(chainId)});
        // From the basis points, so the percentage carries no binary rounding tail
        // (0.003 × 100 would read 0.30000000000000004).
        query.append({QStringLiteral("fee"), QString::number(fee.feeBps() / 100.0, 'g', QLocale::FloatingPointShortest)});
    }
    const QString path = QStringLiteral("/swap/v6.0/") + chainText + (withWallet ? QStringLiteral("/swap") : QStringLiteral("/quote"));

    HttpHeaders headers = {{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")}};
    if (!apiKey.isEmpty()) headers.append({QByteArrayLiteral("Authorization"), "Bearer " + apiKey.toUtf8()});
    HttpRequest httpRequest = transport.request("GET", swapApiUrl(SwapApiHosts::current().oneInch, path, query), headers);
    auto fetching = fetchSwapAnswer(client, std::move(httpRequest), QStringLiteral("1inch"));
    const QByteArray body = co_await std::move(fetching);
    const QJsonObject answer = swapAnswerObject(body);

    std::optional<BigInt> output = evm::parseHexBigInt(answer.value(QLatin1String("toAmount")));
    if (!output) output = evm::parseHexBigInt(answer.value(QLatin1String("dstAmount")));
    if (!output || *output <= 0) throw AppError(QStringLiteral("1inch live quote returned empty amount."));

    SwapQuoteModel quote{
        .provider = QStringLiteral("1inch"),
        .route = QStringLiteral("1inch Aggregation Router · chain ") + chainText,
        .fromSymbol = fromSymbol,
        .toSymbol = toSymbol,
        .amountIn = request.amount,
        .networkFeeUsd = 0,
        .requiresApproval = !sell->isNative,
        .expiresAt = Clock::instance().now().addMSecs(60'000),
        .isIndicative = false,
        .note = QStringLiteral("1inch live quote API (chain ") + chainText + u')',
        .executionChainId = chainId,
    };
    quote.amountOut = approximateAtomicUnits(*output, buyDecimals);
    quote.minReceived = minimumAfterSlippage(quote.amountOut, request.slippagePct);

    const QJsonValue tx = answer.value(QLatin1String("tx"));
    if (tx.isObject()) {
        const QJsonObject txObject = tx.toObject();
        quote.executionTo = payloadAddress(txObject.value(QLatin1String("to")));
        quote.approvalSpender = quote.executionTo;
        quote.executionDataHex = payloadCallData(txObject.value(QLatin1String("data")));
        quote.executionValueWei = payloadQuantity(txObject.value(QLatin1String("value"))).value_or(BigInt(0));
        quote.executionGasLimit = payloadGas(txObject.value(QLatin1String("gas")));
    }
    const std::optional<double> impact = jsonDecimal(answer.value(QLatin1String("priceImpact")));
    quote.priceImpactPct = impact && std::isfinite(*impact) ? *impact : 0;
    co_return QList<SwapQuoteModel>{quote};
}

} // namespace corvane
