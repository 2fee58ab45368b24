/*
 * Builds the detail page of one asset, with its value, price, chart, statistics and facts, and
 * carries out the shell's actions on that asset. The page is built once from a copied ShellAsset;
 * afterwards a settings change refreshes its texts, and the shell's rebuilt signal refreshes its
 * chart. Taps on the page go to the shell, which holds the chosen period and the chart runs, and
 * the page reads both back from there. The explorer, copy and share actions are coroutines that
 * get the account's address through walletAddressForAsset. Since the shell may be destroyed while
 * they wait, they check a QPointer to it before touching it again.
 */
#include "features/redesign/asset_detail_overlay.h"

#include "core/multichain/chain_adapter_registry.h"
#include "core/multichain/chain_family.h"
#include "core/portfolio/home_multichain_balance_aggregator.h"
#include "core/security/secure_clipboard_service.h"
#include "features/home/portfolio_chart.h"
#include "features/redesign/corvane_redesign_shell.h"
#include "features/redesign/home_format.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/redesign/shell_fallback_screens.h"
#include "platform/haptics.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/launch_url_helper.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

// The colours are written as 0xAARRGGBB, so the leading FF means fully opaque. Convert them with
// QColor::fromRgba, which keeps the alpha byte; the plain QColor(QRgb) constructor ignores it.
constexpr QRgb kCardDark = 0xFF111B2E;
constexpr QRgb kCardBorder = 0xFF22324F;
constexpr QRgb kVerified = 0xFF00D98B;
// Stands in for an amount of money while showFiat() is false. Its length is fixed, so it gives no
// hint of how large the hidden amount is.
const QString kMask = QStringLiteral("••••");

// Goes through TextStyle instead of building a QFont directly, so text painted by hand gets its
// font the same way as the text styles handed to StyledLabel.
QFont fontOf(qreal size, int weight, qreal spacing = 0)
{
    TextStyle style;
    style.size = size;
    style.weight = weight;
    style.letterSpacing = spacing;
    return style.font();
}

TextStyle styleOf(qreal size, int weight, QColor color)
{
    TextStyle style;
    style.size = size;
    style.weight = weight;
    style.color = color;
    return style;
}

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor riseColor() { return QColor::fromRgba(WalletUiColors::success); }
QColor fallColor() { return QColor::fromRgba(WalletUiColors::error); }

// Turns NaN, infinities and negative numbers into 0, so sums and divisions built on an asset's
// numbers stay finite. Callers then need to test only for "> 0".
double positiveOrZero(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

// A value that is not finite prints as "0.00" instead of "nan" or "inf".
QString twoDecimals(double value) { return QString::number(std::isfinite(value) ? value : 0, 'f', 2); }

/// "+" when rising, then the change with two decimals and "%".
QString signedChange(double change)
{
    // Only the plus sign is added here, since a negative number brings its own minus: 1.5 gives
    // "+1.50%", -1.5 gives "-1.50%" and 0 gives "+0.00%". NaN fails the comparison and gives
    // "0.00%" without a sign.
    return (change >= 0 ? QStringLiteral("+") : QString()) + twoDecimals(change) + u'%';
}

/// A card frame: the dark card fill with a thin border.
class CardFrame : public QWidget {
public:
    explicit CardFrame(qreal radius, QWidget* parent = nullptr) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
        p.setBrush(QColor::fromRgba(kCardDark));
        // The half-pixel inset puts the middle of the one-pixel border on pixel centres, so the
        // line stays sharp and no part of it is clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

/// The row's badge at a fixed size.
class AssetBadge : public QWidget {
public:
    // Keeps its own copy of the asset, so the badge can repaint at any time without the row it
    // came from.
    AssetBadge(ShellAsset asset, int side, QWidget* parent = nullptr) : QWidget(parent), m_asset(std::move(asset))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintAssetIcon(p, m_asset, QRectF(rect()));
    }

private:
    ShellAsset m_asset;
};

/// A thin horizontal line in the middle of a fixed height.
class DividerLine : public QWidget {
public:
    explicit DividerLine(int height, QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
        // The height is mostly empty space around the line: with a height of 16 the line lies at y
        // = 8, which gives the rows above and below it equal distance.
        p.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    }
};

/// Lays its cards out two per row, each 1.7 times as wide as high, 10 apart.
class StatGrid : public QWidget {
public:
    static constexpr int kGap = 10;
    static constexpr qreal kAspect = 1.7;

    explicit StatGrid(QWidget* parent = nullptr) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The height follows from the width through the card aspect, so a parent layout that
        // supports height-for-width has to be told to ask for it.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Takes ownership of the card through setParent. The card gets its place only in resizeEvent,
    // and Qt hides a widget when its parent changes, so add the cards before the grid is first
    // shown.
    void add(QWidget* card)
    {
        card->setParent(this);
        m_cards.append(card);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounds up, so an odd last card gets a row of its own: 3 cards give (3 + 1) / 2 = 2 rows,
        // and 4 cards also give 2. Without cards there are no rows, and the max below keeps the
        // gap total from going negative.
        const int rows = static_cast<int>((m_cards.size() + 1) / 2);
        return rows * cardHeight(width) + std::max(0, rows - 1) * kGap;
    }
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // A scrolling page does not ask for the height at a width, so the grid fixes its own.
        const int wanted = heightForWidth(width());
        // Setting a fixed height can cause another resize. The comparison ends that cycle, because
        // the second pass finds both limits already at the wanted height.
        if (minimumHeight() != wanted || maximumHeight() != wanted) setFixedHeight(wanted);
        // The integer division must match the one in cardHeight, or the placed cards and the
        // reported height would drift apart. At an odd width such as 361 each card is 175 wide and
        // one pixel stays free at the right.
        const int cardWidth = (width() - kGap) / 2;
        const int h = cardHeight(width());
        for (qsizetype i = 0; i < m_cards.size(); ++i) {
            const int column = static_cast<int>(i % 2);
            const int row = static_cast<int>(i / 2);
            m_cards[i]->setGeometry(column * (cardWidth + kGap), row * (h + kGap), cardWidth, h);
        }
    }

private:
    // At a width of 360 a card is (360 - 10) / 2 = 175 wide, and 175 / 1.7 = 102.9 rounds to 103.
    // Four cards then need 2 * 103 + 10 = 216.
    static int cardHeight(int width) { return static_cast<int>(std::round(((width - kGap) / 2) / kAspect)); }
    QList<QWidget*> m_cards;
};

