#include "features/premium/screens/insights_screen.h"

#include "core/observability/app_zone.h"
#include "features/premium/widgets/insight_blocks.h"
#include "features/premium/widgets/insight_visuals.h"
#include "features/redesign/shell_glyphs.h"
#include "features/redesign/shell_tab_widgets.h"
#include "platform/haptics.h"
#include "screens/screen_registry.h"
#include "state/premium_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/tinted_panel.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/pull_to_refresh.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

using namespace insight_blocks;
using insight_visuals::kAmber;
using insight_visuals::kGreen;
using insight_visuals::kGrey;
using insight_visuals::kRed;

namespace {

constexpr QRgb kDarkSegment = 0xFF1A2B45;
constexpr QRgb kCardColour = 0xFF111B2E;

QColor rgb(QRgb value) { return QColor::fromRgba(value); }
QColor muted() { return rgb(WalletUiColors::muted); }

UiIcon shellIcon(ShellGlyph glyph) { return UiIcon(shell_tab::glyphIcon(glyph)); }

UiIcon brainIcon()
{
    return line_icons::drawn([](QPainter& p) {
        QPainterPath left;
        left.moveTo(11, 4);
        left.cubicTo(7, 3, 4, 6, 5, 9);
        left.cubicTo(2.5, 10.5, 3, 15, 5.5, 15.5);
        left.cubicTo(5, 19, 9, 21, 11, 19.5);
        p.drawPath(left);
        QPainterPath right;
        right.moveTo(13, 4);
        right.cubicTo(17, 3, 20, 6, 19, 9);
        right.cubicTo(21.5, 10.5, 21, 15, 18.5, 15.5);
        right.cubicTo(19, 19, 15, 21, 13, 19.5);
        p.drawPath(right);
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
    });
}

UiIcon waveIcon()
{
    return line_icons::drawn([](QPainter& p) {
        for (qreal y : {8.0, 15.0}) {
            QPainterPath wave(QPointF(2, y));
            wave.cubicTo(QPointF(5, y - 3), QPointF(7, y - 3), QPointF(9.5, y));
            wave.cubicTo(QPointF(12, y + 3), QPointF(14, y + 3), QPointF(16.5, y));
            wave.cubicTo(QPointF(19, y - 3), QPointF(21, y - 3), QPointF(22, y - 1));
            p.drawPath(wave);
        }
    });
}

UiIcon pieIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawArc(QRectF(3, 4, 17, 17), 90 * 16, 270 * 16);
        QPainterPath slice(QPointF(14, 2.5));
        slice.lineTo(14, 10);
        slice.lineTo(21.5, 10);
        slice.arcTo(QRectF(6.5, 2.5, 15, 15), 0, 90);
        p.drawPath(slice);
    });
}

UiIcon gridIcon()
{
    return line_icons::drawn([](QPainter& p) {
        for (qreal x : {3.0, 13.5})
            for (qreal y : {3.0, 13.5}) p.drawRoundedRect(QRectF(x, y, 7.5, 7.5), 1.5, 1.5);
    });
}

/// A "Heading" with something at its right.
QHBoxLayout* headingRow(QWidget* owner, const QString& title, const QString& name)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(heading(title, owner, name));
    row->addStretch(1);
    return row;
}

/// A centred icon over one or two grey lines, on a card.
AppCard* emptyCard(QWidget* parent, const UiIcon& icon, const QString& name, QList<StyledLabel*> lines)
{
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 14, 0, 14);
    v->setSpacing(8);
    v->addWidget(new IconView(icon, 32, muted(), body), 0, Qt::AlignHCenter);
    for (StyledLabel* line : lines) {
        line->setParent(body);
        line->setAlignment(Qt::AlignHCenter);
        line->setWordWrap(true);
        v->addWidget(line);
    }
    auto* card = new AppCard(body, AppCardParams{}, parent);
    card->setObjectName(name);
    return card;
}

