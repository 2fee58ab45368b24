/*
 * Builds and paints two bottom sheets of the redesign shell: the account list and the add-wallet
 * menu. The shell assembles each sheet by hand, gives its controls tap handlers and passes the
 * result to the overlay host; a handler finds its own sheet through the widget it belongs to and
 * closes it. Tapping an account switches the wallet state, the add button lets the list go before
 * the menu opens, and a menu option pushes an onboarding screen. Handlers and coroutines may run
 * after the shell has gone, so they hold it through a QPointer and test it before use.
 */
#include "features/redesign/wallet_sheets.h"

#include "features/redesign/corvane_redesign_shell.h"
#include "platform/haptics.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "utils/string_extension.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The values are 0xAARRGGBB and are read with QColor::fromRgba, which keeps the alpha byte. A new
// colour needs its leading FF, since with 00 in front it would draw fully transparent.
constexpr QRgb kWalletPanel = 0xFF0B1220;
constexpr QRgb kAddSheet = 0xFF111B2E;
// Equal to kAddSheet, so against that colour a card is set off by its kCardBorder outline alone;
// on the darker kWalletPanel the fill shows too.
constexpr QRgb kCardDark = 0xFF111B2E;
constexpr QRgb kCardBorder = 0xFF22324F;
constexpr QRgb kGreen = 0xFF00D98B;
constexpr QRgb kAmber = 0xFFF5A623;

// Painted text takes its font through TextStyle, the type the sheet's labels are styled with, so
// it follows the same font choice as they do.
QFont fontOf(qreal size, int weight)
{
    TextStyle style;
    style.size = size;
    style.weight = weight;
    return style.font();
}

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

/// The wallet sheet's panel: #0B1220 with round top corners.
class WalletPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The outline runs up the left side, over the two rounded corners and down the right side; the
    // bottom corners stay square.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const qreal radius = 24;
        QPainterPath path;
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + radius);
        // Angles count counter-clockwise from three o'clock, so 180 with a sweep of -90 turns
        // clockwise from the left edge to the top. With radius 24 the arc's box is 48 wide and the
        // curve goes from (0, 24) to (24, 0), just where the line before it ends and the next one
        // starts.
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right() - radius, r.top());
        path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
        p.fillPath(path, QColor::fromRgba(kWalletPanel));
    }
};

QWidget* handleBar(QWidget* parent)
{
    auto* handle = new QWidget(parent);
    handle->setObjectName(QStringLiteral("sheetHandle"));
    handle->setFixedSize(36, 4);
    // A plain child widget paints no background of its own. Auto fill makes it paint the palette's
    // Window colour set below; without it the bar would not be seen.
    handle->setAutoFillBackground(true);
    QPalette palette = handle->palette();
    palette.setColor(QPalette::Window, WalletUiColors::at(WalletUiColors::muted, 0.6));
    handle->setPalette(palette);
    return handle;
}

// The sheet is looked up at tap time, because the handlers are made before the overlay exists.
// Outside an overlay the call does nothing.
void closeSheetOf(QWidget* inside)
{
    if (Overlay* overlay = Overlay::of(inside)) overlay->close();
}

void paintPlusCircle(QPainter& p, const QRectF& rect, const QColor& color)
{
    // All measures scale with the shorter side, which keeps the circle round in a rect that is not
    // square. For 20 by 20 the circle has a radius of 8.4 and each arm of the plus reaches 4 from
    // the centre.
    const qreal s = std::min(rect.width(), rect.height());
    const QPointF c = rect.center();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the icon but never gets thinner than 1.6: a side of 20 gives about
    // 1.82, while below 17.6 the floor applies.
    QPen pen(color, std::max<qreal>(1.6, s / 11));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s * 0.42, s * 0.42);
    p.drawLine(QPointF(c.x() - s * 0.2, c.y()), QPointF(c.x() + s * 0.2, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - s * 0.2), QPointF(c.x(), c.y() + s * 0.2));
    p.restore();
}

