/*
 * Builds the detail page of one transaction and runs the actions offered on it. The constructor
 * derives the status, amount, fee and fiat figures once from the record and the current wallet
 * state, then lays them out as cards, so the texts are a snapshot. Copying, sharing, name lookup
 * and replacement are coroutines that can outlast their widget, so they hold a QPointer to it and
 * test that after waiting, before touching members. A replacement passes through preview,
 * confirmation, authentication and submission in that order, and two flags keep a second one from
 * starting meanwhile or afterwards.
 */
#include "features/history/transaction_detail_screen.h"

#include "core/ens/ens_service.h"
#include "core/multichain/chain_symbols.h"
#include "core/security/secure_clipboard_service.h"
#include "features/history/activity_blocks.h"
#include "features/history/explorer_link_opener.h"
#include "features/history/replacement_confirmation.h"
#include "features/notes/tx_note_section.h"
#include "platform/share_service.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/decimal_amount.h"
#include "utils/string_extension.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/design_system/tx_list_item.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb kGreen = 0xFF00D98B;
constexpr QRgb kRed = 0xFFFF4D6A;
constexpr QRgb kAmber = 0xFFF5A623;
// Labels that sit beside their value all get this width, so the values of a card start at the same
// horizontal position.
constexpr int kLabelColumnWidth = 128;

// The comparison ignores case. Every status other than the success and failure words gets amber,
// including "dropped", pending states and words this code does not know.
QColor statusColor(const QString& status)
{
    const QString s = status.toLower();
    if (s == u"confirmed" || s == u"success") return QColor::fromRgba(kGreen);
    if (s == u"failed") return QColor::fromRgba(kRed);
    return QColor::fromRgba(kAmber);
}

// Uses the same words as statusColor but separates "dropped" from the waiting states: a dropped
// record shows its own glyph in the shared amber. A new status word has to be added to both
// functions, or its icon and colour will disagree.
ActivityGlyph statusGlyph(const QString& status)
{
    const QString s = status.toLower();
    if (s == u"confirmed" || s == u"success") return ActivityGlyph::checkCircle;
    if (s == u"failed") return ActivityGlyph::errorMark;
    if (s == u"dropped") return ActivityGlyph::hourglassOff;
    return ActivityGlyph::clock;
}

// Tests only the shape, "0x" plus 40 hex digits in either case, and not the mixed-case checksum.
// Surrounding whitespace is ignored for the test but stays in the string, so a caller that goes on
// to use the value must trim it.
bool isEvmAddress(const QString& value)
{
    static const QRegularExpression pattern(QStringLiteral("^0x[a-fA-F0-9]{40}$"));
    return pattern.match(value.trimmed()).hasMatch();
}

// Keeps a decimals count from a stored record within the range the amount helpers are given: -1
// becomes 0, and anything above kMaxAmountDecimals becomes that maximum.
int clampDecimals(int decimals) { return std::clamp(decimals, 0, kMaxAmountDecimals); }

// The record's own decimals win, and the symbol table is only a fallback: a USDC record without
// them gets 6, an unknown symbol 18. The amount text and the fiat estimate both scale with this
// result, which keeps them consistent.
int amountDecimals(const TransactionModel& tx)
{
    return clampDecimals(tx.tokenDecimals.value_or(TransactionDetailScreen::symbolDecimals(tx.symbol)));
}

// A token record that carries zero value is titled as an approval, whatever its direction. A
// native record with zero value has no token address and so still reads "Sent" or "Received".
QString actionTitle(const TransactionModel& tx)
{
    if (tx.tokenAddress && !tx.tokenAddress->isEmpty() && tx.valueWei == 0) return QStringLiteral("Approval");
    return (tx.isIncoming ? QStringLiteral("Received ") : QStringLiteral("Sent ")) + tx.symbol;
}

// The sign comes from the direction of the transaction and not from the stored value, which may
// itself be negative; taking the magnitude first prevents a double minus. Amounts of at least one
// whole unit get 4 fraction digits and smaller ones 6: 1500000 at 6 decimals is 1.5 and uses 4,
// while 123 is 0.000123 and needs all 6.
QString formatAmount(const TransactionModel& tx)
{
    const int decimals = amountDecimals(tx);
    const BigInt magnitude = tx.valueWei < 0 ? BigInt(-tx.valueWei) : tx.valueWei;
    const int digits = atomicUnitsHasWholeUnit(magnitude, decimals) ? 4 : 6;
    return (tx.isIncoming ? QStringLiteral("+") : QStringLiteral("-")) + formatAtomicUnits(magnitude, decimals, digits) +
           u' ' + tx.symbol.toUpper();
}

