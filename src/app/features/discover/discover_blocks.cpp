/*
 * Builds the parts of a discovery page: search field, shortcut cards, token rows, dApp rows, a
 * strip of collection cards and a progress line. The functions in discover_rules turn models into
 * the texts, ratings and links that these widgets show, and hold no state beyond one constant
 * list. Data enters through constructors or, for the reusable token row, through setData, and most
 * taps leave through callbacks that the caller supplies. Two parts act by themselves: the hero row
 * follows the admin config and opens screens through the registry, and a collection card launches
 * its own link.
 */
#include "features/discover/discover_blocks.h"

#include "core/config/operator_catalogs.h"
#include "core/nft_service.h"
#include "core/verified_token.h"
#include "features/nft/nft_blocks.h"
#include "features/redesign/shell_tab_widgets.h"
#include "screens/screen_registry.h"
#include "services/launchpad_settings.h"
#include "state/admin_config_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/theme.h"
#include "utils/currency_formatter.h"
#include "utils/launch_url_helper.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }
QColor red() { return QColor::fromRgba(WalletUiColors::error); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }

DappSessionModel builtIn(const char* title, const char* url, qint64 chainId)
{
    const QString address = QString::fromLatin1(url);
    return {address, QUrl(address).host().toLower(), QString::fromUtf8(title), chainId, 0};
}

// Looks for each fragment anywhere in the host, not just at label borders. The comparison is
// case-sensitive and the fragments are lower-case, so callers must lower-case the host first.
bool containsAny(const QString& host, std::initializer_list<const char*> fragments)
{
    for (const char* fragment : fragments)
        if (host.contains(QLatin1String(fragment))) return true;
    return false;
}

// Asked anew on each call, so a changed launchpad setting takes effect at once. The result can be
// empty, and callers have to check for that before using it as a search fragment.
QString launchpadDomain() { return LaunchpadSettings::current().domain.trimmed().toLower(); }

/// The host compared as the catalogues compare it: lower-case, without one leading "www.".
QString bareHost(QString host)
{
    host = host.trimmed().toLower();
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    return host;
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

} // namespace

// ---- rules ----------------------------------------------------------------------------------

