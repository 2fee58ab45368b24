// The send wizard's amount step, fee estimates, gas speeds and MAX.
#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_utxo_service.h"
#include "core/chain_registry.h"
#include "core/evm/evm_gas_policy_service.h"
#include "core/sui/sui_transaction_service.h"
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
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

/// Solana keeps this much in an account so that it stays open.
constexpr double kSolanaRentReserve = 0.001;

/// `_shortAddress` of the wallet line: up to 16 characters as they are, else the first 8,
/// "..." and the last 6.
QString shortOwnerAddress(const QString& address)
{
    if (address.size() <= 16) return address;
    return address.left(8) + QStringLiteral("...") + address.right(6);
}

/// Decimals of the amount field's atomic units: a token's own, else the native coin's.
int atomicDecimalsFor(const SendAsset& asset)
{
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
    const QJsonValue value = preview.value(QLatin1String(key));
    if (value.isString()) return parseBigIntDecimal(value.toString().trimmed());
    if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() < 9.0e15) return BigInt(qint64(value.toDouble()));
    return std::nullopt;
}

QString sixDecimals(double value) { return QString::number(value, 'f', 6); }

} // namespace

// ---- amounts ---------------------------------------------------------------------------------

double UnifiedSendWizardScreen::parseAmount() const { return parseLocalizedDecimalInput(m_amountField->text()); }

BigInt UnifiedSendWizardScreen::atomicAmountForAsset(const SendAsset& asset) const
{
    return parseDecimalToAtomicUnits(normalizeLocalizedDecimalInput(m_amountField->text()), atomicDecimalsFor(asset));
}

double UnifiedSendWizardScreen::minimumTransferAmount(const SendAsset& asset) const
{
    switch (asset.chainId) {
    case send_chain::bitcoin: return 0.00000546;
    case send_chain::sui: return 0.0001;
    default: return 0.000001;
    }
}

std::optional<BigInt> UnifiedSendWizardScreen::knownFeeReserveAtomic(const SendAsset& asset) const
{
    if (!m_maxBasis || m_maxBasis->assetId != asset.id || asset.id != QLatin1String("ethereum")) return std::nullopt;
    if (!m_maxBasis->evmGasEstimate) return std::nullopt;
    // The send adds its margin to the gas estimate and demands value + limit × max fee of the
    // option it is given; without options it uses the price the preview used.
    if (const std::optional<GasSpeedOption> option = currentGasOption()) {
        EvmGasParams fees;
        fees.maxFeePerGas = option->maxFeePerGas;
        fees.maxPriorityFeePerGas = option->maxPriorityFeePerGas;
        return EvmGasPolicyService::instance().nativeSendFeeBoundWei(*m_maxBasis->evmGasEstimate, fees);
    }
    return m_maxBasis->evmFallbackReserveWei;
}

std::optional<BigInt> UnifiedSendWizardScreen::spendableAtomic(const SendAsset& asset) const
{
    if (const std::optional<BigInt> reserve = knownFeeReserveAtomic(asset)) {
        const BigInt& balance = m_wallet.nativeBalanceWei();
        return balance > *reserve ? BigInt(balance - *reserve) : BigInt(0);
    }
    if (m_maxBasis && m_maxBasis->assetId == asset.id && m_maxBasis->btcUtxos &&
        asset.chainId == send_chain::bitcoin && asset.isNative()) {
        const SendFeeEstimate estimate = selectedFeeEstimateFor(asset);
        if (!estimate.feeRateSatPerVb) return std::nullopt;
        return BigInt(BtcTransactionBuilder::maxSendableSats(*m_maxBasis->btcUtxos, *estimate.feeRateSatPerVb,
                                                             asset.ownerAddress, recipientForFees(asset)));
    }
    return std::nullopt;
}

