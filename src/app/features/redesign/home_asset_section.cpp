/*
 * Draws the asset part of the home screen: a heading with its buttons, chain chips, the list area
 * and a scan notice, plus two bottom sheets. Taps change the shell or its settings; refresh, run
 * once at construction and then on each rebuilt signal, reads the shell again and derives one
 * ListState. rebuildList turns that state into cards, placeholders or tiles, updating or reusing
 * tiles where it can. The sheets are coroutines that wait until their overlay completes, and they
 * hold the shell by QPointer because it may go away in the meantime.
 */
#include "features/redesign/home_asset_section.h"

#include "features/redesign/corvane_redesign_shell.h"
#include "features/redesign/home_format.h"
#include "features/redesign/home_tiles.h"
#include "platform/haptics.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace corvane {

namespace {

constexpr QRgb kDivider = 0xFF2E4268;
constexpr QRgb kCardDark = 0xFF111B2E;

QFont fontOf(qreal size, int weight)
{
    TextStyle style;
    style.size = size;
    style.weight = weight;
    return style.font();
}

// t runs from 0 (all a) to 1 (all b), alpha included: from alpha 0.35 to 1, t 0.5 gives 0.675.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Empties the layout together with its widgets, nested layouts included. A layout is its own
// QLayoutItem, so inner has to be cleared before delete item destroys it. Widgets that should
// survive, such as tiles, must be taken out beforehand.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, as the call may come from a tap on one of these
            // very widgets. Until then a widget out of its layout would still be painted at its
            // old place, hence the hide.
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

/// A card of the list states: dark fill with a divider outline.
class StateCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(kDivider), 1));
        p.setBrush(Theme::current().cardColor);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

/// The 42-point tinted square of a state card, holding a spinner or the wallet icon.
class IconSquare : public QWidget {
public:
    IconSquare(bool spinner, QWidget* parent) : QWidget(parent), m_spinner(spinner)
    {
        setFixedSize(42, 42);
        if (spinner) {
            auto* ring = new ProgressRing(18, 2.0, this);
            ring->setObjectName(QStringLiteral("scanSpinner"));
            ring->setGeometry(12, 12, 18, 18);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(WalletUiColors::primary(), 0.14));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        if (!m_spinner) UiIcon(Glyph::wallet).paint(p, QRectF(rect()).adjusted(10, 10, -10, -10), WalletUiColors::primary());
    }

private:
    bool m_spinner;
};

QList<ShellAsset> holding(const QList<ShellAsset>& rows)
{
    QList<ShellAsset> held;
    for (const ShellAsset& row : rows)
        if (home_asset_list::isHolding(row)) held.append(row);
    return held;
}

QWidget* sheetHandleAndTitle(const QString& title, QVBoxLayout* column, QWidget* parent)
{
    auto* handle = new QWidget(parent);
    handle->setFixedSize(40, 4);
    handle->setAutoFillBackground(true);
    QPalette palette = handle->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(WalletUiColors::muted));
    handle->setPalette(palette);
    handle->setObjectName(QStringLiteral("sheetHandle"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* label = new StyledLabel(title, Theme::current().titleMedium.withWeight(700), parent);
    label->setObjectName(QStringLiteral("sheetTitle"));
    column->addWidget(label);
    column->addSpacing(8);
    return label;
}

Overlay::Options sheetOptions()
{
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    return options;
}

// Ends with the overlay's result, or with an invalid QVariant if no overlay was shown.
QCoro::Task<QVariant> presentSheet(OverlayHost* host, QWidget* content)
{
    QPointer<Overlay> overlay = host->showSheet(content, sheetOptions());
    if (!overlay) co_return QVariant();
    // The completed signal of a finished overlay has already gone out, so awaiting it here could
    // wait without end.
    if (overlay->isCompleted()) co_return overlay->result();
    const QVariant result = co_await qCoro(overlay.data(), &Overlay::completed);
    co_return result;
}

void closeSheetOf(QWidget* inside, const QVariant& result = {})
{
    if (Overlay* overlay = Overlay::of(inside)) overlay->close(result);
}

} // namespace

// ---- chain chips ----------------------------------------------------------------------------

