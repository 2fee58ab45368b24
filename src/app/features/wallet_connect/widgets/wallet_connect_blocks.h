#pragma once

#include "models/walletconnect_session_snapshot.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/tinted_panel.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"

#include <QColor>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <functional>

namespace corvane::wc_blocks {

// The small pieces the WalletConnect and connected-dApps pages draw alike.

inline QColor green() { return QColor::fromRgba(WalletUiColors::success); }
inline QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
inline QColor red() { return QColor::fromRgba(WalletUiColors::error); }
inline QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

void paintGlobe(QPainter& p, const QRectF& box, const QColor& color);
void paintLinkOff(QPainter& p, const QRectF& box, const QColor& color);
void paintRefresh(QPainter& p, const QRectF& box, const QColor& color);
UiIcon linkOffIcon();
UiIcon linkIcon();

/// "Connected", "Reconnecting" or "Disconnected", and its green, amber or red.
QString transportLabel(WalletConnectTransportState state);
QColor transportColor(WalletConnectTransportState state);
/// How long ago a session was first seen: "Connected recently" without a time, then
/// "just now", minutes, hours and days.
QString connectedSinceLabel(qint64 connectedAtMs, qint64 nowMs);

/// A text button in one colour: outlined (a 1-unit border in the colour) or bare.
class ToneButton : public Pressable {
public:
    enum class Look { bare, outlined, filled };
    ToneButton(const QString& label, QColor color, Look look, std::function<void()> onTap, QWidget* parent = nullptr)
        : Pressable(parent), m_color(color), m_look(look)
    {
        setText(label);
        setAccessibleName(label);
        setInkRadius(10);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        setOnPressed(std::move(onTap));
    }
    void setOnPressed(std::function<void()> onTap)
    {
        setEnabled(static_cast<bool>(onTap));
        setOnTap(std::move(onTap));
        update();
    }
    void setIcon(UiIcon icon)
    {
        m_icon = std::move(icon);
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelMedium.withWeight(600)));
        const int icon = m_icon.isNull() ? 0 : 22;
        return {fm.horizontalAdvance(text()) + 24 + icon, fm.height() + 14};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isEnabled() ? m_color : WalletUiColors::at(m_color, 0.38);
        const QPainterPath shape = roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        if (m_look == Look::outlined) {
            p.setPen(QPen(WalletUiColors::at(ink, 0.7), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape);
        } else if (m_look == Look::filled) {
            p.fillPath(shape, ink);
        }
        paintInk(p, shape);
        const AppTheme& t = Theme::current();
        p.setFont(t.font(t.labelMedium.withWeight(600)));
        p.setPen(m_look == Look::filled ? QColor(Qt::white) : ink);
        const QFontMetrics fm(p.font());
        const int group = (m_icon.isNull() ? 0 : 22) + fm.horizontalAdvance(text());
        const int left = (width() - group) / 2;
        if (!m_icon.isNull()) m_icon.paint(p, QRectF(left, (height() - 16) / 2.0, 16, 16), ink);
        p.drawText(QRect(left + (m_icon.isNull() ? 0 : 22), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }

private:
    QColor m_color;
    Look m_look;
    UiIcon m_icon;
};

/// One glyph drawn in one colour.
class GlyphView : public QWidget {
public:
    GlyphView(GlyphPainter glyph, QColor color, int size, QWidget* parent = nullptr)
        : QWidget(parent), m_glyph(std::move(glyph)), m_color(color)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_glyph(p, QRectF(rect()), m_color);
    }

private:
    GlyphPainter m_glyph;
    QColor m_color;
};

/// A pill of text on a tint of its colour.
class Pill : public TintedPanel {
public:
    explicit Pill(QWidget* parent = nullptr) : TintedPanel(Qt::transparent, 10, parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 8, 3);
        m_label = new StyledLabel(QString(), Theme::current().labelSmall.withWeight(700), this);
        // Chain ids and methods come from dApps: never read as markup.
        m_label->setTextFormat(Qt::PlainText);
        row->addWidget(m_label);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    StyledLabel* label() const { return m_label; }
    void set(const QString& text, QColor color, qreal tint = 0.15)
    {
        m_label->setTextStyle(Theme::current().labelSmall.withWeight(700).withColor(color));
        m_label->setText(text);
        setFill(WalletUiColors::at(color, tint));
    }

private:
    StyledLabel* m_label;
};

class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(8, 8); }
    void setColor(QColor color)
    {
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
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};


} // namespace corvane::wc_blocks