// The match is exact and case-sensitive. An unknown key gives nullopt, which the address and
// explorer lookups below treat as "nothing to offer" instead of falling back to the EVM family.
std::optional<ChainFamily> familyOfChainKey(const QString& key)
{
    if (key == QLatin1String("eth")) return ChainFamily::evm;
    if (key == QLatin1String("btc")) return ChainFamily::bitcoin;
    if (key == QLatin1String("sol")) return ChainFamily::solana;
    if (key == QLatin1String("sui")) return ChainFamily::sui;
    if (key == QLatin1String("trx")) return ChainFamily::tron;
    return std::nullopt;
}

// Gives the id under which the wallet looks up the chain model of a family outside EVM. EVM has no
// single id here and falls to 0, so callers must handle that family first, as explorerUrlForAsset
// does by taking the current chain.
qint64 pseudoChainIdOf(ChainFamily family)
{
    switch (family) {
    case ChainFamily::bitcoin: return PseudoChainId::bitcoin;
    case ChainFamily::solana: return PseudoChainId::solana;
    case ChainFamily::sui: return PseudoChainId::sui;
    case ChainFamily::tron: return PseudoChainId::tron;
    default: return 0;
    }
}

/// An explorer base the system may open: http or https with a host, trailing "/" removed.
std::optional<QString> launchableExplorerBase(const QString& url)
{
    QString base = url.trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    // Catches blank input as well as a text made only of slashes, which the loop above has reduced
    // to nothing.
    if (base.isEmpty()) return std::nullopt;
    // Strict mode rejects a malformed address, where the default tolerant mode would try to repair
    // it. The host test also turns away texts that have a scheme but name no server.
    const QUrl parsed(base, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return std::nullopt;
    return base;
}

// Shows the content as a sheet and completes with the value it was closed with. The result is an
// invalid QVariant when the host gives no overlay, so callers can treat that case like a sheet
// closed without a choice.
QCoro::Task<QVariant> presentSheet(OverlayHost* host, QWidget* content, int maxWidth)
{
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = maxWidth;
    QPointer<Overlay> overlay = host->showSheet(content, options);
    if (!overlay) co_return QVariant();
    // An overlay that is already completed has sent its signal, so waiting for it below would
    // never end. The stored result is returned at once instead.
    if (overlay->isCompleted()) co_return overlay->result();
    const QVariant result = co_await qCoro(overlay.data(), &Overlay::completed);
    co_return result;
}

// Finds the sheet from any widget inside it, so an entry needs no pointer to its overlay. Nothing
// happens when the widget is not in one.
void closeSheetOf(QWidget* inside, const QVariant& result = {})
{
    if (Overlay* overlay = Overlay::of(inside)) overlay->close(result);
}

QWidget* sheetHandle(QWidget* parent)
{
    auto* handle = new QWidget(parent);
    handle->setObjectName(QStringLiteral("sheetHandle"));
    handle->setFixedSize(36, 4);
    // The palette's Window colour is painted only with this switched on; without it the handle
    // would be invisible.
    handle->setAutoFillBackground(true);
    QPalette palette = handle->palette();
    palette.setColor(QPalette::Window, WalletUiColors::at(WalletUiColors::muted, 0.6));
    handle->setPalette(palette);
    return handle;
}

/// One entry of the "More" sheet.
WebPressable* moreEntry(UiIcon icon, const QString& title, const QString& result, QWidget* parent)
{
    // The drawer captures the icon and title by value because it runs at each repaint, long after
    // this function has returned. The text starts at 48: 12 of margin, 20 of icon and 16 between
    // them.
    auto* entry = new WebPressable(
        [icon, title](QPainter& p, const QRectF& box) {
            icon.paint(p, QRectF(box.left() + 12, box.center().y() - 10, 20, 20), Qt::white);
            p.setFont(fontOf(15, 600));
            p.setPen(Qt::white);
            p.drawText(box.adjusted(48, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
        },
        QSize(320, 52), {}, parent);
    // Set after construction because the action needs the entry itself to find its sheet. The
    // result text is the contract with showAssetMoreSheet, which compares it to choose the action,
    // and it also ends up in the object name.
    entry->setAction([entry, result] { closeSheetOf(entry, result); });
    entry->setObjectName(QStringLiteral("assetMore_") + result);
    entry->setAccessibleName(title);
    entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    entry->setFixedHeight(52);
    return entry;
}

// Starts from the style's standard spec and replaces only its duration, given in milliseconds.
void showSnack(QWidget* context, WalletSnackBar::Style style, const QString& message, int ms)
{
    SnackBarSpec spec = WalletSnackBar::specFor(style, message);
    spec.duration = std::chrono::milliseconds(ms);
    WalletSnackBar::present(context, spec);
}

// Started from a snack bar's button without anyone waiting for it, so it takes the address by
// value into its own frame and lets no exception out.
QCoro::Task<void> copyAddressQuietly(QString address)
{
    try {
        QCoro::Task<void> copying = SecureClipboardService::copyAddress(std::move(address));
        co_await std::move(copying);
    } catch (...) {
        // The system refused the clipboard; nothing was copied, so nothing is claimed.
    }
}

} // namespace

// ---- small views ----------------------------------------------------------------------------

namespace {
QSize periodChipSize(const QString& period)
{
    // The text width is rounded up before 24 is added for both sides together, so a fractional
    // width never cuts the label. A text 15.3 wide gives 16 + 24 = 40.
    return {static_cast<int>(std::ceil(QFontMetricsF(fontOf(12, 700)).horizontalAdvance(period))) + 24, 28};
}
} // namespace

// The base class is initialised before the members, so the size is measured from the parameter
// before it is moved into m_period. After that only m_period may be read. The base starts with an
// empty drawer, which setSelected(false) replaces.
PeriodChip::PeriodChip(QString period, std::function<void()> onTap, QWidget* parent)
    : WebPressable({}, periodChipSize(period), std::move(onTap), parent), m_period(std::move(period))
{
    setObjectName(QStringLiteral("assetPeriod_") + m_period);
    setAccessibleName(m_period);
    setFixedSize(periodChipSize(m_period));
    setSelected(false);
}

void PeriodChip::setSelected(bool selected)
{
    // Skips needless repaints when refreshChart sets the state of all chips again. The first call
    // must get through even if the state is unchanged, because the chip has no drawer until then;
    // m_drawn records that.
    if (m_drawn && selected == m_selected) return;
    m_drawn = true;
    m_selected = selected;
    const QString label = m_period;
    // The drawer holds copies of the label and state instead of reading the members, so each
    // change of state has to install a new one.
    setDrawer([label, selected](QPainter& p, const QRectF& box) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF pill = box.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(selected ? QPen(Qt::NoPen) : QPen(WalletUiColors::at(WalletUiColors::muted, 0.4), 1));
        p.setBrush(selected ? QBrush(WalletUiColors::primary()) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p.setFont(fontOf(12, 700));
        p.setPen(selected ? QColor(Qt::white) : muted());
        p.drawText(box, Qt::AlignCenter, label);
    });
    update();
}

// The sign is fixed at construction and decides only the colour of the caption; the texts are
// painted as they come in the item.
StatCard::StatCard(StatItemData item, bool positive, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_positive(positive)
{
    setObjectName(QStringLiteral("statCard_") + m_item.title);
    setAccessibleName(m_item.title);
}

QColor StatCard::captionColor() const { return m_positive ? riseColor() : fallColor(); }

namespace {
QFont statTitleFont() { return fontOf(11, 600, 0.8); }
QFont statValueFont() { return fontOf(18, 700); }
QFont statCaptionFont() { return fontOf(12, 600); }
} // namespace

// Stacks title, value and caption as one block, with gaps of 6 and 2, and centres it vertically
// inside the padding. paintEvent relies on this order when it indexes the list with 0, 1 and 2.
QList<QRectF> StatCard::lineRects() const
{
    const QRectF inner = QRectF(rect()).adjusted(14, 12, -14, -12);
    const qreal titleH = QFontMetricsF(statTitleFont()).height();
    const qreal valueH = QFontMetricsF(statValueFont()).height();
    const qreal captionH = QFontMetricsF(statCaptionFont()).height();
    const qreal total = titleH + 6 + valueH + 2 + captionH;
    // In a card 103 high the padding leaves 79; if the lines and gaps add up to 67, the block
    // starts (79 - 67) / 2 = 6 lower. With too little room the offset stays 0, so the title
    // remains inside and the overflow goes to the bottom.
    const qreal top = inner.top() + std::max<qreal>(0, (inner.height() - total) / 2);
    return {QRectF(inner.left(), top, inner.width(), titleH),
            QRectF(inner.left(), top + titleH + 6, inner.width(), valueH),
            QRectF(inner.left(), top + titleH + 6 + valueH + 2, inner.width(), captionH)};
}

void StatCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
    p.setBrush(QColor::fromRgba(kCardDark));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const QList<QRectF> lines = lineRects();
    auto line = [&](const QFont& font, const QColor& color, const QString& text, const QRectF& box) {
        p.setFont(font);
        p.setPen(color);
        // Text wider than its line is shortened with an ellipsis at the right, so a long value
        // cannot run over the card's border.
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
    };
    line(statTitleFont(), muted(), m_item.title.toUpper(), lines[0]);
    line(statValueFont(), Qt::white, m_item.value, lines[1]);
    line(statCaptionFont(), captionColor(), m_item.caption, lines[2]);
}

// Title and value are painted into the same rectangle from opposite sides and are not shortened,
// so together they must fit the row's width.
MetaRow::MetaRow(QString title, QString value, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_value(std::move(value))
{
    setObjectName(QStringLiteral("metaRow_") + m_title);
    setFixedHeight(22);
}

void MetaRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(fontOf(13, 500));
    p.setPen(muted());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    p.setFont(fontOf(13, 600));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, m_value);
}

AssetDetailBottomBar::AssetDetailBottomBar(std::function<void()> onReceive, std::function<void()> onSend,
                                           std::function<void()> onSwap, std::function<void()> onMore, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("assetDetailBottomBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row needs 8 above, 44 for the buttons and 20 below, 72 in all; a change to the margins
    // or button height has to agree with the size hint.
    setFixedHeight(sizeHint().height());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 20);
    row->setSpacing(8);
    const QList<Button> buttons{
        {QStringLiteral("↓ Receive"), std::move(onReceive), false},
        {QStringLiteral("↑ Send"), std::move(onSend), true},
        {QStringLiteral("⇄ Swap"), std::move(onSwap), false},
        {QStringLiteral("··· More"), std::move(onMore), false},
    };
    // Runs parallel to the list above: entry i names button i. Reordering one list without the
    // other would give buttons the wrong object names.
    const QStringList names{QStringLiteral("receive"), QStringLiteral("send"), QStringLiteral("swap"), QStringLiteral("more")};
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const Button& b = buttons[i];
        const QString label = b.label;
        const bool primary = b.primary;
        // The label and primary flag are copied for the drawer, because the list of buttons is
        // gone once the constructor returns.
        auto* button = new WebPressable(
            [label, primary](QPainter& p, const QRectF& box) {
                p.setRenderHint(QPainter::Antialiasing);
                const QRectF shape = box.adjusted(0.5, 0.5, -0.5, -0.5);
                if (primary) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(WalletUiColors::primary());
                } else {
                    p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
                    p.setBrush(QColor::fromRgba(kCardDark));
                }
                p.drawRoundedRect(shape, 14, 14);
                p.setFont(fontOf(13, 700));
                p.setPen(primary ? QColor(Qt::white) : muted());
                p.drawText(box, Qt::AlignCenter, label);
            },
            QSize(80, 44), b.onTap, this);
        button->setObjectName(QStringLiteral("assetBar_") + names[i]);
        button->setAccessibleName(label);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFixedHeight(44);
        // The equal stretch shares the width among the buttons. A bar 360 wide leaves 360 - 40 -
        // 24 = 296, or 74 each, which is less than the hinted 80, so no explicit minimum width is
        // kept.
        button->setMinimumWidth(0);
        row->addWidget(button, 1);
        m_buttons.append(button);
    }
}

void AssetDetailBottomBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor background = Theme::current().surface;
    // Slightly translucent, so page content lying under the bar still shows through faintly.
    background.setAlphaF(0.95);
    p.fillRect(rect(), background);
    p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
    p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}

// ---- the overlay ----------------------------------------------------------------------------

const QStringList& AssetDetailOverlay::periods()
{
    // The texts serve both as chip labels and as the values stored and compared as the shell's
    // chart period, so changing one changes the key as well. The list order is the order of the
    // chips.
    static const QStringList all{QStringLiteral("1H"), QStringLiteral("1D"), QStringLiteral("1W"),
                                 QStringLiteral("1M"), QStringLiteral("1Y"), QStringLiteral("All")};
    return all;
}

AssetDetailOverlay::AssetDetailOverlay(CorvaneRedesignShell& shell, ShellAsset asset, QWidget* parent)
    : QWidget(parent), m_shell(&shell), m_asset(std::move(asset))
{
    setObjectName(QStringLiteral("assetDetailOverlay"));
    // Read once while building; fiat() puts this symbol before each amount for as long as the
    // overlay lives.
    m_fiatSymbol = HomeFormat::fiatSymbol(shell.wallet().fiatCurrency());

    auto* page = shell_tab::scrollPage(this, QStringLiteral("assetDetailScroll"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 12, 20, 120);
    column->setSpacing(0);

    // The callbacks below hold this guarded pointer instead of the reference, so a tap that
    // arrives after the shell is gone does nothing.
    QPointer<CorvaneRedesignShell> target(&shell);
    m_header = new SubHeader(m_asset.name, m_asset.symbol, new AssetBadge(m_asset, 36), [target] {
        if (target) target->backToTab();
    }, page);
    column->addWidget(m_header);

    column->addSpacing(16);
    // The labels start empty and are filled by refreshTexts at the end of the constructor, so
    // their wording is decided in one place for the first display and later changes.
    m_value = new StyledLabel(QString(), styleOf(36, 700, Qt::white), page);
    m_value->setObjectName(QStringLiteral("assetValue"));
    column->addWidget(m_value);
    column->addSpacing(2);
    m_amount = new StyledLabel(QString(), styleOf(14, 500, muted()), page);
    m_amount->setObjectName(QStringLiteral("assetAmount"));
    column->addWidget(m_amount);

    m_chipHolder = new QWidget(page);
    auto* chipRow = new QHBoxLayout(m_chipHolder);
    chipRow->setContentsMargins(0, 8, 0, 0);
    // Decided once for the page, so the change chip, the change beside the price and the chart
    // line share one colour.
    const QColor changeColor = rising() ? riseColor() : fallColor();
    m_chip = new StyledLabel(QString(), styleOf(12, 700, changeColor), m_chipHolder);
    m_chip->setObjectName(QStringLiteral("assetChangeChip"));
    m_chip->setContentsMargins(10, 4, 10, 4);
    m_chip->setAutoFillBackground(true);
    {
        QPalette palette = m_chip->palette();
        palette.setColor(QPalette::Window, WalletUiColors::at(changeColor, 0.12));
        m_chip->setPalette(palette);
    }
    chipRow->addWidget(m_chip);
    chipRow->addStretch(1);
    column->addWidget(m_chipHolder);
    // Hides the holder and not just the chip, so the 8 points of margin above it disappear too
    // when the asset has no price.
    m_chipHolder->setVisible(m_asset.hasPrice);

    column->addSpacing(16);
    auto* market = new CardFrame(20, page);
    market->setObjectName(QStringLiteral("assetMarketCard"));
    auto* marketColumn = new QVBoxLayout(market);
    marketColumn->setContentsMargins(16, 16, 16, 16);
    marketColumn->setSpacing(0);
    auto* priceRow = new QHBoxLayout;
    priceRow->setSpacing(8);
    m_price = new StyledLabel(QString(), styleOf(22, 700, Qt::white), market);
    m_price->setObjectName(QStringLiteral("assetMarketPrice"));
    priceRow->addWidget(m_price);
    m_priceChange = new StyledLabel(QString(), styleOf(13, 700, changeColor), market);
    m_priceChange->setObjectName(QStringLiteral("assetMarketChange"));
    m_priceChange->setVisible(m_asset.hasPrice);
    priceRow->addWidget(m_priceChange);
    priceRow->addStretch(1);
    marketColumn->addLayout(priceRow);
    auto* caption = new StyledLabel(QStringLiteral("Market price"), styleOf(12, 500, muted()), market);
    marketColumn->addWidget(caption);
    marketColumn->addSpacing(12);

    m_chartBox = new QStackedWidget(market);
    m_chartBox->setObjectName(QStringLiteral("assetChartArea"));
    // The fixed height keeps the cards below from moving when the chart and its placeholder change
    // places.
    m_chartBox->setFixedHeight(120);
    m_chartUnavailable = new StyledLabel(QStringLiteral("Chart data unavailable"), styleOf(13, 500, muted()));
    m_chartUnavailable->setObjectName(QStringLiteral("assetChartUnavailable"));
    m_chartUnavailable->setAlignment(Qt::AlignCenter);
    // Added first, which makes it the stack's current page. The placeholder is therefore what
    // shows until refreshChart finds usable values.
    m_chartBox->addWidget(m_chartUnavailable);
    PortfolioChart::Options options;
    options.color = changeColor;
    options.showEndDot = true;
    options.lineWidth = 2;
    // Starts without values; refreshChart supplies them before it brings this page to the front.
    m_chart = new PortfolioChart({}, std::move(options));
    m_chart->setObjectName(QStringLiteral("assetChart"));
    // The chart repaints on its own layer, so its animation leaves the card alone.
    m_chart->setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_chartBox->addWidget(m_chart);
    marketColumn->addWidget(m_chartBox);
    marketColumn->addSpacing(12);

    auto* chips = new QWidget(market);
    chips->setObjectName(QStringLiteral("assetPeriodChips"));
    auto* flow = new FlowLayout(chips, 6);
    for (const QString& period : periods()) {
        // A tap only reports the period to the shell. The chips change their look when
        // refreshChart compares each of them with the shell's period, so two cannot stay selected
        // at once.
        auto* chip = new PeriodChip(period, [target, period] {
            if (target) target->selectAssetChartPeriod(period);
        }, chips);
        chip->setSelected(period == shell.assetChartPeriod());
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    marketColumn->addWidget(chips);
    column->addWidget(market);

    column->addSpacing(16);
    auto* grid = new StatGrid(page);
    grid->setObjectName(QStringLiteral("assetStatGrid"));
    // The cards take their texts from this one call and are kept in m_stats in the same order.
    for (const StatItemData& item : statItems()) {
        auto* card = new StatCard(item, rising());
        grid->add(card);
        m_stats.append(card);
    }
    column->addWidget(grid);

    column->addSpacing(16);
    auto* info = new CardFrame(20, page);
    info->setObjectName(QStringLiteral("assetInfoCard"));
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(16, 16, 16, 16);
    infoColumn->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new StyledLabel(QStringLiteral("Token Intelligence"), styleOf(16, 700, Qt::white), info));
    auto* verified = new StyledLabel(QStringLiteral("✓ Verified"), styleOf(11, 700, QColor::fromRgba(kVerified)), info);
    verified->setObjectName(QStringLiteral("assetVerifiedChip"));
    verified->setContentsMargins(8, 3, 8, 3);
    verified->setAutoFillBackground(true);
    {
        QPalette palette = verified->palette();
        palette.setColor(QPalette::Window, WalletUiColors::at(QColor::fromRgba(kVerified), 0.14));
        verified->setPalette(palette);
    }
    titleRow->addWidget(verified);
    titleRow->addStretch(1);
    infoColumn->addLayout(titleRow);
    infoColumn->addSpacing(14);
    const QList<std::pair<QString, QString>> meta{
        {QStringLiteral("Asset type"), m_asset.isNative ? QStringLiteral("Native coin") : QStringLiteral("Token")},
        {QStringLiteral("Circulating supply"), QStringLiteral("--")},
        {QStringLiteral("Total supply"), QStringLiteral("--")},
        {QStringLiteral("Supported"), QStringLiteral("Send · Receive · Swap")},
    };
    for (qsizetype i = 0; i < meta.size(); ++i) {
        // A line goes before each row except the first, so the list has lines between rows but
        // none at its ends.
        if (i > 0) infoColumn->addWidget(new DividerLine(16, info));
        auto* metaRow = new MetaRow(meta[i].first, meta[i].second, info);
        infoColumn->addWidget(metaRow);
        m_metaRows.append(metaRow);
    }
    infoColumn->addSpacing(14);
    // The tap handler gets its own copy of the asset and the guarded shell pointer, so it does not
    // depend on the overlay.
    const ShellAsset row = m_asset;
    m_explorer = new WebPressable(
        [](QPainter& p, const QRectF& box) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(WalletUiColors::at(WalletUiColors::primary(), 0.45), 1));
            p.setBrush(WalletUiColors::at(WalletUiColors::primary(), 0.16));
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
            p.setFont(fontOf(14, 700));
            p.setPen(WalletUiColors::primary());
            p.drawText(box, Qt::AlignCenter, QStringLiteral("↗ Open in Explorer"));
        },
        QSize(300, 44), [target, row] {
            if (target) target->openAssetExplorer(row);
        }, info);
    m_explorer->setObjectName(QStringLiteral("assetOpenExplorer"));
    m_explorer->setAccessibleName(QStringLiteral("Open in Explorer"));
    m_explorer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_explorer->setFixedHeight(44);
    infoColumn->addWidget(m_explorer);
    column->addWidget(info);
    column->addStretch(1);
    page->setAutoFillBackground(false);

    // Passing this as the context object ends both connections when the overlay is destroyed, so a
    // later signal cannot reach it.
    connect(&shell.settings(), &SettingsProvider::changed, this, &AssetDetailOverlay::refreshTexts);
    connect(&shell, &CorvaneRedesignShell::rebuilt, this, &AssetDetailOverlay::refreshChart);
    // Must come last: both calls write to labels, chips and chart pages that have to exist by now.
    // Without them the page would stay blank until the first signal.
    refreshTexts();
    refreshChart();
}

