// The send wizard's Preview step: building the preview per chain family and its view.
#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_transaction_service.h"
#include "core/chain_registry.h"
#include "core/observability/app_zone.h"
#include "core/repositories/interfaces/contacts_repository.h"
#include "core/sui/sui_rpc_service.h"
#include "ui_kit/components/app_card.h"
#include "features/send/send_input_policy.h"
#include "features/send/send_recipient_step.h"
#include "features/send/unified_send_wizard_screen.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

/// A failure the wizard raises itself: its text is "Exception: " and the message.
class WizardFailure : public AppError {
public:
    using AppError::AppError;
};

// Fixed notation with exactly the given number of decimals. Qt's default format would turn
// 0.000005 into 5e-06; here, with 6 decimals, it stays 0.000005.
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

/// The text a failure is matched by: the kind and the message, as the error reads.
QString failureText(std::exception_ptr error)
{
    // The handlers run from the most derived type down. WizardFailure is an AppError, so its
    // handler has to come first; otherwise its text would start with the kind instead of the
    // "Exception: " prefix that friendlyPreviewError strips.
    try {
        std::rethrow_exception(error);
    } catch (const WizardFailure& e) {
        return QStringLiteral("Exception: ") + e.message();
    } catch (const AppError& e) {
        return QString::fromLatin1(e.kind()) + QStringLiteral(": ") + e.message();
    } catch (const std::exception& e) {
        return errorTypeName(std::current_exception()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

// A holding worth 5000 with a balance of 2 gives 2500 per coin. An empty balance gives 0, which
// means "price unknown": the dollar rows are then left out, and a token's high-fee check stays
// off.
double unitPriceOf(const SendAsset& asset) { return asset.balance > 0 ? asset.fiatValue / asset.balance : 0; }

// The result points into the list that was passed in, so that list must outlive it. The first
// match wins, and null means the id is absent.
const SendAsset* firstWithId(const QList<SendAsset>& assets, QLatin1String id)
{
    for (const SendAsset& entry : assets)
        if (entry.id == id) return &entry;
    return nullptr;
}

/// The entry whose price prices the fee: the chain's native coin.
const SendAsset* feePricedAsset(const SendAsset& asset, const QList<SendAsset>& assets)
{
    // These three chains pay fees in their own coin even when a token is sent, so the price comes
    // from that coin's entry. If the user holds no such entry the result is null, and
    // buildPreviewFor falls back to a unit price of 0 and an empty currency.
    switch (asset.chainId) {
    case send_chain::solana: return firstWithId(assets, QLatin1String("solana"));
    case send_chain::sui: return firstWithId(assets, QLatin1String("sui"));
    case send_chain::tron: return firstWithId(assets, QLatin1String("tron"));
    default: break;
    }
    if (asset.erc20Address) return firstWithId(assets, QLatin1String("ethereum"));
    return nullptr;
}

// Empty when the chain offers neither control. The note then leaves the phrase out, while the rows
// print "not supported on this chain".
QString controlsText(const SendFeeEstimate& estimate)
{
    if (estimate.canSpeedUp && estimate.canCancel) return QStringLiteral("speed-up & cancel");
    if (estimate.canSpeedUp) return QStringLiteral("speed-up");
    if (estimate.canCancel) return QStringLiteral("cancel");
    return {};
}

/// The error card's tinted fill behind its icon and text.
class TintedCard : public QWidget {
public:
    TintedCard(QColor tint, QWidget* parent) : QWidget(parent), m_tint(tint) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_tint);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    QColor m_tint;
};

/// A small painted glyph in one colour.
class GlyphMark : public QWidget {
public:
    GlyphMark(Glyph glyph, QColor color, int size, QWidget* parent) : QWidget(parent), m_glyph(glyph), m_color(color)
    {
        // The fixed size keeps the row layouts from stretching the glyph, since paintEvent fills
        // the whole widget rectangle.
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        UiIcon(m_glyph).paint(p, QRectF(rect()), m_color);
    }

private:
    Glyph m_glyph;
    QColor m_color;
};

/// One row: the muted label at the left, the value at the right.
QWidget* kvWidget(const QString& label, QWidget* value, QWidget* parent)
{
    const AppTheme& t = Theme::current();
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(12);
    auto* name = new StyledLabel(label, t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), row);
    layout->addWidget(name, 0, Qt::AlignTop);
    // The row takes over the value widget, which callers may create without a parent. Deleting the
    // row later deletes the value with it.
    value->setParent(row);
    layout->addWidget(value, 1);
    row->setObjectName(QStringLiteral("previewRow_") + label);
    return row;
}

QWidget* kv(const QString& label, const QString& value, QWidget* parent)
{
    const AppTheme& t = Theme::current();
    // Created without a parent on purpose, because kvWidget adopts it.
    auto* text = new StyledLabel(value, t.bodyMedium.withWeight(600), nullptr);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("previewValue"));
    return kvWidget(label, text, parent);
}

/// An icon and a text in one colour.
QWidget* notice(Glyph glyph, QRgb color, const QString& text, const QString& objectName, QWidget* parent)
{
    const AppTheme& t = Theme::current();
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    layout->addWidget(new GlyphMark(glyph, QColor::fromRgba(color), 18, row), 0, Qt::AlignTop);
    auto* label = new StyledLabel(text, t.bodySmall.withColor(QColor::fromRgba(color)), row);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    row->setObjectName(objectName);
    return row;
}

} // namespace