ChainFilterChip::ChainFilterChip(ChainFilterItem item, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setAccessibleName(m_item.label);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(kChangeMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    // m_progress drives the chip's colours: 0 is unselected, 1 is selected. paintEvent reads it,
    // so each step needs a repaint.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
}

void ChainFilterChip::setSelected(bool selected)
{
    // refresh calls this each time it runs; without the early return the animation would start
    // over each time.
    if (selected == m_selected) return;
    m_selected = selected;
    m_anim->stop();
    // Starts from where the colours stand: a chip deselected at 0.4 fades from 0.4 to 0 instead of
    // jumping to 1 first.
    m_anim->setStartValue(m_progress);
    m_anim->setEndValue(selected ? 1.0 : 0.0);
    m_anim->start();
}

// Measures with the font paintEvent uses and adds 16 points on either side: a label 27.4 wide
// gives 27 + 32 = 59.
QSize ChainFilterChip::sizeHint() const
{
    const qreal text = QFontMetricsF(fontOf(13, 700)).horizontalAdvance(m_item.label);
    return {qRound(text) + 32, kHeight};
}

void ChainFilterChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey = QColor::fromRgba(WalletUiColors::muted);
    const QColor fill = mix(QColor::fromRgba(kCardDark), WalletUiColors::at(m_item.color, 0.14), m_progress);
    const QColor border = mix(WalletUiColors::at(grey, 0.35), m_item.color, m_progress);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(fontOf(13, 700));
    p.setPen(mix(grey, m_item.color, m_progress));
    p.drawText(rect(), Qt::AlignCenter, m_item.label);
}

void ChainFilterChip::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ChainFilterChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap counts only if the left button is released inside the chip, so dragging off it
    // cancels.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    Haptics::instance().selectionClick();
    if (m_onTap) m_onTap();
}

// ---- section --------------------------------------------------------------------------------

