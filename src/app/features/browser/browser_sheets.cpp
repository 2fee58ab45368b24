/*
 * Builds the sheets the browser screen opens over its page (recent visits, dApp search, connection
 * details, quick connect) and runs the bookmark, disconnect, WalletConnect session and QR scan
 * actions. The sheet flows read the screen's lists and wallet state, fill a card and show it with
 * present(); changes go back through the screen, the repository use cases or the request
 * dispatcher. The longer flows are coroutines, and the screen or this object may be destroyed
 * while one waits, so weak pointers are tested again before members are used. Permission changes
 * keep one order: store, tell the page, refresh the connection state.
 */
#include "features/browser/browser_sheets.h"

#include "core/config/operator_catalogs.h"
#include "core/evm/evm_address_text.h"
#include "core/multichain/payment_uri_parser.h"
#include "core/repositories/provider_browser_repository.h"
#include "core/security/secure_clipboard_service.h"
#include "core/usecases/browser_usecases.h"
#include "features/browser/browser_screen.h"
#include "features/browser/eth_request_dispatcher.h"
#include "features/browser/wallet_bridge_handler.h"
#include "features/browser/widgets/browser_sheet_parts.h"
#include "screens/screen_registry.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

using namespace browser_sheets;

namespace {

TextStyle style(qreal size, int weight, QColor color) { return TextStyle{size, weight, 0, 0, color}; }

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

DappSessionModel builtIn(const char* title, const char* url, qint64 chainId)
{
    DappSessionModel record;
    record.title = QString::fromUtf8(title);
    record.url = QString::fromUtf8(url);
    record.host = QUrl(record.url).host().toLower();
    record.chainId = chainId;
    record.lastVisitedAt = 0;
    return record;
}

QPushButton* textButton(const QString& label, const QString& name, QColor color)
{
    auto* button = new QPushButton(label);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; border: none; padding: 6px 10px; }"
                                         "QPushButton:disabled { color: rgba(139,155,180,0.45); }")
                              .arg(color.name()));
    return button;
}

// Empties a column by taking its first item until none is left. Only widgets placed directly in
// the column are hidden and deleted; those inside a nested layout are not reached, so content that
// is redrawn has to be added to the column itself.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once, so what is shown and searched is only the new content.
            widget->hide();
            widget->setParent(nullptr);
            // Deletion waits for the event loop, so a widget whose own signal led to this redraw
            // outlives its handler.
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting the widget does not free it.
        delete item;
    }
}

// Closes the overlay that holds the widget. A second tap while it is already closing does nothing.
void closeOverlayOf(QWidget* widget)
{
    if (QPointer<Overlay> overlay = Overlay::of(widget); overlay && !overlay->isClosing()) overlay->close();
}

/// The recent visits, redrawn from the screen's list after every change.
class RecentSheetContent : public QObject {
public:
    // The owner is the sheet's card and becomes the QObject parent, so this object is destroyed
    // with the sheet and needs no other keeper.
    RecentSheetContent(BrowserScreen* screen, BrowserSheets* sheets, QVBoxLayout* column, QWidget* owner)
        : QObject(owner), m_screen(screen), m_sheets(sheets)
    {
        auto* header = new QHBoxLayout;
        header->addWidget(new StyledLabel(QStringLiteral("Recent dApps"), style(18, 700, Qt::white)), 1);
        m_clear = textButton(QStringLiteral("Clear"), QStringLiteral("recentClearButton"), QColor::fromRgba(kDangerRed));
        header->addWidget(m_clear);
        column->addLayout(header);
        m_list = new QVBoxLayout;
        m_list->setSpacing(4);
        column->addLayout(m_list);
        QObject::connect(m_clear, &QPushButton::clicked, this, [this] { clear(); });
        rebuild();
    }

