/*
 * Lists the stored price alerts and lets the user add one through a dialog or delete one by button
 * or leftward swipe. The screen keeps its own copy in m_alerts: load() fills it from
 * PriceAlertService, and sync() turns it into row keys and picks the progress, empty or list page.
 * Adding and deleting go to the service first, and the copy changes only after that succeeds,
 * followed by sync(), a notice and alertsChanged(). The coroutines hold a guarded pointer across
 * each wait, because the screen or dialog may be destroyed meanwhile.
 */
#include "features/settings/price_alerts_screen.h"

#include "models/json_fields.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/next_turn.h"
#include "utils/number_format.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Caps the typed text of every LabelledField, so it applies to the symbol and the price alike.
constexpr int kFieldMaxLength = 32;

/// Runs `draw` with `box` mapped onto the design system's 24-unit grid, in a round pen.
template <typename Draw>
void inGrid(QPainter& p, const QRectF& box, const QColor& color, Draw draw)
{
    // The save and restore pair keeps the scaling, pen and brush from leaking into what the caller
    // paints next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // Translation comes before scaling so that the box corner is taken in the caller's units. The
    // pen width scales too: a 48-pixel box gives a factor of 2, so the 2-unit stroke is drawn 4
    // pixels wide.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw();
    p.restore();
}

// The first polyline is the trend and the second its arrowhead. Both share the end point, (21, 7)
// or (21, 17), so one must move with the other. The falling form is the rising one mirrored top to
// bottom, each y becoming 24 - y.
void paintTrendGlyph(QPainter& p, const QRectF& box, const QColor& color, bool up)
{
    inGrid(p, box, color, [&] {
        if (up) {
            p.drawPolyline(QPolygonF({{3, 17}, {9, 11}, {13, 15}, {21, 7}}));
            p.drawPolyline(QPolygonF({{15, 7}, {21, 7}, {21, 13}}));
        } else {
            p.drawPolyline(QPolygonF({{3, 7}, {9, 13}, {13, 9}, {21, 17}}));
            p.drawPolyline(QPolygonF({{15, 17}, {21, 17}, {21, 11}}));
        }
    });
}

void paintDeleteGlyph(QPainter& p, const QRectF& box, const QColor& color)
{
    inGrid(p, box, color, [&] {
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawPolyline(QPolygonF({{9, 7}, {9, 4}, {15, 4}, {15, 7}}));
        p.drawPolyline(QPolygonF({{6, 7}, {7, 20}, {17, 20}, {18, 7}}));
        p.drawLine(QPointF(10, 11), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 11), QPointF(14, 16.5));
    });
}

void paintBellGlyph(QPainter& p, const QRectF& box, const QColor& color)
{
    inGrid(p, box, color, [&] {
        QPainterPath bell;
        bell.moveTo(6, 16);
        bell.lineTo(6, 11);
        bell.cubicTo(6, 7.5, 8.7, 5, 12, 5);
        bell.cubicTo(15.3, 5, 18, 7.5, 18, 11);
        bell.lineTo(18, 16);
        bell.lineTo(19.5, 17.5);
        bell.lineTo(4.5, 17.5);
        bell.closeSubpath();
        p.drawPath(bell);
        // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 180 and sweeping 180 therefore draws the lower half of the ellipse, the
        // clapper under the bell.
        p.drawArc(QRectF(10, 18, 4, 3), 180 * 16, 180 * 16);
    });
}

QIcon bellIcon()
{
    QPixmap pixmap(48, 48);
    // A new pixmap has undefined contents, so it is cleared to transparent before the glyph is
    // drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintBellGlyph(p, QRectF(0, 0, 48, 48), Qt::white);
    return QIcon(pixmap);
}

// Wraps the shared icon in the same signature as the glyph painters above, which is the form
// IconButton is given here.
void paintAddGlyph(QPainter& p, const QRectF& box, const QColor& color)
{
    UiIcon(Glyph::add).paint(p, box, color);
}

