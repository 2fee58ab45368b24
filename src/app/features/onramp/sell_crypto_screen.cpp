/*
 * Shows the sell page, where the user picks an asset, an amount, a currency and a region, compares
 * provider quotes and goes on to a provider's checkout. User input goes to the off-ramp provider,
 * which holds the sale's state; its change signal, like those of the wallet and the admin
 * configuration, queues one refresh that redraws the page from that state. The refresh rebuilds
 * the quote tiles when what they show has changed, and picks the bottom button's label and action.
 * Coroutines handle the steps that wait: finding the payout address, opening the checkout and
 * asking for a region.
 */
#include "features/onramp/sell_crypto_screen.h"

#include "core/multichain/chain_family.h"
#include "core/security/secure_screen_state_mixin.h"
#include "features/onramp/onramp_quote_ui.h"
#include "features/onramp/ramp_widgets.h"
#include "features/redesign/shell_tab_widgets.h"
#include "state/admin_config_provider.h"
#include "state/offramp_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/decimal_amount.h"
#include "utils/launch_url_helper.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/runtime_mode_banner.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

using namespace ramp_ui;

// Limits both the typed text and what parseSellAmount accepts, since balance texts reach the
// parser without passing through the field.
constexpr int kAmountMaxLength = 40;
// The number of places fillMax reads the native balance text with, before it cuts the amount to
// six.
constexpr int kNativeDecimals = 18;

// Installs a vertical layout without margins on the owner; callers that need margins set them
// afterwards.
QVBoxLayout* column(QWidget* owner, int spacing = 8)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* card(QWidget* body, const QString& name)
{
    AppCardParams params;
    params.padding = QMargins(16, 14, 16, 14);
    auto* c = new AppCard(body, params);
    c->setObjectName(name);
    return c;
}

/// One selectable sell quote; the selection's border and tint fade in over 200 ms.
class SellQuoteTile : public Pressable {
public:
    // The tile takes what it needs from the quote into its labels and keeps no copy. The mix
    // starts at its final value, so a tile is drawn settled unless animateFrom is called.
    SellQuoteTile(const FiatQuoteModel& quote, bool selected, std::function<void()> onTap, QWidget* parent = nullptr)
        : Pressable(parent), m_selected(selected), m_mix(selected ? 1.0 : 0.0)
    {
        setObjectName(QStringLiteral("sellQuoteTile"));
        setAccessibleName(quote.provider);
        setOnTap(std::move(onTap));
        setInkRadius(14);
        const AppTheme& t = Theme::current();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(3);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(ramp_ui::text(quote.provider, t.titleMedium.withWeight(700), QStringLiteral("sellTileProvider"), false), 1);
        if (quote.isEstimated) {
            auto* badge = new RampChip(QStringLiteral("ESTIMATED"), amber());
            badge->setObjectName(QStringLiteral("sellTileEstimated"));
            top->addWidget(badge);
        }
        lines->addLayout(top);
        const TextStyle small = t.bodySmall.withColor(muted());
        // The total is the provider's fee plus the network fee: with 3 and 1.5 in USD the line
        // ends in "Total fees: $4.50".
        lines->addWidget(ramp_ui::text(QStringLiteral("Provider fee: ") + SellCryptoScreen::providerFeePercentLabel(quote) +
                                  QStringLiteral(" • Network fee: ~") + SellCryptoScreen::formatSellFiat(quote.networkFee, quote.fiatCurrency) +
                                  QStringLiteral(" • Total fees: ") +
                                  SellCryptoScreen::formatSellFiat(quote.feeAmount + quote.networkFee, quote.fiatCurrency),
                              small, QStringLiteral("sellTileFees"), false));
        lines->addWidget(ramp_ui::text(OnrampQuoteUi::estimatedArrivalLabel(quote), small, QStringLiteral("sellTileArrival"), false));
        lines->addWidget(ramp_ui::text(OnrampQuoteUi::poweredByLabel(quote), small, QStringLiteral("sellTilePowered"), false));
        lines->addWidget(ramp_ui::text(quote.paymentMethods, small, QStringLiteral("sellTileMethods"), false));
        row->addLayout(lines, 1);
        auto* payout = ramp_ui::text(SellCryptoScreen::formatSellFiat(quote.fiatAmount, quote.fiatCurrency),
                            t.titleMedium.withWeight(800).withColor(green()), QStringLiteral("sellTilePayout"), false);
        payout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(payout, 0, Qt::AlignVCenter);
    }

    bool isSelected() const { return m_selected; }