    // Shows one of three states: a busy bar while the visits load, a hint when there are none, or
    // one row per visit. The Clear button is enabled only in the last of them.
    void rebuild()
    {
        if (!m_screen) return;
        clearLayout(m_list);
        const QList<DappSessionModel>& visits = m_screen->recentSessions();
        const bool loading = m_screen->isRecentLoading();
        m_clear->setEnabled(!loading && !visits.isEmpty());
        if (loading) {
            auto* progress = new QProgressBar;
            progress->setObjectName(QStringLiteral("recentLoading"));
            // An equal minimum and maximum of 0 puts a QProgressBar in its busy mode, with no
            // percentage.
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setFixedHeight(3);
            m_list->addWidget(progress);
            return;
        }
        if (visits.isEmpty()) {
            auto* none = new StyledLabel(QStringLiteral("No recent dApps yet"), style(13, 400, muted()));
            none->setObjectName(QStringLiteral("recentEmpty"));
            m_list->addWidget(none);
            return;
        }
        QPointer<RecentSheetContent> self(this);
        for (const DappSessionModel& visit : visits) {
            // Copied out of the record because the handlers below run later, when the screen's
            // list may already have changed.
            const QString host = visit.host;
            const QString url = visit.url;
            auto* remove = new IconButton([](QPainter& p, const QRectF& box, const QColor& color) { deleteIcon().paint(p, box, color); },
                                          QStringLiteral("Remove"), [self, host] {
                                              if (self) self->remove(host);
                                          });
            remove->setObjectName(QStringLiteral("recentRemove"));
            QPointer<BrowserScreen> screen = m_screen;
            QWidget* row = actionRow(historyIcon(), QColor::fromRgba(WalletUiColors::builtInAccentGlow), visit.title, visit.url, {}, remove);
            row->setObjectName(QStringLiteral("recentRow"));
            row->setProperty("dappHost", host);
            // The cast is unchecked: it holds only as long as actionRow() builds its row as a
            // Pressable.
            static_cast<Pressable*>(row)->setOnTap([row, screen, url] {
                closeOverlayOf(row);
                if (screen && screen->webView()) screen->webView()->load(QUrl(url));
            });
            m_list->addWidget(row);
        }
    }

private:
    // Deletes the host from the repository first and from the screen's list afterwards, so the row
    // stays until the stored visits have been dealt with.
    void remove(QString host)
    {
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // copies parameters into its frame, while captures would die with the temporary lambda at
        // the first wait. The returned task is dropped; a QCoro coroutine starts at once and runs
        // on without it.
        [](QPointer<RecentSheetContent> self, QPointer<BrowserSheets> sheets, QString host) -> QCoro::Task<void> {
            RemoveRecentDappUseCase removing(std::make_shared<ProviderBrowserRepository>());
            auto running = removing.execute(host);
            co_await std::move(running);
            if (!sheets || !self) co_return;
            sheets->forgetVisitsOf(host);
            self->rebuild();
        }(QPointer<RecentSheetContent>(this), m_sheets, host);
    }
    void clear()
    {
        [](QPointer<RecentSheetContent> self, QPointer<BrowserSheets> sheets) -> QCoro::Task<void> {
            ClearBrowserSessionsUseCase clearing(std::make_shared<ProviderBrowserRepository>());
            auto running = clearing.execute();
            co_await std::move(running);
            // The sheet may have been closed during the wait, which destroys this object, so both
            // pointers are tested before either is used.
            if (!sheets || !self) co_return;
            sheets->forgetAllVisitsAndBookmarks();
            self->rebuild();
        }(QPointer<RecentSheetContent>(this), m_sheets);
    }