// The upward mark, the badge and the outline of a fired alert all take their colour from here, so
// they change together.
QColor gain()
{
    return QColor::fromRgba(WalletUiColors::success);
}

QColor loss()
{
    return QColor::fromRgba(WalletUiColors::error);
}

// Gives the sign for the notice shown after adding; the dialog's two chips spell the same signs
// out in their own labels.
QString directionSign(PriceAlertDirection direction)
{
    return direction == PriceAlertDirection::above ? QStringLiteral("\u2265") : QStringLiteral("\u2264");
}

/// The round direction mark of a row: trending up in the gain colour, down in the loss colour.
class DirectionIcon : public QWidget {
public:
    explicit DirectionIcon(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }
    void setDirection(PriceAlertDirection direction)
    {
        // Skipping an equal value is right even for the first call, since painting starts from the
        // same default direction that is compared here.
        if (m_direction == direction) return;
        m_direction = direction;
        update();
    }
    QColor color() const { return m_direction == PriceAlertDirection::above ? gain() : loss(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(color(), 0.14));
        p.drawEllipse(QRectF(rect()));
        // The 22-pixel glyph box is centred in the 40-pixel circle: (40 - 22) / 2 = 9 on each
        // side.
        paintTrendGlyph(p, QRectF(9, 9, 22, 22), color(), m_direction == PriceAlertDirection::above);
    }

private:
    PriceAlertDirection m_direction = PriceAlertDirection::above;
};

/// The green "Triggered" pill.
class TriggeredBadge : public QWidget {
public:
    explicit TriggeredBadge(QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 8, 3);
        auto* label = new StyledLabel(QStringLiteral("Triggered"), Theme::current().labelSmall.withWeight(700)
                                                                        .withColor(gain()), this);
        label->setObjectName(QStringLiteral("triggeredBadge"));
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(gain(), 0.16));
        // Half the height as corner radius makes the ends full semicircles at whatever height the
        // label's font gives.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

AppCard::Params rowCardParams()
{
    AppCard::Params params;
    params.padding = QMargins(14, 12, 6, 12);
    return params;
}

/// One alert: direction mark, symbol, "Notify when …", the badge once fired (the outline then
/// tinted green) and the delete button.
class AlertCard : public AppCard {
public:
    // The row contents are built on the plain widget handed to the base class. The texts stay
    // empty and the badge hidden until setAlert() is called, so a new card has to be bound before
    // it shows anything useful.
    AlertCard(std::function<void()> onDelete, QWidget* parent) : AppCard(new QWidget, rowCardParams(), parent)
    {
        const AppTheme& t = Theme::current();
        auto* row = new QHBoxLayout(child());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        m_icon = new DirectionIcon(child());
        row->addWidget(m_icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_symbol = new StyledLabel(QString(), t.titleMedium.withWeight(700), child());
        m_symbol->setObjectName(QStringLiteral("alertSymbol"));
        m_symbol->setElide(true);
        texts->addWidget(m_symbol);
        m_condition = new StyledLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), child());
        m_condition->setObjectName(QStringLiteral("alertCondition"));
        m_condition->setElide(true);
        texts->addWidget(m_condition);
        // The stretch gives the spare width to the texts, so the badge and the delete button stay
        // at the right edge while a long symbol or condition is elided.
        row->addLayout(texts, 1);
        m_badge = new TriggeredBadge(child());
        m_badge->hide();
        row->addWidget(m_badge, 0, Qt::AlignVCenter);
        m_delete = new IconButton(paintDeleteGlyph, QStringLiteral("Delete alert"), std::move(onDelete), child());
        row->addWidget(m_delete, 0, Qt::AlignVCenter);
    }

    void setAlert(const PriceAlert& alert)
    {
        m_icon->setDirection(alert.direction);
        m_symbol->setText(alert.symbol);
        m_condition->setText(QStringLiteral("Notify when ") + priceAlertDirectionName(alert.direction) +
                             QStringLiteral(" $") + PriceAlertService::formatPrice(alert.targetPrice));
        m_badge->setVisible(alert.triggered);
        // The outline is painted from m_triggered rather than by a child widget, so a change needs
        // an explicit repaint.
        if (m_triggered != alert.triggered) {
            m_triggered = alert.triggered;
            update();
        }
        // Built from the condition label after it was set above, so the spoken text and the
        // visible text agree.
        setAccessibleName(alert.symbol + u' ' + m_condition->text());
    }