namespace discover_rules {

// Only the plus sign is added here, as a negative number brings its own minus: 3.456 gives
// "+3.46%", -1.5 gives "-1.50%" and 0 gives "+0.00%".
QString percentText(double change)
{
    return (change >= 0 ? QStringLiteral("+") : QString()) + fixed(change, 2) + u'%';
}

// Builds the string by which two token entries count as the same. The address decides when there
// is one, in lower case, so "0xAB" and "0xab" agree. Without an address the upper-cased symbol
// stands in. The chain is not part of the key, so callers that mix chains must separate them
// themselves.
QString tokenKey(const TokenModel& token)
{
    const QString address = token.address.trimmed().toLower();
    return address.isEmpty() ? token.symbol.trimmed().toUpper() : address;
}

// Has to follow the same steps as the TokenModel overload, or a discovered token would no longer
// match the wallet's entry for the same address.
QString tokenKey(const DiscoveredTokenModel& token)
{
    const QString address = token.address.trimmed().toLower();
    return address.isEmpty() ? token.symbol.trimmed().toUpper() : address;
}

bool isTrustedToken(const TokenModel& token, qint64 chainId) { return isVerifiedToken(token, chainId); }

QString avatarLetter(const QString& symbol) { return symbol.isEmpty() ? QStringLiteral("?") : symbol.left(1); }

QString balanceText(const TokenModel& token)
{
    TokenBalanceFormat format;
    // Balances without a whole unit get two more digits, because an amount such as 0.000012 would
    // vanish at four decimals.
    format.maxFractionDigits = token.hasWholeUnit() ? 4 : 6;
    return token.formatBalance(format);
}

QString fiatValueText(const TokenModel& token, const QString& fiatCurrency)
{
    const std::optional<double> value = token.balanceUsd();
    // An unknown value shows a dash and not a zero, so a missing price can't be mistaken for a
    // worthless holding.
    if (!value) return QStringLiteral("–");
    return (token.isStablecoinEstimate() ? QStringLiteral("~") : QString()) + formatFiat(fiatCurrency, *value);
}

// Joins whatever is known, source first and then liquidity, with a bullet between them. Liquidity
// that is absent, zero or negative is left out, and the fixed text appears only when neither part
// remains.
QString marketDiscoveryTrailingText(const DiscoveredTokenModel& token)
{
    QStringList parts;
    const QString source = token.discoverySource.value_or(QString());
    if (!source.isEmpty()) parts.append(source);
    if (token.liquidityUsd && *token.liquidityUsd > 0)
        parts.append(QStringLiteral("Liquidity ") + formatFiat(QStringLiteral("USD"), *token.liquidityUsd));
    return parts.isEmpty() ? QStringLiteral("Discovered market") : parts.join(QStringLiteral(" • "));
}

// Returns nothing when there is no finite price, so the caller can tell "no price" from a price of
// zero. A price of 2.0 with a rate of 0.5 is shown as 1.0 in fiatCurrency. With a missing,
// non-finite or non-positive rate it stays 2.0 and is labelled USD, so a dollar amount doesn't
// appear under another currency's name.
std::optional<QString> marketPriceText(std::optional<double> priceUsd, const QString& fiatCurrency,
                                       std::optional<double> usdToFiat)
{
    if (!priceUsd || !std::isfinite(*priceUsd)) return std::nullopt;
    if (usdToFiat && std::isfinite(*usdToFiat) && *usdToFiat > 0) {
        const double converted = *priceUsd * *usdToFiat;
        // Two finite doubles can still overflow to infinity when multiplied. In that case control
        // falls through to the USD text.
        if (std::isfinite(converted)) return formatFiat(fiatCurrency, converted);
    }
    return formatFiat(QStringLiteral("USD"), *priceUsd);
}

// Built on the first call and shared by reference afterwards. The list is more than a menu:
// isVerifiedDapp accepts only hosts found here, so adding an entry also makes that host and its
// subdomains eligible for the verified line. The chain ids must be ones that dappNetworkLabel
// knows, such as 101 for Solana, or the label becomes "Multi-chain".
const QList<DappSessionModel>& builtInDapps()
{
    static const QList<DappSessionModel> list{
        builtIn("Uniswap", "https://app.uniswap.org", 1),
        builtIn("PancakeSwap", "https://pancakeswap.finance", 56),
        builtIn("Jupiter", "https://jup.ag", 101),
        builtIn("SushiSwap", "https://sushi.com", 1),
        builtIn("Curve Finance", "https://curve.fi", 1),
        builtIn("Raydium", "https://raydium.io", 101),
        builtIn("Orca", "https://orca.so", 101),
        builtIn("Aerodrome", "https://aerodrome.finance", 8453),
        builtIn("Velodrome", "https://velodrome.finance", 10),
        builtIn("Camelot", "https://app.camelot.exchange", 42161),
        builtIn("Trader Joe", "https://traderjoexyz.com", 43114),
        builtIn("QuickSwap", "https://quickswap.exchange", 137),
        builtIn("SpookySwap", "https://spooky.fi", 250),
        builtIn("Aave", "https://app.aave.com", 1),
        builtIn("Compound", "https://app.compound.finance", 1),
        builtIn("1inch", "https://app.1inch.io", 1),
        builtIn("Lido", "https://stake.lido.fi", 1),
        builtIn("Morpho", "https://app.morpho.org", 1),
        builtIn("EigenLayer", "https://app.eigenlayer.xyz", 1),
        builtIn("Drift", "https://app.drift.trade", 101),
        builtIn("Kamino", "https://app.kamino.finance", 101),
        builtIn("marginfi", "https://app.marginfi.com", 101),
        builtIn("Across", "https://app.across.to", 1),
        builtIn("Stargate", "https://stargate.finance", 1),
        builtIn("OpenSea", "https://opensea.io", 1),
        builtIn("Magic Eden", "https://magiceden.io", 101),
        builtIn("Blur", "https://blur.io", 1),
        builtIn("Tensor", "https://tensor.trade", 101),
        builtIn("DefiLlama", "https://defillama.com", 1),
        builtIn("DEX Screener", "https://dexscreener.com", 1),
        builtIn("Birdeye", "https://birdeye.so", 101),
        builtIn("Transak", "https://global.transak.com", 1),
    };
    return list;
}

// The first matching group wins, so the order of the tests is part of the result. A host like
// "bridge.uniswap.example" is filed under "Bridges", because that test runs before the DEX one. A
// host that matches no group lands in "Popular", as "app.1inch.io" does unless it contains the
// configured launchpad domain.
QString dappCategory(const DappSessionModel& dapp)
{
    const QString host = dapp.host.toLower();
    if (containsAny(host, {"opensea", "magiceden", "blur", "tensor"})) return QStringLiteral("NFT Marketplaces");
    if (containsAny(host, {"across", "hop", "stargate", "bridge"})) return QStringLiteral("Bridges");
    if (containsAny(host, {"defillama", "dexscreener", "birdeye", "nansen", "gmgn", "photon"}))
        return QStringLiteral("Analytics");
    if (host.contains(QLatin1String("transak")) ||
        (host.contains(QLatin1String("coinbase")) && host.contains(QLatin1String("pay"))))
        return QStringLiteral("Payments");
    const QString domain = launchpadDomain();
    // The emptiness check is needed because a string contains the empty string. Without it, an
    // unset domain would turn each host that gets this far into a launchpad.
    if ((!domain.isEmpty() && host.contains(domain)) || containsAny(host, {"believe", "sunpump"}))
        return QStringLiteral("Meme Launchpads");
    if (containsAny(host, {"uniswap", "pancake", "sushi", "curve", "jup", "raydium", "orca", "aerodrome", "velodrome",
                           "camelot", "traderjoe", "quickswap", "spooky"}))
        return QStringLiteral("DEX");
    if (containsAny(host, {"aave", "compound", "morpho", "drift", "marginfi", "kamino", "maker", "lido", "eigenlayer"}))
        return QStringLiteral("DeFi");
    return QStringLiteral("Popular");
}

// Looks up a fixed score by host fragment; the first hit in table order counts and 4.5 is the
// fallback. The scores also feed isVerifiedDapp, whose threshold is 4.75, so moving an entry from
// 4.7 to 4.8 can make the verified line appear.
double dappRating(const DappSessionModel& dapp)
{
    const QString host = dapp.host.toLower();
    const QString domain = launchpadDomain();
    // Not static, since one row holds the launchpad domain, which may differ between calls.
    const std::pair<QString, double> table[] = {
        {QStringLiteral("uniswap"), 4.9},   {QStringLiteral("aave"), 4.8},        {QStringLiteral("jup"), 4.9},
        {QStringLiteral("raydium"), 4.8},   {QStringLiteral("opensea"), 4.7},     {QStringLiteral("magiceden"), 4.8},
        {QStringLiteral("pancake"), 4.7},   {QStringLiteral("curve"), 4.8},       {QStringLiteral("lido"), 4.8},
        {QStringLiteral("defillama"), 4.9}, {QStringLiteral("dexscreener"), 4.8}, {QStringLiteral("blur"), 4.7},
        {domain, 4.6},                      {QStringLiteral("drift"), 4.7},       {QStringLiteral("aerodrome"), 4.7},
        {QStringLiteral("morpho"), 4.7},
    };
    // Skips the launchpad row when its domain is empty. An empty fragment would match any host and
    // give 4.6 to those meant for the rows below it or for the default.
    for (const auto& [fragment, rating] : table)
        if (!fragment.isEmpty() && host.contains(fragment)) return rating;
    return 4.5;
}

// Several ids share one label, for instance 56 and 97 both read "BNB Chain", so the text can't be
// used to get back to a chain id. An unknown id is not an error and reads "Multi-chain".
QString dappNetworkLabel(qint64 chainId)
{
    switch (chainId) {
    case 1:
    case 11155111: return QStringLiteral("Ethereum");
    case 10: return QStringLiteral("Optimism");
    case 56:
    case 97: return QStringLiteral("BNB Chain");
    case 100: return QStringLiteral("Gnosis");
    case 101:
    case 103: return QStringLiteral("Solana");
    case 137:
    case 80001: return QStringLiteral("Polygon");
    case 146: return QStringLiteral("Sonic");
    case 250: return QStringLiteral("Fantom");
    case 324: return QStringLiteral("zkSync");
    case 8453: return QStringLiteral("Base");
    case 42161: return QStringLiteral("Arbitrum");
    case 43114: return QStringLiteral("Avalanche");
    default: return QStringLiteral("Multi-chain");
    }
}

// Shows one decimal, so 4.9 on "Ethereum" becomes "★ 4.9 • Ethereum".
QString dappRatingLine(double rating, const QString& networkLabel)
{
    return QStringLiteral("★ ") + fixed(rating, 1) + QStringLiteral(" • ") + networkLabel;
}

// Needs both a high score and a host from the built-in list. Being listed is not enough:
// "opensea.io" is listed but scores 4.7 and fails, while "app.uniswap.org" scores 4.9 and passes.
bool isVerifiedDapp(const DappSessionModel& dapp, double rating)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is turned
    // down as well.
    if (!(rating >= 4.75)) return false;
    const QString host = bareHost(dapp.host);
    if (host.isEmpty()) return false;
    for (const DappSessionModel& known : builtInDapps()) {
        const QString knownHost = bareHost(known.host);
        // The dot in front of the suffix ties the match to a label border: "beta.curve.fi" belongs
        // to "curve.fi", but "notcurve.fi" does not. It works downwards only, so the listed
        // "app.aave.com" does not cover "aave.com".
        if (host == knownHost || host.endsWith(u'.' + knownHost)) return true;
    }
    return false;
}

