/*
 * Lets the user pick a currency and amount, and turns them into an order or nothing. Edits and
 * chip taps change the amount text or m_currency and then call refresh(), which derives the
 * prefix, estimate, button state and chip highlight from them. show() puts the sheet in an overlay
 * and waits for its completion; continuePurchase() pushes the purchase page, waits for its result
 * and closes that overlay with it, which resumes show(). The estimate is for display: the page
 * receives the fiat amount and currency, not the computed crypto amount.
 */
#include "features/onramp/buy_crypto_sheet.h"

#include "features/onramp/onramp_screen.h"
#include "screens/screen_registry.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

// Shared by the amount field and the unselected chips, so both read as the same kind of surface.
constexpr QRgb kFieldFill = 0xFF1A2540;

/// One currency choice: highlighted in the brand colour when selected.
class CurrencyChip : public Pressable {
public:
    CurrencyChip(const QString& code, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(code);
        setAccessibleName(code);
        setObjectName(QStringLiteral("buyCurrency_") + code);
        setOnTap(std::move(onTap));
        // Matches the corner radius of the box in paintContent(), so the ink stays within the
        // rounded shape.
        setInkRadius(16);
        setHaptic(HapticKind::selectionClick);
        const AppTheme& t = Theme::current();
        setFont(t.font(t.labelLarge.withWeight(600)));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setSelected(bool selected)
    {
        // refresh() calls this for every chip on each keystroke; returning early spares the
        // repaint when nothing changed.
        if (m_selected == selected) return;
        m_selected = selected;
        setProperty("selected", selected);
        update();
    }
    // 32 is 16 pixels of padding on each side of the text; the height of 34 has to fit the 36
    // pixel strip that holds the chips.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 32, 34}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        // A one pixel pen is centred on its path, so the half pixel inset puts the outline on
        // whole pixels and keeps it from being clipped at the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(m_selected ? Qt::NoPen : QPen(WalletUiColors::at(t.outlineVariant, 0.72), 1));
        p.setBrush(m_selected ? WalletUiColors::primary() : QColor::fromRgba(kFieldFill));
        p.drawRoundedRect(box, 16, 16);
        // Drawn after the fill and before the text, so the ink shows on the box without covering
        // the code.
        paintInk(p);
        p.setFont(font());
        p.setPen(m_selected ? QColor(Qt::white) : QColor::fromRgba(WalletUiColors::muted));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_selected = false;
};

/// "on <network>" in a small rounded chip.
class ChainChip : public QWidget {
public:
    ChainChip(const QString& networkName, QWidget* parent) : QWidget(parent), m_text(QStringLiteral("on ") + networkName)
    {
        setObjectName(QStringLiteral("buyChainChip"));
        setAccessibleName(m_text);
        const AppTheme& t = Theme::current();
        setFont(t.font(t.labelMedium.withWeight(600)));
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(m_text) + 20, 26}; }
    // Far narrower than the hint, so that a long network name lets the title row shrink this chip;
    // paintEvent() then elides the text.
    QSize minimumSizeHint() const override { return {40, 26}; }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(WalletUiColors::primary(), 0.18));
        p.drawRoundedRect(QRectF(rect()), 13, 13);
        p.setFont(font());
        p.setPen(WalletUiColors::accentGlow());
        // The 10 pixels cut from each side are the 20 that sizeHint() adds, so at its full hint
        // width the text fits without an ellipsis.
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter,
                   QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width() - 20));
    }

private:
    QString m_text;
};

/// A small glyph drawn in line style: the estimate's swap arrows or the padlock.
class SmallGlyph : public QWidget {
public:
    enum class Kind { swap, lock };
    SmallGlyph(Kind kind, int size, QColor color, QWidget* parent) : QWidget(parent), m_kind(kind), m_color(color)
    {
        // Always square, which is why the padlock below can take all its measures from the width.
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_kind == Kind::swap) {
            UiIcon(Glyph::swap).paint(p, QRectF(rect()), m_color);
            return;
        }
        // Every measure is a fraction of the width, so the shape scales: at size 14 the pen is 1.4
        // pixels wide.
        const qreal w = width();
        p.setPen(QPen(m_color, w / 10, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock; 180 *
        // 16 is the upper half of the ellipse, the top of the shackle.
        p.drawArc(QRectF(w * 0.3, w * 0.1, w * 0.4, w * 0.5), 0, 180 * 16);
        // The arc's box spans 0.1 to 0.6 of the width, so its ends lie at 0.35; the two legs go on
        // from there to 0.45, where the body begins.
        p.drawLine(QPointF(w * 0.3, w * 0.35), QPointF(w * 0.3, w * 0.45));
        p.drawLine(QPointF(w * 0.7, w * 0.35), QPointF(w * 0.7, w * 0.45));
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(w * 0.18, w * 0.45, w * 0.64, w * 0.45), w * 0.08, w * 0.08);
    }

private:
    Kind m_kind;
    QColor m_color;
};