// Turns the text from failureText into the sentence shown on the error card. The tests are
// case-sensitive substring searches and the first hit wins, so their order matters and rewording a
// thrown message can change which sentence the user sees.
QString friendlyPreviewError(const QString& text)
{
    const QString network = QStringLiteral("Network error \u2014 check your internet connection and retry.");
    const QString account = QStringLiteral("Wallet account unavailable. Please re-open the app and try again.");
    // The amount's own refusals are already short; they are shown as they stand.
    if (text.contains(QLatin1String("Too many decimal places"))) {
        // "Exception: " is 11 characters long, and it is cut only from the very start. The rest of
        // the message reaches the user unchanged.
        QString stripped = text;
        if (stripped.startsWith(QLatin1String("Exception: "))) stripped.remove(0, 11);
        return stripped;
    }
    // The thrown message carries the exact minimum, but only this general sentence is displayed.
    if (text.contains(QLatin1String("Minimum amount")))
        return QStringLiteral("Amount is below the minimum for this network. Please increase it.");
    if (text.contains(QLatin1String("exceeds spendable")))
        return QStringLiteral("Amount exceeds available balance after fees. Use MAX or reduce amount.");
    if (text.contains(QLatin1String("account is not available")) || text.contains(QLatin1String("not available")))
        return account;
    if (text.contains(QLatin1String("Insufficient SOL for fee and rent"))) {
        QString stripped = text;
        // The prefix is looked for anywhere in the text, not just at the start. The needed, held
        // and missing SOL figures stay in the message, because they tell the user how much to add.
        const qsizetype at = stripped.indexOf(QLatin1String("Exception: "));
        if (at >= 0) stripped.remove(at, 11);
        return stripped;
    }
    // Has to come before the connectivity test below: "Unsupported network" also contains
    // "network" and would otherwise be reported as an internet problem.
    if (text.contains(QLatin1String("Unsupported network"))) return QStringLiteral("This network is not supported for sending yet.");
    if (text.contains(QLatin1String("SocketException")) || text.contains(QLatin1String("network")) ||
        text.contains(QLatin1String("timeout")) || text.contains(QLatin1String("Connection")))
        return network;
    // Unrecognised failures end here, so their raw text is not put on screen.
    return QStringLiteral("Preview unavailable \u2014 please try again.");
}

// ---- building ------------------------------------------------------------------------------

bool SendPreviewInputs::signsSameAs(const SendPreviewInputs& other) const
{
    // A missing gas option is mapped to a pair of -1, so two missing options compare equal, while
    // a missing one differs from a present one even if its caps are zero.
    auto caps = [](const std::optional<GasSpeedOption>& option) {
        return option ? std::make_pair(option->maxFeePerGas, option->maxPriorityFeePerGas)
                      : std::make_pair(BigInt(-1), BigInt(-1));
    };
    // A missing account is compared as an empty address. The fee estimate and the raw recipient
    // field text are left out of the comparison, so a refreshed estimate alone does not discard a
    // finished preview.
    const QString accountAddress = account ? account->address : QString();
    const QString otherAccount = other.account ? other.account->address : QString();
    return asset.id == other.asset.id && asset.chainId == other.asset.chainId &&
           asset.ownerAddress == other.asset.ownerAddress && recipient == other.recipient &&
           atomic == other.atomic && decimals == other.decimals && feeProfile == other.feeProfile &&
           gasTier == other.gasTier && caps(gasOption) == caps(other.gasOption) && accountAddress == otherAccount;
}

// Takes a snapshot of the form without suspending, so the fields belong together. buildPreview
// calls it once to start a build and again at the end to see whether the form still describes the
// same transfer.
SendPreviewInputs UnifiedSendWizardScreen::currentPreviewInputs() const
{
    SendPreviewInputs inputs;
    inputs.asset = selectedAsset();
    inputs.recipient = resolvedRecipientForAsset(inputs.asset).trimmed();
    inputs.recipientFieldText = m_recipientField->text();
    inputs.atomic = atomicAmountForAsset(inputs.asset);
    // A native coin's decimals come from its chain and not from the asset entry; every chain not
    // named here counts as an 18-decimal EVM chain. One whole coin is 100000000 atomic units on
    // Bitcoin and 1000000 on Tron. Tokens use their own decimals.
    inputs.decimals = inputs.asset.isNative() ? (inputs.asset.chainId == send_chain::bitcoin  ? 8
                                                 : inputs.asset.chainId == send_chain::solana ? 9
                                                 : inputs.asset.chainId == send_chain::sui    ? 9
                                                 : inputs.asset.chainId == send_chain::tron   ? 6
                                                                                              : 18)
                                              : inputs.asset.decimals;
    inputs.feeProfile = m_feeProfile;
    inputs.estimate = selectedFeeEstimateFor(inputs.asset);
    // Other chains keep the default tier and no option, so a change of gas speed cannot make
    // signsSameAs reject their previews.
    if (inputs.asset.isEvm()) {
        inputs.gasTier = m_gasSpeed;
        inputs.gasOption = currentGasOption();
    }
    const QString family = inputs.asset.chainId == send_chain::bitcoin ? QStringLiteral("bitcoin")
                           : inputs.asset.chainId == send_chain::solana ? QStringLiteral("solana")
                           : inputs.asset.chainId == send_chain::sui    ? QStringLiteral("sui")
                           : inputs.asset.chainId == send_chain::tron   ? QStringLiteral("tron")
                                                                        : QStringLiteral("ethereum");
    // With no account for the family the field stays empty. buildPreviewFor refuses that for a
    // native Bitcoin transfer.
    const auto account = m_accounts.constFind(family);
    if (account != m_accounts.constEnd()) inputs.account = *account;
    return inputs;
}

