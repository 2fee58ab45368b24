#include "models/token_model.h"

#include "models/json_fields.h"
#include "utils/decimal_amount.h"

#include <cmath>

namespace corvane {

namespace {

bool isKnownStablecoin(const QString& symbol)
{
    static const QStringList symbols{
        QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("DAI"),  QStringLiteral("BUSD"),
        QStringLiteral("TUSD"), QStringLiteral("USDP"), QStringLiteral("FRAX"), QStringLiteral("LUSD"),
        QStringLiteral("GUSD"), QStringLiteral("SUSD"), QStringLiteral("USDD"), QStringLiteral("FDUSD"),
        QStringLiteral("PYUSD")};
    return symbols.contains(symbol.trimmed().toUpper());
}

TokenModel::StablecoinContractCheck& stablecoinContractCheck()
{
    static TokenModel::StablecoinContractCheck check;
    return check;
}

} // namespace

void TokenModel::setStablecoinContractCheck(StablecoinContractCheck check)
{
    stablecoinContractCheck() = std::move(check);
}

TokenModel TokenModel::fromDiscoveredToken(const DiscoveredTokenModel& token)
{
    return TokenModel{
        .address = token.address,
        .symbol = token.symbol,
        .name = token.name,
        .decimals = token.decimals,
        .balance = BigInt(0),
        .isNative = false,
        .priceUsd = token.priceUsd,
        .priceChange24h = token.priceChange24h,
        .iconUrl = token.iconUrl,
        .liquidityUsd = token.liquidityUsd,
        .discoverySource = token.discoverySource,
        .isPumpFun = token.isPumpFun,
    };
}

TokenModel TokenModel::copyWith(const Changes& changes) const
{
    TokenModel copy = *this;
    if (changes.symbol) copy.symbol = *changes.symbol;
    if (changes.name) copy.name = *changes.name;
    if (changes.decimals) copy.decimals = *changes.decimals;
    if (changes.balance) copy.balance = *changes.balance;
    if (changes.priceUsd) copy.priceUsd = changes.priceUsd;
    if (changes.priceChange24h) copy.priceChange24h = changes.priceChange24h;
    if (changes.iconUrl) copy.iconUrl = changes.iconUrl;
    if (changes.liquidityUsd) copy.liquidityUsd = changes.liquidityUsd;
    if (changes.discoverySource) copy.discoverySource = changes.discoverySource;
    if (changes.isPumpFun) copy.isPumpFun = *changes.isPumpFun;
    return copy;
}

bool TokenModel::isStablecoinEstimate() const
{
    if (priceUsd.has_value() || !isKnownStablecoin(symbol)) return false;
    return isKnownStablecoinContract(address, symbol);
}

bool TokenModel::isKnownStablecoinContract(const QString& address, const QString& symbol)
{
    const StablecoinContractCheck& check = stablecoinContractCheck();
    return check && check(address.trimmed(), symbol.trimmed().toUpper());
}

std::optional<double> TokenModel::effectivePriceUsd() const
{
    if (priceUsd) return priceUsd;
    if (isStablecoinEstimate()) return 1.0;
    return std::nullopt;
}

std::optional<double> TokenModel::balanceUsd() const
{
    const auto price = effectivePriceUsd();
    if (!price) return std::nullopt;
    const double amount = approximateAtomicUnits(balance, decimals);
    if (!std::isfinite(*price) || !std::isfinite(amount)) return std::nullopt;
    const double value = *price * amount;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

double TokenModel::balanceUsdOrZero() const { return balanceUsd().value_or(0.0); }

QString TokenModel::formatBalance(const FormatOptions& options) const
{
    const int digits = options.maxFractionDigits.value_or(hasWholeUnit() ? 4 : 6);
    QString text = formatAtomicUnits(balance, decimals, digits, {.groupWhole = true, .minFractionDigits = 0});
    if (options.withSymbol) {
        text += u' ';
        text += options.uppercaseSymbol ? symbol.toUpper() : symbol;
    }
    return text;
}

bool TokenModel::hasWholeUnit() const { return atomicUnitsHasWholeUnit(balance, decimals); }

bool TokenModel::hasDiscoveryMetadata() const
{
    return isPumpFun || (discoverySource && !discoverySource->trimmed().isEmpty()) || liquidityUsd.has_value();
}

QJsonObject TokenModel::toJson() const
{
    using namespace jsonfields;
    return QJsonObject{
        {QStringLiteral("address"), address},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("name"), name},
        {QStringLiteral("decimals"), decimals},
        {QStringLiteral("balance"), toDecimalString(balance)},
        {QStringLiteral("isNative"), isNative},
        {QStringLiteral("priceUsd"), realOrNull(priceUsd)},
        {QStringLiteral("priceChange24h"), realOrNull(priceChange24h)},
        {QStringLiteral("iconUrl"), textOrNull(iconUrl)},
        {QStringLiteral("liquidityUsd"), realOrNull(liquidityUsd)},
        {QStringLiteral("discoverySource"), textOrNull(discoverySource)},
        {QStringLiteral("isPumpFun"), isPumpFun},
        {QStringLiteral("isEstimatedPrice"), false},
    };
}

} // namespace corvane
