/*
 * Shows the sheet in which the user picks a swap token, and remembers the latest picks. Each
 * change of the search text filters the offered tokens at once through rebuild, then
 * scheduleRemoteSearch waits for a pause before runRemoteSearch asks the supplied search function
 * and rebuilds again. A generation counter ties a reply to the text it was asked for, so late
 * replies are dropped. A tap goes through select, which may ask for confirmation, then writes the
 * token into a holder shared with showSwapTokenSelectorSheet and closes the overlay. That function
 * waits for the overlay to complete before it reads the holder, so the write has to come first.
 */
#include "features/swap/token_selector_sheet.h"

#include "core/token_discovery_service.h"
#include "platform/preferences_store.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "utils/decimal_amount.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QHBoxLayout>
#include <QHash>
#include <QSet>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb kAmber = 0xFFF5A623;
// Longest id accepted from the stored recent list, in UTF-16 units as QString counts them.
constexpr int kMaxIdLength = 160;
// In USD. A launchpad token below this, or with unknown liquidity, needs a confirmation in select;
// exactly 25000 passes without one.
constexpr double kLaunchpadLiquidityFloor = 25000;

QString launchpadName() { return TokenDiscoveryService::defaultSettings().launchpadDisplayName; }

// Labels here show token names and symbols, which are data. Plain text format makes Qt print any
// markup in them literally instead of rendering it.
StyledLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

/// A small pill with a label in its colour; the launchpad's one leads with a flame.
class DiscoveryBadge : public QWidget {
public:
    explicit DiscoveryBadge(QWidget* parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The badge stays hidden until set receives a non-empty label.
        setVisible(false);
    }
    void set(const QString& label, const QColor& color, bool flame)
    {
        // Rows call this each time they are bound, so an unchanged badge skips the new layout and
        // repaint.
        if (label == m_label && color == m_color && flame == m_flame) return;
        m_label = label;
        m_color = color;
        m_flame = flame;
        setAccessibleName(label);
        setVisible(!label.isEmpty());
        // The width depends on the label and the flame, and the size policy is fixed, so the
        // layout has to ask for sizeHint again.
        updateGeometry();
        update();
    }
    const QString& label() const { return m_label; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelSmall.withWeight(700)));
        // Has to agree with paintEvent, which starts the text at x = 7, or 19 after a flame, and
        // keeps 5 free on the right. For a label 40 wide with a flame this gives 66, leaving 66 -
        // 19 - 5 = 42 for the text.
        return {fm.horizontalAdvance(m_label) + 14 + (m_flame ? 12 : 0), fm.height() + 4};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = Theme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_color, 0.16));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        qreal x = 7;
        if (m_flame) {
            // A flame: a drop with a pointed, slightly bent top.
            const qreal h = height() - 6.0;
            // The flame keeps 3 pixels free above and below. At a height of 20, h is 14, the base
            // lies at y = 17 and the tip at y = 3.
            const QPointF base(x + 4, 3 + h);
            QPainterPath flame;
            flame.moveTo(base);
            flame.cubicTo(base + QPointF(-5, -1), base + QPointF(-3, -h * 0.7), base + QPointF(1, -h));
            flame.cubicTo(base + QPointF(1, -h * 0.5), base + QPointF(6, -h * 0.55), base);
            p.setBrush(m_color);
            p.drawPath(flame);
            x += 12;
        }
        p.setFont(t.font(t.labelSmall.withWeight(700)));
        p.setPen(m_color);
        p.drawText(QRectF(x, 0, width() - x - 5, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }

private:
    QString m_label;
    QColor m_color;
    bool m_flame = false;
};

/// A token's logo in a circle, or its letter when it has none.
IpfsFallbackImage* makeAvatar(const TokenModel& token, int size, QWidget* parent)
{
    IpfsFallbackImage::Params params;
    params.url = token.iconUrl.value_or(QString()).trimmed();
    params.width = size;
    params.height = size;
    params.symbol = token.symbol;
    if (!token.isNative) params.tokenAddress = token.address;
    // Set only here; updateAvatar starts from the image's current parameters and so carries this
    // value on.
    params.candidateTimeout = std::chrono::milliseconds(3000);
    auto* image = new IpfsFallbackImage(params, parent);
    image->setFixedSize(size, size);
    // The mask cuts the square widget to a circle, whatever the image itself draws.
    image->setMask(QRegion(0, 0, size, size, QRegion::Ellipse));
    return image;
}

void updateAvatar(IpfsFallbackImage* image, const TokenModel& token, int size)
{
    // Starting from the current parameters keeps those that are not assigned below, such as the
    // candidate timeout.
    IpfsFallbackImage::Params params = image->params();
    params.url = token.iconUrl.value_or(QString()).trimmed();
    params.width = size;
    params.height = size;
    params.symbol = token.symbol;
    // Assigned in both cases, so that a native token does not inherit the address of the token
    // shown before it.
    params.tokenAddress = token.isNative ? std::nullopt : std::optional<QString>(token.address);
    image->setParams(params);
}

