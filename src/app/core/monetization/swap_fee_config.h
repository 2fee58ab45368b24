#pragma once

#include <QHashFunctions>
#include <QMap>
#include <QString>
#include <optional>

namespace corvane {

/// The address kind a fee recipient must have for a swap source.
enum class FeeWalletAddressFamily { evm, solana };

/// "FeeWalletAddressFamily." followed by the member name.
QString feeWalletAddressFamilyTextForm(FeeWalletAddressFamily family);

/// The operator's platform fee on swaps, immutable. Build it with `fromValues`; the default
/// value is switched off with fraction 0 and no wallet.
class SwapFeeConfig {
public:
    SwapFeeConfig() = default;

    /// Clamps `feeFraction` into 0..1 (NaN counts as 0), trims the wallet, and keeps the
    /// per-chain wallets whose trimmed key and value are both non-empty. Never throws.
    static SwapFeeConfig fromValues(bool enabled, const QString& feeWalletAddress, double feeFraction,
                                    const QMap<QString, QString>& chainFeeWallets = {});

    double feeFraction() const { return m_feeFraction; }
    const QString& feeWalletAddress() const { return m_feeWalletAddress; }
    /// Keyed by the decimal chain id.
    const QMap<QString, QString>& chainFeeWallets() const { return m_chainFeeWallets; }
    bool enabled() const { return m_enabled; }

    /// The fraction in basis points, rounded half away from zero, within 0..10000.
    int feeBps() const;
    /// Switched on, a fraction above 0 and a default wallet valid for either family.
    bool isActive() const;
    /// The per-chain wallet of `chainId` when one is set, else the default wallet.
    QString feeWalletAddressForChain(std::optional<qint64> chainId = std::nullopt) const;
    /// True when no fee is charged, otherwise whether the recipient suits `family`.
    bool isValidForFamily(FeeWalletAddressFamily family, std::optional<qint64> chainId = std::nullopt) const;
    bool isActiveForFamily(FeeWalletAddressFamily family, std::optional<qint64> chainId = std::nullopt) const;
    /// Throws StateError("Swap fee is enabled but fee_wallet_address is invalid for this
    /// chain.") when a fee is charged to a recipient that does not suit `family`.
    void assertUsableForFamily(FeeWalletAddressFamily family, std::optional<qint64> chainId = std::nullopt) const;

    /// Empty, or holding "set_production_fee_wallet", "placeholder" or "replace_with" in any case.
    static bool isPlaceholderAddress(const QString& address);
    /// 0x and 40 hexadecimal digits, not the zero address, not a placeholder. No checksum test.
    static bool isValidEvmFeeWalletAddress(const QString& address);
    /// 32 to 44 Base58 characters, not a placeholder. Not decoded.
    static bool isValidSolanaFeeWalletAddress(const QString& address);

    /// "SwapFeeConfig(enabled=…, feeBps=…, wallet=…)".
    QString toString() const;

    bool operator==(const SwapFeeConfig&) const = default;

private:
    double m_feeFraction = 0.0;
    QString m_feeWalletAddress{};
    QMap<QString, QString> m_chainFeeWallets{};
    bool m_enabled = false;
};

size_t qHash(const SwapFeeConfig& config, size_t seed = 0);

/// The process-wide active swap fee. Consumers read it at the moment they need the fee; the
/// admin configuration provider replaces it whole. Not persisted. UI event loop only.
class SwapFeeConfigHolder {
public:
    static const SwapFeeConfig& config();
    static void setConfig(const SwapFeeConfig& config);
    /// `bps` clamped into 0..10000; nothing is kept.
    static int applyBridgeFeeBps(qint64 bps);
    /// Test hook: back to the default.
    static void resetForTests();
};

} // namespace corvane
