/*
 * Shows a searchable market and dApp page whose lower part is discarded and rebuilt as a whole
 * when its inputs change. The constructor lays out the title and search field once; buildBody then
 * reads the query, the selected segment, the shell's assets and the admin settings and assembles a
 * fresh body beneath them. Typing, chip taps and provider signals go through scheduleBody, which
 * merges bursts and waits while the tab is hidden, whereas a segment switch rebuilds directly. The
 * free functions in discover_tab hold the widget-free rules for chips, dApp lists, matching, chain
 * ids and links. After a dApp's browser page completes, wallet data is reloaded.
 */
#include "features/redesign/discover_tab.h"

#include "features/discover/discover_blocks.h"

#include "features/redesign/corvane_redesign_shell.h"
#include "features/redesign/home_format.h"
#include "features/redesign/shell_tab_widgets.h"
#include "screens/screen_registry.h"
#include "services/launchpad_settings.h"
#include "state/provider_graph.h"
#include "state/admin_config_provider.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

// fromRgba keeps the alpha stored in the palette value; the plain QColor(QRgb) constructor would
// drop it and make the colour opaque.
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }
QColor red() { return QColor::fromRgba(WalletUiColors::error); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }

// Text that Qt cannot parse even in tolerant mode is returned unchanged, so a card still has
// something to show on its host line.
QString hostOf(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid()) return url;
    return parsed.host();
}

// The host is derived from the URL, so each entry states its address once and the two cannot drift
// apart. Name and network are read as UTF-8, URL and category as Latin-1, so keep the latter two
// plain ASCII.
FeaturedDappItem builtIn(const char* name, const char* url, const char* category, const char* network)
{
    const QString u = QString::fromLatin1(url);
    return {QString::fromUtf8(name), QUrl(u).host(), u, QString::fromLatin1(category), QString::fromUtf8(network)};
}

// Fill and border are both tints of the accent, at 0.14 and 0.30 opacity, so one colour defines
// the whole look. No tap handler is passed.
ShellPill* chip(const QString& text, QColor accent)
{
    ShellPill::Look look;
    look.fill = WalletUiColors::at(accent, 0.14);
    look.border = WalletUiColors::at(accent, 0.30);
    look.text = accent;
    look.height = 28;
    return new ShellPill(text, look);
}

QLabel* heading(const QString& text)
{
    return shell_tab::label(text, Theme::current().titleMedium.withWeight(700), QStringLiteral("discoverHeading"));
}

} // namespace

// ---- rules ----------------------------------------------------------------------------------