QString usdBalanceText(const TokenModel& token)
{
    const std::optional<double> usd = token.balanceUsd();
    // An unknown USD value shows as "--", which keeps it apart from a real zero, shown as "$0.00".
    if (!usd) return QStringLiteral("--");
    // Cents are dropped from 1000 upwards: 12.5 gives "$12.50" and 1234.56 gives "$1235".
    return QStringLiteral("$") + QString::number(*usd, 'f', *usd >= 1000 ? 0 : 2);
}

QString balanceText(const TokenModel& token)
{
    const bool whole = atomicUnitsHasWholeUnit(token.balance, token.decimals);
    TokenModel::FormatOptions options;
    // Balances below one whole unit get two more fraction digits, so that small amounts do not
    // vanish: 6 instead of 4 for native tokens, 5 instead of 3 for others.
    options.maxFractionDigits = token.isNative ? (whole ? 4 : 6) : (whole ? 3 : 5);
    return token.formatBalance(options) + u' ' + token.symbol.toUpper();
}

QString subtitleText(const TokenModel& token)
{
    QStringList parts;
    // A name equal to the symbol would only repeat the row's title. For the name "USD Coin", the
    // source "DexScreener" and a liquidity of 1200000 the result is "USD Coin • DexScreener •
    // Liquidity $1.2M"; with no part at all the symbol stands in, so the line is not blank.
    if (!token.name.isEmpty() && token.name != token.symbol) parts.append(token.name);
    const QString source = token.discoverySource.value_or(QString()).trimmed();
    if (!source.isEmpty()) parts.append(source);
    if (token.liquidityUsd && *token.liquidityUsd > 0)
        parts.append(QStringLiteral("Liquidity ") + swap_selector::formatCompactUsd(*token.liquidityUsd));
    return parts.isEmpty() ? token.symbol : parts.join(QStringLiteral(" • "));
}

/// One token of the lists: avatar, symbol with its discovery badge, details and balance.
class TokenRow : public Pressable {
public:
    TokenRow(std::function<void(TokenRow*)> onTap, QWidget* parent) : Pressable(parent)
    {
        const AppTheme& t = Theme::current();
        setInkRadius(12);
        // The row passes itself instead of a token, so the handler reads the token shown at the
        // time of the tap, not one fixed when the row was built.
        setOnTap([this, onTap] { onTap(this); });
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        // The row starts with an empty token; setToken fills in the avatar and texts once the list
        // binds it.
        m_avatar = makeAvatar(TokenModel{}, 34, this);
        row->addWidget(m_avatar, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        m_symbol = plainLabel(QString(), t.titleMedium.withWeight(700).withColor(t.onSurface), this);
        m_symbol->setElide(true);
        titleRow->addWidget(m_symbol, 0);
        m_badge = new DiscoveryBadge(this);
        titleRow->addWidget(m_badge, 0, Qt::AlignVCenter);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        m_subtitle = plainLabel(QString(), t.bodySmall.withColor(t.onSurfaceVariant), this);
        m_subtitle->setElide(true);
        texts->addWidget(m_subtitle);
        row->addLayout(texts, 1);
        auto* values = new QVBoxLayout;
        values->setSpacing(2);
        m_usd = plainLabel(QString(), t.titleMedium.withWeight(600).withColor(t.onSurface), this);
        m_usd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        values->addWidget(m_usd);
        m_balance = plainLabel(QString(), t.bodySmall.withColor(t.onSurfaceVariant), this);
        m_balance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        values->addWidget(m_balance);
        row->addLayout(values, 0);
    }

    void setToken(const TokenModel& token, bool selected)
    {
        const AppTheme& t = Theme::current();
        m_token = token;
        setObjectName(QStringLiteral("swapTokenRow:") + SwapRecentTokensStore::tokenId(token));
        setAccessibleName(token.symbol.toUpper());
        updateAvatar(m_avatar, token, 34);
        m_symbol->setText(token.symbol.toUpper());
        // The launchpad flag wins over the discovery source, as there is room for one badge. The
        // empty label in the last case hides a badge left from the token shown before.
        if (token.isPumpFun) m_badge->set(launchpadName(), QColor::fromRgba(kAmber), true);
        else if (token.discoverySource.value_or(QString()).contains(QLatin1String("DexScreener")))
            m_badge->set(QStringLiteral("DexScreener"), t.primary, false);
        else m_badge->set(QString(), QColor(), false);
        m_subtitle->setText(subtitleText(token));
        m_usd->setText(usdBalanceText(token));
        m_balance->setText(balanceText(token));
        // The selection exists only as a background drawn by paintContent, so a repaint has to be
        // requested when it changes.
        if (m_selected != selected) {
            m_selected = selected;
            update();
        }
    }
    const TokenModel& token() const { return m_token; }
    bool isSelected() const { return m_selected; }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        if (m_selected) p.fillPath(shape, WalletUiColors::at(Theme::current().primary, 0.12));
        // Drawn after the selection fill, so that the press effect lies on top of it.
        paintInk(p, shape);
    }

private:
    TokenModel m_token;
    bool m_selected = false;
    IpfsFallbackImage* m_avatar;
    StyledLabel* m_symbol;
    DiscoveryBadge* m_badge;
    StyledLabel* m_subtitle;
    StyledLabel* m_usd;
    StyledLabel* m_balance;
};

