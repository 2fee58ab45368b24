/*
 * Shows a staking page with two tabs: validators and the wallet's own stake accounts on the first,
 * a fixed list of liquid staking protocols on the second. The constructor builds both tabs, draws
 * the starting state and launches two independent loads; each stores its result in members and
 * then calls redraw methods that read those members. The coroutines can outlive the screen, so
 * they check a QPointer after each wait before touching it. Nothing here sends a stake: the setup
 * sheet only leads to a notice, and the liquid offers lead to a web page.
 */
#include "features/solana/solana_staking_screen.h"

#include "core/observability/app_zone.h"
#include "features/redesign/shell_glyphs.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/solana/liquid_staking_pages.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/segment_tabs.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/tinted_panel.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/decimal_amount.h"
#include "utils/launch_url_helper.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

// Shown by `openStakeSetup` when the sheet was closed with its "Preview Only" button.
const QString SolanaStakingScreen::kNotConnected =
    QStringLiteral("Live staking is not connected to the wallet yet. This screen previews validators and staking routes only.");

// The order here is the order of the cards and also picks their badge colours. Each name doubles
// as the key into LiquidStakingPages, so a name that has no path or site there yields an empty
// page and its button opens nothing. The yield and the locked value are constants of this table
// and are not loaded from anywhere.
const QList<LiquidStakeProtocol>& LiquidStakeProtocol::all()
{
    static const QList<LiquidStakeProtocol> protocols{
        {QStringLiteral("Jito"), QStringLiteral("jitoSOL"), QStringLiteral("MEV-boosted liquid staking"),
         QStringLiteral("J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn"), 8.2, 1'800'000'000.0},
        {QStringLiteral("Marinade"), QStringLiteral("mSOL"), QStringLiteral("Diversified liquid staking"),
         QStringLiteral("mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So"), 7.0, 450'000'000.0},
        {QStringLiteral("BlazeStake"), QStringLiteral("bSOL"), QStringLiteral("Stake to top validators"),
         QStringLiteral("bSo13r4TkiE4KumL71LsHTPpL2euBYLFx6h9HP3piy1"), 7.1, 320'000'000.0},
        {QStringLiteral("Sanctum"), QStringLiteral("INF"), QStringLiteral("Infinite liquidity staking"),
         QStringLiteral("5oVNBeEEQvYi1cX3ir8Dx5n1P7pdxydbGF2X4TxVusJm"), 7.3, 280'000'000.0},
    };
    return protocols;
}

namespace solana_staking_view {

QString truncateKey(const QString& key)
{
    // The short form shows 6 + 4 = 10 characters of the key, so a key of up to 10 is returned
    // whole. A 44-character key becomes 6 + 3 + 4 = 13 characters.
    if (key.size() < 11) return key;
    return key.left(6) + QStringLiteral("...") + key.right(4);
}

QString formatSol(double sol)
{
    // 2'500'000 gives "2.5M", 12'300 gives "12.3K" and 950 gives "950". The unit is chosen before
    // rounding, so 999.6 stays in the last case and prints as "1000".
    if (sol >= 1'000'000) return QString::number(sol / 1'000'000, 'f', 1) + u'M';
    if (sol >= 1'000) return QString::number(sol / 1'000, 'f', 1) + u'K';
    return QString::number(sol, 'f', 0);
}

QString formatTvl(double usd)
{
    // Only billions keep a decimal: 1'800'000'000 gives "$1.8B", while 450'000'000 gives "$450M".
    if (usd >= 1e9) return u'$' + QString::number(usd / 1e9, 'f', 1) + u'B';
    if (usd >= 1e6) return u'$' + QString::number(usd / 1e6, 'f', 0) + u'M';
    if (usd >= 1e3) return u'$' + QString::number(usd / 1e3, 'f', 0) + u'K';
    return u'$' + QString::number(usd, 'f', 0);
}

QString solText(const BigInt& lamports)
{
    // One SOL is 10^9 lamports, hence the 9 below. The four fixed decimals keep amounts alike in
    // form: 1'500'000'000 lamports read "1.5000 SOL".
    AtomicFormatOptions options;
    options.groupWhole = false;
    options.minFractionDigits = 4;
    return formatAtomicUnits(lamports, 9, 4, options) + QStringLiteral(" SOL");
}

QString totalStakedText(const QList<StakeAccountInfo>& accounts)
{
    // Summed as whole lamports in a BigInt, so adding many accounts neither rounds nor overflows.
    BigInt total = 0;
    for (const StakeAccountInfo& account : accounts) total += account.stake;
    // An empty list ends here too, with the same four decimals that `solText` writes.
    if (total <= 0) return QStringLiteral("0.0000 SOL");
    return solText(total);
}

} // namespace solana_staking_view

namespace {

using namespace solana_staking_view;

// `buildLiquidTab` picks from these with `i % 4`; the divisor has to follow when the number of
// colours changes, or the index can run past the end.
constexpr QRgb kCardColors[] = {0xFF1E5EFF, 0xFF00B37E, 0xFF0080FF, 0xFF8A4FFF};
constexpr int kShimmerRows = 6;
constexpr int kAmountMaxLength = 40;

QColor green() { return QColor::fromRgba(WalletUiColors::success); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
QColor grey() { return QColor::fromRgba(WalletUiColors::muted); }

StyledLabel* label(const QString& text, const TextStyle& style, const QString& name, bool wrap = false)
{
    auto* l = new StyledLabel(text, style);
    l->setObjectName(name);
    if (wrap) l->setWordWrap(true);
    return l;
}

void makeMonospace(QLabel* l)
{
    // Changes only family and style hint and keeps the size and weight that the label's text style
    // has set. The hint lets Qt fall back to some fixed-width font where the family name is
    // unknown.
    QFont font = l->font();
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    l->setFont(font);
}

/// A small rounded chip: the text in `color` on a light tint of it.
QWidget* chip(const QString& text, const QColor& color, const QString& name)
{
    auto* panel = new TintedPanel(WalletUiColors::at(color, 0.16), 10);
    // The panel gets the name with "Chip" added, the label inside the plain one. `buildNativeTab`
    // relies on that when it looks up the count label by its plain name.
    panel->setObjectName(name + QStringLiteral("Chip"));
    auto* line = new QHBoxLayout(panel);
    line->setContentsMargins(10, 4, 10, 4);
    line->addWidget(label(text, Theme::current().labelSmall.withColor(color).withWeight(600), name));
    // Maximum keeps the chip at the width of its text, where a layout would otherwise stretch it.
    panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return panel;
}

/// A round badge with one letter on `color`.
QWidget* badge(const QString& letter, const QColor& fill, const QColor& text, int side, const QString& name)
{
    // Half the side as corner radius turns the square into a circle.
    auto* panel = new TintedPanel(fill, side / 2.0);
    panel->setFixedSize(side, side);
    auto* line = new QHBoxLayout(panel);
    line->setContentsMargins(0, 0, 0, 0);
    // The letter grows with the badge: 40 wide gives a text size of 16.8, 36 wide gives 15.12.
    auto* l = label(letter, TextStyle{side * 0.42, 700, 0, 0, text}, name);
    l->setAlignment(Qt::AlignCenter);
    line->addWidget(l);
    return panel;
}

QString badgeLetter(const QString& key)
{
    // A validator without a key still gets a badge with a letter in it.
    if (key.isEmpty()) return QStringLiteral("V");
    return key.left(1).toUpper();
}

/// A cloud with a slash through it: the network could not be reached.
class CloudOffGlyph : public QWidget {
public:
    explicit CloudOffGlyph(int side, QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(side, side); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape is laid out on a grid of 24 units and scaled by the width; `setFixedSize`
        // keeps the widget square, so one unit serves both directions.
        const qreal u = width() / 24.0;
        p.setPen(QPen(grey(), 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath cloud;
        // The path starts at the bottom of the left bulge and runs clockwise. Qt counts angles
        // counter-clockwise from three o'clock, so 270 is the bottom, and a sweep of -180 leads
        // over the left side to the top.
        cloud.moveTo(6 * u, 18 * u);
        cloud.arcTo(QRectF(2 * u, 10 * u, 8 * u, 8 * u), 270, -180);
        // The big middle bulge, from 160 degrees over the top to 10. `arcTo` first draws a
        // straight line from the end of the previous arc to the start of this one.
        cloud.arcTo(QRectF(6 * u, 5 * u, 11 * u, 11 * u), 160, -150);
        // The right bulge goes from its top over the right side to its bottom at (18, 18). Closing
        // the path then draws the flat underside back to (6, 18).
        cloud.arcTo(QRectF(14 * u, 10 * u, 8 * u, 8 * u), 90, -180);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(QPointF(3 * u, 3 * u), QPointF(21 * u, 21 * u));
    }
};

/// A 40-high row of the setup sheet's validator list; the selected one has the brand colour
/// as border and a light tint, changing over 150 ms.
class ValidatorPickRow : public Pressable {
public:
    ValidatorPickRow(const ValidatorInfo& validator, std::function<void()> onTap, QWidget* parent = nullptr) : Pressable(parent)
    {
        setObjectName(QStringLiteral("stakeSheetValidator"));
        // The accessible name is the full key and also serves as the row's identity: the tap
        // handler in `stakeWizardSheet` compares it to find the chosen row.
        setAccessibleName(validator.votePubkey);
        setFixedHeight(40);
        setOnTap(std::move(onTap));
        setHaptic(HapticKind::selectionClick);
        const AppTheme& t = Theme::current();
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(10);
        auto* key = label(truncateKey(validator.votePubkey), t.bodySmall, QStringLiteral("stakeSheetValidatorKey"));
        makeMonospace(key);
        line->addWidget(key, 1);
        line->addWidget(label(QString::number(validator.estimatedApy, 'f', 1) + QStringLiteral("% APY"),
                              t.bodySmall.withColor(green()).withWeight(600), QStringLiteral("stakeSheetValidatorApy")));
        line->addWidget(label(QString::number(validator.commission) + QStringLiteral("% fee"), t.bodySmall.withColor(grey()),
                              QStringLiteral("stakeSheetValidatorFee")));
        // Start and end values are placeholders until `setSelected` replaces them for the
        // direction at hand.
        m_fade.setDuration(150);
        m_fade.setStartValue(0.0);
        m_fade.setEndValue(1.0);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // m_amount runs from 0 (plain) to 1 (selected) and is the one value the painting
            // depends on for the selection.
            m_amount = v.toReal();
            update();
        });
    }
    void setSelected(bool selected)
    {
        // The tap handler calls this on all rows; those whose state stays the same leave here and
        // do not restart their fade.
        if (selected == m_selected) return;
        m_selected = selected;
        m_fade.stop();
        // The fade begins at the amount reached so far. A row deselected at 0.6 goes from 0.6 down
        // to 0 and does not jump to 1 first.
        m_fade.setStartValue(m_amount);
        m_fade.setEndValue(selected ? 1.0 : 0.0);
        m_fade.start();
    }
    bool selected() const { return m_selected; }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        const QColor brand = WalletUiColors::primary();
        // Moved in by half the pen's width, so the border of width 1 lies fully inside the widget
        // and is not cut at its edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // At 0 the border is a faint grey; above it the brand colour takes over with m_amount as
        // its opacity. Halfway, the border has opacity 0.5 and the fill 0.12 * 0.5 = 0.06.
        p.setPen(QPen(m_amount > 0 ? WalletUiColors::at(brand, m_amount) : WalletUiColors::at(grey(), 0.25), 1));
        p.setBrush(WalletUiColors::at(brand, 0.12 * m_amount));
        p.drawRoundedRect(box, 10, 10);
        // Comes after the rounded box; painted earlier, the ink would lie under the border and the
        // tint.
        paintInk(p);
    }

private:
    bool m_selected = false;
    qreal m_amount = 0;
    QVariantAnimation m_fade;
};

/// The setup sheet: an amount, a validator, and "Preview Only", which closes it with the
/// answer "preview". Nothing it holds is used.
QWidget* stakeWizardSheet(const QList<ValidatorInfo>& validators)
{
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stakeSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(14);
    auto* handle = new TintedPanel(WalletUiColors::at(grey(), 0.5), 2);
    handle->setFixedSize(40, 4);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("Preview Stake Setup"), t.titleLarge.withWeight(700), QStringLiteral("stakeSheetTitle")));

    auto* amountLine = new QHBoxLayout;
    amountLine->setSpacing(10);
    auto* amount = new WalletTextField(QString(), QStringLiteral("0.00 SOL"));
    amount->setObjectName(QStringLiteral("stakeSheetAmountBox"));
    amount->setMaxLength(kAmountMaxLength);
    amount->edit()->setObjectName(QStringLiteral("stakeSheetAmount"));
    amount->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amountLine->addWidget(amount, 1);
    // The MAX button holds the field through a guarded pointer, as its callback must not reach a
    // field that is already deleted.
    QPointer<QLineEdit> amountEdit(amount->edit());
    auto* max = new FilledButton(
        QStringLiteral("MAX"),
        [amountEdit] {
            // Writes the word itself, not a balance. The sheet does not read the field back, so no
            // number has to come of it.
            if (amountEdit) amountEdit->setText(QStringLiteral("MAX"));
        },
        FilledButton::Variant::tonal);
    max->setObjectName(QStringLiteral("stakeSheetMax"));
    amountLine->addWidget(max, 0, Qt::AlignVCenter);
    column->addLayout(amountLine);

    column->addWidget(label(QStringLiteral("Select Validator"), t.titleMedium.withWeight(600), QStringLiteral("stakeSheetSelectLabel")));
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("stakeSheetValidatorBox"));
    // The same height with and without validators, so the sheet does not change size. Rows of 40
    // with gaps of 6 make four rows and a part of the fifth visible; the rest scrolls.
    box->setFixedHeight(200);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    if (validators.isEmpty()) {
        auto* none = label(QStringLiteral("No validators loaded"), t.bodyMedium.withColor(grey()), QStringLiteral("stakeSheetNoValidators"));
        none->setAlignment(Qt::AlignCenter);
        boxLayout->addWidget(none);
    } else {
        auto* scroll = new WalletScrollArea;
        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(6);
        // All rows share this list, and it is still being filled while the first callbacks are
        // made; they see the complete list because they hold the pointer, not a copy. The entries
        // are guarded pointers that own nothing, and the list is freed with the last callback.
        auto picks = std::make_shared<QList<QPointer<ValidatorPickRow>>>();
        for (const ValidatorInfo& validator : validators) {
            const QString key = validator.votePubkey;
            auto* row = new ValidatorPickRow(validator, [picks, key] {
                // One tap sets the state of every row, which keeps the choice single: the row with
                // the tapped key goes on, the others go off. Tapping the chosen row again leaves
                // it chosen.
                for (const QPointer<ValidatorPickRow>& pick : *picks)
                    if (pick) pick->setSelected(pick->accessibleName() == key);
            });
            picks->append(row);
            rowsLayout->addWidget(row);
        }
        rowsLayout->addStretch(1);
        scroll->setContent(rows);
        boxLayout->addWidget(scroll);
    }
    column->addWidget(box);

    ShellPill::Look look;
    look.fill = green();
    look.text = Qt::black;
    look.textSize = 15;
    look.weight = 700;
    look.height = 50;
    look.radius = 14;
    auto* preview = new ShellPill(QStringLiteral("Preview Only"), look, [content] {
        playHaptic(HapticKind::mediumImpact);
        // `openStakeSetup` compares its answer with this very text, so the two must change
        // together. The overlay is looked up at the tap, because the sheet is not in one yet while
        // this function builds it.
        if (Overlay* overlay = Overlay::of(content)) overlay->close(QStringLiteral("preview"));
    });
    preview->setObjectName(QStringLiteral("stakeSheetPreview"));
    preview->setAccessibleName(QStringLiteral("Preview Only"));
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(preview);

    // Returned without a parent; the caller passes it on to the overlay host.
    auto* sheet = new BottomSheetCard(content);
    sheet->setObjectName(QStringLiteral("stakeSheetCard"));
    return sheet;
}