double UnifiedSendWizardScreen::maxSpendableAmount(const SendAsset& asset) const
{
    if (!asset.isNative()) return std::max(0.0, asset.balance);
    if (const std::optional<BigInt> atomic = spendableAtomic(asset))
        return approximateAtomicUnits(*atomic, atomicDecimalsFor(asset));
    double fee = selectedFeeEstimateFor(asset).fee;
    if (!(fee > 0)) fee = send_fees::legacyFallbackFee(asset, m_btcPlanFeeSats);
    const double balance = asset.balance;
    switch (asset.chainId) {
    case send_chain::bitcoin: return std::max(0.0, balance - std::max(fee, 0.00002));
    case send_chain::solana: return std::max(0.0, balance - fee - kSolanaRentReserve);
    case send_chain::sui: {
        // The Sui send locks its whole gas budget, so at least that much stays behind.
        const double budget = double(SuiTransactionService::kSuiGasBudget) / 1e9;
        return std::max(0.0, balance - std::max(fee, budget));
    }
    case send_chain::tron: return std::max(0.0, balance - std::max(fee, 0.01));
    default: return std::max(0.0, balance - fee - 0.002);
    }
}

namespace {

/// The spendable maximum as the checks use it: compared in atomic units, so an amount that
/// MAX wrote is never refused over the last binary digit of a double.
struct SpendableCheck {
    double spendable = 0;
    bool exceeds = false;
};

} // namespace

static SpendableCheck checkSpendable(const SendAsset& asset, double amount, const BigInt& amountAtomic,
                                     double spendable, const std::optional<BigInt>& exact)
{
    const int decimals = atomicDecimalsFor(asset);
    const BigInt limit = exact ? *exact
                               : parseDecimalToAtomicUnits(QString::number(spendable, 'f', std::min(decimals, 18)),
                                                           decimals);
    SpendableCheck check;
    check.exceeds = amountAtomic > limit;
    check.spendable = exact ? approximateAtomicUnits(*exact, decimals) : spendable;
    // The double compare of the message must agree with the exact one.
    if (!check.exceeds && amount > check.spendable) check.spendable = amount;
    if (check.exceeds && amount <= check.spendable) check.spendable = std::nextafter(amount, 0.0);
    return check;
}

std::optional<QString> UnifiedSendWizardScreen::validateAmountStep() const
{
    const SendAsset asset = selectedAsset();
    const double amount = parseAmount();
    const SpendableCheck check =
        checkSpendable(asset, amount, atomicAmountForAsset(asset), maxSpendableAmount(asset), spendableAtomic(asset));
    return validateSendAmountInput(asset.symbol, amount, check.spendable, minimumTransferAmount(asset));
}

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

