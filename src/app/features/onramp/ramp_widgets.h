#pragma once

#include "ui_kit/pressable.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;

namespace corvane {

class ProgressRing;
struct TextStyle;

/// The full-width action of the buy and sell pages: brand-coloured, or amber for a quote that
/// cannot be checked out; grey and inert without an action; while busy it shows a small
/// progress ring instead of its label. Its accessible name is always the label.
class RampActionButton : public Pressable {
    Q_OBJECT
public:
    explicit RampActionButton(const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    /// Enabled exactly when it has an action.
    void setAction(std::function<void()> action);
    void setAmber(bool amber);
    bool isAmber() const { return m_amber; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_label;
    bool m_amber = false;
    bool m_busy = false;
    ProgressRing* m_ring = nullptr;
};

/// A pill with a glyph-less bold label on a tint of `color`; with `outlined`, a framed label
/// without fill.
class RampChip : public QWidget {
    Q_OBJECT
public:
    RampChip(const QString& text, QColor color, bool outlined = false, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    bool m_outlined;
    QFont m_font;
};

/// A rounded box tinted with `color` around `child`, with a thin border of the same colour.
class RampNotice : public QWidget {
    Q_OBJECT
public:
    RampNotice(QWidget* child, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

namespace ramp_ui {

/// A label in `style`: wrapped, or kept to one line and elided.
QLabel* text(const QString& text, const TextStyle& style, const QString& objectName = {}, bool wrap = true);
/// A drop-down over `items` in the text field's colours.
QComboBox* dropDown(const QString& objectName, const QStringList& items);
QColor muted();
QColor amber();
QColor green();
QColor red();

} // namespace ramp_ui

} // namespace corvane
