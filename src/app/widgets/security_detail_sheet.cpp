/*
 * Builds the scrolling sheet that lays out a token's security report, and opens it over the
 * current screen. The constructor fills one column from top to bottom, with sections that depend
 * on the report, then puts that column in a scroll area and the scroll area in a panel. The report
 * is copied in and read only during construction, so the rows do not follow later changes to the
 * caller's report. Height and dragging belong to a SheetExtentDrag object: the extent methods and
 * the size hint forward to it, and its change signal is passed on as the sheet's own.
 */
#include "widgets/security_detail_sheet.h"

#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/sheet_extent_drag.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/security_badge_widget.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int sectionGap = 16;
constexpr int labelGap = 10;
constexpr int rowGap = 8;

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor hairline() { return WalletUiColors::at(Qt::white, 0.08); }

/// The shared sheet body with a thin line along its rounded top edge.
class SheetPanel : public BottomSheetCard {
public:
    explicit SheetPanel(QWidget* child) : BottomSheetCard(child, QMargins(0, 0, 0, 0)) {}

protected:
    // The base class paints the body first, so the line lies on top of it. The rectangle is inset
    // by half a pixel at the left, top and right to keep the 1-pixel pen inside the widget.
    void paintEvent(QPaintEvent* event) override
    {
        BottomSheetCard::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0);
        // Limits the radius so the two corner arcs cannot overlap: a panel 30 wide leaves 29 after
        // the inset, so the radius is at most 14.5.
        const qreal rad = std::min({topRadius, r.width() / 2, r.height()});
        QPainterPath edge;
        // The path runs from the left side over both corners to the right side and stays open, so
        // no line is drawn down the sides or along the bottom.
        edge.moveTo(r.left(), r.top() + rad);
        edge.arcTo(QRectF(r.left(), r.top(), 2 * rad, 2 * rad), 180, -90);
        edge.lineTo(r.right() - rad, r.top());
        edge.arcTo(QRectF(r.right() - 2 * rad, r.top(), 2 * rad, 2 * rad), 90, -90);
        p.setPen(QPen(WalletUiColors::at(Qt::white, 0.12), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(edge);
    }
};

class DragHandle : public QWidget {
public:
    DragHandle()
    {
        setFixedSize(40, 4);
        setAccessibleName(QStringLiteral("Drag handle"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(Qt::white, 0.24));
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }
};

class HairlineDivider : public QWidget {
public:
    HairlineDivider()
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), hairline()); }
};

/// The level's icon and chip text in heavy letters, in the level colour on a tint of it.
class RiskChip : public QWidget {
public:
    static constexpr qreal padH = 10, padV = 6, icon = 14, gap = 6;

    // The body reads m_text because the parameter has been moved from. The size is measured once,
    // here: a text 60.2 wide gives 10 + 14 + 6 + 60.2 + 10 = 100.2, rounded up to 101.
    RiskChip(SecurityRiskLevel level, QString text) : m_level(level), m_text(std::move(text))
    {
        setAccessibleName(m_text);
        const QFontMetricsF fm(chipFont());
        setFixedSize(static_cast<int>(std::ceil(padH + icon + gap + fm.horizontalAdvance(m_text) + padH)),
                     static_cast<int>(std::ceil(std::max(icon, fm.height()) + 2 * padV)));
    }

    // Used for both measuring and painting; a different font in either place would make the text
    // miss its fixed box.
    QFont chipFont() const { return Theme::current().font(TextStyle{12, 800, 0.6}); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QColor accent = securityRiskColor(m_level);
        p.setPen(QPen(WalletUiColors::at(accent, 0.45), 1));
        p.setBrush(WalletUiColors::at(accent, 0.15));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintSecurityRiskIcon(p, m_level, QRectF(padH, (height() - icon) / 2.0, icon, icon), accent);
        p.setFont(chipFont());
        p.setPen(accent);
        const qreal left = padH + icon + gap;
        p.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   m_text);
    }

private:
    SecurityRiskLevel m_level;
    QString m_text;
};

} // namespace