HomeAssetSection::HomeAssetSection(CorvaneRedesignShell& shell, QWidget* parent) : QWidget(parent), m_shell(&shell)
{
    setObjectName(QStringLiteral("homeAssetSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    m_title = new StyledLabel(QStringLiteral("Popular Assets"), Theme::current().titleMedium.withWeight(700), this);
    m_title->setObjectName(QStringLiteral("assetSectionTitle"));
    heading->addWidget(m_title, 1);
    // The tap changes only the setting. The icon and label follow in refresh, once the shell
    // signals that it was rebuilt.
    m_hideZero = new PressableIconButton(shellIcon(ShellGlyph::eyeOff), QStringLiteral("Showing non-zero tokens"), [this] {
        if (!m_shell) return;
        SettingsProvider& settings = m_shell->settings();
        settings.setHideZeroBalance(!settings.hideZeroBalance());
    }, this);
    m_hideZero->setObjectName(QStringLiteral("hideZeroToggle"));
    heading->addWidget(m_hideZero);
    // The returned task is dropped: a QCoro task runs on by itself, and the sheet applies the
    // chosen order without this caller.
    m_sort = new PressableIconButton(shellIcon(ShellGlyph::sort), QStringLiteral("Sort assets"),
                                     [this] { showAssetSortSheet(m_shell); }, this);
    m_sort->setObjectName(QStringLiteral("sortAssetsButton"));
    heading->addWidget(m_sort);
    // The painter reads m_viewAllExplore each time it paints, so refresh can switch the caption by
    // changing the flag.
    m_viewAll = new WebPressable(
        [this](QPainter& p, const QRectF& box) {
            p.setFont(fontOf(13, 700));
            p.setPen(WalletUiColors::primary());
            p.drawText(box, Qt::AlignCenter, m_viewAllExplore ? QStringLiteral("Explore") : QStringLiteral("View All"));
        },
        QSize(72, 36), [this] {
            if (m_shell) m_shell->changeTab(QStringLiteral("discover"));
        },
        this);
    m_viewAll->setObjectName(QStringLiteral("viewAllButton"));
    m_viewAll->setAccessibleName(QStringLiteral("View All"));
    heading->addWidget(m_viewAll);
    column->addLayout(heading);
    column->addSpacing(8);

    auto* chipsScroll = new QScrollArea(this);
    chipsScroll->setObjectName(QStringLiteral("chainChips"));
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setFixedHeight(ChainFilterChip::kHeight);
    // The row grows to the viewport's width, and the stretch added after the chips takes up the
    // spare room, keeping them to the left.
    chipsScroll->setWidgetResizable(true);
    chipsScroll->viewport()->setAutoFillBackground(false);
    auto* chipRow = new QWidget;
    chipRow->setAutoFillBackground(false);
    auto* chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(8);
    for (const ChainFilterItem& item : home_asset_list::chainFilters()) {
        const QString key = item.key;
        auto* chip = new ChainFilterChip(item, [this, key] {
            if (m_shell) m_shell->setSelectedChainFilter(key);
        }, chipRow);
        chip->setObjectName(QStringLiteral("chip_") + key);
        chipLayout->addWidget(chip);
        m_chips.append(chip);
    }
    chipLayout->addStretch(1);
    chipsScroll->setWidget(chipRow);
    column->addWidget(chipsScroll);
    column->addSpacing(12);

    // A widget of its own, so rebuildList can empty its layout without touching the heading, the
    // chips or the notice.
    m_listArea = new QWidget(this);
    m_listArea->setObjectName(QStringLiteral("assetListArea"));
    m_listLayout = new QVBoxLayout(m_listArea);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    column->addWidget(m_listArea);

    m_scanNotice = new QWidget(this);
    m_scanNotice->setObjectName(QStringLiteral("scanNotice"));
    auto* noticeLayout = new QHBoxLayout(m_scanNotice);
    noticeLayout->setContentsMargins(12, 10, 12, 10);
    noticeLayout->setSpacing(10);
    noticeLayout->addWidget(new ProgressRing(14, 2.0, m_scanNotice));
    noticeLayout->addWidget(new StyledLabel(QStringLiteral("Scanning for additional tokens on this chain…"),
                                            Theme::current().bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)),
                                            m_scanNotice),
                            1);
    m_scanNotice->setAutoFillBackground(true);
    QPalette palette = m_scanNotice->palette();
    palette.setColor(QPalette::Window, WalletUiColors::at(WalletUiColors::primary(), 0.10));
    m_scanNotice->setPalette(palette);
    column->addSpacing(14);
    column->addWidget(m_scanNotice);
    column->addStretch(1);

    // Naming this as the receiver ends the connection when the section is destroyed. The direct
    // call below fills the section at once, as the signal tells only of later rebuilds.
    connect(&shell, &CorvaneRedesignShell::rebuilt, this, &HomeAssetSection::refresh);
    refresh();
}

QString HomeAssetSection::title() const { return m_title->text(); }

QList<SmallActionButton*> HomeAssetSection::cardButtons() const
{
    return m_listArea->findChildren<SmallActionButton*>();
}

void HomeAssetSection::refresh()
{
    if (!m_shell) return;
    CorvaneRedesignShell& shell = *m_shell;
    WalletProvider& wallet = shell.wallet();
    // held ignores the filters and visibleHeld obeys them. Comparing the two tells a wallet with
    // nothing in it from one whose holdings are merely filtered out.
    const QList<ShellAsset> held = holding(shell.assets());
    const QList<ShellAsset> visibleHeld = holding(shell.visibleAssets());
    const bool discovering = wallet.isDiscoveringTokens();

    m_title->setText(visibleHeld.isEmpty() ? QStringLiteral("Popular Assets") : QStringLiteral("Assets"));
    const bool explore = visibleHeld.isEmpty();
    if (explore != m_viewAllExplore) {
        m_viewAllExplore = explore;
        m_viewAll->setAccessibleName(explore ? QStringLiteral("Explore") : QStringLiteral("View All"));
        m_viewAll->setAction([this] {
            if (m_shell) m_shell->changeTab(QStringLiteral("discover"));
        });
    }
    const bool hideZero = shell.settings().hideZeroBalance();
    if (m_hideZeroShown != hideZero) {
        m_hideZeroShown = hideZero;
        m_hideZero->setIcon(shellIcon(hideZero ? ShellGlyph::eyeOff : ShellGlyph::eye));
    }
    m_hideZero->setLabel(hideZero ? QStringLiteral("Showing non-zero tokens") : QStringLiteral("Showing all tokens"));
    for (ChainFilterChip* chip : m_chips) chip->setSelected(chip->item().key == shell.selectedChainFilter());

    ListState state;
    // The order of the tests matters. Placeholders appear only while nothing is held, so a reload
    // does not wipe rows already there. Two ETH rows under the btc filter give emptyOnNetwork; the
    // same rows hidden by a search under "all" give the rows state with an empty list.
    if (shell.isLoading() && held.isEmpty()) state = ListState::loading;
    else if (held.isEmpty()) state = discovering ? ListState::scanning : ListState::empty;
    else if (shell.selectedChainFilter() != QLatin1String("all") && visibleHeld.isEmpty()) state = ListState::emptyOnNetwork;
    else state = ListState::rows;
    rebuildList(state, state == ListState::rows ? visibleHeld : QList<ShellAsset>());
    // With nothing held the list area shows its own waiting state, so the notice is for scans that
    // run beside existing rows.
    m_scanNotice->setVisible(discovering && !held.isEmpty());
}

