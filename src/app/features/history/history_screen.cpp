/*
 * Shows the wallet's activity as one scrolling list: the first row is a header widget with search,
 * filters, sections and notices, and the records follow it. Change signals of the wallet,
 * settings, bridge and on-ramp sources lead to a rebuild, which reads the sources afresh, filters
 * the records into a list of positions and pushes the result into the header widgets and the list
 * model. Filter setters change one piece of state, put the page limit back and go through the same
 * rebuild. Taps on rows come back from the delegate as record numbers, which are checked against
 * the model before use. Reloading, exporting and replacing a pending transaction are coroutines,
 * so they hold guarded pointers and test them after a wait before touching the screen.
 */
#include "features/history/history_screen.h"

#include "ui_kit/components/flow_layout.h"

#include "core/export/transaction_csv_exporter.h"
#include "core/observability/app_zone.h"
#include "core/observability/telemetry_service.h"
#include "features/history/activity_blocks.h"
#include "features/history/activity_feed_view.h"
#include "features/history/activity_row_delegate.h"
#include "features/history/explorer_link_opener.h"
#include "features/history/feed_glyphs.h"
#include "features/history/replacement_confirmation.h"
#include "platform/clock.h"
#include "platform/share_service.h"
#include "screens/screen_registry.h"
#include "state/activity_feed_sources.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/string_extension.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Opaque ARGB colours with a fixed meaning on this screen: green for completed, red for failed,
// amber for pending and for warnings, grey for secondary text and neutral states.
constexpr QRgb kGreen = 0xFF00D98B;
constexpr QRgb kRed = 0xFFFF4D6A;
constexpr QRgb kAmber = 0xFFF5A623;
constexpr QRgb kGrey = 0xFF8B9BB4;
constexpr int kSearchMaxLength = 256;
// Rows shown per section card. The rest are only counted: 8 transfers give 5 rows and the line "+
// 3 more".
constexpr int kSectionRows = 5;

/// The last automatic reload, on the monotonic clock, shared by every instance.
std::optional<qint64>& lastReloadAtMs()
{
    static std::optional<qint64> at;
    return at;
}