    // Lets a newly built tile take up the look of the one it replaces and fade to its own state.
    // Without it a change of selection would jump, because refreshQuoteArea builds new tiles
    // instead of updating the old ones.
    void animateFrom(bool wasSelected)
    {
        if (wasSelected == m_selected) return;
        auto* fade = new QVariantAnimation(this);
        fade->setDuration(200);
        fade->setStartValue(wasSelected ? 1.0 : 0.0);
        fade->setEndValue(m_selected ? 1.0 : 0.0);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_mix = v.toDouble();
            update();
        });
        // Puts the tile into its old look before the animation runs, so the final look does not
        // flash up first.
        m_mix = wasSelected ? 1.0 : 0.0;
        // The animation deletes itself when it ends; as a child of the tile it also goes if the
        // tile is removed in the middle of the fade.
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        // The border grows from 1 to 2 with the mix, and the shape is inset by half of it so the
        // stroke stays inside the widget. At a mix of 0.5 the border is 1.5, the inset 0.75 and
        // the tint 0.09.
        const qreal border = 1 + m_mix;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 14, 14);
        p.fillPath(shape, WalletUiColors::at(WalletUiColors::primary(), 0.04 + 0.10 * m_mix));
        paintInk(p, shape);
        const QColor idle = WalletUiColors::at(t.outlineVariant, 0.72);
        const QColor primary = WalletUiColors::primary();
        // Blends each channel from the idle outline to the primary colour; the alpha runs to 1, so
        // a selected tile has an opaque edge.
        const QColor edge = QColor::fromRgbF(idle.redF() + (primary.redF() - idle.redF()) * m_mix,
                                             idle.greenF() + (primary.greenF() - idle.greenF()) * m_mix,
                                             idle.blueF() + (primary.blueF() - idle.blueF()) * m_mix,
                                             idle.alphaF() + (1.0 - idle.alphaF()) * m_mix);
        p.setPen(QPen(edge, border));
        p.drawPath(shape);
    }

private:
    bool m_selected;
    qreal m_mix;
};

// Writes the units with all their places and without group separators, because cutToSixDecimals
// parses the text again. A negative number of decimals counts as no fraction digits.
QString decimalTextOf(const BigInt& units, int decimals)
{
    AtomicFormatOptions plain;
    plain.groupWhole = false;
    return formatAtomicUnits(units, decimals, std::max(decimals, 0), plain);
}

} // namespace