protected:
    void paintContent(QPainter& p) override
    {
        // The base card is painted first; the tinted outline would otherwise be covered by it.
        AppCard::paintContent(p);
        if (!m_triggered) return;
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the box in by half a pixel centres the 1-pixel pen inside the widget, where the
        // edge is not clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(WalletUiColors::at(gain(), 0.55), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, Theme::current().cardRadius, Theme::current().cardRadius);
    }

private:
    DirectionIcon* m_icon;
    StyledLabel* m_symbol;
    StyledLabel* m_condition;
    TriggeredBadge* m_badge;
    IconButton* m_delete;
    bool m_triggered = false;
};

/// Lays the card out as a column does, then keeps it at the row's drag offset: a relayout
/// during a drag (a notice shown, a row removed) must not snap the card back while the red
/// background behind it still shows.
class OffsetLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    // Zero at rest and negative during a drag. SwipeRow::setOffset() writes it together with its
    // own m_offset and the card's position, and the three must stay equal.
    int offset = 0;
    void setGeometry(const QRect& rect) override
    {
        QVBoxLayout::setGeometry(rect);
        // Runs after the column has placed the card, so only x is overridden; y and the size
        // remain as the layout chose them. The checks cover a layout that has no item yet.
        if (QLayoutItem* item = itemAt(0); item && item->widget())
            item->widget()->move(contentsRect().x() + offset, item->widget()->y());
    }
};

/// A row that a leftward drag deletes: the card follows the pointer to the left over a red
/// background with a delete mark; let go past the threshold and the row asks to be deleted,
/// otherwise it returns.
class SwipeRow : public QWidget {
public:
    SwipeRow(std::function<void(const QString&)> onDelete, QWidget* parent)
        : QWidget(parent), m_onDelete(std::move(onDelete))
    {
        // Constructing the layout with this row installs it as layout(), which is what makes the
        // unchecked cast in setOffset() valid.
        auto* layout = new OffsetLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_card = new AlertCard([this] { requestDelete(); }, this);
        layout->addWidget(m_card);
    }