// Word wrap makes the label's height depend on its width, which is one reason headerHeight has to
// ask the layout for a height at a given width.
StyledLabel* wrapped(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

/// A summary pill: a glyph and a text in one colour on a faint fill of it.
class SummaryPill : public QLabel {
public:
    // The size policy is fixed, so the pill is as large as sizeHint says, and a change of text
    // needs a new layout pass; updateSummary asks for it.
    SummaryPill(FeedGlyph glyph, QColor colour, QWidget* parent) : QLabel(parent), m_glyph(glyph), m_colour(colour)
    {
        const AppTheme& t = Theme::current();
        setFont(t.font(t.labelMedium.withWeight(700)));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // Left margin 10, glyph 14, gap 6, the text, right margin 12. The first three add up to
        // 30, the offset at which paintEvent starts the text, so the numbers must change together.
        // A text 70 wide gives a pill of 112 by 28.
        return {10 + 14 + 6 + fm.horizontalAdvance(text()) + 12, 28};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset puts the centre of the 1-pixel pen in the middle of a pixel row,
        // which keeps the outline sharp and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(WalletUiColors::at(m_colour, 0.45), 1));
        p.setBrush(WalletUiColors::at(m_colour, 0.14));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        paintFeedGlyph(p, m_glyph, QRectF(10, height() / 2.0 - 7, 14, 14), m_colour);
        p.setFont(font());
        p.setPen(m_colour);
        p.drawText(rect().adjusted(30, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    FeedGlyph m_glyph;
    QColor m_colour;
};

/// One activity chip: highlighted (brand fill, white text and glyph) when selected.
class FilterChip : public Pressable {
public:
    // The label is more than decoration: rebuild finds the selected chip by comparing this text
    // with the label of the current filter, so two chips must not share one.
    FilterChip(const QString& label, FeedGlyph glyph, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent), m_glyph(glyph)
    {
        setText(label);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setInkRadius(16);
        const AppTheme& t = Theme::current();
        setFont(t.font(t.labelMedium.withWeight(600)));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setSelected(bool selected)
    {
        // Every rebuild calls this for each chip, so an unchanged state returns early and causes
        // no repaint. The dynamic property mirrors the state for readers that only know the widget
        // as a QObject.
        if (m_selected == selected) return;
        m_selected = selected;
        setProperty("selected", selected);
        update();
    }
    bool isSelected() const { return m_selected; }
    // Margin 12, glyph 16 and gap 6 make the 34 at which paintContent starts the text. A text 40
    // wide gives 88, which leaves the text rectangle 42 after the 34 on the left and the 12 on the
    // right.
    QSize sizeHint() const override { return {12 + 16 + 6 + QFontMetrics(font()).horizontalAdvance(text()) + 14, 32}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor ink = m_selected ? QColor(Qt::white) : QColor::fromRgba(kGrey);
        p.setPen(m_selected ? Qt::NoPen : QPen(WalletUiColors::at(t.outlineVariant, 0.72), 1));
        p.setBrush(m_selected ? t.primary : WalletUiColors::at(t.surfaceContainerHighest, 0.3));
        p.drawRoundedRect(box, 16, 16);
        // The ink goes over the fill but under the glyph and the text; painted earlier it would be
        // covered by the fill, painted later it would tint the label.
        paintInk(p);
        paintFeedGlyph(p, m_glyph, QRectF(12, height() / 2.0 - 8, 16, 16), ink);
        p.setFont(font());
        p.setPen(ink);
        p.drawText(rect().adjusted(34, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    FeedGlyph m_glyph;
    bool m_selected = false;
};

// Renders a glyph into a pixmap for places that take an icon instead of a painter, such as combo
// box items. The drawing is 24 pixels wide with a margin of 4 in a 32-pixel square.
QIcon colouredIcon(FeedGlyph glyph, QColor colour)
{
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined content, so it is cleared before a glyph that covers only part of
    // it is painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintFeedGlyph(p, glyph, QRectF(4, 4, 24, 24), colour);
    // The painter must let go of the pixmap before the icon takes its copy, as a pixmap should not
    // be copied while it is being painted on.
    p.end();
    return QIcon(pixmap);
}

/// A small pill with a status word in its colour.
class StatusPill : public QLabel {
public:
    StatusPill(const QString& text, QColor colour, QWidget* parent) : QLabel(text, parent), m_colour(colour)
    {
        const AppTheme& t = Theme::current();
        setFont(t.font(t.labelSmall.withWeight(700)));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The text is drawn centred, so the extra 16 become 8 on either side.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 16, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_colour, 0.16));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(m_colour);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_colour;
};

/// A round glyph disc and, when `failed`, the red bar on the row's left edge.
class SectionRow : public QWidget {
public:
    // Paints only the disc and the bar; the texts and the pill are child widgets that sectionRow
    // lays out beside them.
    SectionRow(FeedGlyph glyph, QColor colour, bool failed, QWidget* parent)
        : QWidget(parent), m_glyph(glyph), m_colour(colour), m_failed(failed)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_failed) p.fillRect(QRectF(0, 0, 3, height()), QColor::fromRgba(kRed));
        // The disc spans 12 to 44 horizontally. That clears the 3-pixel bar on its left and leaves
        // 10 pixels before the texts, which sectionRow starts at 54. The glyph is inset by 8 on
        // each side, so it is 16 wide.
        const QRectF disc(12, height() / 2.0 - 16, 32, 32);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_colour, 0.16));
        p.drawEllipse(disc);
        paintFeedGlyph(p, m_glyph, disc.adjusted(8, 8, -8, -8), m_colour);
    }

private:
    FeedGlyph m_glyph;
    QColor m_colour;
    bool m_failed;
};

// Builds one row of a section card and takes over `pill` by giving it the row as parent. With a
// null `parent` the row belongs to nobody until fillSection puts it into a card.
QWidget* sectionRow(FeedGlyph glyph, QColor colour, bool failed, const QString& title, const QString& subtitle,
                    QWidget* pill, QWidget* parent)
{
    const AppTheme& t = Theme::current();
    auto* row = new SectionRow(glyph, colour, failed, parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(54, 6, 4, 6);
    line->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new StyledLabel(title, t.bodyMedium.withWeight(700), row);
    titleLabel->setElide(true);
    titleLabel->setObjectName(QStringLiteral("sectionRowTitle"));
    texts->addWidget(titleLabel);
    auto* sub = new StyledLabel(subtitle, t.bodySmall.withColor(QColor::fromRgba(kGrey)), row);
    sub->setElide(true);
    texts->addWidget(sub);
    // The texts take the spare width and are elided, so a long title shrinks before it can push
    // the pill out of the row.
    line->addLayout(texts, 1);
    pill->setParent(row);
    line->addWidget(pill, 0, Qt::AlignVCenter);
    return row;
}

// Empties a layout and the layouts nested in it, but keeps the outer layout itself for refilling.
// Items taken from a layout belong to the caller, hence the delete.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deletion is deferred because a rebuild can start from a click on a button inside one of
        // these widgets, for instance a retry in the empty block; deleting at once would destroy
        // the button while its callback still runs.
        if (QWidget* w = item->widget()) w->deleteLater();
        // A nested layout has to be emptied before its item is deleted: the item is that layout,
        // and deleting it leaves its widgets behind as children of the surrounding widget.
        if (QLayout* child = item->layout()) clearLayout(child);
        delete item;
    }
}

QString pluralMore(int more, const QString& where)
{
    return QStringLiteral("+ ") + QString::number(more) + QStringLiteral(" more \u2014 open ") + where +
           QStringLiteral(" screen to view all");
}

// Most callers drop the returned task, so an exception would have nobody to receive it; it is
// caught here. The pointer is taken by value, which copies it into the coroutine frame and keeps
// it valid after the caller has returned.
QCoro::Task<void> reloadQuietly(QPointer<WalletProvider> wallet)
{
    if (!wallet) co_return;
    try {
        auto loadTransactionHistoryTask = wallet->loadTransactionHistory();
        co_await std::move(loadTransactionHistoryTask);
    } catch (...) {
        // Shown through wallet state's history error.
    }
}

// Opens a registered screen from the navigator around `opener`. Args is deduced from the entry and
// from the arguments alike, so the argument types must match the entry's exactly; this is why the
// swap button passes a typed empty optional and not std::nullopt.
template <typename... Args>
void openEntry(QWidget* opener, const ScreenEntry<Args...>& entry, Args... args)
{
    openScreen(entry, QPointer<Navigator>(Navigator::of(opener)), QPointer<QWidget>(opener), std::move(args)...);
}

} // namespace

// Forgets the shared time stamp, so the next screen to be shown for the first time reloads at
// once.
void HistoryScreen::resetReloadLimitForTesting() { lastReloadAtMs().reset(); }

// The settings, bridge and on-ramp sources may be null; their parts of the screen then fall back
// to defaults or stay hidden. The header must be built before the first rebuild, which uses its
// widgets without checking most of them.
HistoryScreen::HistoryScreen(WalletProvider& wallet, SettingsProvider* settings, BridgeTransferSource* bridge,
                             OnRampOrderSource* onRamp, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_settings(settings), m_bridge(bridge), m_onRamp(onRamp)
{
    setObjectName(QStringLiteral("historyScreen"));
    m_model = new ActivityFeedModel(this);
    m_delegate = new ActivityRowDelegate(m_model, this);
    // The delegate gets the callback before the header exists; until then headerHeight answers 0.
    m_delegate->setHeaderHeight([this](int width) { return headerHeight(width); });
    m_view = new ActivityFeedView(m_model, m_delegate);
    m_view->setObjectName(QStringLiteral("activityList"));

    buildHeader();
    // Row 0 of the model is the header's place in the list, so the header scrolls with the
    // records. It was made without a parent, and the view takes ownership of it here.
    m_view->setIndexWidget(m_model->index(0), m_header);
    // Lets eventFilter notice when the header's content changes size.
    m_header->installEventFilter(this);

    connect(m_delegate, &ActivityRowDelegate::openRequested, this, &HistoryScreen::openRecord);
    connect(m_delegate, &ActivityRowDelegate::explorerRequested, this, &HistoryScreen::openExplorer);
    connect(m_delegate, &ActivityRowDelegate::speedUpRequested, this, [this](int r) { runPendingAction(r, false); });
    connect(m_delegate, &ActivityRowDelegate::cancelRequested, this, [this](int r) { runPendingAction(r, true); });
    connect(m_delegate, &ActivityRowDelegate::showMoreRequested, this, &HistoryScreen::showMore);

    // Whatever changed in a source, the reaction is a full rebuild, so there is no partial update
    // to keep consistent with the rest.
    connect(&wallet, &WalletProvider::changed, this, &HistoryScreen::rebuild);
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &HistoryScreen::rebuild);
    if (m_bridge) connect(m_bridge, &BridgeTransferSource::changed, this, &HistoryScreen::rebuild);
    if (m_onRamp) connect(m_onRamp, &OnRampOrderSource::changed, this, &HistoryScreen::rebuild);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(m_view)));
    (new PullToRefresh(m_view, [this] { return pullToRefresh(); }, true, this))->addRefreshKey(this);
    // Nothing has been signalled yet, so the header and the list get their first content here.
    rebuild();
}

