/*
 * Turns fee data into one estimate for each speed profile and supplies substitutes for when the
 * data cannot be had. For Bitcoin, Solana, Sui and Tron, loadNonEvmEstimates() prepares the chain
 * registry, picks the family's coroutine, asks a node and passes the plain numbers to that
 * family's estimate function. EVM estimates start from a fee that evmPreviewedFee() reads out of a
 * preview object. The estimate functions do no network work, so the arithmetic stays apart from
 * the waiting. legacyFallbackFee() and fallbackEstimate() need no node. Fees are held in whole
 * coins, not atomic units.
 */
#include "features/send/send_fee_estimates.h"

#include "core/bitcoin/btc_fee_service.h"
#include "core/bitcoin/btc_rpc_service.h"
#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/non_evm/non_evm_send_reserve.h"
#include "core/solana/solana_rpc_service.h"
#include "core/sui/sui_rpc_service.h"
#include "core/tron/tron_rpc_service.h"
#include "state/wallet_provider.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace corvane::send_fees {

namespace {

// The tables of three are indexed by the numeric value of the profile, so those values must be 0
// to 2 in the order eco, market, fast. With the base fee added, Solana comes to 5000, 9000 and
// 21000 lamports.
constexpr std::array<qint64, 3> kSolanaPriorityLamports{0, 4000, 16000};
constexpr qint64 kSolanaBaseLamports = 5000;
constexpr std::array<qint64, 3> kSuiGasUnits{1300, 1900, 2600};
constexpr std::array<double, 3> kTronMultipliers{1.0, 1.2, 1.5};
// Market is 1.0 and so shows the previewed fee itself: a preview of 0.001 gives 0.00082, 0.001 and
// 0.00128.
constexpr std::array<double, 3> kEvmMultipliers{0.82, 1.0, 1.28};
constexpr qint64 kTronFreeBandwidthNeeded = 300;
constexpr double kEvmFeeFloor = 0.00005;
constexpr double kEvmFeeMissing = 0.0008;

SendFeeEstimate baseEstimate(SendFeeProfile profile, const QString& symbol, const QString& source)
{
    SendFeeEstimate estimate;
    estimate.profile = profile;
    estimate.symbol = symbol;
    estimate.eta = feeProfileEta(profile);
    estimate.source = source;
    return estimate;
}

/// A whole number of a resource answer: integers and integral texts; 0 otherwise.
qint64 wholeNumber(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Converting an out-of-range double to qint64 is undefined, hence the clamp before the
        // cast; NaN and infinity give 0. A fraction is cut off, so 12.9 becomes 12.
        const double number = value.toDouble();
        return std::isfinite(number) ? qint64(std::clamp(number, -9.0e15, 9.0e15)) : 0;
    }
    if (value.isString()) return value.toString().trimmed().toLongLong();
    return 0;
}

} // namespace

SendFeeEstimates bitcoinEstimates(qint64 slowRate, qint64 marketRate, qint64 fastRate)
{
    SendFeeEstimates estimates;
    const std::array<qint64, 3> rates{slowRate, marketRate, fastRate};
    for (SendFeeProfile profile : kAllSendFeeProfiles) {
        const qint64 rate = rates[size_t(profile)];
        SendFeeEstimate estimate = baseEstimate(profile, QStringLiteral("BTC"), QStringLiteral("Mempool recommended fees"));
        // A rate below 1 is raised to 1 for the fee and the stored rate, while the summary keeps
        // the number received. At 12 sat/vB the fee is 12 * 140 = 1680 satoshis, or 0.0000168 BTC.
        const qint64 effective = std::max<qint64>(rate, 1);
        estimate.fee = approximateAtomicUnits(BigInt(effective) * 140, 8);
        estimate.summary = QString::number(rate) + QStringLiteral(" sat/vB");
        estimate.canSpeedUp = true;
        estimate.feeRateSatPerVb = effective;
        estimates.insert(profile, estimate);
    }
    return estimates;
}

SendFeeEstimates solanaEstimates(double rentSol)
{
    SendFeeEstimates estimates;
    for (SendFeeProfile profile : kAllSendFeeProfiles) {
        SendFeeEstimate estimate =
            baseEstimate(profile, QStringLiteral("SOL"), QStringLiteral("Solana network fee + priority"));
        const qint64 lamports = kSolanaBaseLamports + kSolanaPriorityLamports[size_t(profile)];
        // The rent is already in SOL, so it is added after the lamports are converted, and in full
        // to each profile. Market without rent is 9000 lamports, or 0.000009 SOL.
        estimate.fee = approximateAtomicUnits(BigInt(lamports), 9) + rentSol;
        if (rentSol > 0) {
            estimate.summary = QStringLiteral("Includes ") + QString::number(rentSol, 'f', 8) +
                               QStringLiteral(" SOL recipient ATA rent");
        }
        estimate.canSpeedUp = true;
        estimates.insert(profile, estimate);
    }
    return estimates;
}

