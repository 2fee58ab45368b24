// The send wizard's amount step, fee estimates, gas speeds and MAX.
#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_utxo_service.h"
#include "core/chain_registry.h"
#include "core/evm/evm_gas_policy_service.h"
#include "core/non_evm/non_evm_send_reserve.h"
#include "features/send/send_amount_step.h"
#include "features/send/send_input_policy.h"
#include "features/send/unified_send_wizard_screen.h"
#include "platform/clock.h"
#include "state/wallet_provider.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QJsonObject>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

/// `_shortAddress` of the wallet line: up to 16 characters as they are, else the first 8,
/// "..." and the last 6.
QString shortOwnerAddress(const QString& address)
{
    // The cut form is 17 characters long (8 + 3 + 6), so cutting a text of 16 or fewer would only
    // make it longer.
    if (address.size() <= 16) return address;
    return address.left(8) + QStringLiteral("...") + address.right(6);
}

/// Decimals of the amount field's atomic units: a token's own, else the native coin's.
int atomicDecimalsFor(const SendAsset& asset)
{
    // Amounts, balances, minimums and reserves are all scaled by this value before they are
    // compared, so a new native coin with other decimals needs its own case here. The default
    // covers the EVM chains.
    if (!asset.isNative()) return asset.decimals;
    switch (asset.chainId) {
    case send_chain::bitcoin: return 8;
    case send_chain::solana:
    case send_chain::sui: return 9;
    case send_chain::tron: return 6;
    default: return 18;
    }
}

/// The speed a fee profile chip stands for on the gas speed selector.
GasSpeedTier tierForProfile(SendFeeProfile profile)
{
    // There is no default case. A value outside the three named ones falls through to the return
    // below and counts as standard.
    switch (profile) {
    case SendFeeProfile::eco: return GasSpeedTier::slow;
    case SendFeeProfile::market: return GasSpeedTier::standard;
    case SendFeeProfile::fast: return GasSpeedTier::fast;
    }
    return GasSpeedTier::standard;
}

/// A whole number of a preview member: a number or a decimal text; nothing otherwise.
std::optional<BigInt> previewInteger(const QJsonObject& preview, const char* key)
{
    // A missing key gives an undefined value, which is neither text nor number and so ends as
    // nullopt. Callers pick their own default for that.
    const QJsonValue value = preview.value(QLatin1String(key));
    if (value.isString()) return parseBigIntDecimal(value.toString().trimmed());
    // The bound lies just under 2^53, up to which a double holds every whole number exactly. A
    // fraction is dropped, so 21000.7 becomes 21000, and negative numbers are refused.
    if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() < 9.0e15) return BigInt(qint64(value.toDouble()));
    return std::nullopt;
}

// For display only: 0.0000004 comes out as 0.000000, so the result must not be parsed back into an
// amount.
QString sixDecimals(double value) { return QString::number(value, 'f', 6); }

} // namespace

// ---- amounts ---------------------------------------------------------------------------------

double UnifiedSendWizardScreen::parseAmount() const { return parseLocalizedDecimalInput(m_amountField->text()); }

namespace {

/// Fraction digits of a plain decimal text; 0 for any other text.
int fractionDigits(const QString& normalized)
{
    // Trailing zeros count as digits: "1.250" has its point at index 1 and size 5, which gives 3.
    // A whole number such as "5" gives 0.
    if (!isPlainDecimalInput(normalized)) return 0;
    const qsizetype point = normalized.indexOf(u'.');
    return point < 0 ? 0 : int(normalized.size() - point - 1);
}

/// A double in atomic units from its shortest decimal form; `up` rounds a cut fraction up
/// (a reserve is never under-counted), otherwise it is cut.
BigInt atomicFromDouble(double value, int decimals, bool up)
{
    // NaN, infinities, zero and negative values all end as 0 units.
    if (!std::isfinite(value) || !(value > 0)) return BigInt(0);
    // The shortest form that reads back as the same double keeps binary noise out: 0.1 is written
    // "0.1", which at 18 decimals is exactly 10^17 units.
    const QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    BigInt atomic = tryParseDecimalToAtomicUnits(text, decimals).value_or(BigInt(0));
    if (up) {
        const qsizetype point = text.indexOf(u'.');
        if (point >= 0) {
            // Holds the digits beyond the last atomic place. With 8 decimals, 0.0000000123 gives 1
            // unit and the cut "23", so rounding up makes it 2. When the text has no further
            // digits, mid() returns an empty string and nothing is added.
            const QString cut = text.mid(point + 1 + decimals);
            if (cut.contains(QRegularExpression(QStringLiteral("[1-9]")))) atomic += 1;
        }
    }
    return atomic;
}

// Works in whole numbers, so large powers stay exact. unitsOf picks the order of its subtraction
// so that n is not negative; n = 0 gives 1.
BigInt pow10Big(int n)
{
    BigInt value(1);
    for (int i = 0; i < n; ++i) value *= 10;
    return value;
}

/// The non-EVM family a wizard chain id stands for; none for the EVM chains.
std::optional<ChainFamily> nonEvmFamilyOf(qint64 chainId)
{
    // nullopt is what sends spendableAtomicFor on to its EVM reserve rule, so a new non-EVM chain
    // must be listed here.
    switch (chainId) {
    case send_chain::bitcoin: return ChainFamily::bitcoin;
    case send_chain::solana: return ChainFamily::solana;
    case send_chain::sui: return ChainFamily::sui;
    case send_chain::tron: return ChainFamily::tron;
    default: return std::nullopt;
    }
}

/// `whole` × 10^-`exponent` in atomic units of `decimals`.
BigInt unitsOf(qint64 mantissa, int exponent, int decimals)
{
    // unitsOf(546, 8, 8) is 546 and unitsOf(1, 6, 18) is 10^12. With fewer decimals than the
    // exponent the division cuts: unitsOf(1, 6, 2) is 1 / 10^4 = 0, and a caller that needs at
    // least one unit must lift it.
    if (decimals >= exponent) return BigInt(mantissa) * pow10Big(decimals - exponent);
    return BigInt(mantissa) / pow10Big(exponent - decimals);
}

} // namespace