    // Binds the row to an alert and puts the card back at its resting place, so a row that was
    // swiped fully out becomes visible again when it is bound anew.
    void setAlert(const PriceAlert& alert)
    {
        m_id = alert.id;
        m_card->setAlert(alert);
        setOffset(0);
    }
    const QString& alertId() const { return m_id; }
    int offset() const { return m_offset; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        m_dragging = true;
        m_pressX = event->position().x();
        // Only a left press starts a drag. Its x is kept in the row's coordinates, and since the
        // row itself stays still while the card moves, later positions can be compared with it
        // directly.
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging) return QWidget::mouseMoveEvent(event);
        // The clamp limits the drag to between one full width to the left and no movement. In a
        // row 300 wide pressed at x = 200, moving to 150 gives -50, and moving to 230 gives 0
        // rather than a shift to the right.
        setOffset(static_cast<int>(std::clamp(event->position().x() - m_pressX, -qreal(width()), 0.0)));
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing another button leaves the drag going; it ends with the left one.
        if (!m_dragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
        m_dragging = false;
        event->accept();
        // The offset is never positive, so its negation is the distance dragged. Reaching the
        // threshold exactly already counts as a deletion. The card is then moved out completely
        // and stays there until the row is removed or bound again.
        if (-m_offset >= width() * PriceAlertsScreen::swipeDeleteFraction) {
            setOffset(-width());
            requestDelete();
        } else {
            setOffset(0);
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        // At rest the card covers the whole row, so there is no background to paint.
        if (m_offset >= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal radius = Theme::current().cardRadius;
        p.setPen(Qt::NoPen);
        p.setBrush(loss());
        // Only where the card has left: the card's own fill is translucent.
        QPainterPath uncovered;
        // QRect::right() is one less than the true edge, hence the + 1. Starting one radius
        // further left takes in the gaps beside the card's rounded corners. In a row 300 wide at
        // offset -100, the card ends at 200, and with a radius of 16 the red area starts at 184;
        // subtracting the card's shape then leaves only what it does not cover.
        uncovered.addRect(QRectF(m_card->geometry().right() + 1 - radius, 0, width(), height()));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        p.drawPath(shape.intersected(uncovered).subtracted(cardShape()));
        // Places the 24-pixel mark 20 pixels from the right edge, the side the card uncovers
        // first, and centres it vertically. In a row 300 wide it starts at x = 256.
        const QRectF mark(width() - 24 - 20, (height() - 24) / 2.0, 24, 24);
        paintDeleteGlyph(p, mark, Qt::white);
    }

private:
    // Uses the card's current geometry, so the shape is in the row's coordinates and already
    // includes the drag offset.
    QPainterPath cardShape() const
    {
        QPainterPath path;
        const qreal radius = Theme::current().cardRadius;
        path.addRoundedRect(QRectF(m_card->geometry()), radius, radius);
        return path;
    }

    // The deletion removes this row; it runs after the event that asked for it has returned.
    void requestDelete()
    {
        // With this row as the timer's context, the call is dropped if the row is destroyed before
        // it fires. The delete button and the swipe both come through here.
        QTimer::singleShot(0, this, [this] { m_onDelete(m_id); });
    }

    void setOffset(int offset)
    {
        if (offset == m_offset) return;
        m_offset = offset;
        // The layout has to learn the offset as well as the card being moved, or its next pass
        // would put the card back at the old place.
        static_cast<OffsetLayout*>(layout())->offset = offset;
        m_card->move(offset, m_card->y());
        update();
    }

    std::function<void(const QString&)> m_onDelete;
    AlertCard* m_card;
    QString m_id;
    int m_offset = 0;
    bool m_dragging = false;
    qreal m_pressX = 0;
};

/// A labelled text field in the theme's field colours, with an optional prefix.
class LabelledField : public QWidget {
public:
    LabelledField(const QString& label, const QString& hint, const QString& prefix, QWidget* parent) : QWidget(parent)
    {
        const AppTheme& t = Theme::current();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(new StyledLabel(label, t.labelMedium.withColor(t.onSurfaceVariant), this));
        m_frame = new Frame(this);
        auto* row = new QHBoxLayout(m_frame);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(6);
        if (!prefix.isEmpty()) row->addWidget(new StyledLabel(prefix, t.bodyMedium.withWeight(600), m_frame));
        m_edit = new QLineEdit(m_frame);
        m_edit->setFrame(false);
        m_edit->setPlaceholderText(hint);
        m_edit->setMaxLength(kFieldMaxLength);
        m_edit->setFont(t.font(t.bodyMedium));
        // Without a frame the edit asks for less than its font's line.
        m_edit->setMinimumHeight(QFontMetrics(m_edit->font()).height() + 8);
        QPalette palette = m_edit->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, t.onSurface);
        palette.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
        m_edit->setPalette(palette);
        // The frame draws the border for the edit, which has none of its own, so it watches the
        // edit's focus events to know when to repaint.
        m_edit->installEventFilter(m_frame);
        row->addWidget(m_edit, 1);
        column->addWidget(m_frame);
    }
    QLineEdit* edit() const { return m_edit; }

private:
    class Frame : public QWidget {
    public:
        explicit Frame(QWidget* parent) : QWidget(parent) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
            // The base filter returns false, so the edit still receives the focus events seen
            // here.
            return QWidget::eventFilter(watched, event);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            const AppTheme& t = Theme::current();
            // The edit is looked up at paint time, and the first test covers a frame that has no
            // edit in it yet.
            const bool focused = findChild<QLineEdit*>() && findChild<QLineEdit*>()->hasFocus();
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const qreal width = focused ? t.textFieldFocusedBorderWidth : 1.0;
            // The inset is half the pen width, so the thicker focused border grows inward instead
            // of being clipped. A width of 2 insets the box by 1 on every side.
            const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
            p.setPen(QPen(focused ? t.textFieldFocusedBorder : t.textFieldEnabledBorder, width));
            p.setBrush(t.textFieldFill);
            p.drawRoundedRect(box, t.textFieldRadius, t.textFieldRadius);
        }
    };