// Holds its own reference to the service in the coroutine's parameters. The screen may be
// destroyed during the request, and the service then lives on until the request has ended.
QCoro::Task<QList<ValidatorInfo>> topValidatorsOf(std::shared_ptr<SolanaStakingService> service)
{
    QCoro::Task<QList<ValidatorInfo>> loading = service->getTopValidators();
    QList<ValidatorInfo> validators = co_await std::move(loading);
    co_return validators;
}

// Keeps the service alive in the same way as `topValidatorsOf`. The address is taken by value too,
// so it does not depend on a variable of the caller.
QCoro::Task<QList<StakeAccountInfo>> stakeAccountsOf(std::shared_ptr<SolanaStakingService> service, QString address)
{
    QCoro::Task<QList<StakeAccountInfo>> loading = service->getStakeAccounts(std::move(address));
    QList<StakeAccountInfo> accounts = co_await std::move(loading);
    co_return accounts;
}

// Whether the launch worked is not passed on: the result is dropped, so `stakeWith` continues the
// same way in both cases.
QCoro::Task<void> openPage(QUrl url)
{
    // A page that cannot be opened is silently not opened.
    try {
        QCoro::Task<bool> launching = launchUrlSmart(std::move(url));
        co_await std::move(launching);
    } catch (const std::exception&) {
    }
}

} // namespace