// A recorded fee is preferred; otherwise it is computed as gas used times gas price, for example
// 21000 * 20000000000 = 420000000000000 wei. If only one factor is known there is no fee, which
// the page shows as "Unknown" instead of zero.
std::optional<BigInt> networkFee(const TransactionModel& tx)
{
    if (tx.gasFeeWei) return tx.gasFeeWei;
    if (tx.gasUsed && tx.gasPriceWei) return *tx.gasUsed * *tx.gasPriceWei;
    return std::nullopt;
}

// Turns zero, negative, infinite and NaN prices into "no price", so callers have a single case to
// test and never multiply by an unusable number.
std::optional<double> positive(std::optional<double> price)
{
    if (price && std::isfinite(*price) && *price > 0) return price;
    return std::nullopt;
}

/// The record's own price: a token's from the row with its contract, a native coin's from its
/// chain's coin price. Wallet state holds prices of the selected chain only, so records of
/// other chains have none.
std::optional<double> priceForRecord(const WalletProvider* wallet, const TransactionModel& tx, ChainFamily family)
{
    if (!wallet || wallet->currentChain().chainId != tx.chainId) return std::nullopt;
    // An absent, empty or blank token address means the native coin, so the chain's coin price
    // applies.
    const QString token = tx.tokenAddress.value_or(QString()).trimmed();
    if (token.isEmpty()) return positive(wallet->nativePrice());
    const QString id = WalletProvider::canonicalTokenIdForFamily(token, family);
    // Both sides are brought to the canonical form of the chain family before they are compared,
    // since the same contract can be spelled in different ways. The first matching row decides: if
    // its price is unusable the result is empty and the search does not go on.
    for (const TokenModel& row : wallet->tokens()) {
        if (row.isNative) continue;
        if (WalletProvider::canonicalTokenIdForFamily(row.address, family) == id) return positive(row.priceUsd);
    }
    return std::nullopt;
}

// Network fees are paid in the chain's own coin, so the fee of a token transfer needs this price
// and not the one from priceForRecord.
std::optional<double> nativePriceForRecord(const WalletProvider* wallet, const TransactionModel& tx)
{
    if (!wallet || wallet->currentChain().chainId != tx.chainId) return std::nullopt;
    return positive(wallet->nativePrice());
}

// Zero is accepted and means the start of the Unix epoch; only a missing, negative or too large
// value gives "--". The text is in the local time zone of the device.
QString timestampText(const std::optional<qint64>& seconds)
{
    // Beyond year 9999 a stored value is nonsense, and its milliseconds would overflow.
    if (!seconds || *seconds < 0 || *seconds > 253402300799LL) return QStringLiteral("--");
    return QDateTime::fromMSecsSinceEpoch(*seconds * 1000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

StyledLabel* wrappedLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

void paintCopy(QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::copy).paint(p, box, color); }
void paintShare(QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::share).paint(p, box, color); }

/// The letter disc of the header card.
class SymbolDisc : public QWidget {
public:
    SymbolDisc(QString letter, QWidget* parent) : QWidget(parent), m_letter(std::move(letter)) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The theme is read on each paint, so the disc takes on a changed theme at its next
        // repaint.
        const AppTheme& t = Theme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(t.primary, 0.2));
        p.drawEllipse(QRectF(rect()));
        p.setPen(t.onSurface);
        p.setFont(t.font(t.titleMedium.withWeight(800)));
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

} // namespace

// ---- pulsing status icon -------------------------------------------------------------------

PulsingStatusIcon::PulsingStatusIcon(QColor color, QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    m_glyph = new ActivityGlyphView(ActivityGlyph::clock, kSize, std::move(color), this);
    m_glyph->setObjectName(QStringLiteral("statusIcon"));
    // Matches the start value of the animation, so the icon does not jump when the first leg
    // begins.
    m_glyph->setOpacity(0.35);
    m_animation.setStartValue(0.35);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(kHalfPeriodMs);
    m_animation.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_glyph->setOpacity(value.toReal()); });
    // Qt emits finished only when a leg runs to its end, not when stop() is called, so hiding the
    // widget does not restart the animation through this handler. Starting a stopped animation in
    // the backward direction begins at its end value, which makes the opacity go 0.35 to 1.0 and
    // then 1.0 to 0.35 without a jump.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // Back and forth: each leg eases in and out on its own.
        m_animation.setDirection(m_animation.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                        : QAbstractAnimation::Forward);
        m_animation.start();
    });
}

