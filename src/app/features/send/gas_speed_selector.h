#pragma once

#include "ui_kit/pressable.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace corvane {

class IconButton;
class ProgressRing;
class StyledLabel;

/// The speed of the gas speed selector; a separate enumeration from the wallet's `GasSpeed`.
enum class GasSpeedTier { slow, standard, fast, custom };

inline constexpr std::array<GasSpeedTier, 4> kAllGasSpeedTiers{GasSpeedTier::slow, GasSpeedTier::standard,
                                                               GasSpeedTier::fast, GasSpeedTier::custom};

/// "slow", "standard", "fast", "custom".
QString gasSpeedTierName(GasSpeedTier tier);
/// "GasSpeed." followed by the name.
QString toString(GasSpeedTier tier);

/// One priced option of a tier. Amounts are wei per gas unit.
struct GasSpeedOption {
    GasSpeedTier speed = GasSpeedTier::standard;
    QString label{};
    QString emoji{};
    BigInt baseFee{};
    BigInt maxFeePerGas{};
    BigInt maxPriorityFeePerGas{};
    QString etaLabel{};
    /// The fee of the selector's gas limit in the price's currency; 0 when unknown.
    double feeUsd = 0;

    bool operator==(const GasSpeedOption&) const = default;
};

using GasSpeedOptions = QMap<GasSpeedTier, GasSpeedOption>;

/// Prices the four tiers from an EVM node's gas price. Holds no state but its time-out; a new
/// instance may be made for each use. Node failures never fail it: they select fallbacks.
class GasSpeedService {
public:
    explicit GasSpeedService(std::chrono::milliseconds timeout = std::chrono::milliseconds(8000))
        : m_timeout(timeout)
    {
    }

    /// Asks for "eth_maxPriorityFeePerGas" and "eth_gasPrice" at once. A gas price of zero
    /// (no answer) becomes the chain's fallback, a tip of zero 1 gwei; base fee = gas price −
    /// tip (the gas price when that is negative). Each tier's max fee = base fee + its fixed
    /// tip (1, 1.5, 3, 1.5 gwei); `feeUsd` = gasLimit × max fee ÷ 1e18 × `nativePrice`.
    QCoro::Task<GasSpeedOptions> fetchGasOptions(qint64 chainId, BigInt gasLimit, QString rpcUrl,
                                                 double nativePrice) const;

    /// One JSON-RPC call without parameters: the "result" text, or nothing for any failure
    /// (status, "error" member, non-text result, malformed body, network, time-out).
    QCoro::Task<std::optional<QString>> rpcCall(QString method, QString rpcUrl) const;

    /// Hexadecimal wei ("0x" optional, at most 64 digits); zero for anything else.
    static BigInt parseHexWei(const std::optional<QString>& text);
    /// gwei × 1e9, rounded to the nearest wei.
    static BigInt gweiToBigInt(double gwei);
    /// 25 gwei on 1 and 43114, 0.001 on 10 and 8453, 5 on 56, 30 on 137, 0.1 on 42161, else 20.
    static BigInt fallbackGasPrice(qint64 chainId);

    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    std::chrono::milliseconds m_timeout;
};

/// A custom gwei text read exactly: a plain decimal number ("," allowed as separator) above
/// zero, rounded to the nearest wei; nothing for anything else.
std::optional<BigInt> parseGweiInput(const QString& text);
/// wei ÷ 1e9 with exactly 2 decimals.
QString weiToGweiText(const BigInt& wei);

/// The custom option of two gwei inputs, or why there is none: an input that is not a
/// positive plain decimal, or a tip above the max fee. A max fee below `baseFee` is allowed
/// but gives a warning.
struct GasCustomInput {
    std::optional<GasSpeedOption> option{};
    std::optional<QString> maxFeeError{};
    std::optional<QString> tipError{};
    std::optional<QString> warning{};
};
GasCustomInput customGasOption(const QString& maxFeeText, const QString& tipText, const BigInt& baseFee,
                               const BigInt& gasLimit, double nativePrice);

/// One tile of the selector: emoji, label, ETA and fee, highlighted when selected.
class GasSpeedTile : public Pressable {
    Q_OBJECT
public:
    explicit GasSpeedTile(QWidget* parent = nullptr);
    void setOption(const GasSpeedOption& option, const QString& feeText);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    /// How far the selection highlight is drawn: 0 none … 1 full (it animates over 180 ms).
    qreal highlight() const { return m_highlight; }
    const GasSpeedOption& option() const { return m_option; }
    QString feeText() const { return m_feeText; }
    QSize sizeHint() const override { return {96, 104}; }
    QSize minimumSizeHint() const override { return {64, 104}; }

protected:
    void paintContent(QPainter& painter) override;

private:
    GasSpeedOption m_option;
    QString m_feeText;
    bool m_selected = false;
    /// 0 unselected … 1 selected, animated.
    qreal m_highlight = 0;
    QVariantAnimation* m_animation;
};

/// The gas speed picker of an EVM send: four tiles (slow, standard, fast, custom) priced by
/// `GasSpeedService`, and two gwei inputs while custom is selected. Reports the chosen
/// option after every successful fetch, tile tap and valid custom edit; an invalid custom
/// input is refused inline and reports nothing. Fetches when first shown and on refresh or
/// "Retry" only.
class GasSpeedSelector : public QWidget {
    Q_OBJECT
public:
    struct Config {
        qint64 chainId = 1;
        QString rpcUrl{};
        BigInt gasLimit = 21000;
        /// Price of one whole native coin in `currencyCode`; 0 when unknown.
        double nativePrice = 0;
        QString currencyCode = QStringLiteral("USD");
        GasSpeedTier initialSpeed = GasSpeedTier::standard;
        std::chrono::milliseconds timeout{8000};
        /// Options already fetched: shown at once, with no fetch and no report when first
        /// shown, so the selector offers exactly what its owner holds.
        std::optional<GasSpeedOptions> initialOptions{};
    };

    GasSpeedSelector(Config config, std::function<void(const GasSpeedOption&)> onChanged,
                     QWidget* parent = nullptr);

    GasSpeedTier selected() const { return m_selected; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<GasSpeedOptions>& options() const { return m_options; }
    GasSpeedTile* tile(GasSpeedTier tier) const { return m_tiles[size_t(tier)]; }
    QLineEdit* maxFeeEdit() const { return m_maxFee; }
    QLineEdit* tipEdit() const { return m_tip; }
    /// "$0.042" style, in the selector's currency; "—" for 0.
    QString feeText(double fee) const;

    /// Starts a fetch now (the refresh icon and "Retry" do the same).
    QCoro::Task<void> fetchGasOptions();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectSpeed(GasSpeedTier tier);
    void notifyChanged();
    void onCustomEdited();
    void refresh();

    Config m_config;
    std::function<void(const GasSpeedOption&)> m_onChanged;
    GasSpeedService m_service;
    std::optional<GasSpeedOptions> m_options;
    bool m_loading = true;
    bool m_started = false;
    std::optional<QString> m_error;
    GasSpeedTier m_selected;

    IconButton* m_refresh;
    QWidget* m_loadingRow;
    QWidget* m_errorRow;
    StyledLabel* m_errorText;
    QWidget* m_tileRow;
    std::array<GasSpeedTile*, 4> m_tiles{};
    QWidget* m_customBox;
    QLineEdit* m_maxFee;
    QLineEdit* m_tip;
    StyledLabel* m_customError;
    StyledLabel* m_customWarning;
};

} // namespace corvane