// Judges the typed digits, not their value: "1.0000000" is refused for an asset of 6 decimals
// although the extra digits are zeros. Text that is not a plain decimal counts as having no
// fraction digits and passes here.
std::optional<QString> UnifiedSendWizardScreen::amountDecimalsRefusal(const SendAsset& asset) const
{
    const int decimals = atomicDecimalsFor(asset);
    if (fractionDigits(normalizeLocalizedDecimalInput(m_amountField->text())) <= decimals) return std::nullopt;
    return QStringLiteral("Too many decimal places for ") + asset.symbol + QStringLiteral(" (at most ") +
           QString::number(decimals) + QStringLiteral(").");
}

// Text finer than the asset's unit gives 0 rather than a shortened amount, so nothing is computed
// from a number the user did not type. Callers that want to name the reason must ask
// amountDecimalsRefusal first.
BigInt UnifiedSendWizardScreen::atomicAmountForAsset(const SendAsset& asset) const
{
    if (amountDecimalsRefusal(asset)) return BigInt(0);
    return parseDecimalToAtomicUnits(normalizeLocalizedDecimalInput(m_amountField->text()), atomicDecimalsFor(asset));
}

// Takes the most exact source there is: the entry's own atomic balance, then the wallet's wei
// balance for the native EVM entry, and last the entry's double, cut down to whole units. A
// negative atomic balance counts as 0.
BigInt UnifiedSendWizardScreen::balanceAtomicFor(const SendAsset& asset) const
{
    if (asset.balanceAtomic) return *asset.balanceAtomic > 0 ? *asset.balanceAtomic : BigInt(0);
    // The id "ethereum" marks the native EVM entry throughout this file. A wei balance of zero
    // falls through to the entry's own figure.
    if (asset.id == QLatin1String("ethereum") && m_wallet.nativeBalanceWei() > 0) return m_wallet.nativeBalanceWei();
    return atomicFromDouble(asset.balance, atomicDecimalsFor(asset), false);
}

// Gives 546 units for bitcoin at 8 decimals, 100000 for sui at 9, and 10^12 for an EVM coin at 18.
// The figures match those of minimumTransferAmount, so a change has to be made in both.
BigInt UnifiedSendWizardScreen::minimumAtomicFor(const SendAsset& asset) const
{
    const int decimals = atomicDecimalsFor(asset);
    BigInt minimum;
    switch (asset.chainId) {
    case send_chain::bitcoin: minimum = unitsOf(546, 8, decimals); break;
    case send_chain::sui: minimum = unitsOf(1, 4, decimals); break;
    default: minimum = unitsOf(1, 6, decimals); break;
    }
    // An asset whose unit is coarser than the minimum still takes one unit.
    return minimum > 0 ? minimum : BigInt(1);
}

// The minimums of minimumAtomicFor as doubles, for the texts shown to the user. Whether an amount
// is large enough is decided by the atomic version.
double UnifiedSendWizardScreen::minimumTransferAmount(const SendAsset& asset) const
{
    switch (asset.chainId) {
    case send_chain::bitcoin: return 0.00000546;
    case send_chain::sui: return 0.0001;
    default: return 0.000001;
    }
}

// An exact reserve exists only after MAX has stored a gas estimate for this same native EVM entry.
// nullopt means "not known", and the callers then go on to their other rules.
std::optional<BigInt> UnifiedSendWizardScreen::knownFeeReserveAtomic(const SendAsset& asset) const
{
    if (!m_maxBasis || m_maxBasis->assetId != asset.id || asset.id != QLatin1String("ethereum")) return std::nullopt;
    if (!m_maxBasis->evmGasEstimate) return std::nullopt;
    // The send adds its margin to the gas estimate and demands value + limit × max fee of the
    // option it is given; without options it uses the price the preview used.
    if (const std::optional<GasSpeedOption> option = currentGasOption()) {
        // Only the gas estimate is stored. The price caps are read from the chosen speed on each
        // call, so a change of speed moves the reserve without a new preview.
        EvmGasParams fees;
        fees.maxFeePerGas = option->maxFeePerGas;
        fees.maxPriorityFeePerGas = option->maxPriorityFeePerGas;
        return EvmGasPolicyService::instance().nativeSendFeeBoundWei(*m_maxBasis->evmGasEstimate, fees);
    }
    // No option is loaded for the chosen speed, so the reserve that setEvmMaxAmount derived from
    // the preview's own fee is used.
    return m_maxBasis->evmFallbackReserveWei;
}

// nullopt and 0 differ here: nullopt says the exact figure cannot be worked out and an estimate
// must serve, while 0 says that the fee takes the whole balance.
std::optional<BigInt> UnifiedSendWizardScreen::spendableAtomic(const SendAsset& asset) const
{
    if (const std::optional<BigInt> reserve = knownFeeReserveAtomic(asset)) {
        const BigInt& balance = m_wallet.nativeBalanceWei();
        // The comparison comes first so that a reserve above the balance gives 0 instead of a
        // negative amount.
        return balance > *reserve ? BigInt(balance - *reserve) : BigInt(0);
    }
    if (m_maxBasis && m_maxBasis->assetId == asset.id && m_maxBasis->btcUtxos &&
        asset.chainId == send_chain::bitcoin && asset.isNative()) {
        // The fee rate is read from the profile selected now, so the same stored coin list gives a
        // new maximum after another chip is chosen. An estimate without a rate leaves the exact
        // amount unknown.
        const SendFeeEstimate estimate = selectedFeeEstimateFor(asset);
        if (!estimate.feeRateSatPerVb) return std::nullopt;
        return BigInt(BtcTransactionBuilder::maxSendableSats(*m_maxBasis->btcUtxos, *estimate.feeRateSatPerVb,
                                                             asset.ownerAddress, recipientForFees(asset)));
    }
    return std::nullopt;
}

