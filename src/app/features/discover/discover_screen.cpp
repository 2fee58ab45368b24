/*
 * Builds the Discover screen, a search field above four tabs, and keeps it in step with the
 * wallet, the admin configuration and the typed text. The constructor makes the widgets and
 * connects the signals; after that each change ends in rebuild(), which refreshes just the
 * selected tab from the providers and the screen's members. The token and watchlist tabs keep
 * their widgets and refill keyed rows, while the NFT and dApp tabs are cleared and made again.
 * Typing filters local data at once, but the market search waits for a debounce timer. Market
 * search and trending tokens load in coroutines that store their answer in members and then
 * rebuild.
 */
#include "features/discover/discover_screen.h"

#include "core/config/operator_catalogs.h"
#include "features/nft/nft_blocks.h"
#include "features/redesign/discover_tab.h"
#include "features/redesign/shell_tab_widgets.h"
#include "platform/clock_timer.h"
#include "screens/screen_registry.h"
#include "services/launchpad_settings.h"
#include "state/admin_config_provider.h"
#include "state/current_evm_address.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/segment_tabs.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/token_list_skeleton.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/nft_card.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }
QColor red() { return QColor::fromRgba(WalletUiColors::error); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
QColor orange() { return QColor(0xFF, 0x8A, 0x3D); }

// Shown for whatever exception the search raises; runMarketSearch() drops the exception itself and
// keeps only the fact that it failed.
const QString kSearchFailed = QStringLiteral("Search failed. Check connection and retry.");
const QString kTrendingFailed = QStringLiteral("Couldn’t load trending tokens");

// Handed to discoveredRow() as an int. featuredRow and trendingRow have branches of their own
// there; any other value is laid out as a market result.
enum Variant { walletRow, watchlistRow, featuredRow, trendingRow, marketRow };

// A free coroutine, so the guarded pointer and the query live in its own frame and not in the
// lambda that called it; the lambda may go away while the search is suspended. With the provider
// already destroyed it answers with an empty list, which the screen shows as "no results" and not
// as an error.
QCoro::Task<QList<DiscoveredTokenModel>> walletSearch(QPointer<WalletProvider> wallet, QString query)
{
    if (!wallet) co_return QList<DiscoveredTokenModel>();
    auto search = wallet->searchMarketTokens(query);
    QList<DiscoveredTokenModel> answer = co_await std::move(search);
    co_return answer;
}

// Follows walletSearch(): a provider that is gone gives an empty list without an exception, so
// loadTrendingMemeTokens() takes it as a successful load with no rows.
QCoro::Task<QList<DiscoveredTokenModel>> walletTrending(QPointer<WalletProvider> wallet)
{
    if (!wallet) co_return QList<DiscoveredTokenModel>();
    auto load = wallet->getTrendingPumpFunTokens();
    QList<DiscoveredTokenModel> answer = co_await std::move(load);
    co_return answer;
}

// Ends normally when the provider is gone, so whoever awaits the refresh, such as the pull
// gesture, is released and sees no exception.
QCoro::Task<void> walletRefresh(QPointer<WalletProvider> wallet)
{
    if (!wallet) co_return;
    auto refresh = wallet->refreshWalletData(false);
    co_await std::move(refresh);
}

// `query` must already be lower-cased, because only the symbol and the name are lowered here:
// "eth" finds "WETH", while "ETH" would find nothing. filterQuery() supplies it in that form. An
// empty query matches every token.
bool matchesToken(const QString& symbol, const QString& name, const QString& query)
{
    return query.isEmpty() || symbol.toLower().contains(query) || name.toLower().contains(query);
}

QLabel* heading(const QString& text)
{
    return shell_tab::label(text, Theme::current().titleMedium.withWeight(700), QStringLiteral("discoverHeading"));
}

/// A full-width tinted box with a wrapped text; `text` receives the label for later updates.
QWidget* tintedBox(const QString& name, QLabel** text, std::optional<ShellGlyph> glyph = std::nullopt,
                   QColor tint = WalletUiColors::primary())
{
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    if (glyph) line->addWidget(shell_tab::glyphLabel(*glyph, tint, 18), 0, Qt::AlignTop);
    // The label starts empty and is named after the box, as in "discoverNoMatchText" for
    // "discoverNoMatch". A box has no words until the caller sets them through `text`.
    QLabel* label = shell_tab::label(QString(), Theme::current().bodySmall.withColor(QColor(0xDD, 0xE4, 0xF0)),
                                     name + QStringLiteral("Text"), true);
    line->addWidget(label, 1);
    if (text) *text = label;
    AppCardParams params;
    params.color = WalletUiColors::at(tint, 0.10);
    params.padding = QMargins(12, 10, 12, 10);
    auto* box = new AppCard(content, params);
    box->setObjectName(name);
    return box;
}

/// A horizontally scrolling row of chips.
QWidget* chipRow(const QList<std::pair<QString, QColor>>& chips)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two more than the 28-point chips. Both scroll bars are off, so the height needs no room for
    // them and the row is moved by scrolling alone.
    scroll->setFixedHeight(30);
    scroll->viewport()->setAutoFillBackground(false);
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const auto& [text, colour] : chips) {
        ShellPill::Look look;
        look.fill = WalletUiColors::at(colour, 0.14);
        look.border = WalletUiColors::at(colour, 0.30);
        look.text = colour;
        look.height = 28;
        auto* chip = new ShellPill(text, look);
        chip->setObjectName(QStringLiteral("discoverHighlightChip"));
        layout->addWidget(chip);
    }
    // Takes up the spare width, so a few chips stay together at the left and are not spread over
    // the row.
    layout->addStretch(1);
    scroll->setWidget(line);
    // Lets the line grow to the width of the viewport. Without it the line would keep its own size
    // and the stretch at its end would have nothing to fill.
    scroll->setWidgetResizable(true);
    // Must come after setWidget(), because QScrollArea turns on the background fill of the widget
    // it is given. Done earlier, it would be undone and an opaque strip would cover the card
    // colours behind the chips.
    line->setAutoFillBackground(false);
    return scroll;
}

// Pads only the sides, so the rows inside reach the card's top and bottom edges and bring their
// own vertical spacing. `name` becomes the object name of the card, not of the child.
QWidget* cardAround(QWidget* child, const QString& name)
{
    AppCardParams params;
    params.padding = QMargins(12, 0, 12, 0);
    auto* card = new AppCard(child, params);
    card->setObjectName(name);
    return card;
}

// A change of exactly 0 counts as a rise and is green, in line with the "+" that percentText()
// writes from 0 on. `missing` is the caller's choice for a token without a change: wallet rows
// pass green, watchlist and discovered rows pass grey.
QColor changeColour(const std::optional<double>& change, const QColor& missing)
{
    if (!change) return missing;
    return *change >= 0 ? green() : red();
}

} // namespace

// ---- derivation -----------------------------------------------------------------------------