    QPointer<BrowserScreen> m_screen;
    QPointer<BrowserSheets> m_sheets;
    QPushButton* m_clear = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace

BrowserSheets::BrowserSheets(BrowserScreen* screen) : QObject(screen), m_screen(screen) {}

// Drops the host's visits from the list in memory only; the caller has already removed the stored
// ones. Hosts are compared exactly, so pass the host as a record holds it.
void BrowserSheets::forgetVisitsOf(const QString& host)
{
    if (!m_screen) return;
    m_screen->m_recentSessions.removeIf([&](const DappSessionModel& visit) { return visit.host == host; });
    m_screen->updateBar();
}

// Empties the bookmarks as well as the visits, then updates the bar, which would otherwise go on
// showing the old state.
void BrowserSheets::forgetAllVisitsAndBookmarks()
{
    if (!m_screen) return;
    m_screen->m_recentSessions.clear();
    m_screen->m_bookmarks.clear();
    m_screen->updateBar();
}

bool BrowserSheets::isShown() const { return m_screen && m_screen->isShown(); }

void BrowserSheets::loadInPage(const QString& url)
{
    if (m_screen && m_screen->webView()) m_screen->webView()->load(QUrl(url));
}

// ---- small rules ----------------------------------------------------------------------------

QString BrowserSheets::shortAddress(const QString& address)
{
    // Up to 12 characters are shown whole. A 42-character address becomes 15 characters: its first
    // 8, three dots and its last 4.
    if (address.size() <= 12) return address;
    return address.left(8) + QStringLiteral("...") + address.right(4);
}

// Guesses a category from fragments of the host, and the first rule that matches wins.
// "app.1inch.io" contains "1inch" and gives "Swap", "global.transak.com" gives "Payments", and a
// host that matches nothing gives "dApp".
QString BrowserSheets::fallbackDappCategory(const DappSessionModel& record)
{
    static const QList<std::pair<QStringList, QString>> rules{
        {{QStringLiteral("uniswap"), QStringLiteral("1inch"), QStringLiteral("jup")}, QStringLiteral("Swap")},
        {{QStringLiteral("across")}, QStringLiteral("Bridge")},
        {{QStringLiteral("opensea"), QStringLiteral("magiceden")}, QStringLiteral("NFT")},
        {{QStringLiteral("aave")}, QStringLiteral("DeFi")},
        {{QStringLiteral("defillama")}, QStringLiteral("Analytics")},
        {{QStringLiteral("transak"), QStringLiteral("moonpay")}, QStringLiteral("Payments")},
    };
    const QString host = record.host.toLower();
    for (const auto& [fragments, category] : rules) {
        for (const QString& fragment : fragments) {
            if (host.contains(fragment)) return category;
        }
    }
    return QStringLiteral("dApp");
}

QString BrowserSheets::dappCategory(const DappSessionModel& record, const std::optional<QList<AdminDAppConfig>>& operatorDapps)
{
    return resolveOperatorDappCategory(record, operatorDapps, &BrowserSheets::fallbackDappCategory);
}

const QList<DappSessionModel>& BrowserSheets::builtInDefaultDapps()
{
    // The same addresses as the Discover tab's built-in list.
    static const QList<DappSessionModel> records{
        builtIn("Uniswap", "https://app.uniswap.org", 1),       builtIn("Aave", "https://app.aave.com", 1),
        builtIn("OpenSea", "https://opensea.io", 1),            builtIn("1inch", "https://app.1inch.io", 1),
        builtIn("Across", "https://app.across.to", 1),          builtIn("Magic Eden", "https://magiceden.io", 101),
        builtIn("DefiLlama", "https://defillama.com", 1),       builtIn("Transak", "https://global.transak.com", 1),
    };
    return records;
}

// Joins the three lists into one with a single record per host. The order of the lists sets the
// priority: a site that is both bookmarked and in the catalogue keeps its bookmark record, and the
// catalogue's one is skipped. Records without a host count as the same host, so at most one of
// them remains.
QList<DappSessionModel> BrowserSheets::searchableList(const QList<DappSessionModel>& bookmarks, const QList<DappSessionModel>& recent,
                                                      const QList<DappSessionModel>& catalogue)
{
    QList<DappSessionModel> out;
    QSet<QString> seen;
    for (const QList<DappSessionModel>* list : {&bookmarks, &recent, &catalogue}) {
        for (const DappSessionModel& record : *list) {
            // Lower-cased for the comparison only; the record itself is added unchanged.
            const QString host = record.host.toLower();
            if (seen.contains(host)) continue;
            seen.insert(host);
            out.append(record);
        }
    }
    return out;
}

// The query must arrive trimmed and lower-cased, as the search sheet passes it: the fields are
// lowered here but the query is not, so "Uni" would miss "uniswap". An empty query matches
// everything.
bool BrowserSheets::matches(const DappSessionModel& record, const QString& category, const QString& query)
{
    if (query.isEmpty()) return true;
    for (const QString& field : {record.title, record.host, record.url, category}) {
        if (field.toLower().contains(query)) return true;
    }
    // The chain's label is searched too, so typing a network's name lists the dApps on it.
    return chainLabel(record.chainId).toLower().contains(query);
}

// ---- recent and search sheets -----------------------------------------------------------------

QCoro::Task<void> BrowserSheets::openRecentDappsSheet()
{
    QPointer<BrowserSheets> self(this);
    if (!m_screen) co_return;
    auto loading = m_screen->loadRecentSessions();
    co_await std::move(loading);
    // The weak pointer is tested first because isShown() reads a member of this object, which may
    // have been destroyed during the load.
    if (!self || !isShown()) co_return;
    SheetBody sheet = makeSheet(QStringLiteral("recentDappsSheet"));
    // Not leaked: the card passed as owner becomes its parent and deletes it.
    new RecentSheetContent(m_screen, this, sheet.column, sheet.card);
    m_sheet = present(m_screen, sheet.card);
}

// Loads visits and then bookmarks, takes copies of both and of the catalogue, and draws the sheet
// from those copies. A change made while the sheet is open therefore shows up only when it is
// opened again.
QCoro::Task<void> BrowserSheets::openDappSearchSheet()
{
    QPointer<BrowserSheets> self(this);
    if (!m_screen) co_return;
    auto loadingRecent = m_screen->loadRecentSessions();
    co_await std::move(loadingRecent);
    if (!self || !m_screen) co_return;
    auto loadingBookmarks = m_screen->loadBookmarks();
    co_await std::move(loadingBookmarks);
    if (!self || !isShown()) co_return;

    const std::optional<QList<AdminDAppConfig>> operatorDapps = m_screen->operatorDapps();
    const QList<DappSessionModel> catalogue =
        buildOperatorDappCatalog(operatorDapps, m_screen->selectedChainId(), builtInDefaultDapps());
    const QList<DappSessionModel> bookmarks = m_screen->bookmarks();
    const QList<DappSessionModel> recent = m_screen->recentSessions();
    const QList<DappSessionModel> searchable = searchableList(bookmarks, recent, catalogue);

    SheetBody sheet = makeSheet(QStringLiteral("dappSearchSheet"));
    auto* field = new WalletTextField(QString(), QStringLiteral("Search dApps"), {});
    field->edit()->setObjectName(QStringLiteral("dappSearchField"));
    field->edit()->setMaxLength(200);
    sheet.column->addWidget(field);
    auto* results = new QWidget;
    auto* list = new QVBoxLayout(results);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("dappSearchScroll"));
    scroll->setWidget(results);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(320);
    sheet.column->addWidget(scroll, 1);