// Runs one build from start to finish: take the snapshot, clear the old result, show the spinner,
// check the amount, await buildPreviewFor, then publish the preview or an error. Results are
// published only if nothing overtook the build while it was suspended.
QCoro::Task<void> UnifiedSendWizardScreen::buildPreview()
{
    QPointer<UnifiedSendWizardScreen> self(this);
    // Everything the preview is built from is read here, once.
    const SendPreviewInputs inputs = currentPreviewInputs();
    const SendAsset& asset = inputs.asset;
    // The three limits are worked out before the first suspension, from the same form state as the
    // snapshot. They are judged inside the try block so that a refusal takes the same route to the
    // error card as a network failure.
    const std::optional<QString> decimalsRefusal = amountDecimalsRefusal(asset);
    const BigInt minimum = minimumAtomicFor(asset);
    const BigInt spendable = spendableAtomicFor(asset);
    // Identifies the form state this build belongs to. If the member has moved on by the time the
    // build ends, the result is stale.
    const quint64 generation = ++m_previewGeneration;
    // Counted apart from the preview generation because it answers another question: whether this
    // is still the latest build, and so the one allowed to switch the spinner off.
    const quint64 build = ++m_buildGeneration;
    m_buildingPreview = true;
    m_previewError.reset();
    m_builtPreview.reset();
    m_btcPlan.reset();
    m_previewContact.reset();
    m_previewContactKey.reset();
    m_previewContactLoading = false;
    // Shows the spinner before the first wait, with the previous preview, Bitcoin plan and contact
    // already cleared.
    refreshView();

    std::optional<SendPreview> built;
    std::optional<QString> error;
    try {
        // The amount checks come before buildPreviewFor, so a refused amount causes no network
        // traffic. The order also decides which message wins when several apply: decimals, then
        // minimum, then spendable balance.
        if (decimalsRefusal) throw WizardFailure(*decimalsRefusal);
        if (inputs.atomic < minimum) {
            throw WizardFailure(QStringLiteral("Minimum amount for ") + asset.symbol + QStringLiteral(" is ") +
                                fixed(minimumTransferAmount(asset), 6) + u'.');
        }
        // The comparison uses exact atomic integers; the conversion to double serves only the
        // message text.
        if (inputs.atomic > spendable) {
            throw WizardFailure(QStringLiteral("Amount exceeds spendable balance (") +
                                fixed(approximateAtomicUnits(spendable, inputs.decimals), 6) + u' ' + asset.symbol +
                                QStringLiteral(") after fees."));
        }
        QCoro::Task<SendPreview> building = buildPreviewFor(inputs);
        built = co_await std::move(building);
    } catch (...) {
        error = friendlyPreviewError(failureText(std::current_exception()));
    }
    // The screen may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self) co_return;
    // A build that an edit, a MAX rewrite, a fee or gas change or a reload overtook is not
    // the transfer on screen: it is dropped, and Confirm stays empty.
    if (build == m_buildGeneration) m_buildingPreview = false;
    // Suppose build 1 started at generation 5. An edit that moves the generation to 6 leaves it
    // the latest build, so the spinner stops and the result is dropped. If build 2 has started
    // instead, the spinner keeps running for that one. The view is refreshed either way, because
    // the busy flag may have changed.
    if (generation != m_previewGeneration) {
        refreshView();
        co_return;
    }
    // Second guard, for form changes that did not move the generation. When the inputs no longer
    // match, neither a preview nor an error is stored, and the view falls back to its "Preview
    // unavailable" text.
    if (built && built->inputs.signsSameAs(currentPreviewInputs())) {
        // The plan is copied out before the preview is moved into its member below; after that
        // move `built` must not be read.
        m_btcPlan = built->btcPlan;
        // Written only when there is a Bitcoin plan, so previews on other chains leave the last
        // known plan fee in place.
        if (built->btcPlan) m_btcPlanFeeSats = built->btcPlan->feeSats;
        m_builtPreview = std::move(built);
        m_previewError.reset();
    } else if (!built) {
        m_previewError = error;
    }
    refreshView();
}