// Goes from exact to rough: a token's whole balance, then the figure of spendableAtomic, then the
// balance less an estimated fee and a fixed reserve. The amount check, the view and MAX all build
// on this, which keeps them in agreement.
BigInt UnifiedSendWizardScreen::spendableAtomicFor(const SendAsset& asset) const
{
    const BigInt balance = balanceAtomicFor(asset);
    // Token fees are paid in the native coin: nothing is kept back from the token.
    if (!asset.isNative()) return balance;
    if (const std::optional<BigInt> exact = spendableAtomic(asset)) return *exact;
    const int decimals = atomicDecimalsFor(asset);
    double feeValue = selectedFeeEstimateFor(asset).fee;
    // The negated comparison catches NaN as well as zero and negative fees, so a missing fee is
    // not taken for a free transfer.
    if (!(feeValue > 0)) feeValue = send_fees::legacyFallbackFee(asset, m_btcPlanFeeSats);
    const BigInt fee = atomicFromDouble(feeValue, decimals, true);
    // The non-EVM chains keep back what their chain wallet screens keep back.
    if (const std::optional<ChainFamily> family = nonEvmFamilyOf(asset.chainId))
        return non_evm_reserve::spendableAtomic(*family, balance, fee, decimals);
    // Keeps 0.002 of the coin on top of the fee. With a balance of 0.01 and a fee of 0.001 the
    // reserve is 0.003, which leaves 0.007 to spend.
    const BigInt reserve = fee + unitsOf(2, 3, decimals);
    return balance > reserve ? BigInt(balance - reserve) : BigInt(0);
}

// For figures that are read, not compared: a double cannot hold every wei amount exactly. Checks
// belong on spendableAtomicFor.
double UnifiedSendWizardScreen::maxSpendableAmount(const SendAsset& asset) const
{
    return approximateAtomicUnits(spendableAtomicFor(asset), atomicDecimalsFor(asset));
}

// Returns the text of the first rule that fails, or nullopt when the amount may go on.
std::optional<QString> UnifiedSendWizardScreen::validateAmountStep() const
{
    const SendAsset asset = selectedAsset();
    // Must come first: atomicAmountForAsset turns text that is too fine into 0, and the next check
    // would then ask for an amount greater than zero.
    if (std::optional<QString> refusal = amountDecimalsRefusal(asset)) return refusal;
    // Every check compares atomic units; the numbers in the texts are for reading only.
    const BigInt amount = atomicAmountForAsset(asset);
    if (amount <= 0) return QStringLiteral("Enter an amount greater than zero.");
    if (amount < minimumAtomicFor(asset)) {
        return QStringLiteral("Minimum amount for ") + asset.symbol + QStringLiteral(" is ") +
               QString::number(minimumTransferAmount(asset), 'f', 6) + QStringLiteral(".");
    }
    const BigInt spendable = spendableAtomicFor(asset);
    // An amount equal to the spendable balance passes, which is what MAX enters.
    if (amount > spendable) return non_evm_reserve::exceedsSpendableText(spendable, atomicDecimalsFor(asset), asset.symbol);
    return std::nullopt;
}

// Whole-number division rounds the age down: 59 seconds reads "59s ago", 119 seconds "1m ago" and
// 7199 seconds "1h ago". The monotonic clock keeps a change of the system time out of the result.
QString UnifiedSendWizardScreen::feeUpdatedLabel() const
{
    if (!m_feesUpdatedAtMs) return QString();
    const qint64 seconds = std::max<qint64>(0, (Clock::instance().monotonicMs() - *m_feesUpdatedAtMs) / 1000);
    const qint64 minutes = seconds / 60;
    if (seconds < 10) return QStringLiteral("Updated just now");
    if (minutes < 1) return QStringLiteral("Updated ") + QString::number(seconds) + QStringLiteral("s ago");
    if (minutes >= 60) return QStringLiteral("Updated ") + QString::number(minutes / 60) + QStringLiteral("h ago");
    return QStringLiteral("Updated ") + QString::number(minutes) + QStringLiteral("m ago");
}