/// A popular token as a rounded chip with its logo and symbol.
class TokenChip : public Pressable {
public:
    // Token and selection are fixed for the chip's life; rebuild replaces chips instead of
    // updating them.
    TokenChip(const TokenModel& token, bool selected, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent), m_selected(selected)
    {
        const AppTheme& t = Theme::current();
        setObjectName(QStringLiteral("swapTokenChip:") + SwapRecentTokensStore::tokenId(token));
        setAccessibleName(token.symbol.toUpper());
        setInkRadius(16);
        setOnTap(std::move(onTap));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 5, 12, 5);
        row->setSpacing(6);
        row->addWidget(makeAvatar(token, 22, this), 0, Qt::AlignVCenter);
        row->addWidget(plainLabel(token.symbol.toUpper(), t.labelLarge.withWeight(600).withColor(t.onSurface), this), 0,
                       Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        // The outline is one pixel wide and centred on the path. The half-pixel inset keeps it
        // inside the widget, where the outer half would otherwise be cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
        p.fillPath(shape, m_selected ? WalletUiColors::at(t.primary, 0.2) : WalletUiColors::at(t.onSurface, 0.06));
        paintInk(p, shape);
        p.setPen(QPen(m_selected ? t.primary : WalletUiColors::at(t.outline, 0.6), 1));
        p.drawPath(shape);
    }

private:
    bool m_selected;
};

/// The search icon struck through: nothing was found.
class SearchOffGlyph : public QWidget {
public:
    explicit SearchOffGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = Theme::current().onSurfaceVariant;
        UiIcon(Glyph::search).paint(p, QRectF(4, 4, 36, 36), color);
        p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(36, 36));
    }
};

/// The launchpad warning before a thinly traded launchpad token is picked.
QWidget* buildLaunchpadWarning(const TokenModel& token)
{
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("launchpadWarning"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QString name = launchpadName();
    auto* title = plainLabel(name + QStringLiteral(" token warning"), t.titleLarge.withWeight(700).withColor(t.onSurface), content);
    title->setWordWrap(true);
    column->addWidget(title);
    QString text = QStringLiteral("This ") + name + QStringLiteral(" token may not be routable through Jupiter yet");
    // With a liquidity of 8200 the sentence runs "… yet because liquidity is still low ($8.2k).
    // You can continue …". When the figure is unknown the clause is left out and the full stop
    // follows "yet".
    if (token.liquidityUsd)
        text += QStringLiteral(" because liquidity is still low (") + swap_selector::formatCompactUsd(*token.liquidityUsd) + u')';
    text += QStringLiteral(". You can continue, but the swap may return no route or fail to execute.");
    auto* body = plainLabel(text, t.bodyMedium.withColor(t.onSurfaceVariant), content);
    body->setObjectName(QStringLiteral("launchpadWarningText"));
    body->setWordWrap(true);
    column->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    // The overlay is looked up at the click, since the content is not yet inside one while it is
    // being built. The boolean passed to close is the answer that select waits for.
    auto closeWith = [content](bool answer) {
        if (Overlay* overlay = Overlay::of(content)) overlay->close(answer);
    };
    auto* cancel = new FilledButton(QStringLiteral("Cancel"), [closeWith] { closeWith(false); }, FilledButton::Variant::outlined, content);
    cancel->setObjectName(QStringLiteral("launchpadCancel"));
    buttons->addWidget(cancel);
    auto* go = new FilledButton(QStringLiteral("Continue"), [closeWith] { closeWith(true); }, FilledButton::Variant::filled, content);
    go->setObjectName(QStringLiteral("launchpadContinue"));
    buttons->addWidget(go);
    column->addLayout(buttons);
    AppCard::Params params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* card = new AppCard(content, params);
    card->setMinimumWidth(360);
    return card;
}

} // namespace

// ---- recent tokens ---------------------------------------------------------------------------

QString SwapRecentTokensStore::tokenId(const TokenModel& token)
{
    // Unlike swap_tokens::selectionKey, the symbol is not part of a native id, so all native
    // tokens share "__native__". A recent native pick is therefore found again on any chain that
    // offers a native token. The id is never empty.
    const QString address = token.address.trimmed();
    if (!token.isNative && !address.isEmpty()) return address.toLower();
    return QStringLiteral("__native__");
}

