/*
 * Shows a page of large crypto transfers with chain and minimum-value filters, a market feed and a
 * list of watched wallets, plus the dialog that adds a wallet. Coroutines fetch data from a shared
 * service into member lists, and sync() turns those lists, the loading flag and the error into
 * what is visible. A filter tap, pull to refresh or Retry goes through load(), while adding or
 * removing a wallet goes through loadWatchedWallets(). The two loads run independently, so each
 * ends with its own signal. After a suspension the screen is touched only once a QPointer shows it
 * still exists.
 */
#include "features/premium/screens/whale_tracker_screen.h"

#include "core/observability/app_zone.h"
#include "core/security/secure_clipboard_service.h"
#include "features/premium/widgets/insight_blocks.h"
#include "features/premium/widgets/insight_visuals.h"
#include "features/redesign/shell_glyphs.h"
#include "features/redesign/shell_tab_widgets.h"
#include "state/premium_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/banner_painting.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using insight_visuals::kAmber;
using insight_visuals::kBlue;
using insight_visuals::kGreen;
using insight_visuals::kGrey;
using insight_visuals::kRed;

// Used twice with an inclusive test: an unwatched transfer of 1,000,000 gets the green accent, and
// a transfer of that size by a watched wallet raises the alert. Changing it moves both.
constexpr double kAlertValueUsd = 1'000'000;
// Compared with a strict "greater than", so a transfer of exactly 500,000 is not counted as mega.
constexpr double kMegaValueUsd = 500'000;
// Limits the rows drawn, not the data: the stat tiles still count the full filtered list.
constexpr int kLiveShown = 20;
constexpr int kWatchedShown = 10;
// Typed and pasted text is bounded; the longest valid address has 44 characters.
constexpr int kFieldMaxLength = 256;

QColor rgb(QRgb value) { return QColor::fromRgba(value); }
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

// The function-local static is created on first use, so it does not depend on the order in which
// globals are initialised. It starts as an empty function, which the screen's constructor takes to
// mean "build the real service".
WhaleTrackerScreen::ServiceFactory& serviceFactory()
{
    static WhaleTrackerScreen::ServiceFactory factory;
    return factory;
}

/// A rounded tag: the text in `color` on the colour at 14 %.
class Tag : public QWidget {
public:
    // Goes through set() so that the accessible name is filled from the start. m_color is still
    // invalid here, so the equality check there does not swallow an empty text in a valid colour.
    Tag(QString text, QColor color, QWidget* parent = nullptr) : QWidget(parent) { set(std::move(text), color); }
    void set(QString text, QColor color)
    {
        if (text == m_text && color == m_color) return;
        m_text = std::move(text);
        m_color = color;
        setAccessibleName(m_text);
        // The width depends on the text, so the layout has to ask for the size again; a repaint
        // alone would leave a longer text clipped in the old box.
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(font());
        // Rounds the text width up so that the last glyph is not cut, then adds 7 pixels on each
        // side: a text 23.2 pixels wide gives 24 + 14 = 38.
        return {int(std::ceil(fm.horizontalAdvance(m_text))) + 14, 20};
    }
    // Equal to the preferred size, so a tight row cannot squeeze the tag below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Hides QWidget::font() inside this class, so measuring in sizeHint() and drawing in
    // paintEvent() use the same font. If the two differed, the text would no longer fit the
    // computed width.
    QFont font() const { return TextStyle{10, 700}.font(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_color, 0.14));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setFont(font());
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_color;
};

/// A small dot, with a soft glow when asked.
class Dot : public QWidget {
public:
    Dot(QColor color, int side, bool glow, QWidget* parent = nullptr) : QWidget(parent), m_color(color), m_glow(glow)
    {
        setFixedSize(side, side);
        // Clicks on the dot go to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(QColor color)
    {
        if (color == m_color) return;
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF centre = QRectF(rect()).center();
        // With a glow the solid core takes half the width and the halo the rest. A 16 pixel
        // glowing dot and an 8 pixel plain one therefore both have a core of radius 4.
        const qreal radius = m_glow ? width() / 4.0 : width() / 2.0;
        if (m_glow) {
            // The halo fades to full transparency exactly at the widget's edge, so no rim shows.
            // It is painted before the core, which would otherwise be tinted by it.
            QRadialGradient halo(centre, width() / 2.0);
            halo.setColorAt(0, WalletUiColors::at(m_color, 0.45));
            halo.setColorAt(1, WalletUiColors::at(m_color, 0));
            p.setBrush(halo);
            p.drawEllipse(centre, width() / 2.0, width() / 2.0);
        }
        p.setBrush(m_color);
        p.drawEllipse(centre, radius, radius);
    }

private:
    QColor m_color;
    bool m_glow;
};

/// One option of a filter row; the selected one is filled with the brand colour.
class FilterChip : public Pressable {
public:
    FilterChip(QString label, std::function<void()> onTap, QWidget* parent = nullptr)
        : Pressable(parent), m_label(std::move(label))
    {
        setOnTap(std::move(onTap));
        setAccessibleName(m_label);
        setInkRadius(16);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Changes only the look and the accessible description. Which chip of a row is selected is
    // decided by syncFilters(), which calls this on the chips of both rows, so a tap does not
    // select the chip by itself.
    void setSelected(bool selected)
    {
        if (selected == m_selected) return;
        m_selected = selected;
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        update();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(TextStyle{12.5, 600}.font());
        // Leaves 14 pixels on each side of the label. The height of 32 matches the ink radius of
        // 16 set in the constructor, which makes the ends half circles.
        return {int(std::ceil(fm.horizontalAdvance(m_label))) + 28, 32};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the outline in by half a pixel so that its one-pixel pen falls on whole pixels and
        // stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor brand = WalletUiColors::primary();
        p.setPen(QPen(m_selected ? brand : WalletUiColors::at(Qt::white, 0.12), 1));
        p.setBrush(m_selected ? WalletUiColors::at(brand, 0.22) : WalletUiColors::at(Qt::white, 0.04));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        // Ink lies over the fill but under the label, so the text keeps its contrast while the
        // chip is pressed.
        paintInk(p, roundedShape(QRectF(rect()), height() / 2.0));
        p.setFont(TextStyle{12.5, 600}.font());
        p.setPen(m_selected ? QColor(Qt::white) : muted());
        p.drawText(rect(), Qt::AlignCenter, m_label);
    }

private:
    QString m_label;
    bool m_selected = false;
};

/// A small round icon button (copy, remove).
class GlyphButton : public Pressable {
public:
    // The tooltip doubles as the accessible name, since the button has no text that a screen
    // reader could read.
    GlyphButton(UiIcon icon, QColor color, int side, const QString& tooltip, std::function<void()> onTap,
                QWidget* parent = nullptr)
        : Pressable(parent), m_icon(std::move(icon)), m_color(color), m_side(side)
    {
        setOnTap(std::move(onTap));
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setInkRadius(side / 2.0);
        setFixedSize(side, side);
    }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        paintInk(p, roundedShape(QRectF(rect()), m_side / 2.0));
        // The icon takes 60 % of the side and is centred: a button of 30 gives an icon of 18 with
        // a margin of (30 - 18) / 2 = 6 on each side.
        const qreal glyph = m_side * 0.6;
        m_icon.paint(p, QRectF((m_side - glyph) / 2, (m_side - glyph) / 2, glyph, glyph), m_color);
    }

private:
    UiIcon m_icon;
    QColor m_color;
    int m_side;
};

using insight_blocks::ClampedText;

/// The rounded box of the cards: the tile colour with a border in the accent at 25 %.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget* parent = nullptr) : QWidget(parent) {}
    // Repaints the frame and nothing else. Subclasses pass the same colour on to their own labels,
    // tags and dots.
    void setAccent(QColor accent)
    {
        if (accent == m_accent) return;
        m_accent = accent;
        update();
    }
    QColor accent() const { return m_accent; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(WalletUiColors::at(m_accent, 0.25), 1));
        p.setBrush(WalletUiColors::at(WalletUiColors::statTile, 0.55));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QColor m_accent = QColor(Qt::white);
};