    QPointer<BrowserScreen> screen = m_screen;
    // Makes one result row. Tapping it closes the sheet before loading the URL, so the page is
    // visible while it loads.
    auto tile = [screen, operatorDapps](const DappSessionModel& record, const UiIcon& icon) {
        const QString url = record.url;
        QWidget* row = dappListTile(record, dappCategory(record, operatorDapps), chainLabel(record.chainId), icon, {});
        auto* pressable = static_cast<Pressable*>(row);
        pressable->setOnTap([pressable, screen, url] {
            closeOverlayOf(pressable);
            if (screen && screen->webView()) screen->webView()->load(QUrl(url));
        });
        return row;
    };
    // Redraws the whole list for the text in the field. With text it searches the merged list, so
    // a host appears once; without text it shows the three sections from their own lists, where
    // one host may appear in several.
    auto redraw = [=](const QString& text) {
        clearLayout(list);
        const QString query = text.trimmed().toLower();
        if (!query.isEmpty()) {
            int shown = 0;
            for (const DappSessionModel& record : searchable) {
                if (!matches(record, dappCategory(record, operatorDapps), query)) continue;
                bool bookmarked = false;
                // Decides the icon only: a result whose host is among the bookmarks gets the
                // bookmark mark, whichever list its record came from.
                for (const DappSessionModel& bookmark : bookmarks) bookmarked = bookmarked || bookmark.host == record.host;
                list->addWidget(tile(record, bookmarked ? bookmarkIcon() : globeIcon()));
                ++shown;
            }
            if (shown == 0) {
                auto* none = new StyledLabel(QStringLiteral("No dApps found"), style(13, 400, muted()));
                none->setObjectName(QStringLiteral("dappSearchEmpty"));
                none->setAlignment(Qt::AlignCenter);
                list->addWidget(none);
            }
            // The stretch takes up the spare height, so a few results stay at the top instead of
            // spreading over the scroll area.
            list->addStretch(1);
            return;
        }
        list->addWidget(sectionTitle(QStringLiteral("Featured dApps")));
        if (catalogue.isEmpty()) list->addWidget(emptyHint(QStringLiteral("No curated dApps configured")));
        for (const DappSessionModel& record : catalogue) list->addWidget(tile(record, sparkleIcon()));
        list->addWidget(sectionTitle(QStringLiteral("Favorites")));
        if (bookmarks.isEmpty()) list->addWidget(emptyHint(QStringLiteral("Bookmark dApps to access them quickly")));
        for (const DappSessionModel& record : bookmarks) list->addWidget(tile(record, bookmarkIcon()));
        list->addWidget(sectionTitle(QStringLiteral("Recent")));
        if (recent.isEmpty()) list->addWidget(emptyHint(QStringLiteral("No recent dApps yet")));
        // Shows at most the first 8 visits: with 20 loaded, indexes 0 to 7 are listed. The others
        // can still be found by typing.
        for (qsizetype i = 0; i < recent.size() && i < 8; ++i) list->addWidget(tile(recent.at(i), historyIcon()));
        list->addWidget(emptyHint(QStringLiteral("All opened links are checked by phishing protection before wallet permissions are granted.")));
        list->addStretch(1);
    };
    // The results widget is the context object, so the handler, which writes into its layout, is
    // disconnected when that widget is destroyed.
    QObject::connect(field->edit(), &QLineEdit::textChanged, results, redraw);
    // textChanged has not fired yet, so the first content has to be drawn by hand.
    redraw(QString());
    m_sheet = present(m_screen, sheet.card);
}