// Builds the preview for one chain family per branch: Bitcoin, Solana, Sui, Tron, and EVM for
// everything else. The inputs are taken by value so that they live in the coroutine frame across
// suspensions. Refusals are thrown, and buildPreview turns them into text.
QCoro::Task<SendPreview> UnifiedSendWizardScreen::buildPreviewFor(SendPreviewInputs inputs)
{
    // Guards the wallet across waits, since it can be destroyed while this coroutine is suspended.
    QPointer<WalletProvider> wallet(&m_wallet);
    const SendAsset asset = inputs.asset;
    const QString recipient = inputs.recipient;
    const SendFeeEstimate estimate = inputs.estimate;
    // A copy, because feeAsset below points into this list and has to stay valid after a wait even
    // if the screen reloads its assets.
    const QList<SendAsset> assets = m_assets;
    const SendFeeProfile profile = inputs.feeProfile;
    // An approximate value for display and price arithmetic. What is handed to the planning and
    // preview calls comes from inputs.atomic.
    const double amount = approximateAtomicUnits(inputs.atomic, inputs.decimals);
    const QString label = feeProfileLabel(profile);
    const QString profilePart = QStringLiteral("Fee profile: ") + label;
    const QString bullet = QStringLiteral(" \u2022 ");
    const bool native = asset.isNative();

    SendPreview preview;
    preview.inputs = inputs;
    preview.recipient = recipient;
    preview.amount = amount;
    const double unit = unitPriceOf(asset);
    preview.amountUsd = amount * unit;
    preview.amountCurrency = asset.fiatCurrency;
    const SendAsset* feeAsset = native && !(asset.chainId >= send_chain::solana && asset.chainId <= send_chain::tron)
                                    ? &asset
                                    : feePricedAsset(asset, assets);
    // Whatever the lookup above found, a native coin on these chains prices its own fee, as native
    // coins elsewhere already do. Only tokens end up relying on feePricedAsset.
    if (native && asset.chainId >= send_chain::solana && asset.chainId <= send_chain::tron) feeAsset = &asset;
    const double feeUnit = feeAsset ? unitPriceOf(*feeAsset) : 0;
    const QString feeCurrency = feeAsset ? feeAsset->fiatCurrency : QString();
    // Fills in the fee fields and the total. A native fee is paid in the coin being sent, so 1.5
    // with a fee of 0.01 totals 1.51. A token's total stays at the amount, because its fee is in
    // another coin and cannot be added.
    auto finish = [&](double fee) {
        preview.fee = fee;
        preview.feeUsd = fee * feeUnit;
        preview.feeCurrency = feeCurrency;
        preview.total = native ? amount + fee : amount;
    };
    // The branches that read an RPC address from the registry await this first. The lambda
    // captures nothing, so its coroutine does not depend on the closure staying alive.
    auto waitRegistry = []() -> QCoro::Task<void> {
        QCoro::Task<void> initialising = ChainRegistry::instance().init();
        co_await std::move(initialising);
    };

    if (asset.chainId == send_chain::bitcoin && native) {
        if (!inputs.account || inputs.account->address.isEmpty())
            throw WizardFailure(QStringLiteral("Bitcoin account is not available"));
        const QString from = inputs.account->address;
        QCoro::Task<void> initialising = waitRegistry();
        co_await std::move(initialising);
        BtcTransactionService service(BtcRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::bitcoin)));
        QCoro::Task<BtcFeeLevels> loadingRates = service.loadFeeRates();
        const BtcFeeLevels rates = co_await std::move(loadingRates);
        // Eco takes the slow rate, fast the fast one, and every other profile the market rate.
        const qint64 chosen = profile == SendFeeProfile::eco    ? rates.slow
                              : profile == SendFeeProfile::fast ? rates.fast
                                                                : rates.market;
        // A rate of zero or less counts as unknown. With eco chosen, slow 0 and market 12 the plan
        // uses 12; if market is 0 as well, it uses 8 sat/vB.
        const qint64 rate = chosen > 0 ? chosen : (rates.market > 0 ? rates.market : 8);
        const BigInt sats = inputs.atomic;
        // The range has to be checked before convert_to, because planSend takes a signed 64-bit
        // count of satoshis while the entered amount is an unbounded integer.
        if (sats <= 0 || sats > BigInt(std::numeric_limits<qint64>::max()))
            throw WizardFailure(QStringLiteral("Minimum amount for BTC is 0.000005."));
        QCoro::Task<BtcTransferPlanModel> planning = service.planSend(sats.convert_to<qint64>(), rate, from, recipient);
        const BtcTransferPlanModel plan = co_await std::move(planning);
        // What the node planned is checked against what was asked before it is offered.
        if (BigInt(plan.amountSats) != sats) throw StateError(QStringLiteral("The planned amount differs from the amount entered"));
        // The plan travels inside the preview, and buildPreview copies it to m_btcPlan only if the
        // preview is accepted.
        preview.btcPlan = plan;
        preview.networkLabel = QStringLiteral("Bitcoin");
        preview.assetSymbol = preview.feeSymbol = QStringLiteral("BTC");
        // From here the displayed figures come from the plan and not from the form. 150000
        // satoshis at 8 decimals is 0.0015 BTC.
        preview.amount = approximateAtomicUnits(BigInt(plan.amountSats), 8);
        preview.amountUsd = preview.amount * unit;
        finish(approximateAtomicUnits(BigInt(plan.feeSats), 8));
        // Replaces the total set by finish. Adding whole satoshis first avoids summing two rounded
        // doubles: 100000 plus 1410 gives 101410, or 0.0010141 BTC.
        preview.total = approximateAtomicUnits(BigInt(plan.feeSats + plan.amountSats), 8);
        preview.eta = feeProfileEta(profile);
        QStringList note{profilePart, QString::number(plan.feeRateSatPerVb) + QStringLiteral(" sat/vB"),
                         QStringLiteral("Post-send controls: speed-up")};
        if (plan.usesUnconfirmed)
            note.append(QStringLiteral("\u26A0 Includes unconfirmed UTXOs and may be delayed until parent transactions confirm"));
        preview.note = note.join(bullet);
        co_return preview;
    }
    if (asset.chainId == send_chain::solana) {
        // Rent concerns SPL tokens only; for native SOL it stays 0 and the lookup is skipped.
        double rent = 0;
        const bool spl = send_fees::isSplToken(asset);
        if (spl) {
            QCoro::Task<double> renting = send_fees::solanaAtaRentIfNeeded(asset, recipient);
            rent = co_await std::move(renting);
        }
        double fee = estimate.fee;
        // The estimate may already contain the rent, and the only sign of that is the phrase in
        // its summary. Without this test the rent would be counted twice. With a fee of 0.000005
        // and a rent of 0.002 not yet included, the fee becomes 0.002005. Changing that summary
        // wording would break the detection.
        const bool rentIncluded = estimate.summary && estimate.summary->contains(QLatin1String("ATA rent"));
        if (!rentIncluded && rent > 0) fee += rent;
        // A token's fee is paid from a separate SOL balance, which the earlier spendable check on
        // the token amount says nothing about.
        if (spl) {
            double sol = 0;
            // Adds up every entry with this id, since the list may hold more than one.
            for (const SendAsset& entry : assets)
                if (entry.id == QLatin1String("solana")) sol += entry.balance;
            // The tiny margin absorbs rounding noise in the doubles. It is far below one lamport,
            // 0.000000001 SOL, so it cannot hide a real shortfall. With a fee of 0.002005 and
            // 0.001 SOL held, the message reports 0.001005 short.
            if (fee > sol + 0.000000000001) {
                throw WizardFailure(QStringLiteral("Insufficient SOL for fee and rent. Need ") + fixed(fee, 8) +
                                    QStringLiteral(" SOL, have ") + fixed(sol, 8) + QStringLiteral(" SOL, short ") +
                                    fixed(fee - sol, 8) + QStringLiteral(" SOL."));
            }
        }
        preview.networkLabel = QStringLiteral("Solana");
        preview.assetSymbol = native ? QStringLiteral("SOL") : asset.symbol;
        preview.feeSymbol = QStringLiteral("SOL");
        finish(fee);
        preview.eta = estimate.eta;
        // The estimate's source stands in when it has no summary.
        QString note = profilePart + bullet + estimate.summary.value_or(estimate.source);
        if (!native) note += QStringLiteral(" \u2022 Fee paid in SOL");
        preview.note = note;
        co_return preview;
    }
    if (asset.chainId == send_chain::sui) {
        QCoro::Task<void> initialising = waitRegistry();
        co_await std::move(initialising);
        // Shown in the note if the node gives no answer.
        QString price = QStringLiteral("?");
        // The reference price only decorates the note; the fee comes from the estimate. A failed
        // request is therefore swallowed and does not cost the user the preview. A registry
        // failure above is outside this block and still ends the build.
        try {
            SuiRpcService rpc = SuiRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::sui));
            QCoro::Task<qint64> asking = rpc.getReferenceGasPrice();
            const qint64 mist = co_await std::move(asking);
            price = QString::number(mist);
        } catch (...) {
        }
        preview.networkLabel = QStringLiteral("Sui");
        preview.assetSymbol = native ? QStringLiteral("SUI") : asset.symbol;
        preview.feeSymbol = QStringLiteral("SUI");
        finish(estimate.fee);
        preview.eta = estimate.eta;
        preview.note = profilePart + QStringLiteral(" \u2022 Reference gas price: ") + price + QStringLiteral(" mist") +
                       (native ? QString() : QStringLiteral(" \u2022 Fee paid in SUI"));
        co_return preview;
    }
    // Built entirely from the estimate, with no request and no suspension.
    if (asset.chainId == send_chain::tron) {
        preview.networkLabel = QStringLiteral("Tron");
        preview.assetSymbol = native ? QStringLiteral("TRX") : asset.symbol;
        preview.feeSymbol = QStringLiteral("TRX");
        finish(estimate.fee);
        preview.eta = estimate.eta;
        preview.note = profilePart + bullet + estimate.summary.value_or(estimate.source) +
                       (native ? QString() : QStringLiteral(" \u2022 Fee paid in TRX"));
        co_return preview;
    }

    // EVM: the native coin or an ERC-20 token.
    const ChainModel chain = send_fees::resolveEvmChain(m_wallet, asset.chainId);
    if (chain.rpcUrl.trimmed().isEmpty()) throw StateError(QStringLiteral("The chain has no RPC endpoint"));
    // The preview requests below carry no chain id, so the wallet must be on the asset's chain
    // before they are made. The switch is not undone here: the wallet stays on that chain after
    // the preview.
    if (wallet->currentChain().chainId != chain.chainId) {
        QCoro::Task<void> switching = wallet->switchChainModel(chain);
        co_await std::move(switching);
        if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
    }
    QJsonObject result;
    if (!asset.erc20Address) {
        EvmNativePreviewRequest request;
        // The native request takes its amount as text in whole coins, scaled by 18 decimals,
        // whereas the ERC-20 request further down takes the atomic integer directly.
        request.amount = formatAtomicToInput(inputs.atomic, 18);
        request.to = recipient;
        QCoro::Task<QJsonObject> previewing = wallet->previewNativeTransfer(std::move(request));
        result = co_await std::move(previewing);
    } else {
        EvmErc20PreviewRequest request;
        request.amount = inputs.atomic;
        request.to = recipient;
        request.tokenAddress = *asset.erc20Address;
        QCoro::Task<QJsonObject> previewing = wallet->previewErc20Transfer(std::move(request));
        result = co_await std::move(previewing);
    }
    double fee = estimate.fee;
    if (!(fee > 0)) fee = result.value(QLatin1String("estimatedFeeNative")).toVariant().toDouble();
    const double seconds = result.value(QLatin1String("estimatedConfirmationSeconds")).toDouble();
    const QString symbol = chain.symbol.toUpper();
    QStringList note;
    const QString summary = result.value(QLatin1String("summary")).toString().trimmed();
    if (!summary.isEmpty()) note.append(summary);
    if (asset.erc20Address) note.append(QStringLiteral("Fee paid in ") + symbol);
    note.append(profilePart);
    const QString controls = controlsText(estimate);
    if (!controls.isEmpty()) note.append(QStringLiteral("Post-send controls: ") + controls);
    preview.networkLabel = chain.name;
    preview.assetSymbol = asset.erc20Address ? asset.symbol : symbol;
    preview.feeSymbol = symbol;
    finish(fee);
    // A missing field reads as 0 and falls back to the estimate's own label. Fractions are cut
    // off, so 12.7 seconds is labelled as 12.
    preview.eta = seconds >= 1 ? send_fees::etaLabel(qint64(seconds)) : estimate.eta;
    preview.note = note.join(bullet);
    co_return preview;
}

