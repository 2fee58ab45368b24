/*
 * Draws the row of tab buttons at the bottom of the shell and reports taps by tab id.
 * ShellBottomBar makes one BottomBarTabItem for each entry of shellBottomItems; a tap runs the
 * bar's onSelect callback but does not change the selection. The owner does that through
 * setActiveTab, which passes the state on to the items. Each item keeps two animated values, one
 * for selection and one for the press spring, and paintContent derives colours, indicator and
 * scale from them. An accessibility adapter exposes each item as a button that knows whether it is
 * selected.
 */
#include "features/redesign/shell_bottom_bar.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

namespace corvane {

namespace {

constexpr QRgb kHighlightAccent = 0xFF8CAEFF;
constexpr QRgb kHighlightIdle = 0xFFB7872E;
constexpr int kIconSize = 20;
constexpr int kLabelGap = 4;
constexpr int kIndicatorGap = 2;
constexpr int kIndicatorHeight = 2;
constexpr qreal kIndicatorWidth = 18;
constexpr qreal kLabelSize = 10;

// Blends each channel, alpha included: t = 0 gives a and t = 1 gives b. Between reds of 183 and
// 140, t = 0.5 yields 161.5, which rounds to 162. t must stay within 0 to 1, or channels could
// leave the range QColor accepts.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()), lerp(a.alpha(), b.alpha()));
}

QFont labelFont(int weight)
{
    TextStyle style;
    style.size = kLabelSize;
    style.weight = weight;
    return Theme::current().font(style);
}

/// One button with the item's label that tells whether it is the selected tab.
class BottomItemAccessible : public QAccessibleWidget {
public:
    explicit BottomItemAccessible(BottomBarTabItem* item) : QAccessibleWidget(item, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tabItem()->isSelected();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return tabItem()->item().label;
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) tabItem()->click();
    }

private:
    // The unchecked cast holds because the constructor accepts nothing but a BottomBarTabItem.
    BottomBarTabItem* tabItem() const { return static_cast<BottomBarTabItem*>(widget()); }
};

// Qt calls this with class names from the object's meta-object chain, so the string must match the
// full name with its namespace. Returning null lets Qt go on to other factories or a base class.
QAccessibleInterface* bottomItemAccessibleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("corvane::BottomBarTabItem")) return nullptr;
    auto* item = qobject_cast<BottomBarTabItem*>(object);
    return item ? new BottomItemAccessible(item) : nullptr;
}

} // namespace

// The list order is the order on screen. The ids are what onSelect receives and what setActiveTab
// compares against, so changing one affects the callers of both. The last field selects the
// highlight colours in place of the usual ones.
const QList<BottomItem>& shellBottomItems()
{
    static const QList<BottomItem> items{
        {QStringLiteral("home"), QStringLiteral("Home"), ShellGlyph::home, false},
        {QStringLiteral("activity"), QStringLiteral("Activity"), ShellGlyph::history, false},
        {QStringLiteral("swap"), QStringLiteral("Swap"), ShellGlyph::swapHorizontal, false},
        {QStringLiteral("discover"), QStringLiteral("Discover"), ShellGlyph::compass, false},
        {QStringLiteral("insights"), QStringLiteral("Insights"), ShellGlyph::rosette, true},
        {QStringLiteral("settings"), QStringLiteral("Settings"), ShellGlyph::settings, false},
    };
    return items;
}

BottomBarTabItem::BottomBarTabItem(BottomItem item, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), m_item(std::move(item)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("bottomItem_") + m_item.id);
    setText(m_item.label);
    // The font the label is drawn in, so what measures the button measures the label.
    setFont(labelFont(700));
    setAccessibleName(m_item.label);
    // A function-local static runs the installation with the first item created and skips it for
    // later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(bottomItemAccessibleFactory);
        return true;
    }();
    static_cast<void>(factoryInstalled);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap([this] { handleTap(); });

    m_selectionAnim.setDuration(kSelectionMs);
    m_selectionAnim.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&m_selectionAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_selection = v.toReal();
        update();
    });

    // Has no start value yet; handleTap sets it to the current spring value before each run. Both
    // press animations are children of m_press, which deletes them.
    m_pressDown = new QVariantAnimation(&m_press);
    m_pressDown->setDuration(kPressDownMs);
    m_pressDown->setEasingCurve(QEasingCurve::InCubic);
    m_pressDown->setEndValue(0.0);
    m_pressUp = new QVariantAnimation(&m_press);
    m_pressUp->setDuration(kPressUpMs);
    m_pressUp->setEasingCurve(QEasingCurve::OutBack);
    m_pressUp->setStartValue(0.0);
    m_pressUp->setEndValue(1.0);
    m_press.addAnimation(m_pressDown);
    m_press.addAnimation(m_pressUp);
    for (QVariantAnimation* a : {m_pressDown, m_pressUp}) {
        connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setSpringValue(v.toReal()); });
    }
}

QColor BottomBarTabItem::accentColor() const
{
    return m_item.highlighted ? QColor::fromRgba(kHighlightAccent) : WalletUiColors::primary();
}

QColor BottomBarTabItem::idleColor() const
{
    return QColor::fromRgba(m_item.highlighted ? kHighlightIdle : WalletUiColors::muted);
}

void BottomBarTabItem::setSelected(bool selected)
{
    // Repeated calls with the same state end here, so they neither restart the animation nor
    // announce a change to assistive technology.
    if (selected == m_selected) return;
    m_selected = selected;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    m_selectionAnim.stop();
    // Starts from the value on display, not from 0 or 1: an item reselected while fading out at
    // 0.4 moves from 0.4 to 1.
    m_selectionAnim.setStartValue(m_selection);
    m_selectionAnim.setEndValue(selected ? 1.0 : 0.0);
    if (isVisible()) {
        m_selectionAnim.start();
    } else {
        // A hidden item takes its final state directly, so it does not show an outdated selection
        // when it appears.
        m_selection = selected ? 1.0 : 0.0;
        update();
    }
}