void paintCloseGlyph(QPainter& p, const QRectF& box, const QColor& color)
{
    UiIcon(Glyph::close).paint(p, box, color);
}

} // namespace

// Creates the child widgets and ends with refresh(), which uses the prefix, preview, button and
// chips and so must not run before they all exist.
BuyCryptoSheet::BuyCryptoSheet(int chainId, QString networkName, QString assetSymbol, TransakService service,
                               QString walletAddress, FiatRates fiatPerUsd, QWidget* parent)
    : QWidget(parent),
      m_chainId(chainId),
      m_networkName(std::move(networkName)),
      m_assetSymbol(std::move(assetSymbol)),
      m_service(std::move(service)),
      m_walletAddress(std::move(walletAddress)),
      m_fiatPerUsd(std::move(fiatPerUsd))
{
    setObjectName(QStringLiteral("buyCryptoSheet"));
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("sheetHandle"));
    handle->setFixedSize(36, 4);
    // A plain QWidget paints no background of its own; the palette colour only shows with this
    // flag on.
    handle->setAutoFillBackground(true);
    QPalette handlePalette = handle->palette();
    handlePalette.setColor(QPalette::Window, WalletUiColors::at(WalletUiColors::muted, 0.6));
    handle->setPalette(handlePalette);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* title = new StyledLabel(QStringLiteral("Buy Crypto"), t.titleLarge.withWeight(700).withColor(Qt::white), this);
    title->setObjectName(QStringLiteral("buySheetTitle"));
    titleRow->addWidget(title);
    titleRow->addWidget(new ChainChip(m_networkName, this));
    titleRow->addStretch(1);
    // The overlay is looked up at the click, since the sheet is not inside one yet while it is
    // being constructed. Closing without a value makes show() complete with nothing.
    auto* close = new IconButton(paintCloseGlyph, QStringLiteral("Close"), [this] {
        if (Overlay* overlay = Overlay::of(this)) overlay->close();
    }, this);
    close->setObjectName(QStringLiteral("buySheetClose"));
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    column->addSpacing(20);

    column->addWidget(new StyledLabel(QStringLiteral("Amount"), t.labelLarge.withWeight(600).withColor(muted), this));
    column->addSpacing(8);
    auto* field = new QWidget(this);
    field->setObjectName(QStringLiteral("buyAmountField"));
    field->setAutoFillBackground(true);
    QPalette fieldPalette = field->palette();
    fieldPalette.setColor(QPalette::Window, QColor::fromRgba(kFieldFill));
    field->setPalette(fieldPalette);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(16, 10, 16, 10);
    fieldRow->setSpacing(6);
    TextStyle amountStyle = t.headlineMedium.withWeight(700).withColor(Qt::white);
    m_prefix = new StyledLabel(currencySymbol(m_currency), amountStyle, field);
    m_prefix->setObjectName(QStringLiteral("buyAmountPrefix"));
    fieldRow->addWidget(m_prefix);
    // The starting text is set before the signals are connected; the refresh() at the end of the
    // constructor works out its estimate.
    m_amount = new QLineEdit(QStringLiteral("100"), field);
    m_amount->setObjectName(QStringLiteral("buyAmountEdit"));
    m_amount->setFrame(false);
    m_amount->setMaxLength(24);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_amount->setFont(t.font(amountStyle));
    m_amount->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    m_amount->setAccessibleName(QStringLiteral("Amount"));
    // textEdited is emitted for user input only, so the setText() in onAmountEdited() does not
    // call that handler again.
    connect(m_amount, &QLineEdit::textEdited, this, &BuyCryptoSheet::onAmountEdited);
    // Return works in the field even while the button is disabled, so continuePurchase() repeats
    // the checks itself.
    connect(m_amount, &QLineEdit::returnPressed, this, [this] { continuePurchase(); });
    fieldRow->addWidget(m_amount, 1);
    column->addWidget(field);
    column->addSpacing(12);

    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto* chipStrip = new QWidget;
    auto* chipRow = new QHBoxLayout(chipStrip);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const QString& code : currencyCodes()) {
        auto* chip = new CurrencyChip(code, [this, code] { selectCurrency(code); }, chipStrip);
        chipRow->addWidget(chip);
        // Only CurrencyChip objects may go into this list: refresh() casts its entries back
        // without a check.
        m_chips.append(chip);
    }
    chipRow->addStretch(1);
    auto* chips = new QScrollArea(this);
    chips->setObjectName(QStringLiteral("buyCurrencyChips"));
    chips->setFrameShape(QFrame::NoFrame);
    // With both bars hidden, chips that do not fit are clipped by the area and do not force the
    // sheet to be wider.
    chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->setWidgetResizable(true);
    chips->setWidget(chipStrip);
    chips->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches the widget's background filling on; otherwise
    // the strip would cover the sheet's own colour.
    chipStrip->setAutoFillBackground(false);
    chips->setFixedHeight(36);
    column->addWidget(chips);
    column->addSpacing(16);

    auto* estimateRow = new QHBoxLayout;
    estimateRow->setSpacing(8);
    estimateRow->addWidget(new SmallGlyph(SmallGlyph::Kind::swap, 18, muted, this));
    estimateRow->addWidget(new StyledLabel(QStringLiteral("You receive (approx.)"), t.bodyMedium.withColor(muted), this));
    estimateRow->addStretch(1);
    m_preview = new StyledLabel(QString(), t.titleMedium.withWeight(700).withColor(Qt::white), this);
    m_preview->setObjectName(QStringLiteral("buyCryptoPreview"));
    // The asset symbol comes from the caller and is part of this text, so it must not be read as
    // markup.
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    estimateRow->addWidget(m_preview);
    column->addLayout(estimateRow);
    column->addSpacing(16);

    auto* poweredRow = new QHBoxLayout;
    poweredRow->setSpacing(6);
    poweredRow->addStretch(1);
    poweredRow->addWidget(new SmallGlyph(SmallGlyph::Kind::lock, 14, muted, this));
    poweredRow->addWidget(new StyledLabel(QStringLiteral("Powered by Transak"), t.bodySmall.withColor(muted), this));
    poweredRow->addStretch(1);
    column->addLayout(poweredRow);
    column->addSpacing(16);

    m_continue = new FilledButton(QStringLiteral("Continue to Purchase"), [this] { continuePurchase(); },
                                  FilledButton::Variant::filled, this);
    m_continue->setObjectName(QStringLiteral("buyContinue"));
    m_continue->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_continue);
    column->addSpacing(12);
    auto* footer = new StyledLabel(QStringLiteral("Fees typically 1–3%. Subject to KYC verification."),
                                   t.bodySmall.withColor(muted), this);
    footer->setAlignment(Qt::AlignHCenter);
    footer->setWordWrap(true);
    column->addWidget(footer);
    // A desktop has no on-screen keyboard to rise above.
    column->addSpacing(24);
    refresh();
}