SendFeeEstimates suiEstimates(qint64 referenceGasPriceMist)
{
    // A price of 0 or less is replaced by 1000 mist. At 1000 the market fee is 1000 * 1900 =
    // 1,900,000 mist, or 0.0019 SUI.
    const qint64 price = referenceGasPriceMist < 1 ? 1000 : referenceGasPriceMist;
    SendFeeEstimates estimates;
    for (SendFeeProfile profile : kAllSendFeeProfiles) {
        SendFeeEstimate estimate = baseEstimate(profile, QStringLiteral("SUI"), QStringLiteral("Sui reference gas price"));
        estimate.fee = approximateAtomicUnits(BigInt(price) * kSuiGasUnits[size_t(profile)], 9);
        estimate.summary = QString::number(price) + QStringLiteral(" mist gas price");
        estimates.insert(profile, estimate);
    }
    return estimates;
}

SendFeeEstimates tronEstimates(qint64 freeBandwidthLeft)
{
    // Exactly 300 left counts as enough and makes the fee 0 for each profile; at 299 they cost
    // 0.1, 0.12 and 0.15 TRX.
    const bool low = freeBandwidthLeft < kTronFreeBandwidthNeeded;
    SendFeeEstimates estimates;
    for (SendFeeProfile profile : kAllSendFeeProfiles) {
        SendFeeEstimate estimate =
            baseEstimate(profile, QStringLiteral("TRX"), QStringLiteral("Tron bandwidth/energy estimate"));
        estimate.fee = low ? kTronMultipliers[size_t(profile)] * 0.1 : 0;
        estimate.summary = low ? QStringLiteral("Low bandwidth balance") : QStringLiteral("Free bandwidth available");
        estimates.insert(profile, estimate);
    }
    return estimates;
}

SendFeeEstimates evmEstimates(double previewedFee, const QString& summary, const QString& symbol)
{
    SendFeeEstimates estimates;
    for (SendFeeProfile profile : kAllSendFeeProfiles) {
        SendFeeEstimate estimate = baseEstimate(profile, symbol.toUpper(), QStringLiteral("EVM gas oracle"));
        // The floor in evmPreviewedFee() acts before this multiplier, so eco can come out below
        // it: 0.00005 * 0.82 = 0.000041.
        estimate.fee = kEvmMultipliers[size_t(profile)] * previewedFee;
        estimate.summary = summary;
        estimate.canSpeedUp = true;
        estimate.canCancel = true;
        estimates.insert(profile, estimate);
    }
    return estimates;
}

double evmPreviewedFee(const QJsonObject& preview)
{
    const QJsonValue value = preview.value(QLatin1String("estimatedFeeNative"));
    // This value stands when the key is missing, the value is neither number nor text, or the text
    // does not parse.
    double fee = kEvmFeeMissing;
    if (value.isDouble()) {
        fee = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok) fee = parsed;
    }
    if (!std::isfinite(fee)) fee = kEvmFeeMissing;
    return std::max(fee, kEvmFeeFloor);
}

double legacyFallbackFee(const SendAsset& asset, std::optional<qint64> btcPlanFeeSats)
{
    // Tokens are tested before the chain id, because a token shares that id with the native coin
    // and would otherwise get the coin's fee.
    if (asset.erc20Address) return 0.002;
    if (isSplToken(asset)) return 0.000005;
    if (asset.suiCoinType) return 0.002;
    if (asset.trc20Address) return 0.1;
    // The native coins assume the fee the chain wallet screens keep back.
    switch (asset.chainId) {
    case send_chain::bitcoin:
        if (btcPlanFeeSats) return approximateAtomicUnits(BigInt(*btcPlanFeeSats), 8);
        return approximateAtomicUnits(non_evm_reserve::fallbackFeeAtomic(ChainFamily::bitcoin), 8);
    case send_chain::solana: return approximateAtomicUnits(non_evm_reserve::fallbackFeeAtomic(ChainFamily::solana), 9);
    case send_chain::sui: return approximateAtomicUnits(non_evm_reserve::fallbackFeeAtomic(ChainFamily::sui), 9);
    case send_chain::tron: return approximateAtomicUnits(non_evm_reserve::fallbackFeeAtomic(ChainFamily::tron), 6);
    default: return 0;
    }
}

