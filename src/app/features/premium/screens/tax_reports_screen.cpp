/*
 * Builds the tax page and its saved-report cards, and runs their exports and report generation as
 * coroutines. State flows one way: a pick or a button press goes to the premium provider, its
 * change signal calls sync(), and sync() redraws the summary, pickers, button and list from that
 * provider. Button presses go through small free coroutines that hold a QPointer, since a page or
 * card may be destroyed while a share or a generation is awaited. For the same reason, code after
 * an await checks its own QPointer before it touches a member. In sync() the report list must be
 * stored before the keys are handed to the list widget, because the rows are filled from it by
 * index.
 */
#include "features/premium/screens/tax_reports_screen.h"

#include "core/observability/app_zone.h"
#include "core/premium/tax_pdf_service.h"
#include "features/premium/widgets/insight_blocks.h"
#include "features/premium/widgets/insight_visuals.h"
#include "features/redesign/shell_glyphs.h"
#include "features/redesign/shell_tab_widgets.h"
#include "platform/share_service.h"
#include "state/premium_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/tinted_panel.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace corvane {

using namespace insight_blocks;
using insight_visuals::kAmber;
using insight_visuals::kGreen;

namespace {

// Keeps the alpha byte of the value; the plain QColor constructor for a QRgb ignores it and yields
// an opaque colour.
QColor rgb(QRgb value) { return QColor::fromRgba(value); }
QColor muted() { return rgb(WalletUiColors::muted); }

// The outline runs up the left side, across the top and down the right, then zigzags back along
// the bottom between y 21 and 19.5 to its starting point, which closes the shape. Three text lines
// follow, the last one shorter (4 units against 7).
UiIcon receiptIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(5, 21), QPointF(5, 3), QPointF(19, 3), QPointF(19, 21), QPointF(16.5, 19.5),
                                  QPointF(14, 21), QPointF(12, 19.5), QPointF(10, 21), QPointF(7.5, 19.5), QPointF(5, 21)}));
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 16), QPointF(12.5, 16));
    });
}

/// The block of pickers and buttons: side by side from `TaxReportsScreen::kSideBySideWidth`,
/// stacked below it.
class ControlsBlock : public QWidget {
public:
    // The layouts are only referred to here, not owned; they belong to the block's own layout
    // tree. The screen passes an empty list at first and calls attach() later, because the pickers
    // and buttons need this block as their parent before their layouts can be complete.
    ControlsBlock(QList<QBoxLayout*> pairs, QWidget* parent = nullptr) : QWidget(parent), m_pairs(std::move(pairs)) {}
    void attach(QList<QBoxLayout*> pairs) { m_pairs = std::move(pairs); }
    bool sideBySide() const { return m_sideBySide; }

protected:
    // Acts only when the width crosses the threshold. With a threshold of 420, going from 400 to
    // 430 turns both pairs to a row, while 430 to 500 returns early and leaves the layouts alone.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const bool wide = width() >= TaxReportsScreen::kSideBySideWidth;
        if (wide == m_sideBySide) return;
        m_sideBySide = wide;
        for (QBoxLayout* pair : m_pairs) pair->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // Placed in the new direction now, not one layout pass later.
        if (layout()) layout()->activate();
    }

private:
    QList<QBoxLayout*> m_pairs;
    // Must agree with the direction the attached layouts are created with, top to bottom. A block
    // that is narrow from the start returns early in resizeEvent and never sets a direction
    // itself.
    bool m_sideBySide = false;
};

// Colours are taken from the theme at the moment of creation and baked into the style sheet. The
// fill and border are written with their alpha so that translucent theme colours stay translucent;
// the text colour is written without it.
QComboBox* picker(QWidget* parent, const QString& name)
{
    const AppTheme& t = Theme::current();
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // A plain selector in the text field's colours; the stock button look would glare.
    box->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                                      " padding: 7px 12px; } QComboBox::drop-down { border: none; width: 24px; }")
                           .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                t.textFieldEnabledBorder.name(QColor::HexArgb)));
    // The size hint follows the fixed minimum of 8 characters and not the longest entry, so a long
    // country name cannot widen the picker and upset the even split with its neighbour. The
    // expanding policy below then fills the space that is there.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// Puts a caption above the picker. The pickers are created without a parent, so this is where the
