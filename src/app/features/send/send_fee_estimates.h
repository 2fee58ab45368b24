#pragma once

#include "features/send/send_asset.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <array>
#include <exception>
#include <optional>

namespace corvane {

class WalletProvider;
struct ChainModel;

/// The three fee choices of the send wizard, in chip order.
enum class SendFeeProfile { eco, market, fast };

inline constexpr std::array<SendFeeProfile, 3> kAllSendFeeProfiles{SendFeeProfile::eco, SendFeeProfile::market,
                                                                   SendFeeProfile::fast};

/// "Eco", "Market", "Fast".
QString feeProfileLabel(SendFeeProfile profile);
/// "2-5 min", "30-90 sec", "10-30 sec".
QString feeProfileEta(SendFeeProfile profile);

/// The expected network fee of one profile, in the chain's native coin.
struct SendFeeEstimate {
    SendFeeProfile profile = SendFeeProfile::market;
    double fee = 0;
    QString symbol{};
    QString eta{};
    QString source{};
    bool canSpeedUp = false;
    bool canCancel = false;
    std::optional<QString> summary{};
    /// Bitcoin: the rate in sat/vB the fee was computed with (at least 1).
    std::optional<qint64> feeRateSatPerVb{};

    bool operator==(const SendFeeEstimate&) const = default;
};

using SendFeeEstimates = QMap<SendFeeProfile, SendFeeEstimate>;

/// Rent of a new associated token account on Solana, in SOL.
inline constexpr double kSolanaAtaRentSol = 0.00203928;

namespace send_fees {

/// Live estimates of each family from its per-profile inputs (see the wizard's fee table).
SendFeeEstimates bitcoinEstimates(qint64 slowRate, qint64 marketRate, qint64 fastRate);
SendFeeEstimates solanaEstimates(double rentSol);
SendFeeEstimates suiEstimates(qint64 referenceGasPriceMist);
SendFeeEstimates tronEstimates(qint64 freeBandwidthLeft);
SendFeeEstimates evmEstimates(double previewedFee, const QString& summary, const QString& symbol);

/// The preview's "estimatedFeeNative" (0.0008 when missing or unreadable), raised to at
/// least 0.00005. There is no upper limit: a fee shown must never be less than will be paid.
double evmPreviewedFee(const QJsonObject& preview);

/// The fee assumed without a live estimate, in the chain's native coin.
double legacyFallbackFee(const SendAsset& asset, std::optional<qint64> btcPlanFeeSats);
/// The estimate of `profile` without a live one: the fallback fee, "Fallback estimate".
SendFeeEstimate fallbackEstimate(const SendAsset& asset, SendFeeProfile profile, double fee,
                                 const QString& evmNativeSymbol);

/// "unknown" below 1 s, "<s> sec" below 60 s, else whole minutes rounded up + " min".
QString etaLabel(qint64 seconds);

/// The text of a failed refresh: the family's prefix, plus a hint for connection failures.
QString refreshFailureText(bool evm, std::exception_ptr error);

/// An SPL token entry: chain 100002 with both a mint and a token account.
bool isSplToken(const SendAsset& asset);

/// The chain an EVM entry belongs to: wallet state's current chain, a built-in or a custom
/// network. Throws InvalidArgumentError("Unsupported network") otherwise.
ChainModel resolveEvmChain(const WalletProvider& wallet, qint64 chainId);

/// The rent an SPL transfer to `recipient` must pay: 0 unless the asset is an SPL token and
/// the recipient has no token account of its mint; a failed lookup assumes none exists.
QCoro::Task<double> solanaAtaRentIfNeeded(SendAsset asset, QString recipient);

/// Live estimates of a Bitcoin, Solana, Sui or Tron entry (native or token) from the
/// family's node in the chain registry. `recipient` is the accepted recipient or empty.
/// Throws the node's failure.
QCoro::Task<SendFeeEstimates> loadNonEvmEstimates(SendAsset asset, QString recipient);

} // namespace send_fees

} // namespace corvane