// ---- bookmarks ------------------------------------------------------------------------------

QCoro::Task<void> BrowserSheets::toggleBookmark()
{
    QPointer<BrowserSheets> self(this);
    if (!m_screen) co_return;
    // Copied before any wait, so the site acted on is the one shown when the toggle was pressed,
    // even if the page moves on.
    const QString host = m_screen->currentHost();
    if (host.isEmpty()) co_return;
    bool bookmarked = false;
    // The choice between saving and removing rests on the list the screen has loaded, not on a
    // fresh read of the repository.
    for (const DappSessionModel& bookmark : m_screen->bookmarks()) bookmarked = bookmarked || bookmark.host == host;
    auto repository = std::make_shared<ProviderBrowserRepository>();
    if (bookmarked) {
        RemoveBookmarkUseCase removing(repository);
        auto running = removing.execute(host);
        co_await std::move(running);
    } else {
        SaveBookmarkUseCase saving(repository);
        auto running = saving.execute(m_screen->selectedChainId(), host, m_screen->currentAddress());
        co_await std::move(running);
    }
    if (!self || !m_screen) co_return;
    // The list is read back from the repository instead of being edited here, so the screen shows
    // what was really stored.
    auto reloading = m_screen->loadBookmarks();
    co_await std::move(reloading);
}

// ---- connection -----------------------------------------------------------------------------

