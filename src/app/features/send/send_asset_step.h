#pragma once

#include "features/send/send_asset.h"
#include "ui_kit/pressable.h"

#include <QWidget>
#include <functional>

class QLineEdit;

namespace corvane {

class ChainBadge;
class KeyedWidgetList;
class StyledLabel;

/// One row of the asset step: the chain badge, "symbol • network label", the balance (or
/// "No balance") and the value in its own currency. Token names and symbols come from
/// outside, so every text is plain. It can be chosen only when its asset is available with a
/// balance above 0; an unavailable asset is drawn at 40 %.
class SendAssetRow : public Pressable {
    Q_OBJECT
public:
    explicit SendAssetRow(QWidget* parent = nullptr);
    void setAsset(const SendAsset& asset, bool selected);
    const SendAsset& asset() const { return m_asset; }
    bool isSelected() const { return m_selected; }
    QString titleText() const;
    QString balanceText() const;
    QString valueText() const;

protected:
    void paintContent(QPainter& painter) override;

private:
    SendAsset m_asset;
    bool m_selected = false;
    QWidget* m_badgeSlot;
    ChainBadge* m_badge = nullptr;
    StyledLabel* m_title;
    StyledLabel* m_balance;
    StyledLabel* m_value;
};

/// Step 0 of the send wizard: "Select asset network", a search field and one row per
/// matching asset ("No matching assets" when none matches).
class SendAssetStep : public QWidget {
    Q_OBJECT
public:
    explicit SendAssetStep(QWidget* parent = nullptr);

    /// Called with the id of a row the user chose.
    void setOnChoose(std::function<void(const QString& id)> onChoose) { m_onChoose = std::move(onChoose); }
    void setAssets(const QList<SendAsset>& assets, const QString& selectedId);

    QLineEdit* searchEdit() const { return m_search; }
    /// The rows shown now, in order.
    QList<SendAssetRow*> rows() const;
    SendAssetRow* rowFor(const QString& id) const;
    bool showsEmptyLine() const;

private:
    void refresh();

    QList<SendAsset> m_assets;
    QList<SendAsset> m_shown;
    QString m_selectedId;
    QLineEdit* m_search;
    KeyedWidgetList* m_list;
    StyledLabel* m_empty;
    std::function<void(const QString&)> m_onChoose;
};

} // namespace corvane
