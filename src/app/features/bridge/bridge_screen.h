#pragma once

#include "models/bridge_transfer_model.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class BridgeTransferSource;

/// The bridge hub: six outside bridge web applications, each opened in the in-app browser on
/// chain 1, and the five newest recorded transfers of the bridge state. While the operator's
/// "bridge_enabled" switch is off it shows only a notice. Records nothing.
class BridgeScreen : public QWidget {
    Q_OBJECT
public:
    /// One bridge web application of the hub.
    struct HubApp {
        QString name;
        QString description;
        QString networkTags;
        std::optional<QString> badge;
        QColor accent;
        QUrl page;
    };

    /// `bridge`: the bridge state's transfers (none: no recent-transfers section).
    explicit BridgeScreen(AdminConfigProvider& adminConfig, BridgeTransferSource* bridge, QWidget* parent = nullptr);

    /// The six applications in the hub's order, with today's pages.
    static QList<HubApp> hubApps();
    /// The amount as its shortest round-trip decimal, whole numbers keeping ".0" ("2.0").
    static QString amountText(double amount);
    /// The count of `history`, then for each of its first five "|id:status position:destination
    /// hash".
    static QString rebuildKey(const QList<BridgeTransferModel>& history);

    bool isShowingUnavailable() const;
    /// The application cards, in order.
    QList<QWidget*> providerCards() const { return m_cards; }
    /// The recent-transfer rows now shown.
    QList<QWidget*> transferRows() const { return m_rows; }
    QWidget* recentSection() const { return m_recentSection; }
    /// How often the recent-transfers rows were built (only when the rebuild key changed).
    int transferRebuilds() const { return m_transferRebuilds; }

private:
    void applySwitch();
    void refreshTransfers(bool force);
    QCoro::Task<void> openProvider(QUrl page);

    QPointer<AdminConfigProvider> m_adminConfig;
    QPointer<BridgeTransferSource> m_bridge;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_unavailable = nullptr;
    QWidget* m_hub = nullptr;
    QWidget* m_recentSection = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QWidget*> m_cards;
    QList<QWidget*> m_rows;
    QString m_key;
    bool m_enabled = true;
    int m_transferRebuilds = 0;
};

} // namespace corvane