void BrowserSheets::showConnectionDetails()
{
    if (!isShown()) return;
    // The unfiltered state still holds the address whatever the site may learn; it is shown here
    // to the wallet's user, not to the page.
    const browser::PageWalletState state = m_screen->unfilteredState();
    QString address;
    if (state.address) {
        // An address that cannot be given its checksum form is shown as it stands, so a format
        // error does not keep the sheet from opening.
        try {
            address = evm::checksummedAddress(*state.address);
        } catch (const AppError&) {
            address = *state.address;
        }
    }
    if (address.isEmpty()) return;
    // Prefers the host recorded as connected and falls back to the page's current one. If both are
    // blank, the label below reads "Unknown site".
    QString site = (m_screen->m_connectedHost ? *m_screen->m_connectedHost : m_screen->currentHost()).trimmed();
    QString networkName;
    if (m_screen->m_wallet) networkName = m_screen->m_wallet->currentChain().name;
    const qint64 chainId = state.chainId;

    SheetBody sheet = makeSheet(QStringLiteral("connectionDetailsSheet"));
    sheet.column->addWidget(new StyledLabel(QStringLiteral("Connection details"), style(18, 700, Qt::white)));
    auto* siteLabel = new StyledLabel(site.isEmpty() ? QStringLiteral("Unknown site") : site, style(14, 600, muted()));
    siteLabel->setObjectName(QStringLiteral("connectionSite"));
    siteLabel->setElide(true);
    sheet.column->addWidget(siteLabel);

    auto* box = emptyHint(QString());
    box->setObjectName(QStringLiteral("connectionAddressBox"));
    // Borrows the hint box for its frame: its own content is cleared and the address row put in
    // its place. The unchecked cast requires emptyHint() to use a QVBoxLayout.
    auto* boxLayout = static_cast<QVBoxLayout*>(box->layout());
    clearLayout(boxLayout);
    boxLayout->addWidget(new StyledLabel(QStringLiteral("Address"), style(12, 600, muted())));
    auto* addressRow = new QHBoxLayout;
    auto* addressLabel = new StyledLabel(address, style(13, 500, Qt::white));
    addressLabel->setObjectName(QStringLiteral("connectionAddress"));
    QFont mono = addressLabel->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    addressLabel->setFont(mono);
    addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressLabel->setWordWrap(true);
    addressRow->addWidget(addressLabel, 1);
    QPointer<BrowserScreen> screen = m_screen;
    auto* copy = new IconButton([](QPainter& p, const QRectF& r, const QColor& c) { UiIcon(Glyph::copy).paint(p, r, c); },
                                QStringLiteral("Copy"), {});
    copy->setObjectName(QStringLiteral("connectionCopy"));
    // Set after construction because the handler needs the button's own pointer, which does not
    // exist while the constructor's arguments are evaluated.
    copy->setOnPressed([copy, address] {
        [](QPointer<QWidget> sheetWidget, QString address) -> QCoro::Task<void> {
            auto copying = SecureClipboardService::copyAddress(address);
            co_await std::move(copying);
            // The sheet may be closed while the copy runs, so the message appears only if the
            // button still exists and is visible.
            if (sheetWidget && sheetWidget->isVisible()) WalletSnackBar::success(sheetWidget, QStringLiteral("Address copied"));
        }(QPointer<QWidget>(copy), address);
    });
    addressRow->addWidget(copy, 0, Qt::AlignVCenter);
    boxLayout->addLayout(addressRow);
    sheet.column->addWidget(box);

    sheet.column->addWidget(new StyledLabel(QStringLiteral("Network"), style(12, 600, muted())));
    auto* network = new StyledLabel(networkName + QStringLiteral(" · chainId ") + QString::number(chainId), style(14, 500, Qt::white));
    network->setObjectName(QStringLiteral("connectionNetwork"));
    sheet.column->addWidget(network);
    auto* disconnect = textButton(QStringLiteral("Disconnect"), QStringLiteral("connectionDisconnect"), QColor::fromRgba(kDangerRed));
    disconnect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPointer<BrowserSheets> self(this);
    // The sheet closes first and the disconnect then runs on its own. It does not need the button,
    // which may be destroyed along with the sheet.
    QObject::connect(disconnect, &QPushButton::clicked, disconnect, [self, disconnect] {
        closeOverlayOf(disconnect);
        if (self) self->quickDisconnectCurrentHost();
    });
    sheet.column->addWidget(disconnect);
    m_sheet = present(m_screen, sheet.card);
}