// Checks only the form of an id, not whether such a token exists. Upper-case letters are refused
// because tokenId lower-cases addresses before they are stored.
bool SwapRecentTokensStore::isTokenId(const QString& text)
{
    if (text == u"__native__") return true;
    if (text.isEmpty() || text.size() > kMaxIdLength) return false;
    // Lower-cased addresses of every family: hex, Base58 and Sui's "0x…::module::NAME".
    for (const QChar c : text) {
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u':' || c == u'_';
        if (!ok) return false;
    }
    return true;
}

QStringList SwapRecentTokensStore::loadRecentTokenIds()
{
    const std::optional<QStringList> stored = PreferencesStore::instance().getStringList(QString::fromLatin1(kKey));
    QStringList ids;
    if (!stored) return ids;
    for (const QString& entry : *stored) {
        // Stored entries are checked again on each load: malformed ones and repeats are skipped,
        // and the rest keep their order, newest first.
        if (!isTokenId(entry) || ids.contains(entry)) continue;
        ids.append(entry);
        if (ids.size() == kMaxEntries) break;
    }
    return ids;
}

void SwapRecentTokensStore::saveRecentToken(const TokenModel& token)
{
    const QString id = tokenId(token);
    QStringList ids = loadRecentTokenIds();
    // Removing before prepending moves a known token to the front instead of listing it twice:
    // saving c over [a, b, c] gives [c, a, b]. The oldest entry falls off once the list exceeds
    // kMaxEntries.
    ids.removeAll(id);
    ids.prepend(id);
    PreferencesStore::instance().setStringList(QString::fromLatin1(kKey), ids.mid(0, kMaxEntries));
}

// ---- helpers ---------------------------------------------------------------------------------

namespace swap_selector {

QString normalizeQuery(const QString& text) { return text.trimmed().toLower(); }

// Reduces the offered tokens to one per tokenId and sorts them by USD value, highest first. The
// rows use these ids as keys, so a repeat must not get through.
QList<TokenModel> localTokens(const QList<TokenModel>& offered)
{
    QList<TokenModel> kept;
    kept.reserve(offered.size());
    QHash<QString, qsizetype> index;
    index.reserve(offered.size());
    for (const TokenModel& token : offered) {
        const QString id = SwapRecentTokensStore::tokenId(token);
        const auto found = index.constFind(id);
        if (found == index.constEnd()) {
            index.insert(id, kept.size());
            kept.append(token);
            continue;
        }
        TokenModel& current = kept[*found];
        const bool currentHasIcon = !current.iconUrl.value_or(QString()).trimmed().isEmpty();
        const bool laterHasIcon = !token.iconUrl.value_or(QString()).trimmed().isEmpty();
        // A later token replaces the kept one whole, in its place, and its fields are not merged
        // as in swap_tokens::buildOptions. The position in kept stays the same, so the index
        // remains valid.
        if (token.balance > current.balance || (!currentHasIcon && laterHasIcon)) current = token;
    }
    // Sorting pairs of value and position avoids moving whole tokens about during the sort. Being
    // stable, it leaves tokens of equal value in the order they were offered.
    QList<QPair<double, qsizetype>> order;
    order.reserve(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) order.append({kept[i].balanceUsdOrZero(), i});
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<TokenModel> sorted;
    sorted.reserve(kept.size());
    for (const auto& entry : order) sorted.append(std::move(kept[entry.second]));
    return sorted;
}

// Finds q anywhere in the name, symbol or address, so "usd" matches both USDC and a token named
// "Wrapped USD". An empty q matches every token.
bool matches(const TokenModel& token, const QString& q)
{
    return token.name.contains(q, Qt::CaseInsensitive) || token.symbol.contains(q, Qt::CaseInsensitive)
           || token.address.contains(q, Qt::CaseInsensitive);
}

QList<TokenModel> localMatches(const QList<TokenModel>& local, const QString& q)
{
    if (q.isEmpty()) return local;
    QList<TokenModel> found;
    for (const TokenModel& token : local)
        if (matches(token, q)) found.append(token);
    return found;
}

// Symbols in the order the chips should appear. A missing chain id, or one not in the table, gets
// the general list. The returned reference stays valid because both lists are static.
const QStringList& popularSymbols(std::optional<qint64> chainId)
{
    static const QHash<qint64, QStringList> table{
        {1, {"ETH", "USDC", "USDT", "WBTC", "DAI", "WETH", "LINK", "UNI", "PEPE", "SHIB", "ARB", "LDO"}},
        {10, {"ETH", "USDC", "USDT", "WBTC", "DAI", "OP", "WETH", "LINK", "SNX", "VELO"}},
        {56, {"BNB", "USDT", "USDC", "BTCB", "ETH", "CAKE", "DAI", "ADA", "XRP", "DOGE"}},
        {100, {"xDAI", "USDC", "USDT", "WETH", "WBTC", "GNO"}},
        {137, {"POL", "USDC", "USDT", "WETH", "WBTC", "DAI", "LINK", "UNI", "AAVE"}},
        {250, {"FTM", "USDC", "USDT", "WETH", "WBTC", "BOO"}},
        {324, {"ETH", "USDC", "USDT", "WBTC", "WETH"}},
        {8453, {"ETH", "USDC", "WETH", "cbBTC", "cbETH", "DEGEN", "BRETT", "TOSHI", "HIGHER", "DAI"}},
        {34443, {"ETH", "USDC", "USDT", "WETH"}},
        {42161, {"ETH", "USDC", "USDT", "WBTC", "ARB", "DAI", "WETH", "GMX", "LINK", "LDO"}},
        {43114, {"AVAX", "USDC", "USDT", "WETH", "WBTC", "PNG", "JOE"}},
        {59144, {"ETH", "USDC", "USDT", "WBTC", "WETH"}},
        {81457, {"ETH", "USDB", "WETH", "WBTC"}},
        {534352, {"ETH", "USDC", "USDT", "WBTC", "WETH"}},
        {999, {"SOL", "USDC", "USDT", "WSOL", "JUP", "BONK", "WIF", "POPCAT", "MEW", "PYTH", "jitoSOL", "HNT"}},
    };
    static const QStringList others{"ETH", "USDC", "USDT", "WBTC", "DAI", "BNB", "MATIC", "ARB", "SOL", "JUP", "BONK", "WIF"};
    if (chainId) {
        const auto found = table.constFind(*chainId);
        if (found != table.constEnd()) return *found;
    }
    return others;
}

// 640 gives "$640", 1500 gives "$1.5k" and 2300000 gives "$2.3M".
QString formatCompactUsd(double value)
{
    if (value >= 1000000) return QStringLiteral("$") + QString::number(value / 1000000, 'f', 1) + u'M';
    if (value >= 1000) return QStringLiteral("$") + QString::number(value / 1000, 'f', 1) + u'k';
    return QStringLiteral("$") + QString::number(value, 'f', 0);
}

} // namespace swap_selector