// Looks up a saved contact for the recipient, but waits no longer than the configured timeout.
// Running out of time, a failed lookup and no match all end the same way: no contact, and loading
// finished.
QCoro::Task<void> UnifiedSendWizardScreen::loadPreviewRecipientContact(QString recipient, qint64 chainId)
{
    QPointer<UnifiedSendWizardScreen> self(this);
    const QString address = recipient.trimmed();
    // Chain id and lower-cased address, for example "1:0xabc". It marks the newest lookup: a later
    // call replaces it and buildPreview clears it, which is how an outdated lookup recognises
    // itself after the wait.
    const QString key = QString::number(chainId) + u':' + address.toLower();
    m_previewContactKey = key;
    m_previewContact.reset();
    m_previewContactLoading = true;
    refreshView();

    // The lookup and its deadline race; whichever comes first fires `done`.
    struct Race {
        // Set by whichever side comes first; the loser then changes nothing.
        bool settled = false;
        std::optional<WalletContactModel> contact;
    };
    auto race = std::make_shared<Race>();
    // Has no parent, so this coroutine owns it and deletes it after the wait, even if the screen
    // is gone by then.
    auto* done = new QTimer;
    done->setSingleShot(true);
    QPointer<QTimer> signal(done);
    // Captures the shared state and a guarded timer pointer by value, because the lookup can
    // finish after this coroutine has ended and the timer has been deleted. A late answer sees
    // `settled` and returns.
    auto finishWith = [race, signal](std::optional<WalletContactModel> contact) {
        if (race->settled) return;
        race->settled = true;
        race->contact = std::move(contact);
        // Restarting the timer with 0 replaces the deadline and fires on a later turn of the event
        // loop. A lookup that finishes at once is therefore still noticed, since the wait below is
        // in place by then.
        if (signal) signal->start(0);
    };
    // Closes the race when the deadline passes, so a contact found afterwards is ignored.
    QObject::connect(done, &QTimer::timeout, done, [race] { race->settled = true; });
    done->start(m_options.contactLookupTimeout);
    const std::shared_ptr<ContactsRepository> repository = m_contactsRepository;
    // Everything the lookup needs is passed as a parameter and so copied into its coroutine frame.
    // Captures would live in this temporary closure, which is destroyed at the end of the
    // statement while the lookup may still be running. The shared pointer keeps the repository
    // alive meanwhile.
    AppZone::spawn([](std::shared_ptr<ContactsRepository> repo, QString a, qint64 id,
                      std::function<void(std::optional<WalletContactModel>)> f) -> QCoro::Task<void> {
        std::optional<WalletContactModel> found;
        try {
            QCoro::Task<std::optional<WalletContactModel>> finding = repo->findByAddress(a, id);
            found = co_await std::move(finding);
        } catch (...) {
        }
        f(std::move(found));
    }(repository, address, chainId, finishWith));
    co_await qCoro(done, &QTimer::timeout);
    delete done;
    // If the key has changed, the contact and the loading flag belong to a newer request or a new
    // build and must not be overwritten.
    if (!self || m_previewContactKey != key) co_return;
    m_previewContact = race->contact;
    m_previewContactLoading = false;
    refreshView();
}