qreal PulsingStatusIcon::opacity() const { return m_glyph->opacity(); }

void PulsingStatusIcon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The state test keeps a show event from disturbing a leg in progress. After a hide, the pulse
    // resumes at the beginning of a leg in whichever direction was set last.
    if (m_animation.state() != QAbstractAnimation::Running) m_animation.start();
}

void PulsingStatusIcon::hideEvent(QHideEvent* event)
{
    // Without this the animation would keep restarting itself and cost timer ticks for a widget
    // nobody can see.
    m_animation.stop();
    QWidget::hideEvent(event);
}

// ---- ENS address value -------------------------------------------------------------------

EnsAddressValue::EnsAddressValue(QString address, QWidget* parent) : QWidget(parent), m_address(std::move(address))
{
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_name = new StyledLabel(QString(), t.bodyMedium.withWeight(700).withColor(t.primary), this);
    m_name->setObjectName(QStringLiteral("ensName"));
    // The name line takes no room until a lookup delivers a name; the address below it is readable
    // from the start.
    m_name->hide();
    column->addWidget(m_name);
    auto* value = wrappedLabel(m_address, t.bodyMedium, this);
    value->setObjectName(QStringLiteral("ensAddress"));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(value);
    // This comes last because a QCoro task starts running at once and may even finish before
    // returning, and it touches m_name. Dropping the returned task does not cancel it.
    lookup();
}

// Uses isHidden() and not isVisible(), because the latter is also false while a parent is not
// shown, although a name has already been set.
QString EnsAddressValue::shownName() const { return m_name->isHidden() ? QString() : m_name->text(); }

// Waits for the reverse lookup and puts the name above the address if there is one. No name, a
// blank name and a failed lookup all end the same way, with the address alone and the signal still
// emitted.
QCoro::Task<void> EnsAddressValue::lookup()
{
    QPointer<EnsAddressValue> self(this);
    std::optional<QString> name;
    try {
        auto reverseLookupTask = EnsService::instance().reverseLookup(m_address);
        name = co_await std::move(reverseLookupTask);
    } catch (...) {
        // A failed lookup leaves the plain address.
    }
    // The widget may have been destroyed during the wait, in which case no member may be touched
    // and no signal is sent.
    if (!self) co_return;
    const QString trimmed = name.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) {
        m_name->setText(trimmed);
        m_name->show();
    }
    // Set before the signal, so a slot that asks for the state already sees the lookup as done.
    m_done = true;
    Q_EMIT lookupFinished();
}

// ---- the screen ----------------------------------------------------------------------------

bool TransactionDetailScreen::isSimulatedHash(const QString& hash) { return hash.startsWith(QStringLiteral("0xsim")); }

// Decimals guessed from the ticker alone, ignoring case, for records that carry none. With 6 for
// USDT, a stored value of 5000000 means 5; at the default of 18 the same value would be
// practically nothing.
int TransactionDetailScreen::symbolDecimals(const QString& symbol)
{
    const QString s = symbol.toUpper();
    if (s == u"BTC") return 8;
    if (s == u"SOL" || s == u"SUI") return 9;
    if (s == u"TRX" || s == u"USDT" || s == u"USDC") return 6;
    return 18;
}

int TransactionDetailScreen::feeDecimalsForFamily(ChainFamily family) { return feeDecimalsForChainFamily(family); }

// Large values drop the fraction and smaller ones keep two digits: 1234.56 is written as 1235 and
// 999.5 as 999.50. The currency code is trimmed and upper-cased first, so " eur" and "EUR" give
// the same text.
QString TransactionDetailScreen::estimateText(double value, const QString& currencyCode)
{
    const QString code = currencyCode.trimmed().toUpper();
    QString sign = fiatSymbol(code);
    // A currency without a sign of its own is written by its code, never as dollars.
    if (sign == u"$" && !code.isEmpty() && code != u"USD") sign = code + u' ';
    const QString number = value >= 1000 ? QString::number(value, 'f', 0) : QString::number(value, 'f', 2);
    return sign + number + QStringLiteral(" (estimated)");
}