namespace discover_tab {

// Admin tokens come first, then the fixed labels, and a label already present is skipped, so the
// first occurrence sets the position. With featured tokens " eth " and "pepe" the result is ETH,
// PEPE, BTC, SOL, USDC, NFT, DeFi, AI.
QStringList quickSearchChips(const std::optional<QStringList>& featuredTokens)
{
    QStringList chips;
    auto add = [&chips](const QString& label) {
        if (!chips.contains(label)) chips.append(label);
    };
    // A missing list and an empty list end the same way: just the seven fixed labels.
    if (featuredTokens) {
        for (const QString& entry : *featuredTokens) {
            const QString label = entry.trimmed().toUpper();
            // The length is checked after trimming, so a blank entry is dropped, as is one of 13
            // or more characters. A rejected entry does not affect the others.
            if (label.size() >= 1 && label.size() <= 12) add(label);
        }
    }
    for (const char* fixed : {"BTC", "ETH", "SOL", "USDC", "NFT", "DeFi", "AI"}) add(QString::fromLatin1(fixed));
    return chips;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid for callers.
const QList<FeaturedDappItem>& builtInDapps()
{
    static const QList<FeaturedDappItem> items{
        builtIn("Uniswap", "https://app.uniswap.org", "Swap", "Ethereum"),
        builtIn("1inch", "https://app.1inch.io", "Swap", "Multi-chain"),
        builtIn("Across", "https://app.across.to", "Bridge", "Multi-chain"),
        builtIn("OpenSea", "https://opensea.io", "NFT", "Ethereum"),
        builtIn("Magic Eden", "https://magiceden.io", "NFT", "Solana"),
        builtIn("Aave", "https://app.aave.com", "DeFi", "Multi-chain"),
        builtIn("DefiLlama", "https://defillama.com", "Analytics", "Market"),
        builtIn("Transak", "https://global.transak.com", "Payments", "Fiat on-ramp"),
    };
    return items;
}

// A non-empty admin list replaces the built-in entries entirely; the two are never merged. The
// order is kept, which matters because the first entry is the one the "Open dApp Browser" button
// opens.
QList<FeaturedDappItem> featuredDapps(const std::optional<QList<AdminDAppConfig>>& adminDapps)
{
    if (!adminDapps || adminDapps->isEmpty()) return builtInDapps();
    QList<FeaturedDappItem> items;
    items.reserve(adminDapps->size());
    for (const AdminDAppConfig& entry : *adminDapps) {
        // Admin entries get an empty network, and chainIdForNetwork turns that into its default of
        // 1 when the dApp is opened.
        items.append({entry.name, hostOf(entry.url), entry.url, entry.category, QString()});
    }
    return items;
}

// The query must already be lower case, because just the fields are lowered here; buildBody trims
// and lowers it once for all filters. A hit in one field is enough: "sol" finds an entry through
// its network "Solana" even if the name does not contain it.
bool dappMatches(const FeaturedDappItem& item, const QString& query)
{
    if (query.isEmpty()) return true;
    for (const QString* field : {&item.name, &item.host, &item.category, &item.network}) {
        if (field->toLower().contains(query)) return true;
    }
    return false;
}

// Categories keep the order of first appearance and are compared exactly, so "NFT" and "Nft" would
// become two tags. The eight built-in entries give six: Swap, Bridge, NFT, DeFi, Analytics,
// Payments.
QStringList dappCategories(const QList<FeaturedDappItem>& items)
{
    QStringList categories;
    for (const FeaturedDappItem& item : items) {
        if (!categories.contains(item.category)) categories.append(item.category);
    }
    return categories;
}

// The whole name is compared, ignoring case. Names not listed here, including "Multi-chain", "Fiat
// on-ramp" and the empty network of admin entries, fall through to 1.
qint64 chainIdForNetwork(const QString& network)
{
    const QString key = network.toLower();
    if (key == QLatin1String("solana")) return 101;
    if (key == QLatin1String("bitcoin")) return 0;
    if (key == QLatin1String("tron")) return 728126428;
    return 1;
}

// Parsing is strict here, unlike in hostOf, so malformed text is refused instead of being repaired
// by Qt. A link also needs an http or https scheme and a host: "mailto:" links fail on the scheme.
// Spaces around the link are ignored just for this check, so the caller has to trim again before
// opening it.
bool isOpenableDappUrl(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !parsed.host().isEmpty();
}

// Only the first character changes, so "watchlist" becomes "Watchlist" and "nfts" becomes "Nfts".
QString title(const QString& text)
{
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

// These keys are the values setSegment accepts; they also form the selector's labels and object
// names, in this order. buildBody compares against the same literals, so a renamed key has to
// change there too, or it would land in the token branch.
const QStringList& segments()
{
    static const QStringList keys{QStringLiteral("tokens"), QStringLiteral("nfts"), QStringLiteral("dapps"),
                                  QStringLiteral("watchlist")};
    return keys;
}

} // namespace discover_tab

// ---- the tab --------------------------------------------------------------------------------

const QString DiscoverTab::kUnableToOpenDapp = QStringLiteral("Unable to open this dApp link");

// The search field and m_bodyHolder must exist before the buildBody call at the end, since that
// reads the query and inserts into the holder. The search row stays outside the rebuilt part, so
// typing does not destroy the field that has the focus.
DiscoverTab::DiscoverTab(CorvaneRedesignShell& shell, QWidget* parent) : QWidget(parent), m_shell(&shell)
{
    setObjectName(QStringLiteral("discoverTab"));
    const AppTheme& t = Theme::current();
    auto* page = shell_tab::scrollPage(this, QStringLiteral("discoverScroll"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 12, 20, 110);
    column->setSpacing(14);
    column->addWidget(shell_tab::label(QStringLiteral("Discover"), t.headlineMedium.withWeight(800),
                                       QStringLiteral("discoverTitle")));

    auto* searchRow = new QWidget(page);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    auto* field = new WalletTextField(QString(), QStringLiteral("Search tokens, NFTs, dApps..."), Glyph::search, searchRow);
    field->setMaxLength(200);
    m_search = field->edit();
    m_search->setObjectName(QStringLiteral("discoverSearch"));
    searchLayout->addWidget(field, 1);
    ShellPill::Look closeLook;
    closeLook.text = muted();
    closeLook.height = 28;
    closeLook.horizontalPadding = 8;
    // Clearing the field emits textChanged, and that handler hides this pill again and schedules
    // the unfiltered body.
    auto* close = new ShellPill(ShellGlyph::close, closeLook, [this] { m_search->clear(); }, searchRow);
    close->setObjectName(QStringLiteral("discoverSearchClear"));
    close->setAccessibleName(QStringLiteral("Clear search"));
    close->setVisible(false);
    m_closeIcon = close;
    searchLayout->addWidget(close);
    column->addWidget(searchRow);
    // textChanged also fires for changes made by code, unlike textEdited, so quick chips, the
    // clear pill and setSearchText all reach the same rebuild path as typing.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_closeIcon->setVisible(!text.isEmpty());
        scheduleBody();
    });
    // The filter already follows each text change, so Return has nothing to submit and just gives
    // up the focus.
    connect(m_search, &QLineEdit::returnPressed, m_search, [this] { m_search->clearFocus(); });

    auto* bodyHost = new QWidget(page);
    m_bodyHolder = new QVBoxLayout(bodyHost);
    m_bodyHolder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bodyHost);
    column->addStretch(1);