// A pull is the user's explicit wish, so it neither asks nor moves the interval limit that
// maybeReload keeps. The task ends when the load does, whether it succeeded or not.
QCoro::Task<void> HistoryScreen::pullToRefresh()
{
    Q_EMIT historyReloadStarted();
    auto reloadQuietlyTask = reloadQuietly(m_wallet);
    co_await std::move(reloadQuietlyTask);
}

HistoryScreen::~HistoryScreen() { m_search.dispose(); }

// Creates the header's widgets once, in the order they appear from top to bottom, and leaves the
// changing parts empty or hidden. The update methods that rebuild calls fill, show and hide them
// later.
void HistoryScreen::buildHeader()
{
    const AppTheme& t = Theme::current();
    const QColor grey = QColor::fromRgba(kGrey);
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("historyHeader"));
    auto* column = new QVBoxLayout(m_header);
    column->setContentsMargins(16, 0, 16, 8);
    column->setSpacing(12);

    // 1. App bar with the export button.
    auto* bar = new PageAppBar(QStringLiteral("Activity"), m_header);
    m_export = new IconButton(
        [](QPainter& p, const QRectF& box, const QColor& colour) { paintFeedGlyph(p, FeedGlyph::download, box, colour); },
        QStringLiteral("Export CSV"), {}, bar);
    m_export->setObjectName(QStringLiteral("exportCsv"));
    bar->addAction(m_export);
    column->addWidget(bar);

    // 2. Search.
    m_searchField = new WalletTextField(QString(), QStringLiteral("Search token, address, tx hash..."), Glyph::search,
                                        m_header);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setMaxLength(kSearchMaxLength);
    connect(m_searchField->edit(), &QLineEdit::textChanged, this, [this] {
        // The callback may run later than the keystroke, when the screen has been destroyed or
        // hidden, so it holds a guarded pointer and does nothing in either case.
        QPointer<HistoryScreen> self(this);
        m_search.run([self] {
            if (self && self->isVisible()) self->resetLimitAndRebuild();
        });
    });
    connect(m_searchField->edit(), &QLineEdit::returnPressed, m_searchField->edit(), &QWidget::clearFocus);
    column->addWidget(m_searchField);

    // 3. Summary pills.
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // updateSummary writes the counts by position: 0 pending, 1 completed, 2 failed. This
        // differs from the field order of ActivitySummaryCounts, so a new order here needs the
        // same change there.
        const struct {
            FeedGlyph glyph;
            QRgb colour;
            const char* name;
        } pills[] = {{FeedGlyph::history, kAmber, "summaryPending"},
                     {FeedGlyph::verified, kGreen, "summaryCompleted"},
                     {FeedGlyph::info, kRed, "summaryFailed"}};
        for (const auto& pill : pills) {
            auto* label = new SummaryPill(pill.glyph, QColor::fromRgba(pill.colour), m_header);
            label->setObjectName(QString::fromLatin1(pill.name));
            m_summary.append(label);
            row->addWidget(label);
        }
        row->addStretch();
        column->addLayout(row);
    }

    // 4. Activity chips.
    {
        // The chips wrap onto a second line on a narrow window: a row cut at the edge would
        // hide filters that a mouse has no way to scroll to.
        auto* strip = new QWidget(m_header);
        strip->setObjectName(QStringLiteral("activityChips"));
        auto* row = new FlowLayout(strip, 8);
        row->setContentsMargins(0, 0, 0, 0);
        const struct {
            HistoryActivityFilter filter;
            FeedGlyph glyph;
        } chips[] = {{HistoryActivityFilter::all, FeedGlyph::layers},       {HistoryActivityFilter::send, FeedGlyph::arrowUp},
                     {HistoryActivityFilter::receive, FeedGlyph::arrowDown}, {HistoryActivityFilter::swap, FeedGlyph::swapArrows},
                     {HistoryActivityFilter::bridge, FeedGlyph::route},      {HistoryActivityFilter::approval, FeedGlyph::verified},
                     {HistoryActivityFilter::nft, FeedGlyph::collections}};
        for (const auto& chip : chips) {
            // The callback outlives the local table, so it captures its own copy of the value.
            const HistoryActivityFilter filter = chip.filter;
            auto* button = new FilterChip(historyActivityLabel(filter), chip.glyph,
                                          [this, filter] { setActivityFilter(filter); }, strip);
            button->setObjectName(QStringLiteral("activityChip:") + historyActivityLabel(filter));
            // rebuild casts the members of this list to FilterChip without a check, so nothing
            // else may be added to it.
            m_activityChips.append(button);
            row->addWidget(button);
        }
        strip->setAutoFillBackground(false);
        column->addWidget(strip);
    }

    // 5-6. Status, network and asset selectors.
    auto labelled = [&](const QString& label, QComboBox* box) {
        auto* holder = new QWidget(m_header);
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        v->addWidget(new StyledLabel(label, t.labelMedium.withColor(grey), holder));
        box->setParent(holder);
        // A plain selector in the text field's colours; the stock button look would glare.
        box->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                                          " padding: 7px 12px; } QComboBox::drop-down { border: none; width: 24px; }")
                               .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                    t.textFieldEnabledBorder.name(QColor::HexArgb)));
        // The width is based on a minimum number of characters instead of the longest entry, so a
        // long asset symbol cannot widen the header; the expanding policy then shares out the room
        // there is.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(6);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        v->addWidget(box);
        return holder;
    };
    m_statusBox = new QComboBox;
    m_statusBox->setObjectName(QStringLiteral("statusFilter"));
    {
        const struct {
            HistoryStatusFilter filter;
            FeedGlyph glyph;
            QRgb colour;
        } statuses[] = {{HistoryStatusFilter::all, FeedGlyph::tune, kGrey},
                        {HistoryStatusFilter::pending, FeedGlyph::history, kAmber},
                        {HistoryStatusFilter::failed, FeedGlyph::info, kRed},
                        {HistoryStatusFilter::completed, FeedGlyph::verified, kGreen}};
        for (const auto& s : statuses)
            m_statusBox->addItem(colouredIcon(s.glyph, QColor::fromRgba(s.colour)), historyStatusLabel(s.filter),
                                 static_cast<int>(s.filter));
    }
    // `activated` is emitted for a choice by the user and not when code sets the index, so the
    // selection that rebuild restores does not come back here as a new choice.
    connect(m_statusBox, &QComboBox::activated, this, [this](int i) {
        const QVariant value = m_statusBox->itemData(i);
        if (!value.isValid()) return;
        setStatusFilter(static_cast<HistoryStatusFilter>(value.toInt()));
    });
    column->addWidget(labelled(QStringLiteral("Status"), m_statusBox));
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        m_networkBox = new QComboBox;
        m_networkBox->setObjectName(QStringLiteral("networkFilter"));
        m_assetBox = new QComboBox;
        m_assetBox->setObjectName(QStringLiteral("assetFilter"));
        // The first entry, "All networks", carries no data, so its invalid variant becomes an
        // absent filter. Other entries carry their own text: choosing "ETH" sets the filter to
        // "ETH". The asset selector works the same way.
        connect(m_networkBox, &QComboBox::activated, this, [this](int i) {
            const QVariant v = m_networkBox->itemData(i);
            setNetworkFilter(v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt);
        });
        connect(m_assetBox, &QComboBox::activated, this, [this](int i) {
            const QVariant v = m_assetBox->itemData(i);
            setAssetFilter(v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt);
        });
        row->addWidget(labelled(QStringLiteral("Network"), m_networkBox), 1);
        row->addWidget(labelled(QStringLiteral("Asset"), m_assetBox), 1);
        column->addLayout(row);
    }

    // 7-8. Bridge transfers and on-ramp orders.
    auto section = [&](const char* name) {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto* card = new AppCard(body, m_header);
        card->setObjectName(QString::fromLatin1(name));
        card->hide();
        column->addWidget(card);
        return card;
    };
    m_bridgeSection = section("bridgeSection");
    m_onRampSection = section("onRampSection");

    // 9. Warning banner.
    {
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* icon = new QLabel(body);
        icon->setFixedSize(20, 20);
        icon->setPixmap(colouredIcon(FeedGlyph::info, QColor::fromRgba(kAmber)).pixmap(20, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        m_bannerText = wrapped(QString(), t.bodySmall.withColor(QColor::fromRgba(kAmber)), body);
        m_bannerText->setObjectName(QStringLiteral("bannerText"));
        row->addWidget(m_bannerText, 1);
        // Starts a load without waiting for it; the outcome arrives through the wallet's change
        // signal. The wallet pointer is read at the click, and reloadQuietly returns at once if it
        // is null.
        auto* retry = new TextLinkButton(QStringLiteral("Retry"), [this] { reloadQuietly(m_wallet); }, body);
        retry->setObjectName(QStringLiteral("bannerRetry"));
        row->addWidget(retry, 0, Qt::AlignVCenter);
        auto* close = new IconButton([](QPainter& p, const QRectF& box,
                                        const QColor& colour) { paintActivityGlyph(p, ActivityGlyph::close, box, colour); },
                                     QStringLiteral("Dismiss"), [this] {
                                         // A rebuild does not clear this flag, so a dismissed
                                         // banner does not come back with the next change signal.
                                         m_warningDismissed = true;
                                         rebuild();
                                     },
                                     body);
        close->setObjectName(QStringLiteral("bannerDismiss"));
        row->addWidget(close, 0, Qt::AlignVCenter);
        AppCard::Params params;
        params.color = WalletUiColors::at(kAmber, 0.12);
        params.padding = QMargins(14, 8, 8, 8);
        m_banner = new AppCard(body, params, m_header);
        m_banner->setObjectName(QStringLiteral("warningBanner"));
        m_banner->hide();
        column->addWidget(m_banner);
    }

    // 10. Loading line.
    {
        m_loadingRow = new QWidget(m_header);
        m_loadingRow->setObjectName(QStringLiteral("loadingHistory"));
        auto* row = new QHBoxLayout(m_loadingRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new ProgressRing(16, 2.0, m_loadingRow));
        row->addWidget(new StyledLabel(QStringLiteral("Loading history across chains\u2026"), t.bodySmall.withColor(grey),
                                       m_loadingRow),
                       1);
        m_loadingRow->hide();
        column->addWidget(m_loadingRow);
    }

    // 11. The empty block, when there are no rows.
    m_emptyBlock = new QWidget(m_header);
    m_emptyBlock->setObjectName(QStringLiteral("emptyBlock"));
    auto* emptyColumn = new QVBoxLayout(m_emptyBlock);
    emptyColumn->setContentsMargins(0, 8, 0, 8);
    emptyColumn->setSpacing(12);
    m_emptyBlock->hide();
    column->addWidget(m_emptyBlock);
}

// Tells the delegate how tall row 0 must be. Wrapping labels and the chip strip can make the
// height depend on the width: a narrow window may need two lines of chips, and the plain size hint
// would then cut off the bottom of the header.
int HistoryScreen::headerHeight(int width) const
{
    if (!m_header) return 0;
    // Fonts and style sheet paddings count only once the widget is polished, and the list may ask
    // for the height before the header was ever shown.
    m_header->ensurePolished();
    QLayout* layout = m_header->layout();
    if (layout && layout->hasHeightForWidth()) return layout->totalHeightForWidth(width);
    return m_header->sizeHint().height();
}

// The list knows the header's height only through the delegate, so a layout request in the header,
// such as a card being shown, has to make the list measure its rows again. The event is passed on,
// since the header still needs it.
bool HistoryScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header && event->type() == QEvent::LayoutRequest && m_view) m_view->relayout();
    return QWidget::eventFilter(watched, event);
}