// The wallet has to be alive during construction, while later actions go through m_wallet and test
// it first. The record is moved into m_tx, and everything below reads it from there.
TransactionDetailScreen::TransactionDetailScreen(WalletProvider& wallet, TransactionModel transaction, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_tx(std::move(transaction))
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    const bool simulated = isSimulatedHash(m_tx.hash);
    m_network = wallet.chainModelForChainId(m_tx.chainId);
    // A simulated transaction was never on a chain, so it gets no link. The empty string later
    // leaves the explorer button without an action.
    m_explorerUrl = simulated ? QString() : wallet.explorerTxUrlForChain(m_tx.chainId, m_tx.hash);
    const QString nativeSymbol = m_network.symbol.toUpper();
    const QString statusLabel = TxListItem::statusLabel(m_tx);
    const QColor colour = statusColor(m_tx.status);
    const QString currency = wallet.fiatCurrency();

    // Figures.
    const QString amountText = formatAmount(m_tx);
    const int feeDecimals = feeDecimalsForFamily(m_network.chainFamily);
    const std::optional<BigInt> fee = networkFee(m_tx);
    QString feeText = QStringLiteral("Unknown");
    // Fees of at least one whole coin get 6 fraction digits and smaller ones 8, because typical
    // fees are tiny fractions that would otherwise round away.
    if (fee) {
        const int digits = atomicUnitsHasWholeUnit(*fee, feeDecimals) ? 6 : 8;
        feeText = formatAtomicUnits(*fee, feeDecimals, digits) + u' ' + nativeSymbol;
    }
    std::optional<double> amountFiat;
    // The absolute value is used because the stored amount may be negative. The product is tested
    // as well as the amount, since two finite doubles can still overflow to infinity when
    // multiplied.
    if (const auto price = priceForRecord(&wallet, m_tx, m_network.chainFamily)) {
        const double amount = std::fabs(approximateAtomicUnits(m_tx.valueWei, amountDecimals(m_tx)));
        if (std::isfinite(amount) && std::isfinite(amount * *price)) amountFiat = amount * *price;
    }
    std::optional<double> feeFiat;
    if (fee) {
        const double coins = approximateAtomicUnits(*fee, feeDecimals);
        const auto price = nativePriceForRecord(&wallet, m_tx);
        // An unknown price is no price, never a fee worth nothing.
        if (std::isfinite(coins) && price) feeFiat = coins * *price;
    }
    // The recipient does not pay the network fee, so an incoming total is the amount alone. For an
    // outgoing record the known parts are added and an unknown one counts as 0: with no token
    // price and a fee of 0.42 the total is 0.42. It is unavailable only when both are unknown.
    std::optional<double> totalFiat;
    if (m_tx.isIncoming) {
        totalFiat = amountFiat;
    } else if (amountFiat || feeFiat) {
        totalFiat = amountFiat.value_or(0) + feeFiat.value_or(0);
    }
    auto estimate = [&currency](const std::optional<double>& value) {
        return value ? estimateText(*value, currency) : QStringLiteral("Unavailable");
    };

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new PageAppBar(QStringLiteral("Transaction Details"), inner);
    // A simulated hash leads nowhere, so neither copying nor sharing is offered for it.
    if (!simulated) {
        auto* copy = new IconButton(paintCopy, QStringLiteral("Copy hash"), [this] { copyHash(); }, bar);
        copy->setObjectName(QStringLiteral("copyHash"));
        bar->addAction(copy);
        auto* share = new IconButton(paintShare, QStringLiteral("Share"), [this] { shareLink(); }, bar);
        share->setObjectName(QStringLiteral("shareHash"));
        bar->addAction(share);
    }
    page->addWidget(bar);

    auto* scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    if (m_tx.status.toLower() == u"failed") {
        auto* bannerBody = new QWidget;
        auto* row = new QHBoxLayout(bannerBody);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new ActivityGlyphView(ActivityGlyph::errorMark, 20, QColor::fromRgba(kRed), bannerBody));
        row->addWidget(wrappedLabel(QStringLiteral("Transaction failed \u2014 funds were not moved."),
                                    t.bodyMedium.withWeight(600).withColor(QColor::fromRgba(kRed)), bannerBody),
                       1);
        AppCard::Params params;
        params.color = WalletUiColors::at(kRed, 0.14);
        params.padding = QMargins(14, 12, 14, 12);
        auto* banner = new AppCard(bannerBody, params);
        banner->setObjectName(QStringLiteral("failedBanner"));
        column->addWidget(banner);
    }

    // Status strip.
    {
        auto* stripBody = new QWidget;
        auto* row = new QHBoxLayout(stripBody);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // The isPending flag, not the status text, selects the pulsing icon. In both branches the
        // glyph itself is named "statusIcon", so it can be found the same way.
        if (m_tx.isPending) {
            row->addWidget(new PulsingStatusIcon(colour, stripBody));
        } else {
            auto* icon = new ActivityGlyphView(statusGlyph(m_tx.status), 18, colour, stripBody);
            icon->setObjectName(QStringLiteral("statusIcon"));
            row->addWidget(icon);
        }
        auto* text = new StyledLabel(QStringLiteral("Status: ") + statusLabel, t.labelLarge.withWeight(700).withColor(colour),
                                     stripBody);
        text->setObjectName(QStringLiteral("statusText"));
        row->addWidget(text, 1);
        AppCard::Params params;
        params.color = WalletUiColors::at(colour, 0.12);
        params.padding = QMargins(14, 10, 14, 10);
        column->addWidget(new AppCard(stripBody, params));
    }

    // Header card.
    {
        auto* headerBody = new QWidget;
        auto* row = new QHBoxLayout(headerBody);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        const QString letter = m_tx.symbol.isEmpty() ? QStringLiteral("?") : m_tx.symbol.left(1).toUpper();
        row->addWidget(new SymbolDisc(letter, headerBody));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new StyledLabel(actionTitle(m_tx), t.titleMedium.withWeight(700), headerBody);
        title->setObjectName(QStringLiteral("actionTitle"));
        texts->addWidget(title);
        auto* amount = new StyledLabel(amountText, t.bodyMedium.withColor(muted), headerBody);
        amount->setObjectName(QStringLiteral("headerAmount"));
        texts->addWidget(amount);
        row->addLayout(texts, 1);
        auto* badge = new ChainBadge(nativeSymbol, true, headerBody);
        badge->setObjectName(QStringLiteral("networkBadge"));
        row->addWidget(badge, 0, Qt::AlignVCenter);
        column->addWidget(new AppCard(headerBody));
    }

    // Turns label and value pairs into one card. Each value widget is named "row:" plus its label,
    // and rowValue finds it by that name, so labels should stay unique across all cards of the
    // page.
    auto addCard = [&](const QString& title, const QList<QPair<QString, QString>>& rows) {
        auto* body = new QWidget;
        auto* rowsColumn = new QVBoxLayout(body);
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(10);
        rowsColumn->addWidget(new StyledLabel(title, t.titleMedium.withWeight(700), body));
        for (const auto& [label, value] : rows) {
            // A hash or address cannot wrap, and beside the label column it would push the card
            // past a narrow window: such values go on their own line under their label.
            const bool unbreakable = value.size() > 24 && !value.contains(QLatin1Char(' '));
            // The cast gives the conditional a common type, as neither of the two layout pointers
            // converts to the other.
            QBoxLayout* line = unbreakable ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
            line->setSpacing(unbreakable ? 4 : 12);
            auto* name = wrappedLabel(label, t.labelMedium.withColor(muted), body);
            if (!unbreakable) name->setFixedWidth(kLabelColumnWidth);
            name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            line->addWidget(name, 0, Qt::AlignTop | Qt::AlignLeft);
            // Only the two parties of the transaction are looked up, and only when they have the
            // EVM address shape. Addresses of other forms are shown as plain selectable text.
            const bool ens = (label == u"From" || label == u"To") && isEvmAddress(value);
            QWidget* shown = nullptr;
            if (ens) {
                shown = new EnsAddressValue(value.trimmed(), body);
            } else {
                auto* text = wrappedLabel(value, t.bodyMedium, body);
                text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
                // Keeps the raw value on the label for rowValue; an EnsAddressValue needs no such
                // property because it returns its address itself.
                text->setProperty("rowValue", value);
                shown = text;
            }
            shown->setObjectName(QStringLiteral("row:") + label);
            line->addWidget(shown, 1);
            rowsColumn->addLayout(line);
        }
        column->addWidget(new AppCard(body));
    };

    QList<QPair<QString, QString>> overview{
        {QStringLiteral("Status"), statusLabel},
        {QStringLiteral("Network"), m_network.name},
        {QStringLiteral("Amount"), amountText},
        {QStringLiteral("Fiat value"), estimate(amountFiat)},
        {QStringLiteral("Gas fee"), feeText},
        {QStringLiteral("Gas fee fiat"), estimate(feeFiat)},
        {QStringLiteral("Total cost"), estimate(totalFiat)},
    };
    // A record that is no longer pending but has no block number reads just "Included"; the number
    // is appended when it is known.
    QString confirmations = QStringLiteral("Included");
    if (m_tx.isPending) {
        confirmations = QStringLiteral("Pending");
    } else if (m_tx.blockNumber) {
        confirmations = QStringLiteral("Included \u2022 block ") + QString::number(*m_tx.blockNumber);
    }
    overview.append({QStringLiteral("Confirmations"), confirmations});
    overview.append({QStringLiteral("Block number"),
                     m_tx.blockNumber ? QString::number(*m_tx.blockNumber) : QStringLiteral("Pending")});
    // The nonce and the replacement links get a row only when the record has them, so an ordinary
    // transaction shows no empty lines.
    if (m_tx.nonce) overview.append({QStringLiteral("Nonce"), QString::number(*m_tx.nonce)});
    if (m_tx.replacementOfHash && !m_tx.replacementOfHash->isEmpty())
        overview.append({QStringLiteral("Replacement of"), *m_tx.replacementOfHash});
    if (m_tx.replacedByHash && !m_tx.replacedByHash->isEmpty())
        overview.append({QStringLiteral("Replaced by"), *m_tx.replacedByHash});
    overview.append({QStringLiteral("Timestamp"), timestampText(m_tx.timestamp)});
    addCard(QStringLiteral("Overview"), overview);

    addCard(QStringLiteral("Addresses"),
            {{QStringLiteral("From"), m_tx.from},
             {QStringLiteral("To"), m_tx.to},
             {QStringLiteral("Hash"), simulated ? QStringLiteral("Simulation \u2014 no on-chain transaction") : m_tx.hash}});

    // Pending controls.
    const WalletProvider::PendingTransactionCapabilities caps = wallet.pendingTransactionCapabilities(m_tx);
    // The wallet decides what may be done with this record. With neither capability the whole card
    // is left out and m_speedUp, m_cancel and m_pendingCard are not assigned here.
    if (caps.canSpeedUp || caps.canCancel) {
        auto* body = new QWidget;
        auto* controls = new QVBoxLayout(body);
        controls->setContentsMargins(0, 0, 0, 0);
        controls->setSpacing(10);
        controls->addWidget(new StyledLabel(QStringLiteral("Pending controls"), t.titleMedium.withWeight(700), body));
        auto* note = wrappedLabel(caps.policyNote.isEmpty()
                                      ? QStringLiteral("Use replacement transaction policy for stuck pending transactions.")
                                      : caps.policyNote,
                                  t.bodySmall.withColor(muted), body);
        note->setObjectName(QStringLiteral("policyNote"));
        controls->addWidget(note);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        if (caps.canSpeedUp) {
            m_speedUp = new FilledButton(caps.speedUpLabel, {}, FilledButton::Variant::filled, body);
            m_speedUp->setObjectName(QStringLiteral("speedUpButton"));
            m_speedUp->setIcon(activityIcon(ActivityGlyph::rocket));
            m_speedUp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            buttons->addWidget(m_speedUp, 1);
        }
        if (caps.canCancel) {
            m_cancel = new DangerButton(caps.cancelLabel, {}, body);
            m_cancel->setObjectName(QStringLiteral("cancelButton"));
            m_cancel->setIcon(activityIcon(ActivityGlyph::close));
            m_cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            buttons->addWidget(m_cancel, 1);
        }
        controls->addLayout(buttons);
        m_pendingCard = new AppCard(body);
        m_pendingCard->setObjectName(QStringLiteral("pendingControls"));
        column->addWidget(m_pendingCard);
        // Both buttons were created without an action. Their handlers are installed here, once all
        // buttons of the card exist, by the same method that later removes and restores them.
        setPendingControlsEnabled(true);
    }

    auto* explorer = new FilledButton(QStringLiteral("Open in Explorer"), {}, FilledButton::Variant::tonal, content);
    explorer->setObjectName(QStringLiteral("openExplorer"));
    explorer->setIcon(activityIcon(ActivityGlyph::openInNew));
    explorer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a link the button stays on the page but has no action attached.
    if (!m_explorerUrl.isEmpty()) {
        explorer->setOnPressed([this] { openExplorerUrl(QPointer<QWidget>(this), m_explorerUrl); });
    }
    column->addWidget(explorer);

    m_note = new TxNoteSection(m_tx.hash, content);
    column->addWidget(m_note);
    column->addStretch();
    scroll->setContent(content);
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
}

