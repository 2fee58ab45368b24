/*
 * Drives a token-swap page: picking two tokens and an amount, fetching a quote, keeping it fresh
 * on a timer and opening the sheet that confirms it. Changes in the wallet, the providers or the
 * amount field queue one refresh, which resolves the tokens, derives the numbers and writes them
 * into widgets built once by the constructor. Quote requests are coroutines, so they recheck the
 * screen and the wallet's selection epoch after suspending. The amount text, slippage and chain
 * behind a quote are stored, and the review button stays off while they differ from the current
 * inputs.
 */
#include "features/swap/swap_screen.h"

#include "core/config/feature_flags_service.h"
#include "core/evm/evm_transfer_orchestrator.h"
#include "core/swap/aggregator_transaction_check.h"
#include "core/monetization/swap_fee_config.h"
#include "core/observability/app_zone.h"
#include "core/security/secure_screen_state_mixin.h"
#include "core/token_discovery_service.h"
#include "features/swap/slippage_settings.h"
#include "features/swap/swap_token_options.h"
#include "features/swap/token_selector_sheet.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/settings_provider.h"
#include "state/swap_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/runtime_mode_banner.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QValidator>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// The alpha byte comes first in these values and is FF throughout, so the colours are opaque; the
// translucent fills and borders are made at paint time with WalletUiColors::at.
constexpr QRgb kGreen = 0xFF00D98B;
constexpr QRgb kAmber = 0xFFF5A623;
constexpr QRgb kOrange = 0xFFFF8C00;
constexpr QRgb kRed = 0xFFFF4D6A;
constexpr QRgb kDarkBackground = 0xFF070B14;
constexpr QRgb kShimmerBase = 0xFF111B2E;
constexpr QRgb kBannerBody = 0xFF8B9BB4;
constexpr const char* kNativeEvmSentinel = "0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE";

// Taken from the token discovery defaults, so the warnings and error texts below follow the
// configured name instead of spelling it out.
QString launchpadName() { return TokenDiscoveryService::defaultSettings().launchpadDisplayName; }

// Read from the theme on each call. A label built with it keeps that colour until setLabel passes
// a new one.
QColor muted() { return Theme::current().onSurfaceVariant; }

StyledLabel* label(const QString& text, const TextStyle& style, QWidget* parent, bool wrap = false)
{
    auto* l = new StyledLabel(text, style, parent);
    // Token symbols, provider names and provider errors end up in these labels. Plain text stops
    // Qt from detecting markup in them, so a symbol such as "<b>X" is shown letter by letter.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    return l;
}

void setLabel(StyledLabel* l, const QString& text)
{
    // refreshMain writes its labels on every pass, and most passes change few of them. Skipping
    // equal text avoids needless relayout and repainting.
    if (l->text() != text) l->setText(text);
}

void setLabel(StyledLabel* l, const QString& text, const QColor& color)
{
    setLabel(l, text);
    TextStyle style = l->textStyle();
    // The colour is compared separately from the text, because a countdown or an error can keep
    // its wording and change severity, or the reverse.
    if (style.color != color) l->setTextStyle(style.withColor(color));
}

/// The typed amount as a number; 0 when it does not read as one.
double readAmount(const QString& text)
{
    // Empty text and a lone "." fail to parse and give 0, which callers treat as "no amount
    // entered". The finite check also keeps "inf" and "nan" out of the arithmetic that follows.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

/// Digits and at most one point, at most 78 digits: the amount field's filter.
class AmountValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Static, so the pattern is compiled once. It accepts "", "5", ".5" and "5." so that
        // typing can pass through those states, and it rejects "1.2.3", a sign and an exponent.
        static const QRegularExpression pattern(QStringLiteral("^\\d*\\.?\\d*$"));
        if (!pattern.match(input).hasMatch()) return Invalid;
        int digits = 0;
        // The point is not counted, so the limit concerns digits alone. The field's maximum length
        // is one more than this limit to leave room for that point.
        for (const QChar c : input)
            if (c.isDigit()) ++digits;
        return digits <= SwapScreen::kMaxAmountDigits ? Acceptable : Invalid;
    }
};

// Parameters are taken by value because a coroutine keeps its own copies in its frame; references
// could dangle once it suspends. wireLiveExecution hands this to the swap provider as its way to
// send a contract call.
QCoro::Task<QString> broadcastSwap(QPointer<WalletProvider> wallet, QString to, QString dataHex, BigInt valueWei,
                                   std::optional<qint64> suggestedGasLimit)
{
    // The wallet can be destroyed between wiring and sending. Throwing makes the send fail visibly
    // instead of returning an empty hash that could pass for a result.
    if (!wallet) throw AppError(QStringLiteral("Wallet is locked"));
    EvmContractSendRequest request;
    request.to = std::move(to);
    request.dataHex = std::move(dataHex);
    request.valueWei = std::move(valueWei);
    request.suggestedGasLimit = suggestedGasLimit;
    request.transferType = QStringLiteral("swap");
    auto sending = wallet->sendContractTransaction(std::move(request));
    const QString hash = co_await std::move(sending);
    co_return hash;
}

QCoro::Task<QString> probeSwapStatus(QPointer<WalletProvider> wallet, QString hash)
{
    // Without a wallet the outcome of the transaction is unknown, so it is reported as still
    // pending rather than as failed or confirmed.
    if (!wallet) co_return QStringLiteral("pending");
    auto probing = wallet->probeTransactionLifecycleStatus(std::move(hash));
    const QString status = co_await std::move(probing);
    co_return status;
}

QCoro::Task<std::optional<QString>> swapReplacementFor(QPointer<WalletProvider> wallet, QString hash)
{
    // No wallet means no lookup is possible, which reads the same to the caller as "no replacement
    // found".
    if (!wallet) co_return std::nullopt;
    auto looking = wallet->replacementHashFor(std::move(hash));
    const std::optional<QString> replacement = co_await std::move(looking);
    co_return replacement;
}

// The sending path for serialized Solana transactions. The bounds describe the swap the user
// reviewed and travel with the transaction into the wallet call.
QCoro::Task<QString> sendSerialized(QPointer<WalletProvider> wallet, QString serialized, std::optional<SolanaSwapBounds> bounds)
{
    if (!wallet) throw AppError(QStringLiteral("Wallet is locked"));
    // A route with no reviewed swap behind it is never signed.
    if (!bounds) throw AppError(QString::fromLatin1(kSwapTransactionMismatchText));
    auto sending = wallet->sendSerializedSolanaTransactionBase64(std::move(serialized), std::move(*bounds));
    const QString signature = co_await std::move(sending);
    co_return signature;
}

} // namespace

// Used for the visible chip text, its accessible name and its object name, so changing a word here
// changes all three. A value outside the three cases reads "Standard".
QString swapExecutionSpeedLabel(SwapExecutionSpeed speed)
{
    switch (speed) {
    case SwapExecutionSpeed::eco:
        return QStringLiteral("Eco");
    case SwapExecutionSpeed::fast:
        return QStringLiteral("Fast");
    case SwapExecutionSpeed::standard:
        break;
    }
    return QStringLiteral("Standard");
}

// Maps the user's choice to the wallet's gas tiers: eco to slow, standard to market, fast to fast.
// A value outside the enum falls back to market, in line with the label "Standard".
GasSpeed gasSpeedFor(SwapExecutionSpeed speed)
{
    switch (speed) {
    case SwapExecutionSpeed::eco:
        return GasSpeed::slow;
    case SwapExecutionSpeed::fast:
        return GasSpeed::fast;
    case SwapExecutionSpeed::standard:
        break;
    }
    return GasSpeed::market;
}

namespace {

QString speedLabel(SwapExecutionSpeed speed) { return swapExecutionSpeedLabel(speed); }

// Scales the fee estimate that derive produces and picks no gas price. A 2.00 USD estimate becomes
// 1.70 for eco, stays 2.00 for standard and becomes 2.40 for fast.
double speedFeeMultiplier(SwapExecutionSpeed speed)
{
    switch (speed) {
    case SwapExecutionSpeed::eco:
        return 0.85;
    case SwapExecutionSpeed::fast:
        return 1.2;
    case SwapExecutionSpeed::standard:
        break;
    }
    return 1.0;
}

// Fixed texts per choice; neither the chain nor current network load is consulted.
QString speedTimeHint(SwapExecutionSpeed speed)
{
    switch (speed) {
    case SwapExecutionSpeed::eco:
        return QStringLiteral("Estimated 30-90 sec");
    case SwapExecutionSpeed::fast:
        return QStringLiteral("Estimated < 20 sec");
    case SwapExecutionSpeed::standard:
        break;
    }
    return QStringLiteral("Estimated 15-45 sec");
}

// Gives small rates more fraction digits so they do not collapse to zero: 1234.56 shows as "1235",
// 1.5 as "1.5000", 0.0123 as "0.012300" and 0.000012 as "0.00001200". Zero, negative and
// non-finite rates show "--".
QString formatRate(double x)
{
    if (!std::isfinite(x) || x <= 0) return QStringLiteral("--");
    if (x >= 1000) return fixed(x, 0);
    if (x >= 1) return fixed(x, 4);
    if (x >= 0.01) return fixed(x, 6);
    return fixed(x, 8);
}

// Balances below 1 get six digits and the others four: 1.5 gives "1.5000 ETH" and 0.5 gives
// "0.500000 ETH". This is display text, and the balance check in validationError uses exact units.
QString formatBalance(const QString& symbol, double x) { return fixed(x, x >= 1 ? 4 : 6) + u' ' + symbol; }

/// A fuel pump, for the native-fee notice.
UiIcon fuelIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawRoundedRect(QRectF(4, 4, 10, 16), 1.5, 1.5);
        p.drawLine(QPointF(6.5, 8.5), QPointF(11.5, 8.5));
        p.drawPolyline(QPolygonF({QPointF(14, 10), QPointF(17, 10), QPointF(18, 17), QPointF(20, 16), QPointF(20, 7), QPointF(17, 4)}));
    });
}

/// The eye of "Get Quote".
UiIcon eyeIcon()
{
    return line_icons::drawn([](QPainter& p) {
        QPainterPath eye;
        // A quadratic curve reaches half way to its control point, so controls at y = 2 and y = 22
        // give lids at y = 7 and y = 17. The pupil, from 9 to 15, fits between them.
        eye.moveTo(2, 12);
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
    });
}

} // namespace

// ---- small blocks of the screen --------------------------------------------------------------

namespace swap_screen_detail {

/// A tappable area around its children, with the ink of a press.
class TapArea : public Pressable {
public:
    // Carries no text or frame of its own: callers put a layout with labels on it and set the
    // action with setOnTap.
    explicit TapArea(QWidget* parent) : Pressable(parent) { setInkRadius(8); }

protected:
    void paintContent(QPainter& p) override
    {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        paintInk(p, shape);
    }
};

/// A rounded box tinted with its colour, holding an icon and a wrapped text in that colour.
class WarningBox : public QWidget {
public:
    WarningBox(UiIcon icon, QWidget* parent) : QWidget(parent), m_icon(std::move(icon))
    {
        auto* row = new QHBoxLayout(this);
        // The left margin reserves the icon's place: the icon is painted from x = 12 to x = 28,
        // and another 8 pixels separate it from the text. Change it together with the rectangle in
        // paintEvent.
        row->setContentsMargins(36, 10, 12, 10);
        row->setSpacing(8);
        m_column = new QVBoxLayout;
        m_column->setSpacing(6);
        m_text = label(QString(), Theme::current().bodySmall.withWeight(600), this, true);
        m_column->addWidget(m_text);
        row->addLayout(m_column, 1);
    }
    // Called on every refresh, so each part updates itself when it differs. The label receives its
    // colour even when the box colour is unchanged, because m_color starts as amber while the new
    // label does not.
    void set(const QString& text, QColor color)
    {
        setLabel(m_text, text, color);
        if (color != m_color) {
            m_color = color;
            update();
        }
    }
    void setIcon(UiIcon icon)
    {
        m_icon = std::move(icon);
        update();
    }
    QString text() const { return m_text->text(); }
    QColor color() const { return m_color; }
    // Lets callers append a check box, button or link under the text, inside the tinted box.
    QVBoxLayout* column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Insetting by half a pixel centres the one-pixel border on whole pixels, which keeps it
        // sharp and inside the widget. The other painted shapes here do the same.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(WalletUiColors::at(m_color, 0.35), 1));
        p.setBrush(WalletUiColors::at(m_color, 0.12));
        p.drawRoundedRect(box, 8, 8);
        m_icon.paint(p, QRectF(12, 11, 16, 16), m_color);
    }

private:
    UiIcon m_icon;
    QColor m_color = QColor::fromRgba(kAmber);
    QVBoxLayout* m_column;
    StyledLabel* m_text;
};