    // Several of these signals may arrive together; routing them through scheduleBody turns them
    // into one rebuild.
    connect(&shell, &CorvaneRedesignShell::rebuilt, this, &DiscoverTab::scheduleBody);
    connect(&shell.settings(), &SettingsProvider::changed, this, &DiscoverTab::scheduleBody);
    connect(&shell.adminConfig(), &AdminConfigProvider::changed, this, &DiscoverTab::scheduleBody);
    // The first build is called directly, because scheduleBody on a tab that is not yet visible
    // would just mark it stale and leave it empty.
    buildBody();
}

// Unknown keys and the current key are ignored, so m_segment cannot be set to an unsupported value
// here and tapping the selected pill costs nothing. The new body is in place when the call
// returns, without waiting for the event loop.
void DiscoverTab::setSegment(const QString& key)
{
    if (!discover_tab::segments().contains(key) || key == m_segment) return;
    m_segment = key;
    buildBody();
}

QString DiscoverTab::searchText() const { return m_search->text(); }

// The text changes at once, but the filtered body follows on a later event loop turn, or when the
// tab is next shown if it is hidden.
void DiscoverTab::setSearchText(const QString& text) { m_search->setText(text); }

// Qt already reports the widget as visible when the show event arrives, so scheduleBody queues the
// missed rebuild instead of marking the tab stale again.
void DiscoverTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_bodyStale) scheduleBody();
}

// Keeps two flags: m_bodyStale remembers a change missed while hidden, and m_bodyQueued marks a
// rebuild already waiting. Three changes within one event handler therefore cause one build, which
// reads the latest state when it runs.
void DiscoverTab::scheduleBody()
{
    // A hidden tab catches up when it is shown again.
    if (!isVisible()) {
        m_bodyStale = true;
        return;
    }
    m_bodyStale = false;
    if (m_bodyQueued) return;
    m_bodyQueued = true;
    // The zero delay lets the current handler finish before widgets are replaced. Passing the tab
    // as context cancels the callback if the tab is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before building, so a change raised during the build can queue
        // another one instead of being lost.
        m_bodyQueued = false;
        buildBody();
    });
}