// Builds the whole view afresh from the wizard's state and changes none of it. Choices such as
// "exceeds" or "below minimum" are made on atomic units, while the doubles only feed the texts.
SendAmountStepView UnifiedSendWizardScreen::buildAmountStepView() const
{
    const SendAsset asset = selectedAsset();
    const double amount = parseAmount();
    const BigInt amountAtomic = atomicAmountForAsset(asset);
    const BigInt spendableAtomicValue = spendableAtomicFor(asset);
    const double spendable = approximateAtomicUnits(spendableAtomicValue, atomicDecimalsFor(asset));
    const double minimum = minimumTransferAmount(asset);
    const SendFeeEstimate estimate = selectedFeeEstimateFor(asset);
    // The price of one coin is derived from the entry itself: 300 in value for a balance of 1.5
    // gives 200, so an amount of 0.25 shows 50.00. An empty balance gives a price of 0 and so a
    // value of 0.00.
    const double unitPrice = asset.balance > 0 ? asset.fiatValue / asset.balance : 0;
    const QString symbol = asset.symbol;

    SendAmountStepView view;
    view.symbol = symbol;
    view.fromQr = m_amountFromQr;
    view.availableLine = QStringLiteral("Available: ") + sixDecimals(asset.balance) + u' ' + symbol +
                         QStringLiteral(" \u2022 Spendable: ") + sixDecimals(spendable) + u' ' + symbol;
    view.feeLine = QStringLiteral("Estimated fee: ") + sixDecimals(estimate.fee) + u' ' + estimate.symbol;
    view.feeNote = m_feeNote;
    // Compares the amounts, not how they were entered, so the line also appears when the user
    // types exactly the spendable amount. Two zeros do not count as a match.
    if (amountAtomic > 0 && spendableAtomicValue > 0 && amountAtomic == spendableAtomicValue) {
        view.sendMaxLine = QStringLiteral("Send Max: ") + sixDecimals(estimate.fee) + u' ' + estimate.symbol +
                           QStringLiteral(" reserved for fees. Recipient will receive the remaining balance.");
    }
    view.loadingFees = m_loadingFees;
    if (m_feesUpdatedAtMs) view.updatedLabel = feeUpdatedLabel();
    for (SendFeeProfile profile : kAllSendFeeProfiles) {
        // The enum value is the index, so the values of SendFeeProfile must stay within the bounds
        // of the chips array.
        SendAmountStepView::Chip& chip = view.chips[size_t(profile)];
        chip.label = feeProfileLabel(profile);
        // Until live estimates arrive, and again after a failed refresh, the chip shows its
        // expected time instead of a fee.
        const auto live = m_feeEstimates.constFind(profile);
        chip.detail = live != m_feeEstimates.constEnd() ? sixDecimals(live->fee) + u' ' + live->symbol
                                                        : feeProfileEta(profile);
        chip.selected = profile == m_feeProfile;
    }
    view.feeError = m_feeError;
    if (!estimate.source.trimmed().isEmpty())
        view.sourceLine = QStringLiteral("Source: ") + estimate.source + QStringLiteral(" \u2022 ETA: ") + estimate.eta;
    if (estimate.canSpeedUp || estimate.canCancel) {
        const QString controls = estimate.canSpeedUp && estimate.canCancel ? QStringLiteral("speed-up & cancel")
                                 : estimate.canSpeedUp                     ? QStringLiteral("speed-up")
                                                                           : QStringLiteral("cancel");
        view.controlsLine = QStringLiteral("Post-send controls: ") + controls;
    }
    if (amount > 0) {
        // The value is in the currency the entry's price is in, not always dollars.
        view.valueLine = QStringLiteral("Estimated value: ") + fiatSymbol(asset.fiatCurrency) +
                         QString::number(amount * unitPrice, 'f', 2);
    }
    view.walletLine = QStringLiteral("Wallet address: ") + shortOwnerAddress(asset.ownerAddress);
    view.exceedsSpendable = amountAtomic > spendableAtomicValue;
    // Text that is too fine arrives here as 0 and skips this message. The refusal below then fills
    // the same line.
    if (amountAtomic > 0 && amountAtomic < minimumAtomicFor(asset)) {
        view.belowMinimumLine = QStringLiteral("Amount is below minimum transferable size (") + sixDecimals(minimum) +
                                u' ' + symbol + QStringLiteral(").");
    }
    // Text finer than the asset's unit is refused where the amount is typed, not only on Review.
    if (std::optional<QString> refusal = amountDecimalsRefusal(asset)) view.belowMinimumLine = std::move(refusal);
    view.previewError = m_previewError;
    return view;
}

// ---- fee estimates ---------------------------------------------------------------------------

SendFeeEstimate UnifiedSendWizardScreen::selectedFeeEstimateFor(const SendAsset& asset) const
{
    // The map is not keyed by asset. It holds figures for the entry that was selected when the
    // refresh started, which is why runFeeRefresh clears it before loading.
    const auto live = m_feeEstimates.constFind(m_feeProfile);
    if (live != m_feeEstimates.constEnd()) return *live;
    QString evmSymbol;
    // Ids from send_chain::bitcoin to send_chain::tron are the wizard's own numbers for non-EVM
    // chains. Only ids outside that range are looked up as EVM chains.
    if (asset.chainId < send_chain::bitcoin || asset.chainId > send_chain::tron) {
        try {
            // A chain that cannot be resolved leaves the symbol empty. The caller still gets a
            // fallback estimate, since the view needs one each time it is built.
            evmSymbol = send_fees::resolveEvmChain(m_wallet, asset.chainId).symbol;
        } catch (const AppError&) {
        }
    }
    return send_fees::fallbackEstimate(asset, m_feeProfile, send_fees::legacyFallbackFee(asset, m_btcPlanFeeSats),
                                       evmSymbol);
}

// An address that does not validate becomes an empty string, so fees can be worked out before the
// recipient is complete. The EVM paths then put the sender's own address in its place.
QString UnifiedSendWizardScreen::recipientForFees(const SendAsset& asset) const
{
    const QString recipient = resolvedRecipientForAsset(asset);
    return validateRecipient(recipient, asset) ? recipient : QString();
}

