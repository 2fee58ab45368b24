/*
 * Builds the page where someone compares on-ramp quotes, starts a checkout and follows recent
 * orders. The constructor lays out the widgets once; after that, state reaches them through
 * refresh(), which runs directly after choices on the page and, by way of scheduleRefresh(), after
 * change signals from the four state providers. The banner, missing-key, quote and order sections
 * remember what they last drew and are rebuilt on a difference alone. Loading quotes and the two
 * checkouts are coroutines: each raises a flag against a second start and checks through a
 * QPointer that the screen still exists after a wait. The age of the quotes is redrawn by a timer
 * that the first load starts.
 */
#include "features/onramp/buy_crypto_screen.h"

#include "core/config/feature_flags_service.h"
#include "core/onramp/onramp_settlement_service.h"
#include "core/onramp/transak_service.h"
#include "core/security/secure_screen_state_mixin.h"
#include "features/onramp/buy_crypto_sheet.h"
#include "features/onramp/onramp_quote_ui.h"
#include "features/onramp/ramp_widgets.h"
#include "features/redesign/shell_tab_widgets.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/onramp_provider.h"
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
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/errors.h"
#include "utils/launch_url_helper.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/runtime_mode_banner.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

using namespace ramp_ui;
using namespace std::chrono_literals;

// The same 30 seconds below which quoteAgeLabel() stays silent, so the first tick after a load is
// about when the age text first has something to say. Changing one without the other shifts that
// moment.
constexpr auto kFreshnessTick = 30s;
// Shared by the field's own length limit and by parseAmount(), so text that the field accepts is
// not refused later for its length.
constexpr int kAmountMaxLength = 24;
constexpr int kRegionMaxLength = 8;
// A list of up to this many orders is drawn whole and without a toggle; the sixth order brings the
// "View all" button.
constexpr int kCollapsedOrders = 5;

/// A square with a provider's initial.
class InitialBadge : public QWidget {
public:
    // The letter is settled here, once: "moonpay" gives "M", and an empty provider name gives "?"
    // so that the square is not left blank.
    InitialBadge(const QString& provider, QWidget* parent = nullptr)
        : QWidget(parent), m_letter(provider.isEmpty() ? QStringLiteral("?") : provider.left(1).toUpper())
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(WalletUiColors::primary(), 0.22));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        const AppTheme& t = Theme::current();
        p.setFont(t.font(t.titleMedium.withWeight(800)));
        p.setPen(WalletUiColors::accentGlow());
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

// Wraps a section in the page's standard card and gives it the object name by which it can be
// found. A tint colours the card at a tenth of its strength; without one the card keeps its
// default colour.
QWidget* card(QWidget* body, const QString& name, std::optional<QColor> tint = std::nullopt)
{
    AppCardParams params;
    params.padding = QMargins(16, 16, 16, 16);
    if (tint) params.color = WalletUiColors::at(*tint, 0.10);
    auto* c = new AppCard(body, params);
    c->setObjectName(name);
    return c;
}

// Installs a vertical layout on the owner with the margins set to zero, since Qt would otherwise
// add the style's default margins at each level of nesting. A caller that wants margins sets them
// on the returned layout afterwards.
QVBoxLayout* column(QWidget* owner, int spacing = 8)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Run before a holder is filled again; without it the new widgets would be added below the old
// ones.
void clear(QVBoxLayout* layout) { shell_tab::clearLayout(layout); }

QString lowerText(const QString& text) { return text.toLower(); }

// The match is case-sensitive, so the text must be lowered first and the fragments must be written
// in lower case. "HTTP 403 Region" is lowered by the callers and then matches "region".
bool containsAny(const QString& haystack, std::initializer_list<const char*> fragments)
{
    for (const char* fragment : fragments)
        if (haystack.contains(QLatin1String(fragment))) return true;
    return false;
}

// There is no default case, which lets a compiler warn when a new status is added and not handled
// here. The return after the switch covers a value outside the enumeration.
QString orderStatusLabel(OnRampOrderStatus status)
{
    switch (status) {
    case OnRampOrderStatus::pending: return QStringLiteral("Pending");
    case OnRampOrderStatus::completed: return QStringLiteral("Completed");
    case OnRampOrderStatus::failed: return QStringLiteral("Failed");
    case OnRampOrderStatus::cancelled: return QStringLiteral("Cancelled");
    }
    return QStringLiteral("Pending");
}

// Has the same shape as orderStatusLabel(): a new status needs a case in both, as buildOrderRow()
// puts the text and the colour on one chip.
QColor orderStatusColor(OnRampOrderStatus status)
{
    switch (status) {
    case OnRampOrderStatus::pending: return amber();
    case OnRampOrderStatus::completed: return green();
    case OnRampOrderStatus::failed: return red();
    case OnRampOrderStatus::cancelled: return muted();
    }
    return muted();
}

/// A text-only action in the brand colour; inert and dimmed without an action.
ShellPill* textButton(const QString& label, const QString& name, std::function<void()> onTap)
{
    ShellPill::Look look;
    // The colour has to be chosen before onTap is moved into the pill below; a moved-from function
    // no longer tells whether there was an action.
    look.text = onTap ? WalletUiColors::primary() : WalletUiColors::at(WalletUiColors::primary(), 0.4);
    look.textSize = 13;
    look.weight = 700;
    look.height = 32;
    look.horizontalPadding = 10;
    auto* pill = new ShellPill(label, look, std::move(onTap));
    pill->setObjectName(name);
    // Asks the pill and not the parameter, which was moved away on construction. Callers can
    // therefore pass an empty function to get a disabled button, as refreshOrders() does while
    // orders load.
    pill->setEnabled(pill->hasOnTap());
    return pill;
}

// A plain function so that it can be handed to IconButton as its painter; the button supplies the
// box and the colour.
void paintRefreshGlyph(QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::refresh).paint(p, box, color); }

} // namespace