// With the shell gone there is no setting left to read, and amounts count as visible.
bool AssetDetailOverlay::showFiat() const { return !m_shell || m_shell->settings().showFiat(); }

QString AssetDetailOverlay::fiat(double value) const { return m_fiatSymbol + HomeFormat::formatFiatStatic(value); }

// Derives the price of one unit from the holding: 2 units worth 3000 give 1500. An amount or value
// that is zero, negative or not finite gives 0, which callers show as "--", and the division by
// zero is avoided.
double AssetDetailOverlay::unitPrice() const
{
    const double q = positiveOrZero(m_asset.amount);
    return q > 0 ? positiveOrZero(m_asset.fiatValue) / q : 0;
}

// The mask takes precedence, so a hidden value looks the same whether or not a price is known. A
// priced asset worth nothing shows a zero amount, while the dash is kept for an asset without a
// price.
QString AssetDetailOverlay::valueText() const
{
    if (!showFiat()) return kMask;
    return m_asset.hasPrice ? fiat(positiveOrZero(m_asset.fiatValue)) : QStringLiteral("–");
}

QString AssetDetailOverlay::amountText() const
{
    // Has five decimals, rounded: an amount of 1.234567 shows as 1.23457 followed by the symbol.
    // An invalid or negative amount shows as 0.00000.
    return QString::number(positiveOrZero(m_asset.amount), 'f', 5) + u' ' + m_asset.symbol;
}