/// A label on the left (two fifths) and a bold value on the right.
class InfoRow : public QWidget {
public:
    InfoRow(const QString& name, QWidget* parent) : QWidget(parent)
    {
        const AppTheme& t = Theme::current();
        // The object name is built from the visible label, for example "swapInfo:Network fee", so
        // renaming a row also renames the object.
        setObjectName(QStringLiteral("swapInfo:") + name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 3, 0, 3);
        row->setSpacing(12);
        m_name = label(name, t.bodyMedium.withColor(muted()), this);
        row->addWidget(m_name, 2);
        m_value = label(QString(), t.bodyMedium.withWeight(700).withColor(t.onSurface), this, true);
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(m_value, 3);
    }
    void setValue(const QString& value, std::optional<QColor> color = std::nullopt)
    {
        // A call without a colour returns the value to the normal text colour. Without that, a
        // price impact painted red would leave the next "--" red as well.
        setLabel(m_value, value, color.value_or(Theme::current().onSurface));
    }
    QString value() const { return m_value->text(); }
    QColor valueColor() const { return m_value->textStyle().color; }

private:
    StyledLabel* m_name;
    StyledLabel* m_value;
};

/// The token chip of an amount field: the symbol and a down arrow in a pill.
class TokenPill : public Pressable {
public:
    // Fixed in both directions, so the pill follows sizeHint and widens with its symbol instead of
    // taking space from the amount field.
    TokenPill(std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setOnTap(std::move(onTap));
        setInkRadius(18);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setSymbol(const QString& symbol)
    {
        // refreshMain sets the symbol on every pass, so an unchanged one must not trigger a new
        // layout.
        if (symbol == text()) return;
        setText(symbol);
        setAccessibleName(symbol);
        // The size policy is fixed, so the layout has to be told that sizeHint changed or a longer
        // symbol would be squeezed into the old width.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().titleMedium.withWeight(700)));
        // The 50 pixels cover 14 before the text, 26 for the arrow and its right margin, and 10 of
        // slack. paintContent gives the text width() - 40, so at the hinted size the symbol is not
        // cut.
        return {fm.horizontalAdvance(text()) + 50, 40};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
        p.fillPath(shape, WalletUiColors::at(t.primary, 0.18));
        paintInk(p, shape);
        p.setPen(QPen(WalletUiColors::at(t.primary, 0.5), 1));
        p.drawPath(shape);
        p.setFont(t.font(t.titleMedium.withWeight(700)));
        p.setPen(t.onSurface);
        const QRectF textBox(14, 0, width() - 40, height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, int(textBox.width())));
        UiIcon(Glyph::arrowDown).paint(p, QRectF(width() - 26, (height() - 14) / 2.0, 14, 14), t.onSurface);
    }
};

/// One execution-speed choice.
class SpeedChip : public Pressable {
public:
    // The chip remembers its speed, so refreshMain can decide which one is checked by comparing
    // with m_speed instead of relying on list positions.
    SpeedChip(SwapExecutionSpeed speed, std::function<void()> onTap, QWidget* parent) : Pressable(parent), m_speed(speed)
    {
        setText(speedLabel(speed));
        setObjectName(QStringLiteral("swapSpeed:") + speedLabel(speed));
        setAccessibleName(speedLabel(speed));
        setCheckable(true);
        setOnTap(std::move(onTap));
        setInkRadius(10);
        setHaptic(HapticKind::selectionClick);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    SwapExecutionSpeed speed() const { return m_speed; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge));
        return {fm.horizontalAdvance(text()) + 28, fm.height() + 14};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // A click must not toggle the chip by itself: the tap goes to setSpeed, and refreshMain then
    // checks the chip that matches m_speed. The default toggle would let the selected chip be
    // switched off, leaving none selected.
    void nextCheckState() override {}
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(shape, isChecked() ? WalletUiColors::at(t.primary, 0.24) : QColor(Qt::transparent));
        paintInk(p, shape);
        p.setPen(QPen(isChecked() ? t.primary : WalletUiColors::at(t.outline, 0.7), 1));
        p.drawPath(shape);
        p.setFont(t.font(t.labelLarge));
        p.setPen(isChecked() ? t.onSurface : t.onSurfaceVariant);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    SwapExecutionSpeed m_speed;
};

/// "I understand the risk" with its subtitle, as a check box.
class RiskCheck : public Pressable {
public:
    // Unlike the speed chips, this box keeps the normal toggle and reports its new state. The
    // screen stores it in m_riskAcknowledged and writes it back on each refresh, so clearing that
    // field also unticks the box.
    RiskCheck(std::function<void(bool)> onChange, QWidget* parent) : Pressable(parent)
    {
        const AppTheme& t = Theme::current();
        setObjectName(QStringLiteral("swapRiskCheck"));
        setCheckable(true);
        setAccessibleName(QStringLiteral("I understand the risk"));
        setOnTap([this, onChange] { onChange(isChecked()); });
        auto* column = new QVBoxLayout(this);
        // The 34 pixel left margin clears the painted square, which spans x = 6 to x = 24.
        column->setContentsMargins(34, 4, 4, 4);
        column->setSpacing(2);
        column->addWidget(label(QStringLiteral("I understand the risk"), t.bodyMedium.withWeight(700).withColor(t.onSurface), this));
        column->addWidget(label(QStringLiteral("Enable the review button only if you accept the liquidity risk."),
                                t.bodySmall.withColor(muted()), this, true));
    }

protected:
    void paintContent(QPainter& p) override
    {
        const QColor red = QColor::fromRgba(kRed);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(6, 8, 18, 18);
        p.setPen(QPen(red, 2));
        p.setBrush(isChecked() ? red : QColor(Qt::transparent));
        p.drawRoundedRect(box, 4, 4);
        if (isChecked()) {
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(10, 17), QPointF(13.5, 20.5), QPointF(20, 13)}));
        }
    }
};

/// The price-impact chip: its severity's colour, icon and wording.
class ImpactChip : public QWidget {
public:
    explicit ImpactChip(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("swapImpactChip"));
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    void setImpact(double x)
    {
        // The sign is dropped, so -2.5 and 2.5 both count as a medium impact of "2.50%". The bands
        // compare the unrounded number, not the text.
        const double a = std::abs(x);
        const QString pct = fixed(a, 2);
        QString text;
        QRgb color;
        Glyph glyph;
        // Bands are below 1 low, below 3 medium, below 10 high, and from 10 up very high; exactly
        // 3 is high. NaN fails every comparison, so it is tested by name and lands in the worst
        // band instead of looking harmless.
        if (!std::isnan(a) && a < 1) {
            text = QStringLiteral("Low impact (") + pct + QStringLiteral("%)");
            color = kGreen;
            glyph = Glyph::checkCircle;
        } else if (!std::isnan(a) && a < 3) {
            text = QStringLiteral("Medium impact (") + pct + QStringLiteral("%)");
            color = kAmber;
            glyph = Glyph::warningAmber;
        } else if (std::isnan(a) || a >= 10) {
            text = QStringLiteral("Very high impact (") + pct + QStringLiteral("%)");
            color = kRed;
            glyph = Glyph::errorOutline;
        } else {
            text = QStringLiteral("High impact — you may receive less (") + pct + QStringLiteral("%)");
            color = kOrange;
            glyph = Glyph::warningAmber;
        }
        m_text = text;
        m_color = QColor::fromRgba(color);
        m_glyph = glyph;
        setAccessibleName(text);
        // The wording differs in length between bands, so the layout has to ask for sizeHint
        // again.
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelMedium.withWeight(600)));
        // Of the 40 extra pixels, paintEvent uses 28 before the text for the icon and 6 after it;
        // the rest is slack against eliding.
        return {fm.horizontalAdvance(m_text) + 40, fm.height() + 12};
    }
    // Narrower than the hint on purpose of the layout: on a small window the chip may shrink to 80
    // pixels, and paintEvent then elides the wording.
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = Theme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(WalletUiColors::at(m_color, 0.5), 1));
        p.setBrush(WalletUiColors::at(m_color, 0.14));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        UiIcon(m_glyph).paint(p, QRectF(9, (height() - 14) / 2.0, 14, 14), m_color);
        p.setFont(t.font(t.labelMedium.withWeight(600)));
        p.setPen(m_color);
        const QRectF textBox(28, 0, width() - 34, height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(m_text, Qt::ElideRight, int(textBox.width())));
    }

private:
    QString m_text;
    QColor m_color;
    Glyph m_glyph = Glyph::checkCircle;
};

/// The estimated-rate notice with its link to the settings.
class IndicativeBanner : public WarningBox {
public:
    // The text is set once here and stays; refreshMain shows or hides the whole banner through
    // shouldShowIndicativeBanner.
    IndicativeBanner(std::function<void()> onSettings, QWidget* parent) : WarningBox(Glyph::info, parent)
    {
        setObjectName(QStringLiteral("swapIndicativeBanner"));
        set(QStringLiteral("This is an estimated rate."), QColor::fromRgba(kAmber));
        column()->addWidget(label(QStringLiteral("Add a DEX API key in Settings for executable on-chain swaps."),
                                  Theme::current().bodySmall.withColor(QColor::fromRgba(kBannerBody)), this, true));
        auto* link = new TapArea(this);
        link->setObjectName(QStringLiteral("swapIndicativeSettings"));
        link->setOnTap(std::move(onSettings));
        auto* linkRow = new QHBoxLayout(link);
        linkRow->setContentsMargins(0, 0, 0, 0);
        auto* text = label(QStringLiteral("Settings →"), Theme::current().bodySmall.withWeight(700).withColor(QColor::fromRgba(kAmber)), link);
        QFont underlined = text->font();
        underlined.setUnderline(true);
        text->setFont(underlined);
        linkRow->addWidget(text);
        // Fixed size keeps the tappable area to the link itself rather than the full width of the
        // banner.
        link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        column()->addWidget(link, 0, Qt::AlignLeft);
    }
};

/// The round direction button; its arrows turn by half a turn per tap.
class DirectionButton : public Pressable {
public:
    explicit DirectionButton(std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setObjectName(QStringLiteral("swapDirection"));
        setToolTip(QStringLiteral("Swap direction"));
        setAccessibleName(QStringLiteral("Swap direction"));
        setFixedSize(44, 44);
        setInkRadius(22);
        setOnTap(std::move(onTap));
        m_turn.setDuration(280);
        m_turn.setEasingCurve(QEasingCurve::OutCubic);
        // The animation writes m_angle, and painting reads it, so the drawn angle is also the
        // starting point when a new turn interrupts the old one.
        QObject::connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_angle = v.toReal();
            update();
        });
    }
    void turnTo(qreal turns)
    {
        // Starting from the current angle avoids a jump when the button is tapped again within the
        // 280 ms. The target is absolute: 0.5 turns means 180 degrees and 1.0 means 360, so a
        // growing count keeps the rotation going the same way.
        m_turn.stop();
        m_turn.setStartValue(m_angle);
        m_turn.setEndValue(turns * 360.0);
        m_turn.start();
    }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.fillPath(shape, FilledButton::tonalFill());
        paintInk(p, shape);
        p.save();
        // The origin moves to the centre first, so the rotation turns the icon in place. The added
        // 90 degrees is the resting orientation, which stands the swap glyph on its side between
        // the upper and lower amounts.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(m_angle + 90);
        UiIcon(Glyph::swap).paint(p, QRectF(-11, -11, 22, 22), FilledButton::tonalText());
        p.restore();
    }

private:
    QVariantAnimation m_turn;
    qreal m_angle = 0;
};

/// A small text action that hugs its label.
class TextAction : public Pressable {
public:
    TextAction(const QString& text, QColor color, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(text);
        setAccessibleName(text);
        m_color = color;
        setOnTap(std::move(onTap));
        setInkRadius(8);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge.withWeight(700)));
        return {fm.horizontalAdvance(text()) + 16, fm.height() + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& p) override
    {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        paintInk(p, shape);
        p.setFont(Theme::current().font(Theme::current().labelLarge.withWeight(700)));
        // A disabled action keeps its colour at 40 percent opacity, so it stays legible while
        // looking inactive.
        p.setPen(isEnabled() ? m_color : WalletUiColors::at(m_color, 0.4));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
};

} // namespace swap_screen_detail

using namespace swap_screen_detail;

// ---- derived values --------------------------------------------------------------------------

struct SwapScreen::Derived {
    // Converted to floating point for the balance label. The check against the entered amount is
    // made on exact units in validationError.
    double balance = 0;
    double amount = 0;
    double nativeBalance = 0;
    // Empty means that dollars could not be computed because no usable exchange rate exists; 0
    // means there is no amount or no price. The wallet fee row shows those two cases differently.
    std::optional<double> tradeValueUsd;
    // Follows tradeValueUsd: empty when that is empty, 0 when no fee applies, otherwise the fee in
    // dollars.
    std::optional<double> walletFeeUsd;
    // Already includes the multiplier of the chosen speed, so it must not be scaled again.
    std::optional<double> networkFeeUsd;
    double impact = 0;
    bool hasQuote = false;
    // Set for executable quotes with an impact strictly above 5 percent; an indicative quote does
    // not raise it.
    bool highImpact = false;
    // A subset of highImpact, above 15 percent. It makes the risk check box appear and blocks the
    // review button until that box is ticked.
    bool extremeImpact = false;
    // True when the quote carries a contract address and call data and the provider, the policy
    // and the wallet allow sending it. It is used to require some native balance before the review
    // opens.
    bool liveExecutable = false;
    bool supported = true;
    // Covers the provider's own loading and the earlier stage in which this screen resolves the
    // wallet address.
    bool busy = false;
    // The message for the first problem found in the inputs, or empty when there is none.
    std::optional<QString> validation;
};

