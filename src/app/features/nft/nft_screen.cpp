/*
 * Draws the NFT gallery of the current wallet: an item count, a spotlight of curated collections,
 * search, type and sort controls, and one collapsible grid per token contract. A single rebuild
 * drives it: it reads the NFTs, chain and admin config, lets the static helpers count, filter,
 * group and sort them, then replaces the spotlight cards and the sections. It runs after a change
 * signal of either provider, an edit of the search text, a filter, a sort or a section toggle, so
 * filter, sort and collapsed sections are kept in members and not in the widgets it replaces.
 * Refreshing does not redraw the gallery itself; that is left to the wallet's change signal.
 */
#include "features/nft/nft_screen.h"

#include "core/config/operator_catalogs.h"
#include "core/nft_service.h"
#include "features/nft/nft_blocks.h"
#include "features/nft/nft_detail_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/section_header.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "utils/launch_url_helper.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/nft_card.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

// Caps the spotlight: spotlightCollections stops at the sixth match, so the order of the curated
// list decides which collections are seen.
constexpr int kSpotlightLimit = 6;
constexpr int kSpotlightHeight = 172;
constexpr int kSpotlightCardWidth = 260;
constexpr int kGridSpacing = 12;
constexpr qreal kTileAspect = 0.78;
// Token ids past this length cannot be a 64-bit integer; they are not parsed at all.
constexpr qsizetype kMaxTokenIdText = 80;

const QString kFallbackDescription = QStringLiteral("Curated by the operator for faster discovery and safer browsing.");

// A missing name becomes empty text, which never matches a non-empty search and makes the section
// title fall back to the shortened contract.
QString collectionNameOrEmpty(const NftModel& nft) { return nft.collectionName.value_or(QString()); }