// Offers the wallet's accounts to the current site and grants the one picked. The address sent to
// the page depends on the stored permission, so the grant has to be finished before the page is
// told.
QCoro::Task<void> BrowserSheets::quickConnectCurrentHost()
{
    QPointer<BrowserSheets> self(this);
    if (!m_screen) co_return;
    const QString host = m_screen->currentHost();
    if (host.isEmpty()) {
        if (isShown()) WalletSnackBar::info(m_screen, QStringLiteral("Open a dApp first, then connect wallet."));
        co_return;
    }
    // Remembered before the first wait and compared again after the choice, since the page can
    // navigate while the sheet is open.
    const QString origin = m_screen->currentOrigin();
    QString evm;
    if (const auto address = m_screen->unfilteredState().address) {
        try {
            evm = evm::checksummedAddress(*address);
        } catch (const AppError&) {
            evm = *address;
        }
    }
    auto resolving = m_screen->m_bridge->resolveSolanaAccount();
    std::optional<WalletBridgeHandler::SolanaSigner> solana = co_await std::move(resolving);
    if (!self || !isShown()) co_return;
    QString solanaAddress;
    if (solana) {
        solanaAddress = solana->address;
        // Only the address is used from here on, so the key is not carried through the wait for
        // the user's choice.
        solana->key.clear();
    }
    // One address is enough to go on; the error appears only when both are blank.
    if (evm.trimmed().isEmpty() && solanaAddress.trimmed().isEmpty()) {
        WalletSnackBar::error(m_screen, QStringLiteral("Wallet address is unavailable. Unlock wallet and try again."));
        co_return;
    }

    SheetBody sheet = makeSheet(QStringLiteral("quickConnectSheet"));
    sheet.column->addWidget(new StyledLabel(QStringLiteral("Connect wallet"), style(18, 700, Qt::white)));
    auto* hostLabel = new StyledLabel(host, style(13, 500, muted()));
    hostLabel->setElide(true);
    sheet.column->addWidget(hostLabel);
    auto chevron = [] {
        auto* icon = new QLabel;
        icon->setFixedSize(20, 20);
        // 40 by 40 pixels at a ratio of 2 cover the label's 20 by 20 logical units, so the icon is
        // drawn in logical coordinates and stays sharp on dense screens.
        QPixmap pixmap(40, 40);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        chevronIcon().paint(p, QRectF(0, 0, 20, 20), muted());
        // Painting must be ended before the pixmap is handed to the label, as a pixmap should not
        // be copied while a painter is active on it.
        p.end();
        icon->setPixmap(pixmap);
        return icon;
    };
    // Closes the sheet with the picked account kind as its result; the wait on Overlay::completed
    // below receives it.
    auto choose = [](QWidget* row, const QString& choice) {
        if (QPointer<Overlay> overlay = Overlay::of(row); overlay && !overlay->isClosing()) overlay->close(choice);
    };
    if (!evm.isEmpty()) {
        QWidget* row = actionRow(UiIcon(Glyph::wallet), QColor::fromRgba(WalletUiColors::builtInAccentGlow),
                                 QStringLiteral("EVM account"), shortAddress(evm), {}, chevron());
        row->setObjectName(QStringLiteral("quickConnectEvm"));
        static_cast<Pressable*>(row)->setOnTap([row, choose] { choose(row, QStringLiteral("evm")); });
        sheet.column->addWidget(row);
    }
    if (!solanaAddress.isEmpty()) {
        QWidget* row = actionRow(lightningIcon(), QColor::fromRgba(kConnectedGreen), QStringLiteral("Solana account"),
                                 shortAddress(solanaAddress), {}, chevron());
        row->setObjectName(QStringLiteral("quickConnectSolana"));
        static_cast<Pressable*>(row)->setOnTap([row, choose] { choose(row, QStringLiteral("solana")); });
        sheet.column->addWidget(row);
    }
    QPointer<Overlay> overlay = present(m_screen, sheet.card);
    m_sheet = overlay;
    if (!overlay) co_return;
    QVariant choice;
    // Waits only if the overlay is still open: a signal sent before the wait began would never
    // arrive, and the coroutine would hang.
    if (!overlay->isCompleted()) {
        auto waiting = qCoro(overlay.data(), &Overlay::completed);
        choice = co_await std::move(waiting);
    }
    // A null or invalid result means that no row was picked, and nothing is granted.
    if (!self || !m_screen || choice.isNull() || !choice.isValid()) co_return;
    const QString picked = choice.toString();
    if (picked.isEmpty()) co_return;
    // Granted to the site the sheet named; a page that moved on meanwhile gets nothing.
    if (m_screen->currentOrigin() != origin) co_return;
    const bool solanaChoice = picked == QLatin1String("solana");
    // The choice sets both the permission's name and the store: "solana" grants solana_connect
    // with the Solana flag set, and the other row grants eth_accounts without it.
    auto granting = m_screen->setCurrentHostPermission(true, solanaChoice ? QStringLiteral("solana_connect") : QStringLiteral("eth_accounts"),
                                                       solanaChoice);
    co_await std::move(granting);
    if (!self || !m_screen) co_return;
    auto syncing = m_screen->syncWalletStateToWeb();
    co_await std::move(syncing);
    if (!self || !m_screen) co_return;
    auto refreshing = m_screen->refreshHostConnection();
    co_await std::move(refreshing);
    if (self && isShown()) WalletSnackBar::success(m_screen, QStringLiteral("Connected ") + m_screen->currentHost());
}

