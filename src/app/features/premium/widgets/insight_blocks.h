#pragma once

#include "state/theme_provider.h"
#include "ui_kit/pressable.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace corvane {

class StyledLabel;

/// The small building blocks the insight pages share. Every text they show may come from
/// market data or token rows, so it is drawn as plain text, never interpreted as markup.
namespace insight_blocks {

/// A label whose text is always taken literally.
StyledLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr, const QString& name = {});

/// Text wrapped over at most `lines` lines, the last cut with an ellipsis; its accessible
/// name is the whole text.
class ClampedText : public QWidget {
public:
    ClampedText(TextStyle style, int lines, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setTextStyle(const TextStyle& style);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextStyle m_style;
    int m_lines;
    QString m_text;
};

/// A rounded tag: the text in `color` on the colour at 14 %.
class Tag : public QWidget {
public:
    Tag(QString text, QColor color, QWidget* parent = nullptr);
    void set(QString text, QColor color);
    const QString& text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};

/// A small round dot, with a soft glow when asked.
class Dot : public QWidget {
public:
    Dot(QColor color, int side, bool glow, QWidget* parent = nullptr);
    void setColor(QColor color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_glow;
};

/// A thin rounded bar filled from the left to `fraction` (clamped to 0..1) of its width.
class FillBar : public QWidget {
public:
    FillBar(int height, QColor track, QWidget* parent = nullptr);
    void set(double fraction, QColor fill);
    double fraction() const { return m_fraction; }
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    QColor m_fill;
    QColor m_track;
};

/// A value in a given colour above a grey label, in a small card; three stand side by side.
class StatBox : public QWidget {
public:
    explicit StatBox(const QString& label, QWidget* parent = nullptr);
    void set(const QString& value, QColor color);
    StyledLabel* valueLabel() const { return m_value; }
    StyledLabel* captionLabel() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyledLabel* m_value;
    StyledLabel* m_label;
    QColor m_color;
};

/// A text-only button (a heading's "See all →"): brand-coloured text, no fill.
class TextLink : public Pressable {
public:
    TextLink(const QString& text, std::function<void()> onTap, QWidget* parent = nullptr);
    void setLabel(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& painter) override;
};

/// The rounded box of the insight cards: the tile colour with a thin border.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget* parent = nullptr);
    void setAccent(QColor accent);
    QColor accent() const { return m_accent; }
    /// A narrow bar in the accent colour along the left edge.
    void setLeftBar(bool bar);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent = QColor(255, 255, 255, 30);
    bool m_leftBar = false;
};

/// A section heading in the pages' one style.
StyledLabel* heading(const QString& text, QWidget* parent, const QString& name = {});

} // namespace insight_blocks

} // namespace corvane