namespace {

/// Whether the wallet itself can broadcast this quote on the selected chain.
/// Wallet prices are in the user's currency; dollars need the USD rate.
std::optional<double> fiatToUsd(double fiat, const WalletProvider& wallet)
{
    // The rate is fiat units per dollar, so the value is divided by it: 92 at a rate of 0.92 is
    // 100 USD. A missing, zero or non-finite rate gives no value instead of an invented one.
    const std::optional<double> rate = wallet.usdToFiatRate();
    if (!rate || !std::isfinite(*rate) || *rate <= 0) return std::nullopt;
    const double usd = fiat / *rate;
    return std::isfinite(usd) ? std::optional<double>(usd) : std::nullopt;
}

/// The atomic units in `text` when it is a plain decimal number with no more decimals than
/// the token has.
std::optional<BigInt> exactUnits(const QString& text, int decimals)
{
    // Counts the characters after the point before parsing. With 3 decimals, "1.2345" has 6 - 1 -
    // 1 = 4 of them and is refused. Trailing zeros count too, so "1.50" is refused for a token
    // with one decimal.
    const QString trimmed = text.trimmed();
    const qsizetype point = trimmed.indexOf(u'.');
    if (point >= 0 && trimmed.size() - point - 1 > std::max(decimals, 0)) return std::nullopt;
    return tryParseDecimalToAtomicUnits(trimmed, decimals);
}

/// `value` cut (never rounded) to six fraction digits, as text with exactly that many.
QString sixDecimalsDown(const BigInt& value, int decimals)
{
    // A token with fewer than six decimals shows just the ones it has; a negative count is treated
    // as zero.
    const int shown = std::min(6, std::max(decimals, 0));
    BigInt cut = value;
    // Removes the units below the last shown digit. With 9 decimals the step is 10^3, so
    // 1234567890 becomes 1234567000 and reads "1.234567". Rounding could instead produce more than
    // the balance.
    if (decimals > shown) {
        BigInt step = 1;
        for (int i = 0; i < decimals - shown; ++i) step *= 10;
        cut = value - value % step;
    }
    AtomicFormatOptions options;
    // The result goes into the amount field, whose validator accepts digits and a point, so a
    // thousands separator would not be valid there.
    options.groupWhole = false;
    options.minFractionDigits = shown;
    return formatAtomicUnits(cut, decimals, shown, options);
}

} // namespace

// ---- construction ----------------------------------------------------------------------------

SwapScreen::SwapScreen(WalletProvider& wallet, SwapProvider& swap, AdminConfigProvider& admin, SettingsProvider* settings,
                       AppConfigProvider* appConfig, std::optional<TokenModel> initialToken, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_swap(&swap), m_admin(&admin), m_settings(settings), m_appConfig(appConfig),
      m_initialToken(std::move(initialToken)), m_secure(std::make_unique<SecureScreenStateMixin>())
{
    setObjectName(QStringLiteral("swapScreen"));
    m_pages = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    // The three pages are built up front and kept in the stack; refresh merely selects one. They
    // must exist before the first refresh call below, which writes into their widgets.
    buildDisabledPage();
    buildSkeletonPage();
    buildMainPage();

    // Every source of change goes through scheduleRefresh, so several signals in one pass of the
    // event loop cost one refresh.
    connect(&wallet, &WalletProvider::changed, this, &SwapScreen::scheduleRefresh);
    connect(&swap, &SwapProvider::changed, this, &SwapScreen::scheduleRefresh);
    connect(&admin, &AdminConfigProvider::changed, this, &SwapScreen::scheduleRefresh);
    // Settings and app config may be null; showFiat and wireLiveExecution then fall back to "on".
    if (settings) connect(settings, &SettingsProvider::changed, this, &SwapScreen::scheduleRefresh);
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &SwapScreen::onLifecycle);
    connect(&m_ticker, &ClockTimer::timeout, this, [this] {
        // The ticker repeats until the foreground is left or the screen goes.
        m_ticker.start(kTickerInterval);
        // A QCoro task starts running when it is called and continues after its handle is dropped,
        // so the tick is neither awaited here nor cancelled. The same pattern is used for the
        // screens and pickers opened below.
        auto tick = handleQuoteRefreshTick();
        Q_UNUSED(tick);
    });

    refresh();
    // After the first frame: the state's start-up and the initial token.
    QTimer::singleShot(0, this, [this] {
        auto starting = startUp();
        Q_UNUSED(starting);
    });
}

SwapScreen::~SwapScreen() { m_ticker.stop(); }

void SwapScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up with state that may have changed while the screen was hidden.
    scheduleRefresh();
}

void SwapScreen::buildDisabledPage()
{
    const AppTheme& t = Theme::current();
    m_disabledPage = new QWidget;
    m_disabledPage->setObjectName(QStringLiteral("swapDisabled"));
    m_disabledPage->setAutoFillBackground(true);
    QPalette pal = m_disabledPage->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kDarkBackground));
    m_disabledPage->setPalette(pal);
    auto* column = new QVBoxLayout(m_disabledPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PageAppBar(QStringLiteral("Swap"), m_disabledPage));
    column->addStretch(1);
    auto* icon = new QWidget(m_disabledPage);
    icon->setFixedSize(56, 56);
    // A small paint filter saves declaring another widget class for one icon. The colour is read
    // while painting, so it follows a theme change.
    struct Glyphs : QObject {
        using QObject::QObject;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() != QEvent::Paint) return false;
            auto* w = static_cast<QWidget*>(o);
            QPainter p(w);
            p.setRenderHint(QPainter::Antialiasing);
            UiIcon(Glyph::swap).paint(p, QRectF(w->rect()), muted());
            // Returning true ends the handling of the paint event, so the plain widget does not
            // draw over or after the icon.
            return true;
        }
    };
    // The filter is a child of the icon it paints, so both are destroyed together.
    icon->installEventFilter(new Glyphs(icon));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* heading = label(QStringLiteral("Temporarily unavailable"), t.titleLarge.withWeight(700).withColor(t.onSurface), m_disabledPage);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* text = label(QStringLiteral("Swap is temporarily unavailable. This feature has been disabled by the operator."),
                       t.bodyMedium.withColor(muted()), m_disabledPage, true);
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(32, 0, 32, 0);
    column->addWidget(text);
    column->addStretch(2);
    m_pages->addWidget(m_disabledPage);
}