/// The title row of a collection section: a tap toggles its grid.
class SectionTitleRow : public Pressable {
public:
    // The collapsed state is fixed for the life of the row. A tap changes only the screen's own
    // record, and the rebuild that follows makes a new row with the other arrow.
    SectionTitleRow(const QString& title, const QString& count, bool collapsed, std::function<void()> onTap,
                    QWidget* parent)
        : Pressable(parent), m_collapsed(collapsed)
    {
        const AppTheme& t = Theme::current();
        setText(title);
        setAccessibleName(title);
        setOnTap(std::move(onTap));
        setInkRadius(12);
        auto* row = new QHBoxLayout(this);
        // The right margin of 36 keeps the texts clear of the arrow that paintContent draws. In a
        // row 300 wide the texts end at 264 and the arrow covers 270 to 292.
        row->setContentsMargins(4, 6, 36, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new StyledLabel(title, t.titleMedium.withWeight(700), this);
        m_title->setElide(true);
        m_title->setObjectName(QStringLiteral("sectionTitle"));
        m_count = new StyledLabel(count, t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), this);
        m_count->setObjectName(QStringLiteral("sectionCount"));
        texts->addWidget(m_title);
        texts->addWidget(m_count);
        row->addLayout(texts, 1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    bool isCollapsed() const { return m_collapsed; }
    // The height comes from the layout with the two labels, so it follows the theme's font sizes.
    // The minimum width of 0 below lets a long title be elided instead of widening the page.
    QSize sizeHint() const override { return {200, layout()->sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, layout()->sizeHint().height()}; }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        paintInk(p);
        const QColor muted = QColor::fromRgba(WalletUiColors::muted);
        (m_collapsed ? UiIcon(Glyph::arrowDown) : UiIcon(Glyph::arrowUp))
            .paint(p, QRectF(width() - 30, (height() - 22) / 2.0, 22, 22), muted);
    }

private:
    bool m_collapsed;
    StyledLabel* m_title;
    StyledLabel* m_count;
};

/// Pills laid out left to right, wrapping onto the next line when the width runs out.
class PillFlow : public QWidget {
public:
    explicit PillFlow(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The height depends on how many lines the pills need, so the parent layout has to ask
        // heightForWidth; without this flag a wrapped second line would get no room.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Takes over the pill, since positions are relative to this widget, and asks the parent layout
    // to measure again. It moves nothing itself: pills get their places in the next resizeEvent.
    void add(QWidget* pill)
    {
        pill->setParent(this);
        m_pills.append(pill);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // 232 is used when there is no width yet. It equals the inner width of a spotlight card: 260
    // less a padding of 14 on both sides.
    QSize sizeHint() const override { return {width() > 0 ? width() : 232, heightForWidth(width() > 0 ? width() : 232)}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place(width(), true);
    }

private:
    // Walks the pills once and returns the total height; only with apply does it move them.
    // Measuring and placing share this code so that the height reported always fits the lines
    // drawn. With width 232 and pills 90, 100 and 60 wide, all 24 high, the first two end at 196,
    // the third would end at 262 and wraps to y = 30, and the result is 54. Without pills it is 0.
    int place(int width, bool apply) const
    {
        constexpr int gap = 6;
        int x = 0, y = 0, line = 0;
        for (QWidget* pill : m_pills) {
            const QSize hint = pill->sizeHint();
            // The test for x > 0 keeps a pill wider than the whole line from wrapping: it stays at
            // the start of its line and is cut to the available width below.
            if (x > 0 && x + hint.width() > width) {
                x = 0;
                y += line + gap;
                line = 0;
            }
            if (apply) pill->setGeometry(x, y, std::min(hint.width(), width), hint.height());
            x += hint.width() + gap;
            line = std::max(line, hint.height());
        }
        return y + line;
    }
    QList<QWidget*> m_pills;
};

// One line is elided with its full text kept in the label; more lines wrap and are cut off by a
// height limit. With a line spacing of 16 and three lines the limit is 3 * 16 + 2 = 50 pixels.
StyledLabel* label(const QString& text, const TextStyle& style, QWidget* parent, int maxLines = 1)
{
    auto* l = new StyledLabel(text, style, parent);
    if (maxLines == 1) {
        l->setElide(true);
    } else {
        l->setWordWrap(true);
        l->setMaximumHeight(l->fontMetrics().lineSpacing() * maxLines + 2);
    }
    return l;
}

// Builds one card of fixed size. Whether NftService knows a web page for the contract decides two
// things together: the open icon in the footer and the tap handler. Without a link the card shows
// neither and does not react.
QWidget* spotlightCard(const AdminNftCollectionConfig& collection, int owned, QWidget* parent)
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    const std::optional<QString> link = NftService::getCollectionUrl(collection.contractAddress, collection.chain);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* badges = new PillFlow(body);
    badges->add(new NftPill(nftIcon(NftGlyph::hub), NftScreen::chainLabel(collection.chain), muted, body));
    if (collection.verified)
        badges->add(new NftPill(nftIcon(NftGlyph::verified), QStringLiteral("Verified"), t.primary, body));
    if (collection.featured)
        badges->add(new NftPill(nftIcon(NftGlyph::star), QStringLiteral("Featured"),
                                      QColor::fromRgba(WalletUiColors::warning), body));
    if (owned > 0)
        badges->add(new NftPill(nftIcon(NftGlyph::bookmark), QString::number(owned) + QStringLiteral(" owned"),
                                      QColor::fromRgba(WalletUiColors::success), body));
    column->addWidget(badges);
    auto* name = label(collection.name, t.titleMedium.withWeight(700), body, 2);
    name->setObjectName(QStringLiteral("spotlightName"));
    column->addWidget(name);
    QString description = collection.description.value_or(QString()).trimmed();
    // Line breaks become spaces so that the three lines allowed for the description are filled
    // with text. The trim comes first, so a description of blanks and line breaks alone is empty
    // here and gets the fallback.
    description.replace(u'\n', u' ');
    description.replace(u'\r', u' ');
    if (description.isEmpty()) description = kFallbackDescription;
    column->addWidget(label(description, t.bodySmall.withColor(muted), body, 3));
    // Pushes the footer to the bottom edge, so that contracts line up across cards whatever the
    // length of name and description.
    column->addStretch();
    auto* footer = new QHBoxLayout;
    footer->addWidget(label(NftScreen::shortContract(collection.contractAddress),
                            t.labelSmall.withColor(muted), body), 1);
    if (link) {
        auto* icon = new IconView(nftIcon(NftGlyph::openInNew), 16, muted, body);
        icon->setObjectName(QStringLiteral("openInNew"));
        footer->addWidget(icon);
    }
    column->addLayout(footer);
    AppCardParams params;
    params.padding = QMargins(14, 14, 14, 14);
    if (link) {
        // The handler outlives this function, so it holds its own copy of the address text and not
        // a reference to the local link.
        const QString target = *link;
        params.onTap = [target] {
            const QUrl url(target, QUrl::StrictMode);
            if (url.isValid()) launchUrlSmart(url);
        };
    }
    auto* card = new AppCard(body, params, parent);
    card->setObjectName(QStringLiteral("spotlightCard"));
    card->setAccessibleName(collection.name);
    card->setFixedSize(kSpotlightCardWidth, kSpotlightHeight);
    return card;
}

/// Six placeholder tiles in two columns while the first load runs.
QWidget* shimmerGrid(QWidget* parent)
{
    auto* grid = new NftTileGrid([](int) { return 2; }, kTileAspect, kGridSpacing, parent);
    grid->setObjectName(QStringLiteral("nftShimmerGrid"));
    for (int i = 0; i < 6; ++i) grid->addTile(new ShimmerSkeleton(ShimmerSkeleton::fill, CornerRadii::all(20)));
    return grid;
}

} // namespace

// ---- pure parts ------------------------------------------------------------------------------

bool NftScreen::isErc1155(const NftModel& nft) { return nft.contractType.toUpper().contains(QLatin1String("1155")); }

// Counts the NFTs per collection, keyed by trimmed, lowercase address. Lookups must normalise the
// address in the same way, as spotlightCollections and rebuildSpotlight do, or an owned collection
// in mixed case is missed.
QHash<QString, int> NftScreen::ownedCounts(const QList<NftModel>& nfts)
{
    QHash<QString, int> counts;
    for (const NftModel& nft : nfts) {
        // The collection address wins whenever it is set; the token address is used only when
        // there is none. An address that is blank after trimming is not counted.
        const QString address = (nft.collectionAddress ? *nft.collectionAddress : nft.tokenAddress).trimmed().toLower();
        if (address.isEmpty()) continue;
        ++counts[address];
    }
    return counts;
}

// Keeps the order of the curated list and takes a collection if it is featured or the wallet holds
// at least one of its NFTs. Being verified plays no part in the choice here.
QList<AdminNftCollectionConfig> NftScreen::spotlightCollections(
    const std::optional<QList<AdminNftCollectionConfig>>& collections, qint64 chainId, const QHash<QString, int>& owned)
{
    QList<AdminNftCollectionConfig> spotlight;
    for (const AdminNftCollectionConfig& collection : curatedNftCollectionsForChain(collections, chainId)) {
        if (!collection.featured && !owned.contains(collection.contractAddress.trimmed().toLower())) continue;
        spotlight.append(collection);
        if (spotlight.size() == kSpotlightLimit) break;
    }
    return spotlight;
}

// Filters first and groups afterwards, so a group is created only together with its first NFT and
// is never empty. The sort key below and rebuildContent rely on this when they call first().
// Sort::recent needs no step: groups stay in the order of first appearance and NFTs in the order
// of the input.
QList<NftScreen::Group> NftScreen::sortedGroups(const QList<NftModel>& nfts, const QString& search, Filter filter,
                                                Sort sort)
{
    const QString query = search.trimmed().toLower();
    QList<Group> groups;
    // Maps a contract to its position in groups rather than to a pointer, because appending may
    // move the list's elements. Tokens of contracts 0xA, 0xB and 0xa give two groups: 0xa with two
    // NFTs at position 0 and 0xb with one at position 1.
    QHash<QString, qsizetype> index;
    for (const NftModel& nft : nfts) {
        if (!query.isEmpty()) {
            const bool hit = nft.name.toLower().contains(query) || nft.tokenId.toLower().contains(query) ||
                             collectionNameOrEmpty(nft).toLower().contains(query) ||
                             nft.tokenAddress.toLower().contains(query);
            if (!hit) continue;
        }
        // Whatever isErc1155 rejects counts as ERC-721, including an empty or unknown contract
        // type, so the two filters together cover the full list without overlap.
        if (filter == Filter::erc721 && isErc1155(nft)) continue;
        if (filter == Filter::erc1155 && !isErc1155(nft)) continue;
        const QString key = nft.tokenAddress.toLower();
        auto it = index.constFind(key);
        if (it == index.cend()) {
            it = index.insert(key, groups.size());
            groups.append(Group{key, {}});
        }
        groups[*it].nfts.append(nft);
    }
    if (sort == Sort::collectionAz) {
        // The first NFT speaks for its group; without a collection name the address is the key.
        // Text is compared by character code and not by language rules, so "äpfel" comes after
        // "zebra".
        auto sortKey = [](const Group& g) {
            const NftModel& first = g.nfts.first();
            return (first.collectionName ? *first.collectionName : g.key).toLower();
        };
        std::stable_sort(groups.begin(), groups.end(),
                         [&](const Group& a, const Group& b) { return sortKey(a) < sortKey(b); });
    } else if (sort == Sort::tokenId) {
        // This sort works inside the groups and leaves the order of the groups alone. Being
        // stable, it keeps NFTs with equal values, such as ids that all count as 0, in wallet
        // order.
        for (Group& group : groups) {
            std::stable_sort(group.nfts.begin(), group.nfts.end(), [](const NftModel& a, const NftModel& b) {
                return tokenIdSortValue(a.tokenId) < tokenIdSortValue(b.tokenId);
            });
        }
    }
    return groups;
}

// Turns a token id into a number so that "10" sorts after "9". It accepts an optional sign and a
// 0x prefix: "0x1F" gives 31 and "-12" gives -12. Text that is no such number, or one outside 64
// signed bits, gives 0 and therefore sorts level with token 0.
qint64 NftScreen::tokenIdSortValue(const QString& tokenId)
{
    // The length is checked before trimming, so surrounding blanks count towards the limit.
    if (tokenId.size() > kMaxTokenIdText) return 0;
    QString text = tokenId.trimmed();
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.startsWith(u'-');
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty()) return 0;
    // With sign and prefix removed only ASCII digits of the base may remain. A second sign as in
    // "+-5" or a second prefix as in "0x0x1F" gives 0 here and does not reach the number parser,
    // which has its own rules for both.
    for (const QChar c : text) {
        const bool digit = base == 10 ? c.isDigit() && c.unicode() < 128 : isxdigit(c.unicode()) && c.unicode() < 128;
        if (!digit) return 0;
    }
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    if (!ok) return 0;
    // Negative numbers reach one further than positive ones: the magnitude 9223372036854775808 is
    // allowed only with a minus sign.
    const qulonglong limit = negative ? qulonglong(std::numeric_limits<qint64>::max()) + 1
                                      : qulonglong(std::numeric_limits<qint64>::max());
    if (magnitude > limit) return 0;
    // That one magnitude does not fit into qint64 before it is negated, so the minimum is returned
    // directly.
    if (negative) return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

// Shortens from 13 characters up to the first 6, an ellipsis and the last 4: "0x1234567890abcdef"
// becomes "0x1234…cdef". Shorter text is returned whole, only trimmed.
QString NftScreen::shortContract(const QString& address)
{
    const QString text = address.trimmed();
    if (text.size() < 13) return text;
    return text.left(6) + QStringLiteral("…") + text.right(4);
}

QString NftScreen::chainLabel(const QString& key)
{
    const QString k = key.trimmed().toLower();
    if (k == u"eth" || k == u"ethereum") return QStringLiteral("Ethereum");
    if (k == u"polygon") return QStringLiteral("Polygon");
    if (k == u"base") return QStringLiteral("Base");
    if (k == u"optimism") return QStringLiteral("Optimism");
    if (k == u"arbitrum") return QStringLiteral("Arbitrum");
    if (k == u"sol" || k == u"solana") return QStringLiteral("Solana");
    if (k.isEmpty()) return QStringLiteral("Chain");
    // An unknown key is shown as it was written, trimmed but with its own capitals; the lowercase
    // copy serves only for comparing.
    return key.trimmed();
}

QString NftScreen::itemCountText(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

// Both limits belong to the wider layout: 649 gives two columns, 650 three, 899 still three and
// 900 four. The tile grids of the sections get this function itself and apply it to their width.
int NftScreen::gridColumnsForWidth(int width)
{
    if (width >= 900) return 4;
    if (width >= 650) return 3;
    return 2;
}

// The switch has no default, so compilers can warn when a new Sort value gets no text. The same
// holds for sortButtonLabel, which gives the shorter wording for the button.
QString NftScreen::sortMenuEntry(Sort sort)
{
    switch (sort) {
    case Sort::recent: return QStringLiteral("Recently acquired");
    case Sort::collectionAz: return QStringLiteral("Collection A–Z");
    case Sort::tokenId: return QStringLiteral("Token ID");
    }
    return {};
}

QString NftScreen::sortButtonLabel(Sort sort)
{
    switch (sort) {
    case Sort::recent: return QStringLiteral("Recent");
    case Sort::collectionAz: return QStringLiteral("A–Z");
    case Sort::tokenId: return QStringLiteral("Token ID");
    }
    return {};
}

// ---- the screen ------------------------------------------------------------------------------

NftScreen::NftScreen(WalletProvider& wallet, AdminConfigProvider& adminConfig, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_admin(&adminConfig)
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new PageAppBar(QStringLiteral("NFTs"), inner);
    m_refreshRing = new ProgressRing(20, inner);
    m_refreshRing->setObjectName(QStringLiteral("nftRefreshIndicator"));
    // Stays hidden until refresh() shows it for the time of a load.
    m_refreshRing->hide();
    bar->addAction(m_refreshRing);
    page->addWidget(bar);

    m_scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(16);

    // Header.
    auto* header = new QWidget(content);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(4);
    headerColumn->addWidget(new StyledLabel(QStringLiteral("NFT Gallery"), t.headlineMedium.withWeight(800), header));
    m_count = new StyledLabel(QString(), t.bodyMedium.withColor(muted), header);
    m_count->setObjectName(QStringLiteral("nftCount"));
    headerColumn->addWidget(m_count);
    column->addWidget(header);

    // Operator spotlight.
    m_spotlight = new QWidget(content);
    m_spotlight->setObjectName(QStringLiteral("nftSpotlight"));
    m_spotlightColumn = new QVBoxLayout(m_spotlight);
    m_spotlightColumn->setContentsMargins(0, 0, 0, 0);
    m_spotlightColumn->setSpacing(10);
    m_spotlightColumn->addWidget(new SectionHeader(QStringLiteral("Operator Spotlight"),
                                                   QStringLiteral("Featured and verified NFT collections for this chain"),
                                                   m_spotlight));
    auto* rowScroll = new QScrollArea(m_spotlight);
    rowScroll->setFrameShape(QFrame::NoFrame);
    rowScroll->setWidgetResizable(true);
    rowScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // 172 + 12 = 184 pixels. The extra 12 are what a horizontal scroll bar can take before it cuts
    // into the cards.
    rowScroll->setFixedHeight(kSpotlightHeight + 12);
    rowScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    rowScroll->viewport()->setAutoFillBackground(false);
    m_spotlightRow = new QWidget;
    m_spotlightRow->setAutoFillBackground(false);
    auto* rowLayout = new QHBoxLayout(m_spotlightRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    rowLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    rowScroll->setWidget(m_spotlightRow);
    // Set after setWidget, which turns it on: the page tint shows through the row.
    m_spotlightRow->setAutoFillBackground(false);
    m_spotlightColumn->addWidget(rowScroll);
    column->addWidget(m_spotlight);

    // Controls.
    {
        auto* body = new QWidget;
        auto* controls = new QVBoxLayout(body);
        controls->setContentsMargins(0, 0, 0, 0);
        controls->setSpacing(12);
        auto* field = new WalletTextField(QString(), QStringLiteral("Search by name, collection, token ID…"), Glyph::search, body);
        field->setMaxLength(200);
        m_search = field->edit();
        m_search->setObjectName(QStringLiteral("nftSearch"));
        // The field lies outside m_content, so the rebuild that each edit triggers replaces the
        // grids but leaves the field, its focus and its cursor in place.
        connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
        controls->addWidget(field);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        m_allChip = new NftChoiceChip(QStringLiteral("All"), [this] { setFilter(Filter::all); }, body);
        m_erc721Chip = new NftChoiceChip(QStringLiteral("ERC-721"), [this] { setFilter(Filter::erc721); }, body);
        m_erc1155Chip = new NftChoiceChip(QStringLiteral("ERC-1155"), [this] { setFilter(Filter::erc1155); }, body);
        chips->addWidget(m_allChip);
        chips->addWidget(m_erc721Chip);
        chips->addWidget(m_erc1155Chip);
        chips->addStretch();
        m_sortButton = new FilledButton(sortButtonLabel(m_sort), [this] { openSortMenu(); },
                                        FilledButton::Variant::outlined, body);
        m_sortButton->setIcon(nftIcon(NftGlyph::sort));
        m_sortButton->setObjectName(QStringLiteral("nftSortButton"));
        chips->addWidget(m_sortButton);
        controls->addLayout(chips);
        column->addWidget(new AppCard(body, content));
    }

    // Holder for everything below the controls. rebuildContent empties and refills it, so nothing
    // that has to last may be placed in it.
    m_content = new QWidget(content);
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentColumn->setSpacing(12);
    column->addWidget(m_content);
    column->addStretch();
    m_scroll->setContent(content);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    (new PullToRefresh(m_scroll, [this] { return refresh(); }, false, this))->addRefreshKey(this);
    // Both signals lead to a full rebuild, whatever has changed. With this as context the
    // connections end together with the screen.
    connect(&wallet, &WalletProvider::changed, this, [this] { rebuild(); });
    connect(&adminConfig, &AdminConfigProvider::changed, this, [this] { rebuild(); });
    // Has to come last: rebuild writes to the count, the chips, the sort button and both columns
    // created above.
    rebuild();
}

NftScreen::~NftScreen() = default;

// Brings the whole page in line with the providers and the chosen filter, sort and search. It does
// nothing once a provider is gone, and the two helpers it calls rely on that check.
void NftScreen::rebuild()
{
    if (!m_wallet || !m_admin) return;
    const QList<NftModel>& nfts = m_wallet->nfts();
    const qint64 chainId = m_wallet->currentChain().chainId;
    // Counts all NFTs of the wallet; search and filter do not change this number.
    m_count->setText(itemCountText(int(nfts.size())));

    const QHash<QString, int> owned = ownedCounts(nfts);
    rebuildSpotlight(spotlightCollections(m_admin->config().adminNftCollections, chainId, owned), owned);

    bool any721 = false;
    bool any1155 = false;
    // Looks at the full list and not at the filtered one, so choosing one type does not make the
    // other type's chip disappear. The conditional picks the flag that is then set.
    for (const NftModel& nft : nfts) (isErc1155(nft) ? any1155 : any721) = true;
    m_erc721Chip->setVisible(any721);
    m_erc1155Chip->setVisible(any1155);
    m_allChip->setSelected(m_filter == Filter::all);
    m_erc721Chip->setSelected(m_filter == Filter::erc721);
    m_erc1155Chip->setSelected(m_filter == Filter::erc1155);
    m_sortButton->setText(sortButtonLabel(m_sort));
    m_sortButton->setAccessibleName(sortButtonLabel(m_sort));
    // The labels differ in length, as "A–Z" and "Token ID" do, so the row must measure the button
    // again.
    m_sortButton->updateGeometry();

    rebuildContent(nfts);
}

void NftScreen::rebuildSpotlight(const QList<AdminNftCollectionConfig>& spotlight, const QHash<QString, int>& owned)
{
    auto* row = static_cast<QHBoxLayout*>(m_spotlightRow->layout());
    // takeAt hands over the layout item but not its widget, so both are disposed of. The widget
    // goes through deleteLater because a rebuild may start inside an event of that same widget,
    // and it is hidden at once so that it does not show beside its replacement until then.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater(), w->hide();
        delete item;
    }
    // For a featured collection the wallet does not hold, the lookup gives 0 and the card gets no
    // "owned" pill.
    for (const AdminNftCollectionConfig& collection : spotlight)
        row->addWidget(spotlightCard(collection, owned.value(collection.contractAddress.trimmed().toLower()), m_spotlightRow));
    // Hides the heading together with the row, so no empty section remains on chains without
    // matching collections.
    m_spotlight->setVisible(!spotlight.isEmpty());
}

// Shows exactly one of four states, and the order of the checks matters: placeholders while
// loading with nothing to show, the empty state for a wallet without NFTs, "No results" when
// search or filter leaves none, and otherwise the sections. A reload with NFTs already present
// keeps showing them.
void NftScreen::rebuildContent(const QList<NftModel>& nfts)
{
    while (QLayoutItem* item = m_contentColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    if (m_wallet->isRefreshingData() && nfts.isEmpty()) {
        m_contentColumn->addWidget(shimmerGrid(m_content));
        return;
    }
    if (nfts.isEmpty()) {
        auto* empty = new QWidget(m_content);
        empty->setObjectName(QStringLiteral("nftEmpty"));
        auto* col = new QVBoxLayout(empty);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        col->addWidget(new EmptyState(nftIcon(NftGlyph::collections), QStringLiteral("No NFTs detected"),
                                      QStringLiteral("This wallet has no NFTs on the selected network yet."), {}, {}, empty));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        buttons->addWidget(new WalletTonalButton(nftIcon(NftGlyph::collections), QStringLiteral("Explore collections"),
                                                 [this] { openDiscover(); }, false, empty));
        buttons->addWidget(new WalletTonalButton(Glyph::receive, QStringLiteral("Receive NFT"), [this] { openReceive(); },
                                                 false, empty));
        col->addLayout(buttons);
        m_contentColumn->addWidget(empty);
        return;
    }
    const QList<Group> groups = sortedGroups(nfts, m_search->text(), m_filter, m_sort);
    if (groups.isEmpty()) {
        auto* none = new EmptyState(nftIcon(NftGlyph::searchOff), QStringLiteral("No results"),
                                    QStringLiteral("Try a different search term or filter."), {}, {}, m_content);
        none->setObjectName(QStringLiteral("nftNoResults"));
        m_contentColumn->addWidget(none);
        return;
    }
    m_contentColumn->addWidget(new SectionHeader(QStringLiteral("Gallery"), QStringLiteral("Grouped by collection"), m_content));
    for (const Group& group : groups) {
        auto* section = new QWidget(m_content);
        section->setObjectName(QStringLiteral("nftSection"));
        section->setProperty("groupKey", group.key);
        auto* col = new QVBoxLayout(section);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        // The section is named after its first NFT; a missing or blank name gives way to the
        // shortened contract.
        const QString name = collectionNameOrEmpty(group.nfts.first()).trimmed();
        // A section without an entry is open. The key is the lowercase contract address, so the
        // state survives rebuilds, a new sort order and a search that hides the section for a
        // while.
        const bool collapsed = m_collapsed.value(group.key, false);
        const QString key = group.key;
        col->addWidget(new SectionTitleRow(name.isEmpty() ? shortContract(group.key) : name,
                                           itemCountText(int(group.nfts.size())), collapsed,
                                           [this, key] { toggleSection(key); }, section));
        // A collapsed section creates no cards at all, only its title row with the count.
        if (!collapsed) {
            auto* grid = new NftTileGrid(&NftScreen::gridColumnsForWidth, kTileAspect, kGridSpacing, section);
            grid->setObjectName(QStringLiteral("nftGrid"));
            // Each card's handler holds its own copy of the NFT, because the groups are local and
            // gone when the tap comes.
            for (const NftModel& nft : group.nfts) grid->addTile(new NftCard(nft, [this, nft] { openDetail(nft); }));
            col->addWidget(grid);
        }
        m_contentColumn->addWidget(section);
    }
}

// The member has to be set before the rebuild, which reads it both to mark the chips and to filter
// the list.
void NftScreen::setFilter(Filter filter)
{
    m_filter = filter;
    rebuild();
}

void NftScreen::setSort(Sort sort)
{
    m_sort = sort;
    rebuild();
}

void NftScreen::openSortMenu()
{
    // Closes a menu that is still open, so that two are not shown at once. The close also deletes
    // it through WA_DeleteOnClose.
    if (m_menu) m_menu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("nftSortMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // An action group is exclusive by default, so the check mark behaves like a radio button and
    // sits on the current sort. The group belongs to the menu and goes with it.
    auto* group = new QActionGroup(menu);
    for (Sort sort : {Sort::recent, Sort::collectionAz, Sort::tokenId}) {
        QAction* action = menu->addAction(sortMenuEntry(sort));
        action->setCheckable(true);
        action->setChecked(sort == m_sort);
        group->addAction(action);
        QPointer<NftScreen> self(this);
        connect(action, &QAction::triggered, this, [self, sort] {
            if (self) self->setSort(sort);
        });
    }
    m_menu = menu;
    // Opens at the lower left corner of the button. popup returns at once, so the choice arrives
    // later through the triggered signal.
    menu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height())));
}

void NftScreen::toggleSection(const QString& key)
{
    // A section without an entry reads as false, so its first tap stores true and collapses it;
    // the next one stores false and opens it again.
    m_collapsed[key] = !m_collapsed.value(key, false);
    // The tapped row is being replaced: rebuild after its tap has finished.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void NftScreen::openDetail(const NftModel& nft)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !m_wallet || !m_admin) return;
    // The route gets a builder and not a finished screen, so by the time it runs this screen or a
    // provider may be gone. It therefore captures guarded pointers and a copy of the NFT, and
    // nothing of this screen.
    QPointer<WalletProvider> wallet = m_wallet;
    QPointer<AdminConfigProvider> admin = m_admin;
    navigator->push(new WalletPageRoute(
        [wallet, admin, nft]() -> QWidget* {
            // The detail screen takes references, so both pointers are checked right before they
            // are dereferenced; if one is gone the builder throws instead of returning null.
            if (!wallet || !admin) throw ModuleLoadError(QStringLiteral("Wallet state is gone"));
            return new NftDetailScreen(*wallet, *admin, nft);
        },
        QStringLiteral("NftDetailScreen")));
}

void NftScreen::openDiscover()
{
    // The target is looked up in the screen registry, so the gallery does not depend on the class
    // of the screen it opens; openReceive works the same way.
    openScreen(ScreenRegistry::instance().discoverScreen, Navigator::of(this), this);
}

void NftScreen::openReceive()
{
    openScreen(ScreenRegistry::instance().receiveScreen, Navigator::of(this), this);
}

// Runs one reload at a time: a pull during a running load returns at once. The flag must be set
// before co_await, because control goes back to the event loop there and a second call could
// otherwise get in.
QCoro::Task<void> NftScreen::refresh()
{
    if (m_refreshing || !m_wallet) co_return;
    // The screen can be closed while the load is pending. The guarded pointer lives in the
    // coroutine frame, so it can still be tested afterwards when this is no longer valid.
    QPointer<NftScreen> self(this);
    m_refreshing = true;
    m_refreshRing->show();
    // The cache is emptied before the load starts, not after it, so the load does not find the old
    // entries.
    NftService::clearCache();
    QPointer<WalletProvider> wallet = m_wallet;
    QCoro::Task<void> load = wallet->loadNfts(true);
    co_await std::move(load);
    // No member may be touched after the wait until this test has passed; the flag and the ring
    // belong to a screen that may be gone.
    if (!self) co_return;
    m_refreshing = false;
    m_refreshRing->hide();
}

} // namespace corvane