void paintDownload(QPainter& p, const QRectF& rect, const QColor& color)
{
    const qreal s = std::min(rect.width(), rect.height());
    const QPointF c = rect.center();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max<qreal>(1.6, s / 11));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // With a side of 20 the shaft goes from 7.6 above the centre to 2.4 below it. The two strokes
    // of the head meet at that same lower point, and the tray line lies 7.2 below the centre.
    p.drawLine(QPointF(c.x(), c.y() - s * 0.38), QPointF(c.x(), c.y() + s * 0.12));
    QPainterPath head;
    head.moveTo(c.x() - s * 0.2, c.y() - s * 0.08);
    head.lineTo(c.x(), c.y() + s * 0.12);
    head.lineTo(c.x() + s * 0.2, c.y() - s * 0.08);
    p.drawPath(head);
    p.drawLine(QPointF(c.x() - s * 0.36, c.y() + s * 0.36), QPointF(c.x() + s * 0.36, c.y() + s * 0.36));
    p.restore();
}

void paintKey(QPainter& p, const QRectF& rect, const QColor& color)
{
    const qreal s = std::min(rect.width(), rect.height());
    const QPointF c = rect.center();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max<qreal>(1.6, s / 11));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The ring sits left of the centre so that the whole key is balanced in the rect. With a side
    // of 20 it is 4 to the left with a radius of 3.6, the shaft starts on its right edge and ends
    // 8 right of the centre, and the two teeth hang 3.2 and 4 down from the shaft.
    const QPointF ring(c.x() - s * 0.2, c.y());
    p.drawEllipse(ring, s * 0.18, s * 0.18);
    p.drawLine(QPointF(ring.x() + s * 0.18, c.y()), QPointF(c.x() + s * 0.4, c.y()));
    p.drawLine(QPointF(c.x() + s * 0.28, c.y()), QPointF(c.x() + s * 0.28, c.y() + s * 0.16));
    p.drawLine(QPointF(c.x() + s * 0.4, c.y()), QPointF(c.x() + s * 0.4, c.y() + s * 0.2));
    p.restore();
}

void paintChevron(QPainter& p, const QRectF& rect, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = rect.center();
    // Here s is a fraction of the shorter side, not the side itself: 20 gives 4.4, so the chevron
    // is 5.28 wide and 10.56 high. The stroke stays at 1.8 whatever the size.
    const qreal s = std::min(rect.width(), rect.height()) * 0.22;
    QPainterPath path;
    path.moveTo(c.x() - s * 0.6, c.y() - s * 1.2);
    path.lineTo(c.x() + s * 0.6, c.y());
    path.lineTo(c.x() - s * 0.6, c.y() + s * 1.2);
    p.drawPath(path);
    p.restore();
}

/// Pushes a screen of the registry on the shell's navigator on a wallet page route and waits
/// for it to close; nothing once the shell is gone.
QCoro::Task<void> pushOnboardingScreen(QPointer<CorvaneRedesignShell> shell, const ScreenEntry<>* entry)
{
    try {
        QCoro::Task<void> loading = entry->load();
        co_await std::move(loading);
    } catch (...) {
        // The page shows the fallback view then.
    }
    // The shell can be deleted or hidden while the screen loads, so it is tested only after that
    // wait, and the navigator is looked up after it too. A hidden shell gets no new page.
    if (!shell || !shell->isVisible()) co_return;
    Navigator* navigator = Navigator::of(shell);
    if (!navigator) co_return;
    QPointer<Route> route = navigator->push(new WalletPageRoute(entry->pageBuilder(), entry->name()));
    // The route may already be completed or deleted when push returns. Waiting then would hang, as
    // a signal that has been emitted does not come again.
    if (route && !route->isCompleted()) {
        detail::CompletionAwaiter completion(route.data(), &Route::completed);
        co_await completion;
    }
}

} // namespace

// ---- views ----------------------------------------------------------------------------------