// Withdraws both kinds of access, whichever was granted, and then ends the site's Solana sessions.
// The page is told only after all three steps, so it is judged by the withdrawn permissions.
QCoro::Task<void> BrowserSheets::quickDisconnectCurrentHost()
{
    QPointer<BrowserSheets> self(this);
    if (!m_screen || m_screen->currentHost().isEmpty()) co_return;
    // Kept for the closing message, so that it names the site that was showing when the disconnect
    // began.
    const QString host = m_screen->currentHost();
    auto evm = m_screen->setCurrentHostPermission(false, QStringLiteral("eth_accounts"), false);
    co_await std::move(evm);
    if (!self || !m_screen) co_return;
    auto solana = m_screen->setCurrentHostPermission(false, QStringLiteral("solana_connect"), true);
    co_await std::move(solana);
    if (!self || !m_screen) co_return;
    // Takes the origin rather than the host, because grants are keyed by origin.
    auto revoking = m_screen->m_solanaSessions.revokeHost(m_screen->currentOrigin());
    co_await std::move(revoking);
    if (!self || !m_screen) co_return;
    auto syncing = m_screen->syncWalletStateToWeb();
    co_await std::move(syncing);
    if (!self || !m_screen) co_return;
    auto refreshing = m_screen->refreshHostConnection();
    co_await std::move(refreshing);
    if (self && isShown()) WalletSnackBar::success(m_screen, QStringLiteral("Disconnected ") + host);
}

// ---- WalletConnect --------------------------------------------------------------------------

QCoro::Task<void> BrowserSheets::openWalletConnectSessions()
{
    if (!isShown()) co_return;
    QPointer<Navigator> navigator(Navigator::of(m_screen));
    auto opening = openScreen(ScreenRegistry::instance().walletConnectScreen, navigator, QPointer<QWidget>(m_screen.data()),
                              std::optional<QString>(), false);
    QPointer<Route> route = co_await std::move(opening);
    if (!route) co_return;
    // The task ends only when the route is destroyed, so a caller can await it to learn that the
    // WalletConnect screen has closed. If no route was opened, it ends at once.
    auto closing = qCoro(route.data(), &QObject::destroyed);
    co_await std::move(closing);
}

QCoro::Task<void> BrowserSheets::scanWalletConnectQr()
{
    QPointer<BrowserSheets> self(this);
    if (!m_screen) co_return;
    const ScreenEntry<>& entry = ScreenRegistry::instance().qrScannerScreen;
    try {
        auto loading = entry.load();
        co_await std::move(loading);
    } catch (...) {
        // The page then shows the fallback view.
    }
    // Checked after the load whether it succeeded or failed, since the user may have left the
    // browser meanwhile.
    if (!self || !isShown()) co_return;
    Navigator* navigator = Navigator::of(m_screen);
    if (!navigator) co_return;
    auto scanning = navigator->pushForResult(new WalletPageRoute(entry.pageBuilder(), entry.name()));
    const QVariant result = co_await std::move(scanning);
    if (!self || !isShown()) co_return;
    const QString text = result.toString().trimmed();
    // Leaving the scanner without a result gives an empty text, which ends the flow without a
    // message.
    if (text.isEmpty()) co_return;
    const std::optional<PaymentUriParseResult> parsed = PaymentUriParser::tryParse(text);
    // Text that does not parse and payment codes of other kinds get the same warning; only a
    // WalletConnect URI goes further.
    if (!parsed || !parsed->isWalletConnect) {
        WalletSnackBar::warning(m_screen, QStringLiteral("This code is not a WalletConnect pairing URI."));
        co_return;
    }
    // Passes on the scanned text itself, trimmed; the parsed result served only to recognise its
    // kind.
    m_screen->m_dispatcher->handleWalletConnectUri(text);
}

} // namespace corvane