// Copies the hash and then confirms it with a notice. Both arguments are taken by value because
// the work goes on after the caller has returned, and the QPointer lets it notice that the card
// has been deleted meanwhile.
void copyHash(QPointer<QWidget> context, QString hash)
{
    // The coroutine lambda captures nothing and gets its data as parameters. Parameters are kept
    // in the coroutine's own frame, while captures would vanish with the temporary lambda at the
    // end of this statement, before the coroutine resumes.
    AppZone::spawn([](QPointer<QWidget> from, QString text) -> QCoro::Task<void> {
        auto copying = SecureClipboardService::copyText(std::move(text));
        co_await std::move(copying);
        // The card may have been deleted or hidden while the copy ran, for instance by a refresh.
        // The copying step is over by then, so only the notice is dropped.
        if (!from || !from->isVisible()) co_return;
        SnackBarSpec notice = WalletSnackBar::specFor(WalletSnackBar::Style::success, QStringLiteral("TX hash copied"));
        notice.duration = std::chrono::milliseconds(2000);
        WalletSnackBar::present(from.data(), notice, WalletSnackBar::hapticFor(WalletSnackBar::Style::success));
    }(std::move(context), std::move(hash)));
}

/// One transfer: accent dot, symbol and chain tags, the eye of a watched wallet and the age;
/// sender → receiver; the value in the accent colour and the hash's copy button.
class LiveWhaleCard : public CardFrame {
public:
    // Builds the row empty, with placeholder colours. setActivity() fills it and can be called
    // again for another transfer, so the widgets are kept as members rather than rebuilt.
    explicit LiveWhaleCard(QWidget* parent = nullptr) : CardFrame(parent)
    {
        setObjectName(QStringLiteral("liveWhaleCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 10, 10);
        column->setSpacing(6);
        auto* first = new QHBoxLayout;
        first->setSpacing(6);
        m_dot = new Dot(Qt::white, 8, false, this);
        first->addWidget(m_dot);
        m_symbol = new Tag(QString(), Qt::white, this);
        m_symbol->setObjectName(QStringLiteral("liveSymbol"));
        first->addWidget(m_symbol);
        m_chain = new Tag(QString(), muted(), this);
        m_chain->setObjectName(QStringLiteral("liveChain"));
        first->addWidget(m_chain);
        m_eye = new IconView(UiIcon(shell_tab::glyphIcon(ShellGlyph::eye)), 14, rgb(kBlue), this);
        m_eye->setObjectName(QStringLiteral("liveWatchedEye"));
        first->addWidget(m_eye);
        first->addStretch(1);
        m_time = new StyledLabel(QString(), TextStyle{11, 500, 0, 0, muted()}, this);
        m_time->setObjectName(QStringLiteral("liveTime"));
        first->addWidget(m_time);
        column->addLayout(first);
        m_route = new StyledLabel(QString(), TextStyle{12.5, 500, 0, 0, QColor(Qt::white)}, this);
        m_route->setObjectName(QStringLiteral("liveRoute"));
        // Two addresses may be wider than the card, so this line is shortened instead of
        // stretching the page.
        m_route->setElide(true);
        column->addWidget(m_route);
        auto* third = new QHBoxLayout;
        third->setSpacing(4);
        m_value = new StyledLabel(QString(), TextStyle{16, 800}, this);
        m_value->setObjectName(QStringLiteral("liveValue"));
        third->addWidget(m_value);
        third->addStretch(1);
        QPointer<LiveWhaleCard> self(this);
        // The button reads m_hash at the moment of the tap rather than capturing a hash here. A
        // row that has been refilled therefore copies the hash of the transfer it shows now.
        m_copy = new GlyphButton(Glyph::copy, muted(), 30, QStringLiteral("Copy TX hash"), [self] {
            if (self) copyHash(QPointer<QWidget>(self.data()), self->m_hash);
        }, this);
        m_copy->setObjectName(QStringLiteral("liveCopy"));
        third->addWidget(m_copy);
        column->addLayout(third);
    }

    // Overwrites each field that depends on the transfer, so nothing from the previous one remains
    // when a row is reused. The age is worked out here as fixed text and advances only when the
    // row is filled again.
    void setActivity(const WhaleActivity& activity)
    {
        // Being watched wins over size. A watched transfer of 2,000,000 is blue, an unwatched one
        // of 1,000,000 is green, and an unwatched one of 999,999 is amber.
        const QColor accent = activity.isWatched                   ? rgb(kBlue)
                              : activity.valueUsd >= kAlertValueUsd ? rgb(kGreen)
                                                                    : rgb(kAmber);
        setAccent(accent);
        m_dot->setColor(accent);
        m_symbol->set(activity.symbol, accent);
        m_chain->set(activity.chain.toUpper(), muted());
        m_eye->setVisible(activity.isWatched);
        m_time->setText(insight_visuals::timeAgo(activity.timestamp));
        m_route->setText(activity.fromShort() + QStringLiteral(" → ") + activity.toShort());
        m_value->setText(activity.valueLabel());
        // The accent is known only per transfer, so the whole style is set again with the size and
        // weight chosen in the constructor. Change both places together.
        m_value->setTextStyle(TextStyle{16, 800, 0, 0, accent});
        m_hash = activity.hash;
    }

private:
    Dot* m_dot;
    Tag* m_symbol;
    Tag* m_chain;
    IconView* m_eye;
    StyledLabel* m_time;
    StyledLabel* m_route;
    StyledLabel* m_value;
    GlyphButton* m_copy;
    QString m_hash;
};

/// One whale-flow feed item, coloured by its impact.
class WhaleEventCard : public CardFrame {
public:
    // Lays out three columns: dot and symbol on the left, the texts in the middle taking the spare
    // width, and the age at the top right. The note follows as a separate row under them.
    explicit WhaleEventCard(QWidget* parent = nullptr) : CardFrame(parent)
    {
        setObjectName(QStringLiteral("whaleEventCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* left = new QVBoxLayout;
        left->setSpacing(6);
        m_dot = new Dot(Qt::white, 8, false, this);
        left->addWidget(m_dot, 0, Qt::AlignHCenter);
        m_symbol = new Tag(QString(), Qt::white, this);
        m_symbol->setObjectName(QStringLiteral("eventSymbol"));
        left->addWidget(m_symbol, 0, Qt::AlignHCenter);
        left->addStretch(1);
        row->addLayout(left);
        auto* middle = new QVBoxLayout;
        middle->setSpacing(4);
        // Title and body are limited to two lines each and the note to three, so one long feed
        // item cannot push the others off the screen.
        m_title = new ClampedText(TextStyle{13.5, 700}, 2, this);
        m_title->setObjectName(QStringLiteral("eventTitle"));
        middle->addWidget(m_title);
        m_body = new ClampedText(TextStyle{12, 400, 0, 0, muted()}, 2, this);
        m_body->setObjectName(QStringLiteral("eventBody"));
        middle->addWidget(m_body);
        auto* values = new QHBoxLayout;
        values->setSpacing(8);
        m_value = new StyledLabel(QString(), TextStyle{13, 800}, this);
        m_value->setObjectName(QStringLiteral("eventValue"));
        values->addWidget(m_value);
        m_impact = new Tag(QString(), Qt::white, this);
        m_impact->setObjectName(QStringLiteral("eventImpact"));
        values->addWidget(m_impact);
        values->addStretch(1);
        middle->addLayout(values);
        row->addLayout(middle, 1);
        m_time = new StyledLabel(QString(), TextStyle{11, 500, 0, 0, muted()}, this);
        m_time->setObjectName(QStringLiteral("eventTime"));
        row->addWidget(m_time, 0, Qt::AlignTop);
        column->addLayout(row);
        // Icon and note share one container so that setItem() can hide them together. A hidden
        // widget takes no space in the column, so a card without a note has no gap at its foot.
        m_noteRow = new QWidget(this);
        auto* note = new QHBoxLayout(m_noteRow);
        note->setContentsMargins(0, 0, 0, 0);
        note->setSpacing(6);
        note->addWidget(new IconView(UiIcon(shell_tab::glyphIcon(ShellGlyph::sparkle)), 14, rgb(kAmber), m_noteRow), 0,
                        Qt::AlignTop);
        m_note = new ClampedText(TextStyle{11.5, 500, 0, 0, QColor(0xC8, 0xD2, 0xE4)}, 3, m_noteRow);
        m_note->setObjectName(QStringLiteral("eventNote"));
        note->addWidget(m_note, 1);
        column->addWidget(m_noteRow);
    }

    // The impact alone decides the colour of the frame, dot, symbol, value and impact tag; the
    // amount plays no part in it.
    void setItem(const WhaleActivityItem& item)
    {
        const QColor colour = insight_visuals::impactColor(item.impact);
        setAccent(colour);
        m_dot->setColor(colour);
        // Cuts the symbol to four characters to keep the left column narrow: "USDT" stays whole,
        // while "WSTETH" becomes "WSTE".
        m_symbol->set(item.symbol.left(4), colour);
        m_title->setText(item.title);
        m_body->setText(item.body);
        m_value->setText(item.valueLabel);
        m_value->setTextStyle(TextStyle{13, 800, 0, 0, colour});
        m_impact->set(insight_visuals::impactLabel(item.impact), colour);
        m_time->setText(insight_visuals::timeAgo(item.createdAt));
        m_note->setText(item.note);
        m_noteRow->setVisible(!item.note.isEmpty());
    }

private:
    Dot* m_dot;
    Tag* m_symbol;
    ClampedText* m_title;
    ClampedText* m_body;
    StyledLabel* m_value;
    Tag* m_impact;
    StyledLabel* m_time;
    QWidget* m_noteRow;
    ClampedText* m_note;
};

/// One watched wallet: the eye, its label in bold over its (shortened) address, and the
/// close button that removes it.
class WatchedWalletChip : public CardFrame {
public:
    // The chip removes nothing itself. It passes the address to the callback, and the row goes
    // away when the wallet list has been read again.
    WatchedWalletChip(std::function<void(QString)> remove, QWidget* parent = nullptr) : CardFrame(parent)
    {
        setObjectName(QStringLiteral("watchedWalletChip"));
        setAccent(rgb(kBlue));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 6, 8);
        row->setSpacing(10);
        row->addWidget(new IconView(UiIcon(shell_tab::glyphIcon(ShellGlyph::eye)), 18, rgb(kBlue), this));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_label = new StyledLabel(QString(), TextStyle{13, 700}, this);
        m_label->setObjectName(QStringLiteral("watchedLabel"));
        m_label->setElide(true);
        texts->addWidget(m_label);
        m_address = new StyledLabel(QString(), TextStyle{11.5, 500, 0, 0, muted()}, this);
        m_address->setObjectName(QStringLiteral("watchedAddress"));
        texts->addWidget(m_address);
        row->addLayout(texts, 1);
        // Capturing the bare this pointer is fine here because the button is a child of the chip
        // and is destroyed with it. The address is handed over as a copy, so the removal can go on
        // after the chip is gone.
        m_close = new GlyphButton(Glyph::close, muted(), 30, QStringLiteral("Stop watching"), [this, remove] {
            if (remove) remove(m_wallet.address);
        }, this);
        m_close->setObjectName(QStringLiteral("watchedRemove"));
        row->addWidget(m_close);
    }

    void setWallet(const WatchedWallet& wallet)
    {
        // Keeps the complete wallet because the label below shows a shortened address, which could
        // not be used to remove it.
        m_wallet = wallet;
        m_label->setText(wallet.label);
        m_address->setText(WhaleActivity::shortText(wallet.address));
    }

private:
    WatchedWallet m_wallet;
    StyledLabel* m_label;
    StyledLabel* m_address;
    GlyphButton* m_close;
};

/// A number over its label; the number in the tile's colour.
class StatBox : public QWidget {
public:
    explicit StatBox(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("whaleStatBox"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(2);
        m_number = new StyledLabel(QString(), TextStyle{20, 800}, this);
        m_number->setObjectName(QStringLiteral("statNumber"));
        m_number->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_number);
        m_label = new StyledLabel(QString(), TextStyle{11.5, 600, 0, 0, muted()}, this);
        m_label->setObjectName(QStringLiteral("statLabel"));
        m_label->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_label);
    }
    // Takes number, label and colour together, since one box shows "Mega" or "Bullish" depending
    // on which list the tiles were counted from.
    void set(const whale_tracker_view::StatTile& tile)
    {
        m_color = rgb(tile.color);
        m_number->setText(QString::number(tile.count));
        m_number->setTextStyle(TextStyle{20, 800, 0, 0, m_color});
        m_label->setText(tile.label);
        // Joins both texts into one accessible name, such as "Mega 2", so that the number is not
        // announced without its meaning.
        setAccessibleName(tile.label + u' ' + QString::number(tile.count));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(WalletUiColors::at(m_color, 0.25), 1));
        p.setBrush(WalletUiColors::at(m_color, 0.08));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    StyledLabel* m_number;
    StyledLabel* m_label;
    QColor m_color = muted();
};

UiIcon wifiOffIcon()
{
    return line_icons::drawn([](QPainter& p) {
        // QPainter counts angles in sixteenths of a degree. Starting at 45 degrees and spanning 90
        // gives the top quarter of a circle, and both rectangles have their centre at (12, 15),
        // which makes the arcs concentric.
        p.drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
        p.drawArc(QRectF(6, 9, 12, 12), 45 * 16, 90 * 16);
        p.drawPoint(QPointF(12, 19));
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
    });
}

UiIcon wavesIcon()
{
    return line_icons::drawn([](QPainter& p) {
        for (qreal y : {7.0, 12.0, 17.0}) {
            // Each line is three joined curves: a crest, a trough and the start of another crest.
            // For y = 7 the control points lie at 4, then 10, then 4, and the neighbouring lines
            // repeat this 5 units lower.
            QPainterPath wave(QPointF(2, y));
            wave.cubicTo(QPointF(5, y - 3), QPointF(7, y - 3), QPointF(9.5, y));
            wave.cubicTo(QPointF(12, y + 3), QPointF(14, y + 3), QPointF(16.5, y));
            wave.cubicTo(QPointF(19, y - 3), QPointF(21, y - 3), QPointF(22, y - 1));
            p.drawPath(wave);
        }
    });
}

QWidget* heading(const QString& text, QWidget* parent, const QString& name)
{
    auto* label = new StyledLabel(text, TextStyle{15, 800}, parent);
    label->setObjectName(name);
    return label;
}

// Fetches from one chain, or gives an empty list when that chain is not wanted, so load() can
// await two tasks whatever the filter is. The shared pointer is taken by value and keeps the
// service alive until the request ends.
QCoro::Task<QList<WhaleActivity>> askIf(std::shared_ptr<WhaleTrackerService> service, bool ask, bool ethereum, int minimum)
{
    if (!ask) co_return QList<WhaleActivity>{};
    if (ethereum) {
        // Only this request is given the minimum. The other one has no such parameter, which is
        // one reason why shownActivities() checks the value again for the joined list.
        auto recent = service->getRecentWhaleActivity(minimum);
        QList<WhaleActivity> found = co_await std::move(recent);
        co_return found;
    }
    auto solana = service->getSolanaWhaleActivity();
    QList<WhaleActivity> found = co_await std::move(solana);
    co_return found;
}

// Gives pull to refresh a task that lasts as long as the load. The screen is checked before load()
// is entered, because calling a member through a null pointer would be undefined.
QCoro::Task<void> loadIfShown(QPointer<WhaleTrackerScreen> screen)
{
    if (!screen) co_return;
    auto loading = screen->load();
    co_await std::move(loading);
}

// Stores the wallet and then reads the list again if the screen still exists. Nothing is caught
// here: an exception from the service passes to the dialog's save(), which keeps the dialog open,
// and the list is then not read again.
QCoro::Task<void> addAndReload(QPointer<WhaleTrackerScreen> screen, std::shared_ptr<WhaleTrackerService> service,
                               QString address, QString label)
{
    // Needs the service but not the screen, so a wallet is still added when the page is closed in
    // the meantime.
    auto adding = service->addWatchedAddress(std::move(address), std::move(label));
    co_await std::move(adding);
    if (!screen) co_return;
    auto reading = screen->loadWatchedWallets();
    co_await std::move(reading);
}

} // namespace

// ---- view rules ------------------------------------------------------------------------------

namespace whale_tracker_view {

// The order matters beyond the display: chips are created in this order and later found by the
// same index. The values are compared with WhaleActivity::chain, so they have to match its
// spelling exactly, including lower case.
const QList<ChainOption>& chainOptions()
{
    static const QList<ChainOption> options{{QStringLiteral("all"), QStringLiteral("All Chains")},
                                            {QStringLiteral("ethereum"), QStringLiteral("Ethereum")},
                                            {QStringLiteral("solana"), QStringLiteral("Solana")}};
    return options;
}

// Values are whole US dollars. As with the chains, the position in this list is also the position
// of the chip in m_minChips.
const QList<MinValueOption>& minValueOptions()
{
    static const QList<MinValueOption> options{{10000, QStringLiteral("> $10K")},
                                               {100000, QStringLiteral("> $100K")},
                                               {1000000, QStringLiteral("> $1M")}};
    return options;
}

// Produces the list that the screen works with: newest first, reduced to the chosen chain and
// minimum. The list comes in by value, so it can be sorted and its elements moved out without
// touching the caller's data.
QList<WhaleActivity> shownActivities(QList<WhaleActivity> joined, const QString& chainFilter, int minValueUsd)
{
    // A stable sort keeps transfers with equal timestamps in the order they were joined, so rows
    // do not swap places between refreshes that bring the same data.
    std::stable_sort(joined.begin(), joined.end(),
                     [](const WhaleActivity& a, const WhaleActivity& b) { return a.timestamp > b.timestamp; });
    QList<WhaleActivity> shown;
    for (WhaleActivity& activity : joined) {
        if (chainFilter != QLatin1String("all") && activity.chain != chainFilter) continue;
        // A value equal to the minimum stays: with 10000 chosen, 10,000 is shown and 9,999.99 is
        // not.
        if (activity.valueUsd < minValueUsd) continue;
        shown.append(std::move(activity));
    }
    return shown;
}

// Finds the first transfer in list order that has a watched sender or receiver and reaches the
// alert value. load() passes a list sorted newest first, so one refresh gives at most one alert,
// for the latest such transfer.
std::optional<WhaleActivity> watchedAlertFor(const QList<WhaleActivity>& activities, const QList<WatchedWallet>& watched)
{
    QSet<QString> addresses;
    // Both sides are lowered before comparing, since Ethereum addresses are also written in mixed
    // case as a checksum. The set keeps each lookup quick however many wallets are watched.
    for (const WatchedWallet& wallet : watched) addresses.insert(wallet.address.toLower());
    if (addresses.isEmpty()) return std::nullopt;
    for (const WhaleActivity& activity : activities) {
        const bool ours = addresses.contains(activity.from.toLower()) || addresses.contains(activity.to.toLower());
        if (ours && activity.valueUsd >= kAlertValueUsd) return activity;
    }
    return std::nullopt;
}

// Returns three tiles in either case, one for each StatBox on the screen. Live transfers take
// precedence, and the feed is counted only when there are none.
QList<StatTile> statTiles(const QList<WhaleActivity>& live, const QList<WhaleActivityItem>& feed)
{
    if (!live.isEmpty()) {
        const int mega = int(std::count_if(live.cbegin(), live.cend(),
                                           [](const WhaleActivity& a) { return a.valueUsd > kMegaValueUsd; }));
        // "Large" is the size of the whole list and the other two split it. Five transfers, two of
        // them above 500,000, give Mega 2, Large 5 and Monitor 3.
        return {{QStringLiteral("Mega"), mega, kGreen},
                {QStringLiteral("Large"), int(live.size()), kBlue},
                {QStringLiteral("Monitor"), int(live.size()) - mega, kGrey}};
    }
    auto count = [&feed](WhaleActivityImpact impact) {
        return int(std::count_if(feed.cbegin(), feed.cend(), [impact](const WhaleActivityItem& i) { return i.impact == impact; }));
    };
    return {{QStringLiteral("Bullish"), count(WhaleActivityImpact::bullish), kGreen},
            {QStringLiteral("Bearish"), count(WhaleActivityImpact::bearish), kRed},
            {QStringLiteral("Monitor"), count(WhaleActivityImpact::neutral), kGrey}};
}

// Takes its age from the same source as the tiles: live transfers first, then the feed. With both
// empty it stays at "just now".
QString updatedLine(const QList<WhaleActivity>& live, const QList<WhaleActivityItem>& feed)
{
    QString age = QStringLiteral("just now");
    // first() is the newest transfer only because shownActivities() has sorted the list; an
    // unsorted list would give a wrong age.
    if (!live.isEmpty()) age = insight_visuals::timeAgo(live.first().timestamp);
    else if (!feed.isEmpty()) age = insight_visuals::timeAgo(feed.last().createdAt);
    return QStringLiteral("Updated ") + age + QStringLiteral(" · Large wallet activity");
}

} // namespace whale_tracker_view

// ---- the dialog ------------------------------------------------------------------------------

const QString AddWatchedWalletDialog::kInvalidAddressText = QStringLiteral("Enter a valid ETH (0x…) or Solana address.");

// Takes a callback for storing the wallet, so the dialog needs to know neither the service nor the
// screen. The callback returns a task, which save() awaits to decide when to close.
AddWatchedWalletDialog::AddWatchedWalletDialog(Save save, QWidget* parent) : QWidget(parent), m_save(std::move(save))
{
    setObjectName(QStringLiteral("addWatchedWalletDialog"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new StyledLabel(QStringLiteral("Watch a Wallet"), TextStyle{18, 800}, body));
    auto* intro = new StyledLabel(QStringLiteral("Get alerted when this wallet makes large moves."),
                                  TextStyle{13, 400, 0, 1.3, muted()}, body);
    intro->setWordWrap(true);
    column->addWidget(intro);
    // Builds a caption with its input and appends it to the column. The length limit is set here,
    // so both fields get it.
    auto inputField = [body, column](const QString& label, const QString& hint, const QString& name) {
        auto* box = new QWidget(body);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(6);
        boxColumn->addWidget(new StyledLabel(label, TextStyle{11.5, 600, 0, 0, muted()}, box));
        auto* field = new WalletTextField(QString(), hint, {}, box);
        field->setMaxLength(kFieldMaxLength);
        field->edit()->setObjectName(name);
        boxColumn->addWidget(field);
        column->addWidget(box);
        return field;
    };
    m_address = inputField(QStringLiteral("Wallet Address"), QStringLiteral("0x… or Solana address"),
                           QStringLiteral("watchAddressField"));
    m_label = inputField(QStringLiteral("Label (optional)"), QStringLiteral("e.g. Whale 1, Fund wallet"),
                         QStringLiteral("watchLabelField"));
    m_error = new StyledLabel(QString(), TextStyle{12, 500, 0, 0, rgb(kRed)}, body);
    m_error->setObjectName(QStringLiteral("watchError"));
    m_error->setWordWrap(true);
    // Hidden until save() rejects an address, so the empty line takes no room in the form.
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    QPointer<AddWatchedWalletDialog> self(this);
    auto* cancel = shell_tab::dialogCancelButton([self] {
        if (self) self->dismiss();
    }, QStringLiteral("watchCancel"));
    m_cancel = cancel;
    buttons->addWidget(cancel, 1);
    // The handler goes through a QPointer, since the overlay can close the dialog. save() is a
    // coroutine and is started without blocking the interface.
    m_add = new FilledButton(QStringLiteral("Add Wallet"), [self] {
        if (self) AppZone::spawn(self->save());
    }, FilledButton::Variant::filled, body);
    m_add->setObjectName(QStringLiteral("watchAdd"));
    m_add->setAccessibleName(QStringLiteral("Add Wallet"));
    buttons->addWidget(m_add, 1);
    column->addLayout(buttons);
    // The ring is a child of the button and belongs to no layout, so save() has to position it by
    // hand. The button has no final size yet at this point.
    m_spinner = new ProgressRing(18, 2.5, m_add);
    m_spinner->setFixedSize(18, 18);
    m_spinner->setObjectName(QStringLiteral("watchSaving"));
    m_spinner->hide();

    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* card = new AppCard(body, params, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    setMinimumWidth(380);
    m_address->edit()->setFocus();
}

QLineEdit* AddWatchedWalletDialog::addressEdit() const { return m_address->edit(); }
QLineEdit* AddWatchedWalletDialog::labelEdit() const { return m_label->edit(); }

// Checks the form of an address, not whether it exists or whether a checksum is right. Surrounding
// blanks are ignored, and an empty text fails both patterns.
bool AddWatchedWalletDialog::isValidAddress(const QString& address)
{
    // The prefix and 40 hexadecimal digits, 42 characters in all. Static, so each pattern is
    // compiled once.
    static const QRegularExpression evm(QStringLiteral("^0x[0-9a-fA-F]{40}$"));
    static const QRegularExpression base58(QStringLiteral("^[1-9A-HJ-NP-Za-km-z]{32,44}$"));
    const QString trimmed = address.trimmed();
    return evm.match(trimmed).hasMatch() || base58.match(trimmed).hasMatch();
}

// Does nothing when the dialog is not inside an overlay, so it can also be called on a dialog that
// stands alone.
void AddWatchedWalletDialog::dismiss()
{
    if (Overlay* overlay = Overlay::of(this)) overlay->close();
}

// Checks the input, switches to the saving state, awaits the callback and closes the dialog. The
// input and the callback are copied into locals because "Cancel" can destroy the dialog while the
// callback runs.
QCoro::Task<void> AddWatchedWalletDialog::save()
{
    // A second click while a save is running does nothing, so the same wallet is not submitted
    // twice.
    if (m_saving) co_return;
    // Trimmed before the check, so the text passed on is exactly the one that was found valid,
    // without pasted blanks.
    const QString address = m_address->edit()->text().trimmed();
    if (!isValidAddress(address)) {
        m_error->setText(kInvalidAddressText);
        m_error->show();
        co_return;
    }
    QString label = m_label->edit()->text().trimmed();
    // An empty label, or one made of blanks, becomes the start of the address: "0x12345678…" is
    // stored as "0x123456".
    if (label.isEmpty()) label = address.left(8);
    m_saving = true;
    m_error->hide();
    m_error->setText(QString());
    m_add->setText(QString());
    m_add->setAccessibleName(QStringLiteral("Saving"));
    // Centred now that the button has been laid out. A button of 150 by 44 puts the ring of 18 at
    // x = 66 and y = 13.
    m_spinner->move((m_add->width() - m_spinner->width()) / 2, (m_add->height() - m_spinner->height()) / 2);
    m_spinner->show();
    Q_EMIT saveStarted();
    QPointer<AddWatchedWalletDialog> self(this);
    Save callback = m_save;
    if (!callback) co_return;
    try {
        auto saving = callback(address, label);
        co_await std::move(saving);
    } catch (...) {
        // The dialog stays in its saving state; "Cancel" still closes it.
        co_return;
    }
    // If the dialog was cancelled during the save, the pointer is null and there is nothing left
    // to close.
    if (self) self->dismiss();
}

// ---- the screen ------------------------------------------------------------------------------

const QString WhaleTrackerScreen::kLoadErrorText = QStringLiteral("Could not load whale activity. Pull to refresh.");

// Affects screens built afterwards, since the constructor asks the factory once and keeps the
// service. Passing an empty function brings back the default service.
void WhaleTrackerScreen::setServiceFactoryForTesting(ServiceFactory factory) { serviceFactory() = std::move(factory); }

// Builds the widgets once and hidden parts with them; from then on sync() fills them and shows or
// hides them. The premium provider may be null, in which case the feed stays empty.
WhaleTrackerScreen::WhaleTrackerScreen(PremiumProvider* premium, QWidget* parent) : QWidget(parent), m_premium(premium)
{
    setObjectName(QStringLiteral("whaleTrackerScreen"));
    m_service = serviceFactory() ? serviceFactory()() : std::make_shared<WhaleTrackerService>();

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new PageAppBar(QStringLiteral("Whale Flow"), inner);
    QPointer<WhaleTrackerScreen> self(this);
    auto* add = new IconButton([](QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::add).paint(p, box, color); },
                               QStringLiteral("Watch Wallet"), [self] {
                                   if (self) self->showAddWatchedWalletDialog();
                               });
    add->setObjectName(QStringLiteral("watchWalletAction"));
    m_addAction = add;
    bar->addAction(add);
    page->addWidget(bar);

    m_scroll = new WalletScrollArea(inner);
    m_scroll->setObjectName(QStringLiteral("whaleTrackerScroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(16);
    column->addWidget(buildFilters());

    m_spinner = new QWidget(content);
    m_spinner->setObjectName(QStringLiteral("whaleLoading"));
    {
        auto* centre = new QHBoxLayout(m_spinner);
        centre->setContentsMargins(0, 32, 0, 32);
        centre->addStretch(1);
        centre->addWidget(new ProgressRing(32, m_spinner));
        centre->addStretch(1);
    }
    column->addWidget(m_spinner);

    {
        auto* body = new QWidget;
        auto* errorColumn = new QVBoxLayout(body);
        errorColumn->setContentsMargins(0, 8, 0, 8);
        errorColumn->setSpacing(12);
        errorColumn->addWidget(new IconView(wifiOffIcon(), 40, muted(), body), 0, Qt::AlignHCenter);
        m_errorLabel = new StyledLabel(QString(), TextStyle{13.5, 500}, body);
        m_errorLabel->setObjectName(QStringLiteral("whaleErrorText"));
        m_errorLabel->setAlignment(Qt::AlignHCenter);
        m_errorLabel->setWordWrap(true);
        errorColumn->addWidget(m_errorLabel);
        // Starts the same load() as the filters and pull to refresh. The card shows only when no
        // load is running, so the tap is not turned away by the loading check.
        auto* retry = new FilledButton(QStringLiteral("Retry"), [self] {
            if (self) AppZone::spawn(self->load());
        }, FilledButton::Variant::tonal, body);
        retry->setObjectName(QStringLiteral("whaleRetry"));
        m_retry = retry;
        errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
        m_errorCard = new AppCard(body, AppCardParams{}, content);
        m_errorCard->setObjectName(QStringLiteral("whaleErrorCard"));
        column->addWidget(m_errorCard);
    }

    // Holds everything that depends on loaded data, so one visibility switch swaps it for the
    // spinner or the error card. The filters lie outside it and stay usable in each state.
    m_sections = new QWidget(content);
    m_sections->setObjectName(QStringLiteral("whaleSections"));
    auto* sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(12);
    {
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        titleRow->addWidget(heading(QStringLiteral("Market Intelligence"), m_sections, QStringLiteral("whaleTitle")));
        auto* live = new Dot(rgb(kGreen), 16, true, m_sections);
        live->setObjectName(QStringLiteral("whaleLiveDot"));
        titleRow->addWidget(live);
        titleRow->addStretch(1);
        sections->addLayout(titleRow);
        m_updated = new StyledLabel(QString(), TextStyle{12, 500, 0, 0, muted()}, m_sections);
        m_updated->setObjectName(QStringLiteral("whaleUpdated"));
        sections->addWidget(m_updated);
        auto* stats = new QHBoxLayout;
        stats->setSpacing(10);
        // Three boxes for the three tiles of statTiles(), filled by index in sync().
        for (int i = 0; i < 3; ++i) {
            auto* box = new StatBox(m_sections);
            m_stats.append(box);
            stats->addWidget(box, 1);
        }
        sections->addLayout(stats);
    }
    m_onChainHeading = heading(QStringLiteral("On-chain Activity"), m_sections, QStringLiteral("whaleOnChainHeading"));
    sections->addWidget(m_onChainHeading);
    // The list gets one function that creates a row and one that fills it by index. The second
    // reads m_shownLive, so that list has to match the keys given to setKeys(). The other three
    // lists follow the same pattern with their own data.
    m_liveList = new KeyedWidgetList([](int) -> QWidget* { return new LiveWhaleCard; },
                                     [this](QWidget* row, int index) {
                                         static_cast<LiveWhaleCard*>(row)->setActivity(m_shownLive.at(index));
                                     },
                                     m_sections);
    m_liveList->setObjectName(QStringLiteral("whaleLiveList"));
    m_liveList->setSpacing(10);
    sections->addWidget(m_liveList);
    m_feedHeading = heading(QStringLiteral("Market Intelligence"), m_sections, QStringLiteral("whaleFeedHeading"));
    sections->addWidget(m_feedHeading);
    m_feedList = new KeyedWidgetList([](int) -> QWidget* { return new WhaleEventCard; },
                                     [this](QWidget* row, int index) {
                                         static_cast<WhaleEventCard*>(row)->setItem(m_shownFeed.at(index));
                                     },
                                     m_sections);
    m_feedList->setObjectName(QStringLiteral("whaleFeedList"));
    m_feedList->setSpacing(10);
    sections->addWidget(m_feedList);
    {
        m_watchedHeading = new QWidget(m_sections);
        m_watchedHeading->setObjectName(QStringLiteral("whaleWatchedHeading"));
        auto* row = new QHBoxLayout(m_watchedHeading);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(heading(QStringLiteral("Watched Wallets"), m_watchedHeading, QStringLiteral("whaleWatchedTitle")));
        row->addStretch(1);
        m_watchedCount = new StyledLabel(QString(), TextStyle{12, 600, 0, 0, muted()}, m_watchedHeading);
        m_watchedCount->setObjectName(QStringLiteral("whaleWatchedCount"));
        row->addWidget(m_watchedCount);
        sections->addWidget(m_watchedHeading);
    }
    m_chipList = new KeyedWidgetList(
        [self](int) -> QWidget* {
            // The creating function passes a removal callback to each chip. It holds a QPointer to
            // the screen and takes the address by value, as the coroutine it starts may outlive
            // the chip.
            return new WatchedWalletChip([self](QString address) {
                if (self) AppZone::spawn(self->removeWatched(std::move(address)));
            });
        },
        [this](QWidget* row, int index) { static_cast<WatchedWalletChip*>(row)->setWallet(m_watched.at(index)); }, m_sections);
    m_chipList->setObjectName(QStringLiteral("whaleWatchedChips"));
    m_chipList->setSpacing(8);
    sections->addWidget(m_chipList);
    m_watchedList = new KeyedWidgetList([](int) -> QWidget* { return new LiveWhaleCard; },
                                        [this](QWidget* row, int index) {
                                            static_cast<LiveWhaleCard*>(row)->setActivity(m_shownWatched.at(index));
                                        },
                                        m_sections);
    m_watchedList->setObjectName(QStringLiteral("whaleWatchedList"));
    m_watchedList->setSpacing(10);
    sections->addWidget(m_watchedList);
    {
        auto* body = new QWidget;
        auto* emptyColumn = new QVBoxLayout(body);
        emptyColumn->setContentsMargins(0, 16, 0, 16);
        emptyColumn->setSpacing(10);
        emptyColumn->addWidget(new IconView(wavesIcon(), 40, WalletUiColors::primary(), body), 0, Qt::AlignHCenter);
        auto* text = new StyledLabel(QStringLiteral("Monitoring live flows"), TextStyle{14, 600, 0, 0, muted()}, body);
        text->setObjectName(QStringLiteral("whaleEmptyText"));
        text->setAlignment(Qt::AlignHCenter);
        emptyColumn->addWidget(text);
        m_empty = new AppCard(body, AppCardParams{}, m_sections);
        m_empty->setObjectName(QStringLiteral("whaleEmptyState"));
        sections->addWidget(m_empty);
    }
    column->addWidget(m_sections);
    column->addStretch(1);
    m_scroll->setContent(content);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // The returned task lets the refresh control follow the load to its end, instead of merely
    // starting it.
    m_pull = new PullToRefresh(m_scroll, [self] { return loadIfShown(self); }, true, this);
    m_pull->addRefreshKey(this);
    // A change in the provider redraws the page from its current feed and starts no request. With
    // this screen as the context object, Qt drops the connection when the screen is destroyed.
    if (m_premium) connect(m_premium, &PremiumProvider::changed, this, [this] { sync(); });

    // Needs the chips from buildFilters() and marks the initial filters before the first load
    // reads them.
    syncFilters();
    sync();
    // Both start now, neither waits for the other.
    AppZone::spawn(load());
    AppZone::spawn(loadWatchedWallets());
}

WhaleTrackerScreen::~WhaleTrackerScreen() = default;

QList<WhaleActivityItem> WhaleTrackerScreen::feed() const
{
    return m_premium ? m_premium->whaleActivity() : QList<WhaleActivityItem>{};
}

// Builds the filter card and collects the chips in m_chainChips and m_minChips in the order of the
// option lists. syncFilters() and the two lookup functions depend on that order.
QWidget* WhaleTrackerScreen::buildFilters()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new StyledLabel(QStringLiteral("Chain"), TextStyle{12, 700, 0, 0, muted()}, body));
    // The chain chips sit in a horizontal scroll area, so that a narrow window scrolls them
    // instead of forcing the page wider.
    auto* chainScroll = new QScrollArea(body);
    chainScroll->setObjectName(QStringLiteral("whaleChainRow"));
    chainScroll->setFrameShape(QFrame::NoFrame);
    chainScroll->setWidgetResizable(true);
    chainScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chainScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chainScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    chainScroll->viewport()->setAutoFillBackground(false);
    auto* chainRow = new QWidget;
    auto* chains = new QHBoxLayout(chainRow);
    chains->setContentsMargins(0, 0, 0, 0);
    chains->setSpacing(8);
    QPointer<WhaleTrackerScreen> self(this);
    for (const whale_tracker_view::ChainOption& option : whale_tracker_view::chainOptions()) {
        // The value is copied into the handler, which is called long after the loop has ended.
        auto* chip = new FilterChip(option.label, [self, value = option.value] {
            if (self) self->selectChain(value);
        }, chainRow);
        chip->setObjectName(QStringLiteral("chainOption_") + option.value);
        m_chainChips.append(chip);
        chains->addWidget(chip);
    }
    chains->addStretch(1);
    chainScroll->setWidget(chainRow);
    // Has to follow setWidget(), because QScrollArea switches automatic background filling on for
    // the widget it receives. Set earlier, this would be undone and the row would cover the card
    // with a plain background.
    chainRow->setAutoFillBackground(false);
    // A scroll area does not shrink to its content's height by itself. The chips are 32 high and
    // the row has no margins, so the area becomes 34.
    chainScroll->setFixedHeight(chainRow->sizeHint().height() + 2);
    column->addWidget(chainScroll);
    column->addSpacing(4);
    column->addWidget(new StyledLabel(QStringLiteral("Min Value"), TextStyle{12, 700, 0, 0, muted()}, body));
    auto* mins = new QHBoxLayout;
    mins->setSpacing(8);
    for (const whale_tracker_view::MinValueOption& option : whale_tracker_view::minValueOptions()) {
        auto* chip = new FilterChip(option.label, [self, value = option.value] {
            if (self) self->selectMinValue(value);
        }, body);
        chip->setObjectName(QStringLiteral("minOption_") + QString::number(option.value));
        m_minChips.append(chip);
        mins->addWidget(chip);
    }
    mins->addStretch(1);
    column->addLayout(mins);
    auto* card = new AppCard(body, AppCardParams{});
    card->setObjectName(QStringLiteral("whaleFilters"));
    return card;
}

// Finds a chip through the position of its option, and gives null for a value that is not in the
// list.
QWidget* WhaleTrackerScreen::chainChip(const QString& value) const
{
    const auto& options = whale_tracker_view::chainOptions();
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].value == value) return m_chainChips.value(i);
    }
    return nullptr;
}