// ---- view ----------------------------------------------------------------------------------

QWidget* UnifiedSendWizardScreen::buildPreviewStep()
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_previewBusy = new QWidget(body);
    auto* busy = new QVBoxLayout(m_previewBusy);
    busy->setContentsMargins(0, 24, 0, 24);
    busy->addWidget(new ProgressRing(ProgressRing::defaultDiameter, m_previewBusy), 0, Qt::AlignCenter);
    m_previewBusy->setObjectName(QStringLiteral("previewBusy"));
    column->addWidget(m_previewBusy);

    m_previewErrorCard = new QWidget(body);
    auto* errorColumn = new QVBoxLayout(m_previewErrorCard);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    auto* tinted = new TintedCard(WalletUiColors::at(WalletUiColors::error, 0.14), m_previewErrorCard);
    auto* tintRow = new QHBoxLayout(tinted);
    tintRow->setContentsMargins(12, 12, 12, 12);
    tintRow->setSpacing(10);
    tintRow->addWidget(new GlyphMark(Glyph::errorOutline, QColor::fromRgba(WalletUiColors::error), 20, tinted), 0,
                       Qt::AlignTop);
    m_previewErrorText = new StyledLabel(QString(), t.bodyMedium, tinted);
    m_previewErrorText->setWordWrap(true);
    m_previewErrorText->setObjectName(QStringLiteral("previewErrorText"));
    tintRow->addWidget(m_previewErrorText, 1);
    errorColumn->addWidget(tinted);
    // Starts without a handler; updatePreviewStep installs one on each refresh.
    m_previewRetry = new WalletTonalButton(Glyph::refresh, QStringLiteral("Retry preview"), {}, true, m_previewErrorCard);
    m_previewRetry->setObjectName(QStringLiteral("previewRetryButton"));
    errorColumn->addWidget(m_previewRetry, 0, Qt::AlignLeft);
    m_previewErrorCard->setObjectName(QStringLiteral("previewErrorCard"));
    column->addWidget(m_previewErrorCard);

    m_previewEmpty = new StyledLabel(QStringLiteral("Preview unavailable. Go back and try again."), t.bodyMedium, body);
    m_previewEmpty->setObjectName(QStringLiteral("previewEmpty"));
    column->addWidget(m_previewEmpty);

    m_previewContent = new QWidget(body);
    auto* content = new QVBoxLayout(m_previewContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);
    m_previewBanner = new RecipientPoisoningBanner(m_previewContent);
    m_previewBanner->setObjectName(QStringLiteral("previewPoisoningBanner"));
    content->addWidget(m_previewBanner);
    // An empty holder with a layout. The rows above the gas selector are placed in it and replaced
    // there by updatePreviewStep.
    m_previewTop = new QWidget(m_previewContent);
    new QVBoxLayout(m_previewTop);
    m_previewTop->layout()->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_previewTop);
    // Sits between the two row holders and is not one of them, so rebuilding the rows leaves its
    // contents alone.
    m_gasSelectorSlot = new QWidget(m_previewContent);
    auto* gasSlot = new QVBoxLayout(m_gasSelectorSlot);
    gasSlot->setContentsMargins(0, 8, 0, 8);
    content->addWidget(m_gasSelectorSlot);
    m_previewBottom = new QWidget(m_previewContent);
    new QVBoxLayout(m_previewBottom);
    m_previewBottom->layout()->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_previewBottom);
    m_sentNoticeLabel = new StyledLabel(QString(), t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::warning)),
                                        m_previewContent);
    m_sentNoticeLabel->setWordWrap(true);
    m_sentNoticeLabel->setObjectName(QStringLiteral("previewSentNotice"));
    content->addWidget(m_sentNoticeLabel);
    column->addWidget(m_previewContent);

    auto* card = new AppCard(body);
    card->setObjectName(QStringLiteral("sendPreviewStep"));
    return card;
}