// box gets its owner: the holder deletes it together with the caption.
QWidget* labelled(QWidget* parent, const QString& label, QComboBox* box)
{
    auto* holder = new QWidget(parent);
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(plainLabel(label, TextStyle{12, 600, 0, 0, muted()}, holder));
    box->setParent(holder);
    v->addWidget(box);
    return holder;
}

// The pointer is taken by value so that the coroutine frame keeps its own copy; a reference to a
// lambda's capture could dangle once the button replaces its callback. A screen that is already
// gone ends the task without doing anything.
QCoro::Task<void> generateOf(QPointer<TaxReportsScreen> screen)
{
    if (!screen) co_return;
    auto generating = screen->generate();
    co_await std::move(generating);
}

QCoro::Task<void> exportSummaryOf(QPointer<TaxReportsScreen> screen)
{
    if (!screen) co_return;
    auto exporting = screen->exportSummary();
    co_await std::move(exporting);
}

// Works like the two wrappers above, but for one card: both of its buttons start the same export
// through it.
QCoro::Task<void> exportOf(QPointer<TaxReportEntryCard> card)
{
    if (!card) co_return;
    auto exporting = card->exportReport();
    co_await std::move(exporting);
}

/// Waits for a selection update; its failures are the insights state's to log.
QCoro::Task<void> settle(QCoro::Task<void> update)
{
    try {
        co_await std::move(update);
    } catch (...) {
    }
}

} // namespace

namespace tax_reports_view {

// The magnitude decides the decimals, so gains and losses are treated alike: 1234.56 gives
// "$1235", -1234.56 gives "$-1235" and 999.5 gives "$999.50". No thousands separators are added,
// and the decimal point does not depend on the locale.
QString money(double amount)
{
    return QStringLiteral("$") + QString::number(amount, 'f', std::fabs(amount) >= 1000 ? 0 : 2);
}

// The third line is fixed text, so no gain figure ever leaves through this export. For year 2024,
// country "US" and 12 events the text starts "Tax Summary 2024", "Country: US", then the fixed
// line and "Taxable events: 12"; the provider's summary text comes last as it is.
QString summaryShareText(const TaxSummary& summary)
{
    return QStringList{QStringLiteral("Tax Summary ") + QString::number(summary.year),
                       QStringLiteral("Country: ") + summary.countryCode,
                       QStringLiteral("Detailed gains: unavailable until cost basis data is connected"),
                       QStringLiteral("Taxable events: ") + QString::number(summary.eventCount), summary.summaryText}
        .join(u'\n');
}

} // namespace tax_reports_view

// ---- report card -------------------------------------------------------------------------

TaxReportEntryCard::TaxReportEntryCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("taxReportCard"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    m_title = plainLabel(QString(), TextStyle{14.5, 800}, body, QStringLiteral("taxReportTitle"));
    m_title->setWordWrap(true);
    first->addWidget(m_title, 1);
    m_status = new Tag(QString(), rgb(kGreen), body);
    m_status->setObjectName(QStringLiteral("taxReportStatus"));
    first->addWidget(m_status, 0, Qt::AlignTop);
    column->addLayout(first);
    m_meta = plainLabel(QString(), TextStyle{12, 500, 0, 0, muted()}, body, QStringLiteral("taxReportMeta"));
    column->addWidget(m_meta);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_firstChip = new Tag(QString(), WalletUiColors::primary(), body);
    m_firstChip->setObjectName(QStringLiteral("taxReportChip"));
    chips->addWidget(m_firstChip);
    m_secondChip = new Tag(QString(), rgb(kAmber), body);
    m_secondChip->setObjectName(QStringLiteral("taxReportChip"));
    chips->addWidget(m_secondChip);
    chips->addStretch(1);
    column->addLayout(chips);
    m_summary = plainLabel(QString(), TextStyle{12.5, 500, 0, 0, QColor(0xC8, 0xD2, 0xE4)}, body, QStringLiteral("taxReportSummary"));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_export = new FilledButton(QStringLiteral("Export Report"), {}, FilledButton::Variant::outlined, body);
    m_export->setObjectName(QStringLiteral("taxReportExport"));
    m_export->setIcon(UiIcon(shell_tab::glyphIcon(ShellGlyph::document)));
    buttons->addWidget(m_export, 1);
    m_share = new FilledButton(QStringLiteral("Share Report"), {}, FilledButton::Variant::filled, body);
    m_share->setObjectName(QStringLiteral("taxReportShare"));
    m_share->setIcon(Glyph::share);
    buttons->addWidget(m_share, 1);
    for (FilledButton* button : {m_export, m_share}) button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addLayout(buttons);
    // A child of the export button and in no layout, so it lies on top of the button's face and
    // must be positioned by hand in syncButtons().
    m_spinner = new ProgressRing(16, 2.0, m_export);
    m_spinner->setObjectName(QStringLiteral("taxReportSpinner"));
    m_spinner->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    AppCardParams cardParams;
    cardParams.padding = QMargins(14, 14, 14, 14);
    auto* card = new AppCard(body, cardParams, this);
    layout->addWidget(card);
    syncButtons();
}