SellCryptoScreen::SellCryptoScreen(WalletProvider& wallet, OffRampProvider& offRamp, AdminConfigProvider& admin, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_offRamp(&offRamp), m_admin(&admin), m_secure(std::make_unique<SecureScreenStateMixin>())
{
    setObjectName(QStringLiteral("sellCryptoScreen"));
    const AppTheme& t = Theme::current();

    auto* inner = new QWidget;
    auto* page = column(inner, 0);
    page->addWidget(new PageAppBar(QStringLiteral("Sell Crypto"), inner));
    m_pages = new QStackedWidget(inner);
    page->addWidget(m_pages, 1);

    // The order of the two pages is fixed: refresh shows index 0, this notice, when selling is
    // off, and index 1, the form, when it is on.
    auto* off = new QWidget;
    off->setObjectName(QStringLiteral("sellUnavailable"));
    auto* offColumn = column(off);
    offColumn->setContentsMargins(24, 24, 24, 24);
    offColumn->addStretch(1);
    auto* offText = text(QStringLiteral("Sell is currently unavailable by operator policy. Please try again later."),
                         t.bodyMedium.withColor(muted()), QStringLiteral("sellUnavailableText"));
    offText->setAlignment(Qt::AlignCenter);
    offColumn->addWidget(offText);
    offColumn->addStretch(1);
    m_pages->addWidget(off);

    auto* main = new QWidget;
    auto* mainColumn = column(main, 0);
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("sellScroll"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sellContent"));
    auto* col = column(content, 10);
    col->setContentsMargins(16, 8, 16, 16);
    scroll->setContent(content);
    mainColumn->addWidget(scroll, 1);

    m_banner = new RuntimeModeBanner(RuntimeModeBannerType::simulation,
                                     QStringLiteral("Provider API keys not configured. Quotes shown are estimated only — checkout is blocked."));
    m_banner->setObjectName(QStringLiteral("sellSimulationBanner"));
    col->addWidget(m_banner);

    const TextStyle caption = t.labelLarge.withWeight(600).withColor(muted());
    col->addWidget(text(QStringLiteral("You're selling"), caption, QStringLiteral("sellSellingCaption"), false));
    {
        auto* body = new QWidget;
        auto* c = column(body, 8);
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        m_amountEdit = new QLineEdit;
        m_amountEdit->setObjectName(QStringLiteral("sellAmountEdit"));
        m_amountEdit->setAccessibleName(QStringLiteral("Amount"));
        m_amountEdit->setPlaceholderText(QStringLiteral("0.0"));
        m_amountEdit->setFrame(false);
        m_amountEdit->setMaxLength(kAmountMaxLength);
        m_amountEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_amountEdit->setFont(t.font(t.headlineMedium.withWeight(700)));
        m_amountEdit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
        // Fires for the user's own edits, not for setText, so fillMax has to pass its amount on
        // itself.
        connect(m_amountEdit, &QLineEdit::textEdited, this, &SellCryptoScreen::onAmountEdited);
        line->addWidget(m_amountEdit, 1);
        m_assetBox = dropDown(QStringLiteral("Asset"), assetSymbols());
        // Replaces the object name dropDown has just set; "Asset" remains as the accessible name.
        m_assetBox->setObjectName(QStringLiteral("sellAssetBox"));
        // Fires when the user picks an entry, not when refresh sets the index, so showing the
        // provider's asset does not write it back.
        connect(m_assetBox, &QComboBox::activated, this, [this](int index) {
            if (!m_offRamp) return;
            m_offRamp->setAsset(assetSymbols().value(index));
            // The address belongs to the asset: Bitcoin needs another one than the other assets,
            // so a new choice has to write it again.
            writeWalletAddress();
        });
        line->addWidget(m_assetBox);
        c->addLayout(line);
        auto* availableRow = new QHBoxLayout;
        availableRow->setSpacing(8);
        m_available = text(QString(), t.bodySmall.withColor(muted()), QStringLiteral("sellAvailable"), false);
        availableRow->addWidget(m_available, 1);
        ShellPill::Look look;
        look.fill = WalletUiColors::at(WalletUiColors::primary(), 0.18);
        look.text = WalletUiColors::accentGlow();
        look.textSize = 11;
        look.weight = 800;
        look.height = 24;
        look.horizontalPadding = 10;
        auto* max = new ShellPill(QStringLiteral("MAX"), look, [this] { fillMax(); });
        max->setObjectName(QStringLiteral("sellMax"));
        availableRow->addWidget(max);
        c->addLayout(availableRow);
        col->addWidget(card(body, QStringLiteral("sellAssetAmountCard")));
    }

    col->addWidget(text(QStringLiteral("You receive (estimated)"), caption, QStringLiteral("sellReceiveCaption"), false));
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        m_receive = text(QString(), t.headlineMedium.withWeight(700), QStringLiteral("sellReceiveValue"), false);
        line->addWidget(m_receive, 1);
        m_currencyBox = dropDown(QStringLiteral("Fiat currency"), fiatCurrencies());
        m_currencyBox->setObjectName(QStringLiteral("sellCurrencyBox"));
        connect(m_currencyBox, &QComboBox::activated, this, [this](int index) {
            if (m_offRamp) m_offRamp->setFiatCurrency(fiatCurrencies().value(index));
        });
        line->addWidget(m_currencyBox);
        col->addWidget(card(body, QStringLiteral("sellReceiveCard")));
    }

    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        m_region = text(QString(), t.bodyMedium.withColor(muted()), QStringLiteral("sellRegion"), false);
        row->addWidget(m_region, 1);
        ShellPill::Look look;
        look.text = WalletUiColors::primary();
        look.textSize = 13;
        look.weight = 700;
        look.height = 30;
        look.horizontalPadding = 8;
        auto* change = new ShellPill(QStringLiteral("Change"), look, [this] { changeRegion(); });
        change->setObjectName(QStringLiteral("sellRegionChange"));
        row->addWidget(change);
        col->addLayout(row);
    }

    // Left empty here; refreshQuoteArea fills it with the progress ring, the error card or the
    // tiles.
    m_quoteHolder = new QVBoxLayout;
    m_quoteHolder->setContentsMargins(0, 0, 0, 0);
    m_quoteHolder->setSpacing(10);
    col->addLayout(m_quoteHolder);
    // Room for the last tile to scroll clear of the bar below.
    col->addSpacing(24);
    col->addStretch(1);

    // The bar stays at the bottom.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("sellCtaBar"));
    auto* barColumn = column(bar, 8);
    barColumn->setContentsMargins(16, 10, 16, 16);
    // refreshBar shows this row when there are quotes and one is selected, and fills in that
    // quote's payout.
    m_bestRow = new QWidget;
    auto* bestLine = new QHBoxLayout(m_bestRow);
    bestLine->setContentsMargins(0, 0, 0, 0);
    bestLine->addWidget(text(QStringLiteral("Best quote"), t.bodySmall.withColor(muted()), QStringLiteral("sellBestCaption"), false), 1);
    m_bestValue = text(QString(), t.bodyMedium.withWeight(700).withColor(green()), QStringLiteral("sellBestValue"), false);
    m_bestValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bestLine->addWidget(m_bestValue);
    barColumn->addWidget(m_bestRow);
    m_action = new RampActionButton(QStringLiteral("Enter amount to sell"));
    m_action->setObjectName(QStringLiteral("sellAction"));
    barColumn->addWidget(m_action);
    mainColumn->addWidget(bar);
    m_pages->addWidget(main);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // The three sources share one queued refresh, so a change in several of them at once redraws
    // the page a single time.
    connect(m_offRamp, &OffRampProvider::changed, this, &SellCryptoScreen::scheduleRefresh);
    connect(m_wallet, &WalletProvider::changed, this, &SellCryptoScreen::scheduleRefresh);
    connect(m_admin, &AdminConfigProvider::changed, this, &SellCryptoScreen::scheduleRefresh);
    // Runs directly and after all widgets exist, because refresh uses the banner, boxes, labels
    // and button without checking them.
    refresh();
    // After the first frame, as the page settles in.
    QTimer::singleShot(0, this, [this] { writeWalletAddress(); });
}