// Brings the step in line with the current state and can be called as often as needed. Visibility
// is set every time, while the rows are rebuilt only when their content has changed.
void UnifiedSendWizardScreen::updatePreviewStep()
{
    // The step's widgets may not have been created yet.
    if (!m_previewContent) return;
    const bool building = m_buildingPreview;
    // Exactly one of the four blocks is visible after this: a running build hides the other three,
    // an error outranks a preview, and the empty text appears when there is neither.
    m_previewBusy->setVisible(building);
    m_previewErrorCard->setVisible(!building && m_previewError.has_value());
    if (m_previewError) m_previewErrorText->setText(*m_previewError);
    // During a build the button has no handler, so pressing Retry does not start a second build
    // alongside the first.
    m_previewRetry->setOnPressed(building ? std::function<void()>() : std::function<void()>([this] { buildPreview(); }));
    m_previewEmpty->setVisible(!building && !m_previewError && !m_builtPreview);
    m_previewContent->setVisible(!building && !m_previewError && m_builtPreview.has_value());
    // The notice lies inside the content block, so it is seen only while a finished preview is
    // shown.
    m_sentNoticeLabel->setVisible(m_sentNotice.has_value());
    if (m_sentNotice) m_sentNoticeLabel->setText(*m_sentNotice);
    m_previewBanner->setSignal(m_poisoningSignal, m_recipientField->text().trimmed());
    m_previewBanner->setVisible(m_previewBanner->showsSignal());
    // The old rows and their key are kept while no preview exists. If the next build gives the
    // same content, they are shown again without a rebuild.
    if (!m_builtPreview) return;

    const SendPreview& preview = *m_builtPreview;
    const SendAsset asset = selectedAsset();
    const bool cached = asset.isEvm() && m_wallet.gasSuggestion() && m_wallet.gasSuggestion()->isFromCache;
    const SendFeeEstimate estimate = selectedFeeEstimateFor(asset);
    // Everything the rows show; the rows are rebuilt only when it changes.
    const QString key = QStringList{preview.recipient, preview.assetSymbol, fixed(preview.amount, 9), fixed(preview.fee, 9),
                                    fixed(preview.amountUsd, 2), fixed(preview.feeUsd, 2), preview.note, preview.eta,
                                    asset.id, cached ? QStringLiteral("c") : QString(),
                                    m_previewContact ? m_previewContact->label + m_previewContact->address : QString(),
                                    hasSentToRecipientBefore(preview.recipient) ? QStringLiteral("k") : QString(),
                                    feeProfileLabel(m_feeProfile), controlsText(estimate)}
                            .join(QChar(0x1f));
    // Any new value shown in the rows has to be added to this key, or the rows will go stale when
    // only that value changes. The control character between the fields keeps neighbours from
    // running together, so "ab" with "c" differs from "a" with "bc".
    if (key == m_previewShownKey) return;
    m_previewShownKey = key;
    // takeAt only detaches an item from the layout, so both the widget and the item have to be
    // deleted. It returns null once the layout is empty, which ends the loop.
    for (QWidget* holder : {m_previewTop, m_previewBottom}) {
        QLayout* layout = holder->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    m_previewTop->layout()->addWidget(buildPreviewRows(preview, true));
    m_previewBottom->layout()->addWidget(buildPreviewRows(preview, false));
}

// Builds either the rows above the gas selector or those below it. The figures come from the
// finished preview, but the asset, fee profile and post-send controls are read from the form as it
// is now.
QWidget* UnifiedSendWizardScreen::buildPreviewRows(const SendPreview& preview, bool top)
{
    const AppTheme& t = Theme::current();
    const SendAsset asset = selectedAsset();
    const bool cached = asset.isEvm() && m_wallet.gasSuggestion() && m_wallet.gasSuggestion()->isFromCache;
    // Created without a parent; it gets one when updatePreviewStep adds it to a holder's layout.
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (top) {
        auto* title = new StyledLabel(QStringLiteral("Review transaction"), t.titleMedium.withWeight(700), rows);
        title->setObjectName(QStringLiteral("previewTitle"));
        column->addWidget(title);
        column->addWidget(kv(QStringLiteral("Asset"), fixed(preview.amount, 6) + u' ' + preview.assetSymbol, rows));
        // A value of 0 means that no price is known, so the row is left out instead of showing
        // $0.00.
        if (preview.amountUsd > 0)
            column->addWidget(kv(QStringLiteral("Value"), QStringLiteral("\u2248 $") + fixed(preview.amountUsd, 2), rows));
        column->addWidget(kv(QStringLiteral("Network"), preview.networkLabel, rows));
        column->addWidget(kv(QStringLiteral("From wallet"), send_recipient::shortAddress(asset.ownerAddress), rows));
        column->addWidget(kvWidget(QStringLiteral("Recipient"), buildRecipientReviewValue(preview), rows));
        if (!hasSentToRecipientBefore(preview.recipient)) {
            column->addWidget(notice(Glyph::info, WalletUiColors::warning,
                                     QStringLiteral("You haven't sent to this address before."),
                                     QStringLiteral("previewFirstSendNotice"), rows));
        }
        // The approximation sign marks a fee shown while the gas suggestion comes from the cache.
        // The lower half adds a sentence about it.
        column->addWidget(kv(QStringLiteral("Fee"),
                             (cached ? QStringLiteral("\u2248 ") : QString()) + fixed(preview.fee, 6) + u' ' +
                                 preview.feeSymbol,
                             rows));
        if (preview.feeUsd > 0)
            column->addWidget(kv(QStringLiteral("Fee (USD)"), QStringLiteral("\u2248 $") + fixed(preview.feeUsd, 2), rows));
        return rows;
    }
    column->addWidget(kv(QStringLiteral("Fee profile"), feeProfileLabel(m_feeProfile), rows));
    // When the fee is in the same coin there is one sum: 0.5 with a fee of 0.001 ETH reads
    // "0.501000 ETH". Otherwise both parts are listed, such as "100.000000 ABC + 0.002000 ETH".
    const QString total = preview.feeSymbol == preview.assetSymbol
                              ? fixed(preview.total, 6) + u' ' + preview.assetSymbol
                              : fixed(preview.amount, 6) + u' ' + preview.assetSymbol + QStringLiteral(" + ") +
                                    fixed(preview.fee, 6) + u' ' + preview.feeSymbol;
    column->addWidget(kv(QStringLiteral("Total"), total, rows));
    if (!preview.eta.isEmpty()) column->addWidget(kv(QStringLiteral("Estimated confirmation"), preview.eta, rows));
    const QString controls = controlsText(selectedFeeEstimateFor(asset));
    column->addWidget(kv(QStringLiteral("Post-send controls"),
                         controls.isEmpty() ? QStringLiteral("not supported on this chain") : controls, rows));
    // A token's fee is in another coin: compared by value, when both values are known in the
    // same currency.
    bool highFee = false;
    // Fee and amount are in the same coin, so no price is needed. A fee of 0.002 on 0.01 is a
    // ratio of 0.2 and warns; 0.0005 on 0.01 is 0.05 and does not. The test for a positive amount
    // also prevents a division by zero.
    if (asset.isNative()) {
        highFee = preview.fee > 0 && preview.amount > 0 && preview.fee / preview.amount > 0.1;
    } else {
        // A fee worth 3 on a token amount worth 20 gives 0.15 and warns. If either price is
        // unknown its value is 0, and no warning is given.
        highFee = preview.feeUsd > 0 && preview.amountUsd > 0 && preview.amountCurrency == preview.feeCurrency &&
                  preview.feeUsd / preview.amountUsd > 0.1;
    }
    if (highFee) {
        column->addWidget(notice(Glyph::warningAmber, WalletUiColors::warning,
                                 QStringLiteral("High fee: network fee is more than 10% of the amount."),
                                 QStringLiteral("previewHighFeeWarning"), rows));
    }
    if (!preview.note.isEmpty()) {
        auto* note = new StyledLabel(preview.note, t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), rows);
        note->setWordWrap(true);
        note->setObjectName(QStringLiteral("previewNote"));
        column->addWidget(note);
    }
    if (cached) {
        auto* cachedNote = new StyledLabel(QStringLiteral("Using cached gas estimates while live fees refresh."),
                                           t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), rows);
        cachedNote->setObjectName(QStringLiteral("previewCachedGasNote"));
        column->addWidget(cachedNote);
    }
    auto* irreversible = new StyledLabel(QStringLiteral("Transactions cannot be reversed. Ensure recipient supports ") +
                                             asset.networkLabel + u'.',
                                         t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)), rows);
    irreversible->setWordWrap(true);
    irreversible->setObjectName(QStringLiteral("previewIrreversible"));
    column->addWidget(irreversible);
    return rows;
}