// May be called again on the same card whenever the list refreshes its rows, so every text is set
// anew and both branches fill both chips. It leaves the export flag alone: a running export goes
// on with the copy it took at its start.
void TaxReportEntryCard::setReport(const TaxReport& report)
{
    m_report = report;
    m_title->setText(report.title);
    m_status->set(taxReportStatusName(report.status).toUpper(), rgb(kGreen));
    // The pattern fixes the order of the parts, while the month name comes from the default
    // locale. With an English locale, "US" and 7 March 2025 give "US · Mar 7, 2025".
    m_meta->setText(report.countryCode + QStringLiteral(" · ") + QLocale().toString(report.generatedAt.date(), QStringLiteral("MMM d, yyyy")));
    // Amounts are shown only for a report that says it has a cost basis. Without one the chips say
    // so in words, so that a zero gain is not mistaken for a calculated result.
    if (report.hasDetailedCostBasis) {
        m_firstChip->set(QStringLiteral("Realized ") + tax_reports_view::money(report.realizedGains), WalletUiColors::primary());
        m_secondChip->set(QStringLiteral("Unrealized ") + tax_reports_view::money(report.unrealizedGains), rgb(kAmber));
    } else {
        m_firstChip->set(QStringLiteral("Summary export"), WalletUiColors::primary());
        m_secondChip->set(QStringLiteral("Cost basis needed"), rgb(kAmber));
    }
    m_summary->setText(report.summaryText);
}

// Brings both buttons and the spinner in line with m_exporting, so it has to be called after each
// change of that flag. An empty callback is what disables a button; handing back the real one
// enables it again.
void TaxReportEntryCard::syncButtons()
{
    // The callback is stored in the button and holds the card weakly, so a press handled after the
    // card's end does nothing.
    QPointer<TaxReportEntryCard> self(this);
    const auto run = [self] {
        if (self) AppZone::spawn(exportOf(self));
    };
    m_export->setOnPressed(m_exporting ? std::function<void()>{} : run);
    m_share->setOnPressed(m_exporting ? std::function<void()>{} : run);
    m_export->setText(m_exporting ? QStringLiteral("Exporting...") : QStringLiteral("Export Report"));
    m_export->setIcon(m_exporting ? UiIcon() : UiIcon(shell_tab::glyphIcon(ShellGlyph::document)));
    m_export->updateGeometry();
    m_spinner->setVisible(m_exporting);
    // Centres the ring vertically by the button's current height: with a button 44 high and a ring
    // 16 high, y is 14. The place is worked out anew at the start of each export, as the height
    // may have changed since the last one.
    if (m_exporting) m_spinner->move(14, (m_export->height() - m_spinner->height()) / 2);
}

// Shares the stored report and shows the outcome. The flag is set before the first await, which
// makes a second press on either button return at once while the first export is still running.
QCoro::Task<void> TaxReportEntryCard::exportReport()
{
    if (m_exporting) co_return;
    QPointer<TaxReportEntryCard> self(this);
    m_exporting = true;
    syncButtons();
    // A copy in the coroutine frame: during the await the card may be given another report or be
    // destroyed, and the export must keep working on the one that was pressed.
    const TaxReport report = m_report;
    bool ok = true;
    try {
        const TaxPdfService service;
        auto sharing = service.shareTaxReport(report);
        co_await std::move(sharing);
    } catch (...) {
        ok = false;
    }
    // Nothing of the card may be touched after the await until this check has passed; the list can
    // drop the row, or the page can close, while the share is open.
    if (!self) co_return;
    // A card that is out of sight gives no message but still falls through to the reset below,
    // otherwise its buttons would stay disabled when it is shown again.
    if (self->isVisible()) {
        if (ok) WalletSnackBar::success(this, QStringLiteral("Tax report exported successfully."));
        else WalletSnackBar::error(this, QStringLiteral("Export failed. Please try again."));
    }
    // Reset before the signal, so that a listener already finds isExporting() false and the
    // buttons enabled.
    m_exporting = false;
    syncButtons();
    Q_EMIT exportSettled();
}