QWidget* WhaleTrackerScreen::minValueChip(int value) const
{
    const auto& options = whale_tracker_view::minValueOptions();
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].value == value) return m_minChips.value(i);
    }
    return nullptr;
}

// Redraws both rows from m_chainFilter and m_minValue, which makes exactly one chip per row
// selected as long as the member holds a listed value. It indexes without a bounds check, so each
// option needs its chip first.
void WhaleTrackerScreen::syncFilters()
{
    const auto& chains = whale_tracker_view::chainOptions();
    for (int i = 0; i < chains.size(); ++i) static_cast<FilterChip*>(m_chainChips[i])->setSelected(chains[i].value == m_chainFilter);
    const auto& mins = whale_tracker_view::minValueOptions();
    for (int i = 0; i < mins.size(); ++i) static_cast<FilterChip*>(m_minChips[i])->setSelected(mins[i].value == m_minValue);
}

// Stores the filter and updates the chips before loading, so the tap shows at once. If a load is
// already running, the new call returns early and the running one applies this filter to its
// results.
void WhaleTrackerScreen::selectChain(const QString& value)
{
    m_chainFilter = value;
    syncFilters();
    AppZone::spawn(load());
}

void WhaleTrackerScreen::selectMinValue(int value)
{
    m_minValue = value;
    syncFilters();
    AppZone::spawn(load());
}