namespace discover_screen {

// Works only from its arguments and touches no widget. The wallet list is filtered and sorted
// first, and gainers, losers, new and trending tokens are then taken from that result, so a search
// narrows them too. Featured markets come from the merged list, less what the wallet list already
// holds. `query` has to be trimmed and lower-cased by the caller.
DiscoverTokensView deriveTokensView(const DiscoverTokensInputs& inputs, const QString& query)
{
    DiscoverTokensView view;
    static const QList<TokenModel> none;
    static const QList<DiscoveredTokenModel> noneDiscovered;
    const QList<TokenModel>& visible = inputs.visible ? *inputs.visible : none;
    const QList<DiscoveredTokenModel>& merged = inputs.merged ? *inputs.merged : noneDiscovered;
    // The skeleton is only for a refresh with nothing to show; a refresh over existing tokens
    // leaves the rows on screen. The other fields keep their defaults, so a caller has to test
    // `skeleton` before it reads them.
    if (inputs.refreshing && visible.isEmpty()) {
        view.skeleton = true;
        return view;
    }
    view.searching = !query.isEmpty();
    // Each token's USD value is worked out once and kept beside a pointer. The sort then compares
    // plain numbers and moves small pairs, and the token models are copied only once, in their
    // final order.
    QList<std::pair<double, const TokenModel*>> valued;
    valued.reserve(visible.size());
    for (const TokenModel& token : visible)
        if (matchesToken(token.symbol, token.name, query)) valued.append({token.balanceUsdOrZero(), &token});
    // Stable, so tokens of equal value keep the wallet's order: values 0, 50, 0 become 50 followed
    // by the two zeros as they stood. Otherwise tokens without a value could swap places between
    // rebuilds.
    std::stable_sort(valued.begin(), valued.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    view.wallet.reserve(valued.size());
    for (const auto& entry : valued) view.wallet.append(*entry.second);

    // A missing change counts as 0 and so lands in neither gainers nor losers. It follows that
    // each token in those two lists has priceChange24h set, and rebuildTokensTab() relies on this
    // when it dereferences the value.
    auto change = [](const TokenModel& t) { return t.priceChange24h.value_or(0.0); };
    for (const TokenModel& token : view.wallet) {
        if (change(token) > 0) view.gainers.append(token);
        else if (change(token) < 0) view.losers.append(token);
    }
    std::stable_sort(view.gainers.begin(), view.gainers.end(), [&](const auto& a, const auto& b) { return change(a) > change(b); });
    // Ascending, because the losses are negative: -12, -5, -1 puts the heaviest loss first. The
    // cut to three has to follow both sorts, or it would keep the three most valuable holdings
    // instead of the biggest moves.
    std::stable_sort(view.losers.begin(), view.losers.end(), [&](const auto& a, const auto& b) { return change(a) < change(b); });
    view.gainers = view.gainers.mid(0, 3);
    view.losers = view.losers.mid(0, 3);
    // "New" here means listed in the wallet with no balance. The first four such tokens are taken
    // in the order of the sorted wallet list.
    for (const TokenModel& token : view.wallet) {
        if (view.newTokens.size() == 4) break;
        if (token.balance <= 0) view.newTokens.append(token);
    }
    // Only the first five by move are needed: a partial sort keeps a keystroke cheap on a
    // long wallet list.
    QList<const TokenModel*> byMove;
    // Holds pointers into view.wallet, so that list must not grow or be reordered until the
    // trending tokens have been copied out below.
    byMove.reserve(view.wallet.size());
    for (const TokenModel& token : view.wallet) byMove.append(&token);
    // With three tokens this is 3. A fixed 5 would put the middle iterator of the partial sort
    // past the end of a short list.
    const qsizetype top = std::min<qsizetype>(5, byMove.size());
    // Ranks by the size of the move whatever its sign: +3, -8, +5 gives -8, +5, +3.
    // std::partial_sort is not stable, so ties are settled by address; the tokens lie one after
    // another in view.wallet, which makes address order the same as list order.
    std::partial_sort(byMove.begin(), byMove.begin() + top, byMove.end(), [&](const TokenModel* a, const TokenModel* b) {
        const double x = std::abs(change(*a));
        const double y = std::abs(change(*b));
        if (x != y) return x > y;
        return a < b;  // wallet order among equal moves
    });
    for (qsizetype i = 0; i < top; ++i) view.trending.append(*byMove[i]);

    // Keys of the wallet rows that will be shown. A curated token found among them is left out of
    // the featured markets, so one token doesn't appear in both lists. tokenKey() lower-cases
    // addresses, so a different letter case doesn't hide a match.
    QSet<QString> owned;
    owned.reserve(view.wallet.size());
    for (const TokenModel& token : view.wallet) owned.insert(discover_rules::tokenKey(token));
    for (const DiscoveredTokenModel& token : merged) {
        // Counts the tokens kept, not the ones looked at: those skipped for the query or for being
        // owned don't use up any of the six places. The merged list's own order decides which come
        // first.
        if (view.featured.size() == 6) break;
        if (!matchesToken(token.symbol, token.name, query)) continue;
        if (owned.contains(discover_rules::tokenKey(token))) continue;
        view.featured.append(token);
    }
    // A search without a match is deliberately not "empty": the body must stay visible, since it
    // holds the no-match notice and the market results.
    view.empty = view.wallet.isEmpty() && view.featured.isEmpty() && !view.searching;
    return view;
}

// rebuild() pairs this list with m_chips by index to mark the selected chip, so the constructor
// has to create the chips in this same order. The labels also serve as the text a tap puts in the
// search field.
const QStringList& quickSearchChips()
{
    static const QStringList chips{QStringLiteral("BTC"),  QStringLiteral("ETH"), QStringLiteral("SOL"),
                                   QStringLiteral("USDC"), QStringLiteral("PEPE"), QStringLiteral("WIF"),
                                   QStringLiteral("BONK")};
    return chips;
}

// The position is the tab's index everywhere else: 0, 1, 2 and 3 select the page in m_pages and
// the branch in rebuild(), and scheduleMarketSearch() takes 0 for the token tab. Changing the
// order here means changing those places too.
const QStringList& tabLabels()
{
    static const QStringList labels{QStringLiteral("Tokens"), QStringLiteral("NFTs"), QStringLiteral("Watchlist"),
                                    QStringLiteral("DApps")};
    return labels;
}

} // namespace discover_screen

// ---- construction ---------------------------------------------------------------------------

DiscoverScreen::DiscoverScreen(WalletProvider& wallet, AdminConfigProvider& adminConfig, Sources sources, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_admin(&adminConfig), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("discoverScreen"));
    // The default sources hold a guarded pointer, not the reference, so one that is called after
    // the provider's destruction finishes with an empty answer. A source that the caller has
    // supplied is left as it is.
    QPointer<WalletProvider> walletRef(&wallet);
    if (!m_sources.searchMarketTokens)
        m_sources.searchMarketTokens = [walletRef](QString query) { return walletSearch(walletRef, std::move(query)); };
    if (!m_sources.trendingTokens) m_sources.trendingTokens = [walletRef] { return walletTrending(walletRef); };
    if (!m_sources.refreshWalletData) m_sources.refreshWalletData = [walletRef] { return walletRefresh(walletRef); };

    const AppTheme& t = Theme::current();
    m_debounce = new ClockTimer(this);
    // The timer only says that typing has paused; the text to search for was stored by
    // scheduleMarketSearch(). It is passed by value, so a later keystroke that replaces
    // m_pendingQuery doesn't alter a search already running.
    connect(m_debounce, &ClockTimer::timeout, this, [this] { runMarketSearch(m_pendingQuery); });