// Takes the four state objects by reference, so none can be missing at construction, but the
// methods below still test the stored pointers before they use them. The widgets that refresh()
// writes to are created here, so a new one must exist before the refresh() at the end.
BuyCryptoScreen::BuyCryptoScreen(WalletProvider& wallet, OnRampProvider& onRamp, AdminConfigProvider& admin,
                                 AppConfigProvider& appConfig, Options options, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_onRamp(&onRamp), m_admin(&admin), m_appConfig(&appConfig),
      m_options(std::move(options)), m_secure(std::make_unique<SecureScreenStateMixin>())
{
    setObjectName(QStringLiteral("buyCryptoScreen"));
    // loadQuotes() calls fiatRate without testing it, so it must be set by the time construction
    // ends. A caller's own function is kept; the default derives the rate from prices.
    if (!m_options.fiatRate) m_options.fiatRate = [](QString currency) { return fiatPerUsdFromPrices(std::move(currency)); };
    const AppTheme& t = Theme::current();

    m_freshness = new ClockTimer(this);
    // The handler arms the timer again itself, which keeps the age texts moving for as long as the
    // screen lives. A tick asks for no new quotes; it only redraws what is known. The timer does
    // not run until loadQuotes() first starts it.
    connect(m_freshness, &ClockTimer::timeout, this, [this] {
        m_freshness->start(kFreshnessTick);
        refresh();
    });

    auto* inner = new QWidget;
    auto* page = column(inner, 0);
    m_bar = new PageAppBar(QStringLiteral("Buy Crypto"), inner);
    auto* sell = textButton(QStringLiteral("Sell"), QStringLiteral("buySellAction"), [this] { openSell(); });
    m_sellAction = sell;
    m_bar->addAction(sell);
    page->addWidget(m_bar);

    // The order of insertion matters: refresh() selects by number, 0 for the "disabled" page and 1
    // for the scrolling content. Another page must go after these two or the numbers there must
    // change with it.
    m_pages = new QStackedWidget(inner);
    page->addWidget(m_pages, 1);

    // The page when the feature is switched off.
    auto* off = new QWidget;
    off->setObjectName(QStringLiteral("buyUnavailable"));
    auto* offColumn = column(off);
    offColumn->setContentsMargins(24, 24, 24, 24);
    offColumn->addStretch(1);
    auto* offText = text(QStringLiteral("Buy crypto feature is currently disabled by config."), t.bodyMedium.withColor(muted()),
                         QStringLiteral("buyUnavailableText"));
    offText->setAlignment(Qt::AlignCenter);
    offColumn->addWidget(offText);
    offColumn->addStretch(1);
    m_pages->addWidget(off);

    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("buyScroll"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("buyContent"));
    auto* col = column(content, 12);
    col->setContentsMargins(16, 8, 16, 32);
    scroll->setContent(content);
    m_pages->addWidget(scroll);

    // Header.
    {
        auto* body = new QWidget;
        auto* c = column(body, 4);
        c->addWidget(text(QStringLiteral("Compare on-ramp providers"), t.titleMedium.withWeight(700), QStringLiteral("buyHeaderTitle")));
        c->addWidget(text(QStringLiteral("Find best price, lowest fees, and fastest checkout for your region."),
                          t.bodySmall.withColor(muted()), QStringLiteral("buyHeaderText")));
        col->addWidget(card(body, QStringLiteral("buyHeaderCard")));
    }

    // An empty layout that keeps the place of a banner which comes and goes. refreshBanners()
    // fills it, and the cards below keep their order whatever it holds. The missing-key and
    // settlement holders further down work the same way.
    m_bannerHolder = new QVBoxLayout;
    m_bannerHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_bannerHolder);

    // Direct Transak purchase.
    {
        auto* body = new QWidget;
        auto* c = column(body, 8);
        c->addWidget(text(QStringLiteral("Instant checkout"), t.titleMedium.withWeight(700), QStringLiteral("buyTransakTitle")));
        // Starts empty, like the three chips below; refreshTransakCard() writes them when the
        // wallet's chain and the configuration allow this card, and hides the whole card
        // otherwise.
        m_transakLine = text(QString(), t.bodySmall.withColor(muted()), QStringLiteral("buyTransakLine"));
        c->addWidget(m_transakLine);
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(chips, 8);
        m_transakAsset = new RampChip(QString(), WalletUiColors::accentGlow());
        m_transakFiat = new RampChip(QString(), WalletUiColors::accentGlow());
        m_transakEnvironment = new RampChip(QString(), WalletUiColors::accentGlow());
        flow->addWidget(m_transakAsset);
        flow->addWidget(m_transakFiat);
        flow->addWidget(m_transakEnvironment);
        c->addWidget(chips);
        auto* open = new RampActionButton(QStringLiteral("Open Transak"));
        open->setObjectName(QStringLiteral("buyOpenTransak"));
        open->setAction([this] { openDirectTransak(); });
        c->addWidget(open);
        m_transakCard = card(body, QStringLiteral("buyTransakCard"));
        col->addWidget(m_transakCard);
    }

    m_missingKeysHolder = new QVBoxLayout;
    m_missingKeysHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_missingKeysHolder);

    // Unlike the banners in the holders this one is built once and then shown or hidden, because
    // its text does not change.
    m_estimateNotice = new RampNotice(text(QStringLiteral("Provider API keys not configured. Quotes shown are estimated only."),
                                           t.bodySmall.withColor(amber()), QStringLiteral("buyEstimateNoticeText")),
                                      amber());
    m_estimateNotice->setObjectName(QStringLiteral("buyEstimateNotice"));
    col->addWidget(m_estimateNotice);

    m_settlementHolder = new QVBoxLayout;
    m_settlementHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_settlementHolder);

    // Order details.
    {
        auto* body = new QWidget;
        auto* c = column(body, 10);
        c->addWidget(text(QStringLiteral("Order details"), t.titleMedium.withWeight(700), QStringLiteral("buyFormTitle")));
        c->addWidget(text(QStringLiteral("Compare providers and launch secure checkout."), t.bodySmall.withColor(muted()),
                          QStringLiteral("buyFormText")));

        auto* amount = new WalletTextField(QStringLiteral("Fiat amount"), QString());
        amount->setObjectName(QStringLiteral("buyAmountField"));
        m_amountEdit = amount->edit();
        m_amountEdit->setObjectName(QStringLiteral("buyAmountEdit"));
        m_amountEdit->setAccessibleName(QStringLiteral("Fiat amount"));
        m_amountEdit->setMaxLength(kAmountMaxLength);
        m_amountEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Lets a half-typed amount through, so an empty field, "." and "5." are all accepted while
        // typing. parseAmount() is stricter afterwards: "." passes here and is then reported by
        // refreshForm() as invalid.
        m_amountEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), m_amountEdit));
        // The starting amount is set before textChanged is connected. The other way round,
        // refreshForm() would run at once and touch the combo boxes, chips and compare button,
        // which are not created until further down.
        m_amountEdit->setText(QStringLiteral("150"));
        connect(m_amountEdit, &QLineEdit::textChanged, this, [this] { refreshForm(); });
        c->addWidget(amount);
        m_amountError = text(QString(), t.bodySmall.withColor(red()), QStringLiteral("buyAmountError"));
        c->addWidget(m_amountError);

        auto* choices = new QWidget;
        auto* choiceFlow = new FlowLayout(choices, 12);
        auto choice = [&](const QString& caption, QComboBox* box) {
            auto* holder = new QWidget;
            auto* hc = column(holder, 4);
            hc->addWidget(text(caption, t.labelMedium.withColor(muted()), {}, false));
            hc->addWidget(box);
            choiceFlow->addWidget(holder);
        };
        m_currencyBox = dropDown(QStringLiteral("Fiat currency"), fiatCurrencies());
        m_currencyBox->setObjectName(QStringLiteral("buyCurrencyBox"));
        // activated comes from a choice by the user and not from setCurrentIndex(), so
        // refreshForm() can set the box from the stored currency without starting another refresh.
        // An index outside the list leaves the currency as it was.
        connect(m_currencyBox, &QComboBox::activated, this, [this](int index) {
            m_fiatCurrency = fiatCurrencies().value(index, m_fiatCurrency);
            refresh();
        });
        choice(QStringLiteral("Fiat currency"), m_currencyBox);
        m_assetBox = dropDown(QStringLiteral("Asset"), assetSymbols());
        m_assetBox->setObjectName(QStringLiteral("buyAssetBox"));
        connect(m_assetBox, &QComboBox::activated, this, [this](int index) {
            m_assetSymbol = assetSymbols().value(index, m_assetSymbol);
            refresh();
        });
        choice(QStringLiteral("Asset"), m_assetBox);
        c->addWidget(choices);

        auto* region = new WalletTextField(QStringLiteral("Region code"), QString());
        region->setObjectName(QStringLiteral("buyRegionField"));
        m_regionEdit = region->edit();
        m_regionEdit->setObjectName(QStringLiteral("buyRegionEdit"));
        m_regionEdit->setAccessibleName(QStringLiteral("Region code"));
        m_regionEdit->setMaxLength(kRegionMaxLength);
        m_regionEdit->setText(m_regionCode);
        // textEdited reports typing and not setText(). The trimmed upper-case form is what gets
        // stored: " de" becomes "DE" on the chip and in the next request, while the field keeps
        // the text as typed. The chip is created further down, which is fine because nobody can
        // type before the constructor has finished.
        connect(m_regionEdit, &QLineEdit::textEdited, this, [this](const QString& value) {
            m_regionCode = value.trimmed().toUpper();
            m_regionChip->setText(QStringLiteral("Region ") + m_regionCode);
        });
        c->addWidget(region);

        auto* chips = new QWidget;
        auto* chipFlow = new FlowLayout(chips, 8);
        m_regionChip = new RampChip(QStringLiteral("Region ") + m_regionCode, Qt::white);
        m_regionChip->setObjectName(QStringLiteral("buyRegionChip"));
        m_nativeChip = new RampChip(QString(), Qt::white);
        m_nativeChip->setObjectName(QStringLiteral("buyNativeChip"));
        chipFlow->addWidget(m_regionChip);
        chipFlow->addWidget(m_nativeChip);
        c->addWidget(chips);

        // Gets no action here; refreshForm() gives or takes it according to the amount and the
        // loading state.
        m_compare = new RampActionButton(QStringLiteral("Compare quotes"));
        m_compare->setObjectName(QStringLiteral("buyCompare"));
        c->addWidget(m_compare);

        auto* errorBody = new QWidget;
        auto* ec = column(errorBody, 4);
        m_quoteErrorText = text(QString(), t.bodySmall.withColor(red()), QStringLiteral("buyQuoteErrorText"));
        m_quoteErrorKeys = text(QString(), t.bodySmall.withColor(muted()), QStringLiteral("buyQuoteErrorKeys"));
        ec->addWidget(m_quoteErrorText);
        ec->addWidget(m_quoteErrorKeys);
        m_quoteErrorBox = new RampNotice(errorBody, red());
        m_quoteErrorBox->setObjectName(QStringLiteral("buyQuoteError"));
        c->addWidget(m_quoteErrorBox);
        col->addWidget(card(body, QStringLiteral("buyFormCard")));
    }

    // Provider quotes.
    {
        auto* body = new QWidget;
        auto* c = column(body, 10);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(text(QStringLiteral("Provider quotes"), t.titleMedium.withWeight(700), QStringLiteral("buyQuotesTitle"), false), 1);
        m_ageLabel = text(QString(), t.labelMedium.withColor(muted()), QStringLiteral("buyQuoteAge"), false);
        m_ageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        header->addWidget(m_ageLabel);
        c->addLayout(header);
        m_staleBanner = new RampNotice(text(QStringLiteral("Quotes may be stale — tap \"Compare quotes\" to refresh."),
                                            t.bodySmall.withColor(amber()), QStringLiteral("buyStaleText")),
                                       amber());
        m_staleBanner->setObjectName(QStringLiteral("buyStaleBanner"));
        c->addWidget(m_staleBanner);
        // Refilled by refreshQuotes() with one of three things: a progress ring, the placeholder
        // or the quote tiles. After an error without quotes it stays empty.
        m_quoteHolder = new QVBoxLayout;
        m_quoteHolder->setContentsMargins(0, 0, 0, 0);
        m_quoteHolder->setSpacing(12);
        c->addLayout(m_quoteHolder);
        col->addWidget(card(body, QStringLiteral("buyQuotesCard")));
    }

    // Recent orders.
    {
        auto* body = new QWidget;
        auto* c = column(body, 10);
        m_orderHolder = new QVBoxLayout;
        m_orderHolder->setContentsMargins(0, 0, 0, 0);
        m_orderHolder->setSpacing(10);
        c->addLayout(m_orderHolder);
        m_ordersCard = card(body, QStringLiteral("buyOrdersCard"));
        col->addWidget(m_ordersCard);
    }
    col->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // Signals go through scheduleRefresh() because one change can make several of these objects
    // report at once. The direct refresh() that follows fills the page before it is first shown
    // instead of one turn of the event loop later.
    connect(m_onRamp, &OnRampProvider::changed, this, &BuyCryptoScreen::scheduleRefresh);
    connect(m_wallet, &WalletProvider::changed, this, &BuyCryptoScreen::scheduleRefresh);
    connect(m_admin, &AdminConfigProvider::changed, this, &BuyCryptoScreen::scheduleRefresh);
    connect(m_appConfig, &AppConfigProvider::changed, this, &BuyCryptoScreen::scheduleRefresh);
    refresh();
}