QString AssetDetailOverlay::changeChipText() const
{
    if (!m_asset.hasPrice) return {};
    // The arrow carries the direction, so the number is printed without its sign: a falling change
    // of -2.5 reads "▼ 2.50% today".
    return (rising() ? QStringLiteral("▲ ") : QStringLiteral("▼ ")) + twoDecimals(std::abs(m_asset.change24h)) +
           QStringLiteral("% today");
}

QString AssetDetailOverlay::marketPriceText() const
{
    if (!showFiat()) return kMask;
    const double price = unitPrice();
    // Depends on the derived unit price and not on hasPrice, so an asset with an empty balance
    // shows "--" even if it is marked as priced.
    return price > 0 ? fiat(price) : QStringLiteral("--");
}

QString AssetDetailOverlay::marketChangeText() const
{
    return m_asset.hasPrice ? signedChange(m_asset.change24h) : QString();
}

QList<StatItemData> AssetDetailOverlay::statItems() const
{
    const double price = unitPrice();
    const QString unavailable = QStringLiteral("Live data unavailable");
    // Only the price comes from the asset; the other three cards carry fixed placeholder texts.
    // The list order is also their order in the grid, two per row.
    return {
        {QStringLiteral("Price"), price > 0 ? fiat(price) : QStringLiteral("--"), signedChange(m_asset.change24h)},
        {QStringLiteral("Market Cap"), QStringLiteral("--"), unavailable},
        {QStringLiteral("Volume 24h"), QStringLiteral("--"), unavailable},
        {QStringLiteral("FDV"), QStringLiteral("--"), unavailable},
    };
}