// Builds the value of the Recipient row: a bold first line and, for a known contact, the address
// beneath it. The box has no parent here, since kvWidget adopts it.
QWidget* UnifiedSendWizardScreen::buildRecipientReviewValue(const SendPreview& preview)
{
    const AppTheme& t = Theme::current();
    const bool burn = send_recipient::isBurnAddress(preview.recipient);
    // The loaded contact is used only if its address is the preview's recipient, ignoring letter
    // case. Only the contact's side is trimmed, because currentPreviewInputs has already trimmed
    // the recipient.
    const bool match = m_previewContact &&
                       m_previewContact->address.trimmed().toLower() == preview.recipient.toLower();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const TextStyle bold = t.bodyMedium.withWeight(700);
    const TextStyle red = bold.withColor(QColor::fromRgba(WalletUiColors::error));
    const QString burnText = QStringLiteral("\U0001F525 Burn address");
    // The burn warning outranks a saved name, so a contact label cannot hide it. With neither, the
    // address is shown in full for the user to compare.
    auto* first = new StyledLabel(burn ? burnText : (match ? m_previewContact->label : preview.recipient),
                                  burn ? red : bold, box);
    first->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    first->setWordWrap(true);
    first->setObjectName(QStringLiteral("previewRecipientName"));
    column->addWidget(first);
    // The name has taken the address's place on the first line, so the address is repeated below
    // it.
    if (match) {
        auto* second = new StyledLabel(send_recipient::labelAddress(preview.recipient),
                                       t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), box);
        second->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        second->setObjectName(QStringLiteral("previewRecipientAddress"));
        column->addWidget(second);
    }
    return box;
}

} // namespace corvane