AddWalletOptionTile::AddWalletOptionTile(ShellIconPainter icon, QColor accent, QString title, QString subtitle,
                                         std::function<void()> onTap, QWidget* parent)
    : ShellPressable(0.98, HapticKind::none, parent), m_icon(std::move(icon)), m_accent(accent), m_title(std::move(title)),
      m_subtitle(std::move(subtitle))
{
    // Reads the member, because the title parameter has been moved from by now.
    setAccessibleName(m_title);
    // The base is given HapticKind::none, so the handler passed in is the place that fires the
    // tap's haptic.
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is pinned to the 66 of sizeHint() while the width may grow; drawContent() splits
    // this height into its two text lines.
    setFixedHeight(sizeHint().height());
    setInkColors(WalletUiColors::at(m_accent, 0.16), WalletUiColors::at(m_accent, 0.06));
}

void AddWalletOptionTile::drawContent(QPainter& p, const QRectF& box)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
    p.setBrush(QColor::fromRgba(kCardDark));
    // The half-pixel inset centres the 1 px outline on the edge pixels; on the bare box half of
    // the line would fall outside.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    const QRectF square(box.left() + 14, box.center().y() - 19, 38, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(m_accent, 0.12));
    p.drawRoundedRect(square, 10, 10);
    // An empty painter leaves just the tinted square. Otherwise the icon gets a 20 px box in the
    // middle of the 38 px square.
    if (m_icon) m_icon(p, QRectF(square.center().x() - 10, square.center().y() - 10, 20, 20), m_accent);
    // The text starts 12 after the square and leaves 40 at the right for the chevron. In a box 360
    // wide it starts at 64 and is 256 wide, so it ends at 320, before the chevron's box at 328.
    const QRectF text(square.right() + 12, box.top() + 10, box.width() - (square.right() + 12 - box.left()) - 40,
                      box.height() - 20);
    p.setFont(fontOf(15, 600));
    p.setPen(Qt::white);
    // The font must be set before this call, since the elision measures with the painter's current
    // font. A title that is too long ends in an ellipsis and does not run under the chevron.
    p.drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(m_title, Qt::ElideRight, text.width()));
    p.setFont(fontOf(12, 500));
    p.setPen(muted());
    p.drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(m_subtitle, Qt::ElideRight, text.width()));
    paintChevron(p, QRectF(box.right() - 32, box.center().y() - 10, 20, 20), muted());
}

WalletSheetRow::WalletSheetRow(int index, QString shortAddress, bool current, std::function<void()> onTap, QWidget* parent)
    : ShellPressable(0.98, HapticKind::none, parent), m_index(index), m_address(std::move(shortAddress)), m_current(current)
{
    // The object name counts from 0 and label() from 1: index 0 is walletRow0 and reads "Wallet
    // 1".
    setObjectName(QStringLiteral("walletRow%1").arg(index));
    setAccessibleName(label());
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void WalletSheetRow::drawContent(QPainter& p, const QRectF& box)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QColor brand = WalletUiColors::primary();
    const QRectF card = box.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_current ? WalletUiColors::at(brand, 0.55) : QColor::fromRgba(kCardBorder), 1));
    p.setBrush(m_current ? WalletUiColors::at(brand, 0.14) : QColor::fromRgba(kCardDark));
    p.drawRoundedRect(card, 14, 14);
    const QRectF square(box.left() + 12, box.center().y() - 20, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(m_current ? WalletUiColors::at(brand, 0.22) : QColor(0xFF1A2B45));
    p.drawRoundedRect(square, 12, 12);
    UiIcon(Glyph::wallet).paint(p, square.adjusted(10, 10, -10, -10), m_current ? brand : muted());
    // The current row gives up 44 at the right for its badge, which starts 36 from the edge, so 8
    // stay free between them. At a width of 360 the text ends at 316 there and at 348 in the other
    // rows.
    const qreal right = m_current ? box.right() - 44 : box.right() - 12;
    const QRectF text(square.right() + 12, box.top() + 10, right - square.right() - 12, box.height() - 20);
    p.setFont(fontOf(15, 700));
    p.setPen(m_current ? QColor(Qt::white) : muted());
    p.drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, label());
    p.setFont(fontOf(12, 500));
    p.setPen(muted());
    p.drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               m_address);
    if (m_current) {
        const QRectF badge(box.right() - 36, box.center().y() - 11, 22, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(brand);
        p.drawEllipse(badge);
        paintShellGlyph(p, ShellGlyph::check, badge.adjusted(4, 4, -4, -4), Qt::white);
    }
}