void SwapScreen::buildSkeletonPage()
{
    m_skeletonPage = new QWidget;
    m_skeletonPage->setObjectName(QStringLiteral("swapSkeleton"));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(14);
    // A width of 0 leaves the bar free to stretch to the column; a positive width fixes it. The
    // radii and heights mimic the title, cards and button of the main page, so little moves when
    // the real content appears.
    auto bar = [inner](qreal height, qreal width, qreal radius) {
        auto* s = new ShimmerSkeleton(height, CornerRadii::all(radius), inner);
        if (width > 0) s->setFixedWidth(int(width));
        return s;
    };
    column->addWidget(bar(28, 180, 8));
    column->addWidget(bar(14, 280, 6));
    column->addWidget(bar(110, 0, 16));
    column->addWidget(bar(44, 44, 22), 0, Qt::AlignHCenter);
    column->addWidget(bar(110, 0, 16));
    column->addWidget(bar(58, 0, 16));
    column->addStretch(1);
    auto* page = new QVBoxLayout(m_skeletonPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
    m_pages->addWidget(m_skeletonPage);
}

void SwapScreen::buildMainPage()
{
    const AppTheme& t = Theme::current();
    m_mainPage = new QWidget;
    m_mainPage->setObjectName(QStringLiteral("swapMain"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Swap"), inner));
    auto* scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    auto* title = label(QStringLiteral("Swap assets"), t.headlineMedium.withWeight(700).withColor(t.onSurface), content);
    title->setObjectName(QStringLiteral("swapTitle"));
    column->addWidget(title);
    column->addWidget(label(QStringLiteral("Clean multi-provider execution with clear fee breakdown."),
                            t.bodyMedium.withColor(muted()), content, true));

    // An empty layout holds the banner's place. refreshMain creates, replaces or deletes the
    // banner in it without disturbing the order of the column.
    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bannerSlot);
    m_memeSlot = new QVBoxLayout;
    m_memeSlot->setContentsMargins(0, 0, 0, 0);
    m_memeSlot->setSpacing(8);
    column->addLayout(m_memeSlot);

    // Shown by refreshMain when the current chain has no quote support, as the way out of that
    // state.
    m_manageNetworks = new FilledButton(QStringLiteral("Manage networks"), [this] {
        auto opening = openScreen(ScreenRegistry::instance().networksSettingsScreen, QPointer<Navigator>(Navigator::of(this)),
                                  QPointer<QWidget>(this));
        Q_UNUSED(opening);
    }, FilledButton::Variant::outlined, content);
    m_manageNetworks->setObjectName(QStringLiteral("swapManageNetworks"));
    column->addWidget(m_manageNetworks);

    column->addWidget(buildAmountCard());
    column->addWidget(buildQuoteCard());

    m_errorRow = new QWidget(content);
    {
        auto* row = new QHBoxLayout(m_errorRow);
        row->setContentsMargins(4, 0, 0, 0);
        m_errorText = label(QString(), t.bodyMedium.withColor(t.error), m_errorRow, true);
        m_errorText->setObjectName(QStringLiteral("swapError"));
        row->addWidget(m_errorText, 1);
        m_retry = new FilledButton(QStringLiteral("Retry"), [this] { startUserQuote(); }, FilledButton::Variant::outlined, m_errorRow);
        m_retry->setObjectName(QStringLiteral("swapRetry"));
        row->addWidget(m_retry, 0, Qt::AlignVCenter);
    }
    column->addWidget(m_errorRow);

    m_impactBox = new WarningBox(Glyph::warningAmber, content);
    m_impactBox->setObjectName(QStringLiteral("swapImpactBox"));
    // The acknowledgement is stored on the screen, not read from the box, because a new quote has
    // to be able to clear it. The refresh that follows recomputes whether the review button is
    // enabled.
    m_riskCheck = new RiskCheck([this](bool checked) {
        m_riskAcknowledged = checked;
        refresh();
    }, m_impactBox);
    m_impactBox->column()->addWidget(m_riskCheck);
    column->addWidget(m_impactBox);

    m_validationBox = new WarningBox(Glyph::warningAmber, content);
    m_validationBox->setObjectName(QStringLiteral("swapValidation"));
    column->addWidget(m_validationBox);

    m_hint = label(QString(), t.bodyMedium.withColor(muted()), content, true);
    m_hint->setObjectName(QStringLiteral("swapHint"));
    column->addWidget(m_hint);

    auto* fuel = new WarningBox(fuelIcon(), content);
    fuel->setObjectName(QStringLiteral("swapFuelBox"));
    // Stored under a more general pointer type and cast back to WarningBox in refreshMain, so this
    // object has to remain a WarningBox.
    m_fuelBox = fuel;
    // Looked up before the button is added, while the box's own text is the one label created
    // inside it.
    m_fuelText = fuel->findChild<StyledLabel*>();
    m_fuelReceive = new FilledButton(QStringLiteral("Receive"), [this] {
        Haptics::instance().lightImpact();
        auto opening = openScreen(ScreenRegistry::instance().receiveScreen, QPointer<Navigator>(Navigator::of(this)),
                                  QPointer<QWidget>(this));
        Q_UNUSED(opening);
    }, FilledButton::Variant::tonal, fuel);
    m_fuelReceive->setObjectName(QStringLiteral("swapFuelReceive"));
    fuel->column()->addWidget(m_fuelReceive, 0, Qt::AlignLeft);
    column->addWidget(fuel);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    // Both action buttons start without a handler. refreshMain installs one when the inputs allow
    // the action and an empty function when they do not.
    m_getQuote = new WalletTonalButton(eyeIcon(), QStringLiteral("Get Quote"), {}, false, content);
    m_getQuote->setObjectName(QStringLiteral("swapGetQuote"));
    actions->addWidget(m_getQuote, 1);
    m_review = new WalletPrimaryButton(Glyph::swap, QStringLiteral("Review Swap"), {}, false, content);
    m_review->setObjectName(QStringLiteral("swapReview"));
    actions->addWidget(m_review, 1);
    column->addLayout(actions);
    column->addStretch(1);

    scroll->setContent(content);
    page->addWidget(scroll, 1);
    auto* outer = new QVBoxLayout(m_mainPage);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
    m_pages->addWidget(m_mainPage);
}

QWidget* SwapScreen::buildAmountCard()
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // You Pay.
    auto* payTop = new QHBoxLayout;
    payTop->addWidget(label(QStringLiteral("You Pay"), t.labelLarge.withWeight(600).withColor(muted()), body));
    payTop->addStretch(1);
    m_payBalance = label(QString(), t.bodySmall.withColor(muted()), body);
    m_payBalance->setObjectName(QStringLiteral("swapPayBalance"));
    payTop->addWidget(m_payBalance);
    m_max = new FilledButton(QStringLiteral("MAX"), [this] { applyMax(); }, FilledButton::Variant::tonal, body);
    m_max->setObjectName(QStringLiteral("swapMax"));
    payTop->addWidget(m_max);
    column->addLayout(payTop);
    auto* payRow = new QHBoxLayout;
    m_amountEdit = new QLineEdit(body);
    m_amountEdit->setObjectName(QStringLiteral("swapAmount"));
    m_amountEdit->setPlaceholderText(QStringLiteral("0.0"));
    m_amountEdit->setValidator(new AmountValidator(m_amountEdit));
    // One position more than the digit limit, for the decimal point. A value with 78 digits and a
    // point therefore still fits.
    m_amountEdit->setMaxLength(kMaxAmountDigits + 1);
    m_amountEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_amountEdit->setFrame(false);
    m_amountEdit->setFont(t.font(t.headlineMedium.withWeight(700)));
    QPalette editPalette = m_amountEdit->palette();
    editPalette.setColor(QPalette::Base, Qt::transparent);
    editPalette.setColor(QPalette::Text, t.onSurface);
    editPalette.setColor(QPalette::PlaceholderText, WalletUiColors::at(t.onSurfaceVariant, 0.6));
    m_amountEdit->setPalette(editPalette);
    // Typing updates the labels and buttons but requests no quote. The old quote stays visible,
    // and shownQuoteMatchesInputs keeps it from being reviewed until a new one is fetched.
    connect(m_amountEdit, &QLineEdit::textChanged, this, &SwapScreen::scheduleRefresh);
    // Enter just leaves the field, which ends editing; it does not start a request.
    connect(m_amountEdit, &QLineEdit::returnPressed, m_amountEdit, [this] { m_amountEdit->clearFocus(); });
    payRow->addWidget(m_amountEdit, 1);
    // The pill shows what refreshMain resolved, and a tap opens the picker for the paying side.
    // The picker runs on after its task handle is dropped.
    m_payPill = new TokenPill([this] {
        auto picking = openTokenPicker(true);
        Q_UNUSED(picking);
    }, body);
    m_payPill->setObjectName(QStringLiteral("swapPayToken"));
    payRow->addWidget(m_payPill, 0, Qt::AlignVCenter);
    column->addLayout(payRow);

    m_direction = new DirectionButton([this] { flipDirection(); }, body);
    column->addWidget(m_direction, 0, Qt::AlignHCenter);

    // You Receive.
    column->addWidget(label(QStringLiteral("You Receive"), t.labelLarge.withWeight(600).withColor(muted()), body));
    auto* receiveRow = new QHBoxLayout;
    m_receiveValue = label(QStringLiteral("--"), t.headlineMedium.withWeight(700).withColor(t.onSurface), body);
    m_receiveValue->setObjectName(QStringLiteral("swapReceiveValue"));
    // Long outputs are shortened in place instead of pushing the token pill out of the card.
    m_receiveValue->setElide(true);
    receiveRow->addWidget(m_receiveValue, 1);
    m_receivePill = new TokenPill([this] {
        auto picking = openTokenPicker(false);
        Q_UNUSED(picking);
    }, body);
    m_receivePill->setObjectName(QStringLiteral("swapReceiveToken"));
    receiveRow->addWidget(m_receivePill, 0, Qt::AlignVCenter);
    column->addLayout(receiveRow);

    m_rateLine = new TapArea(body);
    m_rateLine->setObjectName(QStringLiteral("swapRateLine"));
    // Flips the direction in which the rate is read, for instance from "1 ETH ≈ 2500 USDC" to the
    // price of one USDC in ETH. The quote itself is untouched.
    m_rateLine->setOnTap([this] {
        m_rateInverted = !m_rateInverted;
        refresh();
    });
    auto* rateRow = new QHBoxLayout(m_rateLine);
    rateRow->setContentsMargins(0, 2, 0, 2);
    m_rateText = label(QString(), t.bodySmall.withColor(muted()), m_rateLine);
    rateRow->addWidget(m_rateText);
    rateRow->addStretch(1);
    column->addWidget(m_rateLine);

    auto* card = new AppCard(body);
    card->setObjectName(QStringLiteral("swapAmountCard"));
    return card;
}

QWidget* SwapScreen::buildQuoteCard()
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Smart quote"), t.titleMedium.withWeight(700).withColor(t.onSurface), body));
    header->addStretch(1);
    auto* settings = new IconButton([](QPainter& p, const QRectF& box, const QColor& color) {
        // A gear: a ring with six teeth.
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = box.center();
        // In a 24 pixel box the ring has a radius of 6.72, and each tooth runs outward from there
        // to 9.6. The teeth are i * 60 degrees apart, which closes the circle after six.
        const qreal r = box.width() * 0.28;
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);
        p.drawEllipse(c, r * 0.4, r * 0.4);
        for (int i = 0; i < 6; ++i) {
            const qreal a = i * M_PI / 3;
            p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r, c + QPointF(std::cos(a), std::sin(a)) * (r + box.width() * 0.12));
        }
    }, QStringLiteral("Settings"), [this] { openSettingsHub(); }, body);
    // The gear leads to every setting; the slippage line below keeps its own sheet.
    settings->setObjectName(QStringLiteral("swapSettings"));
    header->addWidget(settings);
    column->addLayout(header);

    auto* providerRow = new QHBoxLayout;
    m_providerChip = label(QStringLiteral("No quote"), t.labelLarge.withWeight(600).withColor(muted()), body);
    m_providerChip->setObjectName(QStringLiteral("swapProviderChip"));
    providerRow->addWidget(m_providerChip);
    providerRow->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    m_slippageBadge = label(QString(), t.bodySmall.withColor(muted()), body);
    m_slippageBadge->setAlignment(Qt::AlignRight);
    right->addWidget(m_slippageBadge, 0, Qt::AlignRight);
    auto* countdownRow = new QHBoxLayout;
    countdownRow->setSpacing(6);
    countdownRow->addStretch(1);
    // Belongs to the silent refresh: refreshMain shows it beside the countdown while a background
    // request is running.
    m_refreshSpinner = new ProgressRing(12, 2, body);
    countdownRow->addWidget(m_refreshSpinner, 0, Qt::AlignVCenter);
    m_countdown = label(QString(), t.bodySmall.withColor(muted()), body);
    m_countdown->setObjectName(QStringLiteral("swapCountdown"));
    countdownRow->addWidget(m_countdown);
    right->addLayout(countdownRow);
    providerRow->addLayout(right);
    column->addLayout(providerRow);

    m_indicative = new IndicativeBanner([this] { openSettingsHub(); }, body);
    column->addWidget(m_indicative);
    m_impactChip = new ImpactChip(body);
    column->addWidget(m_impactChip, 0, Qt::AlignLeft);

    m_slippageEdit = new TapArea(body);
    m_slippageEdit->setObjectName(QStringLiteral("swapSlippageEdit"));
    // The line and the pen inside it open the same sheet, so a tap slightly beside the small pen
    // still works.
    m_slippageEdit->setOnTap([this] { openSlippageSheet(); });
    m_slippageEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    {
        auto* row = new QHBoxLayout(m_slippageEdit);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(4);
        m_slippageEditText = label(QString(), t.bodyMedium.withColor(t.onSurface), m_slippageEdit);
        row->addWidget(m_slippageEditText);
        auto* pen = new IconButton([](QPainter& p, const QRectF& box, const QColor& color) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
            // The inset of 30 percent on each side leaves a box of 40 percent of the width, and
            // the pen's stroke runs along its diagonal.
            const QRectF b = box.adjusted(box.width() * 0.3, box.height() * 0.3, -box.width() * 0.3, -box.height() * 0.3);
            p.drawLine(b.bottomLeft(), b.topRight());
            p.drawLine(b.bottomLeft(), b.bottomLeft() + QPointF(b.width() * 0.35, 0));
        }, QStringLiteral("Edit slippage"), [this] { openSlippageSheet(); }, m_slippageEdit);
        pen->setFixedSize(24, 24);
        row->addWidget(pen);
    }
    column->addWidget(m_slippageEdit, 0, Qt::AlignLeft);

    column->addWidget(label(QStringLiteral("Transaction speed"), t.labelLarge.withWeight(600).withColor(muted()), body));
    auto* speeds = new QHBoxLayout;
    speeds->setSpacing(8);
    for (SwapExecutionSpeed speed : {SwapExecutionSpeed::eco, SwapExecutionSpeed::standard, SwapExecutionSpeed::fast}) {
        // The speed is captured by value, because the loop variable is gone by the time the chip
        // is tapped. The chip is also kept in m_speedChips so refreshes can mark the chosen one.
        auto* chip = new SpeedChip(speed, [this, speed] { setSpeed(speed); }, body);
        m_speedChips.append(chip);
        speeds->addWidget(chip);
    }
    speeds->addStretch(1);
    column->addLayout(speeds);
    m_speedHint = label(QString(), t.bodySmall.withColor(muted()), body);
    m_speedHint->setObjectName(QStringLiteral("swapSpeedHint"));
    column->addWidget(m_speedHint);

    m_rowBestExecution = new InfoRow(QStringLiteral("Best execution"), body);
    m_rowQuoteMode = new InfoRow(QStringLiteral("Quote mode"), body);
    m_rowNetworkFee = new InfoRow(QStringLiteral("Network fee"), body);
    m_rowWalletFee = new InfoRow(QStringLiteral("Wallet fee"), body);
    m_rowRouting = new InfoRow(QStringLiteral("Routing"), body);
    // This row gets its text once here; refreshMain does not update it.
    m_rowRouting->setValue(QStringLiteral("Standard routing"));
    m_rowPriceImpact = new InfoRow(QStringLiteral("Price impact"), body);
    m_rowMinReceived = new InfoRow(QStringLiteral("Minimum received"), body);
    for (InfoRow* row : {m_rowBestExecution, m_rowQuoteMode, m_rowNetworkFee, m_rowWalletFee, m_rowRouting, m_rowPriceImpact,
                         m_rowMinReceived})
        column->addWidget(row);

    m_detailsPill = new TapArea(body);
    m_detailsPill->setObjectName(QStringLiteral("swapDetails"));
    // Shows or hides the approval row alone; the other rows stay visible in both states.
    m_detailsPill->setOnTap([this] {
        m_detailsExpanded = !m_detailsExpanded;
        refresh();
    });
    m_detailsPill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    {
        auto* row = new QHBoxLayout(m_detailsPill);
        row->setContentsMargins(12, 4, 12, 4);
        m_detailsPillText = label(QString(), t.labelLarge.withWeight(600).withColor(t.primary), m_detailsPill);
        row->addWidget(m_detailsPillText);
    }
    column->addWidget(m_detailsPill, 0, Qt::AlignLeft);
    m_rowApproval = new InfoRow(QStringLiteral("Approval"), body);
    column->addWidget(m_rowApproval);

    m_approvalBox = new WarningBox(Glyph::shield, body);
    m_approvalBox->setObjectName(QStringLiteral("swapApprovalBox"));
    // The wording is fixed. Whether it is shown depends on requiresApproval, which refreshMain
    // asks on every pass.
    m_approvalBox->set(QStringLiteral("Token approval may be required for this swap. If your allowance is insufficient, an approval "
                                      "transaction will be submitted first."),
                       QColor::fromRgba(kAmber));
    column->addWidget(m_approvalBox);

    m_slippageWarning = label(QString(), t.bodySmall.withWeight(600), body, true);
    m_slippageWarning->setObjectName(QStringLiteral("swapSlippageWarning"));
    column->addWidget(m_slippageWarning);

    m_expiredRow = new QWidget(body);
    {
        auto* row = new QHBoxLayout(m_expiredRow);
        row->setContentsMargins(0, 0, 0, 0);
        auto* text = label(QStringLiteral("Quote expired. Refresh to continue."), t.bodyMedium.withColor(t.error), m_expiredRow, true);
        row->addWidget(text, 1);
        // Takes the same path as the Get Quote button, so the amount and token checks in
        // requestQuote apply here too.
        auto* refreshButton = new TextAction(QStringLiteral("Refresh"), t.primary, [this] { startUserQuote(); }, m_expiredRow);
        refreshButton->setObjectName(QStringLiteral("swapRefreshQuote"));
        row->addWidget(refreshButton);
    }
    column->addWidget(m_expiredRow);

    auto* card = new AppCard(body);
    card->setObjectName(QStringLiteral("swapQuoteCard"));
    return card;
}

// ---- reading the state -----------------------------------------------------------------------

ChainFamily SwapScreen::family() const { return m_wallet ? m_wallet->currentChain().chainFamily : ChainFamily::evm; }

// Without a settings provider, fiat values are shown.
bool SwapScreen::showFiat() const { return !m_settings || m_settings->showFiat(); }

QList<TokenModel> SwapScreen::tokenOptions() const { return resolveTokens().options; }

// Recomputed on demand instead of cached, since the wallet's tokens, the chain and the provider's
// symbols can change between two calls. The caller must have checked the wallet, swap and admin
// pointers.
SwapScreen::Resolved SwapScreen::resolveTokens() const
{
    swap_tokens::OptionSources sources;
    const ChainModel& chain = m_wallet->currentChain();
    QList<TokenModel> visible = m_wallet->visibleTokenAssets();
    // When no token is marked visible, the wallet's full list is offered, so the picker does not
    // end up with the user's own tokens missing.
    sources.walletTokens = visible.isEmpty() ? m_wallet->tokens() : visible;
    sources.discovered = m_admin->mergedDiscoverTokensForChain(m_wallet->popularTokens(), chain.chainId);
    // The selections go in as option sources too, so a token chosen from a remote search can be
    // offered even though the wallet does not hold it.
    sources.selectedFrom = m_selectedFrom;
    sources.selectedTo = m_selectedTo;
    Resolved resolved;
    resolved.options = swap_tokens::buildOptions(
        sources, swap_tokens::nativePlaceholder(chain, swap_tokens::nativePlaceholderDecimals(chain.chainFamily)));
    // Symbols are not unique across contracts, so the stored selection is passed along with the
    // provider's symbol instead of relying on the symbol alone.
    resolved.pay = swap_tokens::resolveBySymbol(resolved.options, m_swap->fromSymbol(), m_selectedFrom);
    resolved.receive = swap_tokens::resolveBySymbol(resolved.options, m_swap->toSymbol(), m_selectedTo);
    return resolved;
}

