/*
 * Draws the action button, chips and notice boxes of the ramp pages and builds their labels and
 * drop-downs. The widgets paint themselves from the current theme and the wallet colours, and
 * their setters store the new state and then ask for a repaint. The button's enabled state follows
 * from whether it holds an action, while busy and amber change its look alone. The ramp_ui helpers
 * return widgets without a parent, so the layout a caller adds them to decides who owns them.
 */
#include "features/onramp/ramp_widgets.h"

#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kButtonHeight = 48;
constexpr int kChipHeight = 26;
} // namespace

RampActionButton::RampActionButton(const QString& label, QWidget* parent) : Pressable(parent), m_label(label)
{
    setText(label);
    setAccessibleName(label);
    setInkRadius(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_ring = new ProgressRing(18, 2.5, this);
    m_ring->hide();
    // A new button holds no action, so it starts out disabled with the plain arrow cursor.
    setAction({});
}

void RampActionButton::setLabel(const QString& label)
{
    if (m_label == label) return;
    m_label = label;
    setText(label);
    setAccessibleName(label);
    update();
}

void RampActionButton::setAction(std::function<void()> action)
{
    // Tested before the move below, which may leave the function empty.
    const bool enabled = static_cast<bool>(action);
    setOnTap(std::move(action));
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void RampActionButton::setAmber(bool amber)
{
    if (m_amber == amber) return;
    m_amber = amber;
    update();
}

// Shows the ring and hides the label but leaves the action in place: a caller that wants a busy
// button to ignore presses must also pass an empty action.
void RampActionButton::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    m_ring->setVisible(busy);
    update();
}

QSize RampActionButton::sizeHint() const
{
    const AppTheme& t = Theme::current();
    // The 40 units cover the 16 on either side that paintContent keeps free, plus 8 spare. A label
    // 100 wide asks for 140 and has 108 to draw in.
    return {QFontMetrics(t.font(t.labelLarge.withWeight(700))).horizontalAdvance(m_label) + 40, kButtonHeight};
}

// May be narrower than the label needs; paintContent then elides the text.
QSize RampActionButton::minimumSizeHint() const { return {120, kButtonHeight}; }

void RampActionButton::resizeEvent(QResizeEvent* event)
{
    Pressable::resizeEvent(event);
    const QSize ring = m_ring->sizeHint();
    // Centred by hand, as the ring sits in no layout: a ring 18 wide in a button 300 wide starts
    // at x 141.
    m_ring->setGeometry((width() - ring.width()) / 2, (height() - ring.height()) / 2, ring.width(), ring.height());
}

void RampActionButton::paintContent(QPainter& p)
{
    const AppTheme& t = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-unit inset keeps the smoothed edge inside the widget instead of clipping it.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const QColor base = m_amber ? ramp_ui::amber() : WalletUiColors::primary();
    const bool enabled = isEnabled();
    // A disabled button that is busy keeps a stronger tint (0.45) than one that merely has no
    // action (0.22), so work in progress does not look like a dead button.
    p.fillPath(shape, enabled ? base : WalletUiColors::at(base, m_busy ? 0.45 : 0.22));
    paintInk(p, shape);
    // The ring, a child widget in the middle, takes the place of the label.
    if (m_busy) return;
    p.setFont(t.font(t.labelLarge.withWeight(700)));
    p.setPen(enabled ? (m_amber ? QColor(0x1A, 0x12, 0x00) : QColor(Qt::white)) : WalletUiColors::at(Qt::white, 0.55));
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter,
               QFontMetrics(p.font()).elidedText(m_label, Qt::ElideRight, std::max(0, width() - 32)));
}

RampChip::RampChip(const QString& text, QColor color, bool outlined, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color), m_outlined(outlined)
{
    setAccessibleName(text);
    const AppTheme& t = Theme::current();
    // Its own font, so a style sheet polishing the widget later cannot change what it measured.
    m_font = t.font(t.labelMedium.withWeight(700));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RampChip::setText(const QString& text)
{
    if (m_text == text) return;
    m_text = text;
    setAccessibleName(text);
    // The size hint is measured from the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// A few units beyond the rounded advance, so the text is never cut by a fraction of a pixel.
QSize RampChip::sizeHint() const { return {QFontMetrics(m_font).horizontalAdvance(m_text) + 26, kChipHeight}; }
// Chips hold short labels, shown whole: a flowing row moves them to the next line instead.
QSize RampChip::minimumSizeHint() const { return sizeHint(); }

void RampChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_outlined) {
        p.setPen(QPen(WalletUiColors::at(m_color, 0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 8, 8);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_color, 0.16));
        // Half the height rounds the ends fully: a chip 26 high has a box of 25 and a radius of
        // 12.5.
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    p.setFont(m_font);
    p.setPen(m_color);
    p.drawText(rect().adjusted(9, 0, -9, 0), Qt::AlignCenter,
               QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, std::max(0, width() - 18)));
}

RampNotice::RampNotice(QWidget* child, QColor color, QWidget* parent) : QWidget(parent), m_color(color)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    // The layout makes the notice the child's parent, so the child is deleted with it.
    layout->addWidget(child);
}

void RampNotice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(box, WalletUiColors::at(m_color, 0.12));
    p.setPen(QPen(WalletUiColors::at(m_color, 0.5), 1));
    p.drawPath(box);
}

namespace ramp_ui {

QLabel* text(const QString& text, const TextStyle& style, const QString& objectName, bool wrap)
{
    auto* label = new StyledLabel(text, style);
    // Plain text, so that a provider name or error message containing markup characters appears as
    // written.
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    label->setWordWrap(wrap);
    if (!wrap) label->setElide(true);
    return label;
}

QComboBox* dropDown(const QString& objectName, const QStringList& items)
{
    const AppTheme& t = Theme::current();
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    // Callers may give the box another object name later; the accessible name set here stays.
    box->setAccessibleName(objectName);
    box->addItems(items);
    box->setFont(t.font(t.bodyMedium));
    box->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                      " padding: 6px 10px; } QComboBox::drop-down { border: none; width: 20px; }")
                           .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                t.textFieldEnabledBorder.name(QColor::HexArgb)));
    // Sized for a minimum of six characters and an icon rather than for the widest item, so the
    // width does not depend on the list.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return box;
}

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }
QColor red() { return QColor::fromRgba(WalletUiColors::error); }

} // namespace ramp_ui

} // namespace corvane
