#pragma once

#include "features/redesign/home_asset_list.h"
#include "features/redesign/shell_asset.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QVariantAnimation;
class QLabel;
class QVBoxLayout;

namespace corvane {

class AssetListTile;
class CorvaneRedesignShell;
class PressableIconButton;
class SmallActionButton;
class WebPressable;

/// One chain filter chip: tinted in its colour when selected, dark and grey otherwise; the
/// change of look takes 180 ms.
class ChainFilterChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 36;
    static constexpr int kChangeMs = 180;

    ChainFilterChip(ChainFilterItem item, std::function<void()> onTap, QWidget* parent = nullptr);
    const ChainFilterItem& item() const { return m_item; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ChainFilterItem m_item;
    std::function<void()> m_onTap;
    bool m_selected = false;
    qreal m_progress = 0;
    QVariantAnimation* m_anim = nullptr;
};

/// The asset section of the home screen: the heading with the hide-zero toggle, the sort
/// button and "View All"/"Explore"; the chain chips; the list area in one of its four states
/// (placeholders while loading, the scanning or no-holdings card, the no-holdings-on-this-
/// network card, or one row per visible holding); and the scan notice. It follows the shell's
/// frame updates and recreates only the list when its rows changed.
class HomeAssetSection : public QWidget {
    Q_OBJECT
public:
    enum class ListState { loading, scanning, empty, emptyOnNetwork, rows };

    explicit HomeAssetSection(CorvaneRedesignShell& shell, QWidget* parent = nullptr);

    ListState listState() const { return m_state; }
    QString title() const;
    PressableIconButton* hideZeroToggle() const { return m_hideZero; }
    PressableIconButton* sortButton() const { return m_sort; }
    WebPressable* viewAllButton() const { return m_viewAll; }
    const QList<ChainFilterChip*>& chips() const { return m_chips; }
    const QList<AssetListTile*>& tiles() const { return m_tiles; }
    /// The buttons of the current list card (none while rows or placeholders show).
    QList<SmallActionButton*> cardButtons() const;
    QWidget* listArea() const { return m_listArea; }
    QWidget* scanNotice() const { return m_scanNotice; }

    /// Follows the shell (called on every frame update).
    void refresh();

private:
    void rebuildList(ListState state, const QList<ShellAsset>& rows);
    /// A tile showing `row`, added to the list: a spare tile of the same asset when there is
    /// one, else a new tile.
    AssetListTile* tileFor(const ShellAsset& row);
    QWidget* makeCard(const QString& title, const QString& text, bool spinner, QList<SmallActionButton*> buttons);

    QPointer<CorvaneRedesignShell> m_shell;
    QLabel* m_title = nullptr;
    PressableIconButton* m_hideZero = nullptr;
    PressableIconButton* m_sort = nullptr;
    WebPressable* m_viewAll = nullptr;
    bool m_viewAllExplore = false;
    std::optional<bool> m_hideZeroShown;
    QList<ChainFilterChip*> m_chips;
    QWidget* m_listArea = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_scanNotice = nullptr;
    QList<AssetListTile*> m_tiles;
    /// Tiles of rows not shown now, by `CorvaneRedesignShell::sparklineKey`, hidden.
    QMultiHash<QString, AssetListTile*> m_spareTiles;
    static constexpr qsizetype kMaxSpareTiles = 200;
    ListState m_state = ListState::loading;
    std::optional<QList<ShellAsset>> m_shownRows;
    std::optional<ListState> m_shownState;
};

/// The sort sheet (560 wide at most) over the shell's window; a chosen order that differs
/// from the current one is applied and stored. Resolves to the chosen order, or nothing.
QCoro::Task<std::optional<AssetSortOrder>> showAssetSortSheet(QPointer<CorvaneRedesignShell> shell);

/// The unpriced-assets sheet for `rows` (all rows): the unpriced held rows by amount, the first
/// eight listed, "Manage tokens" at the end. Nothing opens when there is none.
QCoro::Task<void> showUnpricedAssetsSheet(QPointer<CorvaneRedesignShell> shell, QList<ShellAsset> rows);

} // namespace corvane