// Without force this does nothing once estimates are there. Otherwise it clears the old ones,
// loads new ones over several suspensions, and writes back only if no later refresh has started.
QCoro::Task<void> UnifiedSendWizardScreen::runFeeRefresh(bool force)
{
    if (m_assets.isEmpty() || m_loadingAssets) co_return;
    if (!force && !m_feeEstimates.isEmpty()) co_return;
    const SendAsset asset = selectedAsset();
    if (!asset.available) co_return;
    // The widget and the wallet can both be destroyed while the coroutine is suspended, so each is
    // checked through its QPointer before it is used again.
    QPointer<UnifiedSendWizardScreen> self(this);
    QPointer<WalletProvider> wallet(&m_wallet);
    // Raised before the first suspension, so a later call makes this run outdated at once.
    // fetchGasOptions reads the same counter to drop its own late results.
    const quint64 generation = ++m_feeGeneration;
    m_loadingFees = true;
    m_feeError.reset();
    m_feesUpdatedAtMs.reset();
    // With the map empty, selectedFeeEstimateFor answers with the fallback while loading, so the
    // previous entry's fees are not shown.
    m_feeEstimates.clear();
    refreshView();

    const bool evm = asset.isEvm();
    // Recipient and amount are read before anything suspends, so edits made while loading do not
    // mix into this run.
    const QString recipient = recipientForFees(asset);
    const double amount = parseAmount();
    std::optional<SendFeeEstimates> estimates;
    std::exception_ptr failure;
    try {
        if (!evm) {
            QCoro::Task<SendFeeEstimates> loading = send_fees::loadNonEvmEstimates(asset, recipient);
            estimates = co_await std::move(loading);
        } else {
            const ChainModel chain = send_fees::resolveEvmChain(*wallet, asset.chainId);
            // The gas and preview calls below take no chain of their own, so the wallet has to be
            // on the asset's chain first. The wallet stays on that chain afterwards.
            if (wallet->currentChain().chainId != chain.chainId) {
                QCoro::Task<void> switching = wallet->switchChainModel(chain);
                co_await std::move(switching);
                // Thrown inside the try block, so it ends in the same failure path as a network
                // error.
                if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
            }
            QCoro::Task<void> gas = wallet->refreshGasSuggestions();
            co_await std::move(gas);
            if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
            QString to = recipient;
            // The entry's owner address stands in for a missing recipient, then the wallet's own
            // address. A preview needs some target, and with none left the run fails.
            if (to.isEmpty()) to = asset.ownerAddress.trimmed();
            if (to.isEmpty() && wallet->address()) to = wallet->address()->trimmed().toLower();
            if (to.isEmpty()) throw StateError(QStringLiteral("Unable to estimate fee: missing sender address"));
            const bool native = asset.id == QLatin1String("ethereum");
            double probe = 0;
            if (amount > 0) {
                // std::clamp requires its upper bound not to be below the lower one, which the
                // inner max ensures for an empty balance. An amount of 5 with a balance of 0 is
                // probed as 0.000001.
                probe = std::clamp(amount, 0.000001, std::max(asset.balance, 0.000001));
            } else if (native) {
                // With no amount typed, 5 percent of the balance is tried within fixed limits: a
                // balance of 0.1 gives 0.005, while a balance of 1 gives 0.05 and is held at 0.01.
                probe = std::clamp(0.05 * asset.balance, 0.0002, 0.01);
            } else {
                // Tokens have no upper limit: 200 units give a probe of 10, and an empty balance
                // gives 0.000001.
                probe = std::max(0.05 * asset.balance, 0.000001);
            }
            QJsonObject preview;
            if (native) {
                EvmNativePreviewRequest request;
                request.amount = QString::number(probe, 'f', QLocale::FloatingPointShortest);
                request.to = to;
                QCoro::Task<QJsonObject> previewing = wallet->previewNativeTransfer(std::move(request));
                preview = co_await std::move(previewing);
            } else {
                EvmErc20PreviewRequest request;
                request.amount = parseDecimalToAtomicUnits(QString::number(probe, 'f', QLocale::FloatingPointShortest),
                                                           asset.decimals);
                request.to = to;
                request.tokenAddress = asset.erc20Address.value_or(QString());
                QCoro::Task<QJsonObject> previewing = wallet->previewErc20Transfer(std::move(request));
                preview = co_await std::move(previewing);
            }
            const QJsonValue summary = preview.value(QLatin1String("summary"));
            estimates = send_fees::evmEstimates(send_fees::evmPreviewedFee(preview),
                                                summary.isString() ? summary.toString() : QString(), chain.symbol);
        }
    } catch (...) {
        // The error is kept rather than handled here, so that a failure of an outdated run is
        // dropped by the check below just like its result would be.
        failure = std::current_exception();
    }
    // Only the newest refresh of the entry still selected may write: an overlapping older one,
    // or one for the entry before, is dropped.
    if (!self || generation != m_feeGeneration) co_return;
    if (estimates) {
        m_feeEstimates = std::move(*estimates);
        m_feesUpdatedAtMs = Clock::instance().monotonicMs();
    } else {
        // The estimates stay empty after a failure, so the step goes on with fallback fees beside
        // the error text.
        m_feeError = send_fees::refreshFailureText(evm, failure);
    }
    // Reached only by the newest run. A dropped run leaves the flag set, because the run that
    // replaced it is still loading and will clear it.
    m_loadingFees = false;
    // New fees can change the maximum, so the amount is adjusted before the view is drawn from it.
    followMaxAmount();
    refreshView();
}

// Ignored while a preview is being built, the user is authenticating or a send is running, so the
// fee cannot change under them.
void UnifiedSendWizardScreen::chooseFeeProfile(SendFeeProfile profile)
{
    if (m_buildingPreview || m_sending || m_authenticating) return;
    m_feeProfile = profile;
    // On EVM entries the chip also picks the speed the send uses, so what is shown is sent.
    if (selectedAsset().isEvm()) m_gasSpeed = tierForProfile(profile);
    followMaxAmount();
    refreshView();
    // Comes last, so that the new preview reads the chosen speed and an amount already adjusted to
    // it.
    if (m_step > 1) buildPreview();
}

// ---- gas speeds ------------------------------------------------------------------------------