// Defined here, where the full type behind m_secure is included: a unique_ptr can delete its
// object only where that type is complete.
BuyCryptoScreen::~BuyCryptoScreen() = default;

// The position in this list is also the index in the combo box, which is how the activated handler
// turns an index back into a code. "USD" has a special part in loadQuotes(), which asks for no
// exchange rate for it.
const QStringList& BuyCryptoScreen::fiatCurrencies()
{
    static const QStringList list{QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP"), QStringLiteral("JPY")};
    return list;
}

// Positions serve as combo box indexes here too. refreshForm() shows the first entry when the
// stored symbol is not in the list.
const QStringList& BuyCryptoScreen::assetSymbols()
{
    static const QStringList list{QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("USDT"), QStringLiteral("MATIC"),
                                  QStringLiteral("BNB")};
    return list;
}

// Two decimals from 1000 upwards and four below: 1500 is shown with two, 0.0525 with four.
QString BuyCryptoScreen::formatAmount(double amount) { return formatFixed(amount, amount >= 1000 ? 2 : 4); }

// The first matching test wins, so the order is part of the result: a text with both "timeout" and
// "403" is reported as a network error, not as a region problem. The region is needed for one
// message only. Text that matches nothing is returned unchanged, in its own letter case.
QString BuyCryptoScreen::friendlyQuoteError(const QString& error, const QString& region)
{
    const QString e = lowerText(error);
    // Already says what to do; "rate" below would read it as a rate limit.
    if (containsAny(e, {"exchange rate for"})) return error;
    if (containsAny(e, {"no providers"}))
        return QStringLiteral("No providers available for this asset/region. Try a different asset or region.");
    if (containsAny(e, {"network", "socket", "timeout"}))
        return QStringLiteral("Network error — check your connection and tap \"Compare quotes\" to retry.");
    if (containsAny(e, {"403", "region", "geo"}))
        return QStringLiteral("Your region (") + region + QStringLiteral(") may not be supported. Try changing region.");
    if (containsAny(e, {"429", "quota", "rate"})) return QStringLiteral("Too many requests — wait a moment and try again.");
    if (containsAny(e, {"api key", "unauthorized", "401"}))
        return QStringLiteral("Provider API key is missing or invalid. Live quotes need the provider's key in the on-ramp "
                              "section of the operator's admin configuration.");
    return error;
}

// Differs from friendlyQuoteError() at the end: an unknown error gives a general sentence, so the
// raw text does not reach the screen. Order counts here as well; "invalid region" meets the
// "invalid" test first and is reported as an invalid request.
QString BuyCryptoScreen::friendlyCheckoutError(const QString& error)
{
    const QString e = lowerText(error);
    if (containsAny(e, {"network", "socket", "timeout"})) return QStringLiteral("Network error — check your connection and try again.");
    if (containsAny(e, {"400", "invalid"})) return QStringLiteral("Invalid request. Please refresh quotes and try again.");
    if (containsAny(e, {"403", "region"})) return QStringLiteral("This provider is not available in your region.");
    if (containsAny(e, {"429", "quota"})) return QStringLiteral("Too many requests — please wait a moment and try again.");
    if (containsAny(e, {"500", "service"})) return QStringLiteral("Provider service error. Try a different provider.");
    return QStringLiteral("Checkout failed. Please try a different provider or try again later.");
}

// The result is a label: this screen shows it on chips and in the error box and reads no key with
// it. Three ids are matched without regard to case or surrounding spaces; another id is put in
// upper case, so "acme" gives "ACME_API_KEY".
QString BuyCryptoScreen::envKeyForProviderId(const QString& providerId)
{
    const QString id = providerId.trimmed().toLower();
    if (id == QLatin1String("moonpay")) return QStringLiteral("MOONPAY_API_KEY");
    if (id == QLatin1String("transak")) return QStringLiteral("TRANSAK_API_KEY");
    if (id == QLatin1String("ramp")) return QStringLiteral("RAMP_API_KEY");
    return providerId.toUpper() + QStringLiteral("_API_KEY");
}

// A chain that is not listed gives nullopt, and refreshTransakCard() then hides the instant
// checkout card. Adding a chain here is therefore enough to pass that one of its conditions.
std::optional<QString> BuyCryptoScreen::transakNetworkName(qint64 chainId)
{
    switch (chainId) {
    case 1: return QStringLiteral("ethereum");
    case 10: return QStringLiteral("optimism");
    case 25: return QStringLiteral("cronos");
    case 56: return QStringLiteral("bsc");
    case 137: return QStringLiteral("polygon");
    case 8453: return QStringLiteral("base");
    case 42161: return QStringLiteral("arbitrum");
    case 43114: return QStringLiteral("avalanche");
    default: return std::nullopt;
    }
}

// Works in whole units, rounding down. 29,999 ms is 29 s and gives no label; 45,000 ms gives "45s
// ago"; 150,000 ms gives "2 min ago"; 7,500,000 ms is 125 minutes and gives "2 h ago" with the
// advice to refresh. A negative age counts as zero, and no age gives no label.
std::optional<QString> BuyCryptoScreen::quoteAgeLabel(std::optional<qint64> ageMs)
{
    if (!ageMs) return std::nullopt;
    const qint64 seconds = std::max<qint64>(0, *ageMs) / 1000;
    if (seconds < 30) return std::nullopt;
    const qint64 minutes = seconds / 60;
    if (minutes < 1) return QStringLiteral("Quotes fetched ") + QString::number(seconds) + QStringLiteral("s ago");
    if (minutes < 60) return QStringLiteral("Quotes fetched ") + QString::number(minutes) + QStringLiteral(" min ago");
    return QStringLiteral("Quotes fetched ") + QString::number(minutes / 60) + QStringLiteral(" h ago — refresh recommended");
}

// Compares whole minutes, so quotes turn stale at two minutes and not just after one: 119,999 ms
// is 1 minute and still fresh, 120,000 ms is 2 and stale. Without an age nothing is stale.
bool BuyCryptoScreen::quotesStale(std::optional<qint64> ageMs) { return ageMs && std::max<qint64>(0, *ageMs) / 60'000 > 1; }

// A lower number is faster. Tests run from fastest to slowest, so a provider that offers several
// methods is ranked by its quickest: "SEPA, card" gives 0, not 1.
int BuyCryptoScreen::speedRank(const QString& paymentMethods)
{
    const QString m = paymentMethods.toLower();
    if (m.contains(QLatin1String("apple pay")) || m.contains(QLatin1String("card"))) return 0;
    if (m.contains(QLatin1String("sepa")) || m.contains(QLatin1String("bank"))) return 1;
    return 2;
}

// Compares the whole list again for each tile and returns the tags this quote has won. Say A gives
// 0.050 for fees of 3 + 1 and B gives 0.052 for 5 + 1, both by card and A listed first: B gets
// "Best price", A gets "Lowest fee" and "Fastest". Winners are recognised by provider name, and
// one quote can hold all three tags.
QStringList BuyCryptoScreen::quoteTags(const FiatQuoteModel& quote, const QList<FiatQuoteModel>& quotes)
{
    if (quotes.isEmpty()) return {};
    // Each winner is the first of its best: a later equal never takes the tag.
    const FiatQuoteModel* bestPrice = &quotes.first();
    const FiatQuoteModel* lowestFee = &quotes.first();
    const FiatQuoteModel* fastest = &quotes.first();
    for (const FiatQuoteModel& q : quotes) {
        if (q.cryptoAmount > bestPrice->cryptoAmount) bestPrice = &q;
        // Fee means provider fee plus network fee, the same sum the tile shows as "Total fees".
        if (q.feeAmount + q.networkFee < lowestFee->feeAmount + lowestFee->networkFee) lowestFee = &q;
        if (speedRank(q.paymentMethods) < speedRank(fastest->paymentMethods)) fastest = &q;
    }
    QStringList tags;
    if (quote.provider == bestPrice->provider) tags.append(QStringLiteral("Best price"));
    if (quote.provider == lowestFee->provider) tags.append(QStringLiteral("Lowest fee"));
    if (quote.provider == fastest->provider) tags.append(QStringLiteral("Fastest"));
    return tags;
}

QString BuyCryptoScreen::providerFeePercentLabel(const FiatQuoteModel& quote)
{
    // Written as "not greater than" so that NaN ends here too, along with zero and negative
    // amounts, and the division below has a positive divisor.
    if (!(quote.fiatAmount > 0)) return QStringLiteral("0.0%");
    // Covers the provider's fee alone, without the network fee: 4.5 on an amount of 150 is 3.0%.
    return formatFixed(quote.feeAmount / quote.fiatAmount * 100, 1) + u'%';
}

QString BuyCryptoScreen::regionNotice(const QString& regionCode)
{
    return QStringLiteral("This provider is not available in region \"") + regionCode +
           QStringLiteral("\" due to regulatory restrictions.");
}

// Accepts plain decimal notation only: "150", "150." and ".5" pass, while "", ".", "-1", "1e5" and
// "1,5" give nullopt. Zero passes as a number, so callers test for a positive value themselves.
std::optional<double> BuyCryptoScreen::parseAmount(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (trimmed.size() > kAmountMaxLength || !plain.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    // The C locale fixes the dot as the decimal sign, in step with the pattern above. The user's
    // own locale could read the same text differently.
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Two switches must both be on: the app's feature flag and the operator's setting. A configuration
// object that is not there counts as "on", so its absence does not close the page.
bool BuyCryptoScreen::isAvailable() const
{
    const bool flag = !m_appConfig || m_appConfig->isFeatureEnabled(AppFeatureFlag::buyCrypto);
    const bool operatorAllows = !m_admin || m_admin->config().buyEnabled;
    return flag && operatorAllows;
}

// Text that is no amount becomes 0, which lets callers ask the single question whether the value
// is above zero.
double BuyCryptoScreen::amountValue() const { return parseAmount(m_amountEdit->text()).value_or(0.0); }

std::optional<qint64> BuyCryptoScreen::quoteAgeMs() const
{
    if (!m_quotesFetchedAtMs) return std::nullopt;
    // Uses the monotonic clock, the one the fetch time was taken from, so a change of the device's
    // date or time neither ages the quotes nor makes them fresh again.
    return Clock::instance().monotonicMs() - *m_quotesFetchedAtMs;
}

// Returns an address only if it is "0x" followed by 40 hex digits once trimmed and lowered. For
// other wallets the result is nullopt, and openProviderCheckout() then reads no starting balance
// and passes no address on.
std::optional<QString> BuyCryptoScreen::lowerCaseEvmAddress() const
{
    if (!m_wallet || !m_wallet->address()) return std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^0x[0-9a-f]{40}$"));
    const QString lower = m_wallet->address()->trimmed().toLower();
    if (!hex.match(lower).hasMatch()) return std::nullopt;
    return lower;
}

// Runs refresh() from the event loop and not inside the signal that asked for it, so the provider
// has finished its own change by then. The flag folds further requests into the one already
// waiting.
void BuyCryptoScreen::scheduleRefresh()
{
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    // A burst of notices from several sources is one update.
    QTimer::singleShot(0, this, [this] {
        // Lowered before refresh(), not after, so that a signal arriving while the page is redrawn
        // can still queue another pass.
        m_refreshQueued = false;
        refresh();
    });
}

// Redraws the page from current state and can be called at any time, since it loads nothing
// itself. The sections keep a key of what they show, so a call without a change is cheap and
// leaves their widgets standing. With the feature off it stops after choosing the page, as the
// rest would not be seen.
void BuyCryptoScreen::refresh()
{
    ++m_refreshes;
    const bool available = isAvailable();
    m_pages->setCurrentIndex(available ? 1 : 0);
    // Stricter than isAvailable(): the Sell action needs an admin configuration that is present
    // and allows selling. A missing one hides it.
    m_sellAction->setVisible(available && m_admin && m_admin->config().sellEnabled);
    if (!available || !m_onRamp || !m_wallet) return;
    refreshBanners();
    refreshTransakCard();
    refreshMissingKeys();
    refreshForm();
    refreshQuotes();
    refreshOrders();
}

// Keeps the mode banner, the estimate notice and the settlement banner in step with the on-ramp
// state. A banner is replaced only when its kind or text differs from the one on show, so repeated
// refreshes do not recreate it.
void BuyCryptoScreen::refreshBanners()
{
    const bool live = m_onRamp->hasLiveQuoteProviders();
    RuntimeModeBannerType type = RuntimeModeBannerType::live;
    QString message = QStringLiteral("Connected to providers and live settlement.");
    if (!live) {
        type = RuntimeModeBannerType::estimated;
        // The first text needs both that live quotes were asked for and that there are quotes on
        // show; it explains why those are estimates. In other cases the general text is used.
        message = m_onRamp->liveQuotesRequested() && !m_onRamp->quotes().isEmpty()
                      ? QStringLiteral("Live provider quote unavailable for this pair/region. Showing estimated pricing.")
                      : QStringLiteral("Estimated mode — live provider pricing is temporarily unavailable.");
    }
    const QString key = QString::number(static_cast<int>(type)) + u'|' + message;
    if (key != m_bannerShown) {
        m_bannerShown = key;
        clear(m_bannerHolder);
        auto* banner = new RuntimeModeBanner(type, message);
        banner->setObjectName(QStringLiteral("buyModeBanner"));
        m_bannerHolder->addWidget(banner);
    }
    m_estimateNotice->setVisible(!live);

    // An empty text stands for "no banner". When settlement is switched off the text differs from
    // the one shown, the holder is cleared and nothing is put back.
    const QString settlement = m_onRamp->liveSettlementEnabled()
                                   ? QStringLiteral("Settlement tracking limited: ") + m_onRamp->settlementTrackingModeLabel() + u'.'
                                   : QString();
    if (settlement != m_settlementShown) {
        m_settlementShown = settlement;
        clear(m_settlementHolder);
        if (!settlement.isEmpty()) {
            auto* banner = new RuntimeModeBanner(RuntimeModeBannerType::estimated, settlement);
            banner->setObjectName(QStringLiteral("buySettlementBanner"));
            m_settlementHolder->addWidget(banner);
        }
    }
}

void BuyCryptoScreen::refreshTransakCard()
{
    const ChainModel& chain = m_wallet->currentChain();
    const bool hasAddress = m_wallet->address() && !m_wallet->address()->isEmpty();
    // Four conditions together: an EVM chain, a wallet address, direct checkout configured, and a
    // chain that transakNetworkName() knows. When one fails the card is hidden and its old texts
    // stay as they are, unseen.
    const bool shown = chain.chainFamily == ChainFamily::evm && hasAddress && m_onRamp->hasDirectTransakCheckout() &&
                       transakNetworkName(chain.chainId).has_value();
    m_transakCard->setVisible(shown);
    if (!shown) return;
    m_transakLine->setText(QStringLiteral("Launch Transak directly with operator-managed settings for ") + chain.name + u'.');
    m_transakAsset->setText(m_assetSymbol);
    // This currency comes from the Transak configuration and not from the form above, so it can
    // differ from the one chosen there. The asset chip does follow the form.
    m_transakFiat->setText(m_onRamp->transakConfig().fiatCurrency);
    m_transakEnvironment->setText(m_onRamp->transakConfig().environment);
}

void BuyCryptoScreen::refreshMissingKeys()
{
    const QStringList ids = m_onRamp->missingLiveProviderIds();
    const QStringList names = m_onRamp->missingLiveProviderNames();
    // The "|" marks where the ids end and the names begin. Without it, ids [a] with names [b, c]
    // would give the same key as ids [a, b] with names [c].
    const QStringList key = ids + QStringList{QStringLiteral("|")} + names;
    if (key == m_missingKeysShown) return;
    // Stored before the early return below, so a list that has become empty clears the old card
    // once and is then recognised as already drawn.
    m_missingKeysShown = key;
    clear(m_missingKeysHolder);
    if (ids.isEmpty()) return;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* c = column(body, 8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(shell_tab::glyphLabel(ShellGlyph::key, amber(), 20));
    titleRow->addWidget(text(QStringLiteral("Missing Buy/On-ramp API keys"), t.titleMedium.withWeight(700).withColor(amber()),
                             QStringLiteral("buyMissingKeysTitle")),
                        1);
    c->addLayout(titleRow);
    c->addWidget(text(QStringLiteral("Live provider quotes are limited. Missing providers: ") + names.join(QStringLiteral(", ")),
                      t.bodySmall.withColor(muted()), QStringLiteral("buyMissingKeysLine")));
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 8);
    for (const QString& id : ids) {
        auto* chip = new RampChip(envKeyForProviderId(id), amber());
        chip->setObjectName(QStringLiteral("buyMissingKeyChip"));
        flow->addWidget(chip);
    }
    c->addWidget(chips);
    // The closing line of this card would name a build option that reads keys at compile
    // time; this program takes keys only from the operator and the key store, so it has none.
    m_missingKeysHolder->addWidget(card(body, QStringLiteral("buyMissingKeysCard"), amber()));
}

// Also runs alone on each change of the amount text, so typing updates the error line and the
// button without passing through the quote and order sections.
void BuyCryptoScreen::refreshForm()
{
    if (!m_onRamp || !m_wallet) return;
    const QString trimmed = m_amountEdit->text().trimmed();
    const std::optional<double> parsed = parseAmount(trimmed);
    // An empty field shows no error, yet the compare button stays inert because the amount counts
    // as 0. "0" and "." do show the error.
    const bool invalid = !trimmed.isEmpty() && (!parsed || *parsed <= 0);
    m_amountError->setText(invalid ? QStringLiteral("Enter a valid amount") : QString());
    m_amountError->setVisible(invalid);

    // indexOf() gives -1 for a value that is not in the list, and the clamp turns that into the
    // first entry. Only the display changes; the stored value stays.
    m_currencyBox->setCurrentIndex(std::max(0, static_cast<int>(fiatCurrencies().indexOf(m_fiatCurrency))));
    m_assetBox->setCurrentIndex(std::max(0, static_cast<int>(assetSymbols().indexOf(m_assetSymbol))));
    m_regionChip->setText(QStringLiteral("Region ") + m_regionCode);
    m_nativeChip->setText(m_wallet->currentChain().symbol.toUpper());

    // Two phases count as loading: the wait for an exchange rate, known only to this screen, and
    // the provider's own loading after it. Without the first, the button would stay active during
    // the rate lookup.
    const bool loading = m_onRamp->isLoadingQuotes() || m_fetchingRate;
    m_compare->setLabel(loading ? QStringLiteral("Loading providers...") : QStringLiteral("Compare quotes"));
    if (!loading && amountValue() > 0) {
        m_compare->setAction([this] { loadQuotes(); });
    } else {
        m_compare->setAction({});
    }

    const std::optional<QString>& error = m_onRamp->quoteError();
    const bool showError = error && !error->isEmpty();
    m_quoteErrorBox->setVisible(showError);
    if (showError) {
        m_quoteErrorText->setText(friendlyQuoteError(*error, m_regionCode));
        // The key names are listed only when the provider reports missing keys; the line is hidden
        // otherwise, so an error of another kind stands alone.
        QStringList keys;
        if (m_onRamp->hasMissingProviderApiKeys())
            for (const QString& id : m_onRamp->missingLiveProviderIds()) keys.append(envKeyForProviderId(id));
        m_quoteErrorKeys->setText(QStringLiteral("Missing keys: ") + keys.join(QStringLiteral(", ")));
        m_quoteErrorKeys->setVisible(!keys.isEmpty());
    }
}

// Has two halves. The age text, its colour and the stale banner are updated on each call, since
// they change with time. The list below them is rebuilt only when its key differs, so a timer tick
// leaves the tiles and their buttons in place.
void BuyCryptoScreen::refreshQuotes()
{
    const std::optional<qint64> age = quoteAgeMs();
    const std::optional<QString> ageText = quoteAgeLabel(age);
    const bool stale = quotesStale(age);
    m_ageLabel->setText(ageText.value_or(QString()));
    m_ageLabel->setVisible(ageText.has_value());
    if (auto* styled = qobject_cast<StyledLabel*>(m_ageLabel)) styled->setTextStyle(styled->textStyle().withColor(stale ? amber() : muted()));
    const QList<FiatQuoteModel>& quotes = m_onRamp->quotes();
    m_staleBanner->setVisible(stale && !quotes.isEmpty());

    // The key has to hold whatever the tiles depend on. The region and the checkout flag are in it
    // because buildQuoteTile() writes the region into a tooltip and shows its button as busy; a
    // new input to the tiles belongs here too, or they would keep their old look.
    QuoteListKey key{quotes, m_onRamp->isLoadingQuotes(), m_onRamp->quoteError().has_value(), m_checkingOut, m_regionCode};
    if (m_quotesShown && *m_quotesShown == key) return;
    m_quotesShown = key;
    clear(m_quoteHolder);
    const AppTheme& t = Theme::current();
    // Comes before the quotes are looked at, so earlier offers give way to the ring while new ones
    // are fetched and cannot be tapped meanwhile.
    if (key.loading) {
        auto* ring = new ProgressRing(28);
        ring->setObjectName(QStringLiteral("buyQuotesLoading"));
        m_quoteHolder->addWidget(ring, 0, Qt::AlignHCenter);
        return;
    }
    if (quotes.isEmpty()) {
        // The form's error box already explains the empty list, so the invitation to enter an
        // amount is left out.
        if (key.hasError) return;
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("buyQuotesPlaceholder"));
        auto* c = column(body, 4);
        auto* title = text(QStringLiteral("Enter an amount to compare providers"), t.bodyMedium.withWeight(700),
                           QStringLiteral("buyPlaceholderTitle"));
        auto* line = text(QStringLiteral("We will show the best available on-ramp offers for your selected region and asset."),
                          t.bodySmall.withColor(muted()), QStringLiteral("buyPlaceholderText"));
        title->setAlignment(Qt::AlignHCenter);
        line->setAlignment(Qt::AlignHCenter);
        c->addWidget(title);
        c->addWidget(line);
        m_quoteHolder->addWidget(body);
        return;
    }
    // Each tile gets the full list as well, because its tags are a comparison with the others.
    for (const FiatQuoteModel& quote : quotes) m_quoteHolder->addWidget(buildQuoteTile(quote, quotes));
}

// Builds one offer: name and tags, amounts and fees, then a button whose action depends on the
// kind of quote. Tiles are not updated later; refreshQuotes() throws them away and builds new
// ones.
QWidget* BuyCryptoScreen::buildQuoteTile(const FiatQuoteModel& quote, const QList<FiatQuoteModel>& quotes)
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* c = column(body, 6);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(new InitialBadge(quote.provider));
    auto* nameAndTags = new QWidget;
    auto* tagFlow = new FlowLayout(nameAndTags, 6);
    tagFlow->addWidget(text(quote.provider, t.titleMedium.withWeight(700), QStringLiteral("buyTileProvider"), false));
    for (const QString& tag : quoteTags(quote, quotes)) {
        auto* chip = new RampChip(tag, WalletUiColors::primary());
        chip->setObjectName(QStringLiteral("buyTileTag"));
        tagFlow->addWidget(chip);
    }
    top->addWidget(nameAndTags, 1);
    if (!quote.isAvailable) {
        top->addWidget(text(QStringLiteral("Unavailable"), t.labelMedium.withWeight(700).withColor(red()),
                            QStringLiteral("buyTileUnavailable"), false));
    }
    c->addLayout(top);

    // Provider and network fee added up, 3.50 and 1.50 making 5.00. The string is used twice, in
    // the short line and at the end of the breakdown, so the two agree.
    const QString fees = formatFiat(quote.fiatCurrency, quote.feeAmount + quote.networkFee);
    c->addWidget(text((quote.isEstimated ? QStringLiteral("Estimated receive") : QStringLiteral("You receive")) +
                          QStringLiteral(": ") + formatAmount(quote.cryptoAmount) + u' ' + quote.assetSymbol,
                      t.bodyMedium.withWeight(700), QStringLiteral("buyTileReceive")));
    c->addWidget(text(QStringLiteral("Total fees: ") + fees, t.bodySmall.withColor(muted()), QStringLiteral("buyTileFees")));
    c->addWidget(text(QStringLiteral("Quote mode: ") + RuntimeModeCopy::modeLine(quote.isEstimated, quote.sourceLabel),
                      t.bodySmall.withWeight(600).withColor(quote.isEstimated ? amber() : WalletUiColors::primary()),
                      QStringLiteral("buyTileMode")));
    c->addWidget(text(QStringLiteral("Provider fee: ") + providerFeePercentLabel(quote) + QStringLiteral("  •  Network fee: ~") +
                          formatFiat(quote.fiatCurrency, quote.networkFee) + QStringLiteral("  •  Total fees: ") + fees,
                      t.bodySmall.withColor(muted()), QStringLiteral("buyTileFeeBreakdown")));
    c->addWidget(text(OnrampQuoteUi::estimatedArrivalLabel(quote), t.bodySmall.withColor(muted()), QStringLiteral("buyTileArrival")));
    c->addWidget(text(OnrampQuoteUi::poweredByLabel(quote), t.bodySmall.withColor(muted()), QStringLiteral("buyTilePowered")));
    c->addWidget(text(QStringLiteral("Payment methods: ") + quote.paymentMethods, t.bodySmall.withColor(muted()),
                      QStringLiteral("buyTileMethods")));
    c->addWidget(text(QStringLiteral("KYC may be required by provider regulations."), t.bodySmall.withColor(muted()),
                      QStringLiteral("buyTileKyc")));

    auto* button = new RampActionButton(quote.isEstimated ? QStringLiteral("Provider unavailable")
                                                          : QStringLiteral("Continue with Provider"));
    button->setObjectName(QStringLiteral("buyTileButton"));
    button->setAmber(quote.isEstimated);
    // The flag belongs to the screen, so during a checkout the buttons on all tiles are busy and
    // none of them gets an action.
    button->setBusy(m_checkingOut);
    // The branches below go from the strongest obstacle to none: provider not available, no
    // checkout link, estimate only, real quote. The first two set a tip and no action, the third
    // opens an explanation, and the last starts the checkout. The real quote has no tip.
    QString tip;
    QPointer<BuyCryptoScreen> self(this);
    if (!quote.isAvailable) {
        tip = regionNotice(m_regionCode);
    } else if (quote.checkoutUrl.isEmpty()) {
        tip = QStringLiteral("Checkout link unavailable — refresh quotes.");
    } else if (quote.isEstimated) {
        tip = QStringLiteral("Provider API keys not configured. Real checkout unavailable.");
        // Holds its own copy of the quote, because the provider's list can be replaced before the
        // tap. The guarded pointer makes a tap that comes after the screen is gone do nothing.
        if (!m_checkingOut) button->setAction([self, quote] {
            if (self) self->showEstimatedQuoteBlockedDialog(quote);
        });
    } else if (!m_checkingOut) {
        // The quote as drawn on this tile is what the order is made from.
        button->setAction([self, quote] {
            if (self) self->openProviderCheckout(quote);
        });
    }
    button->setToolTip(tip);
    auto* tipHolder = new QWidget;
    // The holder carries the same tip as the button, so it also appears where the holder reaches
    // beyond the button.
    tipHolder->setToolTip(tip);
    auto* th = column(tipHolder, 0);
    th->addWidget(button);
    c->addWidget(tipHolder);

    auto* tile = card(body, QStringLiteral("buyQuoteTile"));
    tile->setAccessibleName(quote.provider);
    return tile;
}

// Shows the card only if there are orders and rebuilds its content when the orders, the expanded
// state or the loading state change. The loading state is part of the key because it decides
// whether the header buttons have actions.
void BuyCryptoScreen::refreshOrders()
{
    const QList<OnRampOrderModel> orders = m_onRamp->orders();
    m_ordersCard->setVisible(!orders.isEmpty());
    OrderListKey key{orders, m_showAllOrders, m_onRamp->isLoadingOrders()};
    if (m_ordersShown && *m_ordersShown == key) return;
    m_ordersShown = key;
    clear(m_orderHolder);
    if (orders.isEmpty()) return;
    const AppTheme& t = Theme::current();
    QPointer<BuyCryptoScreen> self(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(text(QStringLiteral("Recent orders"), t.titleMedium.withWeight(700), QStringLiteral("buyOrdersTitle"), false), 1);
    std::function<void()> refreshAction;
    std::function<void()> clearAction;
    // While orders load both functions stay empty, which leaves "Refresh" without an action and
    // "Clear" dimmed and disabled. When loading ends the key changes and the header is built again
    // with them.
    if (!key.loading) {
        refreshAction = [self] {
            if (self) self->refreshOrderStatuses();
        };
        clearAction = [self] {
            if (self) self->clearOrders();
        };
    }
    auto* refreshButton = new IconButton(paintRefreshGlyph, QStringLiteral("Refresh statuses"), refreshAction);
    refreshButton->setObjectName(QStringLiteral("buyOrdersRefresh"));
    header->addWidget(refreshButton);
    header->addWidget(textButton(QStringLiteral("Clear"), QStringLiteral("buyOrdersClear"), clearAction));
    m_orderHolder->addLayout(header);

    if (orders.size() > kCollapsedOrders) {
        const QString label = m_showAllOrders ? QStringLiteral("Show fewer ▴")
                                              : QStringLiteral("View all ") + QString::number(orders.size()) + QStringLiteral(" orders ▾");
        // Flipping the flag changes the key, so the refresh() that follows rebuilds the list and
        // the label. With eight orders the label goes from "View all 8 orders" to "Show fewer".
        auto* toggle = textButton(label, QStringLiteral("buyOrdersToggle"), [self] {
            if (!self) return;
            self->m_showAllOrders = !self->m_showAllOrders;
            self->refresh();
        });
        // Repeats the label without its arrow, which a screen reader would otherwise read out.
        toggle->setAccessibleName(m_showAllOrders ? QStringLiteral("Show fewer")
                                                  : QStringLiteral("View all ") + QString::number(orders.size()) + QStringLiteral(" orders"));
        auto* row = new QHBoxLayout;
        row->addWidget(toggle);
        row->addStretch(1);
        m_orderHolder->addLayout(row);
    }
    // Takes the first orders in the list as it comes, with no sorting here. Eight orders give five
    // rows when collapsed and eight when expanded; three give three either way.
    const qsizetype count = m_showAllOrders ? orders.size() : std::min<qsizetype>(orders.size(), kCollapsedOrders);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0) m_orderHolder->addWidget(shell_tab::divider());
        m_orderHolder->addWidget(buildOrderRow(orders.at(i)));
    }
}

// The title, status and order id are there for each order. The reference, the source and the
// failure reason get a line only if they hold more than blanks, so a row has no empty lines.
QWidget* BuyCryptoScreen::buildOrderRow(const OnRampOrderModel& order)
{
    const AppTheme& t = Theme::current();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("buyOrderRow"));
    row->setAccessibleName(order.id);
    auto* c = column(row, 3);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(text(order.provider + QStringLiteral(" · ") + formatAmount(order.estimatedCryptoAmount) + u' ' + order.assetSymbol,
                        t.bodyMedium.withWeight(700), QStringLiteral("buyOrderTitle"), false),
                   1);
    auto* pill = new RampChip(orderStatusLabel(order.status), orderStatusColor(order.status));
    pill->setObjectName(QStringLiteral("buyOrderStatus"));
    top->addWidget(pill);
    c->addLayout(top);
    c->addWidget(text(QStringLiteral("Order ") + order.id, t.bodySmall.withColor(muted()), QStringLiteral("buyOrderId")));
    if (order.providerReference && !order.providerReference->trimmed().isEmpty())
        c->addWidget(text(QStringLiteral("Reference: ") + *order.providerReference, t.bodySmall.withColor(muted()),
                          QStringLiteral("buyOrderReference")));
    if (!order.statusSource.trimmed().isEmpty())
        c->addWidget(text(order.statusSource, t.bodySmall.withColor(muted()), QStringLiteral("buyOrderSource")));
    if (order.failureReason && !order.failureReason->trimmed().isEmpty())
        c->addWidget(text(*order.failureReason, t.bodySmall.withColor(red()), QStringLiteral("buyOrderFailure")));
    return row;
}