SolanaStakingScreen::SolanaStakingScreen(WalletProvider& wallet, QString rpcUrl, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_service(std::make_shared<SolanaStakingService>(std::move(rpcUrl)))
{
    setObjectName(QStringLiteral("solanaStakingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new PageAppBar(QStringLiteral("Solana Staking Preview"));
    bar->titleLabel()->setAlignment(Qt::AlignCenter);
    layout->addWidget(bar);

    auto* tabsHolder = new QWidget;
    auto* tabsLine = new QVBoxLayout(tabsHolder);
    tabsLine->setContentsMargins(16, 4, 16, 8);
    // The order of these titles must match the order in which the pages are added below, since
    // `showTab` uses one index for both.
    m_tabs = new SegmentTabs({QStringLiteral("Native Staking"), QStringLiteral("Liquid Staking")}, 0,
                             [this](int index) { showTab(index); });
    m_tabs->setObjectName(QStringLiteral("stakingTabs"));
    tabsLine->addWidget(m_tabs);
    layout->addWidget(tabsHolder);

    m_pages = new QStackedWidget;
    m_pages->addWidget(buildNativeTab());
    m_pages->addWidget(buildLiquidTab());
    layout->addWidget(m_pages, 1);

    // These need the labels and layouts made by the two build methods, so they cannot move further
    // up.
    redrawSummary();
    redrawStakeAccounts();
    redrawValidators();
    // A QCoro task starts running at once, up to its first real wait. Parts of both loads can
    // therefore run inside the constructor, which is why they come last, when all widgets exist.
    AppZone::spawn(loadValidators());
    AppZone::spawn(loadStakeAccounts());
}

SolanaStakingScreen::~SolanaStakingScreen() = default;

void SolanaStakingScreen::showTab(int index)
{
    // A wrong index is ignored, which keeps the tab bar and the visible page from drifting apart.
    if (index < 0 || index >= m_pages->count()) return;
    m_tabs->setSelectedIndex(index);
    m_pages->setCurrentIndex(index);
}

QWidget* SolanaStakingScreen::buildNativeTab()
{
    const AppTheme& t = Theme::current();
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("nativeStakingTab"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    // Summary card.
    auto* summary = new QWidget;
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(8);
    auto* summaryHead = new QHBoxLayout;
    summaryHead->setSpacing(8);
    summaryHead->addWidget(shell_tab::glyphLabel(ShellGlyph::lock, WalletUiColors::primary(), 20));
    summaryHead->addWidget(label(QStringLiteral("Your Staked SOL"), t.titleMedium.withColor(t.onSurfaceVariant), QStringLiteral("stakeSummaryTitle")), 1);
    summaryColumn->addLayout(summaryHead);
    m_total = label(QString(), t.headlineMedium.withWeight(700), QStringLiteral("stakeSummaryTotal"));
    summaryColumn->addWidget(m_total);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // A fixed text; it is not computed from the loaded validators or accounts.
    chips->addWidget(chip(QStringLiteral("~7% APY"), green(), QStringLiteral("stakeSummaryApy")));
    auto* count = chip(QString(), grey(), QStringLiteral("stakeSummaryCount"));
    // `chip` returns the panel, but `redrawSummary` has to change the text, so the label inside is
    // fetched by its name.
    m_accountCount = count->findChild<StyledLabel*>(QStringLiteral("stakeSummaryCount"));
    chips->addWidget(count);
    chips->addStretch(1);
    summaryColumn->addLayout(chips);
    AppCardParams params;
    params.padding = QMargins(16, 14, 16, 14);
    auto* summaryCard = new AppCard(summary, params);
    summaryCard->setObjectName(QStringLiteral("stakeSummaryCard"));
    column->addWidget(summaryCard);

    // The wallet's stake accounts.
    m_accountsSection = new QWidget;
    m_accountsSection->setObjectName(QStringLiteral("stakeAccountsSection"));
    auto* accountsColumn = new QVBoxLayout(m_accountsSection);
    accountsColumn->setContentsMargins(0, 0, 0, 0);
    accountsColumn->setSpacing(8);
    accountsColumn->addWidget(label(QStringLiteral("Your Stake Accounts"), t.titleMedium.withWeight(700), QStringLiteral("stakeAccountsLabel")));
    // Holds only the cards. The section's heading stays outside, so clearing this layout in
    // `redrawStakeAccounts` does not remove it.
    m_accountCards = new QVBoxLayout;
    m_accountCards->setSpacing(8);
    accountsColumn->addLayout(m_accountCards);
    column->addWidget(m_accountsSection);

    // Top validators: placeholders, the error view, or the tiles.
    column->addWidget(label(QStringLiteral("Top Validators"), t.titleMedium.withWeight(700), QStringLiteral("validatorsLabel")));
    // One of the three shows at a time; each takes only its own height.
    auto* states = new QWidget;
    states->setObjectName(QStringLiteral("validatorStates"));
    auto* statesColumn = new QVBoxLayout(states);
    statesColumn->setContentsMargins(0, 0, 0, 0);
    statesColumn->setSpacing(0);
    auto* shimmer = new QWidget;
    shimmer->setObjectName(QStringLiteral("validatorShimmer"));
    auto* shimmerColumn = new QVBoxLayout(shimmer);
    shimmerColumn->setContentsMargins(0, 0, 0, 0);
    shimmerColumn->setSpacing(8);
    for (int i = 0; i < kShimmerRows; ++i) {
        auto* row = new ShimmerSkeleton(56, CornerRadii::all(12));
        row->setObjectName(QStringLiteral("validatorShimmerRow"));
        shimmerColumn->addWidget(row);
    }
    m_shimmer = shimmer;
    statesColumn->addWidget(shimmer);

    auto* error = new QWidget;
    error->setObjectName(QStringLiteral("validatorsError"));
    auto* errorColumn = new QVBoxLayout(error);
    errorColumn->setContentsMargins(0, 16, 0, 16);
    errorColumn->setSpacing(10);
    errorColumn->addWidget(new CloudOffGlyph(40), 0, Qt::AlignHCenter);
    auto* errorText = label(QStringLiteral("Unable to load validators"), t.bodyMedium.withColor(t.onSurfaceVariant), QStringLiteral("validatorsErrorText"));
    errorText->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorText);
    QPointer<SolanaStakingScreen> self(this);
    auto* retry = new FilledButton(
        QStringLiteral("Retry"),
        [self] {
            // Retry starts a new load without waiting for an older one; the load number in
            // `loadValidators` settles which of them counts.
            if (self) AppZone::spawn(self->loadValidators());
        },
        FilledButton::Variant::outlined);
    retry->setIcon(Glyph::refresh);
    retry->setObjectName(QStringLiteral("validatorsRetry"));
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    m_errorView = error;
    // Hidden like the tiles below until `redrawValidators` has decided which of the three views
    // applies.
    error->hide();
    statesColumn->addWidget(error);

    auto* tiles = new QWidget;
    tiles->setObjectName(QStringLiteral("validatorTiles"));
    m_validatorTiles = new QVBoxLayout(tiles);
    m_validatorTiles->setContentsMargins(0, 0, 0, 0);
    m_validatorTiles->setSpacing(8);
    m_tilesView = tiles;
    tiles->hide();
    statesColumn->addWidget(tiles);
    column->addWidget(states);

    auto* more = new FilledButton(
        QStringLiteral("Preview Stake Setup"),
        [self] {
            // The button works in any load state. The sheet takes the list as it is at that
            // moment, which may be empty.
            if (self) AppZone::spawn(self->openStakeSetup());
        },
        FilledButton::Variant::filled);
    more->setIcon(Glyph::add);
    more->setObjectName(QStringLiteral("previewStakeSetup"));
    more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(more);
    column->addStretch(1);
    scroll->setContent(content);
    return scroll;
}

QWidget* SolanaStakingScreen::buildLiquidTab()
{
    const AppTheme& t = Theme::current();
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("liquidStakingTab"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    auto* info = new TintedPanel(WalletUiColors::at(WalletUiColors::primary(), 0.12), 12);
    info->setObjectName(QStringLiteral("liquidInfoBox"));
    auto* infoLine = new QHBoxLayout(info);
    infoLine->setContentsMargins(14, 12, 14, 12);
    infoLine->addWidget(label(QStringLiteral("Liquid staking gives you a token representing your staked SOL, which you can use in "
                                             "DeFi while earning staking rewards."),
                              t.bodyMedium, QStringLiteral("liquidInfoText"), true));
    column->addWidget(info);

    QPointer<SolanaStakingScreen> self(this);
    const QList<LiquidStakeProtocol>& protocols = LiquidStakeProtocol::all();
    for (qsizetype i = 0; i < protocols.size(); ++i) {
        const LiquidStakeProtocol& protocol = protocols.at(i);
        // The colour depends on the position alone and repeats after four cards: a fifth would
        // look like the first.
        const QColor color = QColor::fromRgba(kCardColors[i % 4]);
        auto* body = new QWidget;
        auto* cardColumn = new QVBoxLayout(body);
        cardColumn->setContentsMargins(0, 0, 0, 0);
        cardColumn->setSpacing(12);
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        head->addWidget(badge(protocol.name.left(1), color, Qt::white, 40, QStringLiteral("protocolBadge")), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(protocol.name + QStringLiteral(" · ") + protocol.tokenSymbol, t.titleMedium.withWeight(700),
                               QStringLiteral("protocolName")));
        texts->addWidget(label(protocol.description, t.bodySmall.withColor(t.onSurfaceVariant), QStringLiteral("protocolDescription"), true));
        head->addLayout(texts, 1);
        auto* apy = new QVBoxLayout;
        apy->setSpacing(0);
        auto* apyValue = label(QString::number(protocol.apy, 'f', 1) + u'%', TextStyle{22, 800, 0, 0, green()}, QStringLiteral("protocolApy"));
        apyValue->setAlignment(Qt::AlignRight);
        apy->addWidget(apyValue);
        auto* apyLabel = label(QStringLiteral("APY"), t.labelSmall.withColor(grey()), QStringLiteral("protocolApyLabel"));
        apyLabel->setAlignment(Qt::AlignRight);
        apy->addWidget(apyLabel);
        head->addLayout(apy);
        cardColumn->addLayout(head);

        auto* strip = new TintedPanel(WalletUiColors::at(grey(), 0.12), 10);
        auto* stripLine = new QHBoxLayout(strip);
        stripLine->setContentsMargins(10, 6, 10, 6);
        stripLine->setSpacing(8);
        stripLine->addWidget(shell_tab::glyphLabel(ShellGlyph::coins, grey(), 16));
        stripLine->addWidget(label(QStringLiteral("TVL ") + formatTvl(protocol.tvlUsd), t.bodySmall.withColor(t.onSurfaceVariant),
                                   QStringLiteral("protocolTvl")),
                             1);
        cardColumn->addWidget(strip);

        // Copied so that the button's callback owns the name and does not refer back to the loop's
        // variable.
        const QString name = protocol.name;
        auto* stake = new FilledButton(
            QStringLiteral("Stake with ") + name,
            [self, name] {
                if (self) AppZone::spawn(self->stakeWith(name));
            },
            FilledButton::Variant::outlined);
        stake->setObjectName(QStringLiteral("stakeWithButton"));
        stake->setAccessibleName(QStringLiteral("Stake with ") + name);
        stake->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        cardColumn->addWidget(stake);

        AppCardParams params;
        params.padding = QMargins(16, 14, 16, 14);
        auto* card = new AppCard(body, params);
        card->setObjectName(QStringLiteral("liquidProtocolCard"));
        column->addWidget(card);
    }
    column->addStretch(1);
    scroll->setContent(content);
    return scroll;
}

void SolanaStakingScreen::redrawSummary()
{
    // Both texts come from the same list, so total and count agree. Before the first load has
    // ended they read "0.0000 SOL" and "0 accounts".
    m_total->setText(totalStakedText(m_stakeAccounts));
    m_accountCount->setText(QString::number(m_stakeAccounts.size()) + QStringLiteral(" accounts"));
}

void SolanaStakingScreen::redrawStakeAccounts()
{
    // Set before the comparison below, so the section disappears for an empty list even when there
    // is nothing to rebuild. Its heading goes with it.
    m_accountsSection->setVisible(!m_stakeAccounts.isEmpty());
    // m_shownAccounts is a copy of what the cards were built from. With equal data the existing
    // cards stay, which spares a rebuild.
    if (m_shownAccounts == m_stakeAccounts) return;
    m_shownAccounts = m_stakeAccounts;
    shell_tab::clearLayout(m_accountCards);
    const AppTheme& t = Theme::current();
    for (const StakeAccountInfo& account : m_stakeAccounts) {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* key = label(truncateKey(account.pubkey), t.bodyMedium.withWeight(600), QStringLiteral("stakeAccountKey"));
        makeMonospace(key);
        texts->addWidget(key);
        texts->addWidget(label(QStringLiteral("Validator: ") + truncateKey(account.voter), t.bodySmall.withColor(t.onSurfaceVariant),
                               QStringLiteral("stakeAccountVoter")));
        line->addLayout(texts, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        auto* stake = label(solText(account.stake), t.bodyMedium.withWeight(700), QStringLiteral("stakeAccountStake"));
        stake->setAlignment(Qt::AlignRight);
        right->addWidget(stake);
        // The starting value covers each status that the branches below do not name. Both states
        // in transition share the amber colour and differ only in their text.
        QString status = QStringLiteral("Inactive");
        QColor statusColor = grey();
        if (account.status == StakeStatus::active) {
            status = QStringLiteral("Active");
            statusColor = green();
        } else if (account.status == StakeStatus::deactivating) {
            status = QStringLiteral("Deactivating");
            statusColor = amber();
        } else if (account.status == StakeStatus::activating) {
            status = QStringLiteral("Activating");
            statusColor = amber();
        }
        right->addWidget(chip(status, statusColor, QStringLiteral("stakeAccountStatus")), 0, Qt::AlignRight);
        line->addLayout(right);
        AppCardParams params;
        params.padding = QMargins(14, 12, 14, 12);
        auto* card = new AppCard(body, params);
        card->setObjectName(QStringLiteral("stakeAccountCard"));
        m_accountCards->addWidget(card);
    }
}

void SolanaStakingScreen::redrawValidators()
{
    // The three conditions exclude each other, so exactly one view is visible: loading wins over
    // failed, and the tiles need neither.
    m_shimmer->setVisible(m_loading);
    m_errorView->setVisible(!m_loading && m_failed);
    m_tilesView->setVisible(!m_loading && !m_failed);
    // The tiles are hidden in these states and are left as they are. If a later load brings the
    // same list, they reappear without being rebuilt.
    if (m_loading || m_failed) return;
    if (m_shownValidators == m_validators) return;
    m_shownValidators = m_validators;
    shell_tab::clearLayout(m_validatorTiles);
    const AppTheme& t = Theme::current();
    for (const ValidatorInfo& validator : m_validators) {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // `badgeLetter` sees the full key; only the text next to the badge is shortened.
        line->addWidget(badge(badgeLetter(validator.votePubkey), WalletUiColors::at(WalletUiColors::primary(), 0.2),
                              WalletUiColors::primary(), 36, QStringLiteral("validatorBadge")));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* key = label(truncateKey(validator.votePubkey), t.bodyMedium.withWeight(600), QStringLiteral("validatorKey"));
        makeMonospace(key);
        texts->addWidget(key);
        // A double is enough because `formatSol` rounds anyway: 12'345'600'000'000 lamports are
        // 12'345.6 SOL and show as "12.3K".
        const double staked = approximateAtomicUnits(validator.activatedStake, 9);
        texts->addWidget(label(formatSol(staked) + QStringLiteral(" SOL staked  ·  ") + QString::number(validator.commission) +
                                   QStringLiteral("% fee"),
                               t.bodySmall.withColor(t.onSurfaceVariant), QStringLiteral("validatorDetails")));
        line->addLayout(texts, 1);
        line->addWidget(label(QString::number(validator.estimatedApy, 'f', 1) + u'%', t.titleMedium.withColor(green()).withWeight(700),
                              QStringLiteral("validatorApy")));
        AppCardParams params;
        params.padding = QMargins(14, 10, 14, 10);
        auto* card = new AppCard(body, params);
        card->setObjectName(QStringLiteral("validatorTile"));
        m_validatorTiles->addWidget(card);
    }
}

QCoro::Task<void> SolanaStakingScreen::loadValidators()
{
    QPointer<SolanaStakingScreen> self(this);
    // Gives this load a number. If Retry starts number 2 while number 1 still waits, number 1
    // finds 2 in the member afterwards and leaves without changing anything.
    const int load = ++m_validatorLoad;
    m_loading = true;
    m_failed = false;
    // Drawn before the wait, so a Retry replaces the error view with the placeholders at once.
    redrawValidators();
    Q_EMIT changed();
    std::optional<QList<ValidatorInfo>> validators;
    try {
        QCoro::Task<QList<ValidatorInfo>> loading = topValidatorsOf(m_service);
        validators = co_await std::move(loading);
    } catch (...) {
        // An empty optional stands for a failed request, in contrast to a request that succeeded
        // with an empty list.
        validators.reset();
    }
    // A closed screen, or a newer load (Retry), decides nothing here.
    if (!self || load != self->m_validatorLoad) co_return;
    m_loading = false;
    // A failed request keeps the validators loaded earlier, and the setup sheet can still offer
    // them although the tab shows the error view.
    if (validators) m_validators = *validators;
    // An empty list counts as failed too: the user gets the error view with Retry, not a blank
    // space under the heading.
    m_failed = !validators || validators->isEmpty();
    redrawValidators();
    Q_EMIT changed();
}

QCoro::Task<void> SolanaStakingScreen::loadStakeAccounts()
{
    QPointer<SolanaStakingScreen> self(this);
    // Wallet and service are copied into the coroutine before the first wait, so the steps that
    // follow need not read them through the screen.
    QPointer<WalletProvider> wallet = m_wallet;
    std::shared_ptr<SolanaStakingService> service = m_service;
    // Only the wallet's own stake accounts: without its Solana address there are none to show.
    std::optional<QString> address;
    // A missing provider and an exception while resolving both end as "no address", and the load
    // goes on with an empty list.
    if (wallet) {
        try {
            QCoro::Task<std::optional<QString>> resolving = wallet->resolveAddressForChainFamily(ChainFamily::solana);
            address = co_await std::move(resolving);
        } catch (...) {
            address.reset();
        }
    }
    // Closed during the address lookup: leaving here saves the request for the accounts.
    if (!self) co_return;
    QList<StakeAccountInfo> accounts;
    // A blank address is treated like a missing one and no request is made for it.
    if (address && !address->trimmed().isEmpty()) {
        QCoro::Task<QList<StakeAccountInfo>> loading = stakeAccountsOf(service, *address);
        accounts = co_await std::move(loading);
    }
    // The second wait needs a check of its own, as the screen can also close while the accounts
    // are loading.
    if (!self) co_return;
    m_stakeAccounts = accounts;
    // Set for an empty result as well: it marks that the lookup has ended, not that accounts were
    // found.
    m_stakeAccountsLoaded = true;
    // Summary and cards are redrawn together, so the total on top belongs to the accounts listed
    // below it.
    redrawSummary();
    redrawStakeAccounts();
    Q_EMIT changed();
}

QCoro::Task<void> SolanaStakingScreen::openStakeSetup()
{
    // Keeps a second tap from opening another sheet over the first. The flag is set only once a
    // host was found; otherwise the button would stay blocked without a sheet to close.
    if (m_sheetOpen) co_return;
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    QPointer<SolanaStakingScreen> self(this);
    m_sheetOpen = true;
    QCoro::Task<QVariant> showing = host->showSheetForResult(stakeWizardSheet(m_validators));
    const QVariant answer = co_await std::move(showing);
    // The flag is a member, so the screen has to be known to exist before it is cleared.
    if (!self) co_return;
    m_sheetOpen = false;
    // Closing the sheet any other way gives a different answer and no notice. The host is looked
    // up again because the screen may have left it while the sheet was open.
    if (answer.toString() == QLatin1String("preview") && OverlayHost::of(this)) WalletSnackBar::info(this, kNotConnected);
    // Sent for either answer, once the sheet is closed and a new one may be opened.
    Q_EMIT stakeSetupClosed();
}

QCoro::Task<void> SolanaStakingScreen::stakeWith(QString protocolName)
{
    QPointer<SolanaStakingScreen> self(this);
    // The notice comes first, so the user sees a reaction to the tap before the browser takes
    // over.
    WalletSnackBar::info(this, QStringLiteral("Opening ") + protocolName + QStringLiteral(" staking... (External browser)"));
    // The table is read at each tap, so a site set after this screen was built is used.
    const QUrl page = LiquidStakingPages::current().pageFor(protocolName);
    if (!page.isEmpty()) {
        QCoro::Task<void> opening = openPage(page);
        co_await std::move(opening);
    }
    // Marks the end of the attempt, not its success: it is also sent when no page was found or the
    // launch failed quietly in `openPage`.
    if (self) Q_EMIT self->protocolOpened(protocolName);
}

} // namespace corvane