std::optional<GasSpeedOption> UnifiedSendWizardScreen::currentGasOption() const
{
    // Empty when no options are loaded or when the chosen speed is not among them. The reserve
    // then falls back to the preview's price.
    if (!m_gasOptions) return std::nullopt;
    const auto found = m_gasOptions->constFind(m_gasSpeed);
    if (found == m_gasOptions->constEnd()) return std::nullopt;
    return *found;
}

namespace {

// Shared by fetchGasOptions and the selector, so both price gas from the same limit, coin price
// and currency.
struct GasInputs {
    BigInt gasLimit;
    double nativePrice = 0;
    QString currency;
};

GasInputs gasInputsFor(const SendAsset& asset, const QList<SendAsset>& assets)
{
    GasInputs inputs;
    const bool native = asset.id == QLatin1String("ethereum");
    // Fixed limits: 21000 is the gas a plain coin transfer uses, and 65000 stands for a token
    // transfer. MAX does not use them for its reserve but takes the estimate of a real preview.
    inputs.gasLimit = native ? 21000 : 65000;
    // Gas is paid in the native coin, so a token entry needs that coin's price and not its own.
    // Without a native entry, or with an empty balance there, the price stays 0.
    const SendAsset* priced = &asset;
    if (!native) {
        priced = nullptr;
        for (const SendAsset& entry : assets) {
            if (entry.id == QLatin1String("ethereum")) {
                priced = &entry;
                break;
            }
        }
    }
    if (priced && priced->balance > 0) inputs.nativePrice = priced->fiatValue / priced->balance;
    inputs.currency = priced && !priced->fiatCurrency.isEmpty() ? priced->fiatCurrency : QStringLiteral("USD");
    return inputs;
}

} // namespace

QCoro::Task<void> UnifiedSendWizardScreen::fetchGasOptions()
{
    const SendAsset asset = selectedAsset();
    if (!asset.isEvm()) co_return;
    QPointer<UnifiedSendWizardScreen> self(this);
    // Cleared before anything can fail, so each early return below leaves no options rather than
    // those of another entry.
    m_gasOptions.reset();
    refreshView();
    ChainModel chain;
    try {
        chain = send_fees::resolveEvmChain(m_wallet, asset.chainId);
    } catch (const AppError&) {
        co_return;
    }
    if (chain.rpcUrl.trimmed().isEmpty()) co_return;
    const GasInputs inputs = gasInputsFor(asset, m_assets);
    // Read but not raised: a fee refresh that starts during the fetch makes this result outdated,
    // while the fetch itself disturbs no refresh.
    const quint64 generation = m_feeGeneration;
    std::optional<GasSpeedOptions> options;
    try {
        GasSpeedService service(m_options.gasTimeout);
        QCoro::Task<GasSpeedOptions> fetching =
            service.fetchGasOptions(chain.chainId, inputs.gasLimit, chain.rpcUrl, inputs.nativePrice);
        // A failed fetch leaves options empty and ends silently at the check below. Callers can do
        // without options.
        options = co_await std::move(fetching);
    } catch (...) {
    }
    // Options of the entry before a change of asset are not this entry's.
    if (!self || !options || generation != m_feeGeneration || selectedAsset().id != asset.id) co_return;
    m_gasOptions = std::move(*options);
    followMaxAmount();
    refreshView();
}

// Returns null for a non-EVM entry, a chain that cannot be resolved or one without an RPC address.
// Otherwise the parent widget owns the selector.
GasSpeedSelector* UnifiedSendWizardScreen::buildGasSpeedSelector(const SendAsset& asset, QWidget* parent)
{
    if (!asset.isEvm()) return nullptr;
    ChainModel chain;
    try {
        chain = send_fees::resolveEvmChain(m_wallet, asset.chainId);
    } catch (const AppError&) {
        return nullptr;
    }
    if (chain.rpcUrl.trimmed().isEmpty()) return nullptr;
    const GasInputs inputs = gasInputsFor(asset, m_assets);
    GasSpeedSelector::Config config;
    config.chainId = chain.chainId;
    config.rpcUrl = chain.rpcUrl;
    config.gasLimit = inputs.gasLimit;
    config.nativePrice = inputs.nativePrice;
    config.currencyCode = inputs.currency;
    config.initialSpeed = m_gasSpeed;
    config.timeout = m_options.gasTimeout;
    // The selector offers the options the preview's caps came from.
    config.initialOptions = m_gasOptions;
    QPointer<UnifiedSendWizardScreen> self(this);
    auto* selector = new GasSpeedSelector(
        config, [self](const GasSpeedOption& option) {
            // The selector is deleted later, not at once, so its callback checks that the screen
            // still exists before reporting to it.
            if (self) self->onGasOptionReported(option);
        },
        parent);
    // updateGasSelectorSlot compares this name with its key to see whether the selector belongs to
    // the current entry, so both must be built the same way.
    selector->setObjectName(QStringLiteral("gas_selector_") + asset.id);
    return selector;
}

void UnifiedSendWizardScreen::onGasOptionReported(const GasSpeedOption& option)
{
    // The reported speed becomes the one used for the reserve. Only that speed's option is
    // replaced and the others stay as fetched.
    m_gasSpeed = option.speed;
    if (!m_gasOptions) m_gasOptions = GasSpeedOptions{};
    m_gasOptions->insert(option.speed, option);
    followMaxAmount();
    refreshView();
}