// Called right after the fetch time is noted, so the ticks are counted from the load. From then on
// the constructor's handler keeps them coming.
void BuyCryptoScreen::startFreshnessTimer() { m_freshness->start(kFreshnessTick); }

// Fetches quotes for what the form says: first an exchange rate if the currency is not USD, then
// the providers' offers. The screen can be destroyed during either wait, so each is followed by a
// check of self before a member is touched. The offers are not returned; they are read from the
// provider by refresh().
QCoro::Task<void> BuyCryptoScreen::loadQuotes()
{
    const double amount = amountValue();
    if (!(amount > 0)) {
        WalletSnackBar::error(this, QStringLiteral("Enter a valid fiat amount"));
        co_return;
    }
    // Refuses a second run during both phases. m_fetchingRate covers the rate lookup, when the
    // provider does not yet report that it is loading.
    if (!m_onRamp || !m_wallet || m_fetchingRate || m_onRamp->isLoadingQuotes()) co_return;
    QPointer<BuyCryptoScreen> self(this);
    QPointer<OnRampProvider> onRamp = m_onRamp;
    // What the form said at the tap is what is asked for.
    const QString asset = m_assetSymbol;
    const int chainId = static_cast<int>(m_wallet->currentChain().chainId);
    // Stays empty when there is no app configuration or it lists no providers; the set is passed
    // on either way.
    QSet<QString> providers;
    if (m_appConfig)
        for (const QString& id : m_appConfig->remoteConfig().enabledFiatProviders) providers.insert(id);
    const QString currency = m_fiatCurrency;
    const QString region = m_regionCode;

    // Stays nullopt for USD, and also when the lookup finds no rate. The request is made in both
    // cases, with the missing rate handed on as such.
    std::optional<double> rate;
    if (currency != QLatin1String("USD")) {
        // Raised before the form is redrawn, so that the button already reads "Loading
        // providers..." and has lost its action when the wait begins.
        m_fetchingRate = true;
        refreshForm();
        auto rating = m_options.fiatRate(currency);
        rate = co_await std::move(rating);
        if (!self) co_return;
        m_fetchingRate = false;
        // Kept beyond this request: openDirectTransak() hands the collected rates to its sheet.
        if (rate) m_knownRates.insert(currency, *rate);
    }
    // The provider can go away during the rate lookup while the screen stays, which is why it has
    // a guarded pointer of its own.
    if (!onRamp) co_return;
    auto loading = onRamp->loadQuotes(asset, chainId, providers, currency, region, amount, rate);
    co_await std::move(loading);
    if (!self) co_return;
    // Must be set before refresh(), which works out the age from it. Otherwise the new quotes
    // would show the age of the previous ones.
    m_quotesFetchedAtMs = Clock::instance().monotonicMs();
    refresh();
    startFreshnessTimer();
    Q_EMIT quotesLoaded();
}