// Collects the numbers one refresh needs, so the cards, warnings and buttons are decided from the
// same snapshot. It changes no state and relies on valid wallet and swap pointers.
SwapScreen::Derived SwapScreen::derive(const Resolved& tokens) const
{
    Derived d;
    const std::optional<SwapQuoteModel>& quote = m_swap->selectedQuote();
    d.hasQuote = quote.has_value();
    d.balance = approximateAtomicUnits(tokens.pay.balance, tokens.pay.decimals);
    d.amount = readAmount(m_amountEdit->text());
    d.nativeBalance = readAmount(m_wallet->nativeBalance());

    // Despite the field's name, the price is handled as the user's currency and is converted
    // below. A missing price becomes 0, which leads to a trade value of 0 rather than an empty
    // one.
    const double price = tokens.pay.priceUsd.value_or(0);
    double tradeFiat = 0;
    // The typed amount wins, so the value follows the keyboard before a new quote arrives. The
    // quote's amount is used when the field is empty or no price is known.
    if (d.amount > 0 && price > 0) tradeFiat = d.amount * price;
    else tradeFiat = (quote ? quote->amountIn : 0) * price;
    // A positive value with no exchange rate becomes empty, not 0, so the fee row can show "--"
    // instead of claiming there is no fee.
    if (tradeFiat > 0) d.tradeValueUsd = fiatToUsd(tradeFiat, *m_wallet);
    else d.tradeValueUsd = 0.0;
    // Basis points are hundredths of a percent: at 50, a trade of 200 USD costs 200 * 50 / 10000 =
    // 1 USD.
    const int bps = SwapFeeConfigHolder::config().feeBps();
    if (!d.tradeValueUsd) d.walletFeeUsd = std::nullopt;
    else if (bps > 0 && std::isfinite(*d.tradeValueUsd) && *d.tradeValueUsd > 0) d.walletFeeUsd = *d.tradeValueUsd * bps / 10000.0;
    else d.walletFeeUsd = 0.0;

    std::optional<double> fee = m_swap->networkFeeUsd();
    // The provider's fee is preferred. When it is not positive and the quote has a gas limit, the
    // fee is estimated: 150000 gas at 20 gwei is 0.003 of the native coin, then times its price
    // and converted to dollars. Without a gas limit it stays as it was.
    if (!(*fee > 0) && quote && quote->executionGasLimit) {
        const double perGas = approximateAtomicUnits(feePerGasWeiForMarket(), 18);
        fee = fiatToUsd(double(*quote->executionGasLimit) * perGas * m_wallet->nativePrice(), *m_wallet);
    }
    // Applied to both the provider's fee and the local estimate, so switching speed changes the
    // shown fee without a new quote.
    if (fee) *fee *= speedFeeMultiplier(m_speed);
    d.networkFeeUsd = fee;

    d.impact = quote ? quote->priceImpactPct : m_swap->priceImpactPct();
    d.highImpact = quote && !m_swap->isIndicativeQuote() && d.impact > 5;
    d.extremeImpact = d.highImpact && d.impact > 15;
    // Needs an address and call data, so a quote that carries just a serialized transaction does
    // not count. Indicative quotes are excluded because they are estimates.
    d.liveExecutable = quote && quote->executionTo && quote->executionDataHex && !m_swap->isIndicativeQuote()
                       && m_swap->isLiveExecutionEnabled() && canExecuteLiveSwap(*quote);
    d.supported = m_swap->isQuoteChainSupported();
    d.busy = m_swap->isLoading() || m_requestingQuote;
    d.validation = validationError(tokens, m_amountEdit->text());
    return d;
}

// The price per gas unit in wei for the market tier. Without a suggestion it assumes 20 gwei, that
// is 20 * 10^9 wei. Chains without EIP-1559 have a single gas price, so the fallback price is used
// there instead of a maximum fee.
BigInt SwapScreen::feePerGasWeiForMarket() const
{
    const std::optional<GasFeeSuggestion>& gas = m_wallet->gasSuggestion();
    if (!gas) return BigInt(20) * BigInt(1000000000);
    if (!m_wallet->currentChain().supportsEip1559) return gas->fallbackGasPrice;
    return gas->market.maxFee;
}

std::optional<double> SwapScreen::shownNetworkFeeUsd() const { return derive(resolveTokens()).networkFeeUsd; }

QString SwapScreen::formatNetworkFee(std::optional<double> usd) const
{
    // Unknown, zero and negative fees read "--", because a displayed 0 would claim the transaction
    // is free.
    if (!usd || !std::isfinite(*usd) || *usd <= 0) return QStringLiteral("--");
    const double price = m_wallet->nativePrice();
    // On Solana the fee is shown in the coin itself: 0.01 USD at a rate of 0.92 and a coin price
    // of 138 gives 0.0092 / 138, or "0.000067 SOL". If the price or the rate is missing, the
    // dollar form below is used.
    if (family() == ChainFamily::solana && price > 0) {
        // The price is in the user's currency: the dollars are converted before dividing.
        const std::optional<double> rate = m_wallet->usdToFiatRate();
        if (rate && *rate > 0) {
            const double sol = *usd * *rate / price;
            if (std::isfinite(sol) && sol > 0) return fixed(sol, 6) + QStringLiteral(" SOL");
        }
    }
    return formatFiatDisplay(QStringLiteral("USD"), showFiat(), *usd);
}

// Turns the provider's error into what the error row shows; an empty result hides the row. The
// more specific case is tested first, and a text that matches no case is passed on unchanged.
QString SwapScreen::displayedSwapError(const Resolved& tokens) const
{
    const QString error = m_swap->error().value_or(QString()).trimmed();
    if (error.isEmpty()) return {};
    const QString lower = error.toLower();
    // "No quote" has a likely explanation when a launchpad token is involved, since such a token
    // may not be routable yet. For other pairs the provider's own words are kept.
    if (family() == ChainFamily::solana && hasSelectedPumpFunToken(tokens) && lower.contains(QLatin1String("no quote"))) {
        return QStringLiteral("No route found for this token pair. This ") + launchpadName()
               + QStringLiteral(" token may still be on its bonding curve or too illiquid for Jupiter routing.");
    }
    // Matches fragments in lower case anywhere in the text, so technical connection errors of
    // various origins share one readable message with a suggestion to retry.
    for (const char* word : {"socketexception", "network", "timeout", "connection"}) {
        if (lower.contains(QLatin1String(word))) return QStringLiteral("Unable to fetch quote — check connection and retry.");
    }
    return error;
}

// Returns the warnings in display order, and refreshMain makes one box for each. Other chain
// families get an empty list, which removes the boxes.
QStringList SwapScreen::solanaMemeWarnings(const Resolved& tokens) const
{
    QStringList warnings;
    if (family() != ChainFamily::solana) return warnings;
    QStringList seen;
    for (const TokenModel* token : {&tokens.pay, &tokens.receive}) {
        if (token->isNative) continue;
        const QString key = swap_tokens::selectionKey(*token);
        // If both sides resolve to the same token, its warnings appear once rather than twice.
        if (seen.contains(key)) continue;
        seen.append(key);
        if (token->isPumpFun) {
            warnings.append(launchpadName()
                            + QStringLiteral(" token detected — if Jupiter cannot return a route, this mint may still be on its "
                                             "bonding curve and not yet tradable."));
        }
        // Unknown or zero liquidity gives no warning, since it says nothing about the pool's size.
        // 24999 warns and 25000 does not.
        if (token->liquidityUsd && *token->liquidityUsd > 0 && *token->liquidityUsd < 25000) {
            warnings.append(QStringLiteral("Low liquidity detected (") + swap_selector::formatCompactUsd(*token->liquidityUsd)
                            + QStringLiteral(") — price impact can change sharply before execution."));
        }
    }
    // Applies while there is neither a quote nor a request under way, so it does not flash up
    // during loading.
    if (!m_swap->selectedQuote() && !m_swap->isLoading() && hasSelectedPumpFunToken(tokens)) {
        warnings.append(QStringLiteral("No Jupiter quote yet? This token may not have migrated off ") + launchpadName()
                        + QStringLiteral(", or liquidity may still be too thin for a supported route."));
    }
    return warnings;
}

// Returns the first problem found, with the token pair checked before the amount. An empty or zero
// amount is not an error here; refreshMain asks for an amount through the hint instead.
std::optional<QString> SwapScreen::validationError(const Resolved& tokens, const QString& amountText) const
{
    const TokenModel& pay = tokens.pay;
    const TokenModel& receive = tokens.receive;
    const QString payAddress = pay.address.trimmed().toLower();
    // Two native sides are the same coin even without addresses. Two contracts are compared by
    // address, because different tokens may share a symbol, and an empty address is not treated as
    // a match.
    if ((pay.isNative && receive.isNative)
        || (!pay.isNative && !receive.isNative && !payAddress.isEmpty() && payAddress == receive.address.trimmed().toLower()))
        return QStringLiteral("Select two different tokens");
    if (readAmount(amountText) > 0) {
        const std::optional<BigInt> units = exactUnits(amountText, pay.decimals);
        // More decimals than the asset has is refused, never cut.
        if (!units) return QStringLiteral("Too many decimal places for ") + pay.symbol.toUpper();
        // Compared in atomic units, so a balance of 1.000000 accepts "1" and refuses "1.000001"
        // without floating-point error deciding the result. Spending the exact balance is allowed
        // here.
        if (*units > pay.balance) return QStringLiteral("Insufficient ") + pay.symbol.toUpper() + QStringLiteral(" balance");
    }
    return std::nullopt;
}

// Native coins are skipped whatever their flag says, and one flagged token on either side is
// enough.
bool SwapScreen::hasSelectedPumpFunToken(const Resolved& tokens) const
{
    if (family() != ChainFamily::solana) return false;
    if (!tokens.pay.isNative && tokens.pay.isPumpFun) return true;
    return !tokens.receive.isNative && tokens.receive.isPumpFun;
}

// The chip may already name the price source; the banner adds the advice about a DEX key. It is
// limited to notes that mention CoinGecko and are not marked "no-op".
bool SwapScreen::shouldShowIndicativeBanner() const
{
    if (!m_swap->selectedQuote() || !m_swap->isIndicativeQuote()) return false;
    const QString note = m_swap->quoteNote().trimmed().toLower();
    return !note.isEmpty() && note.contains(QLatin1String("coingecko")) && !note.contains(QLatin1String("no-op"));
}

QColor SwapScreen::quoteRefreshCountdownColor() const
{
    if (!m_quoteSeenAtMonotonicMs) return muted();
    // Whole seconds, rounded down: 24999 ms counts as 24 and is still muted, 25 turns amber and 30
    // turns to the error colour.
    const qint64 seconds = (Clock::instance().monotonicMs() - *m_quoteSeenAtMonotonicMs) / 1000;
    if (seconds >= 30) return Theme::current().error;
    if (seconds >= 25) return QColor::fromRgba(kAmber);
    return muted();
}

// ---- updating --------------------------------------------------------------------------------

void SwapScreen::scheduleRefresh()
{
    // While a pass is queued, further requests are absorbed, so a burst of signals leads to one
    // refresh with the latest state.
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh runs. If it were cleared afterwards, a change signalled
        // during the refresh would be dropped and the screen would stay stale.
        m_refreshQueued = false;
        refresh();
    });
}

void SwapScreen::refresh()
{
    // The providers are owned elsewhere and may be destroyed first. This check is what lets
    // refreshMain and the helpers it calls use them directly.
    if (!m_wallet || !m_swap || !m_admin) return;
    // The operator's switch comes before initialisation, so a disabled swap shows its notice and
    // not an endless skeleton.
    if (!m_admin->config().swapEnabled) {
        m_pages->setCurrentWidget(m_disabledPage);
        return;
    }
    if (m_swap->isInitializing() || !m_swap->isInitialized()) {
        m_pages->setCurrentWidget(m_skeletonPage);
        return;
    }
    m_pages->setCurrentWidget(m_mainPage);
    refreshMain();
}