void UnifiedSendWizardScreen::updateGasSelectorSlot()
{
    const SendAsset asset = selectedAsset();
    // An empty key means that no selector is wanted. It differs from the name of any existing one,
    // so that one is removed below.
    const QString key = asset.isEvm() && !m_assets.isEmpty() ? QStringLiteral("gas_selector_") + asset.id : QString();
    // Rebuilt on each arrival at the Preview step, from the options of that preview. Deleted
    // later: this may run inside the selector's own report.
    if (m_gasSelector && (m_gasSelector->objectName() != key || m_step != 3)) {
        GasSpeedSelector* old = m_gasSelector.data();
        m_gasSelector = nullptr;
        // Hidden at once because deleteLater waits for the event loop, and the old selector would
        // otherwise still show beside a new one.
        old->hide();
        old->deleteLater();
    }
    if (!m_gasSelector && !key.isEmpty() && m_step == 3) {
        m_gasSelector = buildGasSpeedSelector(asset, m_gasSelectorSlot);
        if (m_gasSelector) m_gasSelectorSlot->layout()->addWidget(m_gasSelector);
    }
    // An empty slot would still take its gaps, and the page's spare height with them.
    m_gasSelectorSlot->setVisible(m_gasSelector != nullptr);
}

// ---- MAX -------------------------------------------------------------------------------------

void UnifiedSendWizardScreen::setFieldFromMax(const std::optional<QString>& note, const QString& text)
{
    m_feeNote = note;
    // Stored before setText, which emits textChanged at once. Whatever runs from that signal
    // already finds field and basis equal and does not take the change for a user's edit.
    if (m_maxBasis) m_maxBasis->text = text;
    m_amountField->setText(text);
    refreshView();
}

// Keeps an amount entered by MAX at the maximum when fees or gas speed change. It stops as soon as
// the user edits the field, since the text then differs from the stored one.
void UnifiedSendWizardScreen::followMaxAmount()
{
    if (!m_maxBasis) return;
    const SendAsset asset = selectedAsset();
    if (m_maxBasis->assetId != asset.id || m_amountField->text() != m_maxBasis->text) return;
    const std::optional<BigInt> atomic = spendableAtomic(asset);
    // Without an exact figure the text stays as it is, rather than being replaced by a rougher
    // estimate.
    if (!atomic) return;
    const QString text = formatAtomicToInput(*atomic, atomicDecimalsFor(asset));
    // An unchanged maximum does not touch the field, so no change signal is sent.
    if (text == m_maxBasis->text) return;
    m_maxBasis->text = text;
    m_amountField->setText(text);
}

QCoro::Task<void> UnifiedSendWizardScreen::setMaxAmount()
{
    // The fields a preview build read stay as they were until it ends.
    if (m_buildingPreview || m_sending || m_authenticating) co_return;
    const SendAsset asset = selectedAsset();
    const int decimals = atomicDecimalsFor(asset);
    // Dropped before any figure is computed, because spendableAtomicFor prefers a stored basis
    // over its general rule. Only the bitcoin and native EVM paths set a new one.
    m_maxBasis.reset();
    if (asset.chainId == send_chain::solana && !send_fees::isSplToken(asset) && asset.isNative()) {
        // The general rule applies its Solana reserve here. A result of 0 selects the note about
        // insufficient balance.
        const BigInt max = spendableAtomicFor(asset);
        const QString note =
            max > 0 ? QStringLiteral("Reserving 0.001 SOL to keep your account open (Solana rent minimum).")
                    : QStringLiteral("Insufficient SOL \u2014 your balance cannot cover this send plus the minimum "
                                     "account reserve.");
        setFieldFromMax(note, formatAtomicToInput(max, decimals));
        co_return;
    }
    if (asset.chainId == send_chain::bitcoin && asset.isNative()) {
        QCoro::Task<void> btc = setBitcoinMaxAmount(asset);
        co_await std::move(btc);
        co_return;
    }
    // Covers the remaining non-EVM entries, tokens included. A token's whole balance is entered,
    // since its fee is paid in the native coin.
    if (!asset.isEvm()) {
        setFieldFromMax(std::nullopt, formatAtomicToInput(spendableAtomicFor(asset), decimals));
        co_return;
    }
    QCoro::Task<void> evm = setEvmMaxAmount(asset);
    co_await std::move(evm);
}

// The asset is taken by value, so this coroutine keeps its own copy over each suspension even if
// the selection changes.
QCoro::Task<void> UnifiedSendWizardScreen::setBitcoinMaxAmount(SendAsset asset)
{
    QPointer<UnifiedSendWizardScreen> self(this);
    const auto byRule = [this, &asset] {
        setFieldFromMax(std::nullopt, formatAtomicToInput(spendableAtomicFor(asset), 8));
    };
    // The exact maximum needs both a fee rate and the owner's address to load coins for. Without
    // either, the estimated fee decides and no basis is stored.
    if (!selectedFeeEstimateFor(asset).feeRateSatPerVb || asset.ownerAddress.isEmpty()) {
        byRule();
        co_return;
    }
    std::optional<QList<BtcUtxoModel>> utxos;
    try {
        ChainRegistry& registry = ChainRegistry::instance();
        QCoro::Task<void> init = registry.init();
        co_await std::move(init);
        BtcUtxoService service(BtcRpcService::withFallbacks(registry.rpcUrl(ChainFamily::bitcoin)));
        QCoro::Task<QList<BtcUtxoModel>> loading = service.loadSpendableUtxos(asset.ownerAddress);
        utxos = co_await std::move(loading);
    } catch (...) {
    }
    // A late answer must not write into the field once another asset is selected.
    if (!self || selectedAsset().id != asset.id) co_return;
    // A failed load leaves utxos unset and uses the general rule. An empty list is a valid answer
    // and goes on to the exact calculation.
    if (!utxos) {
        byRule();
        co_return;
    }
    // The planner's own size for every output: the amount it will accept, to the satoshi.
    m_maxBasis = MaxBasis{asset.id, std::nullopt, std::nullopt, std::move(utxos), QString()};
    // Works only after the basis is stored above, since spendableAtomic reads the coin list from
    // it.
    const BigInt atomic = spendableAtomic(asset).value_or(BigInt(0));
    setFieldFromMax(std::nullopt, formatAtomicToInput(atomic, 8));
}