// Reads the answer from the stack itself, so there is no separate flag that refreshChart would
// have to keep in step.
bool AssetDetailOverlay::showsChart() const { return m_chartBox->currentWidget() == m_chart; }
QWidget* AssetDetailOverlay::chartArea() const { return m_chartBox; }

QWidget* AssetDetailOverlay::headerBackButton() const
{
    // The cast yields null if the header is of another type, and the caller then gets null instead
    // of a bad pointer.
    auto* header = qobject_cast<SubHeader*>(m_header);
    return header ? header->backButton() : nullptr;
}

// Writes the labels that depend on fiat visibility together with the amount and change texts. It
// does not change which parts are visible; the constructor settles that from hasPrice.
void AssetDetailOverlay::refreshTexts()
{
    m_value->setText(valueText());
    m_amount->setText(amountText());
    m_chip->setText(changeChipText());
    m_price->setText(marketPriceText());
    m_priceChange->setText(marketChangeText());
}

void AssetDetailOverlay::refreshChart()
{
    if (!m_shell) return;
    // Runs before the chart is looked up, so the new period is marked at once even if its data is
    // still loading.
    for (PeriodChip* chip : m_chips) chip->setSelected(chip->period() == m_shell->assetChartPeriod());
    const SharedResult<QList<double>> future = m_shell->assetChartFutureFor(m_asset);
    if (!future.isFinished()) {
        m_chartBox->setCurrentWidget(m_chartUnavailable);
        // The rebuilt signal may come several times while the same run is pending. Comparing runs
        // keeps it to one waiter for each, where otherwise every signal would start another
        // coroutine.
        if (!m_waitingFor || !m_waitingFor->sharesRunWith(future)) {
            // Stored before the waiter starts, because waitForChart compares its own run with this
            // field when it resumes and gives up if they differ.
            m_waitingFor = future;
            waitForChart(future);
        }
        return;
    }
    QList<double> values;
    if (!future.hasFailed() && future.value()) values = *future.value();
    // A line needs at least two points. A failed run and a missing value also end here, since both
    // leave the list empty.
    if (values.size() < 2) {
        m_chartBox->setCurrentWidget(m_chartUnavailable);
        return;
    }
    // The values are set while the placeholder is still in front, so the chart never appears with
    // those of an earlier run.
    m_chart->setValues(values);
    m_chartBox->setCurrentWidget(m_chart);
}