SellCryptoScreen::~SellCryptoScreen() = default;

// The asset box is filled from this list and its index is looked up here again, so both uses
// depend on the same order.
const QStringList& SellCryptoScreen::assetSymbols()
{
    static const QStringList list{QStringLiteral("ETH"), QStringLiteral("BTC"), QStringLiteral("USDC"),
                                  QStringLiteral("USDT"), QStringLiteral("BNB"), QStringLiteral("MATIC")};
    return list;
}

const QStringList& SellCryptoScreen::fiatCurrencies()
{
    static const QStringList list{QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP")};
    return list;
}

// The three listed currencies get their sign; another code is put in front of the number as it is,
// without a space, so 12.5 in CHF becomes "CHF12.50".
QString SellCryptoScreen::formatSellFiat(double amount, const QString& currency)
{
    QString prefix = currency;
    if (currency == QLatin1String("USD")) prefix = QStringLiteral("$");
    else if (currency == QLatin1String("EUR")) prefix = QStringLiteral("€");
    else if (currency == QLatin1String("GBP")) prefix = QStringLiteral("£");
    return prefix + formatFixed(amount, 2);
}

// The share is taken of the whole sale, the payout with both fees added back. A payout of 95, a
// provider fee of 4 and a network fee of 1 make 100, hence "4.0%".
QString SellCryptoScreen::providerFeePercentLabel(const FiatQuoteModel& quote)
{
    const double total = quote.fiatAmount + quote.feeAmount + quote.networkFee;
    // Written as a negation so that a total that is not a number also ends here, before the
    // division.
    if (!(total > 0)) return QStringLiteral("0.0%");
    return formatFixed(quote.feeAmount / total * 100, 1) + u'%';
}

// Returns 0 for text it cannot read, which the page treats as no amount. "12", "12." and ".5" are
// read; "-2", "1e5" and "1,5" are not.
double SellCryptoScreen::parseSellAmount(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (trimmed.size() > kAmountMaxLength || !plain.match(trimmed).hasMatch()) return 0;
    bool ok = false;
    // The C locale keeps the point as the decimal separator whatever the system language is, in
    // line with the pattern above.
    const double value = QLocale::c().toDouble(trimmed, &ok);
    // Rules out a failed or infinite conversion, so the comparisons with the balance work on an
    // ordinary number.
    return ok && std::isfinite(value) ? value : 0;
}

// Works on whole units to avoid floating-point rounding. "1.23456789" with 18 decimals is divided
// by 10^12 to 1234567 and shown as "1.234567"; "5.25" with 2 decimals is multiplied by 10^4 to
// 5250000 and shown as "5.250000".
QString SellCryptoScreen::cutToSixDecimals(const QString& decimalText, int decimals)
{
    // A negative number of decimals counts as 0, and the upper limit bounds the power of ten used
    // below.
    const int places = std::clamp(decimals, 0, kMaxAmountDecimals);
    const BigInt units = parseDecimalToAtomicUnits(decimalText, places);
    // Dropping the digits past the sixth keeps the text at or below what is held.
    const BigInt cut = places > 6 ? units / pow10(places - 6) : units * pow10(6 - places);
    AtomicFormatOptions options;
    options.groupWhole = false;
    options.minFractionDigits = 6;
    return formatAtomicUnits(cut, 6, 6, options);
}

// In upper case, because the lookups compare symbols in upper case. Without a wallet there is no
// value, and no symbol equals that.
std::optional<QString> SellCryptoScreen::nativeSymbol() const
{
    if (!m_wallet) return std::nullopt;
    return m_wallet->currentChain().symbol.toUpper();
}

// The balance as a number, used to compare with the amount. The current chain's own coin is tried
// first, then the first token with the symbol; an asset the wallet does not list counts as 0.
double SellCryptoScreen::availableBalance(const QString& symbol) const
{
    if (!m_wallet) return 0;
    const QString wanted = symbol.toUpper();
    if (wanted == nativeSymbol()) return parseSellAmount(m_wallet->nativeBalance());
    for (const TokenModel& token : m_wallet->tokens()) {
        // Native entries are passed over, since the chain's own coin has been dealt with above.
        if (token.isNative || token.symbol.toUpper() != wanted) continue;
        return approximateAtomicUnits(token.balance, token.decimals);
    }
    return 0;
}

// Searches in the same order as availableBalance, so the text and the limit describe the same
// holding, but takes the wallet's own formatting instead of the approximate number.
QString SellCryptoScreen::availableBalanceLabel(const QString& symbol) const
{
    const QString wanted = symbol.toUpper();
    // nativeSymbol has a value here because the wallet was checked first.
    if (m_wallet && wanted == nativeSymbol()) return m_wallet->nativeBalance() + u' ' + *nativeSymbol();
    if (m_wallet) {
        for (const TokenModel& token : m_wallet->tokens()) {
            if (token.isNative || token.symbol.toUpper() != wanted) continue;
            TokenBalanceFormat format;
            format.withSymbol = true;
            format.uppercaseSymbol = true;
            return token.formatBalance(format);
        }
    }
    return QStringLiteral("0 ") + wanted;
}

// Fills in the whole balance, cut to six places. If the wallet does not list the asset, the
// starting "0" goes through the same steps and the amount becomes 0.
void SellCryptoScreen::fillMax()
{
    if (!m_offRamp || !m_wallet) return;
    const QString wanted = m_offRamp->assetSymbol().toUpper();
    QString full = QStringLiteral("0");
    int decimals = 0;
    if (wanted == nativeSymbol()) {
        full = m_wallet->nativeBalance().trimmed();
        decimals = kNativeDecimals;
    } else {
        for (const TokenModel& token : m_wallet->tokens()) {
            if (token.isNative || token.symbol.toUpper() != wanted) continue;
            // Goes through exact decimal text rather than availableBalance, whose rounding could
            // give slightly more than is held.
            full = decimalTextOf(token.balance, token.decimals);
            decimals = token.decimals;
            break;
        }
    }
    const QString shown = cutToSixDecimals(full, decimals);
    m_amountEdit->setText(shown);
    // The amount is what the field shows, so the sale asks for no more than the user sees.
    m_offRamp->setAmount(parseSellAmount(shown));
}

// Unreadable text sets the amount to 0, so an earlier amount does not stay in force behind a field
// that no longer shows it.
void SellCryptoScreen::onAmountEdited(const QString& text)
{
    if (m_offRamp) m_offRamp->setAmount(parseSellAmount(text));
}

// Without an admin configuration the page counts as available; otherwise its sell switch decides.
bool SellCryptoScreen::isAvailable() const { return !m_admin || m_admin->config().sellEnabled; }

// Gathers all changes signalled before the next turn of the event loop into one refresh. The delay
// also means that a tile whose tap changes the selection is not replaced while it is still
// handling that tap.
void SellCryptoScreen::scheduleRefresh()
{
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change signalled during it queues another one instead
        // of being lost.
        m_refreshQueued = false;
        refresh();
    });
}