// ---- screen ------------------------------------------------------------------------------

TaxReportsScreen::TaxReportsScreen(WalletProvider* wallet, PremiumProvider* premium, QWidget* parent)
    : QWidget(parent), m_wallet(wallet), m_premium(premium)
{
    setObjectName(QStringLiteral("taxReportsScreen"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Tax Reports"), inner));
    m_scroll = new WalletScrollArea(inner);
    m_scroll->setObjectName(QStringLiteral("taxReportsScroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 28);
    column->setSpacing(14);
    QPointer<TaxReportsScreen> self(this);

    // Summary card.
    {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(14);
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        top->addWidget(new IconView(receiptIcon(), 28, WalletUiColors::primary(), body));
        auto* status = new QVBoxLayout;
        status->setSpacing(2);
        status->addWidget(plainLabel(QStringLiteral("P/L Status"), TextStyle{12, 600, 0, 0, muted()}, body));
        // This status and the two "--" boxes below are fixed texts that sync() never updates; of
        // the figures on this card only the event count is live.
        status->addWidget(plainLabel(QStringLiteral("Pending"), TextStyle{18, 800, 0, 0, rgb(kAmber)}, body, QStringLiteral("taxPlStatus")));
        top->addLayout(status, 1);
        auto* selection = new QVBoxLayout;
        selection->setSpacing(2);
        auto* chip = new TintedPanel(WalletUiColors::at(WalletUiColors::primary(), 0.16), 8, body);
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(10, 3, 10, 3);
        m_summaryCountry = plainLabel(QString(), TextStyle{12, 800, 0, 0, WalletUiColors::primary()}, chip, QStringLiteral("taxSummaryCountry"));
        chipRow->addWidget(m_summaryCountry);
        selection->addWidget(chip, 0, Qt::AlignRight);
        m_summaryYear = plainLabel(QString(), TextStyle{12, 600, 0, 0, muted()}, body, QStringLiteral("taxSummaryYear"));
        m_summaryYear->setAlignment(Qt::AlignRight);
        selection->addWidget(m_summaryYear, 0, Qt::AlignRight);
        top->addLayout(selection);
        v->addLayout(top);
        auto* stats = new QHBoxLayout;
        stats->setSpacing(10);
        auto* realized = new StatBox(QStringLiteral("Realized"), body);
        realized->set(QStringLiteral("--"), rgb(kGreen));
        stats->addWidget(realized, 1);
        auto* unrealized = new StatBox(QStringLiteral("Unrealized"), body);
        unrealized->set(QStringLiteral("--"), WalletUiColors::accentGlow());
        stats->addWidget(unrealized, 1);
        auto* events = new StatBox(QStringLiteral("Events"), body);
        events->setObjectName(QStringLiteral("taxEventsBox"));
        // Only the value label is kept, because sync() writes the count and its colour straight
        // into it.
        m_summaryEvents = events->valueLabel();
        stats->addWidget(events, 1);
        v->addLayout(stats);
        auto* card = new AppCard(body, AppCardParams{}, content);
        card->setObjectName(QStringLiteral("taxSummaryCard"));
        column->addWidget(card);
    }

    // Settings card.
    {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(12);
        v->addWidget(heading(QStringLiteral("Report Settings"), body));
        auto* sub = plainLabel(QStringLiteral("Choose the reporting scope then generate or export."), TextStyle{12.5, 500, 0, 0, muted()}, body);
        sub->setWordWrap(true);
        v->addWidget(sub);
        // The order here matters: the block comes first as parent of the pickers and buttons,
        // their two layouts are filled next, and attach() hands those layouts over last so that
        // resizing can turn them.
        auto* controls = new ControlsBlock({}, body);
        m_controls = controls;
        m_controls->setObjectName(QStringLiteral("taxControls"));
        auto* cv = new QVBoxLayout(m_controls);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->setSpacing(12);
        m_pickers = new QBoxLayout(QBoxLayout::TopToBottom);
        m_pickers->setSpacing(12);
        m_country = picker(nullptr, QStringLiteral("taxCountryPicker"));
        // The name is what the user sees and the code is stored as item data. sync() finds the
        // entry by that code and the pick handler reads it back, so neither depends on the display
        // text or the order of entries.
        for (const auto& [code, name] : taxCountries()) m_country->addItem(name, code);
        m_pickers->addWidget(labelled(m_controls, QStringLiteral("Country"), m_country), 1);
        m_year = picker(nullptr, QStringLiteral("taxYearPicker"));
        for (int year : PremiumTaxReportsService::selectableYears()) m_year->addItem(QString::number(year), year);
        m_pickers->addWidget(labelled(m_controls, QStringLiteral("Year"), m_year), 1);
        cv->addLayout(m_pickers);
        m_actions = new QBoxLayout(QBoxLayout::TopToBottom);
        m_actions->setSpacing(12);
        m_generate = new FilledButton(QStringLiteral("Generate report"), {}, FilledButton::Variant::filled, m_controls);
        m_generate->setObjectName(QStringLiteral("taxGenerate"));
        m_actions->addWidget(m_generate, 1);
        m_exportSummary = new FilledButton(QStringLiteral("Export summary"), [self] {
            if (self) AppZone::spawn(exportSummaryOf(self));
        }, FilledButton::Variant::outlined, m_controls);
        m_exportSummary->setObjectName(QStringLiteral("taxExportSummary"));
        m_actions->addWidget(m_exportSummary, 1);
        // The pair shares the row (or the column) evenly.
        for (FilledButton* button : {m_generate, m_exportSummary}) button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        cv->addLayout(m_actions);
        controls->attach({m_pickers, m_actions});
        v->addWidget(m_controls);
        // Listens to activated, which Qt emits only for a user's choice and not for
        // setCurrentIndex(). With currentIndexChanged, each correction of the pickers in sync()
        // would be sent back to the provider as a new selection.
        connect(m_country, &QComboBox::activated, this, [this](int index) { selectCountry(m_country->itemData(index).toString()); });
        connect(m_year, &QComboBox::activated, this, [this](int index) { selectYear(m_year->itemData(index).toInt()); });
        auto* card = new AppCard(body, AppCardParams{}, content);
        card->setObjectName(QStringLiteral("taxSettingsCard"));
        column->addWidget(card);
    }

    // Information note.
    {
        auto* note = new TintedPanel(WalletUiColors::at(WalletUiColors::primary(), 0.10), 14, content);
        note->setObjectName(QStringLiteral("taxInfoNote"));
        auto* row = new QHBoxLayout(note);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(new IconView(Glyph::infoOutline, 18, WalletUiColors::primary(), note), 0, Qt::AlignTop);
        auto* text = plainLabel(QStringLiteral("Confirmed on-chain activity is synced, but gains stay hidden until cost basis data is "
                                               "connected. This keeps the app honest instead of inventing tax numbers."),
                                TextStyle{12.5, 500, 0, 0, QColor(0xC8, 0xD2, 0xE4)}, note, QStringLiteral("taxInfoText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addWidget(note);
    }

    // Reports card.
    {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(12);
        auto* top = new QHBoxLayout;
        top->addWidget(heading(QStringLiteral("Generated Reports"), body));
        top->addStretch(1);
        m_count = new Tag(QString(), WalletUiColors::primary(), body);
        m_count->setObjectName(QStringLiteral("taxReportsCount"));
        top->addWidget(m_count);
        v->addLayout(top);
        // The first function makes an empty row, the second fills it from m_shown by its index.
        // The index is valid only while m_shown and the list's keys describe the same reports,
        // which sync() ensures by setting them together.
        m_list = new KeyedWidgetList([](int) -> QWidget* { return new TaxReportEntryCard; },
                                     [this](QWidget* row, int index) { static_cast<TaxReportEntryCard*>(row)->setReport(m_shown.at(index)); },
                                     body);
        m_list->setObjectName(QStringLiteral("taxReportList"));
        m_list->setSpacing(10);
        v->addWidget(m_list);
        m_empty = plainLabel(QStringLiteral("No saved reports yet. Generate your first yearly summary above."),
                             TextStyle{12.5, 500, 0, 0, muted()}, body, QStringLiteral("taxReportsEmpty"));
        m_empty->setWordWrap(true);
        v->addWidget(m_empty);
        auto* card = new AppCard(body, AppCardParams{}, content);
        card->setObjectName(QStringLiteral("taxReportsCard"));
        m_reportsCard = card;
        column->addWidget(card);
    }
    column->addStretch(1);
    m_scroll->setContent(content);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // One animation serves every scroll and lives as long as the page; isScrolling() reads its
    // state without a null check. Each step writes the interpolated position to the scroll bar.
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });

    if (m_premium) connect(m_premium, &PremiumProvider::changed, this, [this] { sync(); });
    if (m_wallet) connect(m_wallet, &WalletProvider::changed, this, [this] { sync(); });
    // Runs last because it writes to nearly every widget made above, and gives the page its first
    // contents without waiting for a change signal.
    sync();
}

// The member is declared as a plain QWidget because ControlsBlock is local to this source; the
// cast holds as long as the constructor stores nothing else in it.
bool TaxReportsScreen::isSideBySide() const { return static_cast<const ControlsBlock*>(m_controls)->sideBySide(); }

// The pending flag covers the gap between the request and the next event loop turn, when the
// animation has not started yet.
bool TaxReportsScreen::isScrolling() const
{
    return m_revealPending || m_scrollAnimation->state() == QAbstractAnimation::Running;
}

// Without both providers the choice is not passed on. The update runs on its own and nothing is
// redrawn here; the page follows when the provider reports a change.
void TaxReportsScreen::selectCountry(const QString& code)
{
    if (!m_premium || !m_wallet) return;
    AppZone::spawn(settle(m_premium->updateTaxCountry(code, *m_wallet)));
}

void TaxReportsScreen::selectYear(int year)
{
    if (!m_premium || !m_wallet) return;
    AppZone::spawn(settle(m_premium->updateTaxYear(year, *m_wallet)));
}

// Asks the provider for a report of its current selection, then shows either the error or the new
// card. Progress is not tracked here: the button's "Generating..." state is read from the provider
// in sync().
QCoro::Task<void> TaxReportsScreen::generate()
{
    QPointer<TaxReportsScreen> self(this);
    QPointer<PremiumProvider> premium = m_premium;
    // The provider's own flag stops a second run, so the check also holds for a generation that
    // was not started from this page. A refused call ends without a message or a signal.
    if (!premium || !m_wallet || premium->isGeneratingTaxReport()) co_return;
    auto generating = premium->generateTaxReport(*m_wallet);
    const std::optional<TaxReport> report = co_await std::move(generating);
    // A page that was left meanwhile shows nothing; the report is saved all the same.
    if (!self || !self->isVisible()) co_return;
    if (!report) {
        // The provider is held weakly and looked at again, since it may have gone during the
        // await; the fixed sentence stands in both for that case and for a provider without an
        // error text.
        const std::optional<QString> error = premium ? premium->taxErrorMessage() : std::nullopt;
        WalletSnackBar::error(this, error.value_or(QStringLiteral("Report generation is unavailable right now.")));
        Q_EMIT generationSettled();
        co_return;
    }
    WalletSnackBar::success(this, QStringLiteral("Generated ") + report->title + QStringLiteral(" and saved it below."));
    // Called before the signal so that a listener which asks isScrolling() already gets true.
    scrollToReports();
    Q_EMIT generationSettled();
}

void TaxReportsScreen::scrollToReports()
{
    // The new card is laid out on the next turn; its place is known only then.
    m_revealPending = true;
    QPointer<TaxReportsScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Cleared before the reveal, which may return early; the flag would otherwise keep
        // isScrolling() true with no animation to end it.
        self->m_revealPending = false;
        self->revealReports();
    });
}

// Scrolls to the reports card, or to the end of the page when the card is not visible. Each case
// has its own duration.
void TaxReportsScreen::revealReports()
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (!m_scroll->widget()) return;
    int target = bar->maximum();
    int duration = endScrollMs;
    if (m_reportsCard && m_reportsCard->isVisible()) {
        // The card's top at 8 % of the viewport's height.
        const int top = m_reportsCard->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
        // With the card at y 900 and a viewport 700 high, the margin is 56 and the target 844. If
        // the bar ends at 600 the target becomes 600, since a card near the end of the page cannot
        // be brought that far up.
        target = std::clamp(top - int(std::lround(m_scroll->viewport()->height() * 0.08)), bar->minimum(), bar->maximum());
        duration = revealMs;
    }
    // A scroll still running is stopped first, and the new one starts from where the bar stands
    // now, so two quick requests join without a jump.
    m_scrollAnimation->stop();
    // The durations are public and can be set to anything; Qt refuses a negative one and would
    // keep the previous value, so the shortest is 1 ms.
    m_scrollAnimation->setDuration(std::max(1, duration));
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

// Shares the summary as plain text. The summary is copied before the await, so a new selection
// made while the share is open changes neither the text nor the subject.
QCoro::Task<void> TaxReportsScreen::exportSummary()
{
    QPointer<TaxReportsScreen> self(this);
    const TaxSummary summary = m_premium ? m_premium->taxSummary() : TaxSummary{};
    ShareService& share = ShareService::instance();
    const QString subject = QStringLiteral("Tax Summary ") + QString::number(summary.year);
    // Says only that the share call came back without an exception. The settled signal below is
    // sent in either case, as long as the page still exists.
    bool returned = true;
    try {
        auto sharing = share.shareText(tax_reports_view::summaryShareText(summary), subject);
        co_await std::move(sharing);
    } catch (...) {
        // A share sheet that failed has said so itself; no message here.
        returned = false;
    }
    if (!self) co_return;
    if (returned && self->isVisible()) {
        // Where there is no share sheet the text went to the clipboard: say that, not "shared".
        WalletSnackBar::success(this, share.copiesTextInstead() ? QStringLiteral("Tax summary copied to clipboard.")
                                                                : QStringLiteral("Tax summary shared."));
    }
    Q_EMIT summaryExportSettled();
}

// Redraws everything from the provider and keeps no history, so it can run any number of times and
// for changes that do not concern this page.
void TaxReportsScreen::sync()
{
    const TaxSummary summary = m_premium ? m_premium->taxSummary() : TaxSummary{};
    m_summaryCountry->setText(summary.countryCode);
    m_summaryYear->setText(QString::number(summary.year));
    m_summaryEvents->setText(QString::number(summary.eventCount));
    m_summaryEvents->setTextStyle(TextStyle{20, 800, 0, 0, rgb(kAmber)});

    if (m_premium) {
        // findData() gives -1 for a code the picker does not offer; the picker then keeps its
        // entry, where index -1 would have blanked it.
        const int country = m_country->findData(m_premium->taxCountryCode());
        if (country >= 0 && m_country->currentIndex() != country) m_country->setCurrentIndex(country);
        const int year = m_year->findData(m_premium->taxYear());
        if (year >= 0 && m_year->currentIndex() != year) m_year->setCurrentIndex(year);
    }
    const bool generating = m_premium && m_premium->isGeneratingTaxReport();
    QPointer<TaxReportsScreen> self(this);
    m_generate->setText(generating ? QStringLiteral("Generating...") : QStringLiteral("Generate report"));
    // The condition reads as "generating or no provider": in both cases the button gets an empty
    // callback, otherwise the real one.
    m_generate->setOnPressed(generating || !m_premium ? std::function<void()>{} : [self] {
        if (self) AppZone::spawn(generateOf(self));
    });
    m_generate->updateGeometry();

    // Must come before setKeys(), as the row filler reads m_shown by index. The keys are the
    // report ids in the same order, so key 0 belongs to report 0.
    m_shown = m_premium ? m_premium->reports() : QList<TaxReport>{};
    QStringList keys;
    for (const TaxReport& report : m_shown) keys.append(report.id);
    m_list->setKeys(keys);
    m_list->setVisible(!m_shown.isEmpty());
    // The exact opposite of the list's visibility, so either the rows or the hint is shown. The
    // count tag, "3 saved" for three reports, goes with the list and never reads "0 saved".
    m_empty->setVisible(m_shown.isEmpty());
    m_count->set(QString::number(m_shown.size()) + QStringLiteral(" saved"), WalletUiColors::primary());
    m_count->setVisible(!m_shown.isEmpty());
}

} // namespace corvane