// Takes the cheapest of three ways: nothing when state and rows are unchanged, new values in the
// existing tiles when the symbols and their order are the same, or a new layout fed from spare
// tiles. On return m_tiles[i] shows rows[i] in the rows state, and m_tiles is empty in the others.
void HomeAssetSection::rebuildList(ListState state, const QList<ShellAsset>& rows)
{
    m_state = state;
    if (m_shownState == state && m_shownRows == rows) return;
    if (state == ListState::rows && m_shownState == state && m_shownRows && m_shownRows->size() == rows.size()) {
        bool sameOrder = true;
        // One differing symbol ends the loop: ETH, BTC turning into BTC, ETH after a price move
        // needs the layout rebuilt, while a new value in the same order does not.
        for (qsizetype i = 0; i < rows.size() && sameOrder; ++i) sameOrder = (*m_shownRows)[i].symbol == rows[i].symbol;
        if (sameOrder) {
            for (qsizetype i = 0; i < rows.size(); ++i) m_tiles[i]->setAsset(rows[i]);
            m_shownRows = rows;
            return;
        }
    }
    m_shownState = state;
    m_shownRows = rows;
    // The tiles leave the layout whole; the rows below take back the ones they need.
    for (AssetListTile* tile : std::as_const(m_tiles)) {
        m_listLayout->removeWidget(tile);
        // Filed under the key that tileFor computes from a row, which is how a row finds its tile
        // again.
        m_spareTiles.insert(CorvaneRedesignShell::sparklineKey(tile->asset()), tile);
    }
    m_tiles.clear();
    // Runs after the tiles are out of the layout; otherwise it would delete them along with the
    // old card or placeholders.
    clearLayout(m_listLayout);

    switch (state) {
    case ListState::loading:
        for (int i = 0; i < 4; ++i) {
            auto* skeleton = new ShimmerSkeleton(72, std::nullopt, m_listArea);
            skeleton->setObjectName(QStringLiteral("assetPlaceholder"));
            skeleton->setFixedHeight(72);
            m_listLayout->addWidget(skeleton);
        }
        break;
    case ListState::scanning:
        m_listLayout->addWidget(makeCard(QStringLiteral("Scanning for your tokens…"),
                                         QStringLiteral("Checking balances across popular tokens on this chain. This "
                                                        "takes a moment…"),
                                         true, {}));
        break;
    case ListState::empty: {
        auto* receive = new SmallActionButton(QStringLiteral("Receive crypto"), [this] {
            if (m_shell) m_shell->openReceiveFlow();
        });
        auto* scan = new SmallActionButton(QStringLiteral("Scan tokens"), [this] {
            if (m_shell) m_shell->wallet().rescanTokens();
        });
        m_listLayout->addWidget(makeCard(QStringLiteral("No holdings in this wallet yet"),
                                         QStringLiteral("Receive crypto or import a wallet with existing assets to get "
                                                        "started."),
                                         false, {receive, scan}));
        break;
    }
    case ListState::emptyOnNetwork: {
        auto* all = new SmallActionButton(QStringLiteral("Show All"), [this] {
            if (m_shell) m_shell->setSelectedChainFilter(QStringLiteral("all"));
        });
        auto* receive = new SmallActionButton(QStringLiteral("Receive"), [this] {
            if (m_shell) m_shell->openReceiveFlow();
        });
        m_listLayout->addWidget(makeCard(QStringLiteral("No holdings on this network"),
                                         QStringLiteral("Switch the chain filter to see holdings on other networks."), false,
                                         {all, receive}));
        break;
    }
    case ListState::rows:
        // tileFor also appends the tile to the layout, so m_tiles and the layout both end up in
        // row order.
        for (const ShellAsset& row : rows) m_tiles.append(tileFor(row));
        break;
    }
    // A tile whose row went (a search keystroke, a chain filter) waits hidden for it to come
    // back, so the next keystroke moves tiles instead of building them; beyond a bound, and
    // outside the rows state, they go.
    qsizetype kept = 0;
    // What is left here was not claimed by tileFor. erase returns the next entry, so only the
    // branch that keeps a tile advances the iterator itself.
    for (auto it = m_spareTiles.begin(); it != m_spareTiles.end();) {
        if (state == ListState::rows && kept < kMaxSpareTiles) {
            (*it)->hide();
            ++kept;
            ++it;
        } else {
            (*it)->hide();
            (*it)->deleteLater();
            it = m_spareTiles.erase(it);
        }
    }
}