void SellCryptoScreen::refresh()
{
    const bool available = isAvailable();
    m_pages->setCurrentIndex(available ? 1 : 0);
    // While selling is off the form is left as it was; the configuration's change signal brings a
    // full refresh when it is switched on again. The two calls at the end rely on this check for
    // m_offRamp.
    if (!available || !m_offRamp) return;
    m_banner->setVisible(!m_offRamp->hasLiveProviders());
    const QString asset = m_offRamp->assetSymbol();
    // An asset that is not in the list gives -1, which is raised to 0 so the box shows its first
    // entry instead of none.
    m_assetBox->setCurrentIndex(std::max(0, static_cast<int>(assetSymbols().indexOf(asset))));
    m_currencyBox->setCurrentIndex(std::max(0, static_cast<int>(fiatCurrencies().indexOf(m_offRamp->fiatCurrency()))));
    m_available->setText(QStringLiteral("Available: ") + availableBalanceLabel(asset));
    m_region->setText(QStringLiteral("Region: ") + m_offRamp->regionCode());
    // Valid because the label was made by ramp_ui::text, which builds a StyledLabel.
    auto* receive = static_cast<StyledLabel*>(m_receive);
    // Loading comes first, so the payout of an earlier selection is not shown as the answer to a
    // request still under way.
    if (m_offRamp->isLoading()) {
        receive->setText(QStringLiteral("Loading…"));
        receive->setTextStyle(receive->textStyle().withColor(Qt::white));
    } else if (const auto& selected = m_offRamp->selectedQuote()) {
        receive->setText(formatSellFiat(selected->fiatAmount, m_offRamp->fiatCurrency()));
        receive->setTextStyle(receive->textStyle().withColor(green()));
    } else {
        receive->setText(QStringLiteral("—"));
        receive->setTextStyle(receive->textStyle().withColor(muted()));
    }
    refreshQuoteArea();
    refreshBar();
}