// Fetches transfers for the chosen chains, filters them, shows them and checks for alerts. A
// failed load leaves m_live as it was and shows the error instead. On each path where the screen
// survives, loadSettled ends the call.
QCoro::Task<void> WhaleTrackerScreen::load()
{
    // One load runs at a time. The refused call still reports itself as settled, so that whoever
    // waits for the signal is not left waiting.
    if (m_loading) {
        Q_EMIT loadSettled();
        co_return;
    }
    // Set before the first suspension, so a call arriving during the requests finds it. The old
    // error is cleared too, which lets sync() show the spinner in place of the error card.
    m_loading = true;
    m_error.reset();
    sync();
    QPointer<WhaleTrackerScreen> self(this);
    std::shared_ptr<WhaleTrackerService> service = m_service;
    // Decides which chains are asked for. It is copied because m_chainFilter can change while the
    // requests run: "all" asks both, "ethereum" or "solana" just that one.
    const QString chain = m_chainFilter;
    const bool all = chain == QLatin1String("all");
    const bool askEthereum = all || chain == QLatin1String("ethereum");
    const bool askSolana = all || chain == QLatin1String("solana");
    // Both requests are under way before either is awaited.
    auto ethereum = askIf(service, askEthereum, true, m_minValue);
    auto solana = askIf(service, askSolana, false, m_minValue);
    QList<WhaleActivity> joined;
    bool failed = false;
    // Each task has its own try block, so the second is awaited even when the first throws. One
    // failure is enough to discard the other chain's result, so a partial list is not passed off
    // as complete.
    try {
        QList<WhaleActivity> found = co_await std::move(ethereum);
        joined.append(found);
    } catch (...) {
        failed = true;
    }
    try {
        QList<WhaleActivity> found = co_await std::move(solana);
        joined.append(found);
    } catch (...) {
        failed = true;
    }
    // The screen may have been closed during the requests. No member is used between the first
    // await and this check; the results so far are held in locals.
    if (!self) co_return;
    m_loading = false;
    if (failed) {
        m_error = kLoadErrorText;
        sync();
        Q_EMIT loadSettled();
        co_return;
    }
    // The filters as they stand now: a tap during the load changed them without a new load.
    m_live = whale_tracker_view::shownActivities(std::move(joined), m_chainFilter, m_minValue);
    sync();
    // Called after sync(), so the transfer is already on the page when its notice appears. It
    // compares against the watched wallets known at this moment, and with none loaded there is no
    // alert.
    checkWatchedAlerts(m_live);
    Q_EMIT loadSettled();
}