// Compares the chain and address with those of the previous pass and drops the token selection and
// the quote when either changed. The first pass merely records them, because there is nothing to
// compare with.
void SwapScreen::handleChainOrAccountChange()
{
    const qint64 chainId = m_wallet->currentChain().chainId;
    const std::optional<QString> address =
        m_wallet->address() ? std::optional<QString>(m_wallet->address()->trimmed().toLower()) : std::nullopt;
    const bool chainChanged = m_lastChainId && *m_lastChainId != chainId;
    const bool accountChanged = m_lastEvmAddress && address && *m_lastEvmAddress != *address;
    m_lastChainId = chainId;
    // A missing address does not overwrite the remembered one. Losing the address and getting the
    // same one back is therefore not taken for an account change, while returning with a different
    // one is.
    if (address) m_lastEvmAddress = address;
    if (!chainChanged && !accountChanged) return;
    QPointer<SwapScreen> self(this);
    // Deferred so that the selections and the quote do not change in the middle of the refreshMain
    // pass that called this. That pass still finishes with the old selection, and the refresh
    // below then corrects it.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_swap) return;
        self->m_selectedFrom.reset();
        self->m_selectedTo.reset();
        self->m_swap->resetQuoteState();
        self->refresh();
    });
}

void SwapScreen::refreshMain()
{
    const AppTheme& t = Theme::current();
    handleChainOrAccountChange();
    const Resolved tokens = resolveTokens();
    const QString pay = tokens.pay.symbol.trimmed().toUpper();
    const QString receive = tokens.receive.symbol.trimmed().toUpper();
    const ChainModel& chain = m_wallet->currentChain();
    const ChainFamily fam = chain.chainFamily;

    // The quote context follows the selection on every pass.
    m_swap->setQuoteContext(chain.chainId, swap_tokens::quoteAddress(tokens.pay, fam), tokens.pay.decimals,
                            fam == ChainFamily::evm ? m_wallet->address() : std::nullopt,
                            swap_tokens::quoteAddress(tokens.receive, fam), tokens.receive.decimals);
    // Done once, from the first pass that reaches the main page, and deferred so the provider is
    // not reconfigured halfway through this refresh.
    if (!m_liveExecutionWired) {
        m_liveExecutionWired = true;
        QTimer::singleShot(0, this, [this] { wireLiveExecution(); });
    }

    const Derived d = derive(tokens);
    const std::optional<SwapQuoteModel>& quote = m_swap->selectedQuote();

    // Mode banner.
    std::optional<QPair<RuntimeModeBannerType, QString>> banner;
    if (!d.supported)
        banner = qMakePair(RuntimeModeBannerType::unavailable, QStringLiteral("Swaps are not supported on ") + chain.name + QStringLiteral(" yet."));
    else if (quote && m_swap->isIndicativeQuote())
        banner = qMakePair(RuntimeModeBannerType::estimated, QStringLiteral("Estimated mode — live provider pricing is temporarily unavailable."));
    else if (quote && reviewIsLive())
        // Says what Confirm will do: a quote that is broadcast is never labelled a simulation.
        banner = qMakePair(RuntimeModeBannerType::live, QStringLiteral("Connected to providers and live settlement."));
    else if (quote)
        banner = qMakePair(RuntimeModeBannerType::simulation,
                           QStringLiteral("Simulation mode — no live settlement or on-chain broadcast is performed."));
    // The banner is rebuilt when its type or message changes and kept otherwise, so routine
    // refreshes do not recreate the widget.
    if (!banner || !m_banner || m_banner->type() != banner->first || m_banner->message() != banner->second) {
        delete m_banner;
        m_banner = nullptr;
        if (banner) {
            m_banner = new RuntimeModeBanner(banner->first, banner->second);
            m_banner->setObjectName(QStringLiteral("swapModeBanner"));
            m_bannerSlot->addWidget(m_banner);
        }
    }

    const QStringList meme = solanaMemeWarnings(tokens);
    while (m_memeBoxes.size() > meme.size()) delete m_memeBoxes.takeLast();
    // The list of boxes grows and shrinks at its end to match the number of warnings. Going from
    // three warnings to one deletes two boxes, and the remaining one gets its new text below.
    while (m_memeBoxes.size() < meme.size()) {
        auto* box = new WarningBox(Glyph::warningAmber, m_mainPage);
        box->setObjectName(QStringLiteral("swapMemeWarning"));
        m_memeSlot->addWidget(box);
        m_memeBoxes.append(box);
    }
    for (int i = 0; i < meme.size(); ++i) m_memeBoxes[i]->set(meme[i], QColor::fromRgba(kAmber));

    m_manageNetworks->setVisible(!d.supported);

    // Amount card.
    m_payPill->setSymbol(pay);
    setLabel(m_payBalance, QStringLiteral("Balance: ") + formatBalance(pay, d.balance));
    m_receivePill->setSymbol(receive);
    // The provider reports an absent output as the text "0", which is shown as "--" so that it is
    // not read as a result of zero.
    const QString output = m_swap->estimatedOutput();
    setLabel(m_receiveValue, output == u"0" ? QStringLiteral("--") : output + u' ' + receive);
    // Both amounts must be positive, because each is the divisor in one of the two reading
    // directions.
    const bool showRate = quote && !m_swap->isQuoteExpired() && quote->amountIn > 0 && quote->amountOut > 0;
    m_rateLine->setVisible(showRate);
    // For 2 in and 5000 out, the normal reading is 5000 / 2 = "2500" and the inverted one is 2 /
    // 5000 = "0.00040000".
    if (showRate) {
        setLabel(m_rateText, m_rateInverted
                                 ? QStringLiteral("1 ") + receive + QStringLiteral(" ≈ ") + formatRate(quote->amountIn / quote->amountOut) + u' ' + pay
                                 : QStringLiteral("1 ") + pay + QStringLiteral(" ≈ ") + formatRate(quote->amountOut / quote->amountIn) + u' ' + receive);
    }

    // Quote card.
    if (!quote) setLabel(m_providerChip, QStringLiteral("No quote"), muted());
    else if (m_swap->isIndicativeQuote() && m_swap->quoteNote().toLower().contains(QLatin1String("coingecko")))
        setLabel(m_providerChip, QStringLiteral("~ Indicative via CoinGecko"), QColor::fromRgba(kAmber));
    else {
        const QString provider = quote->provider.trimmed().toLower();
        const QString text = provider == u"0x" ? QStringLiteral("via 0x Protocol")
                             : provider == u"1inch" ? QStringLiteral("via 1inch")
                                                    : QStringLiteral("via ") + quote->provider;
        setLabel(m_providerChip, text, Qt::white);
    }
    // Shown in two places on the card with one digit, while the value sent with the quote keeps
    // its full precision.
    const double slippage = m_swap->slippage();
    setLabel(m_slippageBadge, QStringLiteral("Slippage ") + fixed(slippage, 1) + u'%');
    // The countdown starts when takeOverQuote has recorded the quote, not as soon as the provider
    // holds one.
    const bool showCountdown = quote && m_quoteSeenAt;
    m_countdown->setVisible(showCountdown);
    m_refreshSpinner->setVisible(showCountdown && m_silentRefreshRunning);
    if (showCountdown)
        setLabel(m_countdown, QStringLiteral("Quote refreshes in ") + QString::number(m_quoteRefreshRemaining) + u's',
                 quoteRefreshCountdownColor());
    m_indicative->setVisible(shouldShowIndicativeBanner());
    m_impactChip->setVisible(quote.has_value());
    if (quote) m_impactChip->setImpact(m_swap->priceImpactPct());
    setLabel(m_slippageEditText, QStringLiteral("Slippage: ") + fixed(slippage, 1) + u'%');
    // The checked state is derived from m_speed on each pass, which makes exactly the matching
    // chip checked without a button group.
    for (SpeedChip* chip : m_speedChips) chip->setChecked(chip->speed() == m_speed);
    setLabel(m_speedHint, speedTimeHint(m_speed));

    m_rowBestExecution->setValue(m_swap->routeLabel());
    m_rowQuoteMode->setVisible(!m_swap->quoteNote().isEmpty());
    m_rowQuoteMode->setValue(RuntimeModeCopy::modeLine(m_swap->isIndicativeQuote(), m_swap->quoteNote()));
    m_rowNetworkFee->setValue(quote ? formatNetworkFee(d.networkFeeUsd) : QStringLiteral("--"));
    {
        // The row shows the percentage by default: a fraction of 0.005 reads "0.50%". With fiat
        // display on, it becomes "--" when no dollar value could be computed and the dollar amount
        // when that is positive.
        const SwapFeeConfig& fee = SwapFeeConfigHolder::config();
        const QString percent = fee.isActive() ? fixed(fee.feeFraction() * 100, 2) + u'%' : QStringLiteral("0%");
        QString text = percent;
        if (showFiat() && fee.isActive()) {
            if (!d.walletFeeUsd) text = QStringLiteral("--");
            else if (*d.walletFeeUsd > 0) text = formatUSD(*d.walletFeeUsd);
        }
        m_rowWalletFee->setValue(text, QColor::fromRgba(kAmber));
    }
    if (!quote || m_swap->isIndicativeQuote()) m_rowPriceImpact->setValue(QStringLiteral("--"));
    else {
        // These limits are separate from the chip's bands: green below 1, red above 15, amber
        // between. NaN is tested explicitly, since it would otherwise fall through to amber.
        const QRgb color = d.impact < 1 ? kGreen : (d.impact > 15 || std::isnan(d.impact)) ? kRed : kAmber;
        m_rowPriceImpact->setValue(fixed(d.impact, 2) + u'%', QColor::fromRgba(color));
    }
    m_rowMinReceived->setValue(m_swap->minReceived() > 0 ? fixed(m_swap->minReceived(), 6) + u' ' + m_swap->toSymbol()
                                                         : QStringLiteral("--"));
    setLabel(m_detailsPillText, m_detailsExpanded ? QStringLiteral("Details ▴") : QStringLiteral("Details ▾"));
    m_rowApproval->setVisible(m_detailsExpanded);
    m_rowApproval->setValue(m_swap->requiresApproval() ? QStringLiteral("Required") : QStringLiteral("Not required"));
    m_approvalBox->setVisible(m_swap->requiresApproval());
    m_slippageWarning->setVisible(slippage > 1);
    // The text is set even while the label is hidden at 1 percent or less, so it is already right
    // when the label appears. 3.0 still gets the milder wording.
    if (slippage > 3) setLabel(m_slippageWarning, QStringLiteral("High slippage can lead to severe execution loss."), t.error);
    else setLabel(m_slippageWarning, QStringLiteral("Elevated slippage can lead to unfavorable execution."), QColor::fromRgba(kAmber));
    m_expiredRow->setVisible(m_swap->isQuoteExpired());

    // Error, impact, validation, hint and fuel.
    const QString error = displayedSwapError(tokens);
    m_errorRow->setVisible(!error.isEmpty());
    setLabel(m_errorText, error);
    // Hidden while a request runs, so it cannot be started twice from here, and on unsupported
    // chains, where a retry could not succeed.
    m_retry->setVisible(!d.busy && d.supported);
    m_impactBox->setVisible(d.highImpact);
    if (d.highImpact) {
        m_impactBox->set(d.extremeImpact ? QStringLiteral("Extreme price impact (") + fixed(d.impact, 1)
                                               + QStringLiteral("%) — this pool has very low liquidity. Do NOT proceed unless you "
                                                                "understand the risk.")
                                         : QStringLiteral("High price impact (") + fixed(d.impact, 1)
                                               + QStringLiteral("%) — you may receive significantly less than market rate."),
                         QColor::fromRgba(d.extremeImpact ? kRed : kAmber));
    }
    m_riskCheck->setVisible(d.extremeImpact);
    // Written from the stored flag on each pass. When takeOverQuote clears the flag for a new
    // quote, the tick disappears from the box as well.
    m_riskCheck->setChecked(m_riskAcknowledged);
    m_validationBox->setVisible(d.validation.has_value());
    if (d.validation) m_validationBox->set(*d.validation, QColor::fromRgba(kAmber));

    // At most one hint is shown, in order of urgency: unsupported chain, missing amount, then the
    // state of the quote. With a validation message present, no quote hint is added, so the user
    // sees one thing to fix.
    std::optional<QPair<QString, QColor>> hint;
    if (!d.supported) hint = qMakePair(QStringLiteral("Swaps are not supported on this network. Switch networks to continue."), QColor::fromRgba(kAmber));
    else if (!(d.amount > 0)) hint = qMakePair(QStringLiteral("Enter amount to get the best execution route."), muted());
    else if (!d.validation) {
        if (quote || m_swap->isLoading()) {
            if (m_swap->isQuoteExpired()) hint = qMakePair(QStringLiteral("Quote expired, refresh to continue safely."), t.error);
        } else if (hasSelectedPumpFunToken(tokens)) {
            hint = qMakePair(launchpadName()
                                 + QStringLiteral(" token selected. If no Jupiter route appears, the mint may still be on its bonding "
                                                  "curve and not yet tradable through Jupiter."),
                             QColor::fromRgba(kAmber));
        } else {
            hint = qMakePair(QStringLiteral("Tap Get Quote to fetch routes."), muted());
        }
    }
    m_hint->setVisible(hint.has_value());
    if (hint) setLabel(m_hint, hint->first, hint->second);

    const QString native = chain.symbol.toUpper();
    // Concerns tokens paid from a wallet with no native coin at all. When the native coin itself
    // is sold, an empty balance is already reported by the validation message.
    const bool fuel = !tokens.pay.isNative && d.amount > 0 && !(d.nativeBalance > 0);
    m_fuelBox->setVisible(fuel);
    if (fuel) {
        static_cast<WarningBox*>(m_fuelBox)->set(QStringLiteral("Swaps require network fees paid in ") + native + QStringLiteral(". You need a small ")
                                                     + native + QStringLiteral(" balance upfront (received assets cannot pay fees)."),
                                                 QColor::fromRgba(kAmber));
        m_fuelReceive->setText(QStringLiteral("Receive ") + native);
    }

    // Actions.
    QString quoteLabel;
    // Being busy outranks the other states, so the button does not switch between labels while a
    // request is running.
    if (d.busy) quoteLabel = QStringLiteral("Loading...");
    else if (!d.supported) quoteLabel = QStringLiteral("Unsupported network");
    else quoteLabel = d.validation ? QStringLiteral("Fix inputs") : QStringLiteral("Get Quote");
    m_getQuote->setLabel(quoteLabel);
    const bool canQuote = d.supported && !d.busy && d.amount > 0 && !d.validation;
    // An empty function takes the action away. Reinstalling the handler on each pass ties it to
    // the conditions just computed.
    m_getQuote->setOnPressed(canQuote ? std::function<void()>([this] { startUserQuote(); }) : std::function<void()>());
    // The review needs a current quote made for exactly these inputs. It also needs the risk box
    // ticked at extreme impact and, for a live contract call, a native balance above zero to pay
    // the fee.
    const bool reviewDisabled = !quote || m_swap->isQuoteExpired() || !shownQuoteMatchesInputs() || (d.extremeImpact && !m_riskAcknowledged)
                                || (d.liveExecutable && m_wallet->nativeBalanceWei() == 0);
    m_review->setOnPressed(reviewDisabled ? std::function<void()>() : std::function<void()>([this] { openReviewSheet(); }));
}