SendAmountStepView UnifiedSendWizardScreen::buildAmountStepView() const
{
    const SendAsset asset = selectedAsset();
    const double amount = parseAmount();
    const SpendableCheck check =
        checkSpendable(asset, amount, atomicAmountForAsset(asset), maxSpendableAmount(asset), spendableAtomic(asset));
    const double spendable = check.spendable;
    const double minimum = minimumTransferAmount(asset);
    const SendFeeEstimate estimate = selectedFeeEstimateFor(asset);
    const double unitPrice = asset.balance > 0 ? asset.fiatValue / asset.balance : 0;
    const QString symbol = asset.symbol;

    SendAmountStepView view;
    view.symbol = symbol;
    view.fromQr = m_amountFromQr;
    view.availableLine = QStringLiteral("Available: ") + sixDecimals(asset.balance) + u' ' + symbol +
                         QStringLiteral(" \u2022 Spendable: ") + sixDecimals(spendable) + u' ' + symbol;
    view.feeLine = QStringLiteral("Estimated fee: ") + sixDecimals(estimate.fee) + u' ' + estimate.symbol;
    view.feeNote = m_feeNote;
    if (amount > 0 && spendable > 0 && std::abs(amount - spendable) < 0.000001) {
        view.sendMaxLine = QStringLiteral("Send Max: ") + sixDecimals(estimate.fee) + u' ' + estimate.symbol +
                           QStringLiteral(" reserved for fees. Recipient will receive the remaining balance.");
    }
    view.loadingFees = m_loadingFees;
    if (m_feesUpdatedAtMs) view.updatedLabel = feeUpdatedLabel();
    for (SendFeeProfile profile : kAllSendFeeProfiles) {
        SendAmountStepView::Chip& chip = view.chips[size_t(profile)];
        chip.label = feeProfileLabel(profile);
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
    view.exceedsSpendable = check.exceeds;
    if (amount > 0 && amount < minimum) {
        view.belowMinimumLine = QStringLiteral("Amount is below minimum transferable size (") + sixDecimals(minimum) +
                                u' ' + symbol + QStringLiteral(").");
    }
    view.previewError = m_previewError;
    return view;
}

// ---- fee estimates ---------------------------------------------------------------------------

SendFeeEstimate UnifiedSendWizardScreen::selectedFeeEstimateFor(const SendAsset& asset) const
{
    const auto live = m_feeEstimates.constFind(m_feeProfile);
    if (live != m_feeEstimates.constEnd()) return *live;
    QString evmSymbol;
    if (asset.chainId < send_chain::bitcoin || asset.chainId > send_chain::tron) {
        try {
            evmSymbol = send_fees::resolveEvmChain(m_wallet, asset.chainId).symbol;
        } catch (const AppError&) {
        }
    }
    return send_fees::fallbackEstimate(asset, m_feeProfile, send_fees::legacyFallbackFee(asset, m_btcPlanFeeSats),
                                       evmSymbol);
}

QString UnifiedSendWizardScreen::recipientForFees(const SendAsset& asset) const
{
    const QString recipient = resolvedRecipientForAsset(asset);
    return validateRecipient(recipient, asset) ? recipient : QString();
}

QCoro::Task<void> UnifiedSendWizardScreen::runFeeRefresh(bool force)
{
    if (m_assets.isEmpty() || m_loadingAssets) co_return;
    if (!force && !m_feeEstimates.isEmpty()) co_return;
    const SendAsset asset = selectedAsset();
    if (!asset.available) co_return;
    QPointer<UnifiedSendWizardScreen> self(this);
    QPointer<WalletProvider> wallet(&m_wallet);
    const quint64 generation = ++m_feeGeneration;
    m_loadingFees = true;
    m_feeError.reset();
    m_feesUpdatedAtMs.reset();
    m_feeEstimates.clear();
    refreshView();

    const bool evm = asset.isEvm();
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
            if (wallet->currentChain().chainId != chain.chainId) {
                QCoro::Task<void> switching = wallet->switchChainModel(chain);
                co_await std::move(switching);
                if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
            }
            QCoro::Task<void> gas = wallet->refreshGasSuggestions();
            co_await std::move(gas);
            if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
            QString to = recipient;
            if (to.isEmpty()) to = asset.ownerAddress.trimmed();
            if (to.isEmpty() && wallet->address()) to = wallet->address()->trimmed().toLower();
            if (to.isEmpty()) throw StateError(QStringLiteral("Unable to estimate fee: missing sender address"));
            const bool native = asset.id == QLatin1String("ethereum");
            double probe = 0;
            if (amount > 0) {
                probe = std::clamp(amount, 0.000001, std::max(asset.balance, 0.000001));
            } else if (native) {
                probe = std::clamp(0.05 * asset.balance, 0.0002, 0.01);
            } else {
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
        failure = std::current_exception();
    }
    // Only the newest refresh of the entry still selected may write: an overlapping older one,
    // or one for the entry before, is dropped.
    if (!self || generation != m_feeGeneration) co_return;
    if (estimates) {
        m_feeEstimates = std::move(*estimates);
        m_feesUpdatedAtMs = Clock::instance().monotonicMs();
    } else {
        m_feeError = send_fees::refreshFailureText(evm, failure);
    }
    m_loadingFees = false;
    followMaxAmount();
    refreshView();
}

void UnifiedSendWizardScreen::chooseFeeProfile(SendFeeProfile profile)
{
    m_feeProfile = profile;
    // On EVM entries the chip also picks the speed the send uses, so what is shown is sent.
    if (selectedAsset().isEvm()) m_gasSpeed = tierForProfile(profile);
    followMaxAmount();
    refreshView();
    if (m_step > 1) buildPreview();
}

// ---- gas speeds ------------------------------------------------------------------------------

std::optional<GasSpeedOption> UnifiedSendWizardScreen::currentGasOption() const
{
    if (!m_gasOptions) return std::nullopt;
    const auto found = m_gasOptions->constFind(m_gasSpeed);
    if (found == m_gasOptions->constEnd()) return std::nullopt;
    return *found;
}

namespace {

struct GasInputs {
    BigInt gasLimit;
    double nativePrice = 0;
    QString currency;
};

GasInputs gasInputsFor(const SendAsset& asset, const QList<SendAsset>& assets)
{
    GasInputs inputs;
    const bool native = asset.id == QLatin1String("ethereum");
    inputs.gasLimit = native ? 21000 : 65000;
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
    const quint64 generation = m_feeGeneration;
    std::optional<GasSpeedOptions> options;
    try {
        GasSpeedService service(m_options.gasTimeout);
        QCoro::Task<GasSpeedOptions> fetching =
            service.fetchGasOptions(chain.chainId, inputs.gasLimit, chain.rpcUrl, inputs.nativePrice);
        options = co_await std::move(fetching);
    } catch (...) {
    }
    // Options of the entry before a change of asset are not this entry's.
    if (!self || !options || generation != m_feeGeneration || selectedAsset().id != asset.id) co_return;
    m_gasOptions = std::move(*options);
    followMaxAmount();
    refreshView();
}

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
    QPointer<UnifiedSendWizardScreen> self(this);
    auto* selector = new GasSpeedSelector(
        config, [self](const GasSpeedOption& option) {
            if (self) self->onGasOptionReported(option);
        },
        parent);
    selector->setObjectName(QStringLiteral("gas_selector_") + asset.id);
    return selector;
}

void UnifiedSendWizardScreen::onGasOptionReported(const GasSpeedOption& option)
{
    m_gasSpeed = option.speed;
    if (!m_gasOptions) m_gasOptions = GasSpeedOptions{};
    m_gasOptions->insert(option.speed, option);
    followMaxAmount();
    refreshView();
}

void UnifiedSendWizardScreen::updateGasSelectorSlot()
{
    const SendAsset asset = selectedAsset();
    const QString key = asset.isEvm() && !m_assets.isEmpty() ? QStringLiteral("gas_selector_") + asset.id : QString();
    if (m_gasSelector && m_gasSelector->objectName() != key) delete m_gasSelector.data();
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
    if (m_maxBasis) m_maxBasis->text = text;
    m_amountField->setText(text);
    refreshView();
}

void UnifiedSendWizardScreen::followMaxAmount()
{
    if (!m_maxBasis) return;
    const SendAsset asset = selectedAsset();
    if (m_maxBasis->assetId != asset.id || m_amountField->text() != m_maxBasis->text) return;
    const std::optional<BigInt> atomic = spendableAtomic(asset);
    if (!atomic) return;
    const int decimals = atomicDecimalsFor(asset);
    const QString text = decimals == 18 ? formatAtomicToInput(*atomic, 18) : maxInputText(*atomic, decimals);
    if (text == m_maxBasis->text) return;
    m_maxBasis->text = text;
    m_amountField->setText(text);
}

QCoro::Task<void> UnifiedSendWizardScreen::setMaxAmount()
{
    const SendAsset asset = selectedAsset();
    const int decimals = atomicDecimalsFor(asset);
    m_maxBasis.reset();
    if (asset.chainId == send_chain::solana && !send_fees::isSplToken(asset) && asset.isNative()) {
        double fee = selectedFeeEstimateFor(asset).fee;
        if (!(fee > 0)) fee = send_fees::legacyFallbackFee(asset, m_btcPlanFeeSats);
        const double max = std::max(0.0, asset.balance - fee - kSolanaRentReserve);
        const QString note =
            max > 0 ? QStringLiteral("Reserving 0.001 SOL to keep your account open (Solana rent minimum).")
                    : QStringLiteral("Insufficient SOL \u2014 your balance cannot cover this send plus the minimum "
                                     "account reserve.");
        const BigInt atomic =
            parseDecimalToAtomicUnits(QString::number(max, 'f', decimals), decimals);
        setFieldFromMax(note, maxInputText(atomic, decimals));
        co_return;
    }
    if (asset.chainId == send_chain::bitcoin && asset.isNative()) {
        QCoro::Task<void> btc = setBitcoinMaxAmount(asset);
        co_await std::move(btc);
        co_return;
    }
    if (!asset.isEvm()) {
        const BigInt atomic =
            parseDecimalToAtomicUnits(QString::number(maxSpendableAmount(asset), 'f', std::min(decimals, 18)), decimals);
        setFieldFromMax(std::nullopt, maxInputText(atomic, decimals));
        co_return;
    }
    QCoro::Task<void> evm = setEvmMaxAmount(asset);
    co_await std::move(evm);
}

QCoro::Task<void> UnifiedSendWizardScreen::setBitcoinMaxAmount(SendAsset asset)
{
    QPointer<UnifiedSendWizardScreen> self(this);
    const auto byRule = [this, &asset] {
        const BigInt atomic = parseDecimalToAtomicUnits(QString::number(maxSpendableAmount(asset), 'f', 8), 8);
        setFieldFromMax(std::nullopt, maxInputText(atomic, 8));
    };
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
    if (!self || selectedAsset().id != asset.id) co_return;
    if (!utxos) {
        byRule();
        co_return;
    }
    // The planner's own size for every output: the amount it will accept, to the satoshi.
    m_maxBasis = MaxBasis{asset.id, std::nullopt, std::nullopt, std::move(utxos), QString()};
    const BigInt atomic = spendableAtomic(asset).value_or(BigInt(0));
    setFieldFromMax(std::nullopt, maxInputText(atomic, 8));
}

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
        if (!self || !wallet) co_return;
        QCoro::Task<void> gas = wallet->refreshGasSuggestions();
        co_await std::move(gas);
    } catch (...) {
        // An unresolvable chain or a failed switch leaves the field as it was.
        co_return;
    }
    if (!self || !wallet) co_return;
    const auto byRule = [this, &asset] {
        const BigInt atomic =
            parseDecimalToAtomicUnits(QString::number(maxSpendableAmount(asset), 'f', 18), atomicDecimalsFor(asset));
        setFieldFromMax(std::nullopt, maxInputText(atomic, atomicDecimalsFor(asset)));
    };
    QString recipient = recipientForFees(asset);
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
        const double probe = std::min(std::max(0.01 * asset.balance, 0.000001), std::max(asset.balance, 0.000001));
        QJsonObject preview;
        try {
            EvmNativePreviewRequest request;
            request.amount = formatInputAmount(18, probe);
            request.to = recipient;
            QCoro::Task<QJsonObject> previewing = wallet->previewNativeTransfer(std::move(request));
            preview = co_await std::move(previewing);
        } catch (...) {
            if (self && selectedAsset().id == asset.id) byRule();
            co_return;
        }
        if (!self || !wallet || selectedAsset().id != asset.id) co_return;
        const BigInt gasEstimate = previewInteger(preview, "estimatedGas").value_or(BigInt(21000));
        const BigInt feeWei = previewInteger(preview, "estimatedFeeWei").value_or(BigInt(0));
        MaxBasis basis;
        basis.assetId = asset.id;
        basis.evmGasEstimate = gasEstimate > 0 ? gasEstimate : BigInt(21000);
        const BigInt bufferedGas(EvmGasPolicyService::instance().withSafetyMargin(*basis.evmGasEstimate));
        basis.evmFallbackReserveWei = feeWei * bufferedGas / *basis.evmGasEstimate;
        m_maxBasis = std::move(basis);
        const BigInt max = spendableAtomic(asset).value_or(BigInt(0));
        setFieldFromMax(std::nullopt, formatAtomicToInput(max, 18));
        co_return;
    }

    const QString whole = formatInputAmount(asset.decimals, asset.balance);
    setFieldFromMax(std::nullopt, whole);
    try {
        EvmErc20PreviewRequest request;
        request.amount = parseDecimalToAtomicUnits(normalizeLocalizedDecimalInput(m_amountField->text()), asset.decimals);
        request.to = recipient;
        request.tokenAddress = asset.erc20Address.value_or(QString());
        QCoro::Task<QJsonObject> previewing = wallet->previewErc20Transfer(std::move(request));
        const QJsonObject preview = co_await std::move(previewing);
        if (!self || !wallet) co_return;
        const BigInt feeWei = previewInteger(preview, "estimatedFeeWei").value_or(BigInt(0));
        if (feeWei > wallet->nativeBalanceWei()) {
            const QJsonValue native = preview.value(QLatin1String("estimatedFeeNative"));
            double feeNative = 0;
            if (native.isDouble()) feeNative = native.toDouble();
            else if (native.isString()) feeNative = native.toString().toDouble();
            const QString symbol = chain.symbol;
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