SecurityWarningRow::SecurityWarningRow(const QString& text, QColor color, QWidget* parent)
    : QWidget(parent), m_color(color), m_label(new StyledLabel(text, TextStyle{13, 500, 0, 0, color}, this))
{
    m_label->setWordWrap(true);
    auto* row = new QHBoxLayout(this);
    // The 16 pixels on the left are the dot's column: it covers 2 to 8, which leaves 8 before the
    // text.
    row->setContentsMargins(16, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_label, 1);
}

QString SecurityWarningRow::text() const { return m_label->text(); }

QRectF SecurityWarningRow::dotRect() const
{
    // Level with the middle of the first line, however many lines follow.
    const qreal line = QFontMetricsF(m_label->font()).height();
    // With a line height of 17 the dot starts 5.5 below the label's top, so 5.5 also remains
    // beneath it within that line.
    return {2, m_label->y() + (line - 6) / 2, 6, 6};
}

void SecurityWarningRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(dotRect());
}

SecurityInfoRow::SecurityInfoRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), m_label(new StyledLabel(label, TextStyle{13, 400, 0, 0, muted()}, this)),
      m_value(new StyledLabel(value, TextStyle{13, 600, 0, 0, Qt::white}, this))
{
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_label);
    // The stretch takes the spare width, which pushes the value to the right edge.
    row->addStretch(1);
    row->addWidget(m_value);
}

// Negative zero compares equal to 0, so the first assignment replaces it with a plain zero and
// drops the sign. After that 5 gives "5%" and 4.26 gives "4.3%", while 4.97 gives "5.0%": the
// whole-number test looks at the value before rounding, so the decimal stays.
QString SecurityDetailSheet::formatPercent(double percent)
{
    // No "-0%" for a tax that rounds to nothing from below.
    if (percent == 0) percent = 0;
    if (percent == std::round(percent)) return QString::number(percent, 'f', 0) + u'%';
    return QString::number(percent, 'f', 1) + u'%';
}

QString SecurityDetailSheet::formatCount(qint64 count)
{
    return count < 1 ? QStringLiteral("\u2014") : QString::number(count);
}