// Takes the spare tile of the row's key or builds one, and adds it at the end of the layout. Calls
// must therefore come in row order, after rebuildList has filed the old tiles as spares.
AssetListTile* HomeAssetSection::tileFor(const ShellAsset& row)
{
    const QString key = CorvaneRedesignShell::sparklineKey(row);
    std::optional<SharedResult<QList<double>>> sparkline = m_shell->sparklineFutureForAsset(row);
    AssetListTile* tile = nullptr;
    if (const auto spare = m_spareTiles.find(key); spare != m_spareTiles.end()) {
        tile = *spare;
        // The tile must leave the spares, or the sweep at the end of rebuildList would hide or
        // delete it while in use.
        m_spareTiles.erase(spare);
        tile->setAsset(row);
        const auto& held = tile->sparkline();
        // A tile that already follows the same run keeps its sparkline. When the first test is
        // false, both are present or both absent, so *sparkline is read only when it holds a
        // value.
        if (held.has_value() != sparkline.has_value() || (held && !held->sharesRunWith(*sparkline)))
            tile->setSparkline(std::move(sparkline));
    } else {
        tile = new AssetListTile(row, std::move(sparkline), {}, &m_shell->settings(), m_listArea);
        tile->setObjectName(QStringLiteral("assetTile_") + row.symbol);
        // The tile's own asset: a tile kept across updates shows the latest row.
        QPointer<AssetListTile> shown(tile);
        tile->setOnTap([this, shown] {
            if (m_shell && shown) m_shell->openTokenDetail(shown->asset());
        });
    }
    // Set on both paths, since the currency may have changed while a tile was spare.
    tile->setFiatSymbol(HomeFormat::fiatSymbol(m_shell->wallet().fiatCurrency()));
    m_listLayout->addWidget(tile);
    // A spare hidden by an earlier sweep stays hidden when it is added to a layout, so it must be
    // shown explicitly.
    tile->show();
    return tile;
}