// The search text is read from the field itself and not stored separately, so a rebuild for
// another reason already applies what has been typed so far.
HistoryQuery HistoryScreen::query() const
{
    return HistoryQuery{.searchText = m_searchField ? m_searchField->edit()->text() : QString(),
                        .activity = m_activity,
                        .status = m_status,
                        .network = m_network,
                        .asset = m_asset};
}

// Returns every matching record, including those beyond the visible limit. m_order holds positions
// in m_all, so the two are valid only as a pair set by the same rebuild.
QList<TransactionModel> HistoryScreen::filteredTransactions() const
{
    QList<TransactionModel> out;
    out.reserve(m_order.size());
    for (const qsizetype i : m_order) out.append(m_all[i]);
    return out;
}

void HistoryScreen::setActivityFilter(HistoryActivityFilter filter)
{
    m_activity = filter;
    resetLimitAndRebuild();
}

void HistoryScreen::setStatusFilter(HistoryStatusFilter filter)
{
    m_status = filter;
    resetLimitAndRebuild();
}

void HistoryScreen::setNetworkFilter(std::optional<QString> network)
{
    m_network = std::move(network);
    resetLimitAndRebuild();
}

void HistoryScreen::setAssetFilter(std::optional<QString> asset)
{
    m_asset = std::move(asset);
    resetLimitAndRebuild();
}