// Works in two steps, wallets first and then their transfers, and shows the wallets without
// waiting for the second answer. It does not touch m_loading, so the spinner belongs to load()
// alone.
QCoro::Task<void> WhaleTrackerScreen::loadWatchedWallets()
{
    QPointer<WhaleTrackerScreen> self(this);
    std::shared_ptr<WhaleTrackerService> service = m_service;
    QList<WatchedWallet> wallets;
    try {
        auto reading = service->getWatchedWallets();
        wallets = co_await std::move(reading);
    } catch (...) {
        // A failed read keeps the wallets already shown and raises no error, but still reports
        // that the attempt is over.
        if (self) Q_EMIT self->watchedSettled();
        co_return;
    }
    if (!self) co_return;
    m_watched = wallets;
    // While load() is running this only refreshes the spinner state; the new wallets appear when
    // load() calls sync() at its end.
    sync();
    if (!wallets.isEmpty()) {
        QList<WhaleActivity> activity;
        bool read = true;
        try {
            auto reading = service->getWatchedWalletActivity();
            activity = co_await std::move(reading);
        } catch (...) {
            read = false;
        }
        if (!self) co_return;
        // When the transfers cannot be read, the wallets stay visible with the transfers from the
        // last successful read.
        if (read) {
            m_watchedActivity = activity;
            sync();
        }
    }
    Q_EMIT watchedSettled();
}