// Takes an offer through to the provider's page: read the current balance, start the order, open
// its URL. The quote is taken by value because refresh() below rebuilds the tiles, and the tapped
// button's copy goes with them while this coroutine still runs.
QCoro::Task<void> BuyCryptoScreen::openProviderCheckout(FiatQuoteModel quote)
{
    if (m_checkingOut || !m_onRamp) co_return;
    // Allows one checkout at a time for the whole screen. The refresh() after it redraws the tiles
    // as busy, since the flag is part of their key.
    m_checkingOut = true;
    refresh();
    QPointer<BuyCryptoScreen> self(this);
    QPointer<OnRampProvider> onRamp = m_onRamp;
    const std::optional<QString> address = lowerCaseEvmAddress();
    // A copy: the read must not depend on the state object staying put while it waits.
    const OnRampSettlementService settlement = m_onRamp->settlementService();
    try {
        // The baseline is read the way settlement later reads the balance, from the chain
        // itself; a balance that cannot be read gives none, so only a receipt can settle it.
        std::optional<double> baseline;
        // Without a usable EVM address no balance is read, and the checkout goes on with an empty
        // baseline.
        if (address) {
            auto reading = settlement.loadAssetBalance(quote.chainId, quote.tokenAddress, quote.tokenDecimals, quote.assetSymbol, *address);
            baseline = co_await std::move(reading);
        }
        if (!self || !onRamp) co_return;
        // The baseline has to be read before this call, as the order is created with it. The third
        // argument is nine tenths of the quoted amount: a quote of 0.05 passes 0.045.
        auto starting = onRamp->startCheckout(quote, address, quote.cryptoAmount * 0.9, baseline);
        const OnRampOrderModel order = co_await std::move(starting);
        if (!self) co_return;
        // Strict mode refuses a malformed address instead of repairing it. The scheme is tested
        // separately because a bare word such as "checkout" is a valid relative URL, though not
        // one that can be opened. The order has already been started by now; a failure here is
        // reported and does not undo it.
        const QUrl url(order.checkoutUrl, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            WalletSnackBar::error(this, QStringLiteral("Unable to open provider checkout URL"));
        } else {
            auto launching = launchUrlSmart(url);
            const bool opened = co_await std::move(launching);
            if (!self) co_return;
            if (!opened) {
                WalletSnackBar::error(this, QStringLiteral("Provider checkout could not be opened"));
            } else {
                WalletSnackBar::info(this, QStringLiteral("Checkout opened with ") + quote.provider +
                                               QStringLiteral(". Return here to track your order."));
            }
        }
    } catch (...) {
        // The exception must be turned into text inside this handler, where it is still the
        // current one. The text is used to pick a friendly sentence and is not shown itself.
        const QString failure = errorTextForm(std::current_exception());
        if (self) WalletSnackBar::error(self.data(), QStringLiteral("Checkout failed: ") + friendlyCheckoutError(failure));
    }
    // A finished checkout, an unusable URL and a caught error all arrive here, so the tiles become
    // active again after each of them. If the screen is gone there is no flag left to lower.
    if (!self) co_return;
    m_checkingOut = false;
    refresh();
    Q_EMIT checkoutFinished();
}