// The page is built by the route's callback, which may run after this call returns. The record is
// therefore captured by value and the wallet through a QPointer; if the wallet is gone by then,
// the callback throws because the screen cannot be built without it.
WalletPageRoute* TransactionDetailScreen::route(WalletProvider& wallet, TransactionModel transaction)
{
    QPointer<WalletProvider> source(&wallet);
    return new WalletPageRoute(
        [source, transaction]() -> QWidget* {
            if (!source) throw std::runtime_error("wallet state is gone");
            return new TransactionDetailScreen(*source, transaction);
        },
        QStringLiteral("transaction_detail"));
}

// Reads back what a row shows and returns an empty string if there is no such row. For a row with
// an ENS name the result is the address, not the name.
QString TransactionDetailScreen::rowValue(const QString& label) const
{
    QWidget* row = findChild<QWidget*>(QStringLiteral("row:") + label);
    if (!row) return {};
    if (auto* ens = qobject_cast<EnsAddressValue*>(row)) return ens->address();
    return row->property("rowValue").toString();
}

// Enabling means installing a handler and disabling means replacing it with an empty one. Either
// button may be missing, depending on the capabilities. The explicit std::function on both sides
// is needed because a lambda and an empty function have no common type in the conditional.
void TransactionDetailScreen::setPendingControlsEnabled(bool enabled)
{
    if (m_speedUp)
        m_speedUp->setOnPressed(enabled ? std::function<void()>([this] { runReplacement(false); }) : std::function<void()>());
    if (m_cancel)
        m_cancel->setOnPressed(enabled ? std::function<void()>([this] { runReplacement(true); }) : std::function<void()>());
}