// Maps 0 to kPressedScale and 1 to full size. The clamp is needed because the OutBack curve of the
// release overshoots 1. OutElastic itself swings past 1 on the way, so the scale may briefly
// exceed full size.
qreal BottomBarTabItem::scaleForSpringValue(qreal value)
{
    const qreal curved = QEasingCurve(QEasingCurve::OutElastic).valueForProgress(std::clamp(value, 0.0, 1.0));
    return kPressedScale + (1.0 - kPressedScale) * curved;
}

void BottomBarTabItem::setSpringValue(qreal value)
{
    m_springValue = value;
    update();
}

void BottomBarTabItem::handleTap()
{
    // The callback may destroy this item, for instance by replacing the bar, so the guard is
    // checked before the members are used again.
    const QPointer<BottomBarTabItem> self(this);
    if (m_onTap) m_onTap();
    if (!self) return;
    m_press.stop();
    // A second tap during the animation presses down from the present scale and not from the rest
    // position.
    m_pressDown->setStartValue(m_springValue);
    m_press.start();
}

// Measured at weight 700 even though an unselected label is painted at 500, so the layout does not
// shift when the selection changes.
int BottomBarTabItem::labelHeight() const { return QFontMetrics(labelFont(700)).height(); }

QSize BottomBarTabItem::sizeHint() const
{
    const int width = std::max(kIconBox + 8, QFontMetrics(labelFont(700)).horizontalAdvance(m_item.label) + 8);
    return QSize(width, kTopPadding + kIconBox + kLabelGap + labelHeight() + kIndicatorGap + kIndicatorHeight);
}

QSize BottomBarTabItem::minimumSizeHint() const { return QSize(kIconBox, sizeHint().height()); }

QRectF BottomBarTabItem::iconBoxRect() const
{
    return QRectF((width() - kIconBox) / 2.0, kTopPadding, kIconBox, kIconBox);
}

void BottomBarTabItem::paintContent(QPainter& p)
{
    p.save();
    const qreal scale = springScale();
    // Moving the origin to the centre and back makes the item shrink towards its middle; scaling
    // alone would pull it to the top left corner.
    if (!qFuzzyCompare(scale, 1.0)) {
        const QPointF c = QRectF(rect()).center();
        p.translate(c);
        p.scale(scale, scale);
        p.translate(-c);
    }
    const QColor accent = accentColor();
    const QColor idle = idleColor();
    const QColor ink = mix(idle, accent, m_selection);

    const QRectF box = iconBoxRect();
    if (m_selection > 0) {
        p.setPen(Qt::NoPen);
        // The tint grows with the selection: opacity 0.09 halfway and 0.18 when fully selected.
        p.setBrush(WalletUiColors::at(accent, 0.18 * m_selection));
        p.drawRoundedRect(box, 12, 12);
    }
    paintShellGlyph(p, m_item.icon, QRectF(box.center().x() - kIconSize / 2.0, box.center().y() - kIconSize / 2.0,
                                           kIconSize, kIconSize),
                    ink);

    const int labelTop = kTopPadding + kIconBox + kLabelGap;
    // The weight is not animated; it switches once, at the midpoint of the colour fade.
    p.setFont(labelFont(m_selection >= 0.5 ? 700 : 500));
    p.setPen(ink);
    const QRectF labelRect(0, labelTop, width(), labelHeight());
    p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignVCenter, m_item.label);

    // The bar widens from its centre: 9 pixels at a selection of 0.5 and 18 at 1. Slivers of up to
    // 0.1 are skipped.
    const qreal indicatorWidth = kIndicatorWidth * m_selection;
    if (indicatorWidth > 0.1) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        const QRectF bar(width() / 2.0 - indicatorWidth / 2, labelTop + labelHeight() + kIndicatorGap, indicatorWidth,
                         kIndicatorHeight);
        p.drawRoundedRect(bar, 1, 1);
    }
    p.restore();
}

ShellBottomBar::ShellBottomBar(std::function<void(const QString&)> onSelect, QWidget* parent)
    : QWidget(parent), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("shellBottomBar"));
    auto* row = new QHBoxLayout(this);
    // The top margin of 1 keeps the items off the border line that paintEvent draws there.
    row->setContentsMargins(0, 1, 0, kBottomMargin);
    row->setSpacing(0);
    for (const BottomItem& item : shellBottomItems()) {
        const QString id = item.id;
        // Tells the owner and leaves the selection alone, so the owner can ignore a tap without
        // the bar showing the wrong tab.
        auto* tile = new BottomBarTabItem(item, [this, id] {
            if (m_onSelect) m_onSelect(id);
        }, this);
        row->addWidget(tile, 1);
        m_items.append(tile);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShellBottomBar::setActiveTab(const QString& activeTab)
{
    m_activeTab = activeTab;
    // An id that matches no item leaves the bar with nothing selected.
    for (BottomBarTabItem* tile : m_items) tile->setSelected(tile->item().id == activeTab);
}

BottomBarTabItem* ShellBottomBar::item(const QString& id) const
{
    for (BottomBarTabItem* tile : m_items)
        if (tile->item().id == id) return tile;
    // Callers must expect null for an unknown id.
    return nullptr;
}

void ShellBottomBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::current().surface);
    // Drawn after the background, which would otherwise cover the line.
    p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(kBorderColor));
}

} // namespace corvane