// Takes the address by value because the chip that supplied it may be destroyed while the request
// runs. The row is not removed here directly: the list is read again, so the page shows what the
// service holds.
QCoro::Task<void> WhaleTrackerScreen::removeWatched(QString address)
{
    QPointer<WhaleTrackerScreen> self(this);
    std::shared_ptr<WhaleTrackerService> service = m_service;
    try {
        auto removing = service->removeWatchedAddress(address);
        co_await std::move(removing);
    } catch (...) {
        // The list read again below still shows the wallet.
    }
    if (!self) co_return;
    auto reading = self->loadWatchedWallets();
    co_await std::move(reading);
}

void WhaleTrackerScreen::checkWatchedAlerts(const QList<WhaleActivity>& activities)
{
    if (const std::optional<WhaleActivity> moved = whale_tracker_view::watchedAlertFor(activities, m_watched)) {
        showWatchedAlert(*moved);
    }
}

// Stays for five seconds, longer than the two seconds of the copy notice, because it appears
// without the user having asked for anything.
void WhaleTrackerScreen::showWatchedAlert(const WhaleActivity& activity)
{
    SnackBarSpec notice = WalletSnackBar::specFor(WalletSnackBar::Style::info,
                                                QStringLiteral("Watched wallet moved ") + activity.valueLabel() + u' ' + activity.symbol);
    notice.duration = std::chrono::milliseconds(5000);
    notice.icon = UiIcon(shell_tab::glyphIcon(ShellGlyph::bell));
    WalletSnackBar::present(this, notice);
}