// The parameters are taken by value, so the coroutine owns them and the caller's originals need
// not outlive the call.
QCoro::Task<std::optional<TransakOrder>> BuyCryptoSheet::show(QWidget* context, int chainId, QString networkName,
                                                              QString assetSymbol, TransakService service,
                                                              QString walletAddress, FiatRates fiatPerUsd)
{
    OverlayHost* host = OverlayHost::of(context);
    // Without a host there is nowhere to show the sheet, so this ends like a cancelled purchase.
    if (!host) co_return std::nullopt;
    auto* sheet = new BuyCryptoSheet(chainId, std::move(networkName), std::move(assetSymbol), std::move(service),
                                     std::move(walletAddress), std::move(fiatPerUsd));
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    options.maxHeightFraction = 1.0;
    // The pointer is guarded because showSheet() may return null, in which case no completion
    // would ever arrive to wait for.
    QPointer<Overlay> overlay = host->showSheet(new BottomSheetCard(sheet, {20, 12, 20, 0}), options);
    if (!overlay) co_return std::nullopt;
    // The overlay emits its completion also when it is destroyed without closing; a plain wait
    // on the signal would never resume then.
    detail::CompletionAwaiter completion(overlay.data(), &Overlay::completed);
    const QVariant result = co_await completion;
    // Any result that is not an order, such as the empty one from the close button, counts as no
    // purchase.
    if (!result.canConvert<TransakOrder>()) co_return std::nullopt;
    co_return result.value<TransakOrder>();
}