// Copies the hash through the clipboard service with a clearing time of 45 seconds. The message
// below repeats that number, so the two must be changed together. A failed copy ends quietly,
// without claiming success.
QCoro::Task<void> TransactionDetailScreen::copyHash()
{
    QPointer<TransactionDetailScreen> self(this);
    try {
        auto copySensitiveTextTask = SecureClipboardService::copySensitiveText(m_tx.hash, std::chrono::seconds(45));
        co_await std::move(copySensitiveTextTask);
    } catch (...) {
        co_return;
    }
    if (self) WalletSnackBar::info(this, QStringLiteral("Transaction hash copied (auto-clears in 45s)"));
}

QCoro::Task<void> TransactionDetailScreen::shareLink()
{
    QPointer<TransactionDetailScreen> self(this);
    // Prefers the explorer link and falls back to the bare hash. The local copy keeps the text
    // alive even if the screen is destroyed while the share is under way.
    const QString text = m_explorerUrl.isEmpty() ? m_tx.hash : m_explorerUrl;
    ShareService& share = ShareService::instance();
    bool done = false;
    try {
        auto shareTextTask = share.shareText(text, QStringLiteral("Transaction"));
        done = co_await std::move(shareTextTask);
    } catch (...) {
        done = false;
    }
    // A message is needed only where the service copies the text in place of opening a share
    // dialog, as the user would otherwise see nothing happen. Testing self first matters because
    // the next line reads a member.
    if (self && done && share.copiesTextInstead()) {
        WalletSnackBar::info(this, m_explorerUrl.isEmpty()
                                       ? QStringLiteral("Transaction hash copied to the clipboard.")
                                       : QStringLiteral("Transaction link copied to the clipboard."));
    }
}