// Most widgets are created without a parent and get one when their layout is attached to a widget,
// so each must end up in a layout or the scroll area to be owned. The order matters: the column
// must be installed on m_content before the section helpers run, and m_list must exist before the
// drag object that works on it.
SecurityDetailSheet::SecurityDetailSheet(TokenSecurityReport report, QWidget* parent)
    : QWidget(parent), m_report(std::move(report))
{
    const SecurityRiskLevel level = m_report.riskLevel();

    m_list = new WalletScrollArea;
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(0);

    m_handle = new DragHandle;
    column->addWidget(m_handle, 0, Qt::AlignHCenter);
    column->addSpacing(sectionGap);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // A report without a name is titled by its contract address, so the header keeps a title as
    // long as either is present.
    const QString title = m_report.tokenName.isEmpty() ? m_report.contractAddress : m_report.tokenName;
    m_title = new StyledLabel(title, TextStyle{18, 700, 0, 0, Qt::white});
    m_title->setElide(true);
    names->addWidget(m_title);
    if (!m_report.tokenSymbol.isEmpty()) {
        m_symbol = new StyledLabel(m_report.tokenSymbol, TextStyle{13, 400, 0, 0, muted()});
        m_symbol->setElide(true);
        names->addWidget(m_symbol);
    }
    // The names take the spare width; the chip keeps its fixed size.
    header->addLayout(names, 1);
    m_chip = new RiskChip(level, m_report.riskBadgeText());
    header->addWidget(m_chip, 0, Qt::AlignVCenter);
    // Attaching the header to the installed column is what gives the title, symbol and chip their
    // parent.
    column->addLayout(header);
    addDivider();

    const QStringList warnings = m_report.summaryWarnings();
    // The section brings its own closing divider, so without warnings the header's divider leads
    // straight to "Tax" and no line is doubled. Rows take the warning colour at every level except
    // danger, including safe.
    if (!warnings.isEmpty()) {
        // One colour for every row: the report's verdict, not each warning's own weight.
        const QColor rowColor = level == SecurityRiskLevel::danger ? QColor::fromRgba(WalletUiColors::error)
                                                                   : QColor::fromRgba(WalletUiColors::warning);
        addSectionLabel(QStringLiteral("Warnings"));
        for (qsizetype i = 0; i < warnings.size(); ++i) {
            // The gap goes before each row but the first, so none is added to the divider's own
            // spacing after the last.
            if (i > 0) column->addSpacing(rowGap);
            auto* row = new SecurityWarningRow(warnings[i], rowColor);
            m_warnings.append(row);
            column->addWidget(row);
        }
        addDivider();
    }

    addSectionLabel(QStringLiteral("Tax"));
    // The report holds fractions; the one conversion the risk rules use makes them percent.
    m_tax = new SecurityInfoRow(QStringLiteral("Buy / Sell"),
                                formatPercent(TokenSecurityReport::taxPercent(m_report.buyTax)) +
                                    QStringLiteral(" / ") +
                                    formatPercent(TokenSecurityReport::taxPercent(m_report.sellTax)));
    column->addWidget(m_tax);
    addDivider();

    addSectionLabel(QStringLiteral("Holders"));
    m_holders = new SecurityInfoRow(QStringLiteral("Token holders"), formatCount(m_report.holderCount));
    column->addWidget(m_holders);
    column->addSpacing(rowGap);
    m_lpHolders = new SecurityInfoRow(QStringLiteral("LP holders"), formatCount(m_report.lpHolderCount));
    column->addWidget(m_lpHolders);
    column->addSpacing(24);

    m_source = new StyledLabel(QStringLiteral("Powered by GoPlus Security"),
                               TextStyle{11, 400, 0, 0, WalletUiColors::at(muted(), 0.6)});
    m_source->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(m_source);
    // Spare height collects below the source line instead of spreading the rows apart.
    column->addStretch(1);

    m_list->setContent(m_content);
    // The braces are in the order initial, minimum, maximum. With 800 pixels available, these
    // shares come to 440, 280 and 720.
    m_drag = new SheetExtentDrag(this, m_list, {initialExtent, minExtent, maxExtent});
    connect(m_drag, &SheetExtentDrag::extentChanged, this, &SecurityDetailSheet::extentChanged);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SheetPanel(m_list));
}

// Appends at the column's current end, so the position depends on when it is called. The cast
// relies on m_content's layout being the QVBoxLayout installed by the constructor.
void SecurityDetailSheet::addDivider()
{
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    column->addSpacing(sectionGap);
    column->addWidget(new HairlineDivider);
    column->addSpacing(sectionGap);
}

StyledLabel* SecurityDetailSheet::addSectionLabel(const QString& text)
{
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    auto* label = new StyledLabel(text, TextStyle{11, 600, 1.2, 0, muted()});
    column->addWidget(label);
    column->addSpacing(labelGap);
    m_sections.append(label);
    return label;
}

// The host is looked up before the sheet is created, so nothing is allocated when null is
// returned. The sheet takes its own copy of the report, and the caller's may go away afterwards.
Overlay* SecurityDetailSheet::showFor(QWidget* context, const TokenSecurityReport& report)
{
    OverlayHost* host = OverlayHost::of(context);
    if (!host) host = OverlayHost::root();
    if (!host) return nullptr;
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    // The overlay's height limit has to match the largest extent; a lower one would stop the sheet
    // short of a full drag.
    options.maxHeightFraction = maxExtent;
    return host->showSheet(new SecurityDetailSheet(report), options);
}

int SecurityDetailSheet::availableHeight() const { return m_drag->availableHeight(); }

// Only the height follows the drag; the width is a fixed preference. m_drag is null until late in
// the constructor, so this and the extent methods must not be called before then.
QSize SecurityDetailSheet::sizeHint() const
{
    return {640, m_drag->sheetHeight()};
}

qreal SecurityDetailSheet::extent() const { return m_drag->extent(); }

void SecurityDetailSheet::setExtent(qreal extent) { m_drag->setExtent(extent); }

void SecurityDetailSheet::dragBy(qreal dy) { m_drag->dragBy(dy); }

} // namespace corvane