SendFeeEstimate fallbackEstimate(const SendAsset& asset, SendFeeProfile profile, double fee,
                                 const QString& evmNativeSymbol)
{
    QString symbol;
    switch (asset.chainId) {
    case send_chain::bitcoin: symbol = QStringLiteral("BTC"); break;
    case send_chain::solana: symbol = QStringLiteral("SOL"); break;
    case send_chain::sui: symbol = QStringLiteral("SUI"); break;
    case send_chain::tron: symbol = QStringLiteral("TRX"); break;
    default: symbol = (evmNativeSymbol.isEmpty() ? asset.symbol : evmNativeSymbol).toUpper(); break;
    }
    SendFeeEstimate estimate = baseEstimate(profile, symbol, QStringLiteral("Fallback estimate"));
    estimate.fee = fee;
    // Everything outside the range from bitcoin to tron counts as EVM. The send_chain ids must
    // therefore lie together, with bitcoin lowest, tron highest and no EVM chain id between them.
    const bool evm = asset.chainId < send_chain::bitcoin || asset.chainId > send_chain::tron;
    estimate.canSpeedUp = evm || asset.chainId == send_chain::bitcoin;
    estimate.canCancel = evm;
    return estimate;
}

QString etaLabel(qint64 seconds)
{
    if (seconds < 1) return QStringLiteral("unknown");
    if (seconds < 60) return QString::number(seconds) + QStringLiteral(" sec");
    // Rounds up to whole minutes: 60 gives 1 min, and 61 gives (61 + 59) / 60 = 2 min.
    return QString::number((seconds + 59) / 60) + QStringLiteral(" min");
}

QString refreshFailureText(bool evm, std::exception_ptr error)
{
    QString text = evm ? QStringLiteral("Gas estimate unavailable \u2014 using safe default. ")
                       : QStringLiteral("Fee estimate unavailable \u2014 using safe default. ");
    // The error text is lowered before the search, so "Network" and "SOCKET" match too. A null
    // error leaves only the first sentence.
    const QString reason = error ? errorTextForm(error).toLower() : QString();
    if (reason.contains(QLatin1String("network")) || reason.contains(QLatin1String("socket")))
        text += QStringLiteral("Check your connection and retry.");
    return text;
}

bool isSplToken(const SendAsset& asset)
{
    return asset.chainId == send_chain::solana && asset.splMint.has_value() && asset.splTokenAccount.has_value();
}

ChainModel resolveEvmChain(const WalletProvider& wallet, qint64 chainId)
{
    // The current chain is tried before the lookup, so an id that matches it gets the very model
    // the wallet is using now.
    if (wallet.currentChain().chainId == chainId) return wallet.currentChain();
    if (std::optional<ChainModel> chain = Chains::tryByChainId(chainId, wallet.customNetworks())) return *chain;
    throw InvalidArgumentError(QStringLiteral("Unsupported network"));
}

QCoro::Task<double> solanaAtaRentIfNeeded(SendAsset asset, QString recipient)
{
    // Asset and recipient are taken by value, since the caller's objects may be gone when the
    // coroutine resumes. This check also makes it valid to read splMint below.
    if (!isSplToken(asset)) co_return 0.0;
    const QString owner = recipient.trimmed();
    const QString mint = asset.splMint->trimmed();
    if (owner.isEmpty() || mint.isEmpty()) co_return 0.0;
    try {
        ChainRegistry& registry = ChainRegistry::instance();
        // Initialised here as well, so the function does not depend on loadNonEvmEstimates()
        // having run; rpcUrl() is read only afterwards.
        auto initTask = registry.init();
        co_await std::move(initTask);
        SolanaRpcService rpc = SolanaRpcService::withFallbacks(registry.rpcUrl(ChainFamily::solana));
        auto getParsedTokenAccountsByOwnerForMintTask = rpc.getParsedTokenAccountsByOwnerForMint(owner, mint);
        const QList<QJsonObject> accounts = co_await std::move(getParsedTokenAccountsByOwnerForMintTask);
        // An empty list means the recipient has no account for this mint, so the send has to
        // create one and pay its rent.
        co_return accounts.isEmpty() ? kSolanaAtaRentSol : 0.0;
    } catch (...) {
        // Unknown means the account may be missing: the fee must cover creating it.
        co_return kSolanaAtaRentSol;
    }
}