// Filters the data first, then assembles a complete new body off screen and swaps it in at the
// end. If the shell is gone, the existing body stays as it is and the build counter does not move.
void DiscoverTab::buildBody()
{
    if (!m_shell) return;
    ++m_bodyBuilds;
    CorvaneRedesignShell& shell = *m_shell;
    const AdminConfigModel& config = shell.adminConfig().config();
    // Trimmed and lowered once here; the filter below and dappMatches both rely on that form.
    // Input of spaces alone becomes empty and so filters nothing.
    const QString query = m_search->text().trimmed().toLower();
    const QList<ShellAsset>& assets = shell.assets();

    auto matches = [&query](const QString& symbol, const QString& name) {
        return query.isEmpty() || symbol.toLower().contains(query) || name.toLower().contains(query);
    };
    QList<ShellAsset> matchingRows;
    for (const ShellAsset& row : assets) {
        if (matches(row.symbol, row.name)) matchingRows.append(row);
    }
    const TrackedAssetList tracked = TrackedAssetsMemo::of(shell).get(trackedInputsOf(shell, assets));
    QList<TrackedAssetData> matchingTracked;
    // Keyed by the exact symbol for the row lookup in buildTokensSegment. If two matching entries
    // share a symbol, the later one replaces the earlier in the hash, while matchingTracked keeps
    // both.
    QHash<QString, TrackedAssetData> trackedBySymbol;
    for (const TrackedAssetData& data : *tracked) {
        if (!matches(data.symbol, data.name)) continue;
        matchingTracked.append(data);
        trackedBySymbol.insert(data.symbol, data);
    }
    const bool watchlist = m_segment == QLatin1String("watchlist");
    QList<ShellAsset> listed;
    QList<ShellAsset> movers;
    // The watchlist shows each matching tracked asset, but its movers are the first four with a
    // live price, in list order. With six matches of which the second has no price, the movers are
    // numbers 1, 3, 4 and 5. The other segments take the first four matching shell rows, or fewer
    // if there are fewer.
    if (watchlist) {
        for (const TrackedAssetData& data : matchingTracked) {
            listed.append(data.toShellAsset());
            if (data.hasLivePrice() && movers.size() < 4) movers.append(data.toShellAsset());
        }
    } else {
        listed = matchingRows;
        movers = matchingRows.mid(0, 4);
    }

    // Created without a parent, so the half-built body stays out of the visible page; adding it to
    // the holder at the end gives it one.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("discoverBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Quick-search chips.
    auto* chipsScroll = new QScrollArea(body);
    chipsScroll->setObjectName(QStringLiteral("discoverChips"));
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setFixedHeight(32);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->viewport()->setAutoFillBackground(false);
    auto* chipsLine = new QWidget;
    chipsLine->setAutoFillBackground(false);
    auto* chipsLayout = new QHBoxLayout(chipsLine);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    chipsLayout->setSpacing(8);
    for (const QString& label : discover_tab::quickSearchChips(config.featuredTokens)) {
        ShellPill::Look look;
        look.fill = QColor::fromRgba(WalletUiColors::sheet);
        look.border = WalletUiColors::at(Qt::white, 0.10);
        look.height = 30;
        // The label is captured by value because the loop variable is gone when the tap comes.
        // Tapping "BTC" replaces the search text, which then filters as "btc".
        auto* pill = new ShellPill(label, look, [this, label] { m_search->setText(label); }, chipsLine);
        pill->setHaptic(HapticKind::selectionClick);
        pill->setObjectName(QStringLiteral("discoverQuickChip"));
        chipsLayout->addWidget(pill);
    }
    chipsLayout->addStretch(1);
    chipsScroll->setWidget(chipsLine);
    // With resizing on, the line fills the viewport but is not squeezed below its minimum width,
    // so a long row of chips can still scroll although both scroll bars are hidden.
    chipsScroll->setWidgetResizable(true);
    column->addWidget(chipsScroll);

    // Insights card.
    {
        const AppTheme& t = Theme::current();
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        ShellPill::Look iconLook;
        iconLook.fill = WalletUiColors::at(WalletUiColors::primary(), 0.14);
        iconLook.text = WalletUiColors::primary();
        iconLook.height = 40;
        iconLook.radius = 10;
        iconLook.textSize = 18;
        row->addWidget(new ShellPill(ShellGlyph::sparkle, iconLook));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(shell_tab::label(QStringLiteral("AI Portfolio Insights"), t.titleMedium.withWeight(700)));
        texts->addWidget(shell_tab::label(QStringLiteral("Whale alerts · AI signals · Tax reports"), t.bodySmall.withColor(muted())));
        row->addLayout(texts, 1);
        ShellPill::Look openLook;
        openLook.fill = WalletUiColors::primary();
        openLook.height = 26;
        // The pill has no handler of its own; the tap action belongs to the card around it.
        row->addWidget(new ShellPill(QStringLiteral("Open"), openLook));
        auto* card = shell_tab::card(content, [this] { openInsights(); });
        card->setObjectName(QStringLiteral("discoverInsightsCard"));
        column->addWidget(card);
    }

    column->addWidget(buildHeroRow());

    // Segment selector.
    {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("discoverSegments"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // The highlight is fixed when the pills are created, so a new selection shows up through a
        // rebuild and not by restyling the existing pills.
        for (const QString& key : discover_tab::segments()) {
            const bool selected = key == m_segment;
            ShellPill::Look look;
            look.fill = selected ? WalletUiColors::at(WalletUiColors::primary(), 0.14) : QColor(Qt::transparent);
            look.border = selected ? WalletUiColors::primary() : WalletUiColors::at(muted(), 0.5);
            look.text = selected ? WalletUiColors::primary() : muted();
            look.height = 34;
            look.radius = 10;
            look.horizontalPadding = 16;
            auto* box = new ShellPill(discover_tab::title(key), look, [this, key] { setSegment(key); }, line);
            box->setHaptic(HapticKind::selectionClick);
            box->setObjectName(QStringLiteral("discoverSegment_") + key);
            layout->addWidget(box);
        }
        layout->addStretch(1);
        column->addWidget(line);
    }

    // Both "tokens" and "watchlist" take the last branch, told apart by the flag. Their lists are
    // already filtered, the dApp builder filters for itself, and the NFT segment does not use the
    // query.
    if (m_segment == QLatin1String("dapps")) {
        column->addWidget(buildDappsSegment(discover_tab::featuredDapps(config.adminDapps), query));
    } else if (m_segment == QLatin1String("nfts")) {
        column->addWidget(buildNftsSegment());
    } else {
        column->addWidget(buildTokensSegment(listed, movers, trackedBySymbol, watchlist));
    }

    // Deletion is deferred because this may run inside a tap handler of the old body: a segment
    // pill calls setSegment, which builds at once, and deleting that pill here would destroy it in
    // the middle of its own call. Hiding it first keeps the two bodies from being laid out
    // together until the event loop removes the old one.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    m_bodyHolder->addWidget(body);
    body->show();
}

// Uses m_shell unchecked, so it must be called after buildBody's null check. The same holds for
// buildTokensSegment.
QWidget* DiscoverTab::buildHeroRow() { return new DiscoverHeroActions(m_shell->adminConfig(), 10); }

// Serves the token list and the watchlist with one layout: movers, category chips, then numbered
// rows. Both lists arrive filtered and are shown in the order given; nothing is sorted here.
QWidget* DiscoverTab::buildTokensSegment(const QList<ShellAsset>& listed, const QList<ShellAsset>& movers,
                                         const QHash<QString, TrackedAssetData>& trackedBySymbol, bool watchlist)
{
    const AppTheme& t = Theme::current();
    auto* segment = new QWidget;
    segment->setObjectName(watchlist ? QStringLiteral("discoverWatchlist") : QStringLiteral("discoverTokens"));
    auto* column = new QVBoxLayout(segment);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    {
        // The flame of the heading is the kit's drawn glyph: an emoji shows as a box where no
        // emoji font is installed.
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("discoverTrendingHeading"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(shell_tab::glyphLabel(ShellGlyph::flame, amber(), 20), 0, Qt::AlignVCenter);
        layout->addWidget(heading(QStringLiteral("Trending")), 1);
        column->addWidget(line);
    }
    if (movers.isEmpty()) {
        column->addWidget(shell_tab::noteBox(QStringLiteral("No live movers yet. Pull to refresh market data."),
                                             QStringLiteral("discoverNoMovers")));
    } else {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (const ShellAsset& mover : movers) {
            // Zero counts as a gain, so an unchanged price is shown in green.
            const QColor colour = mover.change24h >= 0 ? green() : red();
            auto* content = new QWidget;
            auto* texts = new QVBoxLayout(content);
            texts->setContentsMargins(0, 0, 0, 0);
            texts->setSpacing(4);
            texts->addWidget(shell_tab::label(mover.symbol, t.titleMedium.withWeight(700)));
            texts->addWidget(shell_tab::label(tracked_market_board::changeText(mover.change24h),
                                              t.bodySmall.withColor(colour).withWeight(600), QStringLiteral("moverChange")));
            // The handler holds a guarded shell pointer and its own copy of the asset, because the
            // lists passed in belong to buildBody and are gone long before a tap.
            QPointer<CorvaneRedesignShell> shell = m_shell;
            AppCardParams params;
            params.color = QColor::fromRgba(WalletUiColors::sheet);
            params.padding = QMargins(10, 10, 10, 10);
            params.onTap = [shell, mover] {
                if (shell) openTrackedTokenDetail(*shell, mover);
            };
            auto* tile = shell_tab::card(content, params.onTap, params.padding);
            tile->setObjectName(QStringLiteral("discoverMover"));
            tile->setAccessibleName(mover.symbol);
            layout->addWidget(tile, 1);
        }
        column->addWidget(line);
    }

    column->addWidget(heading(QStringLiteral("Categories")));
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 8);
    const QList<std::pair<QString, QColor>> categories{
        {QStringLiteral("Layer 1"), WalletUiColors::primary()}, {QStringLiteral("Stablecoins"), green()},
        {QStringLiteral("DeFi"), WalletUiColors::accentGlow()}, {QStringLiteral("AI"), amber()},
        {QStringLiteral("Gaming"), red()},                      {QStringLiteral("RWA"), WalletUiColors::accentGlow()},
    };
    for (const auto& [label, accent] : categories) {
        ShellPill* c = chip(label, accent);
        c->setObjectName(QStringLiteral("discoverCategoryChip"));
        flow->addWidget(c);
    }
    column->addWidget(chips);

    auto* headLine = new QHBoxLayout;
    headLine->addWidget(heading(watchlist ? QStringLiteral("Watchlist") : QStringLiteral("All Tokens")), 1);
    headLine->addWidget(shell_tab::label(QStringLiteral("by Market Cap"), t.bodySmall.withColor(muted())));
    column->addLayout(headLine);

    // The movers are a subset of these rows, so an empty list also means the note about missing
    // movers is already above. Returning here leaves out the empty card.
    if (listed.isEmpty()) {
        column->addWidget(shell_tab::noteBox(watchlist ? QStringLiteral("No tracked assets match your search.")
                                                       : QStringLiteral("No assets match your search yet."),
                                             QStringLiteral("discoverNoAssets")));
        return segment;
    }
    const bool showFiat = m_shell->settings().showFiat();
    const QString symbol = HomeFormat::fiatSymbol(m_shell->wallet().fiatCurrency());
    const auto seg = watchlist ? tracked_market_board::Segment::watchlist : tracked_market_board::Segment::tokens;
    auto* rows = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const ShellAsset& asset = listed[i];
        const auto trackedIt = trackedBySymbol.constFind(asset.symbol);
        // Points into the hash, which is constant for the whole call, so it stays valid through
        // this pass. It is null when no matching tracked entry has the symbol, and it must not be
        // kept in a handler.
        const TrackedAssetData* trackedData = trackedIt == trackedBySymbol.cend() ? nullptr : &*trackedIt;
        const tracked_market_board::ValueText value = tracked_market_board::valueText(showFiat, seg, asset, trackedData, symbol);

        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(10);
        // The number is the position in the filtered list, not a fixed rank: an asset that is
        // third without a search shows 1 when it is the sole match.
        auto* index = shell_tab::label(QString::number(i + 1), t.bodySmall.withColor(WalletUiColors::at(muted(), 0.7)));
        index->setFixedWidth(20);
        index->setAlignment(Qt::AlignCenter);
        line->addWidget(index);
        ShellPill::Look iconLook;
        // An asset without a valid colour falls back to the primary colour, for both the tint and
        // the glyph.
        iconLook.fill = WalletUiColors::at(asset.color.isValid() ? asset.color : WalletUiColors::primary(), 0.18);
        iconLook.text = asset.color.isValid() ? asset.color : WalletUiColors::primary();
        iconLook.height = 40;
        iconLook.horizontalPadding = 0;
        iconLook.textSize = 16;
        auto* icon = new ShellPill(asset.glyph, iconLook);
        icon->setFixedSize(40, 40);
        line->addWidget(icon);
        auto* texts = new QGridLayout;
        texts->setHorizontalSpacing(8);
        texts->setVerticalSpacing(2);
        texts->addWidget(shell_tab::label(asset.symbol, t.titleMedium.withWeight(700), QStringLiteral("rowSymbol")), 0, 0);
        auto* valueLabel = shell_tab::label(value.text, t.titleMedium.withWeight(700).withColor(value.muted ? muted() : QColor(Qt::white)),
                                            QStringLiteral("rowValue"));
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        texts->addWidget(valueLabel, 0, 1);
        texts->addWidget(shell_tab::label(watchlist ? asset.name + QStringLiteral(" · Tracked") : asset.name,
                                          t.bodySmall.withColor(muted()), QStringLiteral("rowName")),
                         1, 0);
        QLabel* change = nullptr;
        // A watchlist row needs a tracked entry that has a change value; otherwise it says so
        // instead of showing a misleading zero. The test also protects the other branch, which
        // dereferences both the pointer and the optional for watchlist rows. Token rows use the
        // change stored in the asset itself.
        if (watchlist && !(trackedData && trackedData->change24h)) {
            change = shell_tab::label(QStringLiteral("Data unavailable"), t.labelSmall.withColor(muted()), QStringLiteral("rowChange"));
        } else {
            const double c = watchlist ? *trackedData->change24h : asset.change24h;
            change = shell_tab::label(tracked_market_board::changeText(c), t.bodySmall.withColor(c >= 0 ? green() : red()),
                                      QStringLiteral("rowChange"));
        }
        change->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        texts->addWidget(change, 1, 1);
        texts->setColumnStretch(0, 1);
        line->addLayout(texts, 1);

        QPointer<CorvaneRedesignShell> shell = m_shell;
        AppCardParams params;
        params.color = QColor(Qt::transparent);
        params.outlined = false;
        params.padding = QMargins(0, 0, 0, 0);
        params.onTap = [shell, asset] {
            if (shell) openTrackedTokenDetail(*shell, asset);
        };
        auto* row = new AppCard(content, params);
        row->setObjectName(QStringLiteral("discoverAssetRow"));
        row->setAccessibleName(asset.symbol);
        rowsColumn->addWidget(row);
        // Dividers go between rows and not after the last one: three rows get two.
        if (i + 1 < listed.size()) rowsColumn->addWidget(shell_tab::divider());
    }
    // The outer card has no tap handler; the cards of the single rows carry the taps.
    column->addWidget(shell_tab::card(rows, {}, QMargins(12, 4, 12, 4)));
    return segment;
}