const QStringList& BuyCryptoSheet::currencyCodes()
{
    // Built once, on first use. The order here is the order of the chips, and a code added here
    // also needs a line in currencySymbol() unless the fallback is good enough.
    static const QStringList codes{QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP"),
                                   QStringLiteral("CAD"), QStringLiteral("AUD"), QStringLiteral("JPY")};
    return codes;
}

QString BuyCryptoSheet::currencySymbol(const QString& code)
{
    if (code == QLatin1String("USD")) return QStringLiteral("$");
    if (code == QLatin1String("EUR")) return QStringLiteral("€");
    if (code == QLatin1String("GBP")) return QStringLiteral("£");
    if (code == QLatin1String("CAD")) return QStringLiteral("CA$");
    if (code == QLatin1String("AUD")) return QStringLiteral("A$");
    if (code == QLatin1String("JPY")) return QStringLiteral("¥");
    // A code without a symbol is its own prefix: "CHF" gives "CHF ", with the space keeping it
    // apart from the amount.
    return code + u' ';
}

double BuyCryptoSheet::referencePrice(const QString& symbol)
{
    // Fixed figures for a rough estimate, not market data. The lookup is case sensitive, so
    // callers pass upper case. An unlisted symbol counts as one dollar a unit, so 100 dollars
    // shows as about 100 units.
    static const QHash<QString, double> prices{
        {QStringLiteral("ETH"), 3200}, {QStringLiteral("BNB"), 580},  {QStringLiteral("SOL"), 155},
        {QStringLiteral("MATIC"), 0.95}, {QStringLiteral("AVAX"), 38}, {QStringLiteral("ARB"), 1.2},
        {QStringLiteral("OP"), 2.5},    {QStringLiteral("CRO"), 0.13},
    };
    return prices.value(symbol, 1.0);
}

QString BuyCryptoSheet::filterAmountText(const QString& text)
{
    // Compares with the ASCII digits directly, so digits of other scripts end the number too.
    // "1,000" becomes "1", and ".5" becomes empty because it starts with no digit.
    qsizetype i = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    if (i == 0) return {};
    if (i < text.size() && text[i] == u'.') {
        // The dot stays even with no digit after it, so the user can type on. For "12.345", i is 2
        // and end stops at 5, which leaves "12.34".
        qsizetype end = i + 1;
        while (end < text.size() && end - i <= 2 && text[end] >= u'0' && text[end] <= u'9') ++end;
        i = end;
    }
    return text.left(i);
}

double BuyCryptoSheet::fiatAmount() const
{
    bool ok = false;
    // The C locale matches the filter, which lets only "." through as the decimal separator,
    // whatever the system's language. Empty or unreadable text counts as 0, which keeps the button
    // disabled.
    const double value = QLocale::c().toDouble(m_amount->text(), &ok);
    return ok ? value : 0.0;
}

// The minimum is one unit of the selected currency and is not converted: 1 passes in JPY as in
// USD, while 0.99 does not.
bool BuyCryptoSheet::canContinue() const { return OnRampScreen::supportsChain(m_chainId) && fiatAmount() >= 1; }

double BuyCryptoSheet::estimatedCrypto() const
{
    const double amount = fiatAmount();
    // Written as a negated comparison so that NaN is refused along with zero and negative amounts.
    if (!(amount > 0)) return 0;
    // Reference prices are in dollars: another currency is converted with the caller's rate,
    // and without one there is no estimate rather than a wrong one.
    double dollars = amount;
    if (m_currency != QLatin1String("USD")) {
        const auto rate = m_fiatPerUsd.constFind(m_currency);
        // A missing, zero, negative, NaN or infinite rate all end as 0, which cryptoPreview()
        // shows as a dash. constFind() looks the rate up without adding an entry.
        if (rate == m_fiatPerUsd.constEnd() || !(*rate > 0) || !std::isfinite(*rate)) return 0;
        // Rates are units per dollar, hence the division: 15000 JPY at a rate of 150 is 100
        // dollars.
        dollars = amount / *rate;
    }
    // 100 dollars of ETH at 3200 gives 0.03125.
    return dollars / referencePrice(m_assetSymbol.toUpper());
}