    Frame* m_frame;
    QLineEdit* m_edit;
};

/// A choice chip: outlined, filled in the brand colour while selected.
class ChoiceChip : public Pressable {
public:
    ChoiceChip(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setOnTap(std::move(onTap));
        setInkRadius(10);
        setHaptic(HapticKind::selectionClick);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge));
        // The extra space is 14 pixels on each side and 8 above and below the text.
        // minimumSizeHint() returns the same size, so a layout does not squeeze the label.
        return {fm.horizontalAdvance(text()) + 28, fm.height() + 16};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Selection is set by the dialog alone; a tap must not toggle it off.
    void nextCheckState() override {}

    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = roundedShape(box, 10);
        const QColor primary = t.primary;
        // The order matters: fill, then press ink, then outline and text, so that the ink never
        // covers the label or the border.
        p.fillPath(shape, isChecked() ? WalletUiColors::at(primary, 0.24) : QColor(Qt::transparent));
        paintInk(p, shape);
        p.setPen(QPen(isChecked() ? primary : WalletUiColors::at(t.outline, 0.7), 1));
        p.drawPath(shape);
        p.setFont(t.font(t.labelLarge));
        p.setPen(isChecked() ? t.onSurface : t.onSurfaceVariant);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

/// The dialog of a new alert. Closes its overlay with the stored `PriceAlert`, or with
/// nothing when cancelled.
class AddAlertDialog : public QWidget {
public:
    AddAlertDialog()
    {
        const AppTheme& t = Theme::current();
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        auto* title = new StyledLabel(QStringLiteral("New Price Alert"), t.titleLarge.withWeight(700), body);
        column->addWidget(title);

        auto* symbol = new LabelledField(QStringLiteral("Token symbol"), QStringLiteral("ETH, BTC, SOL\u2026"), {}, body);
        m_symbol = symbol->edit();
        m_symbol->setObjectName(QStringLiteral("symbolField"));
        m_symbol->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
        column->addWidget(symbol);

        // The chips do not check themselves when tapped. Each calls setDirection(), which updates
        // both, and so exactly one is checked at a time.
        m_rises = new ChoiceChip(QStringLiteral("\u2265 Price rises above"),
                                 [this] { setDirection(PriceAlertDirection::above); }, body);
        m_drops = new ChoiceChip(QStringLiteral("\u2264 Price drops below"),
                                 [this] { setDirection(PriceAlertDirection::below); }, body);
        column->addWidget(m_rises, 0, Qt::AlignLeft);
        column->addWidget(m_drops, 0, Qt::AlignLeft);

        auto* price = new LabelledField(QStringLiteral("Target price (USD)"), {}, QStringLiteral("$"), body);
        m_price = price->edit();
        m_price->setObjectName(QStringLiteral("priceField"));
        m_price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Restricts typing to digits, dots and commas but not to a well-formed number: 1..2
        // passes, so save() still has to parse. The pattern also accepts empty text, which matters
        // because QLineEdit emits returnPressed only for acceptable input; Return in an empty
        // field thus reaches save() and its message.
        m_price->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), m_price));
        column->addWidget(price);

        m_error = new StyledLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)), body);
        m_error->setObjectName(QStringLiteral("alertError"));
        m_error->setWordWrap(true);
        // The line is kept even while empty: the overlay sizes the dialog once, so an error
        // shown later must not need more room than it was given.
        m_error->setMinimumHeight(2 * QFontMetrics(m_error->font()).lineSpacing());
        m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(m_error);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addStretch();
        buttons->addWidget(new FilledButton(QStringLiteral("Cancel"), [this] { closeWith({}); },
                                            FilledButton::Variant::outlined, body));
        m_setAlert = new FilledButton(QStringLiteral("Set Alert"), [this] { save(); }, FilledButton::Variant::filled, body);
        buttons->addWidget(m_setAlert);
        m_saving = new ProgressRing(18, m_setAlert);
        m_saving->hide();
        column->addLayout(buttons);

        connect(m_price, &QLineEdit::returnPressed, this, [this] { save(); });
        connect(m_symbol, &QLineEdit::returnPressed, m_price, qOverload<>(&QWidget::setFocus));

        AppCard::Params params;
        params.color = QColor::fromRgba(WalletUiColors::sheet);
        params.padding = QMargins(22, 22, 22, 18);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AppCard(body, params));
        setMinimumWidth(360);
        // Called only after both chips exist, since it dereferences them. It also gives the dialog
        // its initial choice.
        setDirection(PriceAlertDirection::above);
        m_symbol->setFocus();
    }

