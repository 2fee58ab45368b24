#pragma once

#include <QIcon>

#include "features/redesign/shell_glyphs.h"
#include "ui_kit/pressable.h"

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLayout;

namespace corvane {

struct TextStyle;

/// A pill with a text: fill, border and text colour given; tappable when it has an action.
class ShellPill : public Pressable {
    Q_OBJECT
public:
    struct Look {
        QColor fill = Qt::transparent;
        QColor border = Qt::transparent;
        QColor text = Qt::white;
        qreal textSize = 12;
        int weight = 600;
        int height = 28;
        int horizontalPadding = 12;
        qreal radius = -1;  ///< a full pill when negative
    };

    ShellPill(const QString& label, const Look& look, std::function<void()> onTap = {}, QWidget* parent = nullptr);
    /// A square pill that shows `glyph` (about 1.25 times the look's text size) in the text colour.
    ShellPill(ShellGlyph glyph, const Look& look, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    /// Draws `glyph` before the label (or alone, for a pill without one).
    void setGlyph(ShellGlyph glyph);
    const QString& label() const { return m_label; }
    const Look& look() const { return m_look; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& painter) override;

private:
    QString m_label;
    Look m_look;
    std::optional<ShellGlyph> m_glyph;
};

namespace shell_tab {

/// A label in `style`, optionally wrapped, named `objectName`.
QLabel* label(const QString& text, const TextStyle& style, const QString& objectName = {}, bool wrap = false);
/// `glyph` in `color`, drawn into a fixed `side` × `side` label.
QLabel* glyphLabel(ShellGlyph glyph, const QColor& color, int side = 24);
/// `glyph` as an icon, for a button that tints its icon itself.
QIcon glyphIcon(ShellGlyph glyph, int side = 24);
/// A thin horizontal line in the divider colour.
QWidget* divider();

/// Fills `owner` with a frameless, vertically scrolling area named `scrollName` over the
/// shell's background, and returns the page inside it for the caller's column.
QWidget* scrollPage(QWidget* owner, const QString& scrollName);
/// A rounded box of the dark card colour around `child`; tappable with `onTap`.
QWidget* card(QWidget* child, std::function<void()> onTap = {}, QMargins padding = {14, 14, 14, 14});
/// A note box: `text` in grey on a card.
QWidget* noteBox(const QString& text, const QString& objectName);
/// A section's heading: `title` in capitals, small, bold and grey.
QLabel* sectionHeader(const QString& title);
/// A settings row's content: the glyph in a column of its own, the title, the subtitle when
/// there is one (wrapped with `wrapSubtitle`, else elided) and `trailing` at the right.
QWidget* rowContent(ShellGlyph glyph, const QString& title, const QString& subtitle, QWidget* trailing,
                    bool wrapSubtitle = false, const QColor& glyphColor = Qt::white);
/// A flat, borderless row that runs `onTap`; its accessible name is `title`.
QWidget* tappableRow(QWidget* content, std::function<void()> onTap, const QString& title);
/// The grey "›" at the end of a row that opens something.
QWidget* chevron();

/// A dialog's "Cancel": primary-coloured text without a fill, as high as the dialog's buttons.
ShellPill* dialogCancelButton(std::function<void()> onTap, const QString& objectName);
/// Removes and deletes everything in `layout`.
void clearLayout(QLayout* layout);

} // namespace shell_tab

} // namespace corvane