// Takes the run by value so that it stays alive in the coroutine's frame while waiting, whatever
// the shell does with its own copy.
QCoro::Task<void> AssetDetailOverlay::waitForChart(SharedResult<QList<double>> future)
{
    QPointer<AssetDetailOverlay> self(this);
    try {
        QCoro::Task<QList<double>> waiting = future.wait();
        co_await std::move(waiting);
    } catch (...) {
        // A failed chart shows as one without data.
    }
    // The overlay may be gone, or a newer run may have replaced this one, for example after a
    // change of period. Only the waiter of the latest run goes on, so a slow old run cannot
    // trigger a refresh.
    if (!self || !m_waitingFor || !m_waitingFor->sharesRunWith(future)) co_return;
    // Asks the shell again instead of using the finished run directly, so loading, failure and too
    // few points are all handled in one place.
    refreshChart();
}

// ---- the shell's asset actions --------------------------------------------------------------

void CorvaneRedesignShell::selectAssetChartPeriod(const QString& period)
{
    Haptics::instance().selectionClick();
    // The stored chart runs were made for the previous period. They are dropped, and the new
    // period is set, before rebuild(), so whatever asks for a chart from then on does not receive
    // the old period's data.
    m_assetChartFutures.clear();
    m_assetChartPeriod = period;
    rebuild();
}

// Gives the current account's address on the asset's chain, or nullopt when the chain is unknown
// or no address can be found. An EVM asset is answered from wallet state without loading the
// recovery phrase. The asset is passed by value because the coroutine may outlive the caller's
// object.
QCoro::Task<std::optional<QString>> CorvaneRedesignShell::walletAddressForAsset(ShellAsset asset)
{
    const std::optional<ChainFamily> family = familyOfChainKey(asset.chainKey);
    if (!family) co_return std::nullopt;
    WalletProvider& w = wallet();
    std::optional<QString> evm;
    // Trimmed and lower-cased, so a blank address counts as none and the text has one form
    // wherever it is used below.
    if (w.address() && !w.address()->trimmed().isEmpty()) evm = w.address()->trimmed().toLower();
    if (*family == ChainFamily::evm) co_return evm;

    // Another chain's row names that chain's coin, so it gets the account's own address there,
    // never the EVM one.
    QPointer<CorvaneRedesignShell> self(this);
    // The wallet is guarded separately from the shell, since either may be destroyed during the
    // waits below.
    QPointer<WalletProvider> walletRef(&w);
    // Read before the first wait, so the whole lookup stays with the account that was current when
    // it began, even if the user switches meanwhile.
    const int accountIndex = w.currentAccountIndex();
    std::optional<SecretBytes> phrase;
    try {
        QCoro::Task<std::optional<SecretBytes>> loading = walletRef->loadHdMnemonic();
        phrase = co_await std::move(loading);
    } catch (...) {
        // A phrase that cannot be loaded does not end the lookup: resolveAddress is still asked,
        // just without one.
        phrase.reset();
    }
    // Checked after the first wait and before the resolver is called, so no address is derived for
    // a shell or wallet that no longer exists.
    if (!self || !walletRef) co_return std::nullopt;
    std::optional<QString> address;
    try {
        QCoro::Task<std::optional<QString>> resolving =
            HomeMultiChainBalanceAggregator::resolveAddress(*family, accountIndex, evm, std::move(phrase));
        address = co_await std::move(resolving);
    } catch (...) {
        // A failure to derive becomes "no address", so callers have one case to handle and need no
        // exception handler of their own.
        address.reset();
    }
    // A blank text counts as no address; only after this test is the rest trimmed, so an address
    // that is returned is never empty.
    if (address && address->trimmed().isEmpty()) address.reset();
    if (address) address = address->trimmed();
    co_return address;
}