private:
    void setDirection(PriceAlertDirection direction)
    {
        m_direction = direction;
        m_rises->setChecked(direction == PriceAlertDirection::above);
        m_drops->setChecked(direction == PriceAlertDirection::below);
    }

    void setError(const QString& text)
    {
        m_error->setText(text);
    }

    // Swaps the button's label for the progress ring and back. The size is frozen before the text
    // is cleared, so the button does not shrink around an empty label.
    void setSaving(bool saving)
    {
        if (saving) {
            m_setAlert->setFixedSize(m_setAlert->size());
            m_setAlert->setText(QString());
            m_setAlert->setOnPressed({});
            // Centres the ring by hand because it is a bare child of the button and in no layout.
            // With an 18-pixel ring in a button of 120 by 40, it lands at (51, 11).
            m_saving->move((m_setAlert->width() - m_saving->width()) / 2, (m_setAlert->height() - m_saving->height()) / 2);
            m_saving->show();
        } else {
            m_saving->hide();
            m_setAlert->setText(QStringLiteral("Set Alert"));
            m_setAlert->setOnPressed([this] { save(); });
            // Undoes setFixedSize(), which had set the minimum and maximum to the same value, so
            // the layout can size the button again.
            m_setAlert->setMinimumSize(0, 0);
            m_setAlert->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        m_busy = saving;
    }

    void closeWith(const QVariant& result)
    {
        if (Overlay* overlay = Overlay::of(this)) overlay->close(result);
    }

    // Checks the input, stores the alert through the service and closes the dialog with what was
    // stored. If storing throws, the dialog stays open with its fields intact and the button works
    // again.
    QCoro::Task<void> save()
    {
        // Clearing the button's handler does not stop Return in the price field from calling
        // save(), so this test is what prevents a second store while one is running.
        if (m_busy) co_return;
        const QString symbol = m_symbol->text().trimmed().toUpper();
        QString priceText = m_price->text().trimmed();
        // Lets a decimal comma work: 2,5 is parsed as 2.5.
        priceText.replace(u',', u'.');
        const std::optional<double> price = jsonfields::parsePlainNumber(priceText);
        if (symbol.isEmpty()) {
            setError(QStringLiteral("Enter a token symbol (e.g. ETH)"));
            co_return;
        }
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused along with zero and negative values.
        if (!price || !(*price > 0)) {
            setError(QStringLiteral("Enter a valid price greater than 0"));
            co_return;
        }
        setError({});
        setSaving(true);
        QPointer<AddAlertDialog> self(this);
        std::optional<PriceAlert> added;
        QString failure;
        try {
            auto addAlertTask = PriceAlertService::addAlert(m_direction, symbol, *price);
            added = co_await std::move(addAlertTask);
        } catch (...) {
            failure = UserFacingError::from(std::current_exception(), UserFacingContext::generic);
        }
        // The dialog may have been destroyed during the wait, so no member is touched before this
        // test.
        if (!self) co_return;
        if (added) {
            closeWith(QVariant::fromValue(*added));
            co_return;
        }
        // The alert was not stored: say so and let the user try again or cancel.
        setSaving(false);
        setError(failure);
    }

    QLineEdit* m_symbol;
    QLineEdit* m_price;
    ChoiceChip* m_rises;
    ChoiceChip* m_drops;
    StyledLabel* m_error;
    FilledButton* m_setAlert;
    ProgressRing* m_saving;
    PriceAlertDirection m_direction = PriceAlertDirection::above;
    bool m_busy = false;
};

} // namespace

