#pragma once

#include "ui_kit/pressable.h"
#include "ui_kit/ui_icon.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace corvane {

class StyledLabel;

/// The line icons of the NFT screens that the shared glyph set lacks.
enum class NftGlyph {
    collections,
    searchOff,
    hub,
    verified,
    star,
    bookmark,
    openInNew,
    sort,
    eye,
    tune,
    storefront,
    imageOff,
};

/// `glyph` as a tintable icon for buttons and chips.
UiIcon nftIcon(NftGlyph glyph);

/// A choice chip: outlined, filled in the brand colour while selected. Taps only report;
/// the owner sets the selection.
class NftChoiceChip : public Pressable {
    Q_OBJECT
public:
    NftChoiceChip(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& painter) override;

private:
    bool m_selected = false;
};

/// A pill with an icon (size 14) and a label in one colour, on that colour at 12 % with a
/// border at 22 %.
class NftPill : public QWidget {
    Q_OBJECT
public:
    NftPill(UiIcon icon, const QString& label, QColor color, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiIcon m_icon;
    QString m_label;
    QColor m_color;
};

/// A rounded banner: an icon (size 18) and a wrapped text in one colour, on that colour at
/// 12 % with a border at 35 %.
class NftWarningBanner : public QWidget {
    Q_OBJECT
public:
    NftWarningBanner(UiIcon icon, QColor color, QWidget* parent = nullptr);
    void setMessage(const QString& text);
    void setAppearance(UiIcon icon, QColor color);
    QString message() const;
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiIcon m_icon;
    QColor m_color;
    StyledLabel* m_text;
};

/// A grid of tiles of one width-to-height ratio, as many columns as `columnsFor` gives for
/// the grid's own width, `spacing` apart. The tiles are its children, in order.
class NftTileGrid : public QWidget {
    Q_OBJECT
public:
    NftTileGrid(std::function<int(int width)> columnsFor, qreal aspectRatio, int spacing, QWidget* parent = nullptr);
    void addTile(QWidget* tile);
    const QList<QPointer<QWidget>>& tiles() const { return m_tiles; }
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    std::function<int(int)> m_columnsFor;
    qreal m_aspect;
    int m_spacing;
    QList<QPointer<QWidget>> m_tiles;
};

} // namespace corvane