/// The hero's ten segments; the first `lit` in the band colour at 75 %.
class SegmentBar : public QWidget {
public:
    explicit SegmentBar(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedHeight(6);
        setMinimumWidth(60);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(int lit, QColor colour)
    {
        if (lit == m_lit && colour == m_colour) return;
        m_lit = lit;
        m_colour = colour;
        update();
    }
    int lit() const { return m_lit; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const qreal gap = 4;
        const qreal w = (width() - gap * 9) / 10.0;
        for (int i = 0; i < 10; ++i) {
            p.setBrush(i < m_lit ? WalletUiColors::at(m_colour, 0.75) : rgb(kDarkSegment));
            p.drawRoundedRect(QRectF(i * (w + gap), 0, w, height()), 3, 3);
        }
    }

private:
    int m_lit = 0;
    QColor m_colour;
};

/// The allocation's stacked bar: one segment per item, by flex weight, rounded at the ends.
class StackedBar : public QWidget {
public:
    explicit StackedBar(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedHeight(10);
        setMinimumWidth(40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(QList<std::pair<int, QColor>> segments)
    {
        if (segments == m_segments) return;
        m_segments = std::move(segments);
        update();
    }
    const QList<std::pair<int, QColor>>& segments() const { return m_segments; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setClipPath(clip);
        p.setPen(Qt::NoPen);
        int total = 0;
        for (const auto& s : m_segments) total += s.first;
        if (total <= 0) return;
        qreal x = 0;
        for (const auto& [weight, colour] : m_segments) {
            const qreal w = width() * qreal(weight) / total;
            p.setBrush(colour);
            p.drawRect(QRectF(x, 0, w + 0.5, height()));
            x += w;
        }
    }

private:
    QList<std::pair<int, QColor>> m_segments;
};

class SignalCard : public CardFrame {
public:
    explicit SignalCard(QWidget* parent = nullptr) : CardFrame(parent)
    {
        setObjectName(QStringLiteral("signalCard"));
        setLeftBar(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 14, 12);
        row->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_title = new ClampedText(TextStyle{14, 700}, 2, this);
        m_title->setObjectName(QStringLiteral("signalTitle"));
        texts->addWidget(m_title);
        m_body = new ClampedText(TextStyle{12.5, 400, 0, 0, muted()}, 1, this);
        m_body->setObjectName(QStringLiteral("signalBody"));
        texts->addWidget(m_body);
        auto* meta = new QHBoxLayout;
        meta->setSpacing(6);
        m_symbol = new Tag(QString(), WalletUiColors::primary(), this);
        m_symbol->setObjectName(QStringLiteral("signalSymbol"));
        meta->addWidget(m_symbol);
        m_time = plainLabel(QString(), TextStyle{11, 500, 0, 0, muted()}, this, QStringLiteral("signalTime"));
        meta->addWidget(m_time);
        meta->addStretch(1);
        texts->addLayout(meta);
        row->addLayout(texts, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        m_severity = new Tag(QString(), Qt::white, this);
        m_severity->setObjectName(QStringLiteral("signalSeverity"));
        right->addWidget(m_severity, 0, Qt::AlignRight);
        m_category = plainLabel(QString(), TextStyle{11, 500, 0, 0, muted()}, this, QStringLiteral("signalCategory"));
        m_category->setElide(true);
        m_category->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_category->setMaximumWidth(140);
        right->addWidget(m_category, 0, Qt::AlignRight);
        right->addStretch(1);
        row->addLayout(right);
    }
    void setAlert(const SmartAlertItem& alert)
    {
        const QColor colour = insight_visuals::severityColor(alert.severity);
        setAccent(colour);
        m_title->setText(alert.title);
        m_body->setText(alert.body);
        m_symbol->set(alert.symbol, WalletUiColors::primary());
        m_symbol->setVisible(!alert.symbol.isEmpty());
        m_time->setText(insight_visuals::timeAgo(alert.createdAt));
        m_severity->set(insight_visuals::severityLabel(alert.severity), colour);
        m_category->setText(alert.category);
        m_category->setVisible(!alert.category.isEmpty());
    }

private:
    ClampedText* m_title;
    ClampedText* m_body;
    Tag* m_symbol;
    StyledLabel* m_time;
    Tag* m_severity;
    StyledLabel* m_category;
};

/// The 44 × 44 symbol badge of a whale card.
class SymbolBadge : public QWidget {
public:
    explicit SymbolBadge(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(44, 44);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(2, 0, 2, 0);
        m_text = plainLabel(QString(), TextStyle{12, 800}, this, QStringLiteral("whaleBadgeText"));
        m_text->setAlignment(Qt::AlignCenter);
        v->addWidget(m_text);
    }
    void set(const QString& symbol, QColor colour)
    {
        m_colour = colour;
        m_text->setText(symbol.left(3));
        m_text->setTextStyle(TextStyle{12, 800, 0, 0, colour});
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(WalletUiColors::at(m_colour, 0.3), 1));
        p.setBrush(WalletUiColors::at(m_colour, 0.12));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    StyledLabel* m_text;
    QColor m_colour;
};

class WhaleEventCard : public CardFrame {
public:
    explicit WhaleEventCard(QWidget* parent = nullptr) : CardFrame(parent)
    {
        setObjectName(QStringLiteral("insightWhaleCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        m_badge = new SymbolBadge(this);
        row->addWidget(m_badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_title = new ClampedText(TextStyle{13.5, 700}, 2, this);
        m_title->setObjectName(QStringLiteral("whaleTitle"));
        texts->addWidget(m_title);
        m_body = new ClampedText(TextStyle{12, 400, 0, 0, muted()}, 1, this);
        m_body->setObjectName(QStringLiteral("whaleBody"));
        texts->addWidget(m_body);
        row->addLayout(texts, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        m_value = plainLabel(QString(), TextStyle{13.5, 800}, this, QStringLiteral("whaleValue"));
        right->addWidget(m_value, 0, Qt::AlignRight);
        m_impact = new Tag(QString(), Qt::white, this);
        m_impact->setObjectName(QStringLiteral("whaleImpact"));
        right->addWidget(m_impact, 0, Qt::AlignRight);
        right->addStretch(1);
        row->addLayout(right);
        column->addLayout(row);
        auto* trend = new QHBoxLayout;
        trend->setSpacing(8);
        m_spark = new Sparkline(this);
        m_spark->setFixedSize(72, 28);
        m_spark->setObjectName(QStringLiteral("whaleSparkline"));
        trend->addWidget(m_spark);
        m_trend = plainLabel(QString(), TextStyle{11, 500, 0, 0, muted()}, this, QStringLiteral("whaleTrend"));
        trend->addWidget(m_trend);
        trend->addStretch(1);
        column->addLayout(trend);
        m_noteBox = new TintedPanel(rgb(kDarkSegment), 10, this);
        m_noteBox->setObjectName(QStringLiteral("whaleNoteBox"));
        auto* note = new QHBoxLayout(m_noteBox);
        note->setContentsMargins(10, 8, 10, 8);
        note->setSpacing(6);
        note->addWidget(new IconView(shellIcon(ShellGlyph::sparkle), 14, rgb(kAmber), m_noteBox), 0, Qt::AlignTop);
        m_note = new ClampedText(TextStyle{11.5, 500, 0, 0, QColor(0xC8, 0xD2, 0xE4)}, 2, m_noteBox);
        m_note->setObjectName(QStringLiteral("whaleNote"));
        note->addWidget(m_note, 1);
        column->addWidget(m_noteBox);
    }
    void setItem(const WhaleActivityItem& item)
    {
        const QColor colour = insight_visuals::impactColor(item.impact);
        setAccent(colour);
        m_badge->set(item.symbol, colour);
        m_title->setText(item.title);
        m_body->setText(item.body);
        m_value->setText(item.valueLabel);
        m_value->setTextStyle(TextStyle{13.5, 800, 0, 0, colour});
        m_impact->set(insight_visuals::impactLabel(item.impact), colour);
        m_spark->setValues(insight_visuals::sparklineBars(item), insight_visuals::sparklineColor(item.impact));
        m_trend->setText(QStringLiteral("7d trend · ") + insight_visuals::timeAgo(item.createdAt));
        m_note->setText(item.note);
        m_noteBox->setVisible(!item.note.isEmpty());
    }

private:
    SymbolBadge* m_badge;
    ClampedText* m_title;
    ClampedText* m_body;
    StyledLabel* m_value;
    Tag* m_impact;
    Sparkline* m_spark;
    StyledLabel* m_trend;
    QWidget* m_noteBox;
    ClampedText* m_note;
};

class AllocationRow : public QWidget {
public:
    explicit AllocationRow(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("allocationRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        m_dot = new Dot(Qt::white, 10, false, this);
        row->addWidget(m_dot);
        m_label = plainLabel(QString(), TextStyle{13.5, 700}, this, QStringLiteral("allocationLabel"));
        m_label->setElide(true);
        row->addWidget(m_label, 1);
        m_percent = plainLabel(QString(), TextStyle{13, 800}, this, QStringLiteral("allocationPercent"));
        row->addWidget(m_percent);
        m_bar = new FillBar(6, rgb(kDarkSegment), this);
        m_bar->setFixedWidth(88);
        m_bar->setObjectName(QStringLiteral("allocationFill"));
        row->addWidget(m_bar);
    }
    void set(const insights_view::AllocationItem& item, QColor colour)
    {
        m_dot->setColor(colour);
        m_label->setText(item.label);
        m_percent->setText(formatFixed(item.percent, 1) + u'%');
        m_percent->setTextStyle(TextStyle{13, 800, 0, 0, colour});
        m_bar->set(item.percent / 100.0, WalletUiColors::at(colour, 0.75));
    }

private:
    Dot* m_dot;
    StyledLabel* m_label;
    StyledLabel* m_percent;
    FillBar* m_bar;
};

class HeatmapTile : public Pressable {
public:
    explicit HeatmapTile(QWidget* parent = nullptr) : Pressable(parent)
    {
        setObjectName(QStringLiteral("heatmapTile"));
        setHaptic(HapticKind::selectionClick);
        setOnTap([] {});
        setInkRadius(10);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(6, 6, 6, 6);
        v->setSpacing(2);
        v->addStretch(1);
        m_symbol = plainLabel(QString(), TextStyle{13.5, 800}, this, QStringLiteral("heatmapSymbol"));
        m_symbol->setAlignment(Qt::AlignHCenter);
        m_symbol->setElide(true);
        v->addWidget(m_symbol);
        m_change = plainLabel(QString(), TextStyle{12, 700}, this, QStringLiteral("heatmapChange"));
        m_change->setAlignment(Qt::AlignHCenter);
        v->addWidget(m_change);
        v->addStretch(1);
    }
    void setToken(const TokenModel& token)
    {
        m_fill = insights_view::heatColor(token.priceChange24h);
        m_symbol->setText(token.symbol.toUpper());
        m_change->setText(insights_view::changeText(token.priceChange24h));
        m_change->setTextStyle(TextStyle{12, 700, 0, 0, insights_view::changeColor(token.priceChange24h)});
        setAccessibleName(m_symbol->text() + u' ' + m_change->text());
        update();
    }
    QColor fill() const { return m_fill; }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(WalletUiColors::at(Qt::white, 0.06), 1));
        p.setBrush(m_fill);
        p.drawRoundedRect(box, 10, 10);
        paintInk(p, roundedShape(QRectF(rect()), 10));
    }

private:
    StyledLabel* m_symbol;
    StyledLabel* m_change;
    QColor m_fill = rgb(kCardColour);
};

/// Three columns of tiles 1.3 times as wide as high, 4 apart, at their full height.
class HeatGrid : public QWidget {
public:
    explicit HeatGrid(QWidget* parent = nullptr) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(0);
        for (int i = 0; i < InsightsScreen::kMaxHeatmapTiles; ++i) {
            auto* tile = new HeatmapTile(this);
            tile->hide();
            m_tiles.append(tile);
        }
    }
    void setTokens(const QList<TokenModel>& tokens)
    {
        m_shown = int(std::min<qsizetype>(tokens.size(), m_tiles.size()));
        for (int i = 0; i < m_tiles.size(); ++i) {
            if (i < m_shown) m_tiles[i]->setToken(tokens[i]);
            m_tiles[i]->setVisible(i < m_shown);
        }
        place();
    }
    QList<QWidget*> shownTiles() const
    {
        QList<QWidget*> tiles;
        for (int i = 0; i < m_shown; ++i) tiles.append(m_tiles[i]);
        return tiles;
    }
    /// The grid's height at `width`: it lays out at its full height and never scrolls itself.
    int heightFor(int width) const
    {
        if (m_shown == 0) return 0;
        const int rows = (m_shown + 2) / 3;
        const qreal tileHeight = tileWidth(width) / 1.3;
        return int(std::ceil(rows * tileHeight + (rows - 1) * kGap));
    }
    QSize sizeHint() const override { return {300, heightFor(300)}; }
    QSize minimumSizeHint() const override { return {150, heightFor(150)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    static constexpr int kGap = 4;
    static qreal tileWidth(int width) { return (width - 2.0 * kGap) / 3.0; }
    void place()
    {
        // The height follows the width (three tiles 1.3 times as wide as high to a row).
        const int height = heightFor(width());
        if (height != this->height()) setFixedHeight(height);
        const qreal w = tileWidth(width());
        const qreal h = w / 1.3;
        for (int i = 0; i < m_shown; ++i) {
            const int row = i / 3;
            const int col = i % 3;
            const QPointF topLeft(col * (w + kGap), row * (h + kGap));
            m_tiles[i]->setGeometry(QRectF(topLeft, QSizeF(w, h)).toAlignedRect().adjusted(0, 0, -1, -1));
        }
    }

    QList<HeatmapTile*> m_tiles;
    int m_shown = 0;
};

/// One of the signal filter chips.
class FilterChip : public Pressable {
public:
    FilterChip(QString label, std::function<void()> onTap, QWidget* parent = nullptr) : Pressable(parent), m_label(std::move(label))
    {
        setOnTap(std::move(onTap));
        setHaptic(HapticKind::selectionClick);
        setText(m_label);
        setAccessibleName(m_label);
        setInkRadius(16);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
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
        return {int(std::ceil(fm.horizontalAdvance(m_label))) + 28, 32};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor brand = WalletUiColors::primary();
        p.setPen(m_selected ? QPen(Qt::NoPen) : QPen(WalletUiColors::at(Qt::white, 0.12), 1));
        p.setBrush(m_selected ? brand : rgb(kCardColour));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        paintInk(p, roundedShape(QRectF(rect()), height() / 2.0));
        p.setFont(TextStyle{12.5, 600}.font());
        p.setPen(m_selected ? QColor(Qt::white) : muted());
        p.drawText(rect(), Qt::AlignCenter, m_label);
    }

private:
    QString m_label;
    bool m_selected = false;
};

/// What the list looked like before a filter change, fading out over the new one.
class FadeSnapshot : public QWidget {
public:
    FadeSnapshot(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
};

/// A metric of the tax card: the value above its label.
QWidget* taxMetric(QWidget* parent, StyledLabel* value, const QString& label)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    value->setParent(box);
    value->setAlignment(Qt::AlignHCenter);
    v->addWidget(value);
    auto* caption = plainLabel(label, TextStyle{11, 600, 0, 0, muted()}, box);
    caption->setAlignment(Qt::AlignHCenter);
    v->addWidget(caption);
    return box;
}

/// A tinted box around a clamped text.
QWidget* textBox(QWidget* parent, ClampedText* text, const QString& name, QColor tint)
{
    // Painted by the panel itself: inside a tappable card a filled background would take the
    // button's colour role.
    auto* box = new TintedPanel(tint, 10, parent);
    box->setObjectName(name);
    auto* v = new QHBoxLayout(box);
    v->setContentsMargins(12, 10, 12, 10);
    text->setParent(box);
    v->addWidget(text, 1);
    return box;
}

template <typename... Args>
void open(const ScreenEntry<Args...>& entry, QWidget* from, QWidget* opener, Args... args)
{
    Navigator* navigator = Navigator::of(from);
    if (!navigator) return;
    AppZone::spawn([](const ScreenEntry<Args...>* e, QPointer<Navigator> n, QPointer<QWidget> o, Args... a) -> QCoro::Task<void> {
        auto opening = openScreen(*e, std::move(n), std::move(o), std::move(a)...);
        co_await std::move(opening);
    }(&entry, QPointer<Navigator>(navigator), QPointer<QWidget>(opener), std::move(args)...));
}

QCoro::Task<void> refreshOf(QPointer<InsightsScreen> screen)
{
    if (!screen) co_return;
    auto refreshing = screen->refresh();
    co_await std::move(refreshing);
}

} // namespace

// ---- rules -------------------------------------------------------------------------------

namespace insights_view {

QString filterName(SignalFilter filter)
{
    switch (filter) {
    case SignalFilter::all: return QStringLiteral("All");
    case SignalFilter::critical: return QStringLiteral("Critical");
    case SignalFilter::watch: return QStringLiteral("Watch");
    case SignalFilter::signal: break;
    }
    return QStringLiteral("Signal");
}

QList<SmartAlertItem> filteredAlerts(const QList<SmartAlertItem>& alerts, SignalFilter filter)
{
    if (filter == SignalFilter::all) return alerts;
    const SmartAlertSeverity wanted = filter == SignalFilter::critical ? SmartAlertSeverity::critical
                                      : filter == SignalFilter::watch  ? SmartAlertSeverity::warning
                                                                       : SmartAlertSeverity::info;
    QList<SmartAlertItem> kept;
    for (const SmartAlertItem& alert : alerts)
        if (alert.severity == wanted) kept.append(alert);
    return kept;
}

QString emptySignalsTitle(SignalFilter filter)
{
    return QStringLiteral("No ") + (filter == SignalFilter::all ? QString() : filterName(filter) + u' ') + QStringLiteral("signals");
}

QString emptySignalsHint(SignalFilter filter)
{
    return filter == SignalFilter::all ? QStringLiteral("Monitoring is active") : QStringLiteral("Try the All tab to see everything");
}

int litSegments(int score) { return std::clamp(int(std::ceil(score / 10.0)), 0, 10); }

QList<AllocationItem> allocationItems(const QList<WalletProvider::TokenAllocationItem>& rows)
{
    QList<AllocationItem> items;
    double sum = 0;
    for (qsizetype i = 0; i < rows.size() && i < 5; ++i) {
        items.append({rows[i].token.symbol.toUpper(), rows[i].percent});
        sum += rows[i].percent;
    }
    const double rest = 100 - sum;
    if (rest > 0.5) items.append({QStringLiteral("Other"), rest});
    return items;
}

int segmentWeight(double percent)
{
    const double clamped = std::isfinite(percent) ? std::clamp(percent, 1.0, 100.0) : 1.0;
    return int(std::lround(clamped * 10));
}

QColor paletteColor(int index)
{
    static const QRgb rest[] = {0xFF00D98B, 0xFFA78BFA, 0xFFF5A623, 0xFF38BDF8, 0xFFFF4D6A};
    const int i = ((index % 6) + 6) % 6;
    return i == 0 ? WalletUiColors::primary() : rgb(rest[i - 1]);
}

QList<TokenModel> heatmapTokens(const QList<TokenModel>& tokens)
{
    QList<TokenModel> kept;
    for (const TokenModel& token : tokens) {
        if (kept.size() >= InsightsScreen::kMaxHeatmapTiles) break;
        if (token.priceUsd && token.balance > 0) kept.append(token);
    }
    return kept;
}

QColor heatColor(std::optional<double> change)
{
    if (!change || !std::isfinite(*change)) return rgb(kCardColour);
    const double x = *change;
    if (x <= -5) return rgb(0xFF2D0A0A);
    if (x <= -2) return rgb(0xFF1E1008);
    if (x < 2) return rgb(kCardColour);
    if (x < 5) return rgb(0xFF052015);
    return rgb(0xFF052A1A);
}

QString changeText(std::optional<double> change)
{
    if (!change || !std::isfinite(*change)) return QStringLiteral("—");
    return (*change >= 0 ? QStringLiteral("+") : QString()) + formatFixed(*change, 2) + u'%';
}

QColor changeColor(std::optional<double> change)
{
    if (!change || !std::isfinite(*change) || *change == 0) return rgb(kGrey);
    return *change > 0 ? rgb(kGreen) : rgb(kRed);
}

} // namespace insights_view

// ---- screen ------------------------------------------------------------------------------

InsightsScreen::InsightsScreen(WalletProvider* wallet, PremiumProvider* premium, QWidget* parent)
    : QWidget(parent), m_wallet(wallet), m_premium(premium)
{
    setObjectName(QStringLiteral("insightsScreen"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_bar = new PageAppBar(QStringLiteral("Insights"), inner);
    m_bar->setObjectName(QStringLiteral("insightsAppBar"));
    m_bar->hide();
    page->addWidget(m_bar);
    m_scroll = new WalletScrollArea(inner);
    m_scroll->setObjectName(QStringLiteral("insightsScroll"));
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 28);
    column->setSpacing(18);
    column->addWidget(heading(QStringLiteral("Insights"), m_content, QStringLiteral("insightsTitle")));
    static_cast<StyledLabel*>(column->itemAt(0)->widget())->setTextStyle(TextStyle{24, 800});
    column->addWidget(buildHero());
    column->addWidget(buildQuickStats());
    column->addWidget(buildSignals());
    column->addWidget(buildWhaleFlow());
    column->addWidget(buildAllocation());
    column->addWidget(buildHeatmap());
    column->addWidget(buildTax());
    column->addStretch(1);
    m_scroll->setContent(m_content);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    QPointer<InsightsScreen> self(this);
    m_pull = new PullToRefresh(m_scroll, [self] { return refreshOf(self); }, true, this);
    m_pull->addRefreshKey(this);

    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });

    if (m_premium) connect(m_premium, &PremiumProvider::changed, this, [this] { sync(); });
    if (m_wallet) connect(m_wallet, &WalletProvider::changed, this, [this] { sync(); });
    syncFilterChips();
    sync();
}

InsightsScreen::~InsightsScreen() = default;

void InsightsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Inside the shell's tab the bottom bar leads away; pushed as a page (from Discover) the
    // dashboard covers the shell and needs a back button of its own.
    Navigator* navigator = Navigator::of(this);
    const Route* route = navigator ? navigator->routeOf(this) : nullptr;
    m_bar->setVisible(route && route->page() == this && navigator->canPop());
}

QWidget* InsightsScreen::buildHero()
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_gauge = new GradientArcGauge(body);
    m_gauge->setObjectName(QStringLiteral("heroGauge"));
    m_gauge->setFixedSize(92, 92);
    {
        auto* centre = new QVBoxLayout(m_gauge);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->setSpacing(0);
        centre->addStretch(1);
        m_score = plainLabel(QString(), TextStyle{26, 800}, m_gauge, QStringLiteral("heroScore"));
        m_score->setAlignment(Qt::AlignHCenter);
        centre->addWidget(m_score);
        auto* of = plainLabel(QStringLiteral("/100"), TextStyle{10.5, 600, 0, 0, muted()}, m_gauge, QStringLiteral("heroScoreOf"));
        of->setAlignment(Qt::AlignHCenter);
        centre->addWidget(of);
        centre->addStretch(1);
    }
    row->addWidget(m_gauge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    {
        auto* caption = new QHBoxLayout;
        caption->setSpacing(6);
        caption->addWidget(new IconView(brainIcon(), 18, WalletUiColors::primary(), body));
        caption->addWidget(plainLabel(QStringLiteral("Portfolio Brain"), TextStyle{14, 800}, body, QStringLiteral("heroCaption")));
        caption->addStretch(1);
        caption->addWidget(new IconView(shellIcon(ShellGlyph::chevronRight), 16, muted(), body));
        texts->addLayout(caption);
    }
    m_risk = new Tag(QString(), Qt::white, body);
    m_risk->setObjectName(QStringLiteral("heroRisk"));
    texts->addWidget(m_risk, 0, Qt::AlignLeft);
    m_segments = new SegmentBar(body);
    m_segments->setObjectName(QStringLiteral("heroSegments"));
    texts->addWidget(m_segments);
    m_summary = new ClampedText(TextStyle{12.5, 500, 0, 0, muted()}, 2, body);
    m_summary->setObjectName(QStringLiteral("heroSummary"));
    texts->addWidget(m_summary);
    row->addLayout(texts, 1);
    QPointer<InsightsScreen> self(this);
    AppCardParams params;
    params.onTap = [self] {
        if (self) self->openBrain();
    };
    m_hero = new AppCard(body, params, m_content);
    m_hero->setObjectName(QStringLiteral("insightsHero"));
    m_hero->setAccessibleName(QStringLiteral("Portfolio Brain"));
    return m_hero;
}

QWidget* InsightsScreen::buildQuickStats()
{
    auto* bar = new QWidget(m_content);
    bar->setObjectName(QStringLiteral("insightsQuickStats"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QPointer<InsightsScreen> self(this);
    const auto tile = [&](const QString& label, ShellGlyph glyph, QColor colour, Section target, StyledLabel*& number) {
        auto* body = new QWidget;
        auto* v = new QHBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(10);
        v->addWidget(new IconView(shellIcon(glyph), 22, colour, body));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        number = plainLabel(QStringLiteral("0"), TextStyle{22, 800, 0, 0, colour}, body, QStringLiteral("statTileNumber"));
        texts->addWidget(number);
        texts->addWidget(plainLabel(label, TextStyle{11.5, 600, 0, 0, muted()}, body, QStringLiteral("statTileLabel")));
        v->addLayout(texts, 1);
        AppCardParams params;
        params.padding = QMargins(14, 12, 14, 12);
        params.onTap = [self, target] {
            Haptics::instance().lightImpact();
            if (self) self->scrollToSection(target);
        };
        auto* card = new AppCard(body, params, bar);
        card->setAccessibleName(label);
        row->addWidget(card, 1);
        return card;
    };
    m_signalsTile = tile(QStringLiteral("Signals"), ShellGlyph::bell, WalletUiColors::primary(), Section::signals, m_signalsCount);
    m_signalsTile->setObjectName(QStringLiteral("signalsTile"));
    m_whaleTile = tile(QStringLiteral("Whale Flow"), ShellGlyph::trending, rgb(kGreen), Section::whaleFlow, m_whaleCount);
    m_whaleTile->setObjectName(QStringLiteral("whaleFlowTile"));
    return bar;
}

QWidget* InsightsScreen::buildSignals()
{
    m_signalsSection = new QWidget(m_content);
    m_signalsSection->setObjectName(QStringLiteral("signalsSection"));
    auto* column = new QVBoxLayout(m_signalsSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QPointer<InsightsScreen> self(this);
    QHBoxLayout* top = headingRow(m_signalsSection, QStringLiteral("Signals"), QStringLiteral("signalsHeading"));
    m_seeAll = new TextLink(QStringLiteral("See all →"), [self] {
        if (self) self->openAlerts();
    }, m_signalsSection);
    m_seeAll->setObjectName(QStringLiteral("signalsSeeAll"));
    top->addWidget(m_seeAll);
    column->addLayout(top);
    {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        for (SignalFilter filter : {SignalFilter::all, SignalFilter::critical, SignalFilter::watch, SignalFilter::signal}) {
            auto* chip = new FilterChip(insights_view::filterName(filter), [self, filter] {
                if (self) self->selectFilter(filter);
            }, m_signalsSection);
            chip->setObjectName(QStringLiteral("signalFilter_") + insights_view::filterName(filter));
            m_chips.append(chip);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }
    m_signalBody = new QWidget(m_signalsSection);
    m_signalBody->setObjectName(QStringLiteral("signalsBody"));
    auto* body = new QVBoxLayout(m_signalBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    m_signalList = new KeyedWidgetList([](int) -> QWidget* { return new SignalCard; },
                                       [this](QWidget* row, int index) {
                                           static_cast<SignalCard*>(row)->setAlert(m_shownAlerts.at(index));
                                       },
                                       m_signalBody);
    m_signalList->setObjectName(QStringLiteral("signalsList"));
    m_signalList->setSpacing(10);
    body->addWidget(m_signalList);
    m_signalsEmptyTitle = plainLabel(QString(), TextStyle{14, 700}, nullptr, QStringLiteral("signalsEmptyTitle"));
    m_signalsEmptyHint = plainLabel(QString(), TextStyle{12.5, 500, 0, 0, muted()}, nullptr, QStringLiteral("signalsEmptyHint"));
    m_signalsEmpty = emptyCard(m_signalBody, shellIcon(ShellGlyph::bell), QStringLiteral("signalsEmpty"),
                               {m_signalsEmptyTitle, m_signalsEmptyHint});
    body->addWidget(m_signalsEmpty);
    m_showAll = new TextLink(QString(), [self] {
        if (self) self->openAlerts();
    }, m_signalBody);
    m_showAll->setObjectName(QStringLiteral("signalsShowAll"));
    body->addWidget(m_showAll, 0, Qt::AlignHCenter);
    column->addWidget(m_signalBody);
    return m_signalsSection;
}

QWidget* InsightsScreen::buildWhaleFlow()
{
    m_whaleSection = new QWidget(m_content);
    m_whaleSection->setObjectName(QStringLiteral("whaleFlowSection"));
    auto* column = new QVBoxLayout(m_whaleSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QHBoxLayout* top = headingRow(m_whaleSection, QStringLiteral("Whale Flow"), QStringLiteral("whaleFlowHeading"));
    QPointer<InsightsScreen> self(this);
    m_tracker = new TextLink(QStringLiteral("Tracker →"), [self] {
        if (self) open(ScreenRegistry::instance().whaleTrackerScreen, self.data(), self.data());
    }, m_whaleSection);
    m_tracker->setObjectName(QStringLiteral("whaleFlowTracker"));
    top->addWidget(m_tracker);
    column->addLayout(top);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto* chip = new Tag(QString(), Qt::white, m_whaleSection);
        chip->setObjectName(QStringLiteral("impactChip"));
        m_impacts.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    m_whaleList = new KeyedWidgetList([](int) -> QWidget* { return new WhaleEventCard; },
                                      [this](QWidget* row, int index) {
                                          static_cast<WhaleEventCard*>(row)->setItem(m_shownWhales.at(index));
                                      },
                                      m_whaleSection);
    m_whaleList->setObjectName(QStringLiteral("whaleFlowList"));
    m_whaleList->setSpacing(10);
    column->addWidget(m_whaleList);
    m_scanning = emptyCard(m_whaleSection, waveIcon(), QStringLiteral("whaleFlowScanning"),
                           {plainLabel(QStringLiteral("Scanning live market flows for your holdings…"),
                                       TextStyle{13, 600, 0, 0, muted()}, nullptr, QStringLiteral("whaleFlowScanningText"))});
    column->addWidget(m_scanning);
    return m_whaleSection;
}

QWidget* InsightsScreen::buildAllocation()
{
    auto* section = new QWidget(m_content);
    section->setObjectName(QStringLiteral("allocationSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("Portfolio Allocation"), section, QStringLiteral("allocationHeading")));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_allocationFilled = new QWidget(body);
    auto* filled = new QVBoxLayout(m_allocationFilled);
    filled->setContentsMargins(0, 0, 0, 0);
    filled->setSpacing(14);
    m_allocationBar = new StackedBar(m_allocationFilled);
    m_allocationBar->setObjectName(QStringLiteral("allocationBar"));
    filled->addWidget(m_allocationBar);
    m_allocationList = new KeyedWidgetList([](int) -> QWidget* { return new AllocationRow; },
                                           [this](QWidget* row, int index) {
                                               static_cast<AllocationRow*>(row)->set(m_shownAllocation.at(index),
                                                                                     insights_view::paletteColor(index));
                                           },
                                           m_allocationFilled);
    m_allocationList->setObjectName(QStringLiteral("allocationList"));
    m_allocationList->setSpacing(10);
    filled->addWidget(m_allocationList);
    v->addWidget(m_allocationFilled);
    m_allocationEmpty = new QWidget(body);
    m_allocationEmpty->setObjectName(QStringLiteral("allocationEmpty"));
    {
        auto* e = new QVBoxLayout(m_allocationEmpty);
        e->setContentsMargins(0, 10, 0, 10);
        e->setSpacing(8);
        e->addWidget(new IconView(pieIcon(), 32, muted(), m_allocationEmpty), 0, Qt::AlignHCenter);
        for (auto [text, style] : {std::pair{QStringLiteral("No holdings to allocate yet"), TextStyle{14, 700}},
                                   std::pair{QStringLiteral("Add assets to your wallet to see live allocation."),
                                             TextStyle{12.5, 500, 0, 0, muted()}}}) {
            auto* line = plainLabel(text, style, m_allocationEmpty);
            line->setAlignment(Qt::AlignHCenter);
            line->setWordWrap(true);
            e->addWidget(line);
        }
    }
    v->addWidget(m_allocationEmpty);
    auto* card = new AppCard(body, AppCardParams{}, section);
    card->setObjectName(QStringLiteral("allocationCard"));
    column->addWidget(card);
    return section;
}

QWidget* InsightsScreen::buildHeatmap()
{
    m_heatSection = new QWidget(m_content);
    m_heatSection->setObjectName(QStringLiteral("heatmapSection"));
    auto* column = new QVBoxLayout(m_heatSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new IconView(gridIcon(), 18, WalletUiColors::primary(), m_heatSection));
    top->addWidget(heading(QStringLiteral("Market Heatmap"), m_heatSection, QStringLiteral("heatmapHeading")));
    auto* pill = new Tag(QStringLiteral("24h"), muted(), m_heatSection);
    pill->setObjectName(QStringLiteral("heatmapPill"));
    top->addWidget(pill);
    top->addStretch(1);
    m_heatCount = plainLabel(QString(), TextStyle{12, 600, 0, 0, muted()}, m_heatSection, QStringLiteral("heatmapCount"));
    top->addWidget(m_heatCount);
    column->addLayout(top);
    m_heatGrid = new HeatGrid(m_heatSection);
    m_heatGrid->setObjectName(QStringLiteral("heatmapGrid"));
    column->addWidget(m_heatGrid);
    m_heatEmpty = emptyCard(m_heatSection, gridIcon(), QStringLiteral("heatmapEmpty"),
                            {plainLabel(QStringLiteral("Fund wallet to see heatmap"), TextStyle{13, 600, 0, 0, muted()}, nullptr,
                                        QStringLiteral("heatmapEmptyText"))});
    column->addWidget(m_heatEmpty);
    return m_heatSection;
}

QWidget* InsightsScreen::buildTax()
{
    m_taxSection = new QWidget(m_content);
    m_taxSection->setObjectName(QStringLiteral("taxSection"));
    auto* column = new QVBoxLayout(m_taxSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QHBoxLayout* top = headingRow(m_taxSection, QString(), QStringLiteral("taxHeading"));
    m_taxHeading = static_cast<StyledLabel*>(top->itemAt(0)->widget());
    QPointer<InsightsScreen> self(this);
    m_reports = new TextLink(QStringLiteral("Reports →"), [self] {
        // Opened only while the section is still shown once the page is ready.
        if (self) open(ScreenRegistry::instance().taxReportsScreen, self.data(), self->m_taxSection);
    }, m_taxSection);
    m_reports->setObjectName(QStringLiteral("taxReportsLink"));
    top->addWidget(m_reports);
    column->addLayout(top);

    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(8);
    metrics->addWidget(taxMetric(body, plainLabel(QStringLiteral("Needed"), TextStyle{16, 800, 0, 0, rgb(kAmber)}), QStringLiteral("Cost Basis")), 1);
    m_taxEvents = plainLabel(QString(), TextStyle{16, 800}, nullptr, QStringLiteral("taxEventCount"));
    metrics->addWidget(taxMetric(body, m_taxEvents, QStringLiteral("Taxable Events")), 1);
    metrics->addWidget(taxMetric(body, plainLabel(QStringLiteral("--"), TextStyle{16, 800}), QStringLiteral("Realized")), 1);
    v->addLayout(metrics);
    auto* note = new ClampedText(TextStyle{12, 500, 0, 0, muted()}, 0, body);
    note->setText(QStringLiteral("Detailed gains stay hidden until a real cost basis source is connected."));
    note->setObjectName(QStringLiteral("taxNote"));
    v->addWidget(textBox(body, note, QStringLiteral("taxNoteBox"), rgb(kDarkSegment)));
    m_taxNoEvents = new ClampedText(TextStyle{12, 500, 0, 0, QColor(0xC8, 0xD2, 0xE4)}, 0, body);
    m_taxNoEvents->setObjectName(QStringLiteral("taxNoEvents"));
    m_taxNoEventsBox = textBox(body, m_taxNoEvents, QStringLiteral("taxNoEventsBox"), WalletUiColors::at(kAmber, 0.10));
    v->addWidget(m_taxNoEventsBox);
    m_taxSummary = new ClampedText(TextStyle{12, 500, 0, 0, QColor(0xC8, 0xD2, 0xE4)}, 0, body);
    m_taxSummary->setObjectName(QStringLiteral("taxSummaryText"));
    m_taxSummaryBox = textBox(body, m_taxSummary, QStringLiteral("taxSummaryBox"), WalletUiColors::at(WalletUiColors::primary(), 0.10));
    v->addWidget(m_taxSummaryBox);
    auto* card = new AppCard(body, AppCardParams{}, m_taxSection);
    card->setObjectName(QStringLiteral("taxCard"));
    column->addWidget(card);
    return m_taxSection;
}

void InsightsScreen::selectFilter(SignalFilter filter)
{
    if (filter == m_filter) return;
    // The list as it stands fades out over the new one.
    QPixmap before;
    if (m_signalBody->isVisible() && crossFadeMs > 0) before = m_signalBody->grab();
    m_filter = filter;
    syncFilterChips();
    syncSignals();
    if (before.isNull()) return;
    delete m_fade;
    auto* snapshot = new FadeSnapshot(before, m_signalBody);
    snapshot->setGeometry(QRect(QPoint(0, 0), before.deviceIndependentSize().toSize()));
    snapshot->show();
    snapshot->raise();
    m_fade = snapshot;
    auto* effect = new QGraphicsOpacityEffect(m_signalList);
    effect->setOpacity(0);
    m_signalList->setGraphicsEffect(effect);
    auto* fade = new QVariantAnimation(snapshot);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(crossFadeMs);
    QPointer<QGraphicsOpacityEffect> effectRef(effect);
    connect(fade, &QVariantAnimation::valueChanged, snapshot, [snapshot, effectRef](const QVariant& v) {
        snapshot->setOpacity(1 - v.toDouble());
        if (effectRef) effectRef->setOpacity(v.toDouble());
    });
    QPointer<InsightsScreen> self(this);
    connect(fade, &QVariantAnimation::finished, snapshot, [self, snapshot] {
        if (!self) return;
        self->m_signalList->setGraphicsEffect(nullptr);
        if (self->m_fade == snapshot) self->m_fade = nullptr;
        snapshot->deleteLater();
    });
    fade->start();
}

void InsightsScreen::scrollToSection(Section section)
{
    Haptics::instance().selectionClick();
    QWidget* target = sectionWidget(section);
    if (!target || !target->isVisible()) return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int top = std::clamp(target->mapTo(m_content, QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    m_scrollAnimation->stop();
    m_scrollAnimation->setDuration(std::max(1, sectionScrollMs));
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(top);
    m_scrollAnimation->start();
}

bool InsightsScreen::isScrolling() const { return m_scrollAnimation->state() == QAbstractAnimation::Running; }

QCoro::Task<void> InsightsScreen::refresh()
{
    QPointer<WalletProvider> wallet = m_wallet;
    QPointer<PremiumProvider> premium = m_premium;
    if (!wallet) co_return;
    try {
        auto refreshing = wallet->refreshWalletData();
        co_await std::move(refreshing);
    } catch (...) {
        // A failed refresh is wallet state's to report; the insights still sync what it has.
    }
    if (!wallet || !premium) co_return;
    auto syncing = premium->syncWithWallet(*wallet, true);
    co_await std::move(syncing);
}

int InsightsScreen::litSegmentCount() const { return static_cast<SegmentBar*>(m_segments)->lit(); }

QWidget* InsightsScreen::sectionWidget(Section section) const
{
    switch (section) {
    case Section::signals: return m_signalsSection;
    case Section::whaleFlow: return m_whaleSection;
    case Section::heatmap: break;
    }
    return m_heatSection;
}

QWidget* InsightsScreen::filterChip(SignalFilter filter) const { return m_chips.value(int(filter)); }

QList<std::pair<int, QColor>> InsightsScreen::allocationSegments() const
{
    return static_cast<StackedBar*>(m_allocationBar)->segments();
}

QList<QWidget*> InsightsScreen::heatmapTiles() const { return static_cast<HeatGrid*>(m_heatGrid)->shownTiles(); }

void InsightsScreen::openBrain()
{
    Haptics::instance().lightImpact();
    open(ScreenRegistry::instance().portfolioBrainScreen, this, this);
}

void InsightsScreen::openAlerts() { open(ScreenRegistry::instance().smartAlertsScreen, this, this); }

void InsightsScreen::syncFilterChips()
{
    for (int i = 0; i < m_chips.size(); ++i) static_cast<FilterChip*>(m_chips[i])->setSelected(i == int(m_filter));
}

void InsightsScreen::syncSignals()
{
    const QList<SmartAlertItem> passing = insights_view::filteredAlerts(m_alerts, m_filter);
    m_shownAlerts = passing.mid(0, kMaxSignalCards);
    // Alerts carry no id: the filter and the place key a row, so a filter change makes new
    // cards (the cross-fade shows them) while a refresh updates the ones shown.
    QStringList keys;
    for (int i = 0; i < m_shownAlerts.size(); ++i) keys.append(insights_view::filterName(m_filter) + u':' + QString::number(i));
    m_signalList->setKeys(keys);
    m_signalList->setVisible(!passing.isEmpty());
    m_signalsEmpty->setVisible(passing.isEmpty());
    m_signalsEmptyTitle->setText(insights_view::emptySignalsTitle(m_filter));
    m_signalsEmptyHint->setText(insights_view::emptySignalsHint(m_filter));
    m_showAll->setVisible(passing.size() > kMaxSignalCards);
    m_showAll->setLabel(QStringLiteral("Show all ") + QString::number(passing.size()) + QStringLiteral(" →"));
}

void InsightsScreen::sync()
{
    ++m_syncs;
    const std::optional<PortfolioInsight> insight = m_premium ? m_premium->insight() : std::nullopt;

    // Hero.
    const int score = insight ? insight->healthScore.value : 62;
    const QColor band = insight_visuals::scoreColor(score);
    m_gauge->setValue(score / 100.0, band);
    m_score->setText(QString::number(score));
    m_score->setTextStyle(TextStyle{26, 800, 0, 0, band});
    m_risk->set(insight ? insight_visuals::riskWord(insight->riskLevel) + QStringLiteral(" Risk") : QStringLiteral("Awaiting data"), band);
    static_cast<SegmentBar*>(m_segments)->set(insights_view::litSegments(score), band);
    const QString summary = insight ? insight->summary : QStringLiteral("Add assets to activate live portfolio analysis");
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());

    // Counters and signals.
    m_alerts = m_premium ? m_premium->smartAlerts() : QList<SmartAlertItem>{};
    const QList<WhaleActivityItem> whales = m_premium ? m_premium->whaleActivity() : QList<WhaleActivityItem>{};
    m_signalsCount->setText(QString::number(m_alerts.size()));
    m_whaleCount->setText(QString::number(whales.size()));
    syncSignals();

    // Whale flow.
    const auto count = [&whales](WhaleActivityImpact impact) {
        return QString::number(std::count_if(whales.cbegin(), whales.cend(), [impact](const WhaleActivityItem& i) { return i.impact == impact; }));
    };
    m_impacts[0]->set(QStringLiteral("↑ ") + count(WhaleActivityImpact::bullish) + QStringLiteral(" Bullish"), rgb(kGreen));
    m_impacts[1]->set(QStringLiteral("↓ ") + count(WhaleActivityImpact::bearish) + QStringLiteral(" Bearish"), rgb(kRed));
    m_impacts[2]->set(QStringLiteral("◉ ") + count(WhaleActivityImpact::neutral) + QStringLiteral(" Monitor"), rgb(kGrey));
    m_shownWhales = whales.mid(0, kMaxWhaleCards);
    QStringList whaleKeys;
    for (const WhaleActivityItem& item : m_shownWhales) whaleKeys.append(item.id);
    m_whaleList->setKeys(whaleKeys);
    m_whaleList->setVisible(!m_shownWhales.isEmpty());
    m_scanning->setVisible(m_shownWhales.isEmpty());

    // Allocation.
    const QList<WalletProvider::TokenAllocationItem> rows = m_wallet ? m_wallet->portfolioAllocations() : QList<WalletProvider::TokenAllocationItem>{};
    const bool allocated = !rows.isEmpty() && m_wallet && m_wallet->portfolioValue() > 0;
    m_shownAllocation = allocated ? insights_view::allocationItems(rows) : QList<insights_view::AllocationItem>{};
    QList<std::pair<int, QColor>> segments;
    QStringList allocationKeys;
    for (int i = 0; i < m_shownAllocation.size(); ++i) {
        segments.append({insights_view::segmentWeight(m_shownAllocation[i].percent), insights_view::paletteColor(i)});
        allocationKeys.append(QString::number(i));
    }
    static_cast<StackedBar*>(m_allocationBar)->set(segments);
    m_allocationList->setKeys(allocationKeys);
    m_allocationFilled->setVisible(allocated);
    m_allocationEmpty->setVisible(!allocated);

    // Heatmap.
    const QList<TokenModel> tiles = m_wallet ? insights_view::heatmapTokens(m_wallet->visibleTokenAssets()) : QList<TokenModel>{};
    static_cast<HeatGrid*>(m_heatGrid)->setTokens(tiles);
    m_heatCount->setText(QString::number(tiles.size()) + QStringLiteral(" assets"));
    m_heatGrid->setVisible(!tiles.isEmpty());
    m_heatEmpty->setVisible(tiles.isEmpty());

    // Tax.
    const TaxSummary tax = m_premium ? m_premium->taxSummary() : TaxSummary{};
    const int year = m_premium ? m_premium->taxYear() : tax.year;
    m_taxHeading->setText(QStringLiteral("Tax ") + QString::number(year));
    m_taxEvents->setText(QString::number(tax.eventCount));
    m_taxNoEvents->setText(QStringLiteral("No taxable events found for ") + QString::number(tax.year) +
                           QStringLiteral(". Add more assets or transactions."));
    m_taxNoEventsBox->setVisible(tax.eventCount == 0);
    m_taxSummary->setText(tax.summaryText);
    m_taxSummaryBox->setVisible(tax.eventCount > 0 && !tax.summaryText.isEmpty());
}

} // namespace corvane