// Opens the Transak sheet over this page and waits until it closes. It needs a wallet address and
// takes the asset from the form, but the Transak settings from the on-ramp configuration.
QCoro::Task<void> BuyCryptoScreen::openDirectTransak()
{
    if (!m_wallet || !m_onRamp || m_transakOpen) co_return;
    const QString address = m_wallet->address().value_or(QString());
    if (address.isEmpty()) co_return;
    QPointer<BuyCryptoScreen> self(this);
    const ChainModel chain = m_wallet->currentChain();
    TransakService service(m_onRamp->transakConfig());
    // Raised before the sheet is shown and lowered after it closes, so a second tap meanwhile does
    // not open another one.
    m_transakOpen = true;
    auto showing = BuyCryptoSheet::show(this, static_cast<int>(chain.chainId), chain.name, m_assetSymbol, std::move(service),
                                        address, m_knownRates);
    const std::optional<TransakOrder> order = co_await std::move(showing);
    if (!self) co_return;
    m_transakOpen = false;
    // A sheet closed without an order gives nullopt, and then no message is shown.
    if (order)
        WalletSnackBar::success(this, QStringLiteral("Opened Transak checkout for ") + order->cryptoCurrency + u'.');
}

void BuyCryptoScreen::openSell()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    const ScreenEntry<>& sell = ScreenRegistry::instance().sellCryptoScreen;
    // Replaces this page and does not stack on it, so going back from Sell does not lead to Buy.
    // Without a navigator above the screen the tap has no effect.
    navigator->pushReplacement(new WalletPageRoute(sell.pageBuilder(), sell.name()));
}