// Gives the explorer page of the account's address, the explorer's start page if there is no
// address, or nullopt if the chain has no usable explorer.
QCoro::Task<std::optional<QString>> CorvaneRedesignShell::explorerUrlForAsset(ShellAsset asset)
{
    const std::optional<ChainFamily> family = familyOfChainKey(asset.chainKey);
    if (!family) co_return std::nullopt;
    // An EVM asset uses whichever EVM chain is selected now; the other families are looked up by
    // their pseudo chain id, which is defined only for them.
    const ChainModel chain =
        *family == ChainFamily::evm ? wallet().currentChain() : wallet().chainModelForChainId(pseudoChainIdOf(*family));
    // The base is checked before the address is asked for, so the recovery phrase is not loaded
    // when there is no explorer to open anyway.
    const std::optional<QString> base = launchableExplorerBase(chain.explorerUrl);
    if (!base) co_return std::nullopt;
    QPointer<CorvaneRedesignShell> self(this);
    const std::optional<QString> address = co_await walletAddressForAsset(asset);
    if (!self) co_return std::nullopt;
    // Without an address the user can still reach the explorer, only not the account's page on it.
    if (!address) co_return base;
    co_return ChainAdapterRegistry::defaultRegistry().adapterForChainModel(chain)->buildExplorerAddressUrl(*address, *base);
}

// Resolves the page and hands it to the system. A missing URL gives a warning and a failed launch
// an error, while a URL that does not pass the web launch check ends without a message.
QCoro::Task<void> CorvaneRedesignShell::openAssetExplorer(ShellAsset asset)
{
    QPointer<CorvaneRedesignShell> self(this);
    const std::optional<QString> url = co_await explorerUrlForAsset(asset);
    if (!self) co_return;
    if (!url || url->isEmpty()) {
        showSnack(this, WalletSnackBar::Style::warning, QStringLiteral("Explorer URL is unavailable"), 4000);
        co_return;
    }
    const QUrl parsed(*url, QUrl::StrictMode);
    // The base was checked earlier, but the final text comes from the chain adapter, so the
    // complete URL is tested again before it goes to the system.
    if (!parsed.isValid() || !isLaunchableUrl(parsed, LaunchSchemes::web)) co_return;
    bool opened = false;
    try {
        QCoro::Task<bool> launching = launchUrlSmart(parsed, LaunchSchemes::web);
        opened = co_await std::move(launching);
    } catch (...) {
        // An exception from the launcher counts the same as its answer "not opened", so both lead
        // to the one message below.
        opened = false;
    }
    // The launch may take a while, and the snack bar needs a live shell as its context.
    if (!self) co_return;
    if (!opened) showSnack(this, WalletSnackBar::Style::error, QStringLiteral("Unable to open explorer right now"), 4000);
}

// Shows the sheet, waits for a choice and then carries it out. The work starts only after the
// sheet has closed, so its messages belong to the shell and not to a sheet that is disappearing.
// Without an overlay host nothing is shown.
QCoro::Task<void> CorvaneRedesignShell::showAssetMoreSheet(ShellAsset asset)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) co_return;
    QPointer<CorvaneRedesignShell> self(this);
    // Created without a parent and then handed to the BottomSheetCard that is shown as the sheet.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("assetMoreSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(sheetHandle(body), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(moreEntry(UiIcon(Glyph::arrowUp), QStringLiteral("View ") + asset.symbol + QStringLiteral(" in Explorer"),
                                QStringLiteral("explorer"), body));
    column->addWidget(moreEntry(UiIcon(Glyph::copy), QStringLiteral("Copy Wallet Address"), QStringLiteral("copy"), body));
    column->addWidget(moreEntry(UiIcon(Glyph::share), QStringLiteral("Share Wallet Address"), QStringLiteral("share"), body));
    // Only tokens get the history entry; for a native coin the sheet ends after the share entry.
    if (!asset.isNative)
        column->addWidget(moreEntry(UiIcon(Glyph::inbox), QStringLiteral("View Full History"), QStringLiteral("history"), body));
    auto chosenTask = presentSheet(host, new BottomSheetCard(body), 560);
    const QVariant chosen = co_await std::move(chosenTask);
    // An invalid value means the sheet was closed without a choice or was never shown. Every entry
    // closes it with a text, so a real choice is always valid.
    if (!self || !chosen.isValid()) co_return;
    const QString action = chosen.toString();
    if (action == QLatin1String("explorer")) {
        co_await openAssetExplorer(asset);
    } else if (action == QLatin1String("copy") || action == QLatin1String("share")) {
        const std::optional<QString> address = co_await walletAddressForAsset(asset);
        // If no address can be found, copy and share both end here without a message.
        if (!self || !address || address->isEmpty()) co_return;
        if (action == QLatin1String("copy")) {
            try {
                QCoro::Task<void> copying = SecureClipboardService::copyAddress(*address);
                co_await std::move(copying);
            } catch (...) {
                co_return;  // nothing was copied, so nothing is claimed
            }
            // Writing to the clipboard is another wait, so the shell is checked once more before
            // it serves as the snack bar's context.
            if (!self) co_return;
            showSnack(this, WalletSnackBar::Style::success,
                      QStringLiteral("Address copied. Clipboard will be cleared in 60s."), 4000);
        } else {
            // Sharing shows the address in a snack bar that stays open, with a button to copy it,
            // so the user has time to read or compare it.
            SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                        asset.symbol + QStringLiteral(" address: ") + *address);
            spec.persistent = true;
            // The button may be pressed long after this coroutine has ended, so its action keeps
            // its own copy of the address.
            const QString copied = *address;
            spec.action = SnackBarAction{QStringLiteral("Copy"), Qt::white, [copied] { copyAddressQuietly(copied); }};
            WalletSnackBar::present(this, spec);
        }
    } else if (action == QLatin1String("history")) {
        openScreen(ScreenRegistry::instance().historyScreen, QPointer<Navigator>(Navigator::of(this)),
                   QPointer<QWidget>(this));
    }
}

} // namespace corvane