// For the native coin this previews a small transfer, keeps its gas estimate as the basis and
// enters balance less reserve. For a token it enters the whole balance and then uses a preview
// only to warn about missing gas.
QCoro::Task<void> UnifiedSendWizardScreen::setEvmMaxAmount(SendAsset asset)
{
    QPointer<UnifiedSendWizardScreen> self(this);
    QPointer<WalletProvider> wallet(&m_wallet);
    const bool native = asset.id == QLatin1String("ethereum");
    ChainModel chain;
    try {
        chain = send_fees::resolveEvmChain(*wallet, asset.chainId);
        if (wallet->currentChain().chainId != chain.chainId) {
            QCoro::Task<void> switching = wallet->switchChainModel(chain);
            co_await std::move(switching);
        }
        // Checked right after the switch, before the wallet is used again.
        if (!self || !wallet) co_return;
        QCoro::Task<void> gas = wallet->refreshGasSuggestions();
        co_await std::move(gas);
    } catch (...) {
        // An unresolvable chain or a failed switch leaves the field as it was.
        co_return;
    }
    if (!self || !wallet) co_return;
    const auto byRule = [this, &asset] {
        setFieldFromMax(std::nullopt, formatAtomicToInput(spendableAtomicFor(asset), atomicDecimalsFor(asset)));
    };
    QString recipient = recipientForFees(asset);
    // Gas can be estimated without a valid recipient by using the wallet's own address as the
    // target.
    if (recipient.isEmpty() && wallet->address()) recipient = wallet->address()->trimmed().toLower();
    if (recipient.isEmpty() || !wallet->address()) {
        byRule();
        co_return;
    }

    if (native) {
        // The reserve is priced with the tier that will be sent, so its options come first.
        if (!currentGasOption()) {
            QCoro::Task<void> fetching = fetchGasOptions();
            co_await std::move(fetching);
            if (!self || !wallet) co_return;
        }
        // One percent of the balance, at least 0.000001: a balance of 2 gives 0.02. A small probe
        // leaves room for gas, which a preview of the full balance would not.
        const double probe = std::min(std::max(0.01 * asset.balance, 0.000001), std::max(asset.balance, 0.000001));
        QJsonObject preview;
        try {
            EvmNativePreviewRequest request;
            request.amount = formatInputAmount(18, probe);
            request.to = recipient;
            QCoro::Task<QJsonObject> previewing = wallet->previewNativeTransfer(std::move(request));
            preview = co_await std::move(previewing);
        } catch (...) {
            // The general rule applies, but only if the screen is alive and the same entry is
            // still selected.
            if (self && selectedAsset().id == asset.id) byRule();
            co_return;
        }
        if (!self || !wallet || selectedAsset().id != asset.id) co_return;
        const BigInt gasEstimate = previewInteger(preview, "estimatedGas").value_or(BigInt(21000));
        const BigInt feeWei = previewInteger(preview, "estimatedFeeWei").value_or(BigInt(0));
        MaxBasis basis;
        basis.assetId = asset.id;
        // Never zero, because the fallback reserve below divides by it.
        basis.evmGasEstimate = gasEstimate > 0 ? gasEstimate : BigInt(21000);
        const BigInt bufferedGas(EvmGasPolicyService::instance().withSafetyMargin(*basis.evmGasEstimate));
        // Scales the previewed fee to the gas limit with its margin. If 21000 became 25200, a fee
        // of 42000 gwei would give a reserve of 50400 gwei. Multiplying before dividing keeps the
        // fraction that whole-number division would lose.
        basis.evmFallbackReserveWei = feeWei * bufferedGas / *basis.evmGasEstimate;
        m_maxBasis = std::move(basis);
        // Reads the basis stored just before, so the entered amount and later checks share one
        // reserve.
        const BigInt max = spendableAtomic(asset).value_or(BigInt(0));
        setFieldFromMax(std::nullopt, formatAtomicToInput(max, 18));
        co_return;
    }

    // The whole token balance, to the unit.
    const BigInt whole = balanceAtomicFor(asset);
    // Entered before the preview, so the user does not wait for the network. No basis is stored
    // for a token, so later fee changes leave this text alone.
    setFieldFromMax(std::nullopt, formatAtomicToInput(whole, asset.decimals));
    try {
        EvmErc20PreviewRequest request;
        request.amount = whole;
        request.to = recipient;
        request.tokenAddress = asset.erc20Address.value_or(QString());
        QCoro::Task<QJsonObject> previewing = wallet->previewErc20Transfer(std::move(request));
        const QJsonObject preview = co_await std::move(previewing);
        if (!self || !wallet) co_return;
        // A preview without a fee counts as 0 and gives no warning.
        const BigInt feeWei = previewInteger(preview, "estimatedFeeWei").value_or(BigInt(0));
        if (feeWei > wallet->nativeBalanceWei()) {
            const QJsonValue native = preview.value(QLatin1String("estimatedFeeNative"));
            // The member may be a number or a text. Anything unreadable stays 0, which affects
            // only the amount named in the notice.
            double feeNative = 0;
            if (native.isDouble()) feeNative = native.toDouble();
            else if (native.isString()) feeNative = native.toString().toDouble();
            const QString symbol = chain.symbol;
            // Only a notice: the amount stays in the field and the step is not blocked here.
            WalletSnackBar::present(this, WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                                  QStringLiteral("Not enough ") + symbol +
                                                                      QStringLiteral(" for gas. You need at least ") +
                                                                      formatInputAmount(18, feeNative) + u' ' + symbol +
                                                                      u'.'));
        }
    } catch (...) {
        // The whole token balance stays: the preview decides again before anything is sent.
    }
}

} // namespace corvane