// Explains why an estimated quote cannot be bought. No order is started from here. The dialog
// needs an overlay host above the screen; without one nothing is shown.
void BuyCryptoScreen::showEstimatedQuoteBlockedDialog(const FiatQuoteModel& quote)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("buyEstimatedDialog"));
    auto* c = column(body, 12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(new IconView(Glyph::infoOutline, 22, amber()));
    titleRow->addWidget(text(QStringLiteral("Purchase unavailable"), t.titleLarge.withWeight(700), QStringLiteral("buyEstimatedTitle")), 1);
    c->addLayout(titleRow);
    c->addWidget(text(QStringLiteral("This purchase cannot be completed — provider integration pending."), t.bodyMedium,
                      QStringLiteral("buyEstimatedText")));
    auto* note = new QWidget;
    auto* nc = column(note, 6);
    nc->addWidget(text(QStringLiteral("Provider: ") + quote.provider, t.bodyMedium.withWeight(700), QStringLiteral("buyEstimatedProvider")));
    nc->addWidget(text(QStringLiteral("The rate shown is estimated using internal reference pricing, not a live quote from this "
                                      "provider. Real quotes come once the operator adds an API key for ") +
                           quote.provider + QStringLiteral(" to the on-ramp section of the admin configuration."),
                       t.bodySmall.withColor(muted()), QStringLiteral("buyEstimatedNote")));
    c->addWidget(new RampNotice(note, amber()));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The overlay is looked up at the time of the tap, since it does not exist yet while the
    // content is being built. Holding body directly is sound because the button is its child and
    // does not outlive it.
    auto* ok = new FilledButton(QStringLiteral("OK"), [body] {
        if (Overlay* overlay = Overlay::of(body)) overlay->close();
    });
    ok->setObjectName(QStringLiteral("buyEstimatedOk"));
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

// Uses nothing of the screen after the wait, so it needs a guard for the provider alone. The new
// statuses are drawn when the provider's changed signal reaches scheduleRefresh().
QCoro::Task<void> BuyCryptoScreen::refreshOrderStatuses()
{
    QPointer<OnRampProvider> onRamp = m_onRamp;
    if (!onRamp) co_return;
    auto refreshing = onRamp->refreshOrderStatuses(true);
    co_await std::move(refreshing);
}

// The screen is guarded for the sake of the error message, which needs a living widget to appear
// on. A failure ends in that message and goes no further; on success the list is redrawn through
// the provider's signal.
QCoro::Task<void> BuyCryptoScreen::clearOrders()
{
    QPointer<BuyCryptoScreen> self(this);
    QPointer<OnRampProvider> onRamp = m_onRamp;
    if (!onRamp) co_return;
    try {
        auto clearing = onRamp->clearOrders();
        co_await std::move(clearing);
    } catch (...) {
        if (self) WalletSnackBar::error(self.data(), QStringLiteral("Could not clear orders."));
    }
}

} // namespace corvane