// The query narrows the cards alone. Category tags and the browser button work from the full list,
// so they stay the same while the user types.
QWidget* DiscoverTab::buildDappsSegment(const QList<FeaturedDappItem>& all, const QString& query)
{
    const AppTheme& t = Theme::current();
    auto* segment = new QWidget;
    segment->setObjectName(QStringLiteral("discoverDapps"));
    auto* column = new QVBoxLayout(segment);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading(QStringLiteral("Featured dApps")));

    auto* tags = new QWidget;
    auto* flow = new FlowLayout(tags, 6);
    for (const QString& category : discover_tab::dappCategories(all)) {
        ShellPill::Look look;
        look.fill = WalletUiColors::at(muted(), 0.14);
        look.text = muted();
        look.height = 24;
        look.textSize = 11;
        auto* tag = new ShellPill(category, look);
        tag->setObjectName(QStringLiteral("dappCategoryTag"));
        flow->addWidget(tag);
    }
    column->addWidget(tags);

    bool any = false;
    for (const FeaturedDappItem& item : all) {
        if (!discover_tab::dappMatches(item, query)) continue;
        any = true;
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        ShellPill::Look squareLook;
        squareLook.fill = WalletUiColors::at(WalletUiColors::primary(), 0.18);
        squareLook.text = WalletUiColors::primary();
        squareLook.height = 42;
        squareLook.radius = 12;
        squareLook.horizontalPadding = 0;
        squareLook.textSize = 18;
        // left(1) of an empty name would leave the square blank, so a bullet stands in for the
        // initial.
        auto* square = new ShellPill(item.name.isEmpty() ? QStringLiteral("•") : item.name.left(1).toUpper(), squareLook);
        square->setFixedSize(42, 42);
        line->addWidget(square);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(shell_tab::label(item.name, t.titleMedium.withWeight(700), QStringLiteral("dappName")));
        texts->addWidget(shell_tab::label(item.host, t.bodySmall.withColor(muted()), QStringLiteral("dappHost")));
        auto* tagLine = new QHBoxLayout;
        tagLine->setSpacing(6);
        ShellPill::Look categoryLook;
        categoryLook.fill = WalletUiColors::at(WalletUiColors::primary(), 0.14);
        categoryLook.text = WalletUiColors::primary();
        categoryLook.height = 20;
        categoryLook.textSize = 10;
        categoryLook.horizontalPadding = 8;
        auto* categoryTag = new ShellPill(item.category, categoryLook);
        categoryTag->setObjectName(QStringLiteral("dappCategory"));
        tagLine->addWidget(categoryTag);
        ShellPill::Look networkLook = categoryLook;
        networkLook.fill = Qt::transparent;
        networkLook.border = WalletUiColors::at(muted(), 0.6);
        networkLook.text = muted();
        auto* networkTag = new ShellPill(item.network, networkLook);
        networkTag->setObjectName(QStringLiteral("dappNetwork"));
        tagLine->addWidget(networkTag);
        tagLine->addStretch(1);
        texts->addLayout(tagLine);
        line->addLayout(texts, 1);
        line->addWidget(shell_tab::label(QStringLiteral("›"), t.titleLarge.withColor(muted())));
        // The guard covers a tab destroyed before the tap, and the item is copied because the list
        // it comes from does not outlive the build. The returned task is dropped on purpose of a
        // fire-and-forget call: a QCoro task starts at once and runs on without its handle.
        QPointer<DiscoverTab> self(this);
        auto* card = shell_tab::card(content, [self, item] {
            if (self) self->openFeaturedDapp(item);
        });
        card->setObjectName(QStringLiteral("discoverDappCard"));
        card->setAccessibleName(item.name);
        column->addWidget(card);
    }
    if (!any) column->addWidget(shell_tab::noteBox(QStringLiteral("No dApps match your search query."), QStringLiteral("discoverNoDapps")));
    column->addWidget(shell_tab::noteBox(QStringLiteral("All links are opened inside the built-in browser with phishing checks enabled."),
                                         QStringLiteral("discoverDappNote")));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    ShellPill::Look openLook;
    openLook.fill = WalletUiColors::primary();
    openLook.height = 42;
    openLook.radius = 12;
    QPointer<DiscoverTab> self(this);
    // Taken from the unfiltered list, so the target does not depend on the search. featuredDapps
    // falls back to the built-in entries and thus never returns an empty list; for an empty
    // argument from elsewhere the button would do nothing.
    const std::optional<FeaturedDappItem> first = all.isEmpty() ? std::nullopt : std::optional(all.first());
    auto* openBrowser = new ShellPill(QStringLiteral("Open dApp Browser"), openLook, [self, first] {
        if (self && first) self->openFeaturedDapp(*first);
    });
    openBrowser->setObjectName(QStringLiteral("discoverOpenBrowser"));
    openBrowser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(openBrowser, 1);
    ShellPill::Look fullLook = openLook;
    fullLook.fill = QColor::fromRgba(WalletUiColors::statTile);
    fullLook.text = muted();
    auto* full = new ShellPill(QStringLiteral("Open Full Discover"), fullLook, [self] {
        if (self) self->openFullDiscover();
    });
    full->setObjectName(QStringLiteral("discoverOpenFull"));
    full->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(full, 1);
    column->addLayout(buttons);
    return segment;
}