// Raises the limit by a step and keeps it through rebuilds that change signals cause, so a reload
// does not fold the list up again. Changing a filter sets it back to the first page.
void HistoryScreen::showMore()
{
    m_visibleLimit += ActivityFeedModel::pageStep;
    rebuild();
}

void HistoryScreen::clearFilters()
{
    // The search is disposed of and the field cleared with its signals blocked, so clearing does
    // not schedule another search. The single rebuild at the end then sees all the filters reset
    // together.
    m_search.dispose();
    {
        const QSignalBlocker block(m_searchField->edit());
        m_searchField->edit()->clear();
    }
    m_activity = HistoryActivityFilter::all;
    m_status = HistoryStatusFilter::all;
    m_network.reset();
    m_asset.reset();
    resetLimitAndRebuild();
}

void HistoryScreen::resetLimitAndRebuild()
{
    m_visibleLimit = ActivityFeedModel::pageSize;
    rebuild();
}

void HistoryScreen::showEvent(QShowEvent* event)
{
    // The flag limits the automatic reload to the first time this screen is shown; returning to it
    // later does not ask again.
    QWidget::showEvent(event);
    if (m_firstShown) return;
    m_firstShown = true;
    // After the first frame, and only while still shown.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) maybeReload();
    });
}

// Reloads unless an automatic reload began less than reloadIntervalMs ago in any instance of the
// screen. With no earlier reload, or exactly at the interval, it goes ahead.
void HistoryScreen::maybeReload()
{
    const qint64 now = Clock::instance().monotonicMs();
    std::optional<qint64>& last = lastReloadAtMs();
    if (last && now - *last < reloadIntervalMs) return;
    // The time is noted before the load starts, so a failed load counts too and reopening the
    // screen cannot repeat it in quick succession.
    last = now;
    Q_EMIT historyReloadStarted();
    reloadQuietly(m_wallet);
}

// Brings the header and the list into line with the current state of the sources. The records are
// copied into m_all first, because the positions in m_order, the model and a later export all
// refer to that same list.
void HistoryScreen::rebuild()
{
    if (!m_wallet) return;
    WalletProvider& wallet = *m_wallet;
    m_all = wallet.allTransactions();
    const QList<TransactionModel>& all = m_all;
    const HistoryQuery q = query();
    m_order = HistoryFeedPresenter::filterIndices(all, q);
    // This asks about all records, not the filtered ones. With 12 records and a filter that
    // matches none, the feed is empty but export stays on offer, and exportCsv answers with its
    // own message.
    const bool hasTransactions = !all.isEmpty();
    const bool hasError = wallet.historyError().has_value();
    const bool offline = wallet.dataState() == WalletDataState::networkError;
    const bool loading = wallet.isLoadingHistory();
    // Placeholders stand in only while there is nothing to show. With records present, a running
    // history load shows the small loading line instead and the rows stay in place.
    const bool skeleton = (wallet.isRefreshingData() || loading) && !hasTransactions;
    const bool hasOffChain = (m_bridge && !m_bridge->history().isEmpty()) || (m_onRamp && !m_onRamp->orders().isEmpty());

    if (m_export) {
        m_export->setOnPressed(hasTransactions ? std::function<void()>([this] { exportCsv(); }) : std::function<void()>());
    }
    // The counts cover all records whatever the filters are. The selector options below are also
    // built from all of them, so choosing a network does not remove assets from the other
    // selector.
    updateSummary(HistoryFeedPresenter::summarize(all));
    for (QWidget* chip : m_activityChips) {
        auto* c = static_cast<FilterChip*>(chip);
        c->setSelected(c->text() == historyActivityLabel(m_activity));
    }
    {
        // Restores the shown status from the state, which clearFilters can have changed without
        // touching the selector.
        const QSignalBlocker block(m_statusBox);
        m_statusBox->setCurrentIndex(m_statusBox->findData(static_cast<int>(m_status)));
    }
    updateSelectors(HistoryFeedPresenter::buildNetworkOptions(all), HistoryFeedPresenter::buildAssetOptions(all));
    updateSections();
    updateBanner(hasTransactions, hasError);
    m_loadingRow->setVisible(loading && hasTransactions);

    ActivityFeedModel::Body body = ActivityFeedModel::Body::rows;
    // Placeholders win over the empty body, so a first load does not claim that there are no
    // transactions before it has finished.
    if (skeleton) {
        body = ActivityFeedModel::Body::skeleton;
    } else if (m_order.isEmpty()) {
        body = ActivityFeedModel::Body::empty;
    }
    updateEmptyBlock(body == ActivityFeedModel::Body::empty, hasTransactions, q.hasActiveFilters(), hasOffChain, offline,
                     wallet.historyError());

    ActivityFeedModel::Context context;
    // The model keeps the callbacks beyond this call, so they hold a guarded pointer and return an
    // empty link or default capabilities once the wallet is gone.
    QPointer<WalletProvider> source(&wallet);
    context.explorerUrl = [source](const TransactionModel& tx) {
        return source ? source->explorerTxUrlForChain(tx.chainId, tx.hash) : QString();
    };
    context.capabilities = [source](const TransactionModel& tx) {
        return source ? source->pendingTransactionCapabilities(tx) : WalletProvider::PendingTransactionCapabilities{};
    };
    context.tokens = wallet.tokens();
    context.priceScope = HistoryPriceScope{.chainId = wallet.currentChain().chainId,
                                           .nativePrice = wallet.nativePrice(),
                                           .currencyCode = wallet.fiatCurrency()};
    context.showFiat = m_settings ? m_settings->showFiat() : true;
    m_model->rebuild(m_all, m_order, m_visibleLimit, body, std::move(context));
    m_view->updatePulse();
    // Showing or hiding header parts may have altered its height, so the rows are laid out again
    // after both the header and the model are up to date. The signal comes last, when observers
    // can read the finished state.
    m_view->relayout();
    Q_EMIT rebuilt();
}