namespace {

// One coroutine per family: no service object lives across a wait inside a `switch`.
QCoro::Task<SendFeeEstimates> bitcoinNodeEstimates(QString url)
{
    BtcFeeService fees(BtcRpcService::withFallbacks(url));
    QCoro::Task<BtcFeeLevels> loading = fees.loadFeeRates();
    const BtcFeeLevels levels = co_await std::move(loading);
    co_return bitcoinEstimates(levels.slow, levels.market, levels.fast);
}

QCoro::Task<SendFeeEstimates> solanaNodeEstimates(QString url, SendAsset asset, QString recipient)
{
    SolanaRpcService rpc = SolanaRpcService::withFallbacks(url);
    // Only a reachability check: a node that cannot give a blockhash cannot take the send.
    auto reaching = rpc.getLatestBlockhash();
    // The answer is dropped. An exception here leaves the coroutine and no estimates are produced,
    // unlike a failed rent lookup, which is turned into the full rent.
    co_await std::move(reaching);
    double rent = 0;
    if (!recipient.trimmed().isEmpty()) {
        QCoro::Task<double> renting = solanaAtaRentIfNeeded(asset, recipient);
        rent = co_await std::move(renting);
    }
    co_return solanaEstimates(rent);
}

QCoro::Task<SendFeeEstimates> suiNodeEstimates(QString url)
{
    SuiRpcService rpc = SuiRpcService::withFallbacks(url);
    QCoro::Task<qint64> asking = rpc.getReferenceGasPrice();
    const qint64 price = co_await std::move(asking);
    co_return suiEstimates(price);
}

QCoro::Task<SendFeeEstimates> tronNodeEstimates(QString url, QString owner)
{
    TronRpcService rpc = TronRpcService::withFallbacks(url);
    QCoro::Task<QJsonObject> asking = rpc.getAccountResource(owner);
    const QJsonObject resources = co_await std::move(asking);
    // A missing field counts as 0, and usage above the limit gives 0 rather than a negative
    // number. A limit of 600 with 345 used leaves 255, which tronEstimates() treats as low.
    const qint64 left = std::max<qint64>(0, wholeNumber(resources.value(QLatin1String("freeNetLimit"))) -
                                                wholeNumber(resources.value(QLatin1String("freeNetUsed"))));
    co_return tronEstimates(left);
}

/// The family's estimate coroutine, not yet awaited.
QCoro::Task<SendFeeEstimates> nodeEstimatesFor(const SendAsset& asset, const QString& recipient)
{
    // This is a plain function, so its reference parameters are used only while it runs; the
    // coroutines it starts hold their own copies across their waits.
    ChainRegistry& registry = ChainRegistry::instance();
    switch (asset.chainId) {
    case send_chain::bitcoin: return bitcoinNodeEstimates(registry.rpcUrl(ChainFamily::bitcoin));
    case send_chain::solana: return solanaNodeEstimates(registry.rpcUrl(ChainFamily::solana), asset, recipient);
    case send_chain::sui: return suiNodeEstimates(registry.rpcUrl(ChainFamily::sui));
    case send_chain::tron: return tronNodeEstimates(registry.rpcUrl(ChainFamily::tron), asset.ownerAddress);
    default: break;
    }
    throw InvalidArgumentError(QStringLiteral("Unsupported network"));
}

} // namespace

QCoro::Task<SendFeeEstimates> loadNonEvmEstimates(SendAsset asset, QString recipient)
{
    ChainRegistry& registry = ChainRegistry::instance();
    QCoro::Task<void> initialising = registry.init();
    // nodeEstimatesFor() reads the node address from the registry, so initialising must finish
    // first.
    co_await std::move(initialising);
    QCoro::Task<SendFeeEstimates> loading = nodeEstimatesFor(asset, recipient);
    const SendFeeEstimates estimates = co_await std::move(loading);
    co_return estimates;
}

} // namespace corvane::send_fees

namespace corvane {

QString feeProfileLabel(SendFeeProfile profile)
{
    switch (profile) {
    case SendFeeProfile::eco: return QStringLiteral("Eco");
    case SendFeeProfile::market: return QStringLiteral("Market");
    case SendFeeProfile::fast: return QStringLiteral("Fast");
    }
    // Reached only by a value with no case above. Leaving out a default label lets the compiler
    // warn when a new profile is not handled.
    return QStringLiteral("Market");
}

QString feeProfileEta(SendFeeProfile profile)
{
    switch (profile) {
    case SendFeeProfile::eco: return QStringLiteral("2-5 min");
    case SendFeeProfile::market: return QStringLiteral("30-90 sec");
    case SendFeeProfile::fast: return QStringLiteral("10-30 sec");
    }
    return QStringLiteral("30-90 sec");
}

} // namespace corvane