// Shows no NFT data, just a note and a button that leads to openFullDiscover, so it needs neither
// the query nor the assets.
QWidget* DiscoverTab::buildNftsSegment()
{
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("discoverNfts"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("NFT discovery is available in the full Discover module."),
                                       t.bodyMedium.withColor(muted()), QStringLiteral("discoverNftsNote"), true));
    ShellPill::Look look;
    look.fill = WalletUiColors::primary();
    look.height = 42;
    look.radius = 12;
    QPointer<DiscoverTab> self(this);
    auto* button = new ShellPill(QStringLiteral("Open Full Discover"), look, [self] {
        if (self) self->openFullDiscover();
    });
    button->setObjectName(QStringLiteral("discoverOpenFull"));
    column->addWidget(button);
    return shell_tab::card(content);
}

// The haptic plays before the navigator lookup, so it is felt even when no navigator is found and
// nothing opens. The result of openScreen is not awaited, so nothing is reloaded when the page
// closes.
void DiscoverTab::openInsights()
{
    playHaptic(HapticKind::mediumImpact);
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    openScreen(ScreenRegistry::instance().insightsScreen, QPointer<Navigator>(navigator), QPointer<QWidget>(m_shell.data()));
}

// Pushes the registered page as a route directly instead of going through openScreen. Without an
// enclosing navigator it does nothing, and it does not wait for the page to close.
void DiscoverTab::openFullDiscover()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    const auto& entry = ScreenRegistry::instance().discoverScreen;
    navigator->push(new WalletPageRoute(entry.pageBuilder(), entry.name()));
}