void HistoryScreen::updateSummary(const ActivitySummaryCounts& counts)
{
    m_summary[0]->setText(QStringLiteral("Pending ") + QString::number(counts.pending));
    m_summary[1]->setText(QStringLiteral("Completed ") + QString::number(counts.completed));
    m_summary[2]->setText(QStringLiteral("Failed ") + QString::number(counts.failed));
    // The pill's size hint follows its text while its size is fixed, so the row must ask again or
    // "Pending 12" would be squeezed into the width of "Pending 9".
    for (QLabel* label : m_summary) label->updateGeometry();
}

void HistoryScreen::updateSelectors(const QStringList& networks, const QStringList& assets)
{
    // Refills a selector and restores the choice. With BTC and ETH on offer, ETH gets index 2,
    // behind the "All" entry at 0. A chosen SOL is not found, is appended as a fourth entry and
    // gets index 3. Signals are blocked because clearing and refilling moves the current index.
    auto fill = [](QComboBox* box, const QString& allLabel, const QStringList& options, const std::optional<QString>& chosen) {
        const QSignalBlocker block(box);
        box->clear();
        box->addItem(allLabel);
        for (const QString& option : options) box->addItem(option, option);
        int index = 0;
        if (chosen) {
            index = box->findData(*chosen);
            if (index < 0) {
                // A choice that no record offers any more still shows as chosen.
                box->addItem(*chosen, *chosen);
                index = box->count() - 1;
            }
        }
        box->setCurrentIndex(index);
    };
    fill(m_networkBox, QStringLiteral("All networks"), networks, m_network);
    fill(m_assetBox, QStringLiteral("All assets"), assets, m_asset);
}

// Rebuilds both section cards from their sources, in the order the sources give. A null source
// counts as an empty list, which hides its card.
void HistoryScreen::updateSections()
{
    const AppTheme& t = Theme::current();
    const QColor grey = QColor::fromRgba(kGrey);
    // `total` is passed beside `rows` because the rows are already cut to kSectionRows: the total
    // decides whether the card shows and what the "more" line says. The rows arrive without a
    // parent and become the card's here.
    auto fillSection = [&](QWidget* card, const QString& title, const QList<QWidget*>& rows, int total, const QString& where) {
        QWidget* body = static_cast<AppCard*>(card)->child();
        clearLayout(body->layout());
        if (total == 0) {
            card->hide();
            return;
        }
        auto* heading = new StyledLabel(title, t.titleMedium.withWeight(700), body);
        heading->setObjectName(QStringLiteral("sectionTitle"));
        body->layout()->addWidget(heading);
        for (QWidget* row : rows) {
            row->setParent(body);
            body->layout()->addWidget(row);
        }
        if (total > kSectionRows) {
            auto* more = new StyledLabel(pluralMore(total - kSectionRows, where), t.bodySmall.withColor(grey), body);
            more->setObjectName(QStringLiteral("sectionMore"));
            body->layout()->addWidget(more);
        }
        card->show();
    };

    const QList<BridgeTransferModel> transfers = m_bridge ? m_bridge->history() : QList<BridgeTransferModel>();
    QList<QWidget*> bridgeRows;
    for (qsizetype i = 0; i < std::min<qsizetype>(kSectionRows, transfers.size()); ++i) {
        const BridgeTransferModel& b = transfers[i];
        QString label;
        QColor colour;
        // There is no default case, so a new status needs a case of its own; without one its pill
        // would have no text and no valid colour.
        switch (b.status) {
        case BridgeTransferStatus::pending: label = QStringLiteral("Pending"); colour = QColor::fromRgba(kAmber); break;
        case BridgeTransferStatus::inTransit: label = QStringLiteral("In Transit"); colour = t.primary; break;
        case BridgeTransferStatus::completed: label = QStringLiteral("Completed"); colour = QColor::fromRgba(kGreen); break;
        case BridgeTransferStatus::failed: label = QStringLiteral("Failed"); colour = QColor::fromRgba(kRed); break;
        }
        // Amounts have four decimals, so 0.5 reads "0.5000". Simulated transfers are marked in the
        // title, which keeps them apart from real ones in every status.
        const QString title = QStringLiteral("Bridge ") + QString::number(b.amountIn, 'f', 4) + u' ' + b.assetSymbol +
                              QStringLiteral(" via ") + b.provider +
                              (b.isSimulated ? QStringLiteral(" \u00b7 Simulated") : QString());
        const QString route = HistoryFeedPresenter::chainSymbolForId(b.sourceChainId) + QStringLiteral(" \u2192 ") +
                              HistoryFeedPresenter::chainSymbolForId(b.destinationChainId);
        bridgeRows.append(sectionRow(FeedGlyph::route, colour, b.status == BridgeTransferStatus::failed, title, route,
                                     new StatusPill(label, colour, nullptr), nullptr));
    }
    fillSection(m_bridgeSection, QStringLiteral("Bridge Transfers"), bridgeRows, static_cast<int>(transfers.size()),
                QStringLiteral("Bridge"));

    const QList<OnRampOrderModel> orders = m_onRamp ? m_onRamp->orders() : QList<OnRampOrderModel>();
    QList<QWidget*> orderRows;
    for (qsizetype i = 0; i < std::min<qsizetype>(kSectionRows, orders.size()); ++i) {
        const OnRampOrderModel& o = orders[i];
        QString label;
        QColor colour;
        switch (o.status) {
        case OnRampOrderStatus::pending: label = QStringLiteral("Pending"); colour = QColor::fromRgba(kAmber); break;
        case OnRampOrderStatus::completed: label = QStringLiteral("Completed"); colour = QColor::fromRgba(kGreen); break;
        case OnRampOrderStatus::failed: label = QStringLiteral("Failed"); colour = QColor::fromRgba(kRed); break;
        case OnRampOrderStatus::cancelled: label = QStringLiteral("Cancelled"); colour = grey; break;
        }
        const QString title = QStringLiteral("Buy ") + o.assetSymbol + QStringLiteral(" via ") + o.provider;
        // Without a positive estimate the line names only the asset; an estimate of 0.01234567 ETH
        // reads "≈ 0.0123 ETH".
        const QString sub = o.estimatedCryptoAmount > 0
                                ? QStringLiteral("\u2248 ") + QString::number(o.estimatedCryptoAmount, 'f', 4) + u' ' + o.assetSymbol
                                : o.assetSymbol;
        // Orders keep the amber disc and show no red bar in any status; the pill alone tells how
        // the order stands. Bridge rows differ: their disc takes the status colour, and failed
        // ones get the bar.
        orderRows.append(sectionRow(FeedGlyph::plus, QColor::fromRgba(kAmber), false, title, sub,
                                    new StatusPill(label, colour, nullptr), nullptr));
    }
    fillSection(m_onRampSection, QStringLiteral("Buy / Sell Orders"), orderRows, static_cast<int>(orders.size()),
                QStringLiteral("Buy"));
}