// Runs the whole replacement, a cancel or a speed-up. While the screen lives, the handled exits
// after the lock is taken go through finish, which releases it; if the screen is gone, the
// coroutine just returns.
QCoro::Task<void> TransactionDetailScreen::runReplacement(bool cancel)
{
    // One flow at a time: a second tap while one runs would open a second dialog and could
    // submit two replacements of the same nonce.
    if (m_replacementRunning || m_replacementSubmitted || !m_wallet) co_return;
    QPointer<TransactionDetailScreen> self(this);
    // A local pointer in the coroutine's own frame, so the wallet can be tested independently of
    // the screen: either of them may disappear during a wait.
    QPointer<WalletProvider> wallet = m_wallet;
    // Set before the first wait, so a second press that arrives while the preview is loading is
    // already turned away.
    m_replacementRunning = true;
    setPendingControlsEnabled(false);
    // Ends the flow in one place: after a submission the controls disappear for good, otherwise
    // they become usable again for another try. The signal comes last, so its receivers see the
    // final state.
    auto finish = [self] {
        if (!self) return;
        self->m_replacementRunning = false;
        if (self->m_replacementSubmitted) {
            if (self->m_pendingCard) self->m_pendingCard->hide();
        } else {
            self->setPendingControlsEnabled(true);
        }
        Q_EMIT self->replacementFinished();
    };

    std::optional<WalletProvider::PendingReplacementPreview> preview;
    try {
        auto previewPendingTransactionReplacementTask = wallet->previewPendingTransactionReplacement(cancel, m_tx);
        preview = co_await std::move(previewPendingTransactionReplacementTask);
    } catch (...) {
        // The preview only adds a fee line to the dialog, so its failure is no reason to stop.
        preview.reset();
    }
    if (!self) co_return;
    OverlayHost* host = OverlayHost::of(this);
    // With no overlay host the user cannot be asked, and without consent nothing is submitted.
    if (!host || !wallet) {
        finish();
        co_return;
    }

    const QString body = replacementConfirmationBody(cancel, preview);
    auto showDialogForResultTask = host->showDialogForResult(buildReplacementConfirmation(cancel, body));
    const QVariant answer = co_await std::move(showDialogForResultTask);
    if (!self) co_return;
    // A dialog dismissed without an answer yields an invalid QVariant, whose toBool() is false, so
    // it counts as "Go back".
    if (answer.toBool() != true || !wallet) {
        finish();
        co_return;
    }

    // Authentication follows the confirmation, so users who back out are not asked for it, and
    // precedes the calls that submit the replacement.
    auto authenticateTask = wallet->authenticate();
    const bool authenticated = co_await std::move(authenticateTask);
    if (!self) co_return;
    if (!authenticated) {
        WalletSnackBar::error(this, QStringLiteral("Authentication failed. Try again."));
        finish();
        co_return;
    }
    // The wallet may have gone away while the user was authenticating, even though the screen is
    // still there.
    if (!wallet) {
        finish();
        co_return;
    }

    QString newHash;
    QString failure;
    try {
        if (cancel) {
            auto cancelPendingTransactionTask = wallet->cancelPendingTransaction(m_tx);
            newHash = co_await std::move(cancelPendingTransactionTask);
        } else {
            auto speedUpPendingTransactionTask = wallet->speedUpPendingTransaction(m_tx);
            newHash = co_await std::move(speedUpPendingTransactionTask);
        }
    } catch (...) {
        // The exception is turned into text here because it is current only inside the handler. An
        // empty failure string is what marks success further down.
        failure = UserFacingError::from(std::current_exception(), UserFacingContext::generic);
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        WalletSnackBar::error(this, failure);
        finish();
        co_return;
    }
    // Set before the history reload, so the controls stay closed whatever happens to it. Nothing
    // here resets the flag, which means this screen submits at most one replacement.
    m_replacementSubmitted = true;
    // The replacement is broadcast: a history load that fails afterwards does not make it a
    // failure.
    if (wallet) {
        try {
            auto loadTransactionHistoryTask = wallet->loadTransactionHistory();
            co_await std::move(loadTransactionHistoryTask);
        } catch (...) {
        }
    }
    if (!self) co_return;
    const QString shortHash = StringExtension::truncateMiddle(newHash, 10, 6);
    // Both messages are worded with care because the original and the replacement share a nonce:
    // only one of them can be included in the chain, and it may still be the original.
    WalletSnackBar::success(this, cancel ? QStringLiteral("Cancellation submitted (") + shortHash +
                                               QStringLiteral("). Your original transaction may still confirm first.")
                                         : QStringLiteral("Replacement submitted (") + shortHash +
                                               QStringLiteral("). This will replace your pending transaction if it "
                                                              "processes first."));
    finish();
}

} // namespace corvane