// Builds the card for the scanning and the two empty states, and takes over the buttons, which
// arrive without a parent, by giving them the card as one. Adding the card to the list is left to
// the caller; clearLayout later deletes it with everything in it.
QWidget* HomeAssetSection::makeCard(const QString& title, const QString& text, bool spinner, QList<SmallActionButton*> buttons)
{
    auto* card = new StateCard(m_listArea);
    card->setObjectName(QStringLiteral("assetStateCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new IconSquare(spinner, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    TextStyle titleStyle = Theme::current().titleMedium.withWeight(700);
    titleStyle.size = 15;
    auto* titleLabel = new StyledLabel(title, titleStyle, card);
    titleLabel->setObjectName(QStringLiteral("stateTitle"));
    texts->addWidget(titleLabel);
    auto* body = new StyledLabel(text, Theme::current().bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), card);
    body->setObjectName(QStringLiteral("stateText"));
    body->setWordWrap(true);
    texts->addWidget(body);
    top->addLayout(texts, 1);
    column->addLayout(top);
    if (!buttons.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (SmallActionButton* b : buttons) {
            b->setParent(card);
            row->addWidget(b, 1);
        }
        column->addLayout(row);
    }
    return card;
}

// ---- sheets ---------------------------------------------------------------------------------

QCoro::Task<std::optional<AssetSortOrder>> showAssetSortSheet(QPointer<CorvaneRedesignShell> shell)
{
    // Ends with nullopt when the sheet cannot be shown or is dismissed, otherwise with the picked
    // order, even if it was already in use. The QPointer comes by value so that the coroutine
    // still owns it after the wait.
    if (!shell) co_return std::nullopt;
    OverlayHost* host = OverlayHost::of(shell);
    if (!host) co_return std::nullopt;
    const AssetSortOrder current = shell->assetSortOrder();

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("assetSortSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    sheetHandleAndTitle(QStringLiteral("Sort assets"), column, body);
    for (AssetSortOrder order : home_asset_list::sortOrders()) {
        const QString label = home_asset_list::sortOrderLabel(order);
        const bool chosen = order == current;
        // label and chosen are copied into the painter, which runs after the loop has moved on.
        // The text stops 40 points from the right edge and the check mark starts at 32, so they
        // keep 8 points apart.
        auto* row = new WebPressable(
            [label, chosen](QPainter& p, const QRectF& box) {
                p.setFont(fontOf(14, chosen ? 700 : 500));
                p.setPen(Qt::white);
                p.drawText(box.adjusted(8, 0, -40, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
                if (chosen)
                    paintShellGlyph(p, ShellGlyph::check, QRectF(box.right() - 32, box.center().y() - 11, 22, 22),
                                    WalletUiColors::primary());
            },
            QSize(320, 48), {}, body);
        // Set after construction, since the action needs row itself to find the overlay. The order
        // travels as an int in the QVariant and is cast back after the wait.
        row->setAction([row, order] { closeSheetOf(row, static_cast<int>(order)); });
        row->setAccessibleName(label);
        row->setObjectName(QStringLiteral("sortOption_") + assetSortOrderName(order));
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->setFixedHeight(48);
        column->addWidget(row);
    }
    // QCoro tasks start at the call, so the sheet is already requested when the next line begins
    // to wait.
    auto resultTask = presentSheet(host, new BottomSheetCard(body));
    const QVariant result = co_await std::move(resultTask);
    // isValid tells a dismissed sheet from a picked order, even one whose number is 0. The shell
    // may have been destroyed or hidden during the wait, so it is tested again before being
    // touched.
    if (!result.isValid() || !shell || !shell->isVisible()) co_return std::nullopt;
    const auto order = static_cast<AssetSortOrder>(result.toInt());
    if (order != shell->assetSortOrder()) shell->setAssetSortOrder(order);
    co_return order;
}

QCoro::Task<void> showUnpricedAssetsSheet(QPointer<CorvaneRedesignShell> shell, QList<ShellAsset> rows)
{
    if (!shell) co_return;
    // Only rows with an amount but no price qualify; if there are none, the coroutine ends before
    // a widget is made.
    QList<ShellAsset> unpriced;
    for (const ShellAsset& row : rows)
        if (!row.hasPrice && row.amount > 0) unpriced.append(row);
    if (unpriced.isEmpty()) co_return;
    // Without prices there is no value to sort by, so the plain amount decides, and equal amounts
    // keep the order they came in.
    std::stable_sort(unpriced.begin(), unpriced.end(),
                     [](const ShellAsset& a, const ShellAsset& b) { return a.amount > b.amount; });
    OverlayHost* host = OverlayHost::of(shell);
    if (!host) co_return;

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("unpricedAssetsSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    sheetHandleAndTitle(QStringLiteral("Unpriced assets"), column, body);
    // Bounds the height of the sheet: of 12 unpriced rows 8 are listed, and the line after the
    // loop counts the other 4.
    constexpr qsizetype kListed = 8;
    for (qsizetype i = 0; i < std::min(kListed, unpriced.size()); ++i) {
        // A copy, because the painter and the action outlive this loop; a tap opens the detail
        // with the row as it was when the sheet was built.
        const ShellAsset row = unpriced[i];
        auto* item = new WebPressable(
            [row](QPainter& p, const QRectF& box) {
                paintAssetIcon(p, row, QRectF(box.left() + 4, box.center().y() - 18, 36, 36));
                // The icon ends at 40 and the text starts at 52; 80 points on the right stay free
                // for the price note. A row 320 wide leaves 320 - 52 - 80 = 188 for text.
                const QRectF text(box.left() + 52, box.top(), box.width() - 52 - 80, box.height());
                p.setFont(fontOf(14, 700));
                p.setPen(Qt::white);
                // Symbol and subtitle take the two halves: in a 56-point row they lie between 6
                // and 28 and between 28 and 50.
                p.drawText(text.adjusted(0, 6, 0, -box.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, row.symbol);
                p.setFont(fontOf(12, 500));
                p.setPen(QColor::fromRgba(WalletUiColors::muted));
                const QString sub = QString::number(row.amount, 'f', 4) + QStringLiteral(" · ") + row.name;
                p.drawText(text.adjusted(0, box.height() / 2, 0, -6), Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetricsF(p.font()).elidedText(sub, Qt::ElideRight, text.width()));
                p.setFont(fontOf(12, 700));
                p.setPen(QColor::fromRgba(WalletUiColors::warning));
                p.drawText(box.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("No price"));
            },
            QSize(320, 56), {}, body);
        // The sheet is closed before the detail opens. shell is a copy of the QPointer and may
        // have become null since the sheet was built.
        item->setAction([item, shell, row] {
            closeSheetOf(item);
            if (shell) shell->openTokenDetail(row);
        });
        item->setAccessibleName(row.symbol);
        item->setObjectName(QStringLiteral("unpriced_") + row.symbol);
        item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        item->setFixedHeight(56);
        column->addWidget(item);
    }
    if (unpriced.size() > kListed) {
        auto* more = new StyledLabel(QStringLiteral("And ") + QString::number(unpriced.size() - kListed) +
                                         QStringLiteral(" more…"),
                                     Theme::current().bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), body);
        more->setObjectName(QStringLiteral("unpricedMore"));
        column->addWidget(more);
    }
    column->addSpacing(8);
    auto* manage = new WebPressable(
        [](QPainter& p, const QRectF& box) {
            const QRectF b = box.adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(QPen(QColor::fromRgba(kDivider), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(b, 12, 12);
            p.setFont(fontOf(14, 700));
            const QString label = QStringLiteral("Manage tokens");
            // Icon and label are centred as one block: 18 for the glyph, 10 for the gap, then the
            // text. With a text 104 wide, w is 132, and in a box 320 wide left is 160 - 66 = 94,
            // so the text runs from 122 to 226.
            const qreal w = QFontMetricsF(p.font()).horizontalAdvance(label) + 28;
            const qreal left = box.center().x() - w / 2;
            paintShellGlyph(p, ShellGlyph::tune, QRectF(left, box.center().y() - 9, 18, 18), Qt::white);
            p.setPen(Qt::white);
            p.drawText(QRectF(left + 28, box.top(), w, box.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        },
        QSize(320, 44), {}, body);
    // Looks up the navigator from the shell rather than from the button, which sits in the sheet
    // being closed. This happens at tap time, so a shell or navigator missing by then ends the
    // action quietly.
    manage->setAction([manage, shell] {
        closeSheetOf(manage);
        if (!shell) return;
        Navigator* navigator = Navigator::of(shell);
        if (!navigator) return;
        openScreen(ScreenRegistry::instance().tokenManagementScreen, QPointer<Navigator>(navigator),
                   QPointer<QWidget>(shell.data()), false);
    });
    manage->setAccessibleName(QStringLiteral("Manage tokens"));
    manage->setObjectName(QStringLiteral("manageTokens"));
    manage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    manage->setFixedHeight(44);
    column->addWidget(manage);
    // The result is not needed, as each button acts by itself; the wait makes the returned task
    // last until the sheet is closed.
    auto presentSheetTask = presentSheet(host, new BottomSheetCard(body));
    co_await std::move(presentSheetTask);
}

} // namespace corvane
