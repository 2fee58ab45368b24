#include "core/monetization/swap_fee_config.h"

#include "utils/errors.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

SwapFeeConfig& activeConfig()
{
    static SwapFeeConfig config;
    return config;
}

} // namespace

QString feeWalletAddressFamilyTextForm(FeeWalletAddressFamily family)
{
    return family == FeeWalletAddressFamily::evm ? QStringLiteral("FeeWalletAddressFamily.evm")
                                                 : QStringLiteral("FeeWalletAddressFamily.solana");
}

SwapFeeConfig SwapFeeConfig::fromValues(bool enabled, const QString& feeWalletAddress, double feeFraction,
                                        const QMap<QString, QString>& chainFeeWallets)
{
    SwapFeeConfig config;
    config.m_enabled = enabled;
    config.m_feeWalletAddress = feeWalletAddress.trimmed();
    config.m_feeFraction = std::isnan(feeFraction) ? 0.0 : std::clamp(feeFraction, 0.0, 1.0);
    for (auto it = chainFeeWallets.cbegin(); it != chainFeeWallets.cend(); ++it) {
        const QString key = it.key().trimmed();
        const QString value = it.value().trimmed();
        if (!key.isEmpty() && !value.isEmpty()) config.m_chainFeeWallets.insert(key, value);
    }
    return config;
}

int SwapFeeConfig::feeBps() const
{
    // std::round rounds halves away from zero.
    return static_cast<int>(std::clamp(std::round(m_feeFraction * 10000.0), 0.0, 10000.0));
}

bool SwapFeeConfig::isActive() const
{
    return m_enabled && m_feeFraction > 0
        && (isValidEvmFeeWalletAddress(m_feeWalletAddress) || isValidSolanaFeeWalletAddress(m_feeWalletAddress));
}

QString SwapFeeConfig::feeWalletAddressForChain(std::optional<qint64> chainId) const
{
    if (chainId) {
        const QString own = m_chainFeeWallets.value(QString::number(*chainId)).trimmed();
        if (!own.isEmpty()) return own;
    }
    return m_feeWalletAddress.trimmed();
}

bool SwapFeeConfig::isValidForFamily(FeeWalletAddressFamily family, std::optional<qint64> chainId) const
{
    if (!m_enabled || feeBps() == 0) return true;
    const QString wallet = feeWalletAddressForChain(chainId);
    return family == FeeWalletAddressFamily::evm ? isValidEvmFeeWalletAddress(wallet)
                                                 : isValidSolanaFeeWalletAddress(wallet);
}

bool SwapFeeConfig::isActiveForFamily(FeeWalletAddressFamily family, std::optional<qint64> chainId) const
{
    return m_enabled && m_feeFraction > 0 && isValidForFamily(family, chainId);
}

void SwapFeeConfig::assertUsableForFamily(FeeWalletAddressFamily family, std::optional<qint64> chainId) const
{
    if (!isValidForFamily(family, chainId))
        throw StateError(QStringLiteral("Swap fee is enabled but fee_wallet_address is invalid for this chain."));
}

bool SwapFeeConfig::isPlaceholderAddress(const QString& address)
{
    const QString text = address.trimmed().toLower();
    return text.isEmpty() || text.contains(QLatin1String("set_production_fee_wallet"))
        || text.contains(QLatin1String("placeholder")) || text.contains(QLatin1String("replace_with"));
}

bool SwapFeeConfig::isValidEvmFeeWalletAddress(const QString& address)
{
    static const QRegularExpression evm(QStringLiteral("^0x[0-9a-fA-F]{40}$"));
    static const QRegularExpression zero(QStringLiteral("^0x0{40}$"));
    const QString text = address.trimmed();
    return !isPlaceholderAddress(text) && evm.match(text).hasMatch() && !zero.match(text).hasMatch();
}

bool SwapFeeConfig::isValidSolanaFeeWalletAddress(const QString& address)
{
    static const QRegularExpression base58(QStringLiteral("^[1-9A-HJ-NP-Za-km-z]{32,44}$"));
    const QString text = address.trimmed();
    return !isPlaceholderAddress(text) && base58.match(text).hasMatch();
}

QString SwapFeeConfig::toString() const
{
    return QStringLiteral("SwapFeeConfig(enabled=%1, feeBps=%2, wallet=%3)")
        .arg(m_enabled ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(feeBps())
        .arg(m_feeWalletAddress);
}

size_t qHash(const SwapFeeConfig& config, size_t seed)
{
    size_t wallets = 0;
    for (auto it = config.chainFeeWallets().cbegin(); it != config.chainFeeWallets().cend(); ++it)
        wallets ^= qHashMulti(0, it.key(), it.value());
    return qHashMulti(seed, config.feeFraction(), config.feeWalletAddress(), wallets, config.enabled());
}

const SwapFeeConfig& SwapFeeConfigHolder::config()
{
    return activeConfig();
}

void SwapFeeConfigHolder::setConfig(const SwapFeeConfig& config)
{
    activeConfig() = config;
}

int SwapFeeConfigHolder::applyBridgeFeeBps(qint64 bps)
{
    return static_cast<int>(std::clamp<qint64>(bps, 0, 10000));
}

void SwapFeeConfigHolder::resetForTests()
{
    activeConfig() = SwapFeeConfig();
}

} // namespace corvane