PriceAlertsScreen::PriceAlertsScreen(QWidget* parent) : QWidget(parent)
{
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new PageAppBar(QStringLiteral("Price Alerts"), inner);
    bar->addAction(new IconButton(paintAddGlyph, QStringLiteral("Add alert"), [this] { addAlert(); }, bar));
    page->addWidget(bar);

    auto* stackHolder = new QWidget(inner);
    // Pages are numbered in the order they are added: progress 0, empty 1, list 2. sync() selects
    // them by these numbers.
    m_stack = new QStackedLayout(stackHolder);

    auto* progressPage = new QWidget;
    auto* progressColumn = new QVBoxLayout(progressPage);
    m_progress = new ProgressRing(ProgressRing::defaultDiameter, progressPage);
    progressColumn->addWidget(m_progress, 0, Qt::AlignCenter);
    m_stack->addWidget(progressPage);

    auto* emptyPage = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->setContentsMargins(16, 16, 16, 24);
    emptyColumn->setSpacing(16);
    emptyColumn->addStretch();
    emptyColumn->addWidget(new EmptyState(UiIcon(bellIcon()), QStringLiteral("No price alerts yet"),
                                          QStringLiteral("Tap + to add an alert for any token"), {}, {}, emptyPage));
    auto* addButton = new WalletPrimaryButton(Glyph::add, QStringLiteral("Add Alert"), [this] { addAlert(); }, true,
                                              emptyPage);
    addButton->setMinimumWidth(200);
    emptyColumn->addWidget(addButton, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    m_stack->addWidget(emptyPage);

    auto* scroll = new WalletScrollArea;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(0);
    // The first function creates a row without data, and the second binds it to the alert at its
    // index. Because binding reads m_alerts, that list must be up to date before sync() passes on
    // new keys.
    m_list = new KeyedWidgetList([this](int) { return new SwipeRow([this](const QString& id) { deleteAlert(id); }, nullptr); },
                                 [this](QWidget* row, int index) {
                                     static_cast<SwipeRow*>(row)->setAlert(m_alerts.at(index));
                                 },
                                 content);
    m_list->setSpacing(8);
    column->addWidget(m_list);
    column->addStretch();
    scroll->setContent(content);
    m_stack->addWidget(scroll);
    page->addWidget(stackHolder, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // Comes after the list and all three pages exist, as it uses both. load() then gives up
    // control at its first wait, so the constructor returns before the store is read.
    sync();
    load();
}

WalletPageRoute* PriceAlertsScreen::route()
{
    return new WalletPageRoute([] { return new PriceAlertsScreen; }, QStringLiteral("price_alerts"));
}

// Completes at once when loading is over. load() clears m_loading before it emits the signal, so a
// caller arriving later does not wait for a signal that has already passed.
QCoro::Task<void> PriceAlertsScreen::loaded()
{
    if (!m_loading) co_return;
    co_await qCoro(this, &PriceAlertsScreen::loadFinished);
}

QCoro::Task<void> PriceAlertsScreen::load()
{
    QPointer<PriceAlertsScreen> self(this);
    // Shown in its loading state first; the store is read on the next turn.
    co_await nextTurn();
    if (!self) co_return;
    std::optional<QList<PriceAlert>> loadedAlerts;
    try {
        auto loadAlertsTask = PriceAlertService::loadAlerts();
        loadedAlerts = co_await std::move(loadAlertsTask);
    } catch (...) {
        // A failed read leaves the list empty.
    }
    if (!self) co_return;
    // Replaces the list only on success. Either way loading ends and the signal is emitted, so a
    // failed read cannot leave the progress page showing or a caller of loaded() waiting.
    if (loadedAlerts) m_alerts = std::move(*loadedAlerts);
    m_loading = false;
    sync();
    Q_EMIT loadFinished();
}

// Brings the rows and the visible page in line with m_alerts and m_loading, so it has to be called
// after either changes. Alert ids serve as the row keys. While loading, the progress page wins
// even if the list is empty.
void PriceAlertsScreen::sync()
{
    QStringList ids;
    ids.reserve(m_alerts.size());
    for (const PriceAlert& alert : m_alerts) ids.append(alert.id);
    m_list->setKeys(ids);
    m_stack->setCurrentIndex(m_loading ? 0 : (m_alerts.isEmpty() ? 1 : 2));
}

QCoro::Task<void> PriceAlertsScreen::addAlert()
{
    OverlayHost* host = OverlayHost::of(this);
    // The app bar and the empty page both have an add button; the flag keeps them from opening a
    // second dialog while one is up.
    if (!host || m_dialogOpen) co_return;
    QPointer<PriceAlertsScreen> self(this);
    m_dialogOpen = true;
    const QVariant result = co_await host->showDialogForResult(new AddAlertDialog);
    if (!self) co_return;
    m_dialogOpen = false;
    // A cancelled dialog returns an empty QVariant, whose type is not PriceAlert. Otherwise the
    // dialog has already stored the alert, so here it is only added to the screen's copy.
    if (result.metaType() != QMetaType::fromType<PriceAlert>()) co_return;
    const PriceAlert alert = result.value<PriceAlert>();
    m_alerts.append(alert);
    sync();
    WalletSnackBar::success(this, QStringLiteral("Alert set: ") + alert.symbol + u' ' + directionSign(alert.direction) +
                                      QStringLiteral(" $") + formatFixed(alert.targetPrice, 2));
    Q_EMIT alertsChanged();
}

// Takes the id by value because the caller passes a reference to the row's own string, and the
// coroutine still needs it after waiting, when that row may be gone.
QCoro::Task<void> PriceAlertsScreen::deleteAlert(QString id)
{
    QPointer<PriceAlertsScreen> self(this);
    QString failure;
    try {
        auto removeAlertTask = PriceAlertService::removeAlert(id);
        co_await std::move(removeAlertTask);
    } catch (...) {
        // The message is only recorded here, since the guard below must run before anything of the
        // screen is used.
        failure = UserFacingError::from(std::current_exception(), UserFacingContext::generic);
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        // Nothing was removed: the row comes back.
        sync();
        WalletSnackBar::error(this, failure);
        co_return;
    }
    // Removal goes by id, not by position, as the list may have changed during the wait. It
    // follows the service's success, so a failed deletion leaves the alert in the copy.
    m_alerts.removeIf([&](const PriceAlert& alert) { return alert.id == id; });
    sync();
    WalletSnackBar::info(this, QStringLiteral("Alert removed"));
    Q_EMIT alertsChanged();
}

} // namespace corvane