// Gives the marketplace page of a collection, or nothing if the service has no link or the link
// isn't a web address with a host. The card treats "nothing" as "not tappable", so callers needn't
// check the URL again.
std::optional<QUrl> collectionLink(const AdminNftCollectionConfig& collection)
{
    const std::optional<QString> link = NftService::getCollectionUrl(collection.contractAddress, collection.chain);
    if (!link) return std::nullopt;
    // Strict mode makes malformed input an invalid URL, where the default mode would try to repair
    // it and pass on a guess.
    const QUrl url(*link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

} // namespace discover_rules

// ---- search field ---------------------------------------------------------------------------

DiscoverSearchField::DiscoverSearchField(std::function<void(const QString&)> onChanged, QWidget* parent)
    : WalletTextField(QString(), QStringLiteral("Search tokens, NFTs, dApps..."), Glyph::search, parent)
{
    setObjectName(QStringLiteral("discoverSearchField"));
    setMaxLength(200);
    edit()->setObjectName(QStringLiteral("discoverScreenSearch"));
    // Connected only if a callback was given, since calling an empty std::function throws. It then
    // runs on each text change, including changes made by code.
    if (onChanged) connect(edit(), &QLineEdit::textChanged, this, std::move(onChanged));
    // Return just gives up the focus. There is nothing to submit, because textChanged has already
    // reported each edit.
    connect(edit(), &QLineEdit::returnPressed, edit(), [e = edit()] { e->clearFocus(); });
}

// ---- hero and quick cards -------------------------------------------------------------------

DiscoverHeroCard::DiscoverHeroCard(Kind kind, ShellGlyph glyph, const QString& title, const QString& subtitle,
                                   QColor accent, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
{
    // Assembled from the inside out: the icon square and the two texts go into content,
    // shell_tab::card wraps that, and a layout without margins makes the card fill this widget.
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    ShellPill::Look iconLook;
    iconLook.fill = WalletUiColors::at(accent, 0.14);
    iconLook.text = accent;
    iconLook.height = 36;
    iconLook.horizontalPadding = 10;
    iconLook.radius = 10;
    iconLook.textSize = 16;
    auto* square = new ShellPill(glyph, iconLook);
    square->setFixedSize(36, 36);
    line->addWidget(square, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const bool hero = kind == Kind::hero;
    m_title = shell_tab::label(title, t.titleMedium.withWeight(700), QStringLiteral("discoverHeroTitle"), !hero);
    m_subtitle = shell_tab::label(subtitle, t.bodySmall.withColor(muted()), QStringLiteral("discoverHeroSubtitle"), !hero);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    line->addLayout(texts, 1);
    if (!hero) line->addWidget(shell_tab::chevron(), 0, Qt::AlignVCenter);
    // The hero kind gives haptic feedback before the callback, even if the callback is empty. The
    // other kind passes onTap through unchanged, so it may be empty and m_action has to be tested
    // before use.
    std::function<void()> action = hero ? std::function<void()>([onTap] {
        playHaptic(HapticKind::lightImpact);
        if (onTap) onTap();
    })
                                        : onTap;
    // Copied before the next statement moves action away. The inner card gets one copy, and the
    // mouse handlers of this widget use the other for clicks that arrive here directly.
    m_action = action;
    auto* card = shell_tab::card(content, std::move(action), QMargins(12, 12, 12, 12));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    setAccessibleName(title);
}

void DiscoverHeroCard::mousePressEvent(QMouseEvent* event)
{
    // Remembers whether the left button started the press. Accepting the event stops it from
    // travelling on to the parent widget.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DiscoverHeroCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap needs a left press that began on this card and a left release that is still inside it,
    // so dragging off the card before letting go cancels.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // State and event are settled before the action runs, because no member may be touched once it
    // has.
    m_pressed = false;
    event->accept();
    if (tap && m_action) {
        // The action may close the page that holds this card.
        const std::function<void()> action = m_action;
        // Calling the local copy keeps the callable alive even if the card and its m_action are
        // destroyed meanwhile. This must stay the last step of the handler.
        action();
    }
}

// The row layout has to exist before the first rebuild, which fills it. After that, each change
// signal of the admin config leads back into rebuild.
DiscoverHeroActions::DiscoverHeroActions(AdminConfigProvider& adminConfig, int gap, QWidget* parent)
    : QWidget(parent), m_admin(&adminConfig), m_gap(gap)
{
    setObjectName(QStringLiteral("discoverHeroRow"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(gap);
    connect(&adminConfig, &AdminConfigProvider::changed, this, &DiscoverHeroActions::rebuild);
    rebuild();
}

// Recreates the cards only when one of the two switches differs from what was last built. The
// config signal also fires for unrelated settings, and those must not destroy a card that may be
// under the user's finger.
void DiscoverHeroActions::rebuild()
{
    if (!m_admin) return;
    const AdminConfigModel& config = m_admin->config();
    const std::pair<bool, bool> switches{config.bridgeEnabled, config.pumpfunEnabled};
    if (m_built == switches) return;
    m_built = switches;
    shell_tab::clearLayout(m_row);
    // With both switches off the row would be empty, so it is hidden and the surrounding layout
    // gives it no space.
    setVisible(switches.first || switches.second);
    // Turns a pointer to a registry member into a tap callback. The registry entry and the
    // navigator are looked up when the tap happens, not while building, when this row may not yet
    // sit inside a page.
    auto open = [this](ScreenEntry<> ScreenRegistry::*member) {
        // The callback is stored in the card, so it holds a guarded pointer and does nothing once
        // the row is gone.
        QPointer<DiscoverHeroActions> self(this);
        return [self, member] {
            if (!self) return;
            openScreen(ScreenRegistry::instance().*member, QPointer<Navigator>(Navigator::of(self)), QPointer<QWidget>(self));
        };
    };
    if (switches.first) {
        auto* card = new DiscoverHeroCard(DiscoverHeroCard::Kind::hero, ShellGlyph::swapHorizontal, QStringLiteral("Bridge"),
                                          QStringLiteral("Move cross-chain"), WalletUiColors::primary(),
                                          open(&ScreenRegistry::bridgeScreen), this);
        card->setObjectName(QStringLiteral("discoverHeroBridge"));
        m_row->addWidget(card, 1);
    }
    if (switches.second) {
        auto* card = new DiscoverHeroCard(DiscoverHeroCard::Kind::hero, ShellGlyph::rocket,
                                          LaunchpadSettings::current().displayName, QStringLiteral("Solana memecoins"),
                                          amber(), open(&ScreenRegistry::pumpFunScreen), this);
        card->setObjectName(QStringLiteral("discoverHeroLaunchpad"));
        m_row->addWidget(card, 1);
    }
}

// ---- pills and avatar -----------------------------------------------------------------------

QuickActionPill::QuickActionPill(Icon icon, const QString& label, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), m_icon(icon), m_label(label)
{
    setObjectName(QStringLiteral("discoverQuickActionPill"));
    setOnTap(std::move(onTap));
    setInkRadius(12);
    setAccessibleName(label);
}

// Returns early when nothing changed, which lets a tile call this on each refresh. Otherwise both
// calls at the end are needed: a longer label such as "Watchlisted" changes the size hint, and the
// new icon needs a repaint.
void QuickActionPill::setContent(Icon icon, const QString& label)
{
    if (icon == m_icon && label == m_label) return;
    m_icon = icon;
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize QuickActionPill::sizeHint() const
{
    const QFontMetrics metrics(Theme::current().font(Theme::current().labelSmall.withWeight(700)));
    // Left margin 10, icon 12, gap 6, text, right margin 10: a label 50 pixels wide gives a pill
    // of 88 by 26. paintContent uses the same offsets as literals, so both must be changed
    // together.
    return {10 + 12 + 6 + metrics.horizontalAdvance(m_label) + 10, 26};
}

void QuickActionPill::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(WalletUiColors::at(muted(), 0.35), 1));
    painter.setBrush(WalletUiColors::at(muted(), 0.10));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // The press effect goes above the background but below the icon and label, so they stay
    // readable while it plays.
    paintInk(painter);
    const QRectF iconBox(10, (height() - 12) / 2.0, 12, 12);
    if (m_icon == Icon::swap) {
        UiIcon(Glyph::swap).paint(painter, iconBox, muted());
    } else {
        QPainterPath star;
        const QPointF centre = iconBox.center();
        // Draws a five-pointed star from ten points, 36 degrees apart, alternating between radius
        // 6 and 2.6. The start angle of -90 degrees points up because y grows downwards: point 0
        // lies 6 above the centre, and point 1 about 1.5 right of it and 2.1 above.
        for (int i = 0; i < 10; ++i) {
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const double radius = (i % 2 == 0) ? 6.0 : 2.6;
            const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            if (i == 0) star.moveTo(point);
            else star.lineTo(point);
        }
        star.closeSubpath();
        painter.setPen(QPen(muted(), 1.1));
        // Both star icons share this outline; only the brush tells "watchlisted" from "not
        // watchlisted".
        painter.setBrush(m_icon == Icon::starFilled ? QBrush(muted()) : QBrush(Qt::NoBrush));
        painter.drawPath(star);
    }
    const TextStyle style = Theme::current().labelSmall.withWeight(700);
    painter.setFont(Theme::current().font(style));
    painter.setPen(muted());
    // The text starts at 28, which is margin, icon and gap together. The box ends 6 pixels before
    // the right edge and not 10, so at the hinted width the label has 4 pixels to spare against
    // clipping.
    painter.drawText(QRectF(28, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

DiscoverAvatar::DiscoverAvatar(int side, QWidget* parent) : QWidget(parent), m_side(side)
{
    setObjectName(QStringLiteral("discoverAvatar"));
    setFixedSize(side, side);
    // Lets clicks pass through to the widget beneath, so pressing the avatar counts as pressing
    // the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DiscoverAvatar::setLetter(const QString& letter, QColor color)
{
    if (letter == m_letter && color == m_color) return;
    m_letter = letter;
    m_color = color;
    update();
}

void DiscoverAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(WalletUiColors::at(m_color, 0.20));
    painter.drawEllipse(QRectF(rect()));
    TextStyle style = Theme::current().titleMedium.withWeight(800);
    painter.setFont(Theme::current().font(style));
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignCenter, m_letter);
}

// ---- token tile -----------------------------------------------------------------------------

DiscoverTokenTile::DiscoverTokenTile(QWidget* parent) : QWidget(parent)
{
    // Creates the fixed structure with empty labels. Texts, colours and handlers arrive through
    // setData, which may be called again and again on the same tile.
    setObjectName(QStringLiteral("discoverTokenTile"));
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(8);

    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    m_avatar = new DiscoverAvatar(40, content);
    line->addWidget(m_avatar, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_symbol = new StyledLabel(QString(), t.titleMedium.withWeight(700), content);
    m_symbol->setObjectName(QStringLiteral("discoverTileSymbol"));
    m_symbol->setElide(true);
    texts->addWidget(m_symbol);
    m_nameLine = new QHBoxLayout;
    m_nameLine->setSpacing(6);
    m_name = new StyledLabel(QString(), t.bodySmall.withColor(muted()), content);
    m_name->setObjectName(QStringLiteral("discoverTileName"));
    m_name->setElide(true);
    // Caps the name so that a long one is elided and leaves room for the chain badge that setData
    // inserts beside it.
    m_name->setMaximumWidth(180);
    m_nameLine->addWidget(m_name, 1);
    m_nameLine->addStretch(0);
    texts->addLayout(m_nameLine);
    m_warning = new StyledLabel(QString(), t.labelSmall.withColor(red()), content);
    m_warning->setObjectName(QStringLiteral("discoverTileWarning"));
    m_warning->setElide(true);
    texts->addWidget(m_warning);
    line->addLayout(texts, 1);
    auto* values = new QVBoxLayout;
    values->setSpacing(2);
    m_value = new StyledLabel(QString(), t.titleMedium.withWeight(700), content);
    m_value->setObjectName(QStringLiteral("discoverTileValue"));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setElide(true);
    m_detail = new StyledLabel(QString(), t.bodySmall, content);
    m_detail->setObjectName(QStringLiteral("discoverTileDetail"));
    m_detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_detail->setElide(true);
    values->addWidget(m_value);
    values->addWidget(m_detail);
    values->addStretch(1);
    line->addLayout(values, 1);
    column->addLayout(line);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    // The pills and the card call through members and do not capture a handler, so setData can
    // swap the handlers without rebuilding them. An unset handler makes the click do nothing.
    m_watchlist = new QuickActionPill(QuickActionPill::Icon::starOutline, QStringLiteral("Watchlist"), [this] {
        if (m_onWatchlist) m_onWatchlist();
    }, content);
    m_watchlist->setObjectName(QStringLiteral("discoverWatchlistPill"));
    m_swap = new QuickActionPill(QuickActionPill::Icon::swap, QStringLiteral("Quick swap"), [this] {
        if (m_onQuickSwap) m_onQuickSwap();
    }, content);
    m_swap->setObjectName(QStringLiteral("discoverQuickSwapPill"));
    pills->addWidget(m_watchlist);
    pills->addWidget(m_swap);
    pills->addStretch(1);
    column->addLayout(pills);

    AppCardParams params;
    // The card is there for its tap handling alone. Without colour, outline or padding the row
    // looks as if it lay directly on the page.
    params.color = QColor(Qt::transparent);
    params.outlined = false;
    params.padding = QMargins(0, 0, 0, 0);
    params.onTap = [this] {
        if (m_onTap) m_onTap();
    };
    m_card = new AppCard(content, params, this);
    m_divider = shell_tab::divider();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_card);
    layout->addWidget(m_divider);
}

// Fills or refills the tile. Handlers are replaced each time, since they may be bound to another
// token, while avatar, name and badge are touched only if their source differs from the previous
// data in m_data.
void DiscoverTokenTile::setData(const Data& data, std::function<void()> onTap, std::function<void()> onWatchlist,
                                std::function<void()> onQuickSwap)
{
    m_onTap = std::move(onTap);
    m_onWatchlist = std::move(onWatchlist);
    m_onQuickSwap = std::move(onQuickSwap);
    // The first fill must skip the comparisons. A token with an empty symbol would equal the
    // default m_data, and the avatar would then miss its "?".
    const bool first = !m_filled;
    m_filled = true;
    const TokenModel& token = data.token;
    if (first || token.symbol != m_data.token.symbol) {
        m_avatar->setLetter(discover_rules::avatarLetter(token.symbol), ChainBadge::accentFor(token.symbol));
        m_symbol->setText(token.symbol);
    }
    if (first || token.name != m_data.token.name) m_name->setText(token.name);
    if (first || data.chainLabel != m_data.chainLabel) {
        // The badge takes its label at construction, so a new label means a new badge. The old one
        // is hidden at once because deleteLater waits for the event loop, and until then both
        // would be visible.
        if (m_badge) {
            m_badge->hide();
            m_badge->deleteLater();
        }
        m_badge = new ChainBadge(data.chainLabel, true, m_name->parentWidget());
        m_badge->setObjectName(QStringLiteral("discoverTileChain"));
        // Index 1 is the place right after the name and before the stretch.
        m_nameLine->insertWidget(1, m_badge);
    }
    QString warning;
    // One warning at most: the scam text wins over "Unverified token", since the second would only
    // weaken it.
    if (data.spam) warning = QStringLiteral("Scam warning");
    else if (!discover_rules::isTrustedToken(token, data.chainId)) warning = QStringLiteral("Unverified token");
    m_warning->setText(warning);
    // Set on each call, because the tile may have shown a bold scam warning for its previous
    // token.
    m_warning->setTextStyle(Theme::current().labelSmall.withColor(red()).withWeight(data.spam ? 700 : 400));
    m_warning->setVisible(!warning.isEmpty());

    // A line supplied by the caller replaces the computed one, which suits rows without a wallet
    // balance. Otherwise the balance and symbol are shown.
    const QString valueLine =
        data.valueLine ? *data.valueLine : discover_rules::balanceText(token) + u' ' + token.symbol;
    // The default pairs the fiat value with the change text. The colour set below applies to the
    // whole line, so the value is tinted along with the change.
    const QString detailLine = data.detailLine ? *data.detailLine
                                               : discover_rules::fiatValueText(token, data.fiatCurrency) +
                                                     QStringLiteral(" • ") + data.changeText;
    m_value->setText(valueLine);
    m_detail->setText(detailLine);
    m_detail->setTextStyle(Theme::current().bodySmall.withColor(data.changeColor));

    m_watchlist->setVisible(data.hasWatchlistAction);
    m_watchlist->setContent(data.watchlisted ? QuickActionPill::Icon::starFilled : QuickActionPill::Icon::starOutline,
                            data.watchlisted ? QStringLiteral("Watchlisted") : QStringLiteral("Watchlist"));
    m_divider->setVisible(data.divider);
    setAccessibleName(token.symbol);
    // Stored last, because the comparisons above need the data of the previous call.
    m_data = data;
}

// ---- chips, dApp rows, collections ----------------------------------------------------------

QWidget* makeCategoryChip(const QString& label, QWidget* parent)
{
    ShellPill::Look look;
    look.fill = WalletUiColors::at(muted(), 0.12);
    look.border = WalletUiColors::at(muted(), 0.28);
    look.text = muted();
    look.height = 28;
    auto* chip = new ShellPill(label, look, {}, parent);
    chip->setObjectName(QStringLiteral("discoverCategoryChip"));
    return chip;
}

DappTile::DappTile(const DappSessionModel& dapp, const QString& category, double rating, const QString& networkLabel,
                   std::function<void()> onOpen, bool divider, QWidget* parent)
    : QWidget(parent), m_dapp(dapp)
{
    // Category, rating and network label come ready-made from the caller. The row itself only
    // decides on the verified line, using the rating it was given and the dApp's host.
    setObjectName(QStringLiteral("discoverDappTile"));
    setAccessibleName(dapp.title);
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(12);
    ShellPill::Look globeLook;
    globeLook.fill = WalletUiColors::at(WalletUiColors::primary(), 0.16);
    globeLook.text = WalletUiColors::primary();
    globeLook.height = 38;
    globeLook.horizontalPadding = 0;
    globeLook.textSize = 15;
    auto* globe = new ShellPill(ShellGlyph::globe, globeLook);
    globe->setFixedSize(38, 38);
    line->addWidget(globe, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(shell_tab::label(dapp.title, t.titleMedium.withWeight(700), QStringLiteral("dappTileTitle")));
    texts->addWidget(shell_tab::label(category + QStringLiteral(" • ") + dapp.host, t.bodySmall.withColor(muted()),
                                      QStringLiteral("dappTileCategory")));
    m_rating = shell_tab::label(discover_rules::dappRatingLine(rating, networkLabel),
                                t.bodySmall.withColor(green()).withWeight(700), QStringLiteral("dappTileRating"));
    texts->addWidget(m_rating);
    if (discover_rules::isVerifiedDapp(dapp, rating)) {
        m_verified = shell_tab::label(QStringLiteral("Verified dApp"), t.labelSmall.withColor(muted()),
                                      QStringLiteral("dappTileVerified"));
        texts->addWidget(m_verified);
    }
    line->addLayout(texts, 1);
    // The button receives a copy of onOpen; the card further down takes the original by move. The
    // order matters, as a moved-from handler would leave the button dead. Both lead to the same
    // action.
    m_connect = new FilledButton(QStringLiteral("Connect"), onOpen, FilledButton::Variant::tonal, content);
    m_connect->setObjectName(QStringLiteral("dappTileConnect"));
    line->addWidget(m_connect, 0, Qt::AlignVCenter);

    AppCardParams params;
    params.color = QColor(Qt::transparent);
    params.outlined = false;
    params.padding = QMargins(0, 0, 0, 0);
    params.onTap = std::move(onOpen);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppCard(content, params));
    if (divider) {
        QWidget* line2 = shell_tab::divider();
        line2->setObjectName(QStringLiteral("dappTileDivider"));
        layout->addWidget(line2);
    }
}

DiscoverCuratedCollectionCard::DiscoverCuratedCollectionCard(const AdminNftCollectionConfig& collection, QWidget* parent)
    : QWidget(parent), m_link(discover_rules::collectionLink(collection))
{
    // m_link was worked out in the initialiser list and settles two things together: whether the
    // "open" icon is shown and whether the card reacts to taps.
    setObjectName(QStringLiteral("discoverCollectionCard"));
    setAccessibleName(collection.name);
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The badge row is created only when it has content, since an empty layout would still add the
    // column's spacing above the name.
    if (collection.verified || collection.featured) {
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        if (collection.verified) {
            auto* badge = new NftPill(nftIcon(NftGlyph::verified), QStringLiteral("Verified"), WalletUiColors::primary(), body);
            badge->setObjectName(QStringLiteral("discoverCollectionBadge"));
            badges->addWidget(badge);
        }
        if (collection.featured) {
            auto* badge = new NftPill(nftIcon(NftGlyph::star), QStringLiteral("Featured"), amber(), body);
            badge->setObjectName(QStringLiteral("discoverCollectionBadge"));
            badges->addWidget(badge);
        }
        badges->addStretch(1);
        column->addLayout(badges);
    }
    auto* name = new StyledLabel(collection.name, t.titleMedium.withWeight(700), body);
    name->setObjectName(QStringLiteral("discoverCollectionName"));
    name->setWordWrap(true);
    // Limits the wrapped name to two lines plus 2 pixels of slack, for example 42 pixels at a line
    // spacing of 20. The card's size is fixed, so a longer name would otherwise push out the
    // description and footer.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(name);
    QString description = collection.description.value_or(QString()).trimmed();
    // Line breaks become spaces so that they don't use up the three lines allowed below.
    description.replace(u'\n', u' ');
    // Covers both a missing description and one made up of white space, which the trim above has
    // already emptied.
    if (description.isEmpty()) description = QStringLiteral("Open the collection on its marketplace page.");
    auto* text = new StyledLabel(description, t.bodySmall.withColor(muted()), body);
    text->setObjectName(QStringLiteral("discoverCollectionDescription"));
    text->setWordWrap(true);
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3 + 2);
    column->addWidget(text);
    column->addStretch(1);
    auto* footer = new QHBoxLayout;
    footer->addWidget(shell_tab::label(collection.chain.toUpper(), t.labelSmall.withColor(muted()).withWeight(700),
                                       QStringLiteral("discoverCollectionChain")),
                      1);
    if (m_link) {
        auto* icon = new IconView(nftIcon(NftGlyph::openInNew), 16, muted(), body);
        icon->setObjectName(QStringLiteral("discoverCollectionOpen"));
        footer->addWidget(icon);
    }
    column->addLayout(footer);
    AppCardParams params;
    params.padding = QMargins(12, 10, 12, 10);
    if (m_link) {
        // The URL is copied into the handler, which therefore doesn't depend on this card still
        // existing when it runs.
        const QUrl target = *m_link;
        params.onTap = [target] { launchUrlSmart(target); };
    }
    m_card = new AppCard(body, params);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    setFixedSize(kWidth, kHeight);
}

// Returns the section with headings and one card per collection, in the given order. An empty list
// still yields the headings over an empty strip, so the caller decides whether to show the
// section.
QWidget* makeCuratedCollections(const QList<AdminNftCollectionConfig>& collections, QWidget* parent)
{
    const AppTheme& t = Theme::current();
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("discoverCuratedCollections"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(shell_tab::label(QStringLiteral("Featured collections"), t.titleMedium.withWeight(700),
                                       QStringLiteral("discoverHeading")));
    column->addWidget(shell_tab::label(QStringLiteral("Curated by the operator for faster discovery on this chain."),
                                       t.bodySmall.withColor(muted()), {}, true));
    auto* strip = new QScrollArea(section);
    strip->setObjectName(QStringLiteral("discoverCollectionStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tied to the card height: with vertical scrolling given no bar, a taller card would be cut
    // off.
    strip->setFixedHeight(DiscoverCuratedCollectionCard::kHeight);
    strip->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    for (const AdminNftCollectionConfig& collection : collections)
        rowLayout->addWidget(new DiscoverCuratedCollectionCard(collection, row));
    // Collects the cards at the left when they don't fill the width.
    rowLayout->addStretch(1);
    strip->setWidget(row);
    // Lets the row grow to the viewport's width, which gives the stretch its room. The row still
    // can't shrink below its fixed-size cards, so a longer list overflows and scrolls.
    strip->setWidgetResizable(true);
    // Must follow setWidget, because QScrollArea switches background filling on for the widget it
    // receives.
    row->setAutoFillBackground(false);
    column->addWidget(strip);
    return section;
}

// ---- progress line --------------------------------------------------------------------------

DiscoverProgressLine::DiscoverProgressLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("discoverSearchProgress"));
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_motion.setStartValue(0.0);
    m_motion.setEndValue(1.0);
    m_motion.setDuration(1200);
    // A loop count of -1 repeats until stop() is called, which hideEvent takes care of.
    m_motion.setLoopCount(-1);
    connect(&m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toReal();
        update();
    });
}

void DiscoverProgressLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), WalletUiColors::at(WalletUiColors::primary(), 0.22));
    // The bright segment covers 35 percent of the width and travels from just outside the left
    // edge to just outside the right. At a width of 200 it is 70 wide and starts at -70, 65 and
    // 200 for phases 0, 0.5 and 1. As it is out of sight at both ends, the jump back to 0 goes
    // unnoticed.
    const qreal span = width() * 0.35;
    const qreal start = -span + (width() + span) * m_phase;
    painter.fillRect(QRectF(start, 0, span, height()), WalletUiColors::primary());
}

// The animation runs only between show and hide, so a hidden line causes no timer ticks or
// repaints. Callers control it through visibility alone, and each showing starts from the left
// again.
void DiscoverProgressLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_motion.start();
}

void DiscoverProgressLine::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_motion.stop();
}

} // namespace corvane