// Rebuilds the area below the region row in one of four forms: ring, error card, tiles or nothing.
// It expects m_offRamp to be set.
void SellCryptoScreen::refreshQuoteArea()
{
    const auto& selected = m_offRamp->selectedQuote();
    // Holds everything the area depends on. Anything new that is to be shown here must become part
    // of it, or a change of that value would not cause a redraw.
    TilesKey key{m_offRamp->quotes(), selected ? std::optional<QString>(selected->provider) : std::nullopt, m_offRamp->isLoading(),
                 m_offRamp->error()};
    // A refresh caused by, say, a new balance stops here, which keeps the tiles and any fade still
    // running.
    if (m_tilesShown && *m_tilesShown == key) return;
    // Read before m_tilesShown is overwritten below, as the old selection is where the fades
    // start.
    const std::optional<QString> wasSelected = m_tilesShown ? m_tilesShown->selectedProvider : std::nullopt;
    // Fades make sense between two drawings of the same quotes. After loading, or with a new list,
    // the tiles appear in their final state.
    const bool sameList = m_tilesShown && m_tilesShown->quotes == key.quotes && !m_tilesShown->loading;
    m_tilesShown = key;
    shell_tab::clearLayout(m_quoteHolder);
    const AppTheme& t = Theme::current();
    if (key.loading) {
        auto* ring = new ProgressRing(28);
        ring->setObjectName(QStringLiteral("sellQuotesLoading"));
        m_quoteHolder->addWidget(ring, 0, Qt::AlignHCenter);
        return;
    }
    // An error takes over the area when there are no quotes; with quotes present the tiles are
    // shown.
    if (key.error && key.quotes.isEmpty()) {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new IconView(Glyph::infoOutline, 20, muted()), 0, Qt::AlignTop);
        line->addWidget(text(*key.error, t.bodyMedium.withColor(muted()), QStringLiteral("sellEmptyQuotesText")), 1);
        m_quoteHolder->addWidget(card(body, QStringLiteral("sellEmptyQuotes")));
        return;
    }
    // Neither loading, error nor quotes, as before a first request: the area stays empty.
    if (key.quotes.isEmpty()) return;
    m_quoteHolder->addWidget(text(QStringLiteral("Provider quotes"), t.titleMedium.withWeight(700), QStringLiteral("sellQuotesTitle"), false));
    QPointer<SellCryptoScreen> self(this);
    for (const FiatQuoteModel& quote : key.quotes) {
        // Matched by provider name; with nothing selected the empty optional equals no name, so no
        // tile is marked.
        const bool isSelected = key.selectedProvider == quote.provider;
        auto* tile = new SellQuoteTile(quote, isSelected, [self, quote] {
            if (self && self->m_offRamp) self->m_offRamp->selectQuote(quote);
        });
        // When the selection moves from one provider to another, the first tile starts marked and
        // fades out, the second fades in, and the others stay still because their state is the
        // same.
        if (sameList) tile->animateFrom(wasSelected == quote.provider);
        m_quoteHolder->addWidget(tile);
    }
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 8);
    for (const QString& note : {QStringLiteral("KYC required by provider"), QStringLiteral("Bank transfer 1–3 business days")}) {
        auto* chip = new RampChip(note, muted(), true);
        chip->setObjectName(QStringLiteral("sellInfoChip"));
        flow->addWidget(chip);
    }
    m_quoteHolder->addWidget(chips);
}

// Chooses the button's label and action together, the first matching case deciding. A case that
// sets no action leaves the button disabled.
void SellCryptoScreen::refreshBar()
{
    const double amount = m_offRamp->amount();
    const QString asset = m_offRamp->assetSymbol();
    const double balance = availableBalance(asset);
    const bool loading = m_offRamp->isLoading();
    // An amount equal to the balance passes, so MAX can be quoted: a balance of 1.2345678 gives an
    // amount of 1.234567.
    const bool canGetQuotes = amount > 0 && amount <= balance && !loading;
    const bool hasQuotes = !m_offRamp->quotes().isEmpty();
    const std::optional<FiatQuoteModel>& selected = m_offRamp->selectedQuote();

    m_bestRow->setVisible(hasQuotes && selected.has_value());
    if (selected) m_bestValue->setText(formatSellFiat(selected->fiatAmount, m_offRamp->fiatCurrency()));

    QPointer<SellCryptoScreen> self(this);
    QString label;
    std::function<void()> action;
    // Existing quotes decide the button before the amount is looked at; the amount cases below
    // apply while there are none.
    if (hasQuotes) {
        if (!selected) {
            label = QStringLiteral("Select a provider");
        } else if (m_opening) {
            // Sets no action, so the button cannot start a second checkout while one is being
            // opened.
            label = QStringLiteral("Opening…");
        } else {
            // An estimated quote keeps its action as well: the press leads to checkout, which
            // explains in a dialog why the sale cannot go on.
            label = selected->isEstimated ? QStringLiteral("Provider unavailable") : QStringLiteral("Continue with ") + selected->provider;
            // The quote the bar names now is the one the press acts on.
            const FiatQuoteModel quote = *selected;
            action = [self, quote] {
                if (!self) return;
                playHaptic(HapticKind::mediumImpact);
                self->checkout(quote);
            };
        }
    } else if (!(amount > 0)) {
        label = QStringLiteral("Enter amount to sell");
    } else if (amount > balance) {
        // An amount of 2 against a balance of 1.5 ends here, without an action, so no quotes are
        // requested for it.
        label = QStringLiteral("Insufficient ") + asset + QStringLiteral(" balance");
    } else if (loading) {
        label = QStringLiteral("Getting quotes…");
    } else {
        label = QStringLiteral("Get Quotes");
        if (canGetQuotes) {
            action = [self] {
                if (!self || !self->m_offRamp) return;
                playHaptic(HapticKind::mediumImpact);
                self->m_offRamp->loadQuotes();
            };
        }
    }
    m_action->setLabel(label);
    // Also sets whether the button is enabled, which together with the busy state below decides
    // its tint.
    m_action->setAction(std::move(action));
    m_action->setBusy(loading || m_opening);
    m_action->setAmber(selected && selected->isEstimated);
}