    m_scroll = new WalletScrollArea;
    m_scroll->setObjectName(QStringLiteral("discoverScreenScroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 24);
    column->setSpacing(12);

    auto* bar = new PageAppBar(QStringLiteral("Discover"), content);
    // The action reads m_search when it is tapped, so it may be written here although the pointer
    // is only set below, once the field exists.
    auto* clear = new IconButton(
        [](QPainter& painter, const QRectF& box, const QColor& colour) { paintShellGlyph(painter, ShellGlyph::close, box, colour); },
        QStringLiteral("Clear search"), [this] { m_search->clear(); }, bar);
    clear->setObjectName(QStringLiteral("discoverClearSearch"));
    bar->addAction(clear);
    column->addWidget(bar);

    auto* field = new DiscoverSearchField({}, content);
    m_search = field->edit();
    // The screen listens to the inner line edit instead of giving the field a callback. Typing,
    // the clear button and the quick chips all change that text, so all of them go through
    // onSearchChanged().
    connect(m_search, &QLineEdit::textChanged, this, &DiscoverScreen::onSearchChanged);
    column->addWidget(field);

    m_progress = new DiscoverProgressLine(content);
    m_progress->hide();
    column->addWidget(m_progress);

    {
        auto* line = new QWidget(content);
        line->setObjectName(QStringLiteral("discoverQuickChips"));
        auto* layout = new FlowLayout(line, 8);
        for (const QString& label : discover_screen::quickSearchChips()) {
            // A tap only replaces the text; filtering, the chip's selected state and the market
            // search follow from the text change. Tapping a chip whose label is already the exact
            // text changes nothing and starts no new search.
            auto* chip = new NftChoiceChip(label, [this, label] { m_search->setText(label); }, line);
            chip->setObjectName(QStringLiteral("discoverScreenChip"));
            chip->setAccessibleName(label);
            layout->addWidget(chip);
            m_chips.append(chip);
        }
        column->addWidget(line);
    }

    column->addWidget(new DiscoverHeroActions(adminConfig, 8, content));

    m_tabs = new SegmentTabs(discover_screen::tabLabels(), 0, [this](int index) { selectTab(index); }, content);
    m_tabs->setObjectName(QStringLiteral("discoverScreenTabs"));
    column->addWidget(m_tabs);

    // All four pages share one column and just one is visible. A hidden widget takes no space in a
    // Qt layout, so the column is as tall as the current page needs.
    for (int i = 0; i < 4; ++i) {
        m_pages[i] = new QWidget(content);
        m_pages[i]->setObjectName(QStringLiteral("discoverPage%1").arg(i));
        column->addWidget(m_pages[i]);
        m_pages[i]->setVisible(i == 0);
    }
    column->addStretch(1);

    // Tokens tab: blocks made once, shown or hidden and filled in place.
    {
        auto* page = new QVBoxLayout(m_pages[0]);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(12);
        // The skeleton, the empty state and the body are alternatives: rebuildTokensTab() shows
        // exactly one of the three.
        m_tokensSkeleton = new TokenListSkeleton(5, m_pages[0]);
        page->addWidget(m_tokensSkeleton);
        m_tokensEmpty = new EmptyState(nftIcon(NftGlyph::searchOff), QStringLiteral("No tokens in wallet"),
                                       QStringLiteral("Add tokens to your wallet to see them here."), {}, {}, m_pages[0]);
        m_tokensEmpty->setObjectName(QStringLiteral("discoverTokensEmpty"));
        page->addWidget(m_tokensEmpty);
        m_tokensBody = new QWidget(m_pages[0]);
        page->addWidget(m_tokensBody);
        auto* body = new QVBoxLayout(m_tokensBody);
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(12);
        m_noMatchNotice = tintedBox(QStringLiteral("discoverNoMatch"), &m_noMatchText);
        body->addWidget(m_noMatchNotice);
        QLabel* walletNoticeText = nullptr;
        m_walletNotice = tintedBox(QStringLiteral("discoverWalletNotice"), &walletNoticeText, ShellGlyph::wallet);
        walletNoticeText->setText(
            QStringLiteral("Showing tokens from your wallet. Trending and price data is based on your wallet holdings."));
        body->addWidget(m_walletNotice);
        auto* highlights = new QWidget(m_tokensBody);
        // Only the layout is kept as a member; its parent widget is what rebuildTokensTab() hides.
        // The headings and chips inside are thrown away and made anew on each pass, unlike the
        // token rows.
        m_highlights = new QVBoxLayout(highlights);
        m_highlights->setContentsMargins(0, 0, 0, 0);
        m_highlights->setSpacing(8);
        body->addWidget(highlights);

        m_categories = new QWidget(m_tokensBody);
        auto* categories = new QVBoxLayout(m_categories);
        categories->setContentsMargins(0, 0, 0, 0);
        categories->setSpacing(8);
        categories->addWidget(heading(QStringLiteral("Categories")));
        auto* chips = new QWidget(m_categories);
        auto* flow = new FlowLayout(chips, 8);
        for (const char* label : {"Layer 1", "Stablecoins", "DeFi", "AI", "Gaming"})
            flow->addWidget(makeCategoryChip(QString::fromLatin1(label), chips));
        categories->addWidget(chips);
        body->addWidget(m_categories);

        // Makes a row list whose widgets are filled from `store` by index. The store must
        // therefore hold the new rows before the list gets its keys, and fillTokenRows() keeps to
        // that order. `store` points to a member of this screen, so it can be read on each later
        // update. `preselect` decides whether the swap screen opens with the row's token.
        auto makeList = [this](QList<DiscoverTokenTileData>* store, bool preselect) {
            auto* list = new KeyedWidgetList([](int) -> QWidget* { return new DiscoverTokenTile; },
                                             [this, store, preselect](QWidget* row, int index) {
                                                 auto* tile = static_cast<DiscoverTokenTile*>(row);
                                                 const DiscoverTokenTileData& data = store->at(index);
                                                 // Copied because the tap actions outlive this call,
                                                 // while the next rebuild replaces the contents of
                                                 // the store. A reference captured here would then
                                                 // dangle.
                                                 const TokenModel token = data.token;
                                                 std::function<void()> watch;
                                                 // Stays empty for rows without a watchlist action,
                                                 // which covers native coins and every discovered
                                                 // token.
                                                 if (data.hasWatchlistAction)
                                                     watch = [this, address = token.address] { toggleFavorite(address); };
                                                 tile->setData(data, [this, token] { openTokenDetail(token); }, std::move(watch),
                                                               [this, token, preselect] {
                                                                   openSwap(preselect ? std::optional<TokenModel>(token)
                                                                                      : std::optional<TokenModel>());
                                                               });
                                             });
            list->setSpacing(0);
            return list;
        };
        m_walletRows = makeList(&m_walletData, true);
        m_walletCard = cardAround(m_walletRows, QStringLiteral("discoverWalletRows"));
        body->addWidget(m_walletCard);

        m_featuredSection = new QWidget(m_tokensBody);
        {
            auto* section = new QVBoxLayout(m_featuredSection);
            section->setContentsMargins(0, 0, 0, 0);
            section->setSpacing(8);
            auto* head = new QHBoxLayout;
            head->addWidget(heading(QStringLiteral("Featured markets")), 1);
            head->addWidget(shell_tab::label(QStringLiteral("Curated by operator"), t.bodySmall.withColor(muted())));
            section->addLayout(head);
            m_featuredRows = makeList(&m_featuredData, true);
            section->addWidget(cardAround(m_featuredRows, QStringLiteral("discoverFeaturedRows")));
        }
        body->addWidget(m_featuredSection);

        m_trendingSection = new QWidget(m_tokensBody);
        m_trendingSection->setObjectName(QStringLiteral("discoverTrendingSection"));
        {
            auto* section = new QVBoxLayout(m_trendingSection);
            section->setContentsMargins(0, 0, 0, 0);
            section->setSpacing(8);
            auto* head = new QHBoxLayout;
            head->setSpacing(6);
            // The kit's drawn flame stands for the emoji: no emoji font is assumed.
            head->addWidget(shell_tab::glyphLabel(ShellGlyph::flame, amber(), 20), 0, Qt::AlignVCenter);
            head->addWidget(heading(QStringLiteral("Trending Meme Tokens")), 1);
            ShellPill::Look linkLook;
            linkLook.text = WalletUiColors::primary();
            linkLook.height = 26;
            linkLook.horizontalPadding = 6;
            auto* seeAll = new ShellPill(QStringLiteral("See All →"), linkLook, [this] {
                openScreen(ScreenRegistry::instance().pumpFunScreen, QPointer<Navigator>(Navigator::of(this)), QPointer<QWidget>(this));
            });
            seeAll->setObjectName(QStringLiteral("discoverSeeAll"));
            head->addWidget(seeAll);
            section->addLayout(head);
            m_trendingSkeleton = new TokenListSkeleton(3, m_trendingSection);
            section->addWidget(m_trendingSkeleton);
            m_trendingRows = makeList(&m_trendingData, true);
            m_trendingCard = cardAround(m_trendingRows, QStringLiteral("discoverTrendingRows"));
            section->addWidget(m_trendingCard);
            auto* errorContent = new QWidget;
            auto* errorLine = new QHBoxLayout(errorContent);
            errorLine->setContentsMargins(0, 0, 0, 0);
            errorLine->setSpacing(10);
            auto* errorIcon = new IconView(UiIcon(Glyph::errorOutline), 18, red(), errorContent);
            errorLine->addWidget(errorIcon);
            m_trendingErrorText = shell_tab::label(QString(), t.bodySmall, QStringLiteral("discoverTrendingErrorText"), true);
            errorLine->addWidget(m_trendingErrorText, 1);
            errorLine->addWidget(new IconView(UiIcon(Glyph::refresh), 18, muted(), errorContent));
            AppCardParams errorParams;
            errorParams.color = WalletUiColors::at(red(), 0.10);
            errorParams.padding = QMargins(12, 10, 12, 10);
            // The whole box is the retry button; the refresh icon inside it is a plain picture
            // without an action of its own.
            errorParams.onTap = [this] { loadTrendingMemeTokens(); };
            m_trendingErrorBox = new AppCard(errorContent, errorParams);
            m_trendingErrorBox->setObjectName(QStringLiteral("discoverTrendingError"));
            section->addWidget(m_trendingErrorBox);
        }
        body->addWidget(m_trendingSection);

        m_resultsSection = new QWidget(m_tokensBody);
        m_resultsSection->setObjectName(QStringLiteral("discoverResultsSection"));
        {
            auto* section = new QVBoxLayout(m_resultsSection);
            section->setContentsMargins(0, 0, 0, 0);
            section->setSpacing(8);
            section->addWidget(heading(QStringLiteral("Discovery results")));
            m_resultsSkeleton = new TokenListSkeleton(2, m_resultsSection);
            section->addWidget(m_resultsSkeleton);
            m_noResults = tintedBox(QStringLiteral("discoverNoResults"), &m_noResultsText);
            section->addWidget(m_noResults);
            m_resultRows = makeList(&m_resultData, true);
            m_resultsCard = cardAround(m_resultRows, QStringLiteral("discoverResultRows"));
            section->addWidget(m_resultsCard);
            auto* errorContent = new QWidget;
            auto* errorLine = new QHBoxLayout(errorContent);
            errorLine->setContentsMargins(0, 0, 0, 0);
            m_resultsErrorText = shell_tab::label(QString(), t.bodySmall, QStringLiteral("discoverSearchErrorText"), true);
            errorLine->addWidget(m_resultsErrorText, 1);
            ShellPill::Look retryLook;
            retryLook.text = WalletUiColors::primary();
            retryLook.height = 28;
            // Retry goes through the debounce like typing does and uses the text in the field at
            // that moment. The error remains visible until the timer fires and runMarketSearch()
            // clears it.
            auto* retry = new ShellPill(QStringLiteral("Retry"), retryLook, [this] { scheduleMarketSearch(); });
            retry->setObjectName(QStringLiteral("discoverSearchRetry"));
            errorLine->addWidget(retry);
            AppCardParams errorParams;
            errorParams.color = WalletUiColors::at(red(), 0.10);
            errorParams.padding = QMargins(12, 8, 8, 8);
            m_resultsError = new AppCard(errorContent, errorParams);
            m_resultsError->setObjectName(QStringLiteral("discoverSearchError"));
            section->addWidget(m_resultsError);
        }
        body->addWidget(m_resultsSection);
    }

    // Watchlist tab.
    {
        auto* page = new QVBoxLayout(m_pages[2]);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(12);
        m_watchSkeleton = new TokenListSkeleton(4, m_pages[2]);
        page->addWidget(m_watchSkeleton);
        m_watchEmpty = new EmptyState(nftIcon(NftGlyph::star), QStringLiteral("Your watchlist is empty"),
                                      QStringLiteral("Tap the star icon on any token to add it to your watchlist."), {}, {},
                                      m_pages[2]);
        m_watchEmpty->setObjectName(QStringLiteral("discoverWatchlistEmpty"));
        page->addWidget(m_watchEmpty);
        // A separate list rather than makeList(), with its own store m_watchData. It differs in
        // the swap pill, which opens the swap screen here without a token chosen.
        m_watchRows = new KeyedWidgetList([](int) -> QWidget* { return new DiscoverTokenTile; },
                                          [this](QWidget* row, int index) {
                                              auto* tile = static_cast<DiscoverTokenTile*>(row);
                                              const DiscoverTokenTileData& data = m_watchData.at(index);
                                              const TokenModel token = data.token;
                                              std::function<void()> watch;
                                              if (data.hasWatchlistAction)
                                                  watch = [this, address = token.address] { toggleFavorite(address); };
                                              tile->setData(data, [this, token] { openTokenDetail(token); }, std::move(watch),
                                                            [this] { openSwap(std::nullopt); });
                                          });
        m_watchRows->setSpacing(0);
        m_watchCard = cardAround(m_watchRows, QStringLiteral("discoverWatchRows"));
        page->addWidget(m_watchCard);
    }
    // These two pages get no fixed widgets, only a column each. rebuildNftsTab() and
    // rebuildDappsTab() empty and refill it on every pass.
    m_nftsColumn = new QVBoxLayout(m_pages[1]);
    m_nftsColumn->setContentsMargins(0, 0, 0, 0);
    m_nftsColumn->setSpacing(12);
    m_dappsColumn = new QVBoxLayout(m_pages[3]);
    m_dappsColumn->setContentsMargins(0, 0, 0, 0);
    m_dappsColumn->setSpacing(12);

    m_scroll->setContent(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(m_scroll)));

    // The gesture only starts the refresh and rebuilds nothing. New data reaches the screen
    // through the wallet's changed signal, handled in onWalletChanged().
    m_pull = new PullToRefresh(m_scroll, [this] { return m_sources.refreshWalletData(); }, true, this);
    m_pull->addRefreshKey(this);

    // The snapshot and the config version are taken before the signals are connected, so a first
    // signal that brings nothing new is ignored. rebuild() may run only now, because it uses
    // widgets made throughout the constructor. The trending load comes last and at once rebuilds
    // again to show its skeleton.
    m_watched = watched();
    m_configVersion = adminConfig.config().configVersion;
    connect(&wallet, &WalletProvider::changed, this, &DiscoverScreen::onWalletChanged);
    connect(&adminConfig, &AdminConfigProvider::changed, this, &DiscoverScreen::onAdminChanged);
    rebuild();
    loadTrendingMemeTokens();
}

DiscoverScreen::~DiscoverScreen() = default;

QWidget* DiscoverScreen::tabPage(int index) const { return index >= 0 && index < 4 ? m_pages[index] : nullptr; }

// True only while the debounce timer is waiting; once the search itself is running this is false.
bool DiscoverScreen::isSearchPending() const { return m_debounce->isActive(); }

// The form matchesToken() and the other local filters expect, so " Pepe " becomes "pepe".
// marketQuery() trims as well but keeps the letter case, and " Pepe " is searched for as "Pepe".
QString DiscoverScreen::filterQuery() const { return m_search->text().trimmed().toLower(); }

QString DiscoverScreen::marketQuery() const { return m_search->text().trimmed(); }

// Takes a cheap fingerprint of the wallet state the screen depends on. Lists are represented by
// their data pointer and size, so equal snapshots mean the same buffers; the elements are not
// compared. The pointers serve for comparison alone. Favourite marks are not part of it, so
// toggleFavorite() has to call rebuild() itself.
DiscoverScreen::Watched DiscoverScreen::watched()
{
    Watched w;
    if (!m_wallet) return w;
    WalletProvider& wallet = *m_wallet;
    w.chainId = wallet.currentChain().chainId;
    w.nativeSymbol = wallet.currentChain().symbol;
    w.fiat = wallet.fiatCurrency();
    w.refreshing = wallet.isRefreshingData();
    w.lastPriceUpdate = wallet.lastPriceUpdate();
    w.nfts = wallet.nfts().constData();
    w.nftCount = wallet.nfts().size();
    w.popular = wallet.popularTokens().constData();
    w.popularCount = wallet.popularTokens().size();
    const QList<TokenModel>& visible = wallet.visibleTokenAssets();
    w.visible = visible.constData();
    w.visibleCount = visible.size();
    w.evmAddress = evmAddressText(wallet.currentEvmAddressAccessor()());
    return w;
}

// The provider's signal carries no detail, so the new snapshot is compared with the last one. A
// signal about something this screen doesn't use costs one comparison and leaves the rows alone.
void DiscoverScreen::onWalletChanged()
{
    const Watched now = watched();
    if (now == m_watched) return;
    m_watched = now;
    rebuild();
}

// Works by version alone: a configuration whose configVersion is unchanged is treated as the same
// and triggers no rebuild.
void DiscoverScreen::onAdminChanged()
{
    if (!m_admin) return;
    const qint64 version = m_admin->config().configVersion;
    if (version == m_configVersion) return;
    m_configVersion = version;
    rebuild();
}

// Ignores an index outside 0 to 3. m_tab has to be set before scheduleMarketSearch(), which tests
// it: leaving the token tab discards the market results, and returning to it with text in the
// field starts a new search after the debounce.
void DiscoverScreen::selectTab(int index)
{
    if (index < 0 || index > 3) return;
    m_tab = index;
    m_tabs->setSelectedIndex(index);
    scheduleMarketSearch();
    rebuild();
}

// Local lists are filtered straight away on each keystroke; only the request to the market source
// waits for the pause in typing.
void DiscoverScreen::onSearchChanged()
{
    rebuild();
    scheduleMarketSearch();
}

// Each call restarts the wait, so typing "p", "pe", "pep" quickly leads to one search, for "pep".
// A search is due only on the token tab with text that isn't blank. In all other cases the market
// state is dropped.
void DiscoverScreen::scheduleMarketSearch()
{
    m_debounce->stop();
    const QString query = marketQuery();
    if (!query.isEmpty() && m_tab == 0) {
        m_pendingQuery = query;
        m_debounce->start(searchDebounce);
        return;
    }
    // Makes a search still under way outdated: its number no longer matches, so its answer is
    // discarded when it arrives.
    ++m_generation;
    // Rebuilds only when there were results or a running search to take away, which spares a
    // second pass when the caller has just rebuilt or is about to.
    if (!m_marketResults.isEmpty() || m_searchBusy) {
        m_marketResults.clear();
        m_searchBusy = false;
        m_searchError.reset();
        rebuild();
    }
}

// Runs one market search and puts its outcome into the members that rebuildTokensTab() reads.
// `query` is taken by value, so it stays unchanged in the coroutine frame and can be compared with
// the field's text after the wait.
QCoro::Task<void> DiscoverScreen::runMarketSearch(QString query)
{
    // The screen may be closed while the search is suspended. After the await this pointer has to
    // be tested before any member is touched.
    QPointer<DiscoverScreen> self(this);
    // Numbers the searches so that only the latest may write. If "pe" runs as number 4 and "pepe"
    // as number 5, a late answer to "pe" finds 4 against 5 and is dropped, in whichever order the
    // two arrive.
    const quint64 generation = ++m_generation;
    m_searchBusy = true;
    m_searchError.reset();
    rebuild();
    auto search = m_sources.searchMarketTokens(query);
    QList<DiscoveredTokenModel> answer;
    bool failed = false;
    try {
        answer = co_await std::move(search);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    // The number rejects older searches; the text comparison rejects the latest one when the user
    // has typed on and the next search is still waiting for its debounce. In that second case
    // m_searchBusy stays set, and the skeleton stays visible until the next search or an emptied
    // field settles it.
    if (generation == m_generation && marketQuery() == query) {
        m_marketResults = failed ? QList<DiscoveredTokenModel>() : answer;
        m_searchBusy = false;
        m_searchError = failed ? std::optional<QString>(kSearchFailed) : std::nullopt;
        rebuild();
    }
    // Sent for discarded and failed searches too. It says that a search has ended, not that its
    // results are on display.
    Q_EMIT marketSearchSettled();
}

// Called by the constructor and by a tap on the error box, which is hidden while a load is
// running. It keeps no generation number, so whichever load ends last sets the state.
QCoro::Task<void> DiscoverScreen::loadTrendingMemeTokens()
{
    QPointer<DiscoverScreen> self(this);
    m_trendingBusy = true;
    m_trendingError.reset();
    rebuild();
    auto load = m_sources.trendingTokens();
    QList<DiscoveredTokenModel> answer;
    bool failed = false;
    try {
        answer = co_await std::move(load);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    m_trendingBusy = false;
    // A failure leaves m_trending untouched. Rows from an earlier load then stay in use, and
    // rebuildTokensTab() shows the message only when there are none.
    if (failed) {
        m_trendingError = kTrendingFailed;
    } else {
        m_trending = answer;
        m_trendingError.reset();
    }
    rebuild();
    Q_EMIT trendingSettled();
}

// ---- building -------------------------------------------------------------------------------

void DiscoverScreen::rebuild()
{
    // Both providers are guarded pointers and may be gone before the screen is. The four tab
    // builders dereference them without a test of their own and depend on this one.
    if (!m_wallet || !m_admin) return;
    ++m_rebuilds;
    const QString query = filterQuery();
    m_progress->setVisible(m_searchBusy && m_tab == 0);
    const QStringList& labels = discover_screen::quickSearchChips();
    // The chip lights up only when the whole text equals its label, regardless of case and outer
    // spaces: " btc " selects BTC, "bt" selects none.
    for (qsizetype i = 0; i < m_chips.size(); ++i) m_chips[i]->setSelected(query == labels[i].toLower());
    for (int i = 0; i < 4; ++i) m_pages[i]->setVisible(i == m_tab);
    // Only the current tab is brought up to date. The others keep their old contents while hidden,
    // so a tab switch must rebuild, as selectTab() does.
    switch (m_tab) {
    case 0: rebuildTokensTab(query); break;
    case 1: rebuildNftsTab(query); break;
    case 2: rebuildWatchlistTab(query); break;
    default: rebuildDappsTab(query); break;
    }
}

// Replaces the contents of one keyed list. The order matters: the keys are read from `rows` before
// it is moved away, and the store is filled before setKeys(), because the row updater reads the
// store by index. Every row but the last gets a divider, so three rows have true, true, false. The
// same tokenKey() that identifies owned tokens also identifies the rows.
void DiscoverScreen::fillTokenRows(KeyedWidgetList* list, QList<DiscoverTokenTileData>& store,
                                   QList<DiscoverTokenTileData> rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) rows[i].divider = i + 1 < rows.size();
    QStringList keys;
    keys.reserve(rows.size());
    for (const DiscoverTokenTileData& row : rows) keys.append(discover_rules::tokenKey(row.token));
    store = std::move(rows);
    list->setKeys(keys);
}

// Turns a discovered token into row data. All variants share the conversion to TokenModel and the
// wallet's chain and currency, then differ in their text and colours. No variant sets the
// watchlist fields, so these rows have no watchlist pill.
DiscoverTokenTileData DiscoverScreen::discoveredRow(const DiscoveredTokenModel& token, int variant)
{
    WalletProvider& wallet = *m_wallet;
    DiscoverTokenTileData data;
    data.token = TokenModel::fromDiscoveredToken(token);
    data.chainId = wallet.currentChain().chainId;
    data.chainLabel = wallet.currentChain().symbol;
    data.fiatCurrency = wallet.fiatCurrency();
    const std::optional<double>& change = token.priceChange24h;
    const QString usd = QStringLiteral("USD");
    if (variant == featuredRow) {
        data.changeColor = changeColour(change, muted());
        // The figure is in US dollars and is labelled so, without conversion to the user's
        // currency; market results below do convert. A curated token without a price shows
        // "Curated market" instead.
        data.valueLine = token.priceUsd ? formatFiat(usd, *token.priceUsd) : QStringLiteral("Curated market");
        QString detail = token.discoverySource.value_or(QString());
        // An absent source and an empty one are treated alike, so the detail line doesn't begin
        // with a bare separator when only the liquidity is known.
        if (detail.isEmpty()) detail = operatorCuratedSource;
        if (token.liquidityUsd) detail += QStringLiteral(" • Liquidity ") + formatFiat(usd, *token.liquidityUsd);
        data.detailLine = detail;
    } else if (variant == trendingRow) {
        const QString name = LaunchpadSettings::current().displayName;
        // Fixed for this section, whatever chain the wallet is on.
        data.chainLabel = QStringLiteral("SOL");
        data.changeColor = muted();
        data.changeText = token.liquidityUsd ? QStringLiteral("MCap ") + formatFiat(usd, *token.liquidityUsd) : name;
        data.valueLine = name;
    } else {
        data.changeColor = changeColour(change, muted());
        // Without a price there is no text at all, and the row says "Not in wallet". With a price
        // but no rate the amount is written in USD.
        const std::optional<QString> price =
            discover_rules::marketPriceText(token.priceUsd, wallet.fiatCurrency(), wallet.usdToFiatRate());
        data.valueLine = price.value_or(QStringLiteral("Not in wallet"));
        QString detail = discover_rules::marketDiscoveryTrailingText(token);
        // Appended only when a change is known: with neither source nor liquidity and a change of
        // 3.1, the line reads "Discovered market • +3.10%".
        if (change) detail += QStringLiteral(" • ") + discover_rules::percentText(*change);
        data.detailLine = detail;
    }
    return data;
}

void DiscoverScreen::rebuildTokensTab(const QString& query)
{
    WalletProvider& wallet = *m_wallet;
    const ChainModel& chain = wallet.currentChain();
    // Needs to be a named local: the inputs hold only its address, and it must live until
    // deriveTokensView() returns. The view made from it holds copies and doesn't depend on it
    // afterwards.
    const QList<DiscoveredTokenModel> merged = m_admin->mergedDiscoverTokensForChain(wallet.popularTokens(), chain.chainId);
    DiscoverTokensInputs inputs;
    inputs.refreshing = wallet.isRefreshingData();
    inputs.visible = &wallet.visibleTokenAssets();
    inputs.merged = &merged;
    const DiscoverTokensView view = discover_screen::deriveTokensView(inputs, query);

    m_tokensSkeleton->setVisible(view.skeleton);
    m_tokensEmpty->setVisible(!view.skeleton && view.empty);
    m_tokensBody->setVisible(!view.skeleton && !view.empty);
    // The body is hidden in both cases, so its blocks may keep their earlier contents; they are
    // refilled before it is shown again.
    if (view.skeleton || view.empty) return;

    const bool haveWallet = !view.wallet.isEmpty();
    m_noMatchNotice->setVisible(view.searching && !haveWallet);
    // `query` is the lower-cased filter text, so typing "PEPE" is quoted as "pepe" in this notice.
    if (view.searching && !haveWallet)
        m_noMatchText->setText(QStringLiteral("No owned tokens matched \"") + query +
                               QStringLiteral("\". Showing live market discovery results below."));
    m_walletNotice->setVisible(haveWallet);
    m_categories->setVisible(haveWallet);
    m_walletCard->setVisible(haveWallet);

    shell_tab::clearLayout(m_highlights);
    // Hides the container along with its contents; an empty but visible one would still add the
    // column's 12-point spacing.
    m_highlights->parentWidget()->setVisible(haveWallet);
    if (haveWallet) {
        auto section = [this](const QString& title, const QList<std::pair<QString, QColor>>& chips) {
            m_highlights->addWidget(heading(title));
            m_highlights->addWidget(chipRow(chips));
        };
        if (!view.trending.isEmpty()) {
            QList<std::pair<QString, QColor>> chips;
            for (const TokenModel& token : view.trending) {
                // Trending tokens are chosen by size of move, and in a short wallet some may have
                // no change at all. Those appear as "+0.00%" in green.
                const double c = token.priceChange24h.value_or(0.0);
                chips.append({token.symbol + u' ' + discover_rules::percentText(c), c >= 0 ? green() : red()});
            }
            section(QStringLiteral("Trending in your wallet"), chips);
        }
        if (!view.gainers.isEmpty()) {
            QList<std::pair<QString, QColor>> chips;
            // Gainers are above 0, so the change is set and the "+" can be written in front. The
            // losers' chips below add no sign, since the number brings its own minus: 4.2 here
            // gives "+4.20%", and -4.2 there gives "-4.20%".
            for (const TokenModel& token : view.gainers)
                chips.append({token.symbol + QStringLiteral(" +") + QString::number(*token.priceChange24h, 'f', 2) + u'%', green()});
            section(QStringLiteral("Top gainers"), chips);
        }
        if (!view.losers.isEmpty()) {
            QList<std::pair<QString, QColor>> chips;
            for (const TokenModel& token : view.losers)
                chips.append({token.symbol + u' ' + QString::number(*token.priceChange24h, 'f', 2) + u'%', red()});
            section(QStringLiteral("Top losers"), chips);
        }
        if (!view.newTokens.isEmpty()) {
            m_highlights->addWidget(heading(QStringLiteral("New tokens")));
            auto* chips = new QWidget;
            auto* flow = new FlowLayout(chips, 8);
            for (const TokenModel& token : view.newTokens) {
                ShellPill::Look look;
                look.fill = WalletUiColors::at(WalletUiColors::primary(), 0.14);
                look.border = WalletUiColors::at(WalletUiColors::primary(), 0.30);
                look.text = WalletUiColors::primary();
                auto* chip = new ShellPill(token.symbol, look, {}, chips);
                chip->setObjectName(QStringLiteral("discoverHighlightChip"));
                flow->addWidget(chip);
            }
            m_highlights->addWidget(chips);
        }
    }

    QList<DiscoverTokenTileData> walletRows;
    walletRows.reserve(view.wallet.size());
    for (const TokenModel& token : view.wallet) {
        DiscoverTokenTileData data;
        data.token = token;
        data.chainId = chain.chainId;
        data.chainLabel = chain.symbol;
        data.fiatCurrency = wallet.fiatCurrency();
        data.changeText = token.priceChange24h ? discover_rules::percentText(*token.priceChange24h) : QStringLiteral("--");
        data.changeColor = changeColour(token.priceChange24h, green());
        data.spam = wallet.isTokenSpam(token.address);
        data.watchlisted = wallet.isTokenFavorite(token.address);
        // The watchlist is toggled by address, and the native coin is not offered the action.
        data.hasWatchlistAction = !token.isNative;
        walletRows.append(std::move(data));
    }
    fillTokenRows(m_walletRows, m_walletData, std::move(walletRows));

    m_featuredSection->setVisible(!view.featured.isEmpty());
    QList<DiscoverTokenTileData> featuredRows;
    for (const DiscoveredTokenModel& token : view.featured) featuredRows.append(discoveredRow(token, featuredRow));
    fillTokenRows(m_featuredRows, m_featuredData, std::move(featuredRows));

    // Hidden during a search, where the results section takes its place. Otherwise the section
    // needs something to show: rows, a load in progress or an error.
    const bool trendingShown = !view.searching && (!m_trending.isEmpty() || m_trendingBusy || m_trendingError);
    m_trendingSection->setVisible(trendingShown);
    if (trendingShown) {
        // Decides between the skeleton, the rows and the error. While busy it is false and the
        // skeleton shows. After a failure it is true only if an earlier load left rows, so the
        // error box appears just when a failed load has nothing to fall back on.
        const bool rows = !m_trendingBusy && (!m_trendingError || !m_trending.isEmpty());
        m_trendingSkeleton->setVisible(m_trendingBusy);
        m_trendingCard->setVisible(rows && !m_trending.isEmpty());
        m_trendingErrorBox->setVisible(!m_trendingBusy && !rows);
        m_trendingErrorText->setText(m_trendingError.value_or(QString()));
        QList<DiscoverTokenTileData> trendingRows;
        if (rows)
            for (const DiscoveredTokenModel& token : m_trending) trendingRows.append(discoveredRow(token, trendingRow));
        fillTokenRows(m_trendingRows, m_trendingData, std::move(trendingRows));
    }

    m_resultsSection->setVisible(view.searching);
    if (view.searching) {
        // The four outcomes exclude each other and are tested in this order: busy, error, no
        // results, rows. So a running search hides the previous rows, and an error is never shown
        // together with "No market results".
        const bool busy = m_searchBusy;
        const bool error = !busy && m_searchError.has_value();
        const bool noResults = !busy && !error && m_marketResults.isEmpty();
        m_resultsSkeleton->setVisible(busy);
        m_noResults->setVisible(noResults);
        if (noResults) m_noResultsText->setText(QStringLiteral("No market results found for \"") + query + QStringLiteral("\"."));
        m_resultsError->setVisible(error);
        if (error) m_resultsErrorText->setText(*m_searchError);
        const bool rows = !busy && !error && !m_marketResults.isEmpty();
        m_resultsCard->setVisible(rows);
        QList<DiscoverTokenTileData> resultRows;
        if (rows)
            for (const DiscoveredTokenModel& token : m_marketResults) resultRows.append(discoveredRow(token, marketRow));
        // Called in every one of the four states; outside the last it passes an empty list, which
        // removes rows left from an earlier search.
        fillTokenRows(m_resultRows, m_resultData, std::move(resultRows));
    }
}

void DiscoverScreen::rebuildWatchlistTab(const QString& query)
{
    WalletProvider& wallet = *m_wallet;
    const ChainModel& chain = wallet.currentChain();
    const QList<TokenModel>& visible = wallet.visibleTokenAssets();
    // The same rule as in deriveTokensView(): a refresh replaces the list with a skeleton only
    // when there are no tokens yet.
    const bool skeleton = wallet.isRefreshingData() && visible.isEmpty();
    QList<DiscoverTokenTileData> rows;
    if (!skeleton) {
        for (const TokenModel& token : visible) {
            // Keeps favourites that also match the search. They stay in the wallet's own order
            // here, not sorted by value as on the token tab.
            if (!wallet.isTokenFavorite(token.address) || !matchesToken(token.symbol, token.name, query)) continue;
            DiscoverTokenTileData data;
            data.token = token;
            data.chainId = chain.chainId;
            data.chainLabel = chain.symbol;
            data.fiatCurrency = wallet.fiatCurrency();
            data.changeText = token.priceChange24h ? discover_rules::percentText(*token.priceChange24h) : QStringLiteral("--");
            data.changeColor = changeColour(token.priceChange24h, muted());
            data.spam = wallet.isTokenSpam(token.address);
            data.watchlisted = true;
            data.hasWatchlistAction = !token.isNative;
            rows.append(std::move(data));
        }
    }
    m_watchSkeleton->setVisible(skeleton);
    m_watchEmpty->setVisible(!skeleton && rows.isEmpty());
    m_watchCard->setVisible(!rows.isEmpty());
    fillTokenRows(m_watchRows, m_watchData, std::move(rows));
}

void DiscoverScreen::rebuildNftsTab(const QString& query)
{
    WalletProvider& wallet = *m_wallet;
    shell_tab::clearLayout(m_nftsColumn);
    // At most six collections for the current chain. They are worked out before the placeholder
    // branch but shown only in the two layouts further down.
    const QList<AdminNftCollectionConfig> curated =
        curatedNftCollectionsForChain(m_admin->config().adminNftCollections, wallet.currentChain().chainId).mid(0, 6);
    const QList<NftModel>& nfts = wallet.nfts();
    if (wallet.isRefreshingData() && nfts.isEmpty()) {
        for (int i = 0; i < 4; ++i) {
            auto* placeholder = new ShimmerSkeleton(160);
            placeholder->setObjectName(QStringLiteral("discoverNftPlaceholder"));
            m_nftsColumn->addWidget(placeholder);
        }
        return;
    }
    QList<NftModel> matching;
    for (const NftModel& nft : nfts) {
        if (query.isEmpty() || nft.name.toLower().contains(query) ||
            nft.collectionName.value_or(QString()).toLower().contains(query))
            matching.append(nft);
    }
    if (!matching.isEmpty()) {
        // Curated collections stand above the wallet's own NFTs, and only without a search, since
        // the filter applies to the wallet's items alone. With no NFTs at all they follow the
        // empty state instead.
        if (query.isEmpty() && !curated.isEmpty()) m_nftsColumn->addWidget(makeCuratedCollections(curated));
        auto* grid = new NftTileGrid([](int) { return 2; }, 0.78, 12);
        grid->setObjectName(QStringLiteral("discoverNftGrid"));
        for (const NftModel& nft : matching) {
            // The card's action keeps its own copy of the NFT, because the wallet may replace its
            // list while the card is still on screen.
            auto* card = new NftCard(nft, [this, nft] {
                openScreen(ScreenRegistry::instance().nftDetailScreen, QPointer<Navigator>(Navigator::of(this)),
                           QPointer<QWidget>(this), nft);
            });
            grid->addTile(card);
        }
        m_nftsColumn->addWidget(grid);
        return;
    }
    // Reached when nothing matched. With a query the wallet may still hold NFTs, so the message
    // speaks of the search and offers to clear it; without one, the wallet has none to show.
    if (!query.isEmpty()) {
        auto* empty = new EmptyState(nftIcon(NftGlyph::searchOff), QStringLiteral("No NFTs found"),
                                     QStringLiteral("No NFTs in your wallet match \"") + query + QStringLiteral("\"."),
                                     QStringLiteral("Clear search"), [this] { m_search->clear(); });
        empty->setObjectName(QStringLiteral("discoverNftsEmpty"));
        m_nftsColumn->addWidget(empty);
        return;
    }
    auto* empty = new EmptyState(nftIcon(NftGlyph::collections), QStringLiteral("No NFTs in this wallet"),
                                 QStringLiteral("NFTs held by this wallet address will appear here once detected."));
    empty->setObjectName(QStringLiteral("discoverNftsEmpty"));
    m_nftsColumn->addWidget(empty);
    if (!curated.isEmpty()) m_nftsColumn->addWidget(makeCuratedCollections(curated));
}

void DiscoverScreen::rebuildDappsTab(const QString& query)
{
    WalletProvider& wallet = *m_wallet;
    shell_tab::clearLayout(m_dappsColumn);
    const AdminConfigModel& config = m_admin->config();
    const QList<DappSessionModel> catalog =
        buildOperatorDappCatalog(config.adminDapps, wallet.currentChain().chainId, discover_rules::builtInDapps());

    // Added before the filter runs, so the two shortcuts remain on the page even when no dApp
    // matches the search.
    auto* quick = new QWidget;
    quick->setObjectName(QStringLiteral("discoverDappQuickCards"));
    auto* quickRow = new QHBoxLayout(quick);
    quickRow->setContentsMargins(0, 0, 0, 0);
    quickRow->setSpacing(10);
    // Takes a pointer to a registry member and returns the tap action for it. The registry is read
    // at the moment of the tap, so a screen entry set after this page was built is still found.
    auto open = [this](ScreenEntry<> ScreenRegistry::*member) {
        return [this, member] {
            openScreen(ScreenRegistry::instance().*member, QPointer<Navigator>(Navigator::of(this)), QPointer<QWidget>(this));
        };
    };
    auto* bridge = new DiscoverHeroCard(DiscoverHeroCard::Kind::quick, ShellGlyph::swapHorizontal, QStringLiteral("Bridge"),
                                        QStringLiteral("Move assets cross-chain"), WalletUiColors::primary(),
                                        open(&ScreenRegistry::bridgeScreen));
    bridge->setObjectName(QStringLiteral("discoverDappBridge"));
    auto* launchpad = new DiscoverHeroCard(DiscoverHeroCard::Kind::quick, ShellGlyph::rocket,
                                           LaunchpadSettings::current().displayName, QStringLiteral("Solana meme tokens"),
                                           orange(), open(&ScreenRegistry::pumpFunScreen));
    launchpad->setObjectName(QStringLiteral("discoverDappLaunchpad"));
    quickRow->addWidget(bridge, 1);
    quickRow->addWidget(launchpad, 1);
    m_dappsColumn->addWidget(quick);

    auto fallback = [](const DappSessionModel& dapp) { return discover_rules::dappCategory(dapp); };
    // Owns the records and their categories for the rest of the function. The sections below hold
    // pointers into it, so it must not change once they are being collected.
    QList<std::pair<DappSessionModel, QString>> kept;
    for (const DappSessionModel& dapp : catalog) {
        // The category is resolved before filtering because it is searched as well, next to title
        // and host. dappCategory() is handed over as the fallback rule.
        const QString category = resolveOperatorDappCategory(dapp, config.adminDapps, fallback);
        if (query.isEmpty() || dapp.title.toLower().contains(query) || dapp.host.toLower().contains(query) ||
            category.toLower().contains(query))
            kept.append({dapp, category});
    }
    if (kept.isEmpty()) {
        auto* empty = new EmptyState(UiIcon(Glyph::search), QStringLiteral("No dApps found"),
                                     QStringLiteral("Try searching for a different app."));
        empty->setObjectName(QStringLiteral("discoverDappsEmpty"));
        m_dappsColumn->addWidget(empty);
        return;
    }
    // The first section takes every kept dApp, and the categories follow in the order they first
    // occur. Three records of the categories DEX, Lending, DEX give "Featured dApps" with 3 rows,
    // DEX with 2 and Lending with 1, so a dApp is listed under Featured and again under its
    // category.
    QStringList sections{QStringLiteral("Featured dApps")};
    for (const auto& [dapp, category] : kept)
        if (!sections.contains(category)) sections.append(category);
    for (qsizetype s = 0; s < sections.size(); ++s) {
        QList<const std::pair<DappSessionModel, QString>*> records;
        for (const auto& entry : kept)
            if (s == 0 || entry.second == sections[s]) records.append(&entry);
        if (records.isEmpty()) continue;
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("discoverDappSection"));
        section->setAccessibleName(sections[s]);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(heading(sections[s]));
        auto* rows = new QWidget;
        auto* rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(0);
        for (qsizetype i = 0; i < records.size(); ++i) {
            const DappSessionModel& dapp = records[i]->first;
            // Copied for the tile's action: `dapp` refers into a list that ends with this
            // function, while the button can be pressed long after.
            const QString url = dapp.url;
            rowColumn->addWidget(new DappTile(dapp, records[i]->second, discover_rules::dappRating(dapp),
                                              discover_rules::dappNetworkLabel(dapp.chainId),
                                              [this, url] { openDapp(url); }, i + 1 < records.size()));
        }
        column->addWidget(cardAround(rows, QStringLiteral("discoverDappRows")));
        m_dappsColumn->addWidget(section);
    }
}

// ---- opening --------------------------------------------------------------------------------

void DiscoverScreen::openTokenDetail(const TokenModel& token)
{
    // Discovered rows arrive here too, already converted to TokenModel by discoveredRow(), so one
    // detail screen serves both kinds. The navigator is looked up at the time of the tap.
    openScreen(ScreenRegistry::instance().tokenDetailScreen, QPointer<Navigator>(Navigator::of(this)), QPointer<QWidget>(this),
               token);
}

void DiscoverScreen::openSwap(std::optional<TokenModel> token)
{
    // An absent token is passed on as such and means that the swap screen opens with nothing
    // chosen beforehand.
    openScreen(ScreenRegistry::instance().swapScreen, QPointer<Navigator>(Navigator::of(this)), QPointer<QWidget>(this),
               std::move(token));
}

// Takes the address by value, since the row that started it may be refilled or removed during the
// wait. The list is rebuilt after success and after a reported failure alike, so the pills show
// the state the wallet really has.
QCoro::Task<void> DiscoverScreen::toggleFavorite(QString address)
{
    QPointer<DiscoverScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) co_return;
    try {
        auto toggle = wallet->toggleTokenFavorite(address);
        co_await std::move(toggle);
    } catch (const std::exception& error) {
        // The message is shown only if the screen still exists; otherwise the failure passes
        // without a notice.
        if (self) WalletSnackBar::error(self, QString::fromUtf8(error.what()));
    }
    if (self) self->rebuild();
}

QCoro::Task<void> DiscoverScreen::openDapp(QString url)
{
    if (!m_wallet) co_return;
    // Checked before anything is opened: an address that doesn't pass gives a warning, and the
    // browser screen is not started.
    if (!discover_tab::isOpenableDappUrl(url)) {
        WalletSnackBar::warning(this, DiscoverTab::kUnableToOpenDapp);
        co_return;
    }
    const QString address = evmAddressText(m_wallet->currentEvmAddressAccessor()());
    // A blank address becomes "no account", so the browser is not given an empty string as if it
    // were an address.
    const std::optional<QString> account = address.isEmpty() ? std::nullopt : std::optional<QString>(address);
    // The wallet's current chain is handed over, not the chain id in the dApp's record.
    const qint64 chainId = m_wallet->currentChain().chainId;
    auto opening = openScreen(ScreenRegistry::instance().browserScreen, QPointer<Navigator>(Navigator::of(this)),
                              QPointer<QWidget>(this), url.trimmed(), account, chainId);
    // Nothing of this screen is used after the await, so no guarded pointer to it is needed,
    // unlike in the coroutines above.
    co_await std::move(opening);
}

} // namespace corvane