// ---- the sheet -------------------------------------------------------------------------------

SwapTokenSelectorSheet::SwapTokenSelectorSheet(SwapTokenSelectorArgs args, std::shared_ptr<std::optional<TokenModel>> picked,
                                               QWidget* parent)
    : QWidget(parent), m_args(std::move(args)), m_picked(std::move(picked))
{
    const AppTheme& t = Theme::current();
    setObjectName(QStringLiteral("swapTokenSelectorSheet"));
    // An empty id stands for no selection. It cannot match a row by accident, since tokenId never
    // returns an empty string.
    m_selectedId = m_args.selected ? SwapRecentTokensStore::tokenId(*m_args.selected) : QString();
    // Reduced and sorted once; rebuild only filters this list, so typing does not repeat the work.
    m_local = swap_selector::localTokens(m_args.tokens);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 12);
    column->setSpacing(12);

    auto* handle = new QWidget(this);
    handle->setFixedSize(40, 4);
    // A plain QWidget paints its palette's window colour only with this switched on.
    handle->setAutoFillBackground(true);
    QPalette handlePalette = handle->palette();
    handlePalette.setColor(QPalette::Window, WalletUiColors::at(t.onSurfaceVariant, 0.5));
    handle->setPalette(handlePalette);
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* title = plainLabel(m_args.title, t.titleLarge.withWeight(700).withColor(Qt::white), this);
    title->setObjectName(QStringLiteral("swapSelectorTitle"));
    column->addWidget(title);

    auto* field = new WalletTextField(QString(), QStringLiteral("Search token, contract, address…"), Glyph::search, this);
    field->setMaxLength(kMaxQueryLength);
    m_search = field->edit();
    m_search->setObjectName(QStringLiteral("swapSelectorSearch"));
    // rebuild comes first so that local matches follow the typing at once, without waiting for the
    // remote search. Both need the widgets created further down, which is fine because nothing
    // changes the text during construction.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        rebuild();
        scheduleRemoteSearch();
    });
    // Return only takes the focus from the field; it does not pick a token.
    connect(m_search, &QLineEdit::returnPressed, m_search, [this] { m_search->clearFocus(); });
    column->addWidget(field);

    m_popularSection = new QWidget(this);
    auto* popular = new QVBoxLayout(m_popularSection);
    popular->setContentsMargins(0, 0, 0, 0);
    popular->setSpacing(8);
    popular->addWidget(plainLabel(QStringLiteral("Popular tokens"), t.labelLarge.withWeight(600).withColor(t.onSurfaceVariant),
                                  m_popularSection));
    m_chips = new QWidget(m_popularSection);
    new FlowLayout(m_chips, 8);
    popular->addWidget(m_chips);
    column->addWidget(m_popularSection);

    // The three lists share this factory. shown points to the member list whose entries belong to
    // the rows by index, and that list has to be filled before the keys are set; fillRows sees to
    // that.
    auto makeList = [this](QList<TokenModel>* shown) {
        return new KeyedWidgetList(
            [this](int) -> QWidget* {
                return new TokenRow([this](TokenRow* row) { selectToken(row->token()); }, nullptr);
            },
            [this, shown](QWidget* row, int index) {
                const TokenModel& token = shown->at(index);
                static_cast<TokenRow*>(row)->setToken(token, SwapRecentTokensStore::tokenId(token) == m_selectedId);
            });
    };

    m_recentSection = new QWidget(this);
    auto* recent = new QVBoxLayout(m_recentSection);
    recent->setContentsMargins(0, 0, 0, 0);
    recent->setSpacing(4);
    recent->addWidget(plainLabel(QStringLiteral("Recent"), t.labelLarge.withWeight(600).withColor(t.onSurfaceVariant), m_recentSection));
    m_recentList = makeList(&m_recentTokens);
    m_recentList->setParent(m_recentSection);
    recent->addWidget(m_recentList);
    column->addWidget(m_recentSection);

    m_listArea = new QWidget;
    auto* list = new QVBoxLayout(m_listArea);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    // A thin shimmering line above the results, visible while m_searching is true.
    m_progress = new ShimmerSkeleton(3, CornerRadii::all(1.5), m_listArea);
    m_progress->setObjectName(QStringLiteral("swapSelectorSearching"));
    list->addWidget(m_progress);
    m_localList = makeList(&m_localShown);
    m_localList->setParent(m_listArea);
    list->addWidget(m_localList);
    m_discoveryLabel = plainLabel(QStringLiteral("Discovery results"), t.labelLarge.withWeight(600).withColor(t.onSurfaceVariant), m_listArea);
    list->addWidget(m_discoveryLabel);
    m_remoteList = makeList(&m_remoteShown);
    m_remoteList->setParent(m_listArea);
    list->addWidget(m_remoteList);
    // Takes up the spare height, so that a short list stays at the top.
    list->addStretch(1);
    auto* scroll = new WalletScrollArea(this);
    scroll->setContent(m_listArea);
    scroll->setMinimumHeight(200);
    column->addWidget(scroll, 1);
    m_listScroll = scroll;

    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 24, 0, 24);
    empty->setSpacing(10);
    empty->addWidget(new SearchOffGlyph(m_empty), 0, Qt::AlignHCenter);
    m_emptyText = plainLabel(QString(), t.bodyMedium.withColor(t.onSurfaceVariant), m_empty);
    m_emptyText->setObjectName(QStringLiteral("swapSelectorEmpty"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    empty->addWidget(m_emptyText);
    column->addWidget(m_empty, 1);

    auto* add = new FilledButton(QStringLiteral("Can't find your token? Add by contract"), [this] {
        QPointer<SwapTokenSelectorSheet> self(this);
        // The callback is copied before the overlay closes, so that calling it afterwards does not
        // depend on the sheet's members. Closing without a pick leaves the shared holder empty,
        // and the caller of the sheet gets nullopt.
        std::function<void()> then = m_args.onAddByContract;
        if (Overlay* overlay = Overlay::of(this)) overlay->close();
        if (then) then();
    }, FilledButton::Variant::outlined, this);
    add->setObjectName(QStringLiteral("swapSelectorAddByContract"));
    column->addWidget(add);

    connect(&m_debounce, &ClockTimer::timeout, this, [this] {
        // The task object is dropped at once. A QCoro coroutine runs on without it, which is why
        // runRemoteSearch has to check for itself that the sheet still exists.
        auto search = runRemoteSearch(m_pendingQuery, m_generation);
        Q_UNUSED(search);
    });

    // Preferences answer at once, so the recent list is there for the first frame.
    m_recentIds = SwapRecentTokensStore::loadRecentTokenIds();
    // Has to be set before rebuild, which leaves the recent section out otherwise.
    m_recentLoaded = true;
    rebuild();
}

SwapTokenSelectorSheet::~SwapTokenSelectorSheet() { m_debounce.stop(); }

void SwapTokenSelectorSheet::paintEvent(QPaintEvent*)
{
    // The sheet's surface: rounded at the top, square where it meets the window's edge.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The rectangle overlaps the lower half of the rounded one. Under Qt's default odd-even rule
    // the area covered twice would stay unpainted; the winding rule fills it.
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(QRectF(rect()), 20, 20);
    shape.addRect(QRectF(0, height() / 2.0, width(), height() / 2.0));
    p.fillPath(shape, QColor::fromRgba(WalletUiColors::sheet));
}

// store is assigned before setKeys, because the list's bind function reads store at the index of
// each key. The keys have to be unique within a list, which localTokens, runRemoteSearch and
// loadRecentTokenIds each provide for.
void SwapTokenSelectorSheet::fillRows(KeyedWidgetList* list, const QList<TokenModel>& tokens, QList<TokenModel>& store)
{
    store = tokens;
    QStringList keys;
    keys.reserve(tokens.size());
    for (const TokenModel& token : tokens) keys.append(SwapRecentTokensStore::tokenId(token));
    list->setKeys(keys);
}

// Derives everything visible from the search text, m_local, m_remote, m_recentIds and m_searching.
// Code that changes one of these calls it afterwards; it starts no search itself.
void SwapTokenSelectorSheet::rebuild()
{
    const QString q = swap_selector::normalizeQuery(m_search->text());
    const QList<TokenModel> local = swap_selector::localMatches(m_local, q);
    QList<TokenModel> remote;
    if (!q.isEmpty()) {
        QSet<QString> localIds;
        // A token already among the local matches is not repeated under the discovery results.
        for (const TokenModel& token : local) localIds.insert(SwapRecentTokensStore::tokenId(token));
        // m_remote may still hold the reply to an earlier text, so it is filtered again: after
        // "us" becomes "usd", only results containing "usd" stay until the new reply arrives.
        for (const TokenModel& token : m_remote)
            if (swap_selector::matches(token, q) && !localIds.contains(SwapRecentTokensStore::tokenId(token))) remote.append(token);
    }

    // Popular chips are few and fixed while the query is empty: rebuilt whole.
    QList<TokenModel> chips;
    if (q.isEmpty()) {
        for (const QString& symbol : swap_selector::popularSymbols(m_args.chainId)) {
            for (const TokenModel& token : m_local) {
                // Leaves only the inner loop, but the test comes before each append, so the limit
                // of 12 holds for the remaining symbols too.
                if (chips.size() == 12) break;
                // The outer loop gives the order of the popular symbols. Several offered tokens
                // with one symbol each get a chip, the one with the highest USD value first.
                if (token.symbol.trimmed().toUpper() == symbol.toUpper()) chips.append(token);
            }
        }
    }
    QStringList chipIdsNow;
    for (const TokenModel& token : chips) chipIdsNow.append(SwapRecentTokensStore::tokenId(token));
    // Chips are recreated only when their ids or order change, so further typing in a non-empty
    // query costs nothing here. The old widgets are deleted on the spot, so rebuild must not be
    // called from within a chip's own tap handler.
    if (chipIdsNow != chipIds()) {
        qDeleteAll(m_chipWidgets);
        m_chipWidgets.clear();
        for (const TokenModel& token : chips) {
            auto* chip = new TokenChip(token, SwapRecentTokensStore::tokenId(token) == m_selectedId,
                                       [this, token] { selectToken(token); }, m_chips);
            m_chips->layout()->addWidget(chip);
            m_chipWidgets.append(chip);
        }
        // Updated together with the widgets, because chipIds reads this list for the next
        // comparison.
        m_chipTokens = chips;
    }
    m_popularSection->setVisible(!chips.isEmpty());

    QList<TokenModel> recent;
    if (q.isEmpty() && m_recentLoaded) {
        for (const QString& id : m_recentIds) {
            for (const TokenModel& token : m_local) {
                // The ids set the order, newest first. An id that none of the offered tokens has
                // is passed over but stays stored, so it can show up again when its token is
                // offered.
                if (SwapRecentTokensStore::tokenId(token) != id) continue;
                recent.append(token);
                break;
            }
        }
    }
    fillRows(m_recentList, recent, m_recentTokens);
    m_recentSection->setVisible(!recent.isEmpty());

    fillRows(m_localList, local, m_localShown);
    fillRows(m_remoteList, remote, m_remoteShown);
    m_discoveryLabel->setVisible(!remote.isEmpty());
    m_progress->setVisible(m_searching);

    // A running search counts as content: the progress line stays visible and the message about
    // missing results waits until the search has ended.
    const bool anything = !local.isEmpty() || !remote.isEmpty() || m_searching;
    m_listScroll->setVisible(anything);
    m_empty->setVisible(!anything);
    // The text shows the normalised query, so " PePe " appears as "pepe".
    m_emptyText->setText(q.isEmpty() ? QStringLiteral("No tokens available.")
                                     : QStringLiteral("No results for \"") + q + QStringLiteral("\"."));
}

void SwapTokenSelectorSheet::scheduleRemoteSearch()
{
    m_debounce.stop();
    // Trimmed but not lower-cased, unlike the query in rebuild: some address formats, such as
    // Base58, depend on letter case, and the search should get them as typed.
    const QString query = m_search->text().trimmed();
    // Needs a search function and at least two characters after trimming.
    if (m_args.search && query.size() >= 2) {
        // Raised already here and not at the timeout, so that a reply to the previous text
        // arriving during the pause is dropped too.
        ++m_generation;
        m_pendingQuery = query;
        // Set before the pause begins, so the progress line also covers the wait for the timer.
        m_searching = true;
        rebuild();
        m_debounce.start(kSearchDebounce);
        return;
    }
    // A query too short to search also ends any search still running.
    ++m_generation;
    // The text change has already caused a rebuild, so another is needed only if there are remote
    // results or a progress line to take away.
    if (!m_remote.isEmpty() || m_searching) {
        m_remote.clear();
        m_searching = false;
        rebuild();
    }
}

QCoro::Task<void> SwapTokenSelectorSheet::runRemoteSearch(QString query, int generation)
{
    QPointer<SwapTokenSelectorSheet> self(this);
    // The copy lives in the coroutine's frame. If the search function is itself a coroutine
    // lambda, its captures belong to this object and must outlast the sheet should it be deleted
    // during the wait.
    SwapTokenSearch search = m_args.search;
    QList<TokenModel> results;
    bool failed = false;
    // Covers both an exception thrown by the call and one that surfaces while awaiting. Either
    // counts as a search without results.
    try {
        auto searching = search(query);
        results = co_await std::move(searching);
    } catch (...) {
        failed = true;
    }
    // The sheet may be gone or the text changed during the wait. If "us" was asked as generation 4
    // and "usd" raised it to 5, the reply for 4 ends here and leaves m_searching to the newer
    // search.
    if (!self || self->m_generation != generation) co_return;
    QList<TokenModel> unique;
    if (!failed) {
        QHash<QString, qsizetype> index;
        for (const TokenModel& token : results) {
            const QString id = SwapRecentTokensStore::tokenId(token);
            const auto found = index.constFind(id);
            if (found == index.constEnd()) {
                index.insert(id, unique.size());
                unique.append(token);
            } else {
                // A repeated id replaces the earlier result in its place, so the later data wins
                // and the row keys stay unique.
                unique[*found] = token;
            }
        }
    }
    // Also runs after a failure, when the empty list clears results left from the previous query.
    self->m_remote = unique;
    self->m_searching = false;
    self->rebuild();
}

void SwapTokenSelectorSheet::selectToken(const TokenModel& token)
{
    // Further taps are ignored while a pick is in progress, for instance while the warning is
    // open. The coroutine runs up to its first wait before select returns, so the flag is set by
    // the time another tap can come.
    if (m_selecting) return;
    auto selecting = select(token);
    Q_UNUSED(selecting);
}

// The token is taken by value because the caller passes a reference into a row or chip, which may
// be rebound or deleted while the warning is open.
QCoro::Task<void> SwapTokenSelectorSheet::select(TokenModel token)
{
    QPointer<SwapTokenSelectorSheet> self(this);
    m_selecting = true;
    // Unknown liquidity is treated like low liquidity: no value or 24999 asks, 25000 does not.
    if (token.isPumpFun && (!token.liquidityUsd || *token.liquidityUsd < kLaunchpadLiquidityFloor)) {
        OverlayHost* host = OverlayHost::of(this);
        // Stays false if there is no host to show the dialog, so the token is then not picked. An
        // answer without a value also turns into false.
        bool accepted = false;
        if (host) {
            auto asking = host->showDialogForResult(buildLaunchpadWarning(token));
            const QVariant answer = co_await std::move(asking);
            accepted = answer.toBool();
        }
        // The sheet can be deleted while the dialog is open; from here on it is reached through
        // self only.
        if (!self) co_return;
        // Released before the answer is tested, so that after a refusal the sheet accepts taps
        // again; an accepted pick takes the flag back.
        self->m_selecting = false;
        if (!accepted) co_return;
        self->m_selecting = true;
    }
    // Reached only by tokens that needed no warning or were accepted, so a refused one does not
    // enter the recent list.
    SwapRecentTokensStore::saveRecentToken(token);
    *self->m_picked = token;
    // Closing completes the overlay, upon which showSwapTokenSelectorSheet reads the holder; the
    // token is therefore already in it.
    if (Overlay* overlay = Overlay::of(self)) overlay->close(true);
    self->m_selecting = false;
}

// isVisible also depends on the parents, so the result is empty while the sheet itself is not on
// screen.
QStringList SwapTokenSelectorSheet::recentRowIds() const { return m_recentSection->isVisible() ? m_recentList->keys() : QStringList(); }
QStringList SwapTokenSelectorSheet::localRowIds() const { return m_localList->keys(); }
QStringList SwapTokenSelectorSheet::remoteRowIds() const { return m_remoteList->keys(); }
QStringList SwapTokenSelectorSheet::chipIds() const
{
    QStringList ids;
    for (const TokenModel& token : m_chipTokens) ids.append(SwapRecentTokensStore::tokenId(token));
    return ids;
}

QCoro::Task<std::optional<TokenModel>> showSwapTokenSelectorSheet(QPointer<QWidget> context, SwapTokenSelectorArgs args)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    // A context that was deleted, or that has no overlay host, gives the same result as a sheet
    // closed without a pick.
    if (!host) co_return std::nullopt;
    // Owned jointly by this coroutine and the sheet, so the pick can still be read after the sheet
    // is gone.
    auto picked = std::make_shared<std::optional<TokenModel>>();
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 600;
    options.maxHeightFraction = 1.0;
    Overlay* overlay = host->showSheet(new SwapTokenSelectorSheet(std::move(args), picked), options);
    detail::CompletionAwaiter awaiter(overlay, &Overlay::completed);
    const QVariant result = co_await awaiter;
    // The overlay's own result is not needed: however the sheet was closed, the holder alone tells
    // whether a token was picked.
    Q_UNUSED(result);
    co_return *picked;
}

} // namespace corvane