// ---- the shell's sheets ---------------------------------------------------------------------

QString CorvaneRedesignShell::shortAddress(const QString& text) { return StringExtension::truncateMiddle(text, 6, 4); }

// Shows the account list and finishes when that sheet completes. The host is looked up before any
// widget is made, because the panel has no parent until it is shown and an early return would leak
// it.
QCoro::Task<void> CorvaneRedesignShell::showWalletSheet()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    QPointer<CorvaneRedesignShell> self(this);
    // The row handlers reach the wallet through this guarded pointer and not through the shell, so
    // a tap after the provider has gone just closes the sheet.
    QPointer<WalletProvider> walletRef(&wallet());

    auto* panel = new WalletPanel;
    panel->setObjectName(QStringLiteral("walletSheet"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 12, 16, 20);
    column->setSpacing(8);
    column->addWidget(handleBar(panel), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* title = new StyledLabel(QStringLiteral("My Wallets"), Theme::current().titleMedium.withWeight(700), panel);
    title->setObjectName(QStringLiteral("walletSheetTitle"));
    column->addWidget(title);
    // The accounts and the current index are read once, here. An open sheet keeps these rows, and
    // each handler switches by the index its account had at this moment.
    const QStringList accounts = wallet().accounts();
    const int current = wallet().currentAccountIndex();
    for (int i = 0; i < accounts.size(); ++i) {
        // The row is made with an empty handler and gets the real one next, because the handler
        // captures the row itself to find the sheet to close.
        auto* row = new WalletSheetRow(i, shortAddress(accounts[i].trimmed().toLower()), i == current, {}, panel);
        row->setOnTap([row, walletRef, i] {
            Haptics::instance().selectionClick();
            // Wallet state selects the account at once and derives its key behind the sheet.
            if (walletRef) walletRef->switchAccount(i);
            closeSheetOf(row);
        });
        column->addWidget(row);
    }
    column->addSpacing(4);
    auto* add = new WebPressable(
        [](QPainter& p, const QRectF& box) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
            p.setBrush(QColor::fromRgba(kCardDark));
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
            p.setFont(fontOf(15, 700));
            const QString label = QStringLiteral("Add wallet");
            // The 28 covers the 18 px icon and a gap of 10, so icon and text are centred as one
            // group. With a label 80 wide in a box of 328, w is 108 and left is 110: the icon
            // fills 110 to 128 and the text runs from 138 to 218, leaving 110 on both sides.
            const qreal w = QFontMetricsF(p.font()).horizontalAdvance(label) + 28;
            const qreal left = box.center().x() - w / 2;
            UiIcon(Glyph::add).paint(p, QRectF(left, box.center().y() - 9, 18, 18), WalletUiColors::primary());
            p.setPen(WalletUiColors::primary());
            p.drawText(QRectF(left + 28, box.top(), w, box.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        },
        QSize(320, 48), {}, panel);
    add->setObjectName(QStringLiteral("walletSheetAdd"));
    add->setAccessibleName(QStringLiteral("Add wallet"));
    add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    add->setFixedHeight(48);
    add->setAction([add, self] {
        Haptics::instance().lightImpact();
        // A QPointer, because close() may delete the overlay before it returns; the test further
        // down tells the two cases apart.
        QPointer<Overlay> sheet = Overlay::of(add);
        if (sheet) sheet->close();
        if (!self) return;
        // The second sheet opens once the first has gone, so the two never show together.
        if (!sheet) {
            self->showAddWalletSheet();
            return;
        }
        // The shell is the context object, so the connection goes away with it and no menu is
        // opened for a deleted shell.
        QObject::connect(sheet.data(), &QObject::destroyed, self.data(), [self] {
            if (self) self->showAddWalletSheet();
        });
    });
    column->addWidget(add);

    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    QPointer<Overlay> overlay = host->showSheet(panel, options);
    // The wait is skipped for a sheet that is already completed or gone, as its signal would not
    // come again. Nothing after the wait touches the shell, which may have been deleted by then.
    if (overlay && !overlay->isCompleted()) co_await qCoro(overlay.data(), &Overlay::completed);
}

// Opens the menu and returns at once, without waiting for it to close. As in showWalletSheet(),
// the host is checked before the parentless body is made.
void CorvaneRedesignShell::showAddWalletSheet()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    QPointer<CorvaneRedesignShell> self(this);
    ScreenRegistry& registry = ScreenRegistry::instance();

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("addWalletSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(handleBar(body), 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(new StyledLabel(QStringLiteral("Add wallet"), Theme::current().titleMedium.withWeight(700), body));
    column->addSpacing(4);
    auto* line = new StyledLabel(QStringLiteral("Create a fresh seed phrase or import an existing wallet."),
                                 Theme::current().bodySmall.withColor(muted()), body);
    line->setWordWrap(true);
    column->addWidget(line);
    column->addSpacing(14);

    // The creation and import screens ask before they store a new wallet over the one on
    // this device.
    auto open = [self](QWidget* from, const ScreenEntry<>* entry) {
        Haptics::instance().lightImpact();
        closeSheetOf(from);
        // The returned task is dropped on purpose of the flow here: a QCoro task starts at once
        // and runs on without being awaited. The shell pointer and the entry are passed by value,
        // so they outlast the sheet and its handlers.
        pushOnboardingScreen(self, entry);
    };
    struct Option {
        const char* name;
        ShellIconPainter icon;
        QColor accent;
        QString title;
        QString subtitle;
        // Points into the registry singleton, so it stays usable after the option list itself has
        // gone.
        const ScreenEntry<>* entry;
    };
    const QList<Option> options{
        {"createWallet", paintPlusCircle, WalletUiColors::primary(), QStringLiteral("Create new wallet"),
         QStringLiteral("Generate a fresh 12-word seed and back it up now."), &registry.createWalletScreen},
        {"importSeed", paintDownload, QColor::fromRgba(kGreen), QStringLiteral("Import seed phrase"),
         QStringLiteral("12 or 24-word recovery phrase from another wallet."), &registry.importWalletScreen},
        {"importKey", paintKey, QColor::fromRgba(kAmber), QStringLiteral("Import private key"),
         QStringLiteral("Single-key import (no recovery phrase)."), &registry.importWalletScreen},
    };
    for (qsizetype i = 0; i < options.size(); ++i) {
        const Option& option = options[i];
        if (i > 0) column->addSpacing(8);
        auto* tile = new AddWalletOptionTile(option.icon, option.accent, option.title, option.subtitle, {}, body);
        tile->setObjectName(QString::fromLatin1(option.name));
        // Copied out because option refers to the local list, which dies when this function
        // returns, long before the tile is tapped.
        const ScreenEntry<>* entry = option.entry;
        tile->setOnTap([tile, open, entry] { open(tile, entry); });
        column->addWidget(tile);
    }
    column->addSpacing(16);
    auto* manage = new WebPressable(
        [](QPainter& p, const QRectF& box) {
            p.setFont(fontOf(14, 600));
            p.setPen(WalletUiColors::primary());
            p.drawText(box, Qt::AlignCenter, QStringLiteral("Manage existing wallets →"));
        },
        QSize(260, 32), {}, body);
    manage->setObjectName(QStringLiteral("manageWallets"));
    manage->setAccessibleName(QStringLiteral("Manage existing wallets →"));
    manage->setFixedHeight(32);
    manage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The sheet is closed first and through the button, so it goes away even when the shell no
    // longer exists; the tab change needs the shell.
    manage->setAction([manage, self] {
        Haptics::instance().selectionClick();
        closeSheetOf(manage);
        if (self) self->changeTab(QStringLiteral("settings"));
    });
    column->addWidget(manage);

    host->showSheet(new BottomSheetCard(body, {16, 16, 16, 24}, QColor::fromRgba(kAddSheet)));
}

} // namespace corvane