// Gives the provider the address that fits the chosen asset. Callers do not wait for it, so the
// page, the provider or the asset may have changed by the time the Bitcoin address arrives.
QCoro::Task<void> SellCryptoScreen::writeWalletAddress()
{
    if (!m_offRamp || !m_wallet) co_return;
    const QString asset = m_offRamp->assetSymbol().toUpper();
    // Numbers the calls so that the latest one wins. If Bitcoin is chosen as write 4 and ETH as
    // write 5 before the address is found, write 4 sees 5 afterwards and drops its late result.
    const quint64 write = ++m_addressWrite;
    QPointer<SellCryptoScreen> self(this);
    QPointer<OffRampProvider> offRamp = m_offRamp;
    if (asset == QLatin1String("BTC")) {
        // A Bitcoin sale never names the EVM account; until the wallet's own Bitcoin address
        // is known (if ever), it names none.
        offRamp->setWalletAddress(QString());
        QPointer<WalletProvider> wallet = m_wallet;
        std::optional<QString> bitcoin;
        try {
            auto resolving = wallet->resolveAddressForChainFamily(ChainFamily::bitcoin);
            bitcoin = co_await std::move(resolving);
        } catch (...) {
            // No address of its own is what the page then names: none.
        }
        // The page is checked first, because the number is one of its members. The asset is
        // compared too, since it can change in the provider without a new write from this page.
        if (!self || !offRamp || write != m_addressWrite || offRamp->assetSymbol().toUpper() != asset) co_return;
        // If the lookup failed or found nothing, the sale goes on naming no address.
        offRamp->setWalletAddress(bitcoin.value_or(QString()).trimmed());
    } else {
        // Matches lower-case digits because the address is lowered first: a mixed-case address is
        // accepted and passed on in lower case, and text of another form or length results in no
        // address.
        static const QRegularExpression hex(QStringLiteral("^0x[0-9a-f]{40}$"));
        const QString lower = m_wallet->address().value_or(QString()).trimmed().toLower();
        offRamp->setWalletAddress(hex.match(lower).hasMatch() ? lower : QString());
    }
    // Reached when the write was carried through; a call that was overtaken returns earlier and
    // does not emit the signal.
    m_addressAsset = asset;
    Q_EMIT walletAddressWritten();
}

// Opens the provider's page for one quote and then resets the provider. The quote is taken by
// value, because the refresh below replaces the button action that holds the caller's copy and the
// coroutine still needs it after waiting.
QCoro::Task<void> SellCryptoScreen::checkout(FiatQuoteModel quote)
{
    // Comes before the opening flag is set, so the dialog leaves the button as it was.
    if (quote.isEstimated) {
        showEstimatedBlockedDialog();
        co_return;
    }
    if (m_opening || !m_offRamp) co_return;
    // Set before the first wait and before the refresh, which then shows "Opening…" and takes the
    // action away. It must be cleared again below, or the page could not start another checkout.
    m_opening = true;
    refresh();
    QPointer<SellCryptoScreen> self(this);
    // A pointer of its own, since the provider is still to be reset if the page is closed during
    // the launch.
    QPointer<OffRampProvider> offRamp = m_offRamp;
    const QUrl url(quote.checkoutUrl.trimmed(), QUrl::StrictMode);
    bool opened = false;
    // A malformed address or one without a scheme is not launched; it counts as not opened and
    // ends in the error message.
    if (url.isValid() && !url.scheme().isEmpty()) {
        auto launching = launchUrlSmart(url);
        opened = co_await std::move(launching);
        if (!opened) {
            // One more try, through the same scheme check.
            auto retrying = launchUrlSmart(url);
            opened = co_await std::move(retrying);
        }
    }
    // The messages and the flag belong to the page, so they are skipped if it was closed in the
    // meantime.
    if (self) {
        if (opened) {
            WalletSnackBar::info(this, QStringLiteral("Redirected to ") + quote.provider + QStringLiteral(". Return here to check status."));
        } else {
            WalletSnackBar::error(this, QStringLiteral("Could not open ") + quote.provider + QStringLiteral(" checkout."));
        }
        m_opening = false;
    }
    // Done whether or not the checkout opened, and also when the page is gone.
    if (offRamp) offRamp->reset();
    if (!self) co_return;
    // Needed as a direct call: m_opening is the page's own flag, and clearing it sends no change
    // signal.
    refresh();
    Q_EMIT checkoutFinished();
}