// ---- start-up and wiring ---------------------------------------------------------------------

QCoro::Task<void> SwapScreen::startUp()
{
    QPointer<SwapScreen> self(this);
    if (m_startedUp) co_return;
    m_startedUp = true;
    if (!m_initialTokensScheduled) {
        m_initialTokensScheduled = true;
        applyInitialTokens();
    }
    QPointer<SwapProvider> swap = m_swap;
    QPointer<WalletProvider> wallet = m_wallet;
    // Started here and awaited at the end, so the address is resolved while the provider
    // initialises. If the coroutine returns earlier, this task continues on its own and checks the
    // screen's lifetime itself.
    auto prewarming = prewarmQuoteContext();
    if (wallet) {
        // Not awaited: the popular tokens merely extend the options, and the wallet's change
        // signal triggers a refresh when they arrive.
        auto popular = wallet->loadPopularTokens();
        Q_UNUSED(popular);
    }
    if (!swap) co_return;
    try {
        auto init = swap->initWithApiKeys();
        co_await std::move(init);
    } catch (...) {
        // The skeleton stays; the next opening tries again.
    }
    // The screen may have been closed during the wait. Members are reached through the guarded
    // pointer from here on.
    if (!self) co_return;
    self->scheduleRefresh();
    co_await std::move(prewarming);
}

// Makes the token the screen was opened with the receiving side. It does nothing when no token was
// given.
void SwapScreen::applyInitialTokens()
{
    if (!m_initialToken || !m_swap || !m_wallet) return;
    const Resolved tokens = resolveTokens();
    const ChainModel& chain = m_wallet->currentChain();
    // The 9 decimals of the placeholder matter on Solana alone, where that is the coin's precision
    // and the token becomes the selection. On other chains just its symbol is used below.
    const TokenModel native = swap_tokens::firstNative(tokens.options).value_or(swap_tokens::nativePlaceholder(chain, 9));
    m_selectedTo = *m_initialToken;
    // A launchpad token is paired with the native coin as the likeliest route. Otherwise the
    // paying selection is cleared and the native symbol decides what is paid.
    if (chain.chainFamily == ChainFamily::solana && m_initialToken->isPumpFun) m_selectedFrom = native;
    else m_selectedFrom.reset();
    m_swap->setTokens(m_selectedFrom ? m_selectedFrom->symbol : native.symbol, m_initialToken->symbol);
    // Comes after the tokens are set, so no quote of the previous pair remains attached to the new
    // one.
    m_swap->resetQuoteState();
}

// Resolves the wallet address in advance and fills the cache that requestQuote consults, so the
// first quote need not wait for it.
QCoro::Task<void> SwapScreen::prewarmQuoteContext()
{
    QPointer<SwapScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) co_return;
    // Copied, not referenced, because the wallet can switch chains while this coroutine is
    // suspended. The cache must be labelled with the chain the address was resolved for.
    const ChainModel chain = wallet->currentChain();
    std::optional<QString> address;
    ++m_addressResolutions;
    try {
        auto resolving = wallet->resolveAddressForChainFamily(chain.chainFamily);
        address = co_await std::move(resolving);
    } catch (...) {
        address.reset();
    }
    if (!self || !wallet) co_return;
    // After a failure this stores an empty address. requestQuote treats an empty entry as unusable
    // and resolves again, so the failure is not remembered as an answer.
    self->m_cachedWalletAddress = address;
    self->m_cachedWalletChainId = chain.chainId;
    self->m_cachedWalletFamily = chain.chainFamily;
    self->m_cachedWalletAtMs = Clock::instance().monotonicMs();
}

// Gives the swap provider the functions it needs to send and follow transactions. They hold a
// guarded wallet pointer instead of the screen, so an execution under way can outlive this page.
void SwapScreen::wireLiveExecution()
{
    if (!m_swap || !m_wallet) return;
    QPointer<WalletProvider> w = m_wallet;
    SwapLiveExecution execution;
    execution.broadcaster = [w](QString to, QString dataHex, BigInt valueWei, std::optional<qint64> gasLimit) {
        return broadcastSwap(w, std::move(to), std::move(dataHex), std::move(valueWei), gasLimit);
    };
    // Status probes and replacement lookups apply to EVM, where a pending transaction can be
    // replaced by another with the same nonce.
    if (family() == ChainFamily::evm) {
        execution.statusProbe = [w](QString hash) { return probeSwapStatus(w, std::move(hash)); };
        execution.replacementLookup = [w](QString hash) { return swapReplacementFor(w, std::move(hash)); };
    }
    QPointer<SwapScreen> self(this);
    // The bounds are read when the transaction is sent, not when this is wired, so they are those
    // of the swap reviewed last. If the screen is gone there are none, and sendSerialized refuses
    // to send.
    execution.sendSerializedTransactionBase64 = [w, self](QString serialized) {
        return sendSerialized(w, std::move(serialized), self ? self->m_reviewedSolanaBounds : std::nullopt);
    };
    m_swap->configureLiveExecution(std::move(execution));
    // The operator's switches decide, on unless turned off.
    const bool liveExecution = !m_appConfig || m_appConfig->isFeatureEnabled(AppFeatureFlag::swapLiveExecution);
    const bool liveQuotes = !m_appConfig || m_appConfig->isFeatureEnabled(AppFeatureFlag::swapLiveQuotes);
    // Both switches are passed after the execution functions are in place. Without an app config
    // they count as enabled.
    m_swap->setRuntimePolicy(liveExecution, liveQuotes);
}

// ---- pickers ---------------------------------------------------------------------------------

QCoro::Task<void> SwapScreen::openTokenPicker(bool pay)
{
    QPointer<SwapScreen> self(this);
    if (!m_wallet || !m_swap) co_return;
    const Resolved tokens = resolveTokens();
    const ChainModel chain = m_wallet->currentChain();
    // Taken before the sheet opens. The comparison after the wait reveals a switch of chain or
    // account in the meantime.
    const quint64 epoch = m_wallet->selectionEpoch();
    SwapTokenSelectorArgs args;
    args.chainId = chain.chainId;
    args.title = pay ? QStringLiteral("Select token to pay") : QStringLiteral("Select token to receive");
    args.tokens = tokens.options;
    args.selected = pay ? tokens.pay : tokens.receive;
    args.onAddByContract = [self] {
        if (!self) return;
        auto opening = openScreen(ScreenRegistry::instance().tokenManagementScreen, QPointer<Navigator>(Navigator::of(self)),
                                  QPointer<QWidget>(self), true);
        Q_UNUSED(opening);
    };
    // Bitcoin gets no remote search, so its picker works with the local options alone.
    if (chain.chainFamily != ChainFamily::bitcoin) {
        args.search = [self](QString query) -> QCoro::Task<QList<TokenModel>> {
            // The captures of a coroutine lambda live in the lambda object, not in the coroutine's
            // frame, so `self` is used here before the first suspension and not after it. The
            // query is a parameter and is moved onward.
            if (!self) co_return QList<TokenModel>();
            auto searching = self->searchRemoteSwapTokens(std::move(query));
            const QList<TokenModel> found = co_await std::move(searching);
            co_return found;
        };
    }
    auto picking = showSwapTokenSelectorSheet(QPointer<QWidget>(this), std::move(args));
    const std::optional<TokenModel> picked = co_await std::move(picking);
    if (!self || !picked || !self->m_wallet || !self->m_swap) co_return;
    // A pick made for another chain or account is not applied.
    if (self->m_wallet->selectionEpoch() != epoch) co_return;

    // Resolved again, because the options and balances may have changed while the sheet was open.
    const Resolved now = self->resolveTokens();
    const bool solana = self->family() == ChainFamily::solana;
    const std::optional<TokenModel> native = swap_tokens::firstNative(now.options);
    if (pay) {
        TokenModel other = now.receive;
        // A launchpad token is paired with the native coin: picking one to pay while USDC is on
        // the receiving side changes that side to SOL. If no native option exists, the other side
        // stays as it is.
        if (solana && picked->isPumpFun && !now.receive.isNative) {
            other = native.value_or(now.receive);
            self->m_selectedTo = other;
        }
        self->m_selectedFrom = *picked;
        self->m_swap->setTokens(picked->symbol, other.symbol);
        // The old quote describes the previous pair, so it is dropped as soon as the pair changes.
        self->m_swap->resetQuoteState();
    } else {
        TokenModel other = now.pay;
        // The same rule for the receiving side, where the paying token is the one that moves to
        // the native coin.
        if (solana && picked->isPumpFun && !now.pay.isNative) {
            other = native.value_or(now.pay);
            self->m_selectedFrom = other;
        }
        self->m_selectedTo = *picked;
        self->m_swap->setTokens(other.symbol, picked->symbol);
        self->m_swap->resetQuoteState();
    }
    self->refresh();
}

// Combines market results with the operator's own tokens for the chain. An empty list comes back
// when the wallet, the admin config or the screen is gone.
QCoro::Task<QList<TokenModel>> SwapScreen::searchRemoteSwapTokens(QString query)
{
    QPointer<SwapScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet || !m_admin) co_return QList<TokenModel>();
    // Fixed before the wait, so the operator's tokens belong to the chain the search was started
    // on.
    const qint64 chainId = wallet->currentChain().chainId;
    auto searching = wallet->searchMarketTokens(query);
    const QList<DiscoveredTokenModel> market = co_await std::move(searching);
    if (!self || !self->m_admin) co_return QList<TokenModel>();
    co_return swap_tokens::mergeRemoteResults(market, self->m_admin->config().tokensForChain(chainId), query);
}

// ---- quote requests --------------------------------------------------------------------------

void SwapScreen::startUserQuote()
{
    auto requesting = requestQuote(false);
    Q_UNUSED(requesting);
}