// Checks the link, opens the browser page, waits until that route completes and then reloads the
// wallet data. The item is taken by value so that the coroutine owns it across its suspensions,
// when the card that started it may already have been rebuilt away.
QCoro::Task<void> DiscoverTab::openFeaturedDapp(FeaturedDappItem item)
{
    // Taken before the first suspension: after a co_await the tab may be gone, and touching a
    // member through this would then be invalid.
    QPointer<DiscoverTab> self(this);
    if (!discover_tab::isOpenableDappUrl(item.url)) {
        WalletSnackBar::warning(this, kUnableToOpenDapp);
        co_return;
    }
    const qint64 chainId = discover_tab::chainIdForNetwork(item.network);
    const auto& entry = ScreenRegistry::instance().browserScreen;
    QPointer<Navigator> navigator(Navigator::of(this));
    // A local copy is needed because m_shell is a member and cannot be read once the tab has been
    // destroyed.
    QPointer<CorvaneRedesignShell> shell = m_shell;
    // The link is trimmed as in isOpenableDappUrl, so the text that passed the check is the text
    // that is opened.
    auto routeTask = openScreen(entry, navigator, QPointer<QWidget>(shell.data()), item.url.trimmed(),
                                       std::optional<QString>(), chainId);
    Route* route = co_await std::move(routeTask);
    // A null route means there is no page to wait for, so the wallet reload is skipped as well.
    if (!route) co_return;
    QPointer<Route> routeRef(route);
    // The awaiter is set up without a suspension after the route arrives, so the event loop gets
    // no turn in between. The coroutine then rests until the route's completed signal.
    detail::CompletionAwaiter completion(routeRef.data(), &Route::completed);
    co_await completion;
    // The page may stay open for long, so both guards are tested again; if either the tab or the
    // shell has gone, the reload is skipped.
    if (!self || !shell) co_return;
    co_await shell->loadLiveWalletData(false);
}

} // namespace corvane