// Returns the opened dialog, or null when the screen is not inside an overlay host, so callers
// have to check the result.
AddWatchedWalletDialog* WhaleTrackerScreen::showAddWatchedWalletDialog()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return nullptr;
    QPointer<WhaleTrackerScreen> self(this);
    std::shared_ptr<WhaleTrackerService> service = m_service;
    // Holds the service strongly and the screen weakly: the wallet can still be stored after the
    // page is closed, while the callback does not keep the page alive.
    auto* dialog = new AddWatchedWalletDialog([self, service](QString address, QString label) {
        return addAndReload(self, service, std::move(address), std::move(label));
    });
    host->showDialog(dialog);
    return dialog;
}

// The one place where state becomes visible, called after each change to it. Spinner, error card
// and sections exclude one another, with loading first: an error is shown only when no load is
// running.
void WhaleTrackerScreen::sync()
{
    const bool error = !m_loading && m_error.has_value();
    m_spinner->setVisible(m_loading);
    m_errorCard->setVisible(error);
    if (error) m_errorLabel->setText(*m_error);
    m_sections->setVisible(!m_loading && !error);
    // Stops before the lists are rebuilt, since the sections are hidden. Changes that arrive
    // meanwhile stay in the members and are picked up by the next complete run.
    if (m_loading || error) return;

    // Replaced before any setKeys() call below, because the filling functions read these lists by
    // row index. Keys longer than their list would make at() go out of range.
    m_shownFeed = feed();
    // mid() gives fewer when fewer exist: 35 transfers show 20 rows, 7 show 7.
    m_shownLive = m_live.mid(0, kLiveShown);
    m_shownWatched = m_watchedActivity.mid(0, kWatchedShown);
    m_updated->setText(whale_tracker_view::updatedLine(m_live, m_shownFeed));
    const QList<whale_tracker_view::StatTile> tiles = whale_tracker_view::statTiles(m_live, m_shownFeed);
    for (int i = 0; i < m_stats.size(); ++i) static_cast<StatBox*>(m_stats[i])->set(tiles.value(i));

    QStringList liveKeys;
    // The chain is part of the key, so hashes from different chains cannot be mistaken for the
    // same row. A stable key is what ties a row to its transfer when new ones are put above it.
    for (const WhaleActivity& a : m_shownLive) liveKeys.append(a.chain + u':' + a.hash);
    m_onChainHeading->setVisible(!m_live.isEmpty());
    m_liveList->setVisible(!m_live.isEmpty());
    m_liveList->setKeys(liveKeys);

    QStringList feedKeys;
    for (const WhaleActivityItem& item : m_shownFeed) feedKeys.append(item.id);
    m_feedHeading->setVisible(!m_shownFeed.isEmpty());
    m_feedList->setVisible(!m_shownFeed.isEmpty());
    m_feedList->setKeys(feedKeys);

    QStringList walletKeys;
    // Lowered in the same way as in watchedAlertFor(), so a changed spelling of an address still
    // belongs to the same chip.
    for (const WatchedWallet& w : m_watched) walletKeys.append(w.address.toLower());
    const bool anyWatched = !m_watched.isEmpty();
    m_watchedHeading->setVisible(anyWatched);
    m_watchedCount->setText(QString::number(m_watched.size()) + QStringLiteral(" tracked"));
    m_chipList->setVisible(anyWatched);
    m_chipList->setKeys(walletKeys);
    QStringList watchedKeys;
    for (const WhaleActivity& a : m_shownWatched) watchedKeys.append(a.chain + u':' + a.hash);
    // Needs a watched wallet as well as transfers, so that transfers read earlier do not stand
    // there without the heading above them.
    m_watchedList->setVisible(anyWatched && !m_shownWatched.isEmpty());
    m_watchedList->setKeys(watchedKeys);

    m_empty->setVisible(m_live.isEmpty() && m_shownFeed.isEmpty() && m_watchedActivity.isEmpty());
}

} // namespace corvane
