/*
 * Finds a stablecoin's contract address and decimals by scanning a fixed table for a chain id and
 * symbol. A pair without a row gives an empty result, which callers have to handle.
 */
#include "core/onramp/fiat_token_table.h"


namespace corvane {

namespace {

// Symbols must be written in upper case here, because the lookup upper-cases only the caller's
// text and then compares exactly.
struct TokenRow {
    int chainId;
    const char* symbol;
    const char* address;
    int decimals;
};

// Addresses as the providers publish them; USDC and USDT on BNB Chain have 18 decimals there.
constexpr TokenRow kTokens[] = {
    {1, "USDC", "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", 6},
    {1, "USDT", "0xdAC17F958D2ee523a2206206994597C13D831ec7", 6},
    {1, "DAI", "0x6B175474E89094C44Da98b954EedeAC495271d0F", 18},
    {56, "USDC", "0x8ac76a51cc950d9822d68b83fe1ad97b32cd580d", 18},
    {56, "USDT", "0x55d398326f99059fF775485246999027B3197955", 18},
    {56, "DAI", "0x1AF3F329e8BE154074D8769D1FFa4eE058B1DBc3", 18},
    {137, "USDC", "0x3c499c542cEF5E3811e1192ce70d8cC03d5c3359", 6},
    {137, "USDT", "0xc2132D05D31c914a87C6611C10748AEb04B58e8F", 6},
    {137, "DAI", "0x8f3Cf7ad23Cd3CaDbD9735AFf958023239c6A063", 18},
    {42161, "USDC", "0xaf88d065e77c8cC2239327C5EDb3A432268e5831", 6},
    {42161, "USDT", "0xFd086bC7CD5C481DCC9C85ebe478A1C0b69FCbb9", 6},
    {42161, "DAI", "0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1", 18},
    {10, "USDC", "0x0b2c639c533813f4aa9d7837caf62653d097ff85", 6},
    {10, "USDT", "0x94b008aa00579c1307b0ef2c499ad98a8ce58e58", 6},
    {10, "DAI", "0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1", 18},
    {8453, "USDC", "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913", 6},
    {8453, "USDT", "0xfde4C96c8593536E31F229EA8f37b2ADa2699bb2", 6},
    {8453, "DAI", "0x50c5725949A6F0c72E6C4a641f24049A917DB0Cb", 18},
};

} // namespace

std::optional<FiatTokenMeta> fiatTokenMetaFor(int chainId, const QString& symbol)
{
    const QString wanted = symbol.trimmed().toUpper();
    for (const TokenRow& row : kTokens) {
        // Chain and symbol must both match, since the same symbol has other decimals elsewhere: "
        // usdc " becomes "USDC" and gives 18 on chain 56 but 6 on chain 137.
        if (row.chainId == chainId && wanted == QLatin1String(row.symbol)) {
            return FiatTokenMeta{QString::fromLatin1(row.address), row.decimals};
        }
    }
    return std::nullopt;
}

} // namespace corvane
