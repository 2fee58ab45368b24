#pragma once

#include "features/redesign/shell_asset.h"
#include "features/redesign/shell_glyphs.h"
#include "ui_kit/pressable.h"
#include "ui_kit/ui_icon.h"
#include "utils/shared_result.h"

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class PortfolioChart;
class SettingsProvider;

/// An icon of the home tiles: one of the shell's own glyphs or a design-system icon.
using ShellIconPainter = std::function<void(QPainter& painter, const QRectF& rect, const QColor& color)>;
ShellIconPainter shellIcon(ShellGlyph glyph);
ShellIconPainter shellIcon(UiIcon icon);

/// Paints the glyph badge of a row into the square `box`: a rounded square (radius 0.35 of
/// its side) in the row's colour at 14 % with a 30 % border, the glyph centred in extra bold
/// at 0.42 of the side.
void paintAssetIcon(QPainter& painter, const ShellAsset& row, const QRectF& box);

/// The shared press mechanic of the home shell's buttons, tiles and rows: while the pointer is
/// down the content shrinks to the pressed scale along an ease-out curve (80 ms for the whole
/// way, proportionally less for part of it) and springs back on release or cancel. The content
/// is drawn once into a picture that the press only redraws scaled; `invalidateContent` asks
/// for a new picture when what it shows changed.
class ShellPressable : public Pressable {
    Q_OBJECT
public:
    static constexpr int kPressMs = 80;

    ShellPressable(qreal pressedScale, HapticKind haptic, QWidget* parent = nullptr);

    /// How often the content was drawn into its picture.
    int contentDrawCount() const { return m_draws; }
    qreal pressedScale() const { return m_pressedScale; }
    /// The scale the content is drawn at now: 1 at rest, the pressed scale held down.
    qreal pressScale() const { return m_pressScale; }
    /// The press controller's run: 0 is pressed, 1 released; each run takes 80 ms times the
    /// distance it covers. Exposed so a test can hold it and step its time.
    QVariantAnimation& pressAnimation() { return m_press; }

protected:
    virtual void drawContent(QPainter& painter, const QRectF& box) = 0;
    void invalidateContent();
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void pressTo(bool pressed);

    QPixmap m_picture;
    bool m_dirty = true;
    int m_draws = 0;
    qreal m_pressedScale;
    qreal m_controller = 1.0;
    qreal m_pressScale = 1.0;
    QVariantAnimation m_press;
};

/// One primary action of the home screen (made by its actions).
struct ActionItem {
    QString label;
    ShellIconPainter icon;
    QColor color;
    std::function<void()> action;
};

/// A primary action tile: the icon in a tinted square above a small bold label.
class ActionTile : public ShellPressable {
    Q_OBJECT
public:
    explicit ActionTile(ActionItem item, QWidget* parent = nullptr);
    const ActionItem& item() const { return m_item; }
    /// The item of a newer build: its look and its tap action.
    void setItem(ActionItem item);
    QSize sizeHint() const override { return {80, 84}; }

protected:
    void drawContent(QPainter& painter, const QRectF& box) override;

private:
    ActionItem m_item;
};

/// A low secondary action: icon and label on one line in the tile's colour. Without an
/// action it still shrinks and clicks and does nothing.
class SecondaryActionTile : public ShellPressable {
    Q_OBJECT
public:
    SecondaryActionTile(QString label, ShellIconPainter icon, QColor color, std::function<void()> action = {},
                        QWidget* parent = nullptr);
    QSize sizeHint() const override { return {140, 44}; }

protected:
    void drawContent(QPainter& painter, const QRectF& box) override;

private:
    QString m_label;
    ShellIconPainter m_icon;
    QColor m_color;
};

/// One row of the home asset list: badge, symbol and value, amount and name, 24 h change and
/// the sparkline of the points it is given (nothing while they are missing or fewer than 2).
/// The value follows the show-fiat setting ("••••" while it is off).
class AssetListTile : public ShellPressable {
    Q_OBJECT
public:
    static constexpr QSize kSparklineSize{52, 26};

    AssetListTile(ShellAsset asset, std::optional<SharedResult<QList<double>>> sparkline, std::function<void()> action,
                  SettingsProvider* settings, QWidget* parent = nullptr);
    ~AssetListTile() override;

    const ShellAsset& asset() const { return m_asset; }
    /// Keeps the state (and the press); only the drawing changes.
    void setAsset(ShellAsset asset);
    void setSparkline(std::optional<SharedResult<QList<double>>> sparkline);
    const std::optional<SharedResult<QList<double>>>& sparkline() const { return m_sparkline; }
    /// The sign the value is written with: the wallet currency's ("$" until set).
    void setFiatSymbol(const QString& symbol);
    const QList<double>& sparklinePoints() const { return m_points; }
    /// Where the sparkline box lies in the tile.
    QRectF sparklineRect() const;

    /// The value text and its colour, the change text and its colour, as drawn.
    QString valueText() const;
    QColor valueColor() const;
    QString changeText() const;
    QColor changeColor() const;

    QSize sizeHint() const override { return {360, 72}; }

protected:
    void drawContent(QPainter& painter, const QRectF& box) override;

private:
    void waitForSparkline();
    void renderSparkline();
    bool showFiat() const;

    ShellAsset m_asset;
    std::optional<SharedResult<QList<double>>> m_sparkline;
    QPointer<SettingsProvider> m_settings;
    QString m_fiatSymbol = QStringLiteral("$");
    QList<double> m_points;
    /// The chart's drawing, kept apart so a press never redraws the chart.
    QPixmap m_sparkLayer;
    std::unique_ptr<PortfolioChart> m_chart;
    int m_waitEpoch = 0;
};

/// A small square icon button on the dark card colour with a tooltip and accessible label;
/// hover tints it 8 %, keyboard focus 18 % with a 1.5-wide accent outline.
class PressableIconButton : public ShellPressable {
    Q_OBJECT
public:
    static constexpr int kSide = 36;
    static constexpr int kOutlineMs = 200;

    PressableIconButton(ShellIconPainter icon, QString label, std::function<void()> action, QWidget* parent = nullptr);

    void setIcon(ShellIconPainter icon);
    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    bool hasKeyboardFocus() const { return m_focused; }
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void drawContent(QPainter& painter, const QRectF& box) override;
    void paintContent(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setFocused(bool focused);

    ShellIconPainter m_icon;
    QString m_label;
    bool m_focused = false;
    qreal m_outline = 0;  ///< 0 idle outline, 1 focus outline
    QVariantAnimation m_outlineAnim;
};

/// A pressable around drawn content; without an action it takes no press at all (no shrink,
/// no tap, the arrow cursor) and is not a button to assistive technologies.
class WebPressable : public ShellPressable {
    Q_OBJECT
public:
    using Drawer = std::function<void(QPainter& painter, const QRectF& box)>;

    WebPressable(Drawer drawer, QSize size, std::function<void()> action, QWidget* parent = nullptr);
    void setAction(std::function<void()> action);
    QSize sizeHint() const override { return m_size; }

protected:
    void setDrawer(Drawer drawer);
    void drawContent(QPainter& painter, const QRectF& box) override;

private:
    Drawer m_drawer;
    QSize m_size;
};

/// A low outlined button with a small bold label that takes an equal share of its row;
/// without an action it is drawn transparent and reported as not enabled.
class SmallActionButton : public WebPressable {
    Q_OBJECT
public:
    SmallActionButton(QString label, std::function<void()> action, QWidget* parent = nullptr);
    const QString& label() const { return m_label; }
    void setSmallAction(std::function<void()> action);

private:
    QString m_label;
};

} // namespace corvane