void HistoryScreen::updateBanner(bool hasTransactions, bool hasError)
{
    const bool partial = m_wallet && m_wallet->dataState() == WalletDataState::partialError;
    // The banner qualifies records that are on screen, so it needs some to exist; with none, the
    // empty block reports the error. If both conditions hold, the history error decides the
    // wording.
    const bool show = !m_warningDismissed && hasTransactions && (partial || hasError);
    if (show) {
        m_bannerText->setText(hasError ? QStringLiteral("Some transactions could not be loaded. Showing last known activity.")
                                       : QStringLiteral("Some data is unavailable. Values may be incomplete."));
    }
    m_banner->setVisible(show);
}

void HistoryScreen::updateEmptyBlock(bool show, bool hasTransactions, bool hasActiveFilters, bool hasOffChain, bool offline,
                                     const std::optional<QString>& error)
{
    if (!show) {
        // Without a key the next call that shows the block builds it anew, even for the same
        // reason.
        m_emptyKey.clear();
        m_emptyBlock->hide();
        return;
    }
    enum class Kind { noMatches, noOnChain, none, offline, apiKey, error };
    Kind kind = Kind::error;
    const QString errorText = error.value_or(QString());
    const QString lower = errorText.toLower();
    // The order of the cases is the rule. Records hidden by filters come first, then a feed that
    // is empty without any fault, then being offline, which hides any error text. What remains is
    // an error: "Max rate limit reached" contains "rate limit" once lowered and leads to the API
    // key help, other texts to the general message.
    if (hasTransactions && hasActiveFilters) {
        kind = Kind::noMatches;
    } else if ((!error && !offline) || hasTransactions) {
        kind = hasOffChain ? Kind::noOnChain : Kind::none;
    } else if (offline) {
        kind = Kind::offline;
    } else if (lower.contains(u"rate limit") || lower.contains(u"api key") || lower.contains(u"max rate") ||
               lower.contains(u"apikey")) {
        kind = Kind::apiKey;
    }
    // The key identifies what the block shows, for example "4|Max rate limit reached". Change
    // signals arrive often during a load; while the key stays the same the widgets are kept, so a
    // button is not replaced while the user is pressing it.
    const QString key = QString::number(static_cast<int>(kind)) + u'|' + errorText;
    if (key == m_emptyKey && m_emptyBlock->isVisibleTo(m_header)) return;
    m_emptyKey = key;
    QLayout* column = m_emptyBlock->layout();
    clearLayout(column);

    const AppTheme& t = Theme::current();
    QPointer<WalletProvider> wallet = m_wallet;
    // Holds its own guarded pointer to the wallet, so the button's callback does not depend on the
    // screen's member.
    auto retry = [wallet] { reloadQuietly(wallet); };
    EmptyState* state = nullptr;
    switch (kind) {
    case Kind::noMatches:
        state = new EmptyState(feedIcon(FeedGlyph::searchOff), QStringLiteral("No matches"),
                               QStringLiteral("Try adjusting your filters to see activity."), QStringLiteral("Clear filters"),
                               [this] { clearFilters(); });
        break;
    case Kind::noOnChain:
        state = new EmptyState(feedIcon(FeedGlyph::receipt), QStringLiteral("No on-chain transactions yet"),
                               QStringLiteral("On-chain transaction history will appear here."));
        break;
    case Kind::none:
        state = new EmptyState(feedIcon(FeedGlyph::receipt), QStringLiteral("No transactions yet"),
                               QStringLiteral("Your transaction history will appear here."));
        break;
    case Kind::offline:
        state = new EmptyState(feedIcon(FeedGlyph::wifiOff), QStringLiteral("You are offline"),
                               QStringLiteral("Connect to the internet to load your activity."), QStringLiteral("Try again"),
                               retry);
        break;
    case Kind::apiKey:
        state = new EmptyState(feedIcon(FeedGlyph::history), QStringLiteral("Explorer API key needed"),
                               QStringLiteral("Etherscan requires a free API key to retrieve your transaction history "
                                              "reliably. Add one in Settings \u2192 API Keys."),
                               QStringLiteral("Retry"), retry);
        break;
    case Kind::error:
        state = new EmptyState(feedIcon(FeedGlyph::receipt), QStringLiteral("Couldn't load activity"),
                               errorText.isEmpty() ? QStringLiteral("Unable to load activity. Please try again.") : errorText,
                               QStringLiteral("Try again"), retry);
        break;
    }
    state->setParent(m_emptyBlock);
    state->setObjectName(QStringLiteral("emptyState"));
    column->addWidget(state);
    // Only this case gets a second card, with the steps for obtaining a key, under the message
    // that asks for one.
    if (kind == Kind::apiKey) {
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* icon = new QLabel(body);
        icon->setFixedSize(20, 20);
        icon->setPixmap(colouredIcon(FeedGlyph::key, QColor::fromRgba(kAmber)).pixmap(20, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(wrapped(QStringLiteral("Get a free Etherscan API key"), t.bodyMedium.withWeight(700), body));
        texts->addWidget(wrapped(QStringLiteral("Sign up on etherscan.io, open \u201cMy API keys\u201d, choose \u201cCreate "
                                                "App Key\u201d and paste the key in Settings \u2192 API Keys."),
                                 t.bodySmall.withColor(QColor::fromRgba(kGrey)), body));
        row->addLayout(texts, 1);
        AppCard::Params params;
        params.color = WalletUiColors::at(kAmber, 0.12);
        params.padding = QMargins(14, 12, 14, 12);
        auto* box = new AppCard(body, params, m_emptyBlock);
        box->setObjectName(QStringLiteral("apiKeyHelp"));
        column->addWidget(box);
    }
    // Receive and Swap are offered below every kind of message, so an empty feed still leads
    // somewhere.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto* receive = new FilledButton(QStringLiteral("Receive"),
                                     [this] { openEntry(this, ScreenRegistry::instance().receiveScreen); },
                                     FilledButton::Variant::tonal, m_emptyBlock);
    receive->setObjectName(QStringLiteral("emptyReceive"));
    auto* swap = new FilledButton(QStringLiteral("Swap"), [this] { openEntry(this, ScreenRegistry::instance().swapScreen, std::optional<TokenModel>()); },
                                  FilledButton::Variant::tonal, m_emptyBlock);
    swap->setObjectName(QStringLiteral("emptySwap"));
    buttons->addWidget(receive);
    buttons->addWidget(swap);
    buttons->addStretch();
    // addLayout belongs to box layouts and not to QLayout; the cast relies on buildHeader having
    // given the block a QVBoxLayout.
    static_cast<QVBoxLayout*>(column)->addLayout(buttons);
    m_emptyBlock->show();
}

void HistoryScreen::openRecord(int record)
{
    // The number comes from a tap and is tested against the records the model holds now, as a
    // rebuild may have shortened the list.
    if (record < 0 || record >= m_model->recordCount()) return;
    openEntry(this, ScreenRegistry::instance().transactionDetailScreen, m_model->record(record).tx);
}

void HistoryScreen::openExplorer(int record)
{
    if (record < 0 || record >= m_model->recordCount()) return;
    const QString url = m_model->texts(record).explorerUrl;
    // A record whose chain has no explorer link yields a blank text, and the tap then does
    // nothing.
    if (url.trimmed().isEmpty()) return;
    openExplorerUrl(QPointer<QWidget>(this), url);
}

// Exports the filtered records in feed order, not just the visible page. Success is silent here; a
// failure in writing or sharing ends up in one message after the try block.
QCoro::Task<void> HistoryScreen::exportCsv()
{
    QPointer<HistoryScreen> self(this);
    if (m_order.isEmpty()) {
        WalletSnackBar::error(this, QStringLiteral("No transactions to export."));
        co_return;
    }
    const QString text = TransactionCsvExporter().exportToCsv(filteredTransactions());
    QString failure;
    try {
        const QDate today = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toLocalTime().date();
        const QString path = TransactionCsvExporter::writeFile(TransactionCsvExporter::privateTemporaryDirectory(),
                                                               TransactionCsvExporter::fileNameFor(today), text);
        const QStringList paths{path};
        auto shareFilesTask = ShareService::instance().shareFiles(paths, QString(), QStringLiteral("Transaction History"));
        co_await std::move(shareFilesTask);
    } catch (...) {
        failure = UserFacingError::from(std::current_exception(), UserFacingContext::export_);
    }
    // `self` is tested before isVisible, because sharing can outlast the screen and the call would
    // otherwise go through a destroyed object.
    if (!failure.isEmpty() && self && isVisible()) WalletSnackBar::error(this, failure);
}

// Speeds up or cancels a pending transaction in a fixed order: preview the fee, ask for
// confirmation, authenticate, submit, reload. Once the hash is registered, every way out calls
// finish; an exit without it would block that transaction for the life of the screen.
QCoro::Task<void> HistoryScreen::runPendingAction(int record, bool cancel)
{
    if (record < 0 || record >= m_model->recordCount() || !m_wallet) co_return;
    // Copied, because rebuilds during the waits below can move or remove the record that this
    // number stands for.
    const TransactionModel tx = m_model->record(record).tx;
    // One flow per transaction: a second tap while its dialog is open would submit two
    // replacements of the same nonce.
    if (m_runningActions.contains(tx.hash)) co_return;
    m_runningActions.insert(tx.hash);
    QPointer<HistoryScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    const QString type = cancel ? QStringLiteral("cancel") : QStringLiteral("speed_up");
    auto shown = [self] { return self && self->isVisible(); };
    // Releases the transaction and tells observers that the flow has ended. It carries its own
    // copy of the hash and does nothing once the screen is gone, as the set of running actions
    // went with it.
    auto finish = [self, hash = tx.hash] {
        if (!self) return;
        self->m_runningActions.remove(hash);
        Q_EMIT self->pendingActionFinished();
    };

    std::optional<WalletProvider::PendingReplacementPreview> preview;
    try {
        auto previewPendingTransactionReplacementTask = wallet->previewPendingTransactionReplacement(cancel, tx);
        preview = co_await std::move(previewPendingTransactionReplacementTask);
    } catch (...) {
        // A failed preview does not stop the flow: the dialog is built with no preview, and the
        // user can still decide.
        preview.reset();
    }
    // The dialog needs a visible screen, so leaving during the preview ends the flow before
    // anything was asked or sent.
    OverlayHost* host = shown() ? OverlayHost::of(this) : nullptr;
    if (!host || !wallet) {
        finish();
        co_return;
    }
    auto showDialogForResultTask =
        host->showDialogForResult(buildReplacementConfirmation(cancel, replacementConfirmationBody(cancel, preview)));
    const QVariant answer = co_await std::move(showDialogForResultTask);
    // Only an answer that converts to true goes on; an empty result counts as a refusal.
    if (answer.toBool() != true || !wallet || !self) {
        finish();
        co_return;
    }
    auto authenticateTask = wallet->authenticate();
    const bool authenticated = co_await std::move(authenticateTask);
    // The screen itself is not required here. After confirmation and authentication the
    // replacement is sent even if the user has left the screen; from now on only the messages
    // depend on its being shown.
    if (!authenticated || !wallet) {
        if (shown()) WalletSnackBar::error(this, QStringLiteral("Authentication failed. Try again."));
        finish();
        co_return;
    }
    // Counted after authentication, so refused dialogs and failed logins do not appear as
    // attempts.
    TelemetryService::instance().track(TelemetryEvent::txReplacementAttempted, {{QStringLiteral("type"), type}});

    QString newHash;
    // The exception is kept beyond the catch block, so that the telemetry type name and the user's
    // message both come from the same error.
    std::exception_ptr error;
    try {
        if (cancel) {
            auto cancelPendingTransactionTask = wallet->cancelPendingTransaction(tx);
            newHash = co_await std::move(cancelPendingTransactionTask);
        } else {
            auto speedUpPendingTransactionTask = wallet->speedUpPendingTransaction(tx);
            newHash = co_await std::move(speedUpPendingTransactionTask);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        TelemetryService::instance().trackTxReplacement(errorTypeName(error), false, type);
        if (shown()) WalletSnackBar::error(this, UserFacingError::from(error, UserFacingContext::generic));
        finish();
        co_return;
    }
    TelemetryService::instance().trackTxReplacement(QString(), true, type);
    if (shown()) {
        WalletSnackBar::success(this, (cancel ? QStringLiteral("Cancel submitted: ") : QStringLiteral("Replacement submitted: ")) +
                                          StringExtension::truncateMiddle(newHash, 10, 6));
        // The replacement is sent: a history load that fails afterwards changes nothing.
        auto reloadQuietlyTask = reloadQuietly(wallet);
        co_await std::move(reloadQuietlyTask);
    }
    // The transaction stays registered until the reload has ended, so a tap on its old row cannot
    // start a second replacement in the meantime.
    finish();
}

} // namespace corvane