// Asks for a region code in a dialog and waits for it to close. Without an overlay host above the
// page nothing happens.
QCoro::Task<void> SellCryptoScreen::changeRegion()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host || !m_offRamp) co_return;
    QPointer<SellCryptoScreen> self(this);
    QPointer<OffRampProvider> offRamp = m_offRamp;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("sellRegionDialog"));
    auto* c = column(body, 14);
    c->addWidget(text(QStringLiteral("Enter region code"), t.titleLarge.withWeight(700), QStringLiteral("sellRegionDialogTitle")));
    auto* field = new QLineEdit(m_offRamp->regionCode());
    field->setObjectName(QStringLiteral("sellRegionField"));
    field->setPlaceholderText(QStringLiteral("e.g. US, DE, GB"));
    field->setMaxLength(2);
    field->setFont(t.font(t.bodyMedium));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 8px 10px; }")
                             .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                  t.textFieldEnabledBorder.name(QColor::HexArgb)));
    // Shows the code in capitals while it is typed. setText moves the cursor to the end, so its
    // place is put back: typing "u" before "S" leaves it after the first letter, not the second.
    // As setText does not fire textEdited, the handler does not call itself.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& value) {
        const int cursor = field->cursorPosition();
        field->setText(value.toUpper());
        field->setCursorPosition(cursor);
    });
    c->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Closes without a value, which the check after the wait reads as no change.
    buttons->addWidget(shell_tab::dialogCancelButton([body] {
        if (Overlay* overlay = Overlay::of(body)) overlay->close();
    }, QStringLiteral("sellRegionCancel")));
    auto* apply = new FilledButton(QStringLiteral("Apply"), [body, field] {
        // The overlay is looked up when the button is pressed, since it does not exist yet while
        // the body is being built.
        if (Overlay* overlay = Overlay::of(body)) overlay->close(field->text().trimmed());
    });
    apply->setObjectName(QStringLiteral("sellRegionApply"));
    buttons->addWidget(apply);
    c->addLayout(buttons);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(300);
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.maxWidth = 420;
    Overlay* overlay = host->showDialog(dialog, options);
    field->setFocus();
    auto closing = detail::CompletionAwaiter(overlay, &Overlay::completed);
    const QVariant result = co_await std::move(closing);
    // The page or the provider may have gone while the dialog was open.
    if (!self || !offRamp) co_return;
    // A string comes from Apply; a result of another type, or none, becomes an empty code. The
    // region then stays as it was, just as when Apply is pressed on an empty field.
    const QString code = result.typeId() == QMetaType::QString ? result.toString().trimmed() : QString();
    if (!code.isEmpty()) offRamp->setRegion(code);
}

// Explains why an estimated quote cannot be checked out. Nothing depends on the answer, so unlike
// changeRegion it does not wait for the dialog to close.
void SellCryptoScreen::showEstimatedBlockedDialog()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("sellEstimatedDialog"));
    auto* c = column(body, 12);
    c->addWidget(text(QStringLiteral("Provider unavailable"), t.titleLarge.withWeight(700), QStringLiteral("sellEstimatedTitle")));
    c->addWidget(text(QStringLiteral("Provider API keys are not configured — this sale cannot be completed.\n\nGo to Settings → API Keys "
                                     "and add a MoonPay, Transak, or Ramp API key to enable live sell quotes and checkout."),
                      t.bodyMedium.withColor(muted()), QStringLiteral("sellEstimatedText")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new FilledButton(QStringLiteral("OK"), [body] {
        if (Overlay* overlay = Overlay::of(body)) overlay->close();
    });
    ok->setObjectName(QStringLiteral("sellEstimatedOk"));
    buttons->addWidget(ok);
    c->addLayout(buttons);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(320);
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.maxWidth = 520;
    host->showDialog(dialog, options);
}

} // namespace corvane