QString BuyCryptoSheet::cryptoPreview() const
{
    const double estimate = estimatedCrypto();
    // Zero means there is no estimate, so it must be handled before the last line, which would
    // show it as a tiny amount.
    if (estimate == 0) return QStringLiteral("— ") + m_assetSymbol;
    if (estimate >= 0.0001) return QStringLiteral("≈ ") + formatFixed(estimate, 6) + u' ' + m_assetSymbol;
    // Reached by small positive estimates only: 0.1 dollars of ETH is 0.00003125 and shows as "<
    // 0.0001 ETH".
    return QStringLiteral("< 0.0001 ") + m_assetSymbol;
}

void BuyCryptoSheet::selectCurrency(const QString& code)
{
    // Only the unit changes; the typed number stays, so 100 USD becomes 100 EUR. The code is not
    // checked against currencyCodes(), and an unlisted one highlights no chip.
    m_currency = code;
    refresh();
}

void BuyCryptoSheet::onAmountEdited(const QString& text)
{
    const QString filtered = filterAmountText(text);
    if (filtered != text) {
        // Read before setText(), which moves the cursor to the end. It is capped to the shorter
        // text: with "12.345" cut to "12.34", position 6 becomes 5.
        const int cursor = std::min(m_amount->cursorPosition(), static_cast<int>(filtered.size()));
        m_amount->setText(filtered);
        m_amount->setCursorPosition(cursor);
    }
    refresh();
}

// Must follow every change of the amount, m_currency or m_purchasing, as nothing else brings the
// widgets up to date.
void BuyCryptoSheet::refresh()
{
    m_prefix->setText(currencySymbol(m_currency));
    m_preview->setText(cryptoPreview());
    m_continue->setEnabled(canContinue() && !m_purchasing);
    for (Pressable* chip : std::as_const(m_chips)) {
        // The cast is valid because the constructor fills m_chips with CurrencyChip objects alone.
        static_cast<CurrencyChip*>(chip)->setSelected(chip->text() == m_currency);
    }
}

// Runs up to the first co_await at once, then goes on from the event loop. The sheet can be
// destroyed during either wait, so what follows each one uses guarded pointers first.
QCoro::Task<void> BuyCryptoSheet::continuePurchase()
{
    // Turns away the Return key on an invalid amount and a second start while one purchase is
    // running.
    if (!canContinue() || m_purchasing) co_return;
    QPointer<BuyCryptoSheet> self(this);
    // One snapshot of what the user set; the sheet may change under the page.
    const int chainId = m_chainId;
    const QString symbol = m_assetSymbol;
    const TransakService service = m_service;
    const QString address = m_walletAddress;
    const double amount = fiatAmount();
    const QString currency = m_currency;
    // Set before the first wait; otherwise a second press during the load would push a second
    // page.
    m_purchasing = true;
    refresh();

    auto loading = ScreenRegistry::instance().onRampScreen.load();
    try {
        co_await std::move(loading);
    } catch (...) {
        // The page's route then shows the fallback view; the next purchase loads again.
    }
    // Nothing of this object may be touched before this check, because the sheet may have been
    // deleted while the page was loading.
    if (!self) co_return;
    QPointer<Overlay> overlay = Overlay::of(this);
    QPointer<Navigator> navigator = Navigator::of(this);
    if (!overlay || overlay->isCompleted() || overlay->isClosing() || !navigator) {
        // The purchase did not start, so the flag is released and the button can be used again.
        m_purchasing = false;
        refresh();
        co_return;
    }
    // The page goes on the navigator, under the overlays: the sheet steps aside meanwhile.
    overlay->hide();
    auto purchase = navigator->pushForResult(OnRampScreen::route(chainId, symbol, service, address, amount, currency));
    const QVariant result = co_await std::move(purchase);
    // Only the guarded local pointer is used after this wait, not the sheet's members. If the
    // overlay went away or was closed meanwhile, the result has nowhere to go and is dropped.
    if (!overlay || overlay->isCompleted() || overlay->isClosing()) co_return;
    // An empty result closes the sheet as well, so leaving the page without an order does not
    // bring the hidden sheet back. That is why m_purchasing is not reset here.
    overlay->close(result);
}

} // namespace corvane