// The common path for the user's request and the timed one. It checks the inputs, sets the quote
// context, waits for the quote, and accepts it if the wallet's selection is still the same. A
// silent request gives no input warnings and leaves the busy flag alone.
QCoro::Task<void> SwapScreen::requestQuote(bool silent)
{
    QPointer<SwapScreen> self(this);
    QPointer<SwapProvider> swap = m_swap;
    QPointer<WalletProvider> wallet = m_wallet;
    if (!swap || !wallet) co_return;
    const Resolved tokens = resolveTokens();
    // The timed refresh reuses the balance already given to the provider; a user's request takes
    // the current one from the token.
    const double balance = silent ? swap->fromBalance() : approximateAtomicUnits(tokens.pay.balance, tokens.pay.decimals);
    const QString text = m_amountEdit->text().trimmed();
    const double amount = readAmount(text);
    // Captures the raw screen pointer, which is fine because it is called before the first
    // suspension and not afterwards.
    auto notice = [this, silent](const QString& message) {
        if (!silent) WalletSnackBar::warning(this, message);
    };
    if (!(amount > 0)) {
        notice(QStringLiteral("Enter a valid amount"));
        co_return;
    }
    if (amount > balance) {
        notice(QStringLiteral("Insufficient balance for this swap"));
        co_return;
    }
    if (swap->fromSymbol() == swap->toSymbol()) {
        notice(QStringLiteral("Select different assets to swap"));
        co_return;
    }
    // Saved before the request replaces the quote, for the comparison of the outputs at the end.
    const std::optional<double> oldOutput = swap->selectedQuote() ? std::optional<double>(swap->selectedQuote()->amountOut) : std::nullopt;
    swap->setAmount(amount);
    // The number and the original text are both handed over; the text keeps digits that a double
    // cannot hold.
    swap->setAmountText(text);
    const ChainModel chain = wallet->currentChain();
    const quint64 epoch = wallet->selectionEpoch();
    // Marks which request has to clear the busy flag. A second request started while one is
    // running does not own it, and so cannot end the first one's loading state.
    const bool ownsFlag = !silent && !m_requestingQuote;
    if (ownsFlag) {
        m_requestingQuote = true;
        refresh();
    }
    // Has to run on each way out after the flag is set while the screen lives; otherwise the
    // button would stay at "Loading...".
    auto finish = [self, ownsFlag] {
        if (self && ownsFlag && self->m_requestingQuote) {
            self->m_requestingQuote = false;
            self->refresh();
        }
    };

    std::optional<QString> address;
    // The cached address counts for a limited time and for the same chain and family. The age uses
    // the monotonic clock, so changing the system time neither extends nor ends it.
    const bool cacheUsable = m_cachedWalletAddress && m_cachedWalletAtMs
                             && Clock::instance().monotonicMs() - *m_cachedWalletAtMs < kAddressCacheMs
                             && m_cachedWalletChainId == chain.chainId && m_cachedWalletFamily == chain.chainFamily;
    if (cacheUsable) {
        address = m_cachedWalletAddress;
    } else {
        ++m_addressResolutions;
        try {
            auto resolving = wallet->resolveAddressForChainFamily(chain.chainFamily);
            address = co_await std::move(resolving);
        } catch (...) {
            address.reset();
        }
        if (!self || !swap || !wallet) co_return;
        self->m_cachedWalletAddress = address;
        self->m_cachedWalletChainId = chain.chainId;
        self->m_cachedWalletFamily = chain.chainFamily;
        self->m_cachedWalletAtMs = Clock::instance().monotonicMs();
    }
    // The chain or account changed while the address was resolved: this request is void.
    if (wallet->selectionEpoch() != epoch) {
        finish();
        co_return;
    }

    // Set again although refreshMain does so too, because this call uses the freshly resolved
    // address, which also exists for families other than EVM.
    swap->setQuoteContext(chain.chainId, swap_tokens::quoteAddress(tokens.pay, chain.chainFamily), tokens.pay.decimals, address,
                          swap_tokens::quoteAddress(tokens.receive, chain.chainFamily), tokens.receive.decimals);
    swap->setBalances(balance, readAmount(wallet->nativeBalance()));
    // Read before the wait, so it is the value this quote is requested with even if the user
    // changes the slippage while it loads.
    const double slippage = swap->slippage();
    try {
        auto quoting = swap->getQuote();
        co_await std::move(quoting);
    } catch (...) {
        // The flag is released before the error travels on, so a failed request leaves the button
        // usable.
        finish();
        throw;
    }
    if (!self || !swap || !wallet) co_return;
    // The network or account changed while the quote loaded: it belongs to the old selection.
    const ChainModel now = wallet->currentChain();
    if (wallet->selectionEpoch() != epoch || now.chainId != chain.chainId || now.chainFamily != chain.chainFamily) {
        swap->resetQuoteState();
        finish();
        co_return;
    }
    if (swap->selectedQuote()) {
        // These are the inputs from before the wait, not the current ones. If the user edits the
        // amount while the quote loads, the stored text differs from the field and the review
        // stays disabled.
        self->m_quotedAmountText = text;
        self->m_quotedSlippage = slippage;
        self->m_quotedChainId = chain.chainId;
    }
    // The quote is taken over before the ticker starts, so the first tick finds its time already
    // recorded and does not handle it as a new one.
    self->takeOverQuote();
    self->ensureQuoteRefreshTicker();
    if (oldOutput && *oldOutput > 0 && swap->selectedQuote()) {
        // The change in percent of the old output: from 100 to 98.5 is 1.5 and is announced, from
        // 100 to 99.5 is 0.5 and is not. An old output of zero is excluded because it is the
        // divisor.
        const double change = std::abs(swap->selectedQuote()->amountOut - *oldOutput) / *oldOutput * 100;
        if (change > 1)
            WalletSnackBar::info(self, QStringLiteral("Quote updated — output changed by ") + fixed(change, 2) + u'%');
    }
    finish();
    self->refresh();
}

// Decides whether the visible quote may still be reviewed. It compares the quote's own chain, when
// it has one, and the stored request inputs with the current state.
bool SwapScreen::shownQuoteMatchesInputs() const
{
    if (!m_swap || !m_wallet || !m_swap->selectedQuote()) return false;
    const SwapQuoteModel& quote = *m_swap->selectedQuote();
    const qint64 chainId = m_wallet->currentChain().chainId;
    if (quote.executionChainId && *quote.executionChainId != chainId) return false;
    if (m_quotedChainId != chainId) return false;
    // A serialized transaction belongs to Solana and nowhere else.
    if (quote.executionSerializedTransactionBase64 && !quote.executionSerializedTransactionBase64->trimmed().isEmpty()
        && m_wallet->currentChain().chainFamily != ChainFamily::solana)
        return false;
    // The amount is compared as text, so "1" and "1.0" count as different and need a new quote.
    // The slippage can be compared exactly because both sides are copies of the provider's value,
    // not results of arithmetic.
    return m_amountEdit->text().trimmed() == m_quotedAmountText && m_swap->slippage() == m_quotedSlippage;
}

void SwapScreen::takeOverQuote()
{
    // Keeps two times: the provider's timestamp identifies the quote, and the monotonic one
    // measures its age independently of the system clock.
    m_quoteSeenAt = m_swap->quoteFetchedAt();
    m_quoteSeenAtMonotonicMs = m_quoteSeenAt ? std::optional<qint64>(Clock::instance().monotonicMs()) : std::nullopt;
    m_quoteRefreshRemaining = quoteRefreshRemainingSeconds();
    // The acknowledgement belonged to the previous quote's impact, so a new quote, even from the
    // timed refresh, has to be acknowledged again.
    m_riskAcknowledged = false;
}

int SwapScreen::quoteRefreshRemainingSeconds() const
{
    if (!m_quoteSeenAtMonotonicMs) return 0;
    // Whole seconds, rounded down, so 12900 ms counts as 12. The result is held at 0 once the
    // interval has passed, and that 0 is what triggers the silent refresh.
    const qint64 elapsed = (Clock::instance().monotonicMs() - *m_quoteSeenAtMonotonicMs) / 1000;
    return int(std::max<qint64>(0, kQuoteRefreshSeconds - elapsed));
}

bool SwapScreen::tickerAllowedToRun() const
{
    const AppLifecycleState state = AppLifecycle::instance().state();
    return state == AppLifecycleState::resumed;
}

void SwapScreen::ensureQuoteRefreshTicker()
{
    // A running ticker is left alone, because restarting it for each quote would push back the
    // next tick.
    if (m_ticker.isActive()) return;
    if (!tickerAllowedToRun()) {
        // Left the foreground while the request ran: start again on return.
        m_tickerPausedByLifecycle = true;
        return;
    }
    m_ticker.start(kTickerInterval);
}

QCoro::Task<void> SwapScreen::handleQuoteRefreshTick()
{
    QPointer<SwapScreen> self(this);
    QPointer<SwapProvider> swap = m_swap;
    if (!swap) co_return;
    const std::optional<QDateTime> fetched = swap->quoteFetchedAt();
    // A different timestamp means the provider has replaced or dropped its quote since the last
    // look. It is recorded before the remaining time is computed, so a new quote does not inherit
    // the old one's age.
    if (fetched != m_quoteSeenAt) {
        takeOverQuote();
        refresh();
    }
    if (swap->selectedQuote() && fetched) {
        const int remaining = quoteRefreshRemainingSeconds();
        // Refreshes when the displayed second changes, not on each tick.
        if (remaining != m_quoteRefreshRemaining) {
            m_quoteRefreshRemaining = remaining;
            refresh();
        }
        // The running flag keeps later ticks from starting a second request during the wait. If an
        // attempt brings no new quote, the remaining time stays 0 and the next tick tries again.
        // With an empty amount there is nothing to request.
        if (remaining == 0 && !m_silentRefreshRunning && !swap->isLoading() && !m_amountEdit->text().trimmed().isEmpty()) {
            m_silentRefreshRunning = true;
            refresh();
            try {
                auto requesting = requestQuote(true);
                co_await std::move(requesting);
            } catch (...) {
                if (self) {
                    // Reset on failure too; a flag left set would block every later silent refresh
                    // and keep the spinner turning.
                    self->m_silentRefreshRunning = false;
                    self->refresh();
                }
                throw;
            }
            if (!self) co_return;
            self->m_silentRefreshRunning = false;
            self->refresh();
        }
    } else if (m_quoteRefreshRemaining != 0) {
        // The quote is gone, so the countdown is cleared once; further ticks then find 0 and skip
        // the refresh.
        m_quoteRefreshRemaining = 0;
        refresh();
    }
}

void SwapScreen::onLifecycle(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) {
        // The ticker resumes only if it had been running or was wanted when the foreground was
        // left. A screen without a quote is not given one by returning to the app.
        if (m_tickerPausedByLifecycle && !m_ticker.isActive()) m_ticker.start(kTickerInterval);
        m_tickerPausedByLifecycle = false;
        return;
    }
    // The flag is set but not cleared here, because several background states can follow one
    // another and the ticker is already stopped by the second.
    if (m_ticker.isActive()) m_tickerPausedByLifecycle = true;
    m_ticker.stop();
}

// ---- direction, MAX, review and slippage -----------------------------------------------------

void SwapScreen::flipDirection()
{
    if (!m_swap) return;
    // The count keeps growing instead of toggling, so each tap turns the arrows onward: 0.5, 1.0,
    // 1.5 and so on.
    m_directionTurns += 0.5;
    static_cast<DirectionButton*>(m_direction)->turnTo(m_directionTurns);
    // Read before the provider changes direction and drops the quote, since the old output becomes
    // the new amount to pay.
    const double output = readAmount(m_swap->estimatedOutput());
    m_swap->swapDirection();
    // The selections must change places along with the provider's symbols, or resolveTokens would
    // pair a symbol with the other side's token.
    std::swap(m_selectedFrom, m_selectedTo);
    m_swap->resetQuoteState();
    if (output > 0) {
        // The signal is held back because refresh is called directly below; an output of 2500.5
        // arrives in the field as "2500.500000".
        const QSignalBlocker block(m_amountEdit);
        m_amountEdit->setText(fixed(output, 6));
        m_swap->setAmount(output);
    }
    refresh();
}

// Fills in the whole balance, less a reserve for fees when the native coin is sold. Other tokens
// need no reserve, since fees are not paid in them.
void SwapScreen::applyMax()
{
    if (!m_swap || !m_wallet) return;
    const TokenModel pay = resolveTokens().pay;
    BigInt value = pay.balance;
    if (pay.isNative) {
        double reserve = 0.002;
        if (const std::optional<GasFeeSuggestion>& gas = m_wallet->gasSuggestion()) {
            // Prices 150000 gas at the market maximum and adds 20 percent: 20 gwei gives 0.003 *
            // 1.2 = 0.0036. The limits 0.0001 and 0.1 stop an extreme gas price from reserving
            // nothing or nearly everything. Without a suggestion the reserve is 0.002.
            reserve = std::clamp(approximateAtomicUnits(gas->market.maxFee * BigInt(150000), 18) * 1.2, 0.0001, 0.1);
        }
        // The text is limited to the token's own decimals, and to 12 at most, so it can be parsed
        // into whole units.
        const BigInt reserveUnits = parseDecimalToAtomicUnits(fixed(reserve, std::min(pay.decimals, 12)), pay.decimals);
        // A balance at or below the reserve gives zero instead of a negative amount. With 1 coin
        // and a reserve of 0.0036, the field receives 0.996400.
        value = pay.balance > reserveUnits ? BigInt(pay.balance - reserveUnits) : BigInt(0);
    }
    const QString text = sixDecimalsDown(value, pay.decimals);
    {
        const QSignalBlocker block(m_amountEdit);
        m_amountEdit->setText(text);
    }
    m_swap->setAmount(readAmount(text));
    // The amount changed, so the previous quote no longer applies and is dropped rather than
    // merely blocked from review.
    m_swap->resetQuoteState();
    refresh();
}

void SwapScreen::openReviewSheet()
{
    Q_EMIT reviewRequested();
    const Resolved tokens = resolveTokens();
    // This is the provider's own fee, without the speed multiplier that derive applies to the
    // number on the card.
    const std::optional<double> fee = m_swap && m_swap->selectedQuote() ? std::optional<double>(m_swap->networkFeeUsd()) : std::nullopt;
    const double balance = approximateAtomicUnits(tokens.pay.balance, tokens.pay.decimals);
    // The sheet runs as a separate task. The tokens, fee and balance are gathered here, so it
    // starts from one consistent snapshot.
    AppZone::spawn(runReviewSheet(tokens.pay, tokens.receive, fee, balance));
}

void SwapScreen::openSettingsHub()
{
    auto opening = openScreen(ScreenRegistry::instance().settingsScreen, QPointer<Navigator>(Navigator::of(this)),
                              QPointer<QWidget>(this));
    Q_UNUSED(opening);
}

void SwapScreen::openSlippageSheet()
{
    Q_EMIT slippageSettingsRequested();
    // The namespace is spelled out because the member function of the same name would otherwise be
    // found first. The chosen value goes to the swap provider, not back through this call.
    auto opening = corvane::openSlippageSheet(QPointer<QWidget>(this), m_swap);
    Q_UNUSED(opening);
}

} // namespace corvane
